#include "WaylandDesktop.h"

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include "QtTitleBar.h"
#include "XkbKeys.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {
// The seat version whose pointer and keyboard events the listeners below
// cover, as the headers this program was built with know them.  A newer
// compositor is asked for no more: it then sends no event the listeners lack.
#if defined(WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION)
constexpr uint32_t SeatVersionCovered = 9;
#elif defined(WL_POINTER_AXIS_VALUE120_SINCE_VERSION)
constexpr uint32_t SeatVersionCovered = 8;
#else
constexpr uint32_t SeatVersionCovered = 7;
#endif
// How long the program waits for the compositor to answer: far longer than a
// compositor at work takes, short enough that a stuck one does not freeze
// the game.
constexpr int AnswerWithin = 1000;

wl_surface *surfaceOf(QWindow *window)
{
    if (!window || !window->handle())
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window)) : nullptr;
}

// The program's window on `surface`, if one has it now.
QWindow *windowOf(wl_surface *surface)
{
    if (!surface)
        return nullptr;
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (surfaceOf(window) == surface)
            return window;
    }
    return nullptr;
}

// One surface of a window, for as long as Qt keeps it.  Hidden and shown
// again, a window has a new surface, which often comes at the address of the
// old one, with its protocol id too; this object does not come back.  It is a
// child of Qt's window, and Qt's window says when its surface goes (as the
// window is hidden, and as it goes itself): the signal of Qt's own Wayland
// window class, which is private, so found by its name.
class SurfaceLife : public QObject {
    Q_OBJECT
public:
    // The life of `window`'s surface now, made when first asked; null where
    // the window has no surface, or where Qt would not say when it goes.
    static SurfaceLife *of(QWindow *window)
    {
        wl_surface *surface = surfaceOf(window);
        auto *qtWindow = surface ? dynamic_cast<QObject *>(window->handle()) : nullptr;
        if (!qtWindow)
            return nullptr;
        // Only the life of the surface it has now is still there.
        if (auto *life = qtWindow->findChild<SurfaceLife *>(QString(), Qt::FindDirectChildrenOnly))
            return life;
        auto *life = new SurfaceLife(window, surface, qtWindow);
        if (!QObject::connect(qtWindow, SIGNAL(wlSurfaceDestroyed()), life, SLOT(end()))) {
            delete life;
            return nullptr;
        }
        return life;
    }
    ~SurfaceLife() override { releaseModalMark(); }

    QWindow *window() const { return window_; }
    wl_surface *surface() const { return surface_; }

    // GNOME's per-surface object that marks this surface modal: one per
    // surface, which goes with it (asked for twice, mutter ends the
    // connection).
    wl_proxy *modalMark() const { return modalMark_; }
    void keepModalMark(wl_proxy *mark) { modalMark_ = mark; }
    void releaseModalMark();

private slots:
    void end() { delete this; }

private:
    SurfaceLife(QWindow *window, wl_surface *surface, QObject *qtWindow)
        : QObject(qtWindow), window_(window), surface_(surface)
    {
    }
    QWindow *window_;
    wl_surface *surface_;
    wl_proxy *modalMark_ = nullptr;
};

// A window as the compositor named it in an event: it counts only while the
// window still has the surface that was named.
struct Named {
    QPointer<SurfaceLife> life;

    void set(wl_surface *named)
    {
        QWindow *window = windowOf(named);
        life = window ? SurfaceLife::of(window) : nullptr;
    }
    QWindow *live() const { return life ? life->window() : nullptr; }
    wl_surface *surface() const { return life ? life->surface() : nullptr; }
};

// GNOME's shell protocol, up to version 4, as far as a modal dialog needs
// it: the shell makes a per-surface object, which can be marked modal and,
// from version 4 on, be let go.  Only those requests are sent; the events
// are ignored (no listener), but each event of the versions covered has its
// signature, or the first one would break the connection.
constexpr uint32_t GtkShellVersionCovered = 4;
const wl_interface *const noTypes[6] = {};
extern const wl_interface gtkSurfaceInterface;
const wl_interface *const getSurfaceTypes[] = {&gtkSurfaceInterface, &wl_surface_interface};
const wl_interface *const bellTypes[] = {&gtkSurfaceInterface};
const wl_message gtkShellRequests[] = {
    {"get_gtk_surface", "no", const_cast<const wl_interface **>(getSurfaceTypes)},
    {"set_startup_id", "?s", const_cast<const wl_interface **>(noTypes)},
    {"system_bell", "?o", const_cast<const wl_interface **>(bellTypes)},
    {"notify_launch", "3s", const_cast<const wl_interface **>(noTypes)},
};
const wl_message gtkShellEvents[] = {{"capabilities", "u", const_cast<const wl_interface **>(noTypes)}};
const wl_interface gtkShellInterface = {"gtk_shell1", GtkShellVersionCovered, 4, gtkShellRequests, 1, gtkShellEvents};
const wl_message gtkSurfaceRequests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", const_cast<const wl_interface **>(noTypes)},
    {"set_modal", "", const_cast<const wl_interface **>(noTypes)},
    {"unset_modal", "", const_cast<const wl_interface **>(noTypes)},
    {"present", "u", const_cast<const wl_interface **>(noTypes)},
    {"request_focus", "3?s", const_cast<const wl_interface **>(noTypes)},
    {"release", "4", const_cast<const wl_interface **>(noTypes)},
};
const wl_message gtkSurfaceEvents[] = {
    {"configure", "a", const_cast<const wl_interface **>(noTypes)},
    {"configure_edges", "2a", const_cast<const wl_interface **>(noTypes)},
};
const wl_interface gtkSurfaceInterface = {"gtk_surface1", GtkShellVersionCovered, 6, gtkSurfaceRequests, 2,
                                          gtkSurfaceEvents};
constexpr uint32_t GetGtkSurface = 0, SetModal = 1, ReleaseGtkSurface = 5, ReleaseSince = 4;

void SurfaceLife::releaseModalMark()
{
    if (!modalMark_)
        return;
    // Before version 4 the compositor keeps its object until the program
    // ends; the program's own is freed all the same.
    const uint32_t version = wl_proxy_get_version(modalMark_);
    if (version >= ReleaseSince)
        wl_proxy_marshal_flags(modalMark_, ReleaseGtkSurface, nullptr, version, WL_MARSHAL_FLAG_DESTROY);
    else
        wl_proxy_destroy(modalMark_);
    modalMark_ = nullptr;
}

// Qt 6.8 marks a modal box itself where the compositor offers this.
constexpr const char *QtsOwnModalDialogs = "xdg_wm_dialog_v1";

// Ends `proxy`: with its request that ends it where its version has one
// (`since`), else only the program's memory for it.
template <class Proxy>
void letGoOf(Proxy *&proxy, uint32_t since, void (*endRequest)(Proxy *), void (*forget)(Proxy *))
{
    if (!proxy)
        return;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(proxy)) >= since)
        endRequest(proxy);
    else
        forget(proxy);
    proxy = nullptr;
}
} // namespace

struct WaylandDesktop::Connection {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_registry *registry = nullptr;
    bool listening = false;
    bool lost = false;

    wl_seat *seat = nullptr;
    wl_pointer *pointer = nullptr;
    wl_keyboard *keyboard = nullptr;
    wl_compositor *compositor = nullptr;
    uint32_t shellName = 0, shellVersion = 0;
    xdg_activation_v1 *activation = nullptr;
    wl_proxy *gtkShell = nullptr;
    bool qtMarksModal = false;
    // The surfaces marked modal, whose marks are let go before the display
    // closes where the surfaces outlive the connection.
    std::vector<QPointer<SurfaceLife>> markedModal;
    // Syncs the compositor has not answered yet.
    std::vector<wl_callback *> syncs;
    QPointer<QObject> beforeTheDisplayCloses;
    std::optional<bool> minimizeMayStay;

    // Where the pointer and the keys are, and the last press.
    Named pointerFocus, keyboardFocus, pressed;
    uint32_t pressSerial = 0;
    bool anyPress = false;
    bool keysMoved = false;
    std::function<void(QWindow *)> keysMovedHandler;

    // The compositor's keymap, compiled when first asked, and the layout in
    // use (its group).
    std::string keymapText;
    xkb_context *xkb = nullptr;
    xkb_keymap *keymap = nullptr;
    uint32_t group = 0;

    ~Connection()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(xkb);
    }
    void letGo();

    void notePress(uint32_t serial, const Named &where)
    {
        if (!where.live())
            return;
        pressSerial = serial;
        pressed = where;
        anyPress = true;
    }

    // Dispatches this program's queue until `done` or the bound; false where
    // it did not come, or the connection broke.
    template <class Done> bool waitFor(Done done, int milliseconds = AnswerWithin)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!done()) {
            if (wl_display_prepare_read_queue(display, queue) != 0) {
                if (wl_display_dispatch_queue_pending(display, queue) < 0)
                    return false;
                continue;
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                return false;
            }
            pollfd wire{wl_display_get_fd(display), POLLIN, 0};
            const int ready = poll(&wire, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
            if (ready > 0) {
                if (wl_display_read_events(display) < 0)
                    return false;
            } else {
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_queue_pending(display, queue) < 0)
                return false;
            if (ready <= 0 && deadline.hasExpired())
                return done();
        }
        return true;
    }

    bool roundtrip()
    {
        // Unanswered in time, the callback stays until the compositor
        // answers or the connection is let go.
        static const wl_callback_listener syncDone = {
            [](void *data, wl_callback *callback, uint32_t) {
                auto &pending = static_cast<Connection *>(data)->syncs;
                pending.erase(std::remove(pending.begin(), pending.end(), callback), pending.end());
                wl_callback_destroy(callback);
            }};
        auto *displayOnQueue = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(displayOnQueue), queue);
        wl_callback *sync = wl_display_sync(displayOnQueue);
        wl_proxy_wrapper_destroy(displayOnQueue);
        wl_callback_add_listener(sync, &syncDone, this);
        syncs.push_back(sync);
        return waitFor([this, sync] { return std::find(syncs.cbegin(), syncs.cend(), sync) == syncs.cend(); });
    }

    void followSeat(uint32_t capabilities);
    bool probeMinimize();
};

namespace {
using Connection = WaylandDesktop::Connection;

void pointerEnter(void *data, wl_pointer *, uint32_t, wl_surface *surface, wl_fixed_t, wl_fixed_t)
{
    static_cast<Connection *>(data)->pointerFocus.set(surface);
}
void pointerLeave(void *data, wl_pointer *, uint32_t, wl_surface *)
{
    static_cast<Connection *>(data)->pointerFocus = {};
}
void pointerMotion(void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {}
void pointerButton(void *data, wl_pointer *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    auto *c = static_cast<Connection *>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        c->notePress(serial, c->pointerFocus);
}
void pointerAxis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void *, wl_pointer *) {}
void pointerAxisSource(void *, wl_pointer *, uint32_t) {}
void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void *, wl_pointer *, uint32_t, int32_t) {}
[[maybe_unused]] void pointerAxisValue120(void *, wl_pointer *, uint32_t, int32_t) {}
[[maybe_unused]] void pointerAxisDirection(void *, wl_pointer *, uint32_t, uint32_t) {}
// Every event up to SeatVersionCovered has its function.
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
    auto *c = static_cast<Connection *>(data);
    void *text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0
                     ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED)
        return;
    // The text ends in a NUL within `size`.
    c->keymapText.assign(static_cast<const char *>(text), strnlen(static_cast<const char *>(text), size));
    munmap(text, size);
    xkb_keymap_unref(c->keymap);
    c->keymap = nullptr;
}
void keyboardEnter(void *data, wl_keyboard *, uint32_t, wl_surface *surface, wl_array *)
{
    auto *c = static_cast<Connection *>(data);
    c->keyboardFocus.set(surface);
    c->keysMoved = true;
}
void keyboardLeave(void *data, wl_keyboard *, uint32_t, wl_surface *)
{
    static_cast<Connection *>(data)->keyboardFocus = {};
}
void key(void *data, wl_keyboard *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    auto *c = static_cast<Connection *>(data);
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        c->notePress(serial, c->keyboardFocus);
}
void modifiers(void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group)
{
    static_cast<Connection *>(data)->group = group;
}
void repeatInfo(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {.keymap = keymap,
                                               .enter = keyboardEnter,
                                               .leave = keyboardLeave,
                                               .key = key,
                                               .modifiers = modifiers,
                                               .repeat_info = repeatInfo};

void seatCapabilities(void *data, wl_seat *, uint32_t capabilities)
{
    static_cast<Connection *>(data)->followSeat(capabilities);
}
void seatName(void *, wl_seat *, const char *) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *c = static_cast<Connection *>(data);
    const auto bind = [&](const wl_interface *wanted, uint32_t covered) {
        return wl_registry_bind(registry, name, wanted, std::min(version, covered));
    };
    if (qstrcmp(interface, wl_seat_interface.name) == 0 && !c->seat) {
        // The first seat, as Qt takes it.
        c->seat = static_cast<wl_seat *>(bind(&wl_seat_interface, SeatVersionCovered));
        wl_seat_add_listener(c->seat, &seatListener, c);
    } else if (qstrcmp(interface, xdg_activation_v1_interface.name) == 0 && !c->activation) {
        c->activation = static_cast<xdg_activation_v1 *>(bind(&xdg_activation_v1_interface, 1));
    } else if (qstrcmp(interface, gtkShellInterface.name) == 0 && !c->gtkShell) {
        c->gtkShell = static_cast<wl_proxy *>(bind(&gtkShellInterface, GtkShellVersionCovered));
    } else if (qstrcmp(interface, wl_compositor_interface.name) == 0 && !c->compositor) {
        c->compositor = static_cast<wl_compositor *>(bind(&wl_compositor_interface, 1));
    } else if (qstrcmp(interface, xdg_wm_base_interface.name) == 0 && !c->shellName) {
        c->shellName = name;
        c->shellVersion = version;
    } else if (qstrcmp(interface, QtsOwnModalDialogs) == 0) {
        c->qtMarksModal = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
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

// Calls `then` once, on the turn of the event loop after one of the program's
// windows is first exposed: by then that window has drawn its first frame.
class AfterFirstFrame : public QObject {
public:
    explicit AfterFirstFrame(std::function<void()> then) : QObject(qApp), then_(std::move(then))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType() && static_cast<QWindow *>(watched)->isExposed()) {
            qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(qApp, then_, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};
} // namespace

// The pointer and the keyboard while the seat has them: a keyboard plugged
// in later is heard from then on, one unplugged is let go.
void WaylandDesktop::Connection::followSeat(uint32_t capabilities)
{
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !pointer) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointerListener, this);
    } else if (!hasPointer && pointer) {
        letGoOf(pointer, WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release, wl_pointer_destroy);
        pointerFocus = {};
    }
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !keyboard) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboardListener, this);
    } else if (!hasKeyboard && keyboard) {
        letGoOf(keyboard, WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release, wl_keyboard_destroy);
        keyboardFocus = {};
    }
}

// A toplevel that is never drawn, and so never shown, hears the list before
// its first configure; it goes at once.  No list (a compositor of an older
// xdg-shell, or one that sends none) lists nothing.
bool WaylandDesktop::Connection::probeMinimize()
{
    constexpr uint32_t Listing = XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION;
    if (!compositor || shellVersion < Listing)
        return false;
    auto *shell = static_cast<xdg_wm_base *>(wl_registry_bind(registry, shellName, &xdg_wm_base_interface, Listing));
    xdg_wm_base_add_listener(shell, &shellListener, nullptr);
    wl_surface *surface = wl_compositor_create_surface(compositor);
    xdg_surface *shellSurface = xdg_wm_base_get_xdg_surface(shell, surface);
    Capabilities capabilities;
    xdg_surface_add_listener(shellSurface, &probeSurfaceListener, &capabilities);
    xdg_toplevel *toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &probeToplevelListener, &capabilities);
    wl_surface_commit(surface);
    waitFor([&capabilities] { return capabilities.configured; });
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shellSurface);
    wl_surface_destroy(surface);
    xdg_wm_base_destroy(shell);
    wl_display_flush(display);
    return capabilities.configured && capabilities.minimize;
}

// Everything the program made on the connection, while the display is still
// open: the requests that end an object where it has one, the program's
// memory for each, and its queue with whatever it still holds.  Qt's own
// objects are Qt's.
void WaylandDesktop::Connection::letGo()
{
    lost = true;
    if (!queue)
        return;
    for (SurfaceLife *life : markedModal) {
        if (life)
            life->releaseModalMark();
    }
    markedModal.clear();
    letGoOf(pointer, WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release, wl_pointer_destroy);
    letGoOf(keyboard, WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release, wl_keyboard_destroy);
    letGoOf(seat, WL_SEAT_RELEASE_SINCE_VERSION, wl_seat_release, wl_seat_destroy);
    letGoOf(activation, 1, xdg_activation_v1_destroy, xdg_activation_v1_destroy);
    // The rest have no request that ends them.
    letGoOf(gtkShell, UINT32_MAX, wl_proxy_destroy, wl_proxy_destroy);
    letGoOf(compositor, UINT32_MAX, wl_compositor_destroy, wl_compositor_destroy);
    for (wl_callback *sync : syncs)
        wl_callback_destroy(sync);
    syncs.clear();
    letGoOf(registry, UINT32_MAX, wl_registry_destroy, wl_registry_destroy);
    pointerFocus = keyboardFocus = pressed = {};
    wl_display_flush(display);
    wl_event_queue_destroy(queue);
    queue = nullptr;
}

std::unique_ptr<Desktop> WaylandDesktop::connect()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display = native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    return std::unique_ptr<Desktop>(new WaylandDesktop(std::move(connection)));
}

WaylandDesktop::WaylandDesktop(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
{
    // The seat is heard from on the turn of the event loop after the first
    // window has drawn its first frame: the frame does not wait on the
    // compositor's answers, and the player cannot have pressed anything in a
    // window the compositor has not shown yet.  A window that is already
    // shown is followed from the first turn.
    const QWindowList windows = QGuiApplication::allWindows();
    if (std::any_of(windows.cbegin(), windows.cend(), [](QWindow *window) { return window->isExposed(); }))
        QMetaObject::invokeMethod(qApp, [this] { listening(); }, Qt::QueuedConnection);
    else
        new AfterFirstFrame([this] { listening(); });
    // Qt closes the display as the application goes; nothing is asked after.
    // The application's children go before it does: what the program made
    // on the display goes with them, or with this desktop if it goes first.
    Connection *c = connection_.get();
    c->beforeTheDisplayCloses = new QObject(qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, c->beforeTheDisplayCloses, [c] { c->lost = true; });
    QObject::connect(c->beforeTheDisplayCloses, &QObject::destroyed, [c] { c->letGo(); });
}

WaylandDesktop::~WaylandDesktop()
{
    delete connection_->beforeTheDisplayCloses.data();
}

WaylandDesktop::Connection *WaylandDesktop::listening()
{
    Connection *c = connection_.get();
    if (c->lost)
        return nullptr;
    if (c->listening)
        return c;
    c->listening = true;
    // Everything of the program's goes to a queue of its own, which only
    // this code dispatches: Qt's objects and events are left alone.
    c->queue = wl_display_create_queue(c->display);
    auto *displayOnQueue = static_cast<wl_display *>(wl_proxy_create_wrapper(c->display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(displayOnQueue), c->queue);
    c->registry = wl_display_get_registry(displayOnQueue);
    wl_proxy_wrapper_destroy(displayOnQueue);
    wl_registry_add_listener(c->registry, &registryListener, c);
    // The globals, then the seat's capabilities.
    if (c->roundtrip() && c->seat)
        c->roundtrip();
    // Qt reads the connection; what it reads for this queue waits there until
    // dispatched, each time the program is about to wait.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp, [c] {
        if (c->lost)
            return;
        wl_display_dispatch_queue_pending(c->display, c->queue);
        if (!c->keysMoved)
            return;
        c->keysMoved = false;
        if (QWindow *window = c->keyboardFocus.live(); window && c->keysMovedHandler) {
            // Not while the event loop is about to wait: at its next turn.
            QMetaObject::invokeMethod(
                qApp,
                [c, window = QPointer<QWindow>(window)] {
                    if (window && c->keysMovedHandler)
                        c->keysMovedHandler(window);
                },
                Qt::QueuedConnection);
        }
    });
    return c;
}

bool WaylandDesktop::activate(QWindow *window)
{
    // Not heard from yet, the seat has brought no press to ask with; the
    // first window's show does not wait on the compositor for that.
    if (!connection_->listening)
        return false;
    Connection *c = listening();
    if (!c || !c->activation || !c->seat)
        return false;
    // What the compositor has sent since, in order: the press that asked for
    // this is among it.
    wl_display_dispatch_queue_pending(c->display, c->queue);
    wl_surface *target = surfaceOf(window);
    if (!c->anyPress || !target)
        return false;
    // The token names the press's surface, where the compositor looks for
    // the press, while the pointer or the keys are still on it.  The press's
    // window may be gone since (ENTER GAME closes the welcome window; a
    // window shown again has a new surface), or minimized by the desktop
    // with the keys now on another of ours: then it names the surface that
    // has the pointer or the keys now (a compositor may grant a token only to
    // the window that it has active), and the press's only where neither is
    // ours.  A surface is named only while one of ours has it.
    QWindow *const pressedWindow = c->pressed.live();
    const bool pressStillHeld =
        pressedWindow && (c->pointerFocus.live() == pressedWindow || c->keyboardFocus.live() == pressedWindow);
    wl_surface *pressedOn = nullptr;
    for (const Named *where :
         {pressStillHeld ? &c->pressed : nullptr, &c->pointerFocus, &c->keyboardFocus, &c->pressed}) {
        if (!pressedOn && where && where->live())
            pressedOn = where->surface();
    }
    Token token;
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(c->activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, &token);
    xdg_activation_token_v1_set_serial(request, c->pressSerial, c->seat);
    if (pressedOn)
        xdg_activation_token_v1_set_surface(request, pressedOn);
    xdg_activation_token_v1_commit(request);
    c->waitFor([&token] { return token.done; });
    // Destroyed unanswered, the request hears nothing more.
    xdg_activation_token_v1_destroy(request);
    if (!token.done)
        return false;
    xdg_activation_v1_activate(c->activation, token.text.constData(), target);
    wl_display_flush(c->display);
    return true;
}

void WaylandDesktop::markModal(QWindow *box)
{
    Connection *c = listening();
    if (!c || !c->gtkShell || c->qtMarksModal)
        return;
    // Once for each surface the box is shown on: its mark goes with it.
    SurfaceLife *life = SurfaceLife::of(box);
    if (!life || life->modalMark())
        return;
    wl_proxy *mark = wl_proxy_marshal_flags(c->gtkShell, GetGtkSurface, &gtkSurfaceInterface,
                                            wl_proxy_get_version(c->gtkShell), 0, nullptr, life->surface());
    wl_proxy_marshal_flags(mark, SetModal, nullptr, wl_proxy_get_version(mark), 0);
    life->keepModalMark(mark);
    auto &marked = c->markedModal;
    marked.erase(std::remove(marked.begin(), marked.end(), nullptr), marked.end());
    marked.emplace_back(life);
    wl_display_flush(c->display);
}

bool WaylandDesktop::minimizeMayStay()
{
    // A compositor that lists minimize brings a window back from its own
    // interface (GNOME's overview, Plasma's task bar, mutter's and weston's
    // window switchers); only with activation can the program bring one back
    // when the player asks for it (CREDITS, F1).  weston 14 lists minimize
    // but offers no activation.  A compositor with GTK's shell interface
    // keeps minimized windows in its overview and switcher from before
    // xdg-shell could list them (mutter 43 speaks xdg-shell 4); there the
    // list is not asked for.  Asked once, on the first minimize.
    Connection *c = listening();
    if (!c || !c->activation || !c->seat)
        return false;
    if (!c->minimizeMayStay)
        c->minimizeMayStay = c->gtkShell || c->probeMinimize();
    return *c->minimizeMayStay;
}

bool WaylandDesktop::hasKeys(QWindow *window)
{
    Connection *c = listening();
    if (!c || !window)
        return false;
    wl_display_dispatch_queue_pending(c->display, c->queue);
    return c->keyboardFocus.live() == window;
}

void WaylandDesktop::onKeysMoved(std::function<void(QWindow *)> handler)
{
    if (Connection *c = listening())
        c->keysMovedHandler = std::move(handler);
}

std::vector<std::vector<uint32_t>> WaylandDesktop::keySymbols(const QKeyEvent &, uint32_t firstKeycode, int count,
                                                              int levels)
{
    Connection *c = listening();
    if (!c)
        return {};
    wl_display_dispatch_queue_pending(c->display, c->queue);
    if (!c->keymap && !c->keymapText.empty()) {
        if (!c->xkb)
            c->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (c->xkb)
            c->keymap = xkb_keymap_new_from_buffer(c->xkb, c->keymapText.data(), c->keymapText.size(),
                                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    return XkbKeys::symbols(c->keymap, c->group, firstKeycode, count, levels);
}

bool WaylandDesktop::programDrawsTitleBars() const
{
    // Qt draws them, unless the compositor offers to; where it does, the
    // keeper has nothing to answer.
    return true;
}

int WaylandDesktop::widthForCaption(const QString &caption, const QWindow *framedAlike) const
{
    // Qt frames a window as it shows it; until then its frame says nothing,
    // and room is made for whichever title bar Qt may draw.
    using QtTitleBar::Look;
    const Look look = framedAlike && framedAlike->isVisible() ? QtTitleBar::lookOf(framedAlike->frameMargins())
                                                              : Look::Unknown;
    return QtTitleBar::widthForCaption(caption, look, look == Look::Adwaita ? gnomeTitleBarButtons() : -1);
}

int WaylandDesktop::gnomeTitleBarButtons()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    ask << QStringLiteral("org.gnome.desktop.wm.preferences") << QStringLiteral("button-layout");
    constexpr int PortalAnswer = 500;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, PortalAnswer);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    // The value comes in a variant, from older portals in two.
    QVariant value = reply.arguments().first();
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return QtTitleBar::buttonsOnOneSide(value.toString());
}

#include "WaylandDesktop.moc"
