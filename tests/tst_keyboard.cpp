/*
 * Drives the program with simulated key presses and checks what they do in the game window, in the
 * other windows and while a message box is open. The table test for the game window puts it into a
 * chosen situation with gameIn, copies its state, sends one key with sendKey and lets effectOf
 * turn the difference into a single Effect for the row to compare. The box tests remove the
 * answerer instead, so that a real modal box opens and blocks the call that sent the key. What
 * happens in the box is therefore scheduled on a timer beforehand and judged after that call
 * returns.
 */
#include <QMessageBox>
#include <QTimer>

#include "BoxGuard.h"
#include "TestProgram.h"

Q_DECLARE_METATYPE(WindowId)

namespace {
// Where the game window stands when the key comes.
enum class Situation { Idle, InPlayEmptyRow, InPlayFullRow, Ended };

// What a key did, read back from the program.
enum class Effect { Nothing, FirstPegNavy, ThirdPegNavy, Scored, Refused, Started, InstructionsShown, Ended };
} // namespace
// Q_DECLARE_METATYPE specialises a Qt template and must stand at global scope, so the unnamed
// namespace is closed around it. The test tables need it to carry both enums.
Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(Effect)

namespace {
// A key as the keyboard sends it: a press and its release, or, for a key
// held down, one of the presses that repeat it.
void sendKey(QWidget *target, int key, int modifiers, bool held)
{
    if (!held) {
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        return;
    }
    // A repeat is a lone press with the auto-repeat flag, the last argument, set and no release
    // after it. keyClick would send a fresh press instead.
    QTest::simulateEvent(target, true, key, Qt::KeyboardModifiers(modifiers), QString(), true);
}

// Counts the key presses that reach a window.
class KeyCounter : public QObject {
public:
    int presses = 0;
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 or 0. Returning false lets the event go on, so counting does not
        // change what the window does with it.
        presses += event->type() == QEvent::KeyPress;
        return false;
    }
};

// Returns nullptr when the window does not become active, because QVERIFY cannot be used in a
// function that returns a value; callers verify the pointer. The stages build on one another: Idle
// stops before the start, the full row adds the pegs, and Ended guesses that row and then gives
// up.
frmQuorvex *gameIn(TestProgram &p, Situation situation)
{
    frmQuorvex *game = p.enterGame();
    if (!QTest::qWaitForWindowActive(game))
        return nullptr;
    if (situation == Situation::Idle)
        return game;
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    if (situation == Situation::InPlayFullRow || situation == Situation::Ended) {
        // A digit turns its peg one colour further, so position 1 gets 5 presses, 2 gets 4, 3 gets
        // 3 and 4 gets 2. The row 5, 4, 3, 2 leaves no peg empty and differs from the code 1, 2,
        // 3, 4, so guessing it does not win the game.
        for (int position : {1, 2, 3, 4})
            for (int click = 0; click < 6 - position; ++click)
                QTest::keyClick(game, Qt::Key(Qt::Key_0 + position));
    }
    if (situation == Situation::Ended) {
        QTest::keyClick(game, Qt::Key_Return);
        game->cmdGiveUp_Click();
    }
    // Anything the set-up made the program say is dropped here; otherwise effectOf would take it
    // for the key's doing and could not report Nothing.
    p.messages.clear();
    return game;
}

// The first check that fits decides. The end of the program comes first because the game window
// may be gone by then, and game must not be read after that.
Effect effectOf(TestProgram &p, frmQuorvex *game, const GameState &before, int drawsBefore)
{
    if (p.ended)
        return Effect::Ended;
    if (p.window(WindowId::Instruction) && p.window(WindowId::Instruction)->isVisible())
        return Effect::InstructionsShown;
    if (p.random.draws > drawsBefore)
        return Effect::Started;
    // The list must hold exactly this one message; a second message makes the comparison false.
    if (p.messages == QStringList{"Choose a colour for each position!"})
        return Effect::Refused;
    const GameState &now = game->state();
    if (now.GuessCount > before.GuessCount)
        return Effect::Scored;
    if (now.GuessPeg1 == 1 && before.GuessPeg1 == 0)
        return Effect::FirstPegNavy;
    if (now.GuessPeg3 == 1 && before.GuessPeg3 == 0)
        return Effect::ThirdPegNavy;
    // Effect(-1) is no enumerator, so a change that fits none of the cases above fails the row
    // whatever it expects. If 2 turned the second peg after the end, the state would differ from
    // before and the row expecting Nothing would fail.
    return now == before && p.messages.isEmpty() ? Effect::Nothing : Effect(-1);
}
} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void gameKeys_data();
    void gameKeys();
    void otherWindowsKeys_data();
    void otherWindowsKeys();
    void aWholeGameWithKeysAlone();
    void keysGoOnlyToAnOpenBox();
    void aHeldReturnOpensOneBox();
};

void KeyboardTest::gameKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<bool>("held");
    const int none = Qt::NoModifier, keypad = Qt::KeypadModifier, ctrl = Qt::ControlModifier;
    // Values must be streamed in the order of the columns and with their exact types. Taking key
    // and modifiers as int converts the Qt enums to what those columns hold.
    auto row = [](const char *name, int key, int modifiers, Situation situation, Effect effect, bool held = false) {
        QTest::newRow(name) << key << modifiers << situation << effect << held;
    };
    row("1 sets the first peg", Qt::Key_1, none, Situation::InPlayEmptyRow, Effect::FirstPegNavy);
    row("keypad 3 sets the third peg", Qt::Key_3, keypad, Situation::InPlayEmptyRow, Effect::ThirdPegNavy);
    row("1 before the first start", Qt::Key_1, none, Situation::Idle, Effect::Nothing);
    row("2 after the end", Qt::Key_2, none, Situation::Ended, Effect::Nothing);
    row("Return guesses a full row", Qt::Key_Return, none, Situation::InPlayFullRow, Effect::Scored);
    row("keypad Enter guesses a full row", Qt::Key_Enter, keypad, Situation::InPlayFullRow, Effect::Scored);
    row("Return refuses an empty row", Qt::Key_Return, none, Situation::InPlayEmptyRow, Effect::Refused);
    row("Space on the open row's guess button", Qt::Key_Space, none, Situation::InPlayFullRow, Effect::Scored);
    row("Return presses the focused start button", Qt::Key_Return, none, Situation::Ended, Effect::Started);
    row("F2 starts", Qt::Key_F2, none, Situation::Idle, Effect::Started);
    row("Ctrl+N starts again", Qt::Key_N, ctrl, Situation::Ended, Effect::Started);
    row("F2 in play does nothing", Qt::Key_F2, none, Situation::InPlayFullRow, Effect::Nothing);
    row("F1 opens the instructions", Qt::Key_F1, none, Situation::InPlayEmptyRow, Effect::InstructionsShown);
    row("Ctrl+Q ends the program", Qt::Key_Q, ctrl, Situation::InPlayEmptyRow, Effect::Ended);
    row("Q alone does nothing", Qt::Key_Q, none, Situation::InPlayEmptyRow, Effect::Nothing);
    row("5 is no position", Qt::Key_5, none, Situation::InPlayEmptyRow, Effect::Nothing);
    // A key held down acts once, on its first press; a digit keeps turning its peg.
    const bool held = true;
    row("held Return does not press START", Qt::Key_Return, none, Situation::Ended, Effect::Nothing, held);
    row("held Return does not guess", Qt::Key_Return, none, Situation::InPlayFullRow, Effect::Nothing, held);
    row("held keypad Enter does not refuse", Qt::Key_Enter, keypad, Situation::InPlayEmptyRow, Effect::Nothing, held);
    row("held F2 does not start", Qt::Key_F2, none, Situation::Idle, Effect::Nothing, held);
    row("held Ctrl+N does not start", Qt::Key_N, ctrl, Situation::Ended, Effect::Nothing, held);
    // The single repeat turns the peg from 0 to 1, which is what FirstPegNavy asks for.
    row("held 1 turns the first peg", Qt::Key_1, none, Situation::InPlayEmptyRow, Effect::FirstPegNavy, held);
}

void KeyboardTest::gameKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Situation, situation);
    QFETCH(Effect, effect);
    QFETCH(bool, held);
    TestProgram p;
    frmQuorvex *game = gameIn(p, situation);
    QVERIFY(game);
    // A start draws a code, so one is lined up for the rows that expect Started. The draw count is
    // read after this, and a higher count later means that a game was started.
    p.random.lineUpCode(5, 5, 5, 5);
    const GameState before = game->state();
    const int draws = p.random.draws;
    // Goes to the widget that has the focus, as a real keyboard would, so rows such as Space on
    // the guess button also test where the program has put the focus.
    sendKey(QApplication::focusWidget(), key, modifiers, held);
    QCOMPARE(effectOf(p, game, before, draws), effect);
}

void KeyboardTest::otherWindowsKeys_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Effect>("effect");
    QTest::newRow("welcome, F1") << WindowId::WelcomePage << int(Qt::Key_F1) << 0 << Effect::InstructionsShown;
    QTest::newRow("welcome, Ctrl+Q") << WindowId::WelcomePage << int(Qt::Key_Q) << int(Qt::ControlModifier)
                                     << Effect::Ended;
    QTest::newRow("welcome, 1") << WindowId::WelcomePage << int(Qt::Key_1) << 0 << Effect::Nothing;
    QTest::newRow("instructions, Ctrl+Q") << WindowId::Instruction << int(Qt::Key_Q) << int(Qt::ControlModifier)
                                          << Effect::Ended;
    QTest::newRow("instructions, F2") << WindowId::Instruction << int(Qt::Key_F2) << 0 << Effect::Nothing;
}

void KeyboardTest::otherWindowsKeys()
{
    QFETCH(WindowId, window);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Effect, effect);
    TestProgram p;
    p.program.start();
    Form *form = p.program.windows.show(window);
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The instruction window is open already when it is the one under test, so its being visible
    // says nothing about the key and is left out.
    const bool instructionsShown = window != WindowId::Instruction && p.window(WindowId::Instruction)
        && p.window(WindowId::Instruction)->isVisible();
    const Effect seen = p.ended ? Effect::Ended : instructionsShown ? Effect::InstructionsShown : Effect::Nothing;
    QCOMPARE(seen, effect);
    // None of these keys may bring up a game window, F2 on the instructions included.
    QVERIFY(!p.game());
}

// From the start key to the win message, the mouse never used.
void KeyboardTest::aWholeGameWithKeysAlone()
{
    TestProgram p;
    p.program.start();
    Form *welcome = p.window(WindowId::WelcomePage);
    QVERIFY(QTest::qWaitForWindowActive(welcome));
    QCOMPARE(QApplication::focusWidget(), welcome->controls().widget("cmdEnter"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    frmQuorvex *game = p.game();
    QVERIFY(game);
    QVERIFY(QTest::qWaitForWindowActive(game));
    // Has to come before F2, since the start draws the code.
    p.random.lineUpCode(2, 6, 1, 4);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    // Presses a digit as often as its colour number, which relies on a new row beginning with its
    // pegs at 0. The focus widget is looked up for each key because the focus can move in between.
    auto enter = [&](QList<int> colours) {
        for (int position = 1; position <= 4; ++position)
            for (int press = 0; press < colours[position - 1]; ++press)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(Qt::Key_0 + position));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    // Against 2, 6, 1, 4 no peg is in place, but one of the 1s and one of the 2s find a match
    // elsewhere: 0 right pegs, 2 right colours.
    enter({1, 1, 2, 2});
    QCOMPARE(game->controls().label("lblRightpegs", 0)->text(), "0");
    QCOMPARE(game->controls().label("lblRightcolours", 0)->text(), "2");
    enter({2, 6, 1, 4});
    QCOMPARE(p.messages, QStringList{"you've solved the game in 2 guesse(s)"});
    QCOMPARE(game->phase(), frmQuorvex::Phase::Ended);
    QCOMPARE(QApplication::focusWidget(), game->controls().button("cmdStartgame"));
}

// A real box: the keys that would set a peg or end the program reach only
// the box, which the digit and Ctrl+Q leave open and Return closes.  The
// game window does not even see them.
void KeyboardTest::keysGoOnlyToAnOpenBox()
{
    TestProgram p;
    frmQuorvex *game = gameIn(p, Situation::InPlayEmptyRow);
    QVERIFY(game);
    // With no answerer set, the message service opens a real box.
    p.program.messages.setAnswerer({});
    BoxGuard guard;
    bool boxSeen = false, boxStayedOpen = false;
    KeyCounter keysInTheGame;
    // Must be scheduled before the Return below: that call does not come back until the box
    // closes, and the timer fires inside the box's own event loop. Results go into variables
    // because a failed QVERIFY in here would leave only the lambda.
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        boxSeen = true;
        // Installed this late so that the Return that opened the box is not counted.
        game->installEventFilter(&keysInTheGame);
        QTest::keyClick(game, Qt::Key_1);
        QTest::keyClick(game, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_1);
        boxStayedOpen = box->isVisible();
        game->removeEventFilter(&keysInTheGame);
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(game, Qt::Key_Return);   // an empty row: the box opens
    QVERIFY(boxSeen);
    QVERIFY2(!guard.needed, "Return did not close the box");
    QVERIFY(boxStayedOpen);
    QCOMPARE(keysInTheGame.presses, 0);
    QVERIFY(!p.ended);
    QCOMPARE(game->state().GuessPeg1, 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Return held down on an empty row: its first press opens the refusal box,
// its repeats neither close that box nor open another once it is closed.
void KeyboardTest::aHeldReturnOpensOneBox()
{
    TestProgram p;
    frmQuorvex *game = gameIn(p, Situation::InPlayEmptyRow);
    QVERIFY(game);
    p.program.messages.setAnswerer({});
    BoxGuard guard;
    int boxes = 0;
    bool repeatsLeftItOpen = false;
    std::function<void()> inTheBox = [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        ++boxes;
        // The repeats must leave the box open; the fresh Return after them is what closes it.
        for (int repeat = 0; repeat < 3; ++repeat)
            sendKey(box, Qt::Key_Return, Qt::NoModifier, true);
        repeatsLeftItOpen = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    };
    QTimer::singleShot(0, inTheBox);
    QTest::keyClick(game, Qt::Key_Return);
    // Should a repeat open another box, the callback queued before it would count and close it,
    // and boxes would reach 2. If none opens, processEvents lets the callback run and find no box,
    // so it does not linger into the next round.
    for (int repeat = 0; repeat < 3; ++repeat) {
        QTimer::singleShot(0, inTheBox);
        sendKey(game->focusWidget() ? game->focusWidget() : game, Qt::Key_Return, Qt::NoModifier, true);
        QCoreApplication::processEvents();
    }
    QCOMPARE(boxes, 1);
    QVERIFY2(!guard.needed, "Return did not close the box");
    QVERIFY(repeatsLeftItOpen);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
