#include "MessageService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include "Identity.h"
#include "desktop/Desktop.h"
#include "WindowKeeper.h"

namespace {
// A compositor may give the keys to the window under an open box (KWin does,
// on a click into it) until the box has asked for them back, and Qt drops
// every key for a window that a modal box blocks: a player's quick Return
// after the click was lost.  While the box is open, a key for a window it
// blocks goes to the box, as on X11, where Qt hands the box the focus that
// the window manager gave the window under it.
class KeysToTheBox : public QWindowSystemEventHandler {
public:
    explicit KeysToTheBox(QWidget *box) : box_(box)
    {
        QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
    }
    ~KeysToTheBox() override { QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this); }
    KeysToTheBox(const KeysToTheBox &) = delete;
    KeysToTheBox &operator=(const KeysToTheBox &) = delete;

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event) override
    {
        if (event->type == QWindowSystemInterfacePrivate::Key && box_ && box_->isVisible()) {
            auto *key = static_cast<QWindowSystemInterfacePrivate::KeyEvent *>(event);
            QWindow *blocking = nullptr;
            if (key->window && box_->windowHandle() &&
                QGuiApplicationPrivate::instance()->isWindowBlocked(key->window, &blocking) &&
                blocking == box_->windowHandle())
                key->window = box_->windowHandle();
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }

private:
    QPointer<QWidget> box_;
};
} // namespace

const QString MessageService::Caption = Identity::ApplicationTitle;
MessageService *MessageService::openService_ = nullptr;

MessageService::~MessageService()
{
    if (openService_ == this)
        openService_ = nullptr;
}

bool MessageService::holdsInputFrom(const QWidget *widget)
{
    if (!openService_)
        return false;
    const QWidget *box = openService_->box_;
    return !(box && widget && widget->window() == box);
}

void MessageService::show(QWidget *owner, const QString &text, const QString &description)
{
    // Input cannot reach a handler while a box is open, so a second box could
    // only be asked for by code running inside the first; it is not shown.
    if (open_) {
        qWarning("MessageService: a box is already open; not shown: %s", qPrintable(text));
        return;
    }
    open_ = true;
    openService_ = this;
    description_ = description;
    qApp->installEventFilter(this);
    present(owner, text);
    qApp->removeEventFilter(this);
    description_.clear();
    openService_ = nullptr;
    open_ = false;

    auto pending = std::move(afterClose_);
    afterClose_.clear();
    for (const auto &action : pending)
        action();
}

// Screen readers read a box in one of two ways: some speak its description
// in place of the labels inside it, others speak the labels that belong to
// nothing and then the description.  So the description begins with the
// text, and the text's label is tied to the box as its buddy (Qt then tells
// screen readers it labels the box), so that it belongs to something and is
// not read a second time.  What the box shows does not change: its text is
// plain, with no mnemonic for the buddy to take.
static void describe(QMessageBox *box, const QString &text, const QString &description)
{
    box->setAccessibleDescription(description.isEmpty() ? text : text + QLatin1Char('\n') + description);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setBuddy(box);
}

void MessageService::present(QWidget *owner, const QString &text)
{
    if (answerer_) {
        answerer_(text);
        return;
    }
    // The box lives on the heap, a child of its owner: if the owner goes while
    // the box is open, the box goes with it and is not deleted twice.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon, Caption, text, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    describe(box, text, description_);
    box_ = box;
    // The box alone takes keys, but the compositor decides which window has
    // them: a click into another window, or that window brought back from
    // minimize, gives it the keys while the box stays open and waits.  Where
    // the desktop leaves modality to the program (a compositor without a
    // modal-dialog protocol), the box asks for them back at once; one that
    // the desktop had minimized comes back with them.
    const auto reclaimKeys = [box](QWindow *focus) {
        if (box && focus && box->isVisible() && focus != box->windowHandle()) {
            box->activateWindow();
            Desktop::here().activate(box->windowHandle());
        }
    };
    // A desktop that minimized the box with its window may bring the box
    // back alone (KWin does, from its task bar), and the window stays
    // minimized under it.  So a box that gets the keys from outside the
    // program brings its window forward, and then takes the keys back as
    // above: the player sees both, as they were, with the box in front.
    const bool keysOursAtOpen = QGuiApplication::focusWindow() != nullptr;
    const auto bringOwnerAlong = [box, keysWereOurs = keysOursAtOpen](QWindow *focus) mutable {
        const bool fromOutside = !keysWereOurs;
        keysWereOurs = focus != nullptr;
        if (!box || !fromOutside || !focus || focus != box->windowHandle() || !box->parentWidget())
            return;
        QWidget *owner = box->parentWidget()->window();
        if (!owner->isVisible() || !owner->windowHandle())
            return;
        // Where the desktop tells the program of a minimize (X11 does), the
        // window asks to be shown again; activation alone would wait until it is.
        if (owner->isMinimized())
            owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
        if (!Desktop::here().activate(owner->windowHandle()))
            owner->activateWindow();
    };
    const QMetaObject::Connection keys = connect(qApp, &QGuiApplication::focusWindowChanged, box, reclaimKeys);
    const QMetaObject::Connection ownerAlong =
        connect(qApp, &QGuiApplication::focusWindowChanged, box, bringOwnerAlong);
    Desktop::here().onKeysMoved(reclaimKeys);
    const KeysToTheBox keysToTheBox(box);
    // The loop runs again only when the keeper has brought the box back,
    // which it can do only while the program's event loops run.  A loop that
    // ended otherwise (the program told to end while the box is open, say,
    // when every loop returns at once) does not run again: that would spin.
    do {
        boxShownAgain_ = false;
        // Shown (again), the box is marked modal to its window where the
        // desktop keeps such boxes with their window, and asks for the
        // keys with the press that opened or brought it back.
        QTimer::singleShot(0, box, [box] {
            Desktop::here().markModal(box->windowHandle());
            Desktop::here().activate(box->windowHandle());
        });
        box->exec();
    } while (box && !box->clickedButton() && boxShownAgain_);
    Desktop::here().onKeysMoved({});
    disconnect(keys);
    disconnect(ownerAlong);
    box_ = nullptr;
    boxShownAgain_ = false;
    delete box;
}

void MessageService::followKeeper(const WindowKeeper &keeper)
{
    followsKeeper_ = true;
    connect(&keeper, &WindowKeeper::shownAgain, this, &MessageService::shownAgain, Qt::UniqueConnection);
}

void MessageService::shownAgain(QWidget *window)
{
    if (window && window == box_)
        boxShownAgain_ = true;
}

void MessageService::afterClose(std::function<void()> action)
{
    if (open_)
        afterClose_.push_back(std::move(action));
    else
        action();
}

bool MessageService::eventFilter(QObject *receiver, QEvent *event)
{
    // A key held down since before the box opened must not close it on a
    // repeat: the box takes fresh presses only.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->isAutoRepeat())
        return true;
    // A window manager that minimizes the box alone (KWin does, from
    // its own menu or a task bar) would leave the game waiting for a box the
    // player cannot see: it comes back at once.  Where a WindowKeeper looks
    // after the windows (it does where the program draws the title bars), a
    // minimize is its to answer.
    if (event->type() == QEvent::WindowStateChange && receiver == box_ && box_->isMinimized() &&
        !followsKeeper_) {
        QPointer<QWidget> box = box_;
        QMetaObject::invokeMethod(
            box,
            [box] {
                box->showNormal();
                box->raise();
                box->activateWindow();
            },
            Qt::QueuedConnection);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel: {
        // Window-system events reach a QWindow first and are passed on to its
        // widgets, where they are judged.  A shortcut's receiver is the
        // shortcut object; its window is its parent's.
        if (receiver->isWindowType())
            return false;
        QObject *object = receiver;
        while (object && !object->isWidgetType())
            object = object->parent();
        return holdsInputFrom(static_cast<QWidget *>(object));
    }
    default:
        return false;
    }
}
