#pragma once

#include <QObject>

class Desktop;
class QWidget;

// Where the compositor leaves the title bar to the program (a Wayland
// compositor without server-side decorations, such as weston), Qt draws its
// own, with maximize and minimize buttons whatever a window's flags say, and
// the compositor obeys them.  Installed on the application there, this filter
// keeps every window as the program made it:
// - a minimized window is shown again at once: xdg-shell tells a client
//   nothing more of a minimized window, and a compositor without a task bar
//   offers the player no way back to it.  Where the compositor offers a way
//   back (Desktop::minimizeMayStay), a minimize stays one, except for a message
//   box or a window under one, which the game waits on;
// - a fixed-size window asked to fill the screen from its title bar is shown
//   again as it was, before the compositor answers: a compositor holding a
//   surface maximized requires it to fill the size given, ends the connection
//   of a client that draws its fixed size instead, and may not let it leave
//   that state until it has drawn once;
// - a fixed-size window that the compositor maximizes on its own is put back
//   to normal at once, and one it resizes goes back to its size;
// - a message box is made wide enough for its caption (see fitCaption).
// A window shown again gets a new surface, which the compositor places as it
// placed the first.
class WindowKeeper : public QObject {
    Q_OBJECT
public:
    // Asks `desktop` whether a minimize may stay one, on the first minimize,
    // and how wide a box must be for its caption.
    explicit WindowKeeper(Desktop &desktop, QObject *parent = nullptr);

    // True where the program draws the title bars, which need the keeper.
    static bool neededHere();

signals:
    // The keeper hid `window` and showed it again on a new surface.  A modal
    // loop that ran for it ended on the hide: a message box is back on the
    // screen, unanswered, and its loop has to run again.
    void shownAgain(QWidget *window);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    Desktop &desktop_;
    void windowStateAsked(Qt::WindowState state);
    void awaitKeys(QWidget *window);
    void showAgain(QWidget *window);
};
