#include "WindowKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QTimer>
#include <QWindow>

#include "WaylandActivation.h"

namespace {
constexpr Qt::WindowStates Filling = Qt::WindowMaximized | Qt::WindowFullScreen;
// How long a compositor may take to hand the keys to a window it was asked
// to activate (mutter and KWin answer within a frame or two).
constexpr int ActivationAnswer = 400;

bool hasFixedSize(const QWidget *window)
{
    return window->minimumSize() == window->maximumSize();
}

// Hidden and shown again, the window leaves its surface, with any state the
// compositor gave it, for a new one.  A message box's modal loop ends when
// the box is hidden; MessageService opens it again.
void showAgain(QWidget *window)
{
    window->hide();
    window->windowHandle()->setWindowStates(Qt::WindowNoState);
    window->setUpdatesEnabled(true);
    window->show();
    // The compositor puts the new surface in front and gives it the keys; an
    // open message box, which alone takes input, would end up behind it, out
    // of reach if covered.  Shown again after it, the box comes in front.
    QWidget *box = QApplication::activeModalWidget();
    if (box && box != window)
        showAgain(box);
}
} // namespace

bool WindowKeeper::neededHere()
{
    // "wayland", or a variant such as "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool WindowKeeper::eventFilter(QObject *receiver, QEvent *event)
{
    if (!receiver->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(receiver);
    if (!widget->isWindow())
        return false;
    if (event->type() == QEvent::Show) {
        // The title bar's buttons set the state of the window's QWindow and
        // ask the compositor at once; the widget hears of it later, if at all
        // (a minimize is never reported back).
        if (QWindow *handle = widget->windowHandle())
            connect(handle, &QWindow::windowStateChanged, this, &WindowKeeper::windowStateAsked,
                    Qt::UniqueConnection);
    } else if (event->type() == QEvent::WindowStateChange) {
        if (hasFixedSize(widget) && (widget->windowState() & Filling))
            widget->setWindowState(widget->windowState() & ~Filling);
    } else if (event->type() == QEvent::Resize) {
        // A drag on the frame makes the compositor offer sizes, which need
        // not heed the window's size hints (weston 14 ignores them on a
        // window shown again); a resizing window may answer with a smaller
        // size, its own.
        if (hasFixedSize(widget) && widget->size() != widget->minimumSize())
            QMetaObject::invokeMethod(
                widget, [widget] { widget->resize(widget->minimumSize()); }, Qt::QueuedConnection);
    }
    return false;
}

void WindowKeeper::windowStateAsked(Qt::WindowState state)
{
    auto *handle = qobject_cast<QWindow *>(sender());
    QWidget *window = nullptr;
    for (QWidget *topLevel : QApplication::topLevelWidgets()) {
        if (topLevel->windowHandle() == handle)
            window = topLevel;
    }
    if (!window)
        return;
    const bool keep = state == Qt::WindowMinimized || (Filling.testFlag(state) && hasFixedSize(window));
    if (!keep)
        return;
    // Not drawn until then: a handler that draws as it works (the cover's
    // slide) would otherwise take the compositor's answer and draw under it
    // before the event loop runs again.
    window->setUpdatesEnabled(false);
    if (state == Qt::WindowMinimized) {
        // A minimized window that is activated comes back where it was, with
        // the keys, on the press of the title bar's button.  Only where the
        // compositor does not take it back that way does the window go for a
        // new surface, which the compositor places anew.
        QMetaObject::invokeMethod(
            window,
            [window] {
                if (!WaylandActivation::activate(window->windowHandle())) {
                    showAgain(window);
                    return;
                }
                QTimer::singleShot(ActivationAnswer, window, [window] {
                    if (WaylandActivation::hasKeys(window->windowHandle())) {
                        window->setUpdatesEnabled(true);
                        window->windowHandle()->setWindowStates(Qt::WindowNoState);
                    } else {
                        showAgain(window);
                    }
                });
            },
            Qt::QueuedConnection);
        return;
    }
    // Queued: the title bar is still handling the click, on the surface that
    // is about to go.  Posted now, it runs before the compositor's answer.
    QMetaObject::invokeMethod(window, [window] { showAgain(window); }, Qt::QueuedConnection);
}
