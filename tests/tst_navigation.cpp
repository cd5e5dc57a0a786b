/*
 * Checks how the program's windows open, close and replace one another, and what ends the program.
 * The tests press buttons found through buttonOf or close windows, then look at which windows
 * exist, which are visible and whether p.ended is set. Existing and visible are told apart on
 * purpose: the instruction window is hidden and kept, while the credits window is dropped and
 * built anew. The seed count of the random source shows whether the game window has loaded, or a
 * game has started, more often than it should. The last two tests open a real modal box and act on
 * it from a timer, because the call that opens it blocks.
 */
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "BoxGuard.h"
#include "TestProgram.h"
#include "app/MessageService.h"
#include "screens/frmAbout.h"
#include "screens/frmInstruction.h"
#include "screens/frmWelcomePage.h"

Q_DECLARE_METATYPE(WindowId)

namespace {
// A window that has not been created, or has been dropped, comes back as null and counts as not
// shown.
bool shown(const TestProgram &p, WindowId id)
{
    return p.window(id) && p.window(id)->isVisible();
}

// The window must exist, as it is used without a check. The result is null if the named control is
// not a button.
QAbstractButton *buttonOf(const TestProgram &p, WindowId id, const char *name)
{
    return qobject_cast<QAbstractButton *>(p.window(id)->controls().widget(name));
}

// Counts hidden windows as well as visible ones, since topLevelWidgets lists both; a second
// instance left behind a visible one would still be found.
template <class W> int instancesOf()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<W *>(w) != nullptr;
    return count;
}
} // namespace

class NavigationTest : public QObject {
    Q_OBJECT
private slots:
    void startShowsOnlyTheWelcomeWindow();
    void instructionsThenToTheGameCreatesTheGameThen();
    void instructionsDuringAGameLeaveTheGameAlone();
    void secondShowBringsTheOneInstanceToTheFront_data();
    void secondShowBringsTheOneInstanceToTheFront();
    void creditsAreRebuiltAfterClosing_data();
    void creditsAreRebuiltAfterClosing();
    void exitEndsTheProgram_data();
    void exitEndsTheProgram();
    void closeBox_data();
    void closeBox();
    void realMessageBox();
    void inputInTheGapAfterABox_data();
    void inputInTheGapAfterABox();
};

void NavigationTest::startShowsOnlyTheWelcomeWindow()
{
    TestProgram p;
    p.program.start();
    QVERIFY(shown(p, WindowId::WelcomePage));
    for (WindowId id : {WindowId::Instruction, WindowId::Quorvex, WindowId::About})
        QVERIFY(!p.window(id));
    // The random source is seeded when the game window loads, so 0 shows that the game window has
    // not been loaded in the background.
    QCOMPARE(p.random.seeds, 0);
}

void NavigationTest::instructionsThenToTheGameCreatesTheGameThen()
{
    TestProgram p;
    p.program.start();
    buttonOf(p, WindowId::WelcomePage, "cmdInstructions")->click();
    QVERIFY(shown(p, WindowId::Instruction));
    QVERIFY(!shown(p, WindowId::WelcomePage));
    QVERIFY(!p.window(WindowId::Quorvex));
    // Kept to check below that hiding and showing the window again gives back the same object.
    Form *instructions = p.window(WindowId::Instruction);

    buttonOf(p, WindowId::Instruction, "cmdBacktoGame")->click();
    QVERIFY(shown(p, WindowId::Quorvex));
    QCOMPARE(p.random.seeds, 1);   // the game window's load ran once, inside the show
    QVERIFY(p.game()->controls().timer("timTimer")->isActive());
    QVERIFY(!shown(p, WindowId::Instruction));
    QCOMPARE(p.window(WindowId::Instruction), instructions);   // hidden, not destroyed

    buttonOf(p, WindowId::Quorvex, "cmdInstruction")->click();
    QCOMPARE(p.window(WindowId::Instruction), instructions);
    QVERIFY(shown(p, WindowId::Instruction));
}

void NavigationTest::instructionsDuringAGameLeaveTheGameAlone()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    game->imgUserPeg1_Click(0);
    game->imgUserPeg1_Click(0);
    // A copy, taken after two clicks on the first peg, so a game that was reset on the way back
    // would no longer equal it.
    const GameState before = game->state();

    buttonOf(p, WindowId::Quorvex, "cmdInstruction")->click();
    QVERIFY(shown(p, WindowId::Instruction));
    QVERIFY(shown(p, WindowId::Quorvex));
    buttonOf(p, WindowId::Instruction, "cmdBacktoGame")->click();

    QCOMPARE(p.game(), game);
    QCOMPARE(p.random.seeds, 2);   // load and start only
    QVERIFY(game->state() == before);
    // The timer runs after the window's load and stands still during a game. A second load caused
    // by returning from the instructions would show here as a running timer, and above as a third
    // seed.
    QVERIFY(!game->controls().timer("timTimer")->isActive());
    QVERIFY(!game->controls().shape("shpCover")->isHidden());
}

void NavigationTest::secondShowBringsTheOneInstanceToTheFront_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<WindowId>("target");
    QTest::newRow("instructions") << "cmdInstruction" << WindowId::Instruction;
    QTest::newRow("credits") << "cmdCredits" << WindowId::About;
}

void NavigationTest::secondShowBringsTheOneInstanceToTheFront()
{
    QFETCH(QString, button);
    QFETCH(WindowId, target);
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    game->show();
    QVERIFY(QTest::qWaitForWindowActive(game));
    buttonOf(p, WindowId::Quorvex, qPrintable(button))->click();
    Form *first = p.window(target);
    // Only the credits window has this label, so its text is read for that target alone and
    // compared after the second click.
    const QString loaded = target == WindowId::About ? first->controls().label("lblDescription")->caption() : "";
    QVERIFY(QTest::qWaitForWindowActive(first));

    // The game has to be in front again before the second click. Otherwise the opened window would
    // still be active and the last wait would pass without the click having done anything.
    QApplication::setActiveWindow(game);
    QVERIFY(QTest::qWaitForWindowActive(game));
    buttonOf(p, WindowId::Quorvex, qPrintable(button))->click();
    QCOMPARE(p.window(target), first);
    QVERIFY(QTest::qWaitForWindowActive(first));
    // Only the target window has been opened in this run, so the sum over both classes is 1 for
    // either row.
    QCOMPARE(instancesOf<frmInstruction>() + instancesOf<frmAbout>(), 1);
    if (target == WindowId::About)
        QCOMPARE(first->controls().label("lblDescription")->caption(), loaded);
}

void NavigationTest::creditsAreRebuiltAfterClosing_data()
{
    QTest::addColumn<int>("key");   // 0: a click on OK
    QTest::newRow("OK clicked") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void NavigationTest::creditsAreRebuiltAfterClosing()
{
    QFETCH(int, key);
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    buttonOf(p, WindowId::Quorvex, "cmdCredits")->click();
    // A QPointer turns null when its window is destroyed, which lets the test see the deletion
    // without touching a dead object.
    QPointer<Form> first = p.window(WindowId::About);
    QVERIFY(QTest::qWaitForWindowActive(first));
    const QString description = first->controls().label("lblDescription")->caption();
    QVERIFY(!description.isEmpty());

    if (key == 0)
        QTest::mouseClick(first->controls().pushButton("cmdOK"), Qt::LeftButton);
    else
        QTest::keyClick(first, Qt::Key(key));
    // The program forgets the window at once, but the object itself goes later, from the event
    // loop; hence the plain check here and the retrying one for the pointer below.
    QVERIFY(!p.window(WindowId::About));
    QVERIFY(QTest::qWaitForWindowActive(game));
    QTRY_VERIFY(first.isNull());

    buttonOf(p, WindowId::Quorvex, "cmdCredits")->click();
    Form *second = p.window(WindowId::About);
    QVERIFY(second);
    // The new window has to load its texts again and arrive at the same description as the first.
    QCOMPARE(second->controls().label("lblDescription")->caption(), description);
    QCOMPARE(second->controls().label("lblDescription2")->caption(),
             "\r\nView Disclaimer at Detective Kobbo's Agency's Web site concerning the pictures used in this "
             "program.");
}

void NavigationTest::exitEndsTheProgram_data()
{
    QTest::addColumn<WindowId>("from");
    QTest::newRow("welcome") << WindowId::WelcomePage;
    QTest::newRow("instructions, opened during a game") << WindowId::Instruction;
    QTest::newRow("game") << WindowId::Quorvex;
}

void NavigationTest::exitEndsTheProgram()
{
    QFETCH(WindowId, from);
    TestProgram p;
    p.program.start();
    // The welcome row exits without a game. The others exit while one is running, with the window
    // under test shown last.
    if (from != WindowId::WelcomePage) {
        p.enterGame();
        p.random.lineUpCode(1, 1, 1, 1);
        p.game()->cmdStartgame_Click();
        p.program.windows.show(from);
    }
    // Fetched before the exit, because the game window can no longer be asked afterwards. It is
    // null in the welcome row, and turns null if the timer is destroyed; both satisfy the check
    // below.
    QPointer<QTimer> timer = p.game() ? p.game()->controls().timer("timTimer") : nullptr;
    buttonOf(p, from, "cmdExit")->click();
    QVERIFY(p.ended);
    for (WindowId id : {WindowId::WelcomePage, WindowId::Instruction, WindowId::Quorvex, WindowId::About})
        QVERIFY(!p.window(id));
    QVERIFY(!timer || !timer->isActive());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// The list names the windows opened after the welcome window, in order. The inFront column is read
// only when the program goes on, so rows that end it just repeat the closed window there.
void NavigationTest::closeBox_data()
{
    QTest::addColumn<QList<WindowId>>("opened");
    QTest::addColumn<WindowId>("closed");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<WindowId>("inFront");
    QTest::newRow("welcome") << QList<WindowId>{} << WindowId::WelcomePage << true << WindowId::WelcomePage;
    QTest::newRow("game") << QList<WindowId>{WindowId::Quorvex} << WindowId::Quorvex << true << WindowId::Quorvex;
    QTest::newRow("instructions over the game") << QList<WindowId>{WindowId::Quorvex, WindowId::Instruction}
                                                << WindowId::Instruction << false << WindowId::Quorvex;
    QTest::newRow("instructions, the last window") << QList<WindowId>{WindowId::Instruction}
                                                   << WindowId::Instruction << true << WindowId::Instruction;
    QTest::newRow("credits") << QList<WindowId>{WindowId::Quorvex, WindowId::About} << WindowId::About << false
                             << WindowId::Quorvex;
}

void NavigationTest::closeBox()
{
    QFETCH(QList<WindowId>, opened);
    QFETCH(WindowId, closed);
    QFETCH(bool, ends);
    QFETCH(WindowId, inFront);
    TestProgram p;
    p.program.start();
    // The route matters: cmdInstructions on the welcome window hides that window, which leaves the
    // instructions as the last one visible, so closing them ends the program. With a game present
    // they are shown over it instead, and closing them returns to the game.
    for (WindowId id : opened) {
        if (id == WindowId::Quorvex)
            buttonOf(p, WindowId::WelcomePage, "cmdEnter")->click();
        else if (id == WindowId::Instruction && !p.game())
            buttonOf(p, WindowId::WelcomePage, "cmdInstructions")->click();
        else
            p.program.windows.show(id);
    }
    QPointer<Form> window = p.window(closed);
    QVERIFY(!window->close());   // the window itself decides; Qt never closes it behind our back
    QCOMPARE(p.ended, ends);
    if (!ends) {
        QVERIFY(shown(p, inFront));
        QVERIFY(!shown(p, closed));
        // Of the windows that close without ending the program, the credits must be gone and the
        // instructions must still exist, hidden.
        QCOMPARE(p.window(closed) == nullptr, closed == WindowId::About);
    }
    // The program must not run on with no window left to reach it by.
    QVERIFY(ends || p.program.windows.anyVisible());
}

void NavigationTest::realMessageBox()
{
    MessageService messages;
    QWidget owner;
    owner.show();
    BoxGuard guard;
    QString title, text;
    // Starts as an icon the box must not have, so that NoIcon below can only have come from the
    // box.
    QMessageBox::Icon icon = QMessageBox::Warning;
    QList<QMessageBox::StandardButton> buttons;
    bool modal = false, inspected = false;
    // Runs inside the box's event loop while show is blocked. It copies what it sees, because the
    // box is read here while it is still open, and then clicks the button to release show.
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            buttons << box->standardButton(button);
        modal = box->isModal();
        inspected = true;
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    });
    messages.show(&owner, "Why are you giving up already?");
    QVERIFY(inspected);
    QVERIFY(!guard.needed);
    QCOMPARE(title, "QuorvexPro");
    QCOMPARE(text, "Why are you giving up already?");
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QVERIFY(modal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void NavigationTest::inputInTheGapAfterABox_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ends");
    QTest::newRow("a hint click, which would open a box over the box") << "hint" << false;
    QTest::newRow("a click on Exit") << "Exit click" << false;
    QTest::newRow("Space on Exit") << "Exit Space" << false;
    QTest::newRow("the close box, which ends the program") << "close box" << true;
}

// A real box, closed by Return; input that follows at once is still handled
// inside the box's loop, underneath the give-up handler that opened it.
void NavigationTest::inputInTheGapAfterABox()
{
    QFETCH(QString, input);
    QFETCH(bool, ends);
    // Turns a logged warning containing "already open" into a failure, which catches an attempt to
    // open a box over a box even if no second box appears.
    QTest::failOnWarning(QRegularExpression("already open"));
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    const ControlSet &c = game->controls();
    p.random.lineUpCode(1, 2, 3, 4);
    clickOn(c.button("cmdStartgame"));
    // One click sets each peg to colour 1. The guess 1, 1, 1, 1 does not solve 1, 2, 3, 4, so the
    // game is still in play for the give-up that follows.
    for (const char *peg : {"imgUserPeg1", "imgUserPeg2", "imgUserPeg3", "imgUserPeg4"})
        clickOn(c.image(peg, 0));
    clickOn(c.button("cmdGuess", 0));
    // Removed only now, so that the real box is the one the give-up opens.
    p.program.messages.setAnswerer({});

    // Both pointers outlive the game window and turn null with their objects, so they can still be
    // asked after the program has ended.
    const QPointer<frmQuorvex> window = game;
    const QPointer<QTimer> timer = c.timer("timTimer");
    BoxGuard guard;
    QString boxText;
    bool boxSeen = false, boxClosed = false, endedInsideTheLoop = false;
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        boxText = box->text();
        boxSeen = true;
        QTest::keyClick(box, Qt::Key_Return);
        // The box is hidden by now, but its loop cannot return before this callback does. The
        // input sent next therefore arrives while the give-up handler is still waiting further
        // down the stack.
        boxClosed = box->isHidden();
        if (input == "hint") {
            clickOn(c.image("imgClue"));
        } else if (input == "Exit click") {
            clickOn(c.button("cmdExit"));
        } else if (input == "Exit Space") {
            c.button("cmdExit")->setFocus();
            QTest::keyClick(c.button("cmdExit"), Qt::Key_Space);
        } else {
            game->close();
        }
        // Read before the loop unwinds: even the close box may end the program only after the
        // give-up handler has finished, or that handler would resume in a window already torn
        // down.
        endedInsideTheLoop = p.ended;
    });
    // Comes back once the callback has closed the box and the handler has run to its end.
    clickOn(c.button("cmdGiveUp"));

    QVERIFY(boxSeen);
    QVERIFY(!guard.needed);
    QCOMPARE(boxText, "Why are you giving up already?");
    QVERIFY(boxClosed);
    QVERIFY2(!endedInsideTheLoop, "the program ended under the handler that opened the box");
    QCOMPARE(p.ended, ends);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    if (ends) {
        QVERIFY(!p.game());
        // The timer must still exist here, which shows that the window's deletion was put off, and
        // it must be stopped. In the rows that go on, the same handler leaves it running.
        QVERIFY2(timer && !timer->isActive(), "the resumed handler restarted the timer of an ended window");
        // Delivers the pending deletions directly, since the test has not gone back to an event
        // loop that would do so; after this the window must be gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    } else {
        // The stray input was dropped, yet the give-up itself took effect: the game is over and
        // its window is still the same one.
        QCOMPARE(p.game(), game);
        QCOMPARE(game->phase(), frmQuorvex::Phase::Ended);
        QVERIFY(timer->isActive());
    }
}

QTEST_MAIN(NavigationTest)
#include "tst_navigation.moc"

