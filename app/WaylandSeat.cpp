#include "WaylandSeat.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#ifdef QUORVEX_WAYLAND_SEAT
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {
// The player's side of the seat, as this program's own listener hears it.
struct Seat {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_seat *seat = nullptr;
    wl_registry *registry = nullptr;
    wl_compositor *compositor = nullptr;
    uint32_t shellName = 0, shellVersion = 0;
    xdg_activation_v1 *activation = nullptr;
    wl_proxy *modalDialogs = nullptr;
    wl_surface *pointerSurface = nullptr;
    wl_surface *keyboardSurface = nullptr;
    // The last press, and the surface that had the pointer or the keys then.
    uint32_t pressSerial = 0;
    wl_surface *pressSurface = nullptr;
    bool pressed = false;
    bool keysMoved = false;
    std::function<void(QWindow *)> keysMovedHandler;
    // The compositor's keymap, and the layout in use (its "group").
    xkb_context *xkb = nullptr;
    xkb_keymap *keymap = nullptr;
    uint32_t layout = 0;
};

void pointerEnter(void *data, wl_pointer *, uint32_t, wl_surface *surface, wl_fixed_t, wl_fixed_t)
{
    static_cast<Seat *>(data)->pointerSurface = surface;
}
void pointerLeave(void *data, wl_pointer *, uint32_t, wl_surface *surface)
{
    auto *seat = static_cast<Seat *>(data);
    if (seat->pointerSurface == surface)
        seat->pointerSurface = nullptr;
}
void pointerMotion(void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {}
// A press on one of the program's surfaces: its serial may ask for activation.
void notePress(Seat *seat, uint32_t serial, wl_surface *surface)
{
    if (!surface)
        return;
    seat->pressSerial = serial;
    seat->pressSurface = surface;
    seat->pressed = true;
}
void pointerButton(void *data, wl_pointer *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    auto *seat = static_cast<Seat *>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        notePress(seat, serial, seat->pointerSurface);
}
void pointerAxis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void *, wl_pointer *) {}
void pointerAxisSource(void *, wl_pointer *, uint32_t) {}
void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void *, wl_pointer *, uint32_t, int32_t) {}
[[maybe_unused]] void pointerAxisValue120(void *, wl_pointer *, uint32_t, int32_t) {}
[[maybe_unused]] void pointerAxisDirection(void *, wl_pointer *, uint32_t, uint32_t) {}
// Every event of the seat's version needs its function, newer ones included:
// a missing one ends the program when the compositor sends that event.
const wl_pointer_listener pointerListener = {
    .enter = pointerEnter,
    .leave = pointerLeave,
    .motion = pointerMotion,
    .button = pointerButton,
    .axis = pointerAxis,
    .frame = pointerFrame,
    .axis_source = pointerAxisSource,
    .axis_stop = pointerAxisStop,
    .axis_discrete = pointerAxisDiscrete,
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
    .axis_value120 = pointerAxisValue120,
#endif
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    .axis_relative_direction = pointerAxisDirection,
#endif
};

void keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    auto *seat = static_cast<Seat *>(data);
    void *text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0
                     ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED)
        return;
    if (!seat->xkb)
        seat->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The text ends in a NUL within `size`; the length passed stops before it.
    const size_t length = strnlen(static_cast<const char *>(text), size);
    xkb_keymap *received = seat->xkb ? xkb_keymap_new_from_buffer(seat->xkb, static_cast<const char *>(text),
                                                                  length, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                  XKB_KEYMAP_COMPILE_NO_FLAGS)
                                     : nullptr;
    munmap(text, size);
    if (!received)
        return;
    xkb_keymap_unref(seat->keymap);
    seat->keymap = received;
}
void keyboardEnter(void *data, wl_keyboard *, uint32_t, wl_surface *surface, wl_array *)
{
    auto *seat = static_cast<Seat *>(data);
    seat->keyboardSurface = surface;
    seat->keysMoved = true;
}
void keyboardLeave(void *data, wl_keyboard *, uint32_t, wl_surface *surface)
{
    auto *seat = static_cast<Seat *>(data);
    if (seat->keyboardSurface == surface)
        seat->keyboardSurface = nullptr;
}
void key(void *data, wl_keyboard *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    auto *seat = static_cast<Seat *>(data);
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        notePress(seat, serial, seat->keyboardSurface);
}
void modifiers(void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t layout)
{
    static_cast<Seat *>(data)->layout = layout;
}
void repeatInfo(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {.keymap = keymap,
                                               .enter = keyboardEnter,
                                               .leave = keyboardLeave,
                                               .key = key,
                                               .modifiers = modifiers,
                                               .repeat_info = repeatInfo};

// GNOME's shell protocol, version 1, as far as a modal dialog needs it: the
// shell makes a per-surface object, which can be marked modal.  Only those
// two requests are sent; its events are ignored (no listener).
const wl_interface *const noTypes[6] = {};
extern const wl_interface gtkSurfaceInterface;
const wl_interface *const getSurfaceTypes[] = {&gtkSurfaceInterface, &wl_surface_interface};
const wl_interface *const bellTypes[] = {&gtkSurfaceInterface};
const wl_message gtkShellRequests[] = {
    {"get_gtk_surface", "no", const_cast<const wl_interface **>(getSurfaceTypes)},
    {"set_startup_id", "?s", const_cast<const wl_interface **>(noTypes)},
    {"system_bell", "?o", const_cast<const wl_interface **>(bellTypes)},
};
const wl_message gtkShellEvents[] = {{"capabilities", "u", const_cast<const wl_interface **>(noTypes)}};
const wl_interface gtkShellInterface = {"gtk_shell1", 1, 3, gtkShellRequests, 1, gtkShellEvents};
const wl_message gtkSurfaceRequests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", const_cast<const wl_interface **>(noTypes)},
    {"set_modal", "", const_cast<const wl_interface **>(noTypes)},
    {"unset_modal", "", const_cast<const wl_interface **>(noTypes)},
    {"present", "u", const_cast<const wl_interface **>(noTypes)},
};
const wl_message gtkSurfaceEvents[] = {{"configure", "a", const_cast<const wl_interface **>(noTypes)}};
const wl_interface gtkSurfaceInterface = {"gtk_surface1", 1, 4, gtkSurfaceRequests, 1, gtkSurfaceEvents};
constexpr uint32_t GetGtkSurface = 0, SetModal = 1;

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *seat = static_cast<Seat *>(data);
    if (qstrcmp(interface, xdg_activation_v1_interface.name) == 0 && !seat->activation)
        seat->activation =
            static_cast<xdg_activation_v1 *>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    if (qstrcmp(interface, gtkShellInterface.name) == 0 && !seat->modalDialogs)
        seat->modalDialogs = static_cast<wl_proxy *>(wl_registry_bind(registry, name, &gtkShellInterface, 1));
    if (qstrcmp(interface, wl_compositor_interface.name) == 0 && !seat->compositor)
        seat->compositor = static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    if (qstrcmp(interface, xdg_wm_base_interface.name) == 0 && !seat->shellName) {
        seat->shellName = name;
        seat->shellVersion = version;
    }
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// What the compositor says of a toplevel: since xdg-shell 5 it lists the
// window actions it carries out, minimize among them where its own interface
// can bring a minimized window back (an overview, a task bar, a switcher).
struct Capabilities {
    bool configured = false;
    bool minimize = false;
};
void probeConfigure(void *, xdg_toplevel *, int32_t, int32_t, wl_array *) {}
void probeClose(void *, xdg_toplevel *) {}
void probeBounds(void *, xdg_toplevel *, int32_t, int32_t) {}
void probeCapabilities(void *data, xdg_toplevel *, wl_array *listed)
{
    const auto *first = static_cast<const uint32_t *>(listed->data);
    const auto *last = first + listed->size / sizeof(uint32_t);
    static_cast<Capabilities *>(data)->minimize =
        std::find(first, last, uint32_t(XDG_TOPLEVEL_WM_CAPABILITIES_MINIMIZE)) != last;
}
const xdg_toplevel_listener probeToplevelListener = {.configure = probeConfigure,
                                                     .close = probeClose,
                                                     .configure_bounds = probeBounds,
                                                     .wm_capabilities = probeCapabilities};
void probeSurfaceConfigure(void *data, xdg_surface *, uint32_t)
{
    static_cast<Capabilities *>(data)->configured = true;
}
const xdg_surface_listener probeSurfaceListener = {probeSurfaceConfigure};
void shellPing(void *, xdg_wm_base *shell, uint32_t serial)
{
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener shellListener = {shellPing};

// A toplevel that is never drawn, and so never shown, hears the list before
// its first configure; it goes at once.  No list (a compositor of an older
// xdg-shell, or one that sends none) lists nothing.
bool probeMinimize(Seat *s)
{
    constexpr uint32_t Listing = XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION;
    if (!s->compositor || s->shellVersion < Listing)
        return false;
    auto *shell =
        static_cast<xdg_wm_base *>(wl_registry_bind(s->registry, s->shellName, &xdg_wm_base_interface, Listing));
    xdg_wm_base_add_listener(shell, &shellListener, nullptr);
    wl_surface *surface = wl_compositor_create_surface(s->compositor);
    xdg_surface *shellSurface = xdg_wm_base_get_xdg_surface(shell, surface);
    Capabilities capabilities;
    xdg_surface_add_listener(shellSurface, &probeSurfaceListener, &capabilities);
    xdg_toplevel *toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &probeToplevelListener, &capabilities);
    wl_surface_commit(surface);
    for (int tries = 0; tries < 3 && !capabilities.configured; ++tries) {
        if (wl_display_roundtrip_queue(s->display, s->queue) < 0)
            break;
    }
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shellSurface);
    wl_surface_destroy(surface);
    xdg_wm_base_destroy(shell);
    wl_display_flush(s->display);
    return capabilities.configured && capabilities.minimize;
}

struct Token {
    QByteArray text;
    bool done = false;
};
void tokenDone(void *data, xdg_activation_token_v1 *, const char *text)
{
    auto *token = static_cast<Token *>(data);
    token->text = text;
    token->done = true;
}
const xdg_activation_token_v1_listener tokenListener = {tokenDone};

wl_surface *surfaceOf(QWindow *window)
{
    return static_cast<wl_surface *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
}

// The program's window on `surface`, if one still has it: a surface seen in
// an event may have gone since with its window.
QWindow *windowOf(wl_surface *surface)
{
    if (!surface)
        return nullptr;
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (window->handle() && surfaceOf(window) == surface)
            return window;
    }
    return nullptr;
}

// Set up once, on the first request (the first window shown, before the
// player can press anything); null where there is nothing to ask.
Seat *seat()
{
    static Seat *made = [] () -> Seat * {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return nullptr;
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
        auto *qtSeat = static_cast<wl_seat *>(native->nativeResourceForIntegration("wl_seat"));
        if (!display || !qtSeat)
            return nullptr;
        auto *seat = new Seat;
        seat->display = display;
        seat->seat = qtSeat;
        // Everything of ours goes to a queue of its own, which only this code
        // dispatches: Qt's objects and events are left alone.
        seat->queue = wl_display_create_queue(display);
        auto *displayOnQueue = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(displayOnQueue), seat->queue);
        seat->registry = wl_display_get_registry(displayOnQueue);
        wl_proxy_wrapper_destroy(displayOnQueue);
        wl_registry_add_listener(seat->registry, &registryListener, seat);
        wl_display_roundtrip_queue(display, seat->queue);
        auto *seatOnQueue = static_cast<wl_seat *>(wl_proxy_create_wrapper(qtSeat));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(seatOnQueue), seat->queue);
        wl_pointer_add_listener(wl_seat_get_pointer(seatOnQueue), &pointerListener, seat);
        wl_keyboard_add_listener(wl_seat_get_keyboard(seatOnQueue), &keyboardListener, seat);
        wl_proxy_wrapper_destroy(seatOnQueue);
        wl_display_roundtrip_queue(display, seat->queue);
        // Qt reads the connection; what it reads for this queue waits there
        // until dispatched, each time the program is about to wait.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [seat] {
            wl_display_dispatch_queue_pending(seat->display, seat->queue);
            if (!seat->keysMoved)
                return;
            seat->keysMoved = false;
            if (QWindow *window = windowOf(seat->keyboardSurface); window && seat->keysMovedHandler) {
                // Not while the event loop is about to wait: at its next turn.
                QMetaObject::invokeMethod(
                    qApp,
                    [seat, window = QPointer<QWindow>(window)] {
                        if (window && seat->keysMovedHandler)
                            seat->keysMovedHandler(window);
                    },
                    Qt::QueuedConnection);
            }
        });
        return seat;
    }();
    return made;
}
} // namespace

bool WaylandSeat::activate(QWindow *window)
{
    Seat *s = seat();
    if (!s || !s->activation || !window || !window->handle())
        return false;
    // What the compositor has sent since, in order: the press that asked for
    // this is among it.
    wl_display_dispatch_queue_pending(s->display, s->queue);
    if (!s->pressed)
        return false;
    auto *target = surfaceOf(window);
    if (!target)
        return false;
    // The press's window may be gone since (ENTER GAME closes the welcome
    // window; a window shown again has a new surface): then the token names
    // the surface that has the pointer or the keys now, where the compositor
    // looks for the press.  A surface is named only while one of ours has it.
    wl_surface *pressed = nullptr;
    for (wl_surface *surface : {s->pressSurface, s->pointerSurface, s->keyboardSurface}) {
        if (!pressed && windowOf(surface))
            pressed = surface;
    }
    Token token;
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(s->activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, &token);
    xdg_activation_token_v1_set_serial(request, s->pressSerial, s->seat);
    if (pressed)
        xdg_activation_token_v1_set_surface(request, pressed);
    xdg_activation_token_v1_commit(request);
    while (!token.done && wl_display_roundtrip_queue(s->display, s->queue) >= 0) {
    }
    xdg_activation_token_v1_destroy(request);
    if (!token.done)
        return false;
    xdg_activation_v1_activate(s->activation, token.text.constData(), target);
    wl_display_flush(s->display);
    return true;
}

void WaylandSeat::markModal(QWindow *window)
{
    Seat *s = seat();
    if (!s || !s->modalDialogs || !window || !window->handle())
        return;
    auto *surface = surfaceOf(window);
    if (!surface)
        return;
    wl_proxy *dialog = wl_proxy_marshal_flags(s->modalDialogs, GetGtkSurface, &gtkSurfaceInterface, 1, 0,
                                              nullptr, surface);
    wl_proxy_marshal_flags(dialog, SetModal, nullptr, 1, 0);
    // Kept for the surface's life: the mark goes with the object.
    wl_display_flush(s->display);
}

bool WaylandSeat::minimizeHasWayBack()
{
    Seat *s = seat();
    // A compositor that lists minimize brings a window back from its own
    // interface (GNOME's overview, Plasma's task bar, mutter's and weston's
    // window switchers); only with activation can the program bring one back
    // when the player asks for it (CREDITS, F1).  weston 14 lists minimize
    // but offers no activation.
    if (!s || !s->activation)
        return false;
    static const bool listed = probeMinimize(s);
    return listed;
}

bool WaylandSeat::hasKeys(QWindow *window)
{
    Seat *s = seat();
    if (!s || !window || !window->handle())
        return false;
    wl_display_dispatch_queue_pending(s->display, s->queue);
    return s->keyboardSurface && s->keyboardSurface == surfaceOf(window);
}

void WaylandSeat::onKeysMoved(std::function<void(QWindow *)> handler)
{
    if (Seat *s = seat())
        s->keysMovedHandler = std::move(handler);
}

std::vector<std::vector<uint32_t>> WaylandSeat::keySymbols(uint32_t firstKeycode, int count, int levels)
{
    Seat *s = seat();
    if (!s)
        return {};
    wl_display_dispatch_queue_pending(s->display, s->queue);
    if (!s->keymap)
        return {};
    std::vector<std::vector<uint32_t>> keys(size_t(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
        const xkb_keycode_t keycode = firstKeycode + uint32_t(index);
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(s->keymap, keycode);
        if (layouts == 0)
            continue;
        // A key with fewer layouts than the keymap takes its first one's.
        const xkb_layout_index_t layout = s->layout < layouts ? s->layout : 0;
        for (int level = 0; level < levels; ++level) {
            const xkb_keysym_t *symbols = nullptr;
            const int found = xkb_keymap_key_get_syms_by_level(s->keymap, keycode, layout, level, &symbols);
            keys[size_t(index)].push_back(found > 0 ? symbols[0] : XKB_KEY_NoSymbol);
        }
    }
    return keys;
}

#else

bool WaylandSeat::activate(QWindow *)
{
    return false;
}

void WaylandSeat::markModal(QWindow *) {}

bool WaylandSeat::minimizeHasWayBack()
{
    return false;
}

bool WaylandSeat::hasKeys(QWindow *)
{
    return false;
}

void WaylandSeat::onKeysMoved(std::function<void(QWindow *)>) {}

std::vector<std::vector<uint32_t>> WaylandSeat::keySymbols(uint32_t, int, int)
{
    return {};
}

#endif
