#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class QWindow;

// A Wayland compositor gives a window the keys and puts it in front only when
// asked with an activation token (xdg-activation), and a compositor such as
// mutter makes that token only from the serial of an input event that still
// counts as the player's request: a key press, or a button press.  Qt asks
// with the serial of the last input event of any kind, which after a click is
// the button's release, and mutter turns that down: a window asked for by a
// click (CREDITS over an open credits window, a box that lost the keys to a
// click into the window behind) stayed behind, or without the keys.
//
// Here the program listens to the seat's pointer and keyboard itself, on an
// event queue of its own beside Qt's, keeps the serial of the player's last
// press, and asks for the token with it.  The keyboard also brings the
// compositor's keymap, which Qt keeps to itself.
namespace WaylandSeat {
// Asks the compositor to bring `window`, which is shown, to the front with
// the keys, on the strength of the player's last press in this program.
// False where this is not a Wayland session, the compositor offers no
// xdg-activation, or the player has pressed nothing yet.
bool activate(QWindow *window);

// Whether a window that the player minimized can come back both ways: from
// the compositor's own interface (it lists minimize among its window
// actions) and by activate() when the player asks for the window.  Then a
// minimize may stay one.  Asked of the compositor once; false where this is
// not a Wayland session or the compositor does not say.
bool minimizeHasWayBack();

// Whether the compositor has given the keys to `window`, as far as the
// program has heard.
bool hasKeys(QWindow *window);

// Tells a compositor that keeps modal dialogs with their window (mutter's
// gtk_shell1, where it offers it) that `window`, a transient window just
// shown, is modal to its parent: mutter then places it centred over that
// window, as it does a dialog, rather than below it.
void markModal(QWindow *window);

// Calls `handler` each time the compositor gives the keys to one of the
// program's windows, as the compositor tells it, whatever Qt makes of it
// (Qt 6.4 may never report a window that had the keys for a moment); an
// empty handler stops it.  Nothing happens where activate() cannot work.
void onKeysMoved(std::function<void(QWindow *)> handler);

// The keysyms on the first `levels` levels of each key from `firstKeycode`
// on (XKB key codes), in the layout in use, as the compositor's keymap has
// them; a key's list is empty where it has none.  Empty where this is not a
// Wayland session or the compositor sent no keymap.
std::vector<std::vector<uint32_t>> keySymbols(uint32_t firstKeycode, int count, int levels);
} // namespace WaylandSeat
