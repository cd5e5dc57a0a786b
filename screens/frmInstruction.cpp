/*
 * Shows the rules as one picture with two buttons over it, and gives the same rules as text to
 * screen readers through the descriptions of the window and the picture. The buttons and the exit
 * key lead to the two click handlers, while the close box decides for itself whether the program
 * ends. Going back to the game hides this window and does not unload it.
 */
#include "frmInstruction.h"

#include "app/WindowRegistry.h"

// Has to stay above Window: statics in one source file are initialised from top to bottom, and
// Window reads this string while it is being set up.
const QString frmInstruction::Rules = QStringLiteral(
    "Quorvex. "
    "1. The computer hides a code of 4 random pegs; each peg can be any of 6 colours. "
    "2. You have only 10 guesses to find the combination the computer chose. "
    "3. Click on a peg to change its colour; a click changes the colour. "
    "The peg shows up first: click it to start switching. "
    "4. Press the GUESS button to enter your guess; the game then gives feedback. "
    "5. The red number = pegs of the right colour in the right position. "
    "6. The white number = pegs of the right colour but in the wrong position. "
    "7. Giving up? Press GIVE UP and the computer shows you the answer. "
    "Do you want to go on with the game, detective? "
    "Game and art by Tobias Quillfeather.");

namespace {
const WindowDesign Window{
    .caption = QStringLiteral("Instructions"),
    .clientWidth = 4740, .clientHeight = 6720,
    .left = 270, .top = 555,
    .background = Qt::black,
    .icon = QStringLiteral("instructions-icon"),
    // A screen reader reads the rules as the window opens.
    .accessibleDescription = frmInstruction::Rules,
};

// The buttons start at 6000 and the picture spans 0 to 6795, so they have to stay in front of it
// to be seen and clicked.
DesignTable design()
{
    using K = ControlKind;
    return {
        {.kind = K::PushButton, .name = "cmdBacktoGame", .left = 1560, .top = 6000, .width = 1215, .height = 375,
         .caption = "To the Game", .toolTip = "Enter Quorvex Game", .tabIndex = 0},
        {.kind = K::PushButton, .name = "cmdExit", .left = 2880, .top = 6000, .width = 735, .height = 375,
         .caption = "Exit ", .toolTip = "Exit Game", .tabIndex = 1},
        {.kind = K::Image, .name = "Image1", .left = 120, .top = 0, .width = 4470, .height = 6795,
         .picture = "rules", .accessibleName = "The rules of Quorvex, in seven steps, with Kobbo and his magnifying glass",
         .accessibleDescription = frmInstruction::Rules},
    };
}

KeyTable keys()
{
    return {{.keys = {Keys::Exit}, .control = "cmdExit"}};
}
} // namespace

frmInstruction::frmInstruction(Services &services) : Form(services, Window, design())
{
    controls_.onClick("cmdBacktoGame", [this](int) { cmdBacktoGame_Click(); });
    controls_.onClick("cmdExit", [this](int) { cmdExit_Click(); });
    bindKeys(keys());
}

void frmInstruction::cmdBacktoGame_Click()
{
    services_.windows.show(WindowId::Quorvex);
    services_.windows.hide(WindowId::Instruction);
}

void frmInstruction::cmdExit_Click()
{
    services_.windows.end();
}

// Closing the rules only puts them away, as "To the Game" would, unless no
// other window is left on the screen: then the program ends.
void frmInstruction::closeBox()
{
    // Hidden before the test, since this window would otherwise count as a visible one and the
    // program would not end here.
    services_.windows.hide(WindowId::Instruction);
    if (!services_.windows.anyVisible())
        services_.windows.end();
}
