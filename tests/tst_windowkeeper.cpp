#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/MessageService.h"
#include "app/WindowKeeper.h"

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
class ShowRecorder : public QObject {
public:
    QStringList shown;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            shown << watched->objectName();
        return false;
    }
};
} // namespace

Q_DECLARE_METATYPE(Qt::WindowState)

// What the keeper does when a title bar drawn by Qt asks for a window state,
// as it does on Wayland compositors that leave the title bars to the program.
class WindowKeeperTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qApp->installEventFilter(&keeper); }
    void cleanup() { qApp->removeEventFilter(&keeper); }
    void titleBarState_data();
    void titleBarState();
    void normalSizeAfterTheCompositorMaximizes();
    void fixedSizeAfterTheCompositorResizes();
    void messageBoxComesBackUntilAnswered();
    void messageBoxStaysInFrontOfAWindowShownAgain();

private:
    WindowKeeper keeper;
};

void WindowKeeperTest::titleBarState_data()
{
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<Qt::WindowState>("asked");
    QTest::addColumn<bool>("shownAgain");
    QTest::addColumn<Qt::WindowStates>("after");
    QTest::newRow("fixed, maximize") << true << Qt::WindowMaximized << true << Qt::WindowStates();
    QTest::newRow("fixed, full screen") << true << Qt::WindowFullScreen << true << Qt::WindowStates();
    QTest::newRow("fixed, minimize") << true << Qt::WindowMinimized << true << Qt::WindowStates();
    QTest::newRow("resizable, maximize") << false << Qt::WindowMaximized << false
                                         << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("resizable, minimize") << false << Qt::WindowMinimized << true << Qt::WindowStates();
}

void WindowKeeperTest::titleBarState()
{
    QFETCH(bool, fixedSize);
    QFETCH(Qt::WindowState, asked);
    QFETCH(bool, shownAgain);
    QFETCH(Qt::WindowStates, after);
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
void WindowKeeperTest::messageBoxComesBackUntilAnswered()
{
    MessageService messages;
    QWidget owner;
    owner.show();
    int timesShown = 0;
    QMessageBox *firstBox = nullptr;
    std::function<void()> onBox = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, onBox);
            return;
        }
        ++timesShown;
        if (timesShown == 1) {
            firstBox = box;
            box->windowHandle()->setWindowStates(Qt::WindowMinimized);
            QTimer::singleShot(50, onBox);
        } else {
            QCOMPARE(box, firstBox);
            QVERIFY(box->isVisible());
            QCOMPARE(box->windowHandle()->windowStates(), Qt::WindowNoState);
            QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        }
    };
    QTimer::singleShot(0, onBox);
    messages.show(&owner, "Choose a colour for each position!");
    QCOMPARE(timesShown, 2);
    QVERIFY(!messages.isOpen());
}

// A window shown again comes in front of everything; the box open over it is
// shown again after it, so that it stays in front and keeps the keys.
void WindowKeeperTest::messageBoxStaysInFrontOfAWindowShownAgain()
{
    MessageService messages;
    ShowRecorder recorder;
    QWidget owner;
    owner.setObjectName("owner");
    owner.setFixedSize(470, 438);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    bool boxInFront = false;
    std::function<void()> onBox = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, onBox);
            return;
        }
        box->setObjectName("box");
        owner.installEventFilter(&recorder);
        box->installEventFilter(&recorder);
        owner.windowHandle()->setWindowStates(Qt::WindowMinimized);
        QTimer::singleShot(50, [&] {
            auto *openBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            boxInFront = openBox && openBox->isVisible();
            if (openBox)
                QTest::mouseClick(openBox->buttons().first(), Qt::LeftButton);
        });
    };
    QTimer::singleShot(0, onBox);
    messages.show(&owner, "Choose a colour for each position!");
    owner.removeEventFilter(&recorder);
    QVERIFY(boxInFront);
    QVERIFY(owner.isVisible());
    QCOMPARE(owner.windowHandle()->windowStates(), Qt::WindowNoState);
    QVERIFY(recorder.shown.size() >= 2);
    QCOMPARE(recorder.shown.first(), "owner");
    QCOMPARE(recorder.shown.last(), "box");
}

QTEST_MAIN(WindowKeeperTest)
#include "tst_windowkeeper.moc"
