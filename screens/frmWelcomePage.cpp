/*
 * Builds the title window and routes its three choices: into the game, to the rules, or out of the
 * program. Two of the buttons can also be reached by keys, which are bound to the controls by name
 * and so end in the same click handlers. Moving on hides this window, while the exit button and
 * the close box both end the program.
 */
#include "frmWelcomePage.h"

#include "app/WindowRegistry.h"

namespace {
const QColor Yellow(255, 255, 0);

const WindowDesign Window{
    .caption = QStringLiteral("WELCOME TO QUORVEX!"),
    .clientWidth = 4950, .clientHeight = 3720,
    .left = 705, .top = 795,
    .background = Qt::black,
    .icon = QStringLiteral("app"),
};

// The buttons stand 480 apart and are 375 high, which leaves a gap of 105 between them. They lie
// within the picture's area, so they have to stay in front of it. Having pictures instead of
// captions, they carry accessible names for screen readers.
DesignTable design()
{
    using K = ControlKind;
    return {
        {.kind = K::PictureButton, .name = "cmdEnter", .left = 2160, .top = 2040, .width = 1215, .height = 375,
         .picture = "welcome-enter", .toolTip = "Let's play!", .tabIndex = 0, .accessibleName = "Enter game"},
        {.kind = K::PictureButton, .name = "cmdInstructions", .left = 2160, .top = 2520, .width = 1215, .height = 375,
         .picture = "welcome-instructions", .toolTip = "Read instructions first", .tabIndex = 1,
         .accessibleName = "Instructions"},
        {.kind = K::PictureButton, .name = "cmdExit", .left = 2160, .top = 3000, .width = 1215, .height = 375,
         .picture = "welcome-exit", .toolTip = "Exit game", .tabIndex = 2, .accessibleName = "Exit"},
        {.kind = K::Shape, .name = "Shape1", .left = 240, .top = 240, .width = 4575, .height = 3375,
         .foreColour = Yellow},
        {.kind = K::Shape, .name = "shpBorder1", .left = 120, .top = 120, .width = 4575, .height = 3375,
         .foreColour = Yellow},
        {.kind = K::Image, .name = "Image1", .left = 240, .top = 240, .width = 4380, .height = 3300,
         .picture = "welcome",
         .accessibleName = "Quorvex: enter, if you have the brains to solve our puzzle; Kobbo and a friend sit below"},
    };
}

// Each control name has to match an entry in design().
KeyTable keys()
{
    return {
        {.keys = {Keys::Instructions}, .control = "cmdInstructions"},
        {.keys = {Keys::Exit}, .control = "cmdExit"},
    };
}
} // namespace

frmWelcomePage::frmWelcomePage(Services &services) : Form(services, Window, design())
{
    controls_.onClick("cmdEnter", [this](int) { cmdEnter_Click(); });
    controls_.onClick("cmdInstructions", [this](int) { cmdInstructions_Click(); });
    controls_.onClick("cmdExit", [this](int) { cmdExit_Click(); });
    bindKeys(keys());
}

void frmWelcomePage::cmdEnter_Click()
{
    services_.windows.hide(WindowId::WelcomePage);
    services_.windows.show(WindowId::Quorvex);
}

void frmWelcomePage::cmdInstructions_Click()
{
    // Shown before this page is hidden, so that the swap does not pass through a moment with
    // neither window shown.
    services_.windows.show(WindowId::Instruction);
    services_.windows.hide(WindowId::WelcomePage);
}

void frmWelcomePage::cmdExit_Click()
{
    services_.windows.end();
}

void frmWelcomePage::closeBox()
{
    services_.windows.end();
}
