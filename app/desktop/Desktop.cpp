#include "Desktop.h"

#include <QGuiApplication>
#include <QString>

#include <memory>
#include <utility>

#ifdef QUORVEX_WAYLAND_SEAT
#include "WaylandDesktop.h"
#endif
#ifdef QUORVEX_HAVE_XKB_X11
#include "X11Desktop.h"
#endif
#ifdef QUORVEX_WINDOWS_DESKTOP
#include "WindowsDesktop.h"
#endif

namespace {
std::unique_ptr<Desktop> chooseDesktop()
{
    // Asked of what Qt connected to, never of a platform's name: an X
    // connection, a Wayland display, Windows' own window system.  A side
    // this build has no libraries for is left to Qt, as the plain desktop.
#ifdef QUORVEX_WINDOWS_DESKTOP
    if (auto windows = WindowsDesktop::connect())
        return windows;
#endif
#ifdef QUORVEX_HAVE_XKB_X11
    if (auto x11 = X11Desktop::connect())
        return x11;
#endif
#ifdef QUORVEX_WAYLAND_SEAT
    if (auto wayland = WaylandDesktop::connect())
        return wayland;
#endif
    return std::make_unique<Desktop>();
}

std::unique_ptr<Desktop> &slot()
{
    static std::unique_ptr<Desktop> desktop;
    return desktop;
}
} // namespace

Desktop &Desktop::here()
{
    std::unique_ptr<Desktop> &desktop = slot();
    if (!desktop)
        desktop = chooseDesktop();
    return *desktop;
}

std::unique_ptr<Desktop> Desktop::replace(std::unique_ptr<Desktop> desktop)
{
    here();
    return std::exchange(slot(), std::move(desktop));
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

int Desktop::digitOnKey(const QKeyEvent &)
{
    return -1;
}

char Desktop::letterMarkedOnKey(const QKeyEvent &)
{
    return 0;
}

bool Desktop::layoutTypesLatinLetters(const QKeyEvent &)
{
    return true;
}

bool Desktop::prefersSystemFonts() const
{
    return false;
}

bool Desktop::programDrawsTitleBars() const
{
    return false;
}

int Desktop::widthForCaption(const QString &, const QWindow *) const
{
    return 0;
}
