#include <QApplication>

#include "Identity.h"
#include "Program.h"
#include "Resources.h"

int main(int argc, char *argv[])
{
    // The program reads no argument: Qt gets only the program's name.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    (void)argc;
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(Identity::ApplicationTitle);
    // The program ends by its Exit buttons and close boxes, never by chance
    // when a window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    Resources::loadFontsWhenNeeded();

    Program program;
    program.start();
    return QApplication::exec();
}
