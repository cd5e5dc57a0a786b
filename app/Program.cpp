/*
 * Registers a factory for each window, all handing over the same services, then opens the welcome
 * window on start().
 */
#include "Program.h"

#include <QGuiApplication>

#include "Controls.h"
#include "Identity.h"
#include "KeyPresses.h"

#include "game/frmQuorvex.h"
#include "screens/frmAbout.h"
#include "screens/frmInstruction.h"
#include "screens/frmWelcomePage.h"

Program::Program(RandomSource &random) : services{windows, messages, random}
{
    installAccessibleControls();
    // Does nothing without a QApplication, so that must exist before a Program is constructed.
    KeyPresses::install();
    // The factories capture this, so the Program must outlive their use.
    windows.setFactory(WindowId::WelcomePage, [this] { return new frmWelcomePage(services); });
    windows.setFactory(WindowId::Instruction, [this] { return new frmInstruction(services); });
    windows.setFactory(WindowId::Quorvex, [this] { return new frmQuorvex(services); });
    windows.setFactory(WindowId::About, [this] { return new frmAbout(services); });
}

void Program::start()
{
    // Set before the first window shows, so that it already carries the id.
    QGuiApplication::setDesktopFileName(Identity::DesktopId);
    windows.show(WindowId::WelcomePage);
}
