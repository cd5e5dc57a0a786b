#include <QApplication>

#include "Identity.h"
#include "Program.h"
#include "Resources.h"
#include "WindowKeeper.h"
#include "desktop/Desktop.h"

int main(int argc, char *argv[])
{
    // The program reads no argument: Qt gets only the program's name.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    (void)argc;
    // The game window's code pegs change ten times a second.  Drawn through
    // shared memory, each change would first wait for the X server to finish
    // the one before, a round trip that wakes two threads; the program's few
    // small windows draw just as fast through the X connection itself.
    // A player's own setting stands.  The X connection reads it as it opens,
    // so it is taken back right after, before any other process (the session
    // bus that Qt may start, say) could inherit it.
    const bool sharedMemorySwitchOurs = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (sharedMemorySwitchOurs)
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(qtArgc, qtArgv);
    if (sharedMemorySwitchOurs)
        qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setApplicationName(Identity::ApplicationTitle);
    // The program ends by its Exit buttons and close boxes, never by chance
    // when a window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    WindowKeeper *keeper = nullptr;
    if (WindowKeeper::neededHere()) {
        keeper = new WindowKeeper(Desktop::here(), &application);
        application.installEventFilter(keeper);
    }
    Resources::loadFontsWhenNeeded();

    Program program;
    if (keeper)
        program.messages.followKeeper(*keeper);
    program.start();
    return QApplication::exec();
}
