#include "WindowKeeper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "desktop/Desktop.h"

namespace {
constexpr Qt::WindowStates Filling = Qt::WindowMaximized | Qt::WindowFullScreen;
// How long a desktop may take to hand the keys to a window it was asked to
// activate (mutter and KWin answer within a frame or two; a busy machine
// takes longer), and how often the keeper looks.
constexpr int ActivationAnswer = 2000, ActivationLook = 50;

bool hasFixedSize(const QWidget *window)
{
    return window->minimumSize() == window->maximumSize();
}

// A message box only as wide as its text would cut its own caption in the
// title bar the program draws ("QuorvexPr"): it is made wide enough for the
// caption to show whole, in a title bar like its owner's.  The box sizes
// itself as it is shown, after this, from its layout; a box shown again keeps
// the room it was given the first time.
void fitCaption(QMessageBox *box, const Desktop &desktop)
{
    static const char *const Fitted = "quorvexCaptionFitted";
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid || box->property(Fitted).toBool())
        return;
    box->setProperty(Fitted, true);
    QWidget *owner = box->parentWidget();
    const int width = desktop.widthForCaption(box->windowTitle(), owner ? owner->window()->windowHandle() : nullptr);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0, 1, grid->columnCount());
}
} // namespace

WindowKeeper::WindowKeeper(Desktop &desktop, QObject *parent)
    : QObject(parent), desktop_(desktop)
{
}

bool WindowKeeper::neededHere()
{
    return Desktop::here().programDrawsTitleBars();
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
            fitCaption(box, desktop_);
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
    if (state == Qt::WindowMinimized && !qobject_cast<QMessageBox *>(window) && !QApplication::activeModalWidget()
        && desktop_.minimizeMayStay())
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
                if (desktop_.activate(window->windowHandle()))
                    awaitKeys(window);
                else
                    showAgain(window);
            },
            Qt::QueuedConnection);
        return;
    }
    // Queued: the title bar is still handling the click, on the surface that
    // is about to go.  Posted now, it runs before the compositor's answer.
    QMetaObject::invokeMethod(window, [this, window] { showAgain(window); }, Qt::QueuedConnection);
}

// Activated, the window is back once the desktop gives the keys to it.  Until
// the bound it is watched; after it, the window goes for a new surface.  An
// open box over it tells nothing by having the keys: it had them before the
// minimize, and keeps them while the window stays minimized.  A window whose
// keys the desktop hands straight to its box, or whose box takes them back
// between two looks, waits for the bound: shown anew beats left minimized
// under a box the game waits on.
void WindowKeeper::awaitKeys(QWidget *window)
{
    auto *watch = new QTimer(window);
    watch->setInterval(ActivationLook);
    const QDeadlineTimer deadline(ActivationAnswer);
    connect(watch, &QTimer::timeout, window, [this, window, watch, deadline] {
        const bool back = desktop_.hasKeys(window->windowHandle());
        if (!back && !deadline.hasExpired())
            return;
        watch->deleteLater();
        if (back) {
            window->setUpdatesEnabled(true);
            window->windowHandle()->setWindowStates(Qt::WindowNoState);
        } else {
            showAgain(window);
        }
    });
    watch->start();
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
