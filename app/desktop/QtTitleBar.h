#pragma once

class QMargins;
class QString;

// The title bars Qt draws itself on Wayland, where the compositor leaves them
// to the program, and how wide each needs a window to be for its caption to
// show whole.  Qt says which one a window has by the frame it gives it.
namespace QtTitleBar {
enum class Look {
    // No frame: the compositor draws the title bar, and fits the caption as
    // it does for every program.
    None,
    // Qt's own: a 30-pixel bar in a 3-pixel frame, the caption in 14-pixel
    // type centred across the whole bar but clipped 77 pixels before its
    // right end, where the three buttons are.
    Qt,
    // GNOME's look, which Qt takes in a GNOME session: a 38-pixel bar in a
    // 1-pixel border and a 10-pixel shadow.  The caption, in GNOME's title
    // font, is centred 11 pixels right of the window's middle and clipped 8
    // pixels before the buttons: 24-pixel circles 12 pixels apart, the ones
    // the player chose in GNOME's settings.
    Adwaita,
    // A title bar of another plugin: room for either of the two above.
    Unknown,
};

Look lookOf(const QMargins &frame);

// How many of its buttons GNOME's look shows on the side it puts them,
// from GNOME's setting `button-layout` ("appmenu:minimize,maximize,close"
// has three, on the right); -1 for a setting it would not read.
int buttonsOnOneSide(const QString &layout);

// The width a window needs for `caption` to show whole in a title bar of
// `look`; `buttons` is how many GNOME's look shows (-1: not known, the most
// it can).
int widthForCaption(const QString &caption, Look look, int buttons = -1);
} // namespace QtTitleBar
