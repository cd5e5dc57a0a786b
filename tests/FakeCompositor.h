#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A Wayland compositor of the least kind, on a thread of its own in the
// test's process: enough for Qt to show a raster window (wl_compositor,
// wl_shm, xdg_wm_base), plus a seat whose capabilities the test sets and
// changes, xdg-activation and GNOME's shell protocol.  It is strict where
// real compositors differ: every request is written down, and a request the
// protocol does not allow (a pointer from a seat without one) is kept as a
// violation rather than ending the connection, so that the test can say
// which.  Like a compositor
// newer than the build, it offers each global one version past the newest
// that this build's protocol files know, so that a client asking for what
// it is offered asks for events it has no listener for.
//
// Made before the application object: start() sets WAYLAND_DISPLAY.  Every
// method may be called from the test's thread; it runs on the compositor's.
class FakeCompositor {
public:
    enum Capability : uint32_t { Pointer = 1, Keyboard = 2 };

    struct Seat {
        bool pointer = false, keyboard = false;   // a live device of each kind
    };
    struct TokenRequest {
        uint32_t serial = 0;
        uint32_t surface = 0;   // the object id named by set_surface, 0 if none
        bool committed = false;
    };
    struct Activation {
        std::string token;
        uint32_t surface = 0;
    };
    // A gtk_surface1 that GNOME's shell protocol made for a surface.
    struct ModalMark {
        uint32_t surface = 0;   // the object id of the surface it was made for
        bool modal = false;     // set_modal came, and no unset_modal after it
        bool released = false;  // the client let it go (version 4 on)
    };
    struct Bind {
        std::string interface;
        uint32_t version = 0;   // the version the bind asked for
    };
    struct Record {
        std::vector<Seat> seats;   // in the order the client bound them
        // Every global bound, Qt's and the program's, in order; and the
        // version each global is offered at, by its interface's name.
        std::vector<Bind> binds;
        std::map<std::string, uint32_t> offered;
        std::vector<std::string> violations;
        std::vector<TokenRequest> tokens;
        std::vector<Activation> activations;
        int toplevels = 0;   // made, the probe's among them
        std::vector<ModalMark> modalMarks;
    };

    FakeCompositor();
    ~FakeCompositor();

    // Listens on a socket of its own in XDG_RUNTIME_DIR and names it in
    // WAYLAND_DISPLAY.  False, with the reason in `why`, where it cannot.
    bool start(std::string &why);

    // Offers a seat (once), then says that it has `capabilities` now.
    void setSeatCapabilities(uint32_t capabilities);
    // Offers xdg-activation from now on.
    void offerActivation();
    // Whether activation tokens are answered (they are, at first).
    void answerTokens(bool answer);
    // What each new toplevel hears its compositor can do: minimize or nothing.
    void listMinimize(bool listed);
    // Offers GNOME's shell protocol (gtk_shell1) from now on, as mutter does:
    // a second gtk_surface1 for a surface that has one is a violation.
    void offerGtkShell();

    // The player presses and releases a mouse button over the surface with
    // client object id `surface`, with these serials; or a key, with the
    // keyboard's focus there.  The program's own devices hear it first, Qt's
    // last: once Qt has the release, the program has everything.
    void click(uint32_t surface, uint32_t pressSerial, uint32_t releaseSerial);
    void typeKey(uint32_t surface, uint32_t pressSerial, uint32_t releaseSerial);
    // The compositor makes the toplevel on the surface with client object id
    // `surface` the active one, as it does a window it has just shown: a
    // configure with the activated state.
    void activate(uint32_t surface);
    // The pointer leaves whatever it is over.
    void pointerLeaves(uint32_t serial);
    // The compositor gives the keys to the surface with client object id
    // `surface`, with no press (a window brought back from a task bar).
    void keysMoveTo(uint32_t surface);

    Record record();

    // The picture a surface showed at its last commit: the pixels of the
    // shared-memory buffer it had attached, as the buffer holds them
    // (0xAARRGGBB, a row after another).  Empty before the surface's first
    // buffer, and once the surface is gone.
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        int commits = 0;   // the buffers the surface has committed so far
    };
    Picture picture(uint32_t surface);

    struct State;

private:
    void call(std::function<void(State &)> task);
    std::unique_ptr<State> state_;
};
