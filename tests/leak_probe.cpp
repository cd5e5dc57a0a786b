// Leaks on purpose, for the sanitized build: a parentless object with a
// connection, made from inside the event loop, as the toolkit's own one-time
// objects are made; and, where the program has its Wayland side, a proxy made
// through libwayland-client, as the program's Wayland side makes its own. The
// test passes only when LeakSanitizer reports both, so the suppressions in
// tests/sanitizers/leaks.supp cannot grow to hide a leak of this program's
// code, neither a whole library the program calls.
#include <QCoreApplication>
#include <QTimer>

#ifdef QUORVEX_LEAK_THROUGH_WAYLAND
#include <sys/socket.h>
#include <unistd.h>

#include <wayland-client.h>
#endif

[[gnu::noinline]] static void leakOnPurpose()
{
    auto *watcher = new QObject;
    QObject::connect(watcher, &QObject::objectNameChanged, watcher, [] {});
}

#ifdef QUORVEX_LEAK_THROUGH_WAYLAND
// A display needs no compositor to make a proxy, only a socket to send its
// request on later: one end of a pair.  The registry is never destroyed.
[[gnu::noinline]] static void leakThroughWayland()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    // The display owns its end from here on, and closes it.
    if (wl_display *display = wl_display_connect_to_fd(ends[0])) {
        wl_display_get_registry(display);
        wl_display_disconnect(display);
    }
    close(ends[1]);
}
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] {
        leakOnPurpose();
#ifdef QUORVEX_LEAK_THROUGH_WAYLAND
        leakThroughWayland();
#endif
        QCoreApplication::quit();
    });
    return app.exec();
}
