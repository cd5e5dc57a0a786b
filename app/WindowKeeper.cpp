#include "WindowKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "WaylandSeat.h"

namespace {
constexpr Qt::WindowStates Filling = Qt::WindowMaximized | Qt::WindowFullScreen;
// How long a compositor may take to hand the keys to a window it was asked
// to activate (mutter and KWin answer within a frame or two).
constexpr int ActivationAnswer = 400;

bool hasFixedSize(const QWidget *window)
{
    return window->minimumSize() == window->maximumSize();
}

// Qt's own title bar centres the caption in 14-pixel type across the whole
// bar, which is the window's width and a 3-pixel frame each side, but clips
// it 77 pixels before the bar's right end, where its three buttons are.  A
// message box only as wide as its text then cuts its own caption
// ("QuorvexPr"); it is made wide enough for the centred caption to end before
// the buttons.  The box sizes itself as it is shown, after this, from its
// layout; a box shown again keeps the room it was given the first time.
void fitCaption(QMessageBox *box)
{
    static const char *const Fitted = "quorvexCaptionFitted";
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid || box->property(Fitted).toBool())
        return;
    box->setProperty(Fitted, true);
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(14);
    constexpr int ButtonsAndGaps = 77, Frame = 3;
    const int width = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 2 * (ButtonsAndGaps - Frame);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0, 1, grid->columnCount());
}
} // namespace

WindowKeeper::WindowKeeper(QObject *parent)
    : WindowKeeper(WaylandSeat::minimizeHasWayBack(), parent)
{
}

WindowKeeper::WindowKeeper(bool minimizeHasWayBack, QObject *parent)
    : QObject(parent), minimizeHasWayBack_(minimizeHasWayBack)
{
}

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
        if (auto *box = qobject_cast<QMessageBox *>(widget))
            fitCaption(box);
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
    // Where the desktop brings minimized windows back, a minimize stays one;
    // not a box's, nor one under an open box, which the game waits on.
    if (state == Qt::WindowMinimized && minimizeHasWayBack_ && !qobject_cast<QMessageBox *>(window)
        && !QApplication::activeModalWidget())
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
            [this, window] {
                if (!WaylandSeat::activate(window->windowHandle())) {
                    showAgain(window);
                    return;
                }
                QTimer::singleShot(ActivationAnswer, window, [this, window] {
                    if (WaylandSeat::hasKeys(window->windowHandle())) {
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
    QMetaObject::invokeMethod(window, [this, window] { showAgain(window); }, Qt::QueuedConnection);
}

// Hidden and shown again, the window leaves its surface, with any state the
// compositor gave it, for a new one.  A message box's modal loop ends when
// the box is hidden; those who ran it hear that it is back.
void WindowKeeper::showAgain(QWidget *window)
{
    window->hide();
    window->windowHandle()->setWindowStates(Qt::WindowNoState);
    window->setUpdatesEnabled(true);
    window->show();
    emit shownAgain(window);
    // The compositor puts the new surface in front and gives it the keys; an
    // open message box, which alone takes input, would end up behind it, out
    // of reach if covered.  Shown again after it, the box comes in front.
    QWidget *box = QApplication::activeModalWidget();
    if (box && box != window)
        showAgain(box);
}
