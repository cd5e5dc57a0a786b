// The floors for bench/startup: the least a Qt Widgets program can do to put
// a titled window of the welcome window's size on the screen, and, with
// --with-control, the same window holding one empty control.  Qt starts its
// accessibility bridge (a connection to the session bus) as the first control
// of a window is shown, which is before the window is mapped; a window with
// no control starts it only after.
#include <QApplication>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    const bool withControl = argc > 1 && std::strcmp(argv[1], "--with-control") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setFixedSize(330, 248);
    if (withControl)
        (new QWidget(&window))->setGeometry(10, 10, 50, 50);
    window.show();
    return QApplication::exec();
}
