#pragma once

#include <memory>

#include "XkbDesktop.h"

// A Wayland compositor gives a window the keys and puts it in front only when
// asked with an activation token (xdg-activation), and a compositor such as
// mutter makes that token only from the serial of an input event that still
// counts as the player's request: a key press, or a button press.  Qt asks
// with the serial of the last input event of any kind, which after a click is
// the button's release, and mutter turns that down: a window asked for by a
// click (CREDITS over an open credits window, a box that lost the keys to a
// click into the window behind) stayed behind, or without the keys.
//
// So the program binds the seat itself, on an event queue of its own beside
// Qt's, listens to its pointer and keyboard while the seat has them, keeps
// the serial of the player's last press, and asks for the token with it.  The
// keyboard also brings the compositor's keymap, which Qt keeps to itself.
//
// Only what the compositor offers is asked for, at versions this code
// covers; a compositor without a seat (a kiosk, a headless session) gets no
// activation and no keymap, and the game plays.  Every wait on the
// compositor has a bound.  Qt draws the title bars (unless the compositor
// draws them), so the program keeps its windows with a WindowKeeper.
class WaylandDesktop : public XkbDesktop {
public:
    // Null where Qt has no Wayland display.  Built only with
    // libwayland-client, libxkbcommon and wayland-protocols.
    static std::unique_ptr<Desktop> connect();
    ~WaylandDesktop() override;

    bool activate(QWindow *window) override;
    void markModal(QWindow *box) override;
    bool minimizeMayStay() override;
    bool hasKeys(QWindow *window) override;
    void onKeysMoved(std::function<void(QWindow *)> handler) override;
    std::vector<std::vector<uint32_t>> keySymbols(const QKeyEvent &event, uint32_t firstKeycode, int count,
                                                  int levels) override;
    bool programDrawsTitleBars() const override;
    int widthForCaption(const QString &caption, const QWindow *framedAlike) const override;

    // How many buttons GNOME's title bar shows, as Qt's bar of that look
    // learns it: the player's setting, read through the desktop portal on
    // the session bus.  -1 where the portal does not answer in time.
    static int gnomeTitleBarButtons();

    struct Connection;

private:
    explicit WaylandDesktop(std::unique_ptr<Connection> connection);
    // Binds the globals and listens to the seat, once; null once the
    // connection is gone.
    Connection *listening();
    std::unique_ptr<Connection> connection_;
};
