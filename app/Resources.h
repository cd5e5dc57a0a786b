#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

struct DesignFont;

// The built-in pictures and fonts, all compiled into the program.
namespace Resources {
// A built-in picture by its name ("peg3", "scoreboard", "app").
QPixmap picture(const QString &name);
QString picturePath(const QString &name);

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
