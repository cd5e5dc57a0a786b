// Leaks on purpose, for the sanitized build: a parentless object with a
// connection, made from inside the event loop, as the toolkit's own one-time
// objects are made. The test passes only when LeakSanitizer reports it, so the
// suppressions in tests/sanitizers/leaks.supp cannot grow to hide a leak of
// this program's code.
#include <QCoreApplication>
#include <QTimer>

[[gnu::noinline]] static void leakOnPurpose()
{
    auto *watcher = new QObject;
    QObject::connect(watcher, &QObject::objectNameChanged, watcher, [] {});
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] {
        leakOnPurpose();
        QCoreApplication::quit();
    });
    return app.exec();
}
