#pragma once

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// A window's design: its controls in design order, each with its place and
// size in twips and the appearance it has when the window is built.
// FormBuilder turns such a table into widgets.

constexpr int TwipsPerPixel = 15;
constexpr int px(int twips) { return (twips * 2 + TwipsPerPixel) / (2 * TwipsPerPixel); }

// The platform's standard colour scheme, as the designs name its colours.
namespace SystemColour {
inline const QColor WindowBackground{255, 255, 255};
inline const QColor MenuText{0, 0, 0};
inline const QColor WindowText{0, 0, 0};
inline const QColor ButtonFace{212, 208, 200};
inline const QColor ButtonText{0, 0, 0};
} // namespace SystemColour

enum class ControlKind { PictureButton, PushButton, Image, Label, Shape, Line, Frame, PictureBox, Timer };

enum class Pointer { Arrow, QuestionArrow };

struct DesignFont {
    QString family{};            // the family the design asks for; Resources maps it
    double points = 8.25;
    bool bold = false;
    bool underline = false;
};

struct Control {
    ControlKind kind{};
    QString name{};
    int index = -1;            // element of a control array; -1 for a single control
    QString container{};         // the frame that holds it; empty for the window
    int left = 0, top = 0, width = 0, height = 0;   // twips; a line's width/height run from its start

    QString picture{};           // built-in picture name
    QString pressedPicture{};    // a picture button's face while held down
    QString caption{};
    QString toolTip{};
    std::optional<QColor> faceColour{};   // buttons; a label's or frame's background
    std::optional<QColor> foreColour{};   // text, outline or line colour
    std::optional<QColor> fillColour{};   // shapes; empty means transparent inside
    int lineWidth = 1;                  // shape outline and line width in pixels
    std::optional<DesignFont> font{};
    bool transparent = false;           // labels: only the text is drawn
    bool centred = false;               // labels
    bool stretch = false;               // images
    bool border = false;                // images: single line
    bool visible = true;
    bool enabled = true;
    Pointer pointer = Pointer::Arrow;
    int interval = 0;                   // timers, milliseconds
    int tabIndex = -1;
    bool isDefault = false;             // push buttons: Enter presses it
    bool isCancel = false;              // push buttons: Esc presses it
    QString accessibleName{};           // what a screen reader calls it
    QString accessibleDescription{};    // empty: the tooltip
};

using DesignTable = std::vector<Control>;

// A key that stands for a click on a control.  The press goes through the
// control's own click handler, and only where a click could: on a control
// that is shown and enabled.  A key acts once per press; a key held down
// repeats its click only where that is marked, each repeat being a click a
// player could make.  A key is the key on the player's layout (see
// KeyPresses::meanings).  Return and keypad Enter press the focused button
// in every window, as Space does, unless a key of the table takes them.
struct KeyBinding {
    QList<QKeySequence> keys{};
    QString control{};
    std::function<int()> element{};   // the element of a control array, asked at each press; none: a single control
    bool orFocusedButton = false;     // if the control cannot take it, the focused button is pressed
    QString whileFocusOn{};           // holds only while the focus is on this control (any element); none: always
    bool repeats = false;             // a held key clicks again with each repeat
};

using KeyTable = std::vector<KeyBinding>;

// Keys that mean the same in every window that has them.
namespace Keys {
inline const QKeySequence Exit{Qt::CTRL | Qt::Key_Q};
inline const QKeySequence Instructions{Qt::Key_F1};
} // namespace Keys
