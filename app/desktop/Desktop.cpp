#include "Desktop.h"

#include <QGuiApplication>
#include <QString>

#include <memory>

#ifdef QUORVEX_WAYLAND_SEAT
#include "WaylandDesktop.h"
#endif
#ifdef QUORVEX_HAVE_XKB_X11
#include "X11Desktop.h"
#endif

Desktop &Desktop::here()
{
    // Asked of what Qt connected to, never of a platform's name: an X
    // connection, or a Wayland display.  A side this build has no libraries
    // for is left to Qt, as the plain desktop.
    static const std::unique_ptr<Desktop> chosen = []() -> std::unique_ptr<Desktop> {
#ifdef QUORVEX_HAVE_XKB_X11
        if (auto x11 = X11Desktop::connect())
            return x11;
#endif
#ifdef QUORVEX_WAYLAND_SEAT
        if (auto wayland = WaylandDesktop::connect())
            return wayland;
#endif
        return std::make_unique<Desktop>();
    }();
    return *chosen;
}

bool Desktop::activate(QWindow *)
{
    return false;
}

void Desktop::markModal(QWindow *) {}

bool Desktop::minimizeMayStay()
{
    return false;
}

bool Desktop::hasKeys(QWindow *)
{
    return false;
}

void Desktop::onKeysMoved(std::function<void(QWindow *)>) {}

std::vector<std::vector<uint32_t>> Desktop::keySymbols(const QKeyEvent &, uint32_t, int, int)
{
    return {};
}

bool Desktop::programDrawsTitleBars() const
{
    return false;
}

int Desktop::widthForCaption(const QString &, const QWindow *) const
{
    return 0;
}
