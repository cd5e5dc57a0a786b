/*
 * Builds the credits window from a table of controls and sends the player on to the game window
 * when it closes. The constructor hands the window design and the control table to Form, then ties
 * the OK button to its handler by name. Form_Load writes the two captions that the table leaves
 * blank. The button and the window's close box take the same way out, through cmdOK_Click.
 */
#include "frmAbout.h"

#include "app/Controls.h"
#include "app/Identity.h"
#include "app/WindowRegistry.h"

const QString frmAbout::Disclaimer = QStringLiteral(
    "Warning:  The pictures in this game belong to their owners and are used only for a free fan game.  "
    "You may pass the game on freely, but you may not sell it or change it.  "
    "Please share it just as it is.  Thanks.");

namespace {
const QString CrLf = QStringLiteral("\r\n");
const QColor Blue(0, 0, 255);
const DesignFont Verdana{.family = "Verdana", .points = 8.25};
const DesignFont VerdanaUnderlined{.family = "Verdana", .points = 8.25, .underline = true};

const WindowDesign Window{
    .caption = QStringLiteral("About This Program - Credits"),
    .clientWidth = 5730, .clientHeight = 4515,
    .left = 2340, .top = 1935,
    .background = SystemColour::ButtonFace,
    .icon = QStringLiteral("app"),
    .frame = FrameStyle::FixedDialog,
};

// Runs when a form is built, so the Identity strings are read then and not while static objects
// are being set up. A control's name here is also the key by which the constructor and Form_Load
// find it, so a rename has to be made in both places. The two Line1 entries share a name and
// differ by index.
DesignTable design()
{
    using K = ControlKind;
    return {
        {.kind = K::PictureBox, .name = "picIcon", .left = 120, .top = 240, .width = 960, .height = 885,
         .picture = "app", .accessibleName = "Kobbo's face on a yellow badge"},
        {.kind = K::PushButton, .name = "cmdOK", .left = 4200, .top = 4080, .width = 1260, .height = 345,
         .caption = "OK", .tabIndex = 0, .isDefault = true, .isCancel = true},
        {.kind = K::Image, .name = "Image1", .left = 120, .top = 1320, .width = 945, .height = 1365,
         .picture = "portrait", .stretch = true, .border = true, .accessibleName = "Kobbo thinking, chin on hand"},
        {.kind = K::Label, .name = "Label1", .left = 1440, .top = 2640, .width = 4215, .height = 255,
         .caption = "Email: " + Identity::AuthorEmail, .foreColour = Blue, .font = VerdanaUnderlined},
        {.kind = K::Label, .name = "lblWeb", .left = 1440, .top = 2160, .width = 4095, .height = 495,
         .caption = "Web site: " + Identity::FanSite + " ", .foreColour = Blue, .font = VerdanaUnderlined},
        {.kind = K::Label, .name = "lblDescription2", .left = 1440, .top = 1320, .width = 3975, .height = 855,
         .foreColour = SystemColour::ButtonText, .font = Verdana},
        {.kind = K::Line, .name = "Line1", .index = 1, .left = 120, .top = 3120, .width = 5564, .height = 0,
         .foreColour = QColor(128, 128, 128), .lineWidth = 1},
        {.kind = K::Label, .name = "lblDescription", .left = 1440, .top = 720, .width = 4005, .height = 690,
         .foreColour = Qt::black, .font = Verdana},
        {.kind = K::Label, .name = "lblTitle", .left = 1560, .top = 240, .width = 3885, .height = 480,
         .caption = "~ Detective Kobbo's Quorvex Game ~", .foreColour = Qt::black, .font = Verdana},
        {.kind = K::Line, .name = "Line1", .index = 0, .left = 120, .top = 3120, .width = 5549, .height = 0,
         .foreColour = Qt::white, .lineWidth = 2},
        {.kind = K::Label, .name = "lblDisclaimer", .left = 240, .top = 3240, .width = 5310, .height = 945,
         .caption = frmAbout::Disclaimer, .foreColour = QColor(128, 0, 0), .font = Verdana},
    };
}
} // namespace

frmAbout::frmAbout(Services &services) : Form(services, Window, design())
{
    controls_.onClick("cmdOK", [this](int) { cmdOK_Click(); });
}

void frmAbout::Form_Load()
{
    // The name has to match a label in design(), which gives it a place and a font but no caption.
    // The doubled CrLf leaves an empty line after the first one.
    controls_.label("lblDescription")->setCaption(
        "Quorvex by Tobias Quillfeather, 2001" + CrLf + CrLf
        + "Tested by: Ana Ruiz, Tom Hale, Kit Moss");
    controls_.label("lblDescription2")->setCaption(
        CrLf + "View Disclaimer at Detective Kobbo's Agency's Web site concerning the pictures used in this program.");
}

void frmAbout::cmdOK_Click()
{
    // services_ is read again after the unload, so the form object has to outlive that call.
    services_.windows.unload(WindowId::About);
    services_.windows.show(WindowId::Quorvex);
}

void frmAbout::closeBox()
{
    // Going through the button's handler means that closing the window also brings up the game
    // window.
    cmdOK_Click();
}
