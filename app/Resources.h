#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

struct DesignFont;

// The built-in pictures and fonts, all compiled into the program.
namespace Resources {
// A built-in picture by its name ("peg3", "scoreboard", "app"), in the
// screen's own pixels: at a device pixel ratio of 2 the double-size
// rendering, at any other ratio above 1 that rendering resampled smoothly to
// the ratio, which it carries.  Its deviceIndependentSize() is always the
// picture's own size (to a fraction of a pixel), so windows keep their
// layout in logical pixels.
QPixmap picture(const QString &name);
// The picture at scale 1 (its own format) or 2 (the double-size PNG),
// whatever the screen.
QPixmap picture(const QString &name, int scale);
// Where the picture at that scale is compiled in, for example
// ":/pictures/peg0.bmp" or ":/pictures/peg0@2x.png".
QString picturePath(const QString &name, int scale = 1);
// Every built-in picture's name, in the order of assets/pictures.txt.
QStringList pictureNames();
// A window icon from a picture, with its double-size rendering on a HiDPI
// screen.
QIcon icon(const QString &name);

// Registers the bundled fonts and makes them the application's default; the
// first call does it, later ones return at once.
void loadFonts();
// Leaves loadFonts until something is about to show text: a label, a button
// with a caption, a message box, a tooltip, or a design asking for a font.
// The welcome window shows only pictures, so start-up pays nothing for fonts.
void loadFontsWhenNeeded();
// The bundled look-alike of a family that a design asks for, at the design's
// point size on a 96-dpi screen, so that every machine draws the same text.
// Registers the bundled fonts first if need be.
QFont font(const DesignFont &design);
// The font of captions that a design leaves to the window (plain push buttons).
QFont windowFont();
} // namespace Resources
