// The floor for bench/startup: the least a Qt Widgets program can do to put
// a titled window of the welcome window's size on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setFixedSize(330, 248);
    window.show();
    return QApplication::exec();
}
