#include <QMessageBox>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

#include "BoxGuard.h"
#include "DesktopInPlace.h"
#include "TestProgram.h"

Q_DECLARE_METATYPE(WindowId)

namespace {
// Where the game window stands when the key comes.
enum class Situation { Idle, InPlayEmptyRow, InPlayFullRow, AfterAGuess, ReviewingWithAFullRow, Ended };

// What a key did, read back from the program.
enum class Effect {
    Nothing, FirstPegNavy, ThirdPegNavy, Scored, Refused, Started, GaveUp, InstructionsShown, CreditsShown,
    CreditsClosed, GameShown, Ended
};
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

frmQuorvex *gameIn(TestProgram &p, Situation situation)
{
    frmQuorvex *game = p.enterGame();
    if (!QTest::qWaitForWindowActive(game))
        return nullptr;
    if (situation == Situation::Idle)
        return game;
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    if (situation != Situation::InPlayEmptyRow) {
        for (int position : {1, 2, 3, 4})
            for (int click = 0; click < 6 - position; ++click)
                QTest::keyClick(game, Qt::Key(Qt::Key_0 + position));
    }
    if (situation == Situation::Ended) {
        QTest::keyClick(game, Qt::Key_Return);
        game->cmdGiveUp_Click();
    }
    // A row scored; in review, the next row is full too and the focus is back
    // on the scored row's guess button.
    if (situation == Situation::AfterAGuess || situation == Situation::ReviewingWithAFullRow) {
        game->cmdGuess_Click(0);
        for (int click = 0; click < 6 && situation == Situation::ReviewingWithAFullRow; ++click)
            for (int position : {1, 2, 3, 4})
                QTest::keyClick(game, Qt::Key(Qt::Key_0 + position));
        if (situation == Situation::ReviewingWithAFullRow)
            game->controls().button("cmdGuess", 0)->setFocus();
    }
    p.messages.clear();
    return game;
}

// A desktop whose keyboard has another layout: it says what the pressed key
// is marked with, as the X11, Wayland and Windows sides read it from the
// keymap (each side's reading has tests of its own).
class LayoutDesktop : public Desktop {
public:
    LayoutDesktop(int digit, char letter, bool latinLayout) : digit_(digit), letter_(letter), latin_(latinLayout) {}
    int digitOnKey(const QKeyEvent &) override { return digit_; }
    char letterMarkedOnKey(const QKeyEvent &) override { return letter_; }
    bool layoutTypesLatinLetters(const QKeyEvent &) override { return latin_; }

private:
    int digit_;
    char letter_;
    bool latin_;
};

// A press and release as that keyboard sends them.
void sendLayoutKey(QWidget *target, int key, int modifiers, const QString &text)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(target, &event);
    }
}

bool shown(TestProgram &p, WindowId id)
{
    return p.window(id) && p.window(id)->isVisible();
}

Effect effectOf(TestProgram &p, frmQuorvex *game, const GameState &before, int drawsBefore)
{
    if (p.ended)
        return Effect::Ended;
    if (shown(p, WindowId::Instruction))
        return Effect::InstructionsShown;
    if (shown(p, WindowId::About))
        return Effect::CreditsShown;
    if (p.messages == QStringList{"Why are you giving up already?"})
        return Effect::GaveUp;
    if (p.random.draws > drawsBefore)
        return Effect::Started;
    if (p.messages == QStringList{"Choose a colour for each position!"})
        return Effect::Refused;
    const GameState &now = game->state();
    if (now.GuessCount > before.GuessCount)
        return Effect::Scored;
    if (now.GuessPeg1 == 1 && before.GuessPeg1 == 0)
        return Effect::FirstPegNavy;
    if (now.GuessPeg3 == 1 && before.GuessPeg3 == 0)
        return Effect::ThirdPegNavy;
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
    void keysOfOtherLayouts_data();
    void keysOfOtherLayouts();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void aRepeatIsTheSameKeyAtTheTimeOfItsRelease_data();
    void aRepeatIsTheSameKeyAtTheTimeOfItsRelease();
    void keysGoOnlyToAnOpenBox();
    void keysTheDesktopSendsToTheWindowUnderTheBoxReachTheBox();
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
    // AZERTY and the Czech layout type the digits with Shift.
    const int shift = Qt::ShiftModifier;
    row("Shift+1 sets the first peg", Qt::Key_1, shift, Situation::InPlayEmptyRow, Effect::FirstPegNavy);
    row("Shift+3 sets the third peg", Qt::Key_3, shift, Situation::InPlayEmptyRow, Effect::ThirdPegNavy);
    row("Ctrl+1 does nothing", Qt::Key_1, ctrl, Situation::InPlayEmptyRow, Effect::Nothing);
    row("Ctrl+Shift+Q does nothing", Qt::Key_Q, ctrl | shift, Situation::InPlayEmptyRow, Effect::Nothing);
    row("Shift+F2 does nothing", Qt::Key_F2, shift, Situation::Idle, Effect::Nothing);
    row("Shift+Return on a guess does nothing", Qt::Key_Return, shift, Situation::InPlayFullRow, Effect::Nothing);
    // A key held down acts once, on its first press; a digit keeps turning its peg.
    const bool held = true;
    row("held Return does not press START", Qt::Key_Return, none, Situation::Ended, Effect::Nothing, held);
    row("held Return does not guess", Qt::Key_Return, none, Situation::InPlayFullRow, Effect::Nothing, held);
    row("held keypad Enter does not refuse", Qt::Key_Enter, keypad, Situation::InPlayEmptyRow, Effect::Nothing, held);
    row("held F2 does not start", Qt::Key_F2, none, Situation::Idle, Effect::Nothing, held);
    row("held Ctrl+N does not start", Qt::Key_N, ctrl, Situation::Ended, Effect::Nothing, held);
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

void KeyboardTest::keysOfOtherLayouts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digitOnKey");
    QTest::addColumn<char>("letterOnKey");
    QTest::addColumn<bool>("latinLayout");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<Effect>("effect");
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const bool latin = true, otherScript = false;
    // key as Qt reports it, what the desktop says the key carries, and what
    // the press must do.
    auto row = [](const char *name, int key, int modifiers, const QString &text, int digit, char letter,
                  bool latinLayout, Situation situation, Effect effect) {
        QTest::newRow(name) << key << modifiers << text << digit << letter << latinLayout << situation << effect;
    };
    const int shortI = 0x0419, te = 0x0422, finalSigma = 0x03a3;
    const auto inPlay = Situation::InPlayEmptyRow;
    row("AZERTY & alone (1)", Qt::Key_Ampersand, none, "&", 1, 0, latin, inPlay, Effect::FirstPegNavy);
    row("AZERTY Shift+& (1)", Qt::Key_1, shift, "1", 1, 0, latin, inPlay, Effect::FirstPegNavy);
    row("Czech s-caron alone (3)", 0x0160, none, QString(QChar(0x0161)), 3, 0, latin, inPlay,
        Effect::ThirdPegNavy);
    row("AZERTY Ctrl+& does nothing", Qt::Key_Ampersand, ctrl, {}, 1, 0, latin, inPlay, Effect::Nothing);
    row("a key with no digit does nothing", Qt::Key_Ampersand, none, "&", -1, 0, latin, inPlay, Effect::Nothing);
    row("Russian Ctrl+short i (Q) ends", shortI, ctrl, {}, -1, 'Q', otherScript, inPlay, Effect::Ended);
    row("Russian Ctrl+te (N) starts again", te, ctrl, {}, -1, 'N', otherScript, Situation::Ended, Effect::Started);
    row("Greek Ctrl+; on the Q key ends", Qt::Key_Semicolon, ctrl, {}, -1, 'Q', otherScript, inPlay,
        Effect::Ended);
    row("US Ctrl+; on a letter key does nothing", Qt::Key_Semicolon, ctrl, {}, -1, 'Q', latin, inPlay,
        Effect::Nothing);
    row("Russian short i alone does nothing", shortI, none, QString(QChar(0x0439)), -1, 'Q', otherScript, inPlay,
        Effect::Nothing);
    row("Russian Ctrl+Shift+short i does nothing", shortI, ctrl | shift, {}, -1, 'Q', otherScript, inPlay,
        Effect::Nothing);
    row("Greek Ctrl+sigma (W) does nothing", finalSigma, ctrl, {}, -1, 'W', otherScript, inPlay, Effect::Nothing);
    row("Ctrl+a letter on an unplaced key does nothing", shortI, ctrl, {}, -1, 0, otherScript, inPlay,
        Effect::Nothing);
}

void KeyboardTest::keysOfOtherLayouts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, digitOnKey);
    QFETCH(char, letterOnKey);
    QFETCH(bool, latinLayout);
    QFETCH(Situation, situation);
    QFETCH(Effect, effect);
    TestProgram p;
    frmQuorvex *game = gameIn(p, situation);
    QVERIFY(game);
    p.random.lineUpCode(5, 5, 5, 5);
    const GameState before = game->state();
    const int draws = p.random.draws;
    const DesktopInPlace layout(std::make_unique<LayoutDesktop>(digitOnKey, letterOnKey, latinLayout));
    sendLayoutKey(QApplication::focusWidget(), key, modifiers, text);
    QCOMPARE(effectOf(p, game, before, draws), effect);
}

void KeyboardTest::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("focusIndex");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("held");
    QTest::addColumn<Effect>("effect");
    const int enter = Qt::Key_Enter, ret = Qt::Key_Return;
    auto row = [](const char *name, WindowId window, Situation situation, const char *focus, int index, int key,
                  Effect effect, bool held = false) {
        QTest::newRow(name) << window << situation << QString(focus) << index << key << held << effect;
    };
    const auto G = WindowId::Quorvex;
    row("game: I give up!", G, Situation::AfterAGuess, "cmdGiveUp", -1, ret, Effect::GaveUp);
    row("game: Credits", G, Situation::InPlayFullRow, "cmdCredits", -1, ret, Effect::CreditsShown);
    row("game: Instructions", G, Situation::InPlayFullRow, "cmdInstruction", -1, ret, Effect::InstructionsShown);
    row("game: Exit", G, Situation::InPlayFullRow, "cmdExit", -1, ret, Effect::Ended);
    row("game: keypad Enter on Credits", G, Situation::InPlayFullRow, "cmdCredits", -1, enter, Effect::CreditsShown);
    row("game: START GAME", G, Situation::Idle, "cmdStartgame", -1, ret, Effect::Started);
    row("game: the open row's guess", G, Situation::InPlayFullRow, "cmdGuess", 0, ret, Effect::Scored);
    row("game: a scored row's guess guesses the open row", G, Situation::ReviewingWithAFullRow, "cmdGuess", 0, ret,
        Effect::Scored);
    row("game: held on I give up!", G, Situation::AfterAGuess, "cmdGiveUp", -1, ret, Effect::Nothing, true);
    row("game: held on Credits", G, Situation::InPlayFullRow, "cmdCredits", -1, ret, Effect::Nothing, true);
    const auto W = WindowId::WelcomePage, I = WindowId::Instruction;
    row("welcome: ENTER GAME", W, Situation::Idle, "cmdEnter", -1, ret, Effect::GameShown);
    row("welcome: keypad Enter on ENTER GAME", W, Situation::Idle, "cmdEnter", -1, enter, Effect::GameShown);
    row("welcome: INSTRUCTIONS", W, Situation::Idle, "cmdInstructions", -1, ret, Effect::InstructionsShown);
    row("welcome: EXIT", W, Situation::Idle, "cmdExit", -1, ret, Effect::Ended);
    row("welcome: held on ENTER GAME", W, Situation::Idle, "cmdEnter", -1, ret, Effect::Nothing, true);
    row("instructions: To the Game", I, Situation::Idle, "cmdBacktoGame", -1, ret, Effect::GameShown);
    row("instructions: Exit", I, Situation::Idle, "cmdExit", -1, enter, Effect::Ended);
    row("instructions: held on Exit", I, Situation::Idle, "cmdExit", -1, ret, Effect::Nothing, true);
    row("credits: OK", WindowId::About, Situation::Idle, "cmdOK", -1, ret, Effect::CreditsClosed);
}

void KeyboardTest::returnPressesTheFocusedButton()
{
    QFETCH(WindowId, window);
    QFETCH(Situation, situation);
    QFETCH(QString, focus);
    QFETCH(int, focusIndex);
    QFETCH(int, key);
    QFETCH(bool, held);
    QFETCH(Effect, effect);
    TestProgram p;
    frmQuorvex *game = nullptr;
    Form *form = nullptr;
    if (window == WindowId::Quorvex) {
        form = game = gameIn(p, situation);
    } else {
        form = p.open(window);
        QVERIFY(QTest::qWaitForWindowActive(form));
    }
    QVERIFY(form);
    QWidget *target = form->controls().widget(focus, focusIndex);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    p.random.lineUpCode(5, 5, 5, 5);
    const GameState before = game ? game->state() : GameState{};
    const int draws = p.random.draws;
    const int modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    sendKey(target, key, modifiers, held);
    Effect seen;
    if (window == WindowId::Quorvex)
        seen = effectOf(p, game, before, draws);
    else if (p.ended)
        seen = Effect::Ended;
    else if (window == WindowId::About)
        seen = p.window(WindowId::About) ? Effect::Nothing : Effect::CreditsClosed;
    else if (window != WindowId::Instruction && shown(p, WindowId::Instruction))
        seen = Effect::InstructionsShown;
    else if (shown(p, WindowId::Quorvex))
        seen = Effect::GameShown;
    else
        seen = Effect::Nothing;
    QCOMPARE(seen, effect);
}

// A key held down on X11 repeats as a release and a press with one
// timestamp.  Qt marks them only when both are already waiting as it reads
// the release; on a busy machine it may not, and the pair arrives as two
// plain events.  The press must still count as a repeat.
void KeyboardTest::aRepeatIsTheSameKeyAtTheTimeOfItsRelease_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("keyCode");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<qulonglong>("releasedAt");
    QTest::addColumn<qulonglong>("pressedAt");
    QTest::addColumn<Effect>("effect");
    const uint returnCode = 36, oneCode = 10;
    QTest::newRow("held Return, unmarked") << int(Qt::Key_Return) << returnCode << Situation::Ended << 700ull << 700ull
                                          << Effect::Nothing;
    QTest::newRow("Return pressed again") << int(Qt::Key_Return) << returnCode << Situation::Ended << 700ull << 760ull
                                          << Effect::Started;
    QTest::newRow("held F2, unmarked") << int(Qt::Key_F2) << 68u << Situation::Idle << 700ull << 700ull
                                       << Effect::Nothing;
    QTest::newRow("held 1 turns on") << int(Qt::Key_1) << oneCode << Situation::InPlayEmptyRow << 700ull << 700ull
                                     << Effect::FirstPegNavy;
}

void KeyboardTest::aRepeatIsTheSameKeyAtTheTimeOfItsRelease()
{
    QFETCH(int, key);
    QFETCH(uint, keyCode);
    QFETCH(Situation, situation);
    QFETCH(qulonglong, releasedAt);
    QFETCH(qulonglong, pressedAt);
    QFETCH(Effect, effect);
    TestProgram p;
    frmQuorvex *game = gameIn(p, situation);
    QVERIFY(game);
    p.random.lineUpCode(5, 5, 5, 5);
    const GameState before = game->state();
    const int draws = p.random.draws;
    // As the window system delivers them: to the window, with their times.
    const QString text = key == Qt::Key_1 ? QStringLiteral("1") : QString();
    for (auto [type, time] : {std::pair{QEvent::KeyRelease, releasedAt}, std::pair{QEvent::KeyPress, pressedAt}}) {
        QKeyEvent event(type, key, Qt::NoModifier, keyCode, 0, 0, text);
        event.setTimestamp(time);
        QApplication::sendEvent(game->windowHandle(), &event);
    }
    QCOMPARE(effectOf(p, game, before, draws), effect);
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

// A key as the window system sends it, queued for the window that the
// desktop gave the keys to, as Qt's platform plugins send them.
static void sendFromTheDesktop(QWindow *window, int key, const QString &text = QString())
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, type, key, Qt::NoModifier, text);
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The desktop gives the keys to the game window while its box is open (KWin
// does on a click into it, until the box asks for them back), and the
// player's next key comes for the game window: a digit must not set a peg
// there, and Return must answer the box rather than be lost.
void KeyboardTest::keysTheDesktopSendsToTheWindowUnderTheBoxReachTheBox()
{
    TestProgram p;
    frmQuorvex *game = gameIn(p, Situation::InPlayEmptyRow);
    QVERIFY(game);
    p.program.messages.setAnswerer({});
    BoxGuard guard;
    bool boxSeen = false, digitLeftItOpen = false, returnAnsweredIt = false;
    KeyCounter keysInTheGame;
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        boxSeen = true;
        game->installEventFilter(&keysInTheGame);
        sendFromTheDesktop(game->windowHandle(), Qt::Key_1, QStringLiteral("1"));
        digitLeftItOpen = box->isVisible();
        sendFromTheDesktop(game->windowHandle(), Qt::Key_Return, QStringLiteral("\r"));
        returnAnsweredIt = box->clickedButton() != nullptr;
        game->removeEventFilter(&keysInTheGame);
    });
    QTest::keyClick(game, Qt::Key_Return);   // an empty row: the box opens
    QVERIFY(boxSeen);
    QVERIFY(digitLeftItOpen);
    QVERIFY2(returnAnsweredIt && !guard.needed, "Return sent to the game window did not answer the box");
    QCOMPARE(keysInTheGame.presses, 0);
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
