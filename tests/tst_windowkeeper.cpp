#include <QApplication>
#include <QLayout>
#include <QMargins>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "BoxGuard.h"
#include "Watchdog.h"
#include "app/MessageService.h"
#include "app/WindowKeeper.h"
#include "app/desktop/Desktop.h"
#include "app/desktop/QtTitleBar.h"

using namespace std::chrono_literals;

namespace {
// Counts the times the program hides a window (not the window system, whose
// hide events are spontaneous); hidden and shown again, a window gets a new
// surface.
class HideCounter : public QObject {
public:
    int hides = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        hides += event->type() == QEvent::Hide && !event->spontaneous();
        return false;
    }
};

// Notes the names of the windows the program shows, in order.
// Which windows came on screen, in order: a window counts when it is shown
// after it was hidden.  A box already on screen is sent Show again by Qt 6.8
// when its modal loop starts again; nothing appears, so that is not counted.
class ShowRecorder : public QObject {
public:
    QStringList shown;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            hidden.insert(watched);
        else if (event->type() == QEvent::Show && !event->spontaneous() && hidden.remove(watched))
            shown << watched->objectName();
        return false;
    }

private:
    QSet<QObject *> hidden;
};

// A desktop that leaves the title bars to the program, as a compositor
// without server-side decorations does, and can activate nothing; it brings
// minimized windows back from its own interface or not.  It asks a width for
// a caption that the test chooses, and notes what it was asked: how wide
// the title bar Qt draws needs a window is tst_captionroom's to check.
class TitleBarDesktop : public Desktop {
public:
    bool wayBack = false;
    int captionWidth = 0;
    QStringList captionsAsked;
    QList<const QWindow *> framedAlike;
    bool minimizeMayStay() override { return wayBack; }
    bool programDrawsTitleBars() const override { return true; }
    int widthForCaption(const QString &caption, const QWindow *alike) const override
    {
        auto *self = const_cast<TitleBarDesktop *>(this);
        self->captionsAsked << caption;
        self->framedAlike << alike;
        return captionWidth;
    }
};
} // namespace

Q_DECLARE_METATYPE(Qt::WindowState)
Q_DECLARE_METATYPE(QtTitleBar::Look)

// What the keeper does when a title bar drawn by Qt asks for a window state,
// as it does on Wayland compositors that leave the title bars to the program.
class WindowKeeperTest : public QObject {
    Q_OBJECT
private slots:
    void init() { useKeeper(false); }
    void cleanup() { keeper.reset(); }
    void titleBarState_data();
    void titleBarState();
    void normalSizeAfterTheCompositorMaximizes();
    void fixedSizeAfterTheCompositorResizes();
    void messageBoxComesBackUntilAnswered_data() { wayBackRows(); }
    void messageBoxComesBackUntilAnswered();
    void messageBoxStaysInFrontOfAWindowShownAgain_data() { wayBackRows(); }
    void messageBoxStaysInFrontOfAWindowShownAgain();
    void messageBoxGoesWhenTheProgramEnds_data();
    void messageBoxGoesWhenTheProgramEnds();
    void messageBoxWideEnoughForItsCaption_data();
    void messageBoxWideEnoughForItsCaption();
    void titleBarLookByItsFrame_data();
    void titleBarLookByItsFrame();
    void gnomeButtonsFromTheSetting_data();
    void gnomeButtonsFromTheSetting();

private:
    // The keeper as the program makes it where the compositor does or does
    // not bring minimized windows back.
    void useKeeper(bool minimizeHasWayBack)
    {
        keeper.reset();
        desktop.wayBack = minimizeHasWayBack;
        keeper = std::make_unique<WindowKeeper>(desktop);
        qApp->installEventFilter(keeper.get());
    }
    // A box, and a window under an open box, come back from minimize even
    // where the desktop would bring them back: the game waits on the box.
    static void wayBackRows()
    {
        QTest::addColumn<bool>("wayBack");
        QTest::newRow("no way back from minimize") << false;
        QTest::newRow("the desktop brings minimized windows back") << true;
    }
    TitleBarDesktop desktop;
    std::unique_ptr<WindowKeeper> keeper;
};

void WindowKeeperTest::titleBarState_data()
{
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<Qt::WindowState>("asked");
    QTest::addColumn<bool>("shownAgain");
    QTest::addColumn<Qt::WindowStates>("after");
    QTest::addColumn<bool>("wayBack");
    QTest::newRow("fixed, maximize") << true << Qt::WindowMaximized << true << Qt::WindowStates() << false;
    QTest::newRow("fixed, full screen") << true << Qt::WindowFullScreen << true << Qt::WindowStates() << false;
    QTest::newRow("fixed, minimize") << true << Qt::WindowMinimized << true << Qt::WindowStates() << false;
    QTest::newRow("resizable, maximize") << false << Qt::WindowMaximized << false
                                         << Qt::WindowStates(Qt::WindowMaximized) << false;
    QTest::newRow("resizable, minimize") << false << Qt::WindowMinimized << true << Qt::WindowStates() << false;
    // Where the desktop brings a minimized window back, a minimize stays one.
    QTest::newRow("fixed, minimize, with a way back") << true << Qt::WindowMinimized << false
                                                      << Qt::WindowStates(Qt::WindowMinimized) << true;
    QTest::newRow("fixed, maximize, with a way back") << true << Qt::WindowMaximized << true << Qt::WindowStates()
                                                      << true;
}

void WindowKeeperTest::titleBarState()
{
    QFETCH(bool, fixedSize);
    QFETCH(Qt::WindowState, asked);
    QFETCH(bool, shownAgain);
    QFETCH(Qt::WindowStates, after);
    QFETCH(bool, wayBack);
    useKeeper(wayBack);
    QWidget window;
    window.setGeometry(40, 30, 330, 248);
    if (fixedSize)
        window.setFixedSize(330, 248);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HideCounter counter;
    window.installEventFilter(&counter);

    // The title bar sets the state of the window's QWindow, not the widget's.
    window.windowHandle()->setWindowStates(asked);
    QTest::qWait(50);

    // Offscreen, the platform reports the state asked for once more after
    // the window was shown again, and the keeper answers it again.
    QCOMPARE(counter.hides > 0, shownAgain);
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowHandle()->windowStates(), after);
    if (fixedSize)
        QCOMPARE(window.size(), QSize(330, 248));
}

// A compositor may maximize a window on its own; a fixed-size one goes back.
void WindowKeeperTest::normalSizeAfterTheCompositorMaximizes()
{
    QWidget window;
    window.setFixedSize(330, 248);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setWindowState(Qt::WindowMaximized);
    QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
    QCOMPARE(window.size(), QSize(330, 248));
}

// A compositor may offer a fixed-size window another size while its frame is
// dragged, whatever its size hints say.
void WindowKeeperTest::fixedSizeAfterTheCompositorResizes()
{
    QWidget window;
    window.setFixedSize(330, 248);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.windowHandle()->resize(391, 289);   // as the platform resizes it
    QTRY_COMPARE(window.windowHandle()->size(), QSize(391, 289));
    QTRY_COMPARE(window.size(), QSize(330, 248));
    QTRY_COMPARE(window.windowHandle()->size(), QSize(330, 248));
}

// Minimized, a message box is hidden and shown again, which ends its modal
// loop; the service opens it again, and returns only when it is answered.
// What the timer sees is checked after the box is answered.
void WindowKeeperTest::messageBoxComesBackUntilAnswered()
{
    QFETCH(bool, wayBack);
    useKeeper(wayBack);
    MessageService messages;
    messages.followKeeper(*keeper);
    QWidget owner;
    owner.show();
    BoxGuard guard;
    int timesShown = 0;
    QMessageBox *firstBox = nullptr;
    bool sameBox = false, visible = false;
    Qt::WindowStates states = Qt::WindowMinimized;
    std::function<void()> onBox = [&] {
        QMessageBox *box = openBox();
        if (!box) {
            QTimer::singleShot(10, onBox);
            return;
        }
        ++timesShown;
        if (timesShown == 1) {
            firstBox = box;
            box->windowHandle()->setWindowStates(Qt::WindowMinimized);
            QTimer::singleShot(50, onBox);
            return;
        }
        sameBox = box == firstBox;
        visible = box->isVisible();
        states = box->windowHandle()->windowStates();
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    };
    QTimer::singleShot(0, onBox);
    messages.show(&owner, "Choose a colour for each position!");
    QVERIFY(!guard.needed);
    QCOMPARE(timesShown, 2);
    QVERIFY(sameBox);
    QVERIFY(visible);
    QCOMPARE(states, Qt::WindowNoState);
    QVERIFY(!messages.isOpen());
}

// A window shown again comes in front of everything; the box open over it is
// shown again after it, so that it stays in front and keeps the keys.
void WindowKeeperTest::messageBoxStaysInFrontOfAWindowShownAgain()
{
    QFETCH(bool, wayBack);
    useKeeper(wayBack);
    MessageService messages;
    messages.followKeeper(*keeper);
    ShowRecorder recorder;
    QWidget owner;
    owner.setObjectName("owner");
    owner.setFixedSize(470, 438);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    BoxGuard guard;
    bool boxInFront = false;
    std::function<void()> onBox = [&] {
        QMessageBox *box = openBox();
        if (!box) {
            QTimer::singleShot(10, onBox);
            return;
        }
        box->setObjectName("box");
        owner.installEventFilter(&recorder);
        box->installEventFilter(&recorder);
        owner.windowHandle()->setWindowStates(Qt::WindowMinimized);
        QTimer::singleShot(50, [&] {
            QMessageBox *box = openBox();
            boxInFront = box && box->isVisible();
            if (box)
                QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        });
    };
    QTimer::singleShot(0, onBox);
    messages.show(&owner, "Choose a colour for each position!");
    owner.removeEventFilter(&recorder);
    QVERIFY(!guard.needed);
    QVERIFY(boxInFront);
    QVERIFY(owner.isVisible());
    QCOMPARE(owner.windowHandle()->windowStates(), Qt::WindowNoState);
    QVERIFY(recorder.shown.size() >= 2);
    QCOMPARE(recorder.shown.first(), "owner");
    QCOMPARE(recorder.shown.last(), "box");
}

void WindowKeeperTest::messageBoxGoesWhenTheProgramEnds_data()
{
    QTest::addColumn<bool>("minimized");
    QTest::newRow("told to end under the box") << false;
    QTest::newRow("told to end as the keeper brings the box back") << true;
}

// Told to end while a box is open (from a debugger, say), the program's
// event loops all return at once, and every loop started after returns at
// once too.  The box goes, unanswered, and the handler that opened it
// returns, so that the program can end; a box run again would spin at full
// speed for ever.  That spin lets no timer fire, so a watchdog thread ends
// the test if the handler has not returned in a few seconds.
void WindowKeeperTest::messageBoxGoesWhenTheProgramEnds()
{
    QFETCH(bool, minimized);
    MessageService messages;
    messages.followKeeper(*keeper);
    QWidget owner;
    owner.show();
    ShowRecorder recorder;
    QPointer<QMessageBox> shownBox;
    int keeperShows = 0;
    // The end is asked for just as the keeper has shown the box again, so
    // that its loop ends for both reasons at once.
    connect(keeper.get(), &WindowKeeper::shownAgain, this, [&] {
        ++keeperShows;
        QCoreApplication::exit(0);
    });
    std::function<void()> onBox = [&] {
        QMessageBox *box = openBox();
        if (!box) {
            QTimer::singleShot(10, onBox);
            return;
        }
        shownBox = box;
        box->installEventFilter(&recorder);
        if (minimized)
            box->windowHandle()->setWindowStates(Qt::WindowMinimized);
        else
            QCoreApplication::exit(0);
    };
    bool handlerReturned = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, onBox);
        messages.show(&owner, "Choose a colour for each position!");
        handlerReturned = true;
    });
    {
        Watchdog watchdog(10s, "the handler under a box, after the program was told to end");
        QCoreApplication::exec();
    }
    disconnect(keeper.get(), &WindowKeeper::shownAgain, this, nullptr);
    QVERIFY(handlerReturned);
    QVERIFY(!messages.isOpen());
    // Offscreen, the platform reports the minimize once more after the box
    // is shown again, and the keeper may answer that too before the loops
    // have returned; the box is shown by none but the keeper.
    QCOMPARE(keeperShows > 0, minimized);
    QCOMPARE(recorder.shown.size(), keeperShows);
    QVERIFY(!shownBox);
}

void WindowKeeperTest::messageBoxWideEnoughForItsCaption_data()
{
    QTest::addColumn<int>("captionWidth");
    QTest::newRow("a caption wider than the box's text") << 300;
    QTest::newRow("a caption far wider") << 640;
}

// The keeper asks the desktop, once, how wide the box must be for its
// caption in a title bar like its owner's, and widens the box to that: its
// contents that wide inside the box's margins.  Shown again, the box keeps
// the room it was given.
void WindowKeeperTest::messageBoxWideEnoughForItsCaption()
{
    QFETCH(int, captionWidth);
    desktop.captionWidth = captionWidth;
    desktop.captionsAsked.clear();
    desktop.framedAlike.clear();
    MessageService messages;
    messages.followKeeper(*keeper);
    QWidget owner;
    owner.show();
    BoxGuard guard;
    int width = 0, widthShownAgain = 0;
    QMargins margins;
    std::function<void()> onBox = [&] {
        QMessageBox *box = openBox();
        if (!box) {
            QTimer::singleShot(10, onBox);
            return;
        }
        if (!width) {
            width = box->width();
            margins = box->layout()->contentsMargins();
            box->windowHandle()->setWindowStates(Qt::WindowMinimized);
            QTimer::singleShot(50, onBox);
            return;
        }
        widthShownAgain = box->width();
        box->buttons().first()->click();
    };
    QTimer::singleShot(0, onBox);
    messages.show(&owner, "OK");
    QVERIFY(!guard.needed);
    QCOMPARE(desktop.captionsAsked, QStringList{MessageService::Caption});
    QCOMPARE(desktop.framedAlike, QList<const QWindow *>{owner.windowHandle()});
    QCOMPARE(width, captionWidth + margins.left() + margins.right());
    QCOMPARE(widthShownAgain, width);
}

void WindowKeeperTest::titleBarLookByItsFrame_data()
{
    using QtTitleBar::Look;
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<Look>("look");
    QTest::newRow("none: the compositor's title bar") << QMargins() << Look::None;
    QTest::newRow("Qt's own") << QMargins(3, 30, 3, 3) << Look::Qt;
    QTest::newRow("GNOME's, with its shadow") << QMargins(11, 49, 11, 11) << Look::Adwaita;
    QTest::newRow("GNOME's, without") << QMargins(1, 39, 1, 1) << Look::Adwaita;
    QTest::newRow("GNOME's, tiled to the left") << QMargins(0, 38, 11, 11) << Look::Unknown;
    QTest::newRow("another plugin's") << QMargins(5, 32, 5, 5) << Look::Unknown;
}

void WindowKeeperTest::titleBarLookByItsFrame()
{
    QFETCH(QMargins, frame);
    QFETCH(QtTitleBar::Look, look);
    QCOMPARE(QtTitleBar::lookOf(frame), look);
}

void WindowKeeperTest::gnomeButtonsFromTheSetting_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("buttons");
    QTest::newRow("GNOME's default") << "appmenu:close" << 1;
    QTest::newRow("all three on the right") << "appmenu:minimize,maximize,close" << 3;
    QTest::newRow("all three on the left") << "close,minimize,maximize:appmenu" << 3;
    QTest::newRow("close on the left, minimize on the right: the left") << "close:minimize" << 1;
    QTest::newRow("no close: the right side") << "minimize:maximize" << 1;
    QTest::newRow("none") << ":" << 0;
    QTest::newRow("names the bar does not draw") << "icon,menu:spacer,appmenu" << 0;
    QTest::newRow("not a layout") << "close" << -1;
    QTest::newRow("no setting") << "" << -1;
}

void WindowKeeperTest::gnomeButtonsFromTheSetting()
{
    QFETCH(QString, layout);
    QFETCH(int, buttons);
    QCOMPARE(QtTitleBar::buttonsOnOneSide(layout), buttons);
}

QTEST_MAIN(WindowKeeperTest)
#include "tst_windowkeeper.moc"
