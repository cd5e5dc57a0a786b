#pragma once

#include <functional>
#include <memory>

class QKeyEvent;
class QString;
class QWindow;

// What the program asks of the desktop it runs on, in one place.  The
// services say what they want; which desktop answers, and how, is chosen
// once at start from what the platform offers: an X server (X11Desktop), a
// Wayland compositor (WaylandDesktop), Windows (WindowsDesktop), or none of
// them (this class itself, which offers nothing and lets Qt do what it does
// anyway: the offscreen platform of the tests, a compositor that Qt reaches
// but this program cannot ask).
class Desktop {
public:
    virtual ~Desktop() = default;

    // The desktop of this run, made on the first call, after the
    // application object.
    static Desktop &here();
    // Puts `desktop` in the place of the one chosen at start and returns
    // that one: for a test that plays a desktop the machine does not have.
    static std::unique_ptr<Desktop> replace(std::unique_ptr<Desktop> desktop);

    // Asks the desktop to bring `window`, which is shown, to the front with
    // the keys, on the strength of the player's last press in this program.
    // False where it cannot be asked (then Qt's own request is all there is).
    virtual bool activate(QWindow *window);

    // Tells the desktop once that `box`, a transient window just shown, is
    // modal to its parent, where the desktop keeps such boxes with their
    // window and Qt does not say so itself.
    virtual void markModal(QWindow *box);

    // Whether a window that the player minimized can come back both ways:
    // from the desktop's own interface and by activate() when the player asks
    // for it (CREDITS, F1).  Then a minimize may stay one.
    virtual bool minimizeMayStay();

    // Whether the desktop has given the keys to `window`, as far as the
    // program has heard from it.
    virtual bool hasKeys(QWindow *window);

    // Calls `handler` each time the desktop gives the keys to one of the
    // program's windows, whatever Qt makes of it; an empty one stops it.
    virtual void onKeysMoved(std::function<void(QWindow *)> handler);

    // What the key of a press is marked with, in the layout in use when
    // `event` was pressed.  The digit it carries on its first two levels,
    // with or without Shift (1 on an AZERTY keyboard's "&" key); -1 for a
    // key with none, or where the layout cannot be read.
    virtual int digitOnKey(const QKeyEvent &event);
    // The Latin letter ('A' to 'Z') printed on the key beside its own
    // layout's: the one it types on a US keyboard; 0 for a key with none, or
    // one the desktop cannot place.
    virtual char letterMarkedOnKey(const QKeyEvent &event);
    // Whether the layout types Latin letters on the letter keys (not so on
    // Russian and Greek keyboards); true where that cannot be asked.
    virtual bool layoutTypesLatinLetters(const QKeyEvent &event);

    // Whether a font family that a design names is taken from the system
    // where the system has it: on Windows, whose own fonts the designs
    // name.  Elsewhere the bundled look-alikes draw the same text on every
    // machine.
    virtual bool prefersSystemFonts() const;

    // Whether the program draws its own title bars here, which then need a
    // WindowKeeper: their buttons act whatever a window's flags say.
    virtual bool programDrawsTitleBars() const;

    // How wide a window must be for `caption` to show whole in the title
    // bar the program draws; 0 where the desktop draws the title bars.
    // `framedAlike`, if any, is a shown window of the program framed as the
    // one to be fitted will be (a box's owner).
    virtual int widthForCaption(const QString &caption, const QWindow *framedAlike) const;
};
