#include "FakeCompositor.h"

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <linux/input-event-codes.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "xdg-activation-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace {
// A global is offered one version past the newest its interface knows: its
// interface as this build knows it, claiming one version more.  Only the
// name and the version reach a client; libwayland-server offers a global at
// no more than its interface's version.  So the seat's pointer sends frames
// and the shell's toplevels list their window actions, whichever the
// build.
template <const wl_interface *Known> const wl_interface *oneVersionOn()
{
    static const wl_interface raised = [] {
        wl_interface copy = *Known;
        ++copy.version;
        return copy;
    }();
    return &raised;
}
} // namespace

struct FakeCompositor::State {
    wl_display *display = nullptr;
    wl_event_loop *loop = nullptr;
    int wake = -1;
    wl_event_source *woken = nullptr;
    std::thread thread;
    std::mutex mutex;
    // Each task travels with the promise that releases its waiting caller.
    std::deque<std::pair<std::function<void(State &)>, std::promise<void>>> tasks;
    // Set by a task and read by run(), both on the compositor's thread, so it need not be atomic.
    bool stopping = false;

    wl_client *client = nullptr;
    wl_global *seat = nullptr, *activation = nullptr, *gtkShell = nullptr;
    uint32_t capabilities = 0, everHad = 0;
    bool answerTokens = true, listMinimize = false;
    struct Binding {
        wl_resource *seat = nullptr;
        std::vector<wl_resource *> pointers, keyboards;
    };
    std::vector<std::unique_ptr<Binding>> bindings;
    wl_resource *pointerFocus = nullptr, *keyboardFocus = nullptr;
    struct Role {
        wl_resource *toplevel = nullptr, *xdgSurface = nullptr;
        bool configured = false;
    };
    std::map<wl_resource *, Role> roles;   // by wl_surface
    std::map<wl_resource *, wl_resource *> gtkSurfaces;   // the live gtk_surface1 of each wl_surface
    // A buffer attached to a surface and not yet committed; forgotten if the
    // client destroys it first.  The picture is read from it at the commit,
    // and the buffer released then, as a compositor that copies it does.
    struct Attached {
        wl_listener gone{};
        wl_resource *buffer = nullptr;
        bool pending = false;
    };
    std::map<wl_resource *, std::unique_ptr<Attached>> attached;   // by wl_surface
    std::map<wl_resource *, Picture> pictures;                     // by wl_surface
    // Source of the serials the compositor picks itself. It is raised before use, so the first one
    // sent is 1001; a test's own serials for presses and releases do not pass through it.
    uint32_t serial = 1000;
    std::string keymap;
    Record record;

    void violation(const char *what) { record.violations.emplace_back(what); }
    template <const wl_interface *Known> wl_global *offer(wl_global_bind_func_t bind)
    {
        const wl_interface *offered = oneVersionOn<Known>();
        record.offered[offered->name] = uint32_t(offered->version);
        return wl_global_create(display, offered, offered->version, this, bind);
    }
    wl_resource *surface(uint32_t id) { return client ? wl_client_get_object(client, id) : nullptr; }
    template <class Each> void devices(std::vector<wl_resource *> Binding::*kind, Each each)
    {
        // The program's seat was bound last: its devices hear first.
        for (auto binding = bindings.rbegin(); binding != bindings.rend(); ++binding) {
            for (wl_resource *device : (**binding).*kind)
                each(device);
        }
    }
    // Leave for the surface that had the keys, and enter for `to`.
    void moveKeys(wl_resource *to)
    {
        if (keyboardFocus == to)
            return;
        devices(&Binding::keyboards, [&](wl_resource *keyboard) {
            if (keyboardFocus)
                wl_keyboard_send_leave(keyboard, ++serial, keyboardFocus);
            wl_array pressed;
            wl_array_init(&pressed);
            wl_keyboard_send_enter(keyboard, ++serial, to, &pressed);
            wl_array_release(&pressed);
            wl_keyboard_send_modifiers(keyboard, ++serial, 0, 0, 0, 0);
        });
        keyboardFocus = to;
    }
    void run()
    {
        while (!stopping) {
            wl_event_loop_dispatch(loop, -1);
            wl_display_flush_clients(display);
        }
    }
};

namespace {
using State = FakeCompositor::State;

// Valid only for resources whose user data is the State. Pointers and keyboards carry their
// Binding, tokens carry a Token, and regions and frame callbacks carry nothing.
State *stateOf(wl_resource *resource)
{
    return static_cast<State *>(wl_resource_get_user_data(resource));
}
void destroyResource(wl_client *, wl_resource *resource)
{
    wl_resource_destroy(resource);
}

// wl_surface and wl_region: taken and forgotten, but for the roles a surface
// gets and the frame callbacks, answered at once.
void forgetBuffer(State::Attached &attached)
{
    if (attached.buffer)
        wl_list_remove(&attached.gone.link);
    attached.buffer = nullptr;
}
void surfaceAttach(wl_client *, wl_resource *surface, wl_resource *buffer, int32_t, int32_t)
{
    auto &attached = stateOf(surface)->attached[surface];
    if (!attached) {
        attached = std::make_unique<State::Attached>();
        attached->gone.notify = [](wl_listener *listener, void *) {
            State::Attached *gone = wl_container_of(listener, gone, gone);
            forgetBuffer(*gone);
        };
    }
    forgetBuffer(*attached);
    attached->pending = true;
    attached->buffer = buffer;
    if (buffer)
        wl_resource_add_destroy_listener(buffer, &attached->gone);
}
// The pixels of the buffer attached to `surface`, kept as its picture.
void takePicture(State &s, wl_resource *surface)
{
    auto attached = s.attached.find(surface);
    if (attached == s.attached.end() || !attached->second->pending)
        return;
    attached->second->pending = false;
    FakeCompositor::Picture &picture = s.pictures[surface];
    const int commits = picture.commits + 1;
    picture = {};
    picture.commits = commits;
    wl_resource *buffer = attached->second->buffer;
    if (!buffer)
        return;
    if (wl_shm_buffer *shm = wl_shm_buffer_get(buffer)) {
        const uint32_t format = wl_shm_buffer_get_format(shm);
        if (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888) {
            picture.width = wl_shm_buffer_get_width(shm);
            picture.height = wl_shm_buffer_get_height(shm);
            const int stride = wl_shm_buffer_get_stride(shm);
            picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
            wl_shm_buffer_begin_access(shm);
            const auto *data = static_cast<const unsigned char *>(wl_shm_buffer_get_data(shm));
            for (int y = 0; y < picture.height; ++y)
                std::memcpy(&picture.pixels[size_t(y) * size_t(picture.width)], data + size_t(y) * size_t(stride),
                            size_t(picture.width) * sizeof(uint32_t));
            wl_shm_buffer_end_access(shm);
            if (format == WL_SHM_FORMAT_XRGB8888) {
                for (uint32_t &pixel : picture.pixels)
                    pixel |= 0xff000000u;
            }
        } else {
            s.violation("a buffer in a format the compositor did not offer");
        }
    }
    wl_buffer_send_release(buffer);
    forgetBuffer(*attached->second);
}
void surfaceDamage(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}
void surfaceFrame(wl_client *client, wl_resource *, uint32_t id)
{
    wl_resource *callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_callback_send_done(callback, 0);
    wl_resource_destroy(callback);
}
void surfaceRegion(wl_client *, wl_resource *, wl_resource *) {}
void surfaceCommit(wl_client *, wl_resource *surface)
{
    State *s = stateOf(surface);
    takePicture(*s, surface);
    auto role = s->roles.find(surface);
    if (role == s->roles.end() || !role->second.toplevel || role->second.configured)
        return;
    role->second.configured = true;
    // The first commit of a toplevel is answered with its first configure.
    wl_resource *toplevel = role->second.toplevel;
    if (wl_resource_get_version(toplevel) >= XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION) {
        wl_array listed;
        wl_array_init(&listed);
        if (s->listMinimize)
            *static_cast<uint32_t *>(wl_array_add(&listed, sizeof(uint32_t))) = XDG_TOPLEVEL_WM_CAPABILITIES_MINIMIZE;
        xdg_toplevel_send_wm_capabilities(toplevel, &listed);
        wl_array_release(&listed);
    }
    wl_array states;
    wl_array_init(&states);
    xdg_toplevel_send_configure(toplevel, 0, 0, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(role->second.xdgSurface, ++s->serial);
}
void surfaceTransform(wl_client *, wl_resource *, int32_t) {}
// A client that binds the compositor at version 5 or later (Qt 6.8 does)
// may move a buffer's origin with every attach.
void surfaceOffset(wl_client *, wl_resource *, int32_t, int32_t) {}
const struct wl_surface_interface surfaceRequests = {destroyResource, surfaceAttach, surfaceDamage,    surfaceFrame,
                                              surfaceRegion,   surfaceRegion, surfaceCommit,    surfaceTransform,
                                              surfaceTransform, surfaceDamage, surfaceOffset};
void surfaceGone(wl_resource *surface)
{
    State *s = stateOf(surface);
    s->roles.erase(surface);
    s->gtkSurfaces.erase(surface);
    if (auto attached = s->attached.find(surface); attached != s->attached.end()) {
        forgetBuffer(*attached->second);
        s->attached.erase(attached);
    }
    s->pictures.erase(surface);
    if (s->pointerFocus == surface)
        s->pointerFocus = nullptr;
    if (s->keyboardFocus == surface)
        s->keyboardFocus = nullptr;
}
void regionEdit(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface regionRequests = {destroyResource, regionEdit, regionEdit};

void createSurface(wl_client *client, wl_resource *compositor, uint32_t id)
{
    wl_resource *surface = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(surface, &surfaceRequests, stateOf(compositor), surfaceGone);
}
void createRegion(wl_client *client, wl_resource *compositor, uint32_t id)
{
    wl_resource *region = wl_resource_create(client, &wl_region_interface, 1, id);
    wl_resource_set_implementation(region, &regionRequests, nullptr, nullptr);
}
const struct wl_compositor_interface compositorRequests = {createSurface, createRegion};

// xdg-shell, as far as a toplevel goes.
void toplevelParent(wl_client *, wl_resource *, wl_resource *) {}
void toplevelText(wl_client *, wl_resource *, const char *) {}
void toplevelMenu(wl_client *, wl_resource *, wl_resource *, uint32_t, int32_t, int32_t) {}
void toplevelMove(wl_client *, wl_resource *, wl_resource *, uint32_t) {}
void toplevelResize(wl_client *, wl_resource *, wl_resource *, uint32_t, uint32_t) {}
void toplevelSize(wl_client *, wl_resource *, int32_t, int32_t) {}
void toplevelState(wl_client *, wl_resource *) {}
void toplevelFullscreen(wl_client *, wl_resource *, wl_resource *) {}
// Requests in protocol order; each is accepted without effect, except destroy.
const struct xdg_toplevel_interface toplevelRequests = {
    destroyResource, toplevelParent, toplevelText,  toplevelText,       toplevelMenu,  toplevelMove,
    toplevelResize,  toplevelSize,   toplevelSize,  toplevelState,      toplevelState, toplevelFullscreen,
    toplevelState,   toplevelState};
void toplevelGone(wl_resource *toplevel)
{
    State *s = stateOf(toplevel);
    for (auto &[surface, role] : s->roles) {
        if (role.toplevel == toplevel)
            role.toplevel = nullptr;
    }
}

void getToplevel(wl_client *client, wl_resource *xdgSurface, uint32_t id)
{
    State *s = stateOf(xdgSurface);
    wl_resource *toplevel =
        wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(xdgSurface), id);
    wl_resource_set_implementation(toplevel, &toplevelRequests, s, toplevelGone);
    // The roles are keyed by wl_surface while the request names the xdg_surface, hence the search.
    for (auto &[surface, role] : s->roles) {
        if (role.xdgSurface == xdgSurface)
            role.toplevel = toplevel;
    }
    ++s->record.toplevels;
}
void getPopup(wl_client *, wl_resource *xdgSurface, uint32_t, wl_resource *, wl_resource *)
{
    // A protocol error is fatal to the connection, so a client that tries to open a popup is cut
    // off instead of waiting for one.
    wl_resource_post_error(xdgSurface, XDG_WM_BASE_ERROR_ROLE, "this compositor has no popups");
}
void windowGeometry(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}
void ackConfigure(wl_client *, wl_resource *, uint32_t) {}
const struct xdg_surface_interface xdgSurfaceRequests = {destroyResource, getToplevel, getPopup, windowGeometry,
                                                  ackConfigure};
void xdgSurfaceGone(wl_resource *xdgSurface)
{
    State *s = stateOf(xdgSurface);
    for (auto &[surface, role] : s->roles) {
        if (role.xdgSurface == xdgSurface)
            role = {};
    }
}

void createPositioner(wl_client *, wl_resource *shell, uint32_t)
{
    wl_resource_post_error(shell, XDG_WM_BASE_ERROR_ROLE, "this compositor has no popups");
}
void getXdgSurface(wl_client *client, wl_resource *shell, uint32_t id, wl_resource *surface)
{
    State *s = stateOf(shell);
    wl_resource *xdgSurface = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(shell), id);
    wl_resource_set_implementation(xdgSurface, &xdgSurfaceRequests, s, xdgSurfaceGone);
    // Replaces an older entry for the surface, so that its next toplevel is configured afresh.
    s->roles[surface] = {nullptr, xdgSurface, false};
}
void pong(wl_client *, wl_resource *, uint32_t) {}
const struct xdg_wm_base_interface shellRequests = {destroyResource, createPositioner, getXdgSurface, pong};

// The seat.
void setCursor(wl_client *, wl_resource *, uint32_t, wl_resource *, int32_t, int32_t) {}
const struct wl_pointer_interface pointerRequests = {setCursor, destroyResource};
const struct wl_keyboard_interface keyboardRequests = {destroyResource};

// One destructor for both kinds of device: the template argument picks the list from which the
// resource is taken. Without this, devices() would send events to a destroyed resource.
template <std::vector<wl_resource *> State::Binding::*Kind> void deviceGone(wl_resource *device)
{
    auto *binding = static_cast<State::Binding *>(wl_resource_get_user_data(device));
    auto &list = binding->*Kind;
    list.erase(std::remove(list.begin(), list.end(), device), list.end());
}
State::Binding *bindingOf(State *s, wl_resource *seat)
{
    for (auto &binding : s->bindings) {
        if (binding->seat == seat)
            return binding.get();
    }
    return nullptr;
}

void getPointer(wl_client *client, wl_resource *seat, uint32_t id)
{
    State *s = stateOf(seat);
    // Asking for a device the seat never had breaks the protocol. It is only noted here, and the
    // device is made all the same, so the test can go on and report it.
    if (!(s->everHad & FakeCompositor::Pointer))
        s->violation("wl_seat.get_pointer from a seat that never had a pointer");
    wl_resource *pointer = wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    State::Binding *binding = bindingOf(s, seat);
    wl_resource_set_implementation(pointer, &pointerRequests, binding, deviceGone<&State::Binding::pointers>);
    binding->pointers.push_back(pointer);
}
void getKeyboard(wl_client *client, wl_resource *seat, uint32_t id)
{
    State *s = stateOf(seat);
    if (!(s->everHad & FakeCompositor::Keyboard))
        s->violation("wl_seat.get_keyboard from a seat that never had a keyboard");
    wl_resource *keyboard = wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    State::Binding *binding = bindingOf(s, seat);
    wl_resource_set_implementation(keyboard, &keyboardRequests, binding, deviceGone<&State::Binding::keyboards>);
    binding->keyboards.push_back(keyboard);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    // The size counts the closing null byte, as the xkb_v1 keymap format expects a null-terminated
    // string.
    const size_t size = s->keymap.size() + 1;
    if (fd >= 0 && write(fd, s->keymap.c_str(), size) == ssize_t(size))
        wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    // The library duplicates the descriptor when it queues the event, so this copy can be closed
    // at once.
    if (fd >= 0)
        close(fd);
    if (wl_resource_get_version(keyboard) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION)
        wl_keyboard_send_repeat_info(keyboard, 25, 600);
}
void getTouch(wl_client *, wl_resource *seat, uint32_t)
{
    stateOf(seat)->violation("wl_seat.get_touch from a seat that never had touch");
}
const struct wl_seat_interface seatRequests = {getPointer, getKeyboard, getTouch, destroyResource};
void seatGone(wl_resource *seat)
{
    // Only the seat pointer is cleared. Pointers and keyboards may outlive the seat they came
    // from, and their destructor still needs the Binding.
    if (State::Binding *binding = bindingOf(stateOf(seat), seat))
        binding->seat = nullptr;
}

// xdg-activation: each token request is written down, and answered unless
// the test says otherwise.
struct Token {
    State *state;
    // An index and not a pointer, because the vector of token requests may move its elements as it
    // grows. Entries are not removed, so the index stays right.
    size_t index;
    FakeCompositor::TokenRequest &request() const { return state->record.tokens[index]; }
};
Token *tokenOf(wl_resource *token)
{
    return static_cast<Token *>(wl_resource_get_user_data(token));
}
void tokenSerial(wl_client *, wl_resource *token, uint32_t serial, wl_resource *)
{
    tokenOf(token)->request().serial = serial;
}
void tokenAppId(wl_client *, wl_resource *, const char *) {}
void tokenSurface(wl_client *, wl_resource *token, wl_resource *surface)
{
    tokenOf(token)->request().surface = wl_resource_get_id(surface);
}
void tokenCommit(wl_client *, wl_resource *token)
{
    Token *t = tokenOf(token);
    t->request().committed = true;
    // The answer is built from the index: the first token is "token-0", the second "token-1". With
    // answers switched off, the request is recorded as committed and the client is left waiting.
    if (t->state->answerTokens)
        xdg_activation_token_v1_send_done(token, ("token-" + std::to_string(t->index)).c_str());
}
const struct xdg_activation_token_v1_interface tokenRequests = {tokenSerial, tokenAppId, tokenSurface, tokenCommit,
                                                         destroyResource};
void tokenGone(wl_resource *token)
{
    delete tokenOf(token);
}
void getToken(wl_client *client, wl_resource *activation, uint32_t id)
{
    State *s = stateOf(activation);
    wl_resource *token = wl_resource_create(client, &xdg_activation_token_v1_interface, 1, id);
    s->record.tokens.emplace_back();
    // The Token belongs to the resource and is freed in tokenGone; what it recorded stays in the
    // Record.
    wl_resource_set_implementation(token, &tokenRequests, new Token{s, s->record.tokens.size() - 1}, tokenGone);
}
void activate(wl_client *, wl_resource *activation, const char *token, wl_resource *surface)
{
    stateOf(activation)->record.activations.push_back({token, wl_resource_get_id(surface)});
}
const struct xdg_activation_v1_interface activationRequests = {destroyResource, getToken, activate};

// GNOME's shell protocol as mutter speaks it, up to version 4: a surface has
// one gtk_surface1 at a time, which the client may let go from version 4 on.
// Its tables are written out here from the protocol's description, apart
// from the program's own.
const wl_interface *const untyped[6] = {};
extern const wl_interface gtkSurface1;
const wl_interface *const surfaceForSurface[] = {&gtkSurface1, &wl_surface_interface};
const wl_interface *const bellFor[] = {&gtkSurface1};
const wl_message gtkShell1Requests[] = {
    {"get_gtk_surface", "no", const_cast<const wl_interface **>(surfaceForSurface)},
    {"set_startup_id", "?s", const_cast<const wl_interface **>(untyped)},
    {"system_bell", "?o", const_cast<const wl_interface **>(bellFor)},
    {"notify_launch", "3s", const_cast<const wl_interface **>(untyped)},
};
const wl_message gtkShell1Events[] = {{"capabilities", "u", const_cast<const wl_interface **>(untyped)}};
const wl_interface gtkShell1 = {"gtk_shell1", 4, 4, gtkShell1Requests, 1, gtkShell1Events};
const wl_message gtkSurface1Requests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", const_cast<const wl_interface **>(untyped)},
    {"set_modal", "", const_cast<const wl_interface **>(untyped)},
    {"unset_modal", "", const_cast<const wl_interface **>(untyped)},
    {"present", "u", const_cast<const wl_interface **>(untyped)},
    {"request_focus", "3?s", const_cast<const wl_interface **>(untyped)},
    {"release", "4", const_cast<const wl_interface **>(untyped)},
};
const wl_message gtkSurface1Events[] = {
    {"configure", "a", const_cast<const wl_interface **>(untyped)},
    {"configure_edges", "2a", const_cast<const wl_interface **>(untyped)},
};
const wl_interface gtkSurface1 = {"gtk_surface1", 4, 6, gtkSurface1Requests, 2, gtkSurface1Events};

// A gtk_surface1's request handlers, in the protocol's order, and what it
// is: its entry in the record, and the surface it was made for (only a key
// of gtkSurfaces: that surface may be gone).
struct GtkSurfaceRequests {
    void (*setDbusProperties)(wl_client *, wl_resource *, const char *, const char *, const char *, const char *,
                              const char *, const char *);
    void (*setModal)(wl_client *, wl_resource *);
    void (*unsetModal)(wl_client *, wl_resource *);
    void (*present)(wl_client *, wl_resource *, uint32_t);
    void (*requestFocus)(wl_client *, wl_resource *, const char *);
    void (*release)(wl_client *, wl_resource *);
};
struct GtkSurface {
    State *state;
    size_t index;
    wl_resource *surface;
    FakeCompositor::ModalMark &mark() const { return state->record.modalMarks[index]; }
};
GtkSurface *gtkSurfaceOf(wl_resource *resource)
{
    return static_cast<GtkSurface *>(wl_resource_get_user_data(resource));
}
void gtkSurfaceDbus(wl_client *, wl_resource *, const char *, const char *, const char *, const char *, const char *,
                    const char *)
{
}
void gtkSurfacePresent(wl_client *, wl_resource *, uint32_t) {}
void gtkSurfaceFocus(wl_client *, wl_resource *, const char *) {}
const GtkSurfaceRequests gtkSurfaceRequests = {
    gtkSurfaceDbus,
    [](wl_client *, wl_resource *resource) { gtkSurfaceOf(resource)->mark().modal = true; },
    [](wl_client *, wl_resource *resource) { gtkSurfaceOf(resource)->mark().modal = false; },
    gtkSurfacePresent,
    gtkSurfaceFocus,
    [](wl_client *, wl_resource *resource) {
        gtkSurfaceOf(resource)->mark().released = true;
        wl_resource_destroy(resource);
    },
};
void gtkSurfaceGone(wl_resource *resource)
{
    GtkSurface *gtk = gtkSurfaceOf(resource);
    auto mine = gtk->state->gtkSurfaces.find(gtk->surface);
    if (mine != gtk->state->gtkSurfaces.end() && mine->second == resource)
        gtk->state->gtkSurfaces.erase(mine);
    delete gtk;
}
struct GtkShellRequests {
    void (*getGtkSurface)(wl_client *, wl_resource *, uint32_t, wl_resource *);
    void (*setStartupId)(wl_client *, wl_resource *, const char *);
    void (*systemBell)(wl_client *, wl_resource *, wl_resource *);
    void (*notifyLaunch)(wl_client *, wl_resource *, const char *);
};
void getGtkSurface(wl_client *client, wl_resource *shell, uint32_t id, wl_resource *surface)
{
    State *s = stateOf(shell);
    // mutter ends the connection here.
    if (s->gtkSurfaces.count(surface))
        s->violation("gtk_shell1.get_gtk_surface for a surface that has a gtk_surface1");
    wl_resource *resource = wl_resource_create(client, &gtkSurface1, wl_resource_get_version(shell), id);
    s->record.modalMarks.push_back({wl_resource_get_id(surface), false, false});
    wl_resource_set_implementation(resource, &gtkSurfaceRequests,
                                   new GtkSurface{s, s->record.modalMarks.size() - 1, surface}, gtkSurfaceGone);
    s->gtkSurfaces[surface] = resource;
}
void gtkShellStartupId(wl_client *, wl_resource *, const char *) {}
void gtkShellBell(wl_client *, wl_resource *, wl_resource *) {}
const GtkShellRequests gtkShellRequests = {getGtkSurface, gtkShellStartupId, gtkShellBell, gtkShellStartupId};
void bindGtkShell(wl_client *client, void *data, uint32_t version, uint32_t id)
{
    auto *s = static_cast<State *>(data);
    s->client = client;
    wl_resource *shell = wl_resource_create(client, &gtkShell1, int(version), id);
    wl_resource_set_implementation(shell, &gtkShellRequests, s, nullptr);
    s->record.binds.push_back({gtkShell1.name, version});
}

// Binding a global: the client is the test's own connection.
template <const wl_interface *Interface, auto Requests>
void bindGlobal(wl_client *client, void *data, uint32_t version, uint32_t id)
{
    auto *s = static_cast<State *>(data);
    s->client = client;
    s->record.binds.push_back({Interface->name, version});
    wl_resource *resource = wl_resource_create(client, Interface, int(version), id);
    wl_resource_set_implementation(resource, Requests, s, nullptr);
}
void bindSeat(wl_client *client, void *data, uint32_t version, uint32_t id)
{
    auto *s = static_cast<State *>(data);
    s->client = client;
    s->record.binds.push_back({wl_seat_interface.name, version});
    wl_resource *seat = wl_resource_create(client, &wl_seat_interface, int(version), id);
    wl_resource_set_implementation(seat, &seatRequests, s, seatGone);
    s->bindings.push_back(std::make_unique<State::Binding>());
    s->bindings.back()->seat = seat;
    wl_seat_send_capabilities(seat, s->capabilities);
    if (version >= WL_SEAT_NAME_SINCE_VERSION)
        wl_seat_send_name(seat, "seat0");
}

// Milliseconds of the monotonic clock, cut to 32 bits: 12 seconds and 345000000 nanoseconds give
// 12345. The value wraps after about 49.7 days, so only differences between two times mean
// anything.
uint32_t timeNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}
void pointerFrame(wl_resource *pointer)
{
    if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION)
        wl_pointer_send_frame(pointer);
}
} // namespace

FakeCompositor::FakeCompositor()
    : state_(std::make_unique<State>())
{
}

FakeCompositor::~FakeCompositor()
{
    // No thread means that start() was not called or failed early. There is no loop to stop then,
    // and at most a display to free.
    if (!state_->thread.joinable()) {
        if (state_->display)
            wl_display_destroy(state_->display);
        return;
    }
    call([](State &s) { s.stopping = true; });
    state_->thread.join();
    // The thread has ended, so the loop can be taken apart from here. The clients go before the
    // display, and their resource destructors still use State, which is alive until this body
    // returns.
    wl_event_source_remove(state_->woken);
    wl_display_destroy_clients(state_->display);
    wl_display_destroy(state_->display);
    close(state_->wake);
}

bool FakeCompositor::start(std::string &why)
{
    State &s = *state_;
    xkb_context *xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap *keymap = xkb ? xkb_keymap_new_from_names(xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
        s.keymap = text;
        free(text);
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(xkb);
    if (s.keymap.empty()) {
        why = "xkbcommon made no keymap (is xkb-data installed?)";
        return false;
    }
    s.display = wl_display_create();
    const char *socket = s.display ? wl_display_add_socket_auto(s.display) : nullptr;
    if (!socket) {
        why = "no Wayland socket could be made in XDG_RUNTIME_DIR";
        return false;
    }
    setenv("WAYLAND_DISPLAY", socket, 1);
    s.loop = wl_display_get_event_loop(s.display);
    wl_display_init_shm(s.display);
    s.offer<&wl_compositor_interface>(bindGlobal<&wl_compositor_interface, &compositorRequests>);
    s.offer<&xdg_wm_base_interface>(bindGlobal<&xdg_wm_base_interface, &shellRequests>);
    s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.woken = wl_event_loop_add_fd(
        s.loop, s.wake, WL_EVENT_READABLE,
        [](int fd, uint32_t, void *data) {
            auto *state = static_cast<State *>(data);
            uint64_t count;
            while (read(fd, &count, sizeof count) > 0) {
            }
            for (;;) {
                std::unique_lock lock(state->mutex);
                if (state->tasks.empty())
                    break;
                auto task = std::move(state->tasks.front());
                state->tasks.pop_front();
                lock.unlock();
                task.first(*state);
                task.second.set_value();
            }
            return 0;
        },
        &s);
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

// Runs the task on the compositor's thread and returns when it is done, which is why tasks may
// capture the caller's locals by reference. Calling it from a task or a request handler would wait
// for ever, since that thread would be waiting for itself.
void FakeCompositor::call(std::function<void(State &)> task)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.emplace_back(std::move(task), std::move(done));
    }
    const uint64_t one = 1;
    // Without the wake-up the wait below might never end, so a failed write stops the test program
    // at once.
    if (write(state_->wake, &one, sizeof one) != sizeof one)
        abort();
    finished.wait();
}

void FakeCompositor::setSeatCapabilities(uint32_t capabilities)
{
    call([capabilities](State &s) {
        s.capabilities = capabilities;
        s.everHad |= capabilities;
        if (!s.seat) {
            s.seat = s.offer<&wl_seat_interface>(bindSeat);
            return;
        }
        for (auto &binding : s.bindings) {
            if (binding->seat)
                wl_seat_send_capabilities(binding->seat, capabilities);
        }
    });
}

void FakeCompositor::offerActivation()
{
    call([](State &s) {
        if (!s.activation)
            s.activation = s.offer<&xdg_activation_v1_interface>(
                bindGlobal<&xdg_activation_v1_interface, &activationRequests>);
    });
}

void FakeCompositor::offerGtkShell()
{
    call([](State &s) {
        if (!s.gtkShell)
            s.gtkShell = s.offer<&gtkShell1>(bindGtkShell);
    });
}

void FakeCompositor::answerTokens(bool answer)
{
    // Applies to tokens committed from now on; those already left unanswered stay so.
    call([answer](State &s) { s.answerTokens = answer; });
}

void FakeCompositor::listMinimize(bool listed)
{
    // Read at a toplevel's first commit, so it has to be set before the window is shown.
    call([listed](State &s) { s.listMinimize = listed; });
}

void FakeCompositor::click(uint32_t surfaceId, uint32_t pressSerial, uint32_t releaseSerial)
{
    call([=](State &s) {
        wl_resource *surface = s.surface(surfaceId);
        if (!surface)
            return;
        // Worked out once, and the focus is changed only after the loop, so that each device hears
        // the same leave and enter.
        const bool entering = s.pointerFocus != surface;
        s.devices(&State::Binding::pointers, [&](wl_resource *pointer) {
            if (entering && s.pointerFocus)
                wl_pointer_send_leave(pointer, ++s.serial, s.pointerFocus);
            if (entering)
                wl_pointer_send_enter(pointer, ++s.serial, surface, wl_fixed_from_int(20), wl_fixed_from_int(20));
            pointerFrame(pointer);
            // The given serials go to each pointer unchanged, so a test can look for the press
            // serial or the release serial in a later token request.
            wl_pointer_send_button(pointer, pressSerial, timeNow(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            pointerFrame(pointer);
            wl_pointer_send_button(pointer, releaseSerial, timeNow(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            pointerFrame(pointer);
        });
        s.pointerFocus = surface;
    });
}

void FakeCompositor::typeKey(uint32_t surfaceId, uint32_t pressSerial, uint32_t releaseSerial)
{
    call([=](State &s) {
        wl_resource *surface = s.surface(surfaceId);
        if (!surface)
            return;
        s.moveKeys(surface);
        s.devices(&State::Binding::keyboards, [&](wl_resource *keyboard) {
            wl_keyboard_send_key(keyboard, pressSerial, timeNow(), KEY_A, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_keyboard_send_key(keyboard, releaseSerial, timeNow(), KEY_A, WL_KEYBOARD_KEY_STATE_RELEASED);
        });
    });
}

void FakeCompositor::keysMoveTo(uint32_t surfaceId)
{
    call([=](State &s) {
        if (wl_resource *surface = s.surface(surfaceId))
            s.moveKeys(surface);
    });
}

void FakeCompositor::pointerLeaves(uint32_t serial)
{
    call([serial](State &s) {
        // Without a focus there is nothing to leave, and the given serial goes unused.
        if (!s.pointerFocus)
            return;
        s.devices(&State::Binding::pointers, [&](wl_resource *pointer) {
            wl_pointer_send_leave(pointer, serial, s.pointerFocus);
            pointerFrame(pointer);
        });
        s.pointerFocus = nullptr;
    });
}

FakeCompositor::Record FakeCompositor::record()
{
    Record copy;
    call([&copy](State &s) {
        copy = s.record;
        // The seats are added to the copy and not to State, so repeated calls do not pile them up.
        // Each living binding gives one entry, telling whether it has a pointer and a keyboard
        // now.
        for (const auto &binding : s.bindings) {
            if (binding->seat)
                copy.seats.push_back({!binding->pointers.empty(), !binding->keyboards.empty()});
        }
    });
    return copy;
}

FakeCompositor::Picture FakeCompositor::picture(uint32_t surfaceId)
{
    Picture copy;
    call([&](State &s) {
        auto picture = s.pictures.find(s.surface(surfaceId));
        if (picture != s.pictures.end())
            copy = picture->second;
    });
    return copy;
}

void FakeCompositor::activate(uint32_t surfaceId)
{
    call([=](State &s) {
        auto role = s.roles.find(s.surface(surfaceId));
        if (role == s.roles.end() || !role->second.toplevel)
            return;
        wl_array states;
        wl_array_init(&states);
        *static_cast<uint32_t *>(wl_array_add(&states, sizeof(uint32_t))) = XDG_TOPLEVEL_STATE_ACTIVATED;
        xdg_toplevel_send_configure(role->second.toplevel, 0, 0, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(role->second.xdgSurface, ++s.serial);
    });
}
