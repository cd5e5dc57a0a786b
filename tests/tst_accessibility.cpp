#include <QAccessible>
#include <QAccessibleInterface>
#include <QRegularExpression>
#include <QSignalSpy>

#include "AccessibilityEvents.h"
#include "TestProgram.h"
#include "screens/frmInstruction.h"

Q_DECLARE_METATYPE(WindowId)

namespace {
// Where a screen reader's press comes: under an open box, or with none open.
enum class Box { None, Refusal, Win, Hint };
} // namespace
Q_DECLARE_METATYPE(Box)

namespace {
QAccessibleInterface *accessible(QWidget *w)
{
    return QAccessible::queryAccessibleInterface(w);
}
QString nameOf(QWidget *w) { return accessible(w)->text(QAccessible::Name); }
QString descriptionOf(QWidget *w) { return accessible(w)->text(QAccessible::Description); }

// Everything an accessibility inspector can read of a window, one line per node.
void describeTree(QAccessibleInterface *node, const QPoint &origin, QStringList &lines, int depth = 0)
{
    const QRect rect = node->rect().translated(-origin);
    lines << QStringLiteral("%1%2 | %3 | %4 | role %5 | state %6 | %7,%8 %9x%10 | actions %11")
                 .arg(QString(depth, ' '), node->text(QAccessible::Name), node->text(QAccessible::Description),
                      node->text(QAccessible::Value))
                 .arg(node->role())
                 .arg(QString::number(quint64(node->state().invisible) | quint64(node->state().focused) << 1))
                 .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                 .arg(node->actionInterface() ? node->actionInterface()->actionNames().join(',') : QString());
    for (int i = 0; i < node->childCount(); ++i)
        describeTree(node->child(i), origin, lines, depth + 1);
}

QStringList treeOfACoveredGame(int c1, int c2, int c3, int c4)
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    p.random.lineUpCode(c1, c2, c3, c4);
    game->cmdStartgame_Click();
    QStringList lines;
    describeTree(accessible(game), game->mapToGlobal(QPoint(0, 0)), lines);
    return lines;
}

void press(QWidget *control)
{
    accessible(control)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Presses `control` as a screen reader does and returns once the press has
// arrived.  An image takes it at once; a button goes down and clicks 100 ms
// later, from a timer, after which its handler (connected first) has run.
// A button that did not go down (a disabled one) has no click coming.
void pressAndLetItArrive(QWidget *control)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button) {
        press(control);
        return;
    }
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    press(control);
    if (button->isDown())
        QVERIFY(clicks.wait(5000));
}

// Everything a press could change, to compare before and after.
struct Snapshot {
    GameState state;
    int draws;
    qsizetype messages;
    bool ended;
    QList<bool> visible;
    bool operator==(const Snapshot &) const = default;
};

// The game window is gone once the program has ended.
Snapshot snapshot(const TestProgram &p)
{
    QList<bool> visible;
    for (WindowId id : {WindowId::WelcomePage, WindowId::Instruction, WindowId::Quorvex, WindowId::About})
        visible << (p.window(id) && p.window(id)->isVisible());
    return {p.game() ? p.game()->state() : GameState{}, p.random.draws, p.messages.size(), p.ended, visible};
}

// One scored row, then the code is given away.
void guessOnceAndGiveUp(frmQuorvex *game)
{
    game->imgUserPeg1_Click(0);
    game->imgUserPeg2_Click(0);
    game->imgUserPeg3_Click(0);
    game->imgUserPeg4_Click(0);
    game->cmdGuess_Click(0);
    game->cmdGiveUp_Click();
}

QStringList codePegNames(frmQuorvex *game)
{
    QStringList names;
    for (const char *name : {"imgComp_1stPeg", "imgComp_2ndPeg", "imgComp_3rdPeg", "imgComp_4thPeg"})
        names << nameOf(game->controls().widget(name));
    return names;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void controlsHaveTheirNames_data();
    void controlsHaveTheirNames();
    void guessPegNameFollowsItsColour();
    void guessPegIsPressedThroughItsClick();
    void countLabelsSayTheirNumbers();
    void pressesNoPlayerCouldMake_data();
    void pressesNoPlayerCouldMake();
    void codePegsThroughAGame();
    void codePegNamesAsAScreenReaderHearsThem();
    void eventsAreRecordedByType_data();
    void eventsAreRecordedByType();
    void coveredCodeGivesNothingAway();
};

void AccessibilityTest::controlsHaveTheirNames_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    auto row = [](WindowId w, const char *control, int index, const QString &name, const QString &description) {
        QTest::addRow("%s(%d)", control, index) << w << QString(control) << index << name << description;
    };
    const WindowId welcome = WindowId::WelcomePage, game = WindowId::Quorvex;
    row(welcome, "cmdEnter", -1, "Enter game", "Let's play!");
    row(welcome, "cmdInstructions", -1, "Instructions", "Read instructions first");
    row(welcome, "cmdExit", -1, "Exit", "Exit game");
    row(game, "cmdStartgame", -1, "Start game", "Press Start Game");
    row(game, "cmdGuess", 0, "Guess row 1", "Set your guess");
    row(game, "cmdGuess", 9, "Guess row 10", "Set your guess");
    row(game, "cmdGiveUp", -1, "I give up!", "See Answer");
    row(game, "cmdInstruction", -1, "Instructions", "Look at the instructions");
    row(game, "cmdExit", -1, "Exit", "Exit the Game");
    row(game, "cmdCredits", -1, "Credits", "");
    row(game, "imgUserPeg1", 0, "Row 1, peg 1: empty", "Press 1 to change the colour");
    row(game, "imgUserPeg4", 9, "Row 10, peg 4: empty", "Press 4 to change the colour");
    const QStringList colours = {"Navy", "Sky", "Green", "Red", "White", "Yellow"};
    for (int v = 1; v <= 6; ++v)
        row(game, "imgpeg", v, colours[v - 1] + " Kobbo: hint", "");
    row(game, "imgComp_1stPeg", -1, "Code peg 1", "");
    row(game, "Image1", -1, "Row 1", "");
    row(game, "Image10", -1, "Row 10", "");
    // The pictures only have to say what they show; they must say something.
    for (const char *picture : {"Image11", "Image12", "imgClue"})
        row(game, picture, -1, "*", "");
    row(welcome, "Image1", -1, "*", "");
    // The rules picture tells a screen reader the rules it shows.
    row(WindowId::Instruction, "Image1", -1, "*", frmInstruction::Rules);
    row(WindowId::About, "Image1", -1, "*", "");
    row(WindowId::About, "picIcon", -1, "*", "");
}

void AccessibilityTest::controlsHaveTheirNames()
{
    QFETCH(WindowId, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, description);
    TestProgram p;
    p.enterGame();
    Form *form = p.program.windows.show(window);
    QWidget *w = form->controls().widget(control, index);
    if (name == "*")
        QVERIFY2(nameOf(w).size() > 3, qPrintable(nameOf(w)));
    else
        QCOMPARE(nameOf(w), name);
    QCOMPARE(descriptionOf(w), description);
}

void AccessibilityTest::guessPegNameFollowsItsColour()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    QWidget *peg = game->controls().widget("imgUserPeg2", 0);
    QStringList names;
    for (int click = 0; click < 7; ++click) {
        game->imgUserPeg2_Click(0);
        names << nameOf(peg);
    }
    QCOMPARE(names, (QStringList{"Row 1, peg 2: Navy", "Row 1, peg 2: Sky", "Row 1, peg 2: Green",
                                 "Row 1, peg 2: Red", "Row 1, peg 2: White", "Row 1, peg 2: Yellow",
                                 "Row 1, peg 2: Navy"}));
}

// A screen reader presses a peg through the same click as the mouse: in
// play it turns the colour, before the start it does nothing.
void AccessibilityTest::guessPegIsPressedThroughItsClick()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QAccessibleInterface *peg = accessible(game->controls().widget("imgUserPeg3", 0));
    QCOMPARE(peg->role(), QAccessible::Button);
    QCOMPARE(peg->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    peg->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(game->state().GuessPeg3, 0);
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    peg->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(game->state().GuessPeg3, 1);
    QCOMPARE(peg->text(QAccessible::Name), "Row 1, peg 3: Navy");
    QCOMPARE(accessible(game->controls().widget("Image11"))->role(), QAccessible::Graphic);
}

// Each count says its own number, and the next game starts with counts that
// say nothing of the last one.
void AccessibilityTest::countLabelsSayTheirNumbers()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    const int guess[] = {1, 4, 2, 3};
    for (int position = 1; position <= 4; ++position)
        for (int click = 0; click < guess[position - 1]; ++click)
            clickOn(game->controls().widget(QStringLiteral("imgUserPeg%1").arg(position), 0));
    clickOn(game->controls().widget("cmdGuess", 0));
    LabelControl *right = game->controls().label("lblRightpegs", 0);
    LabelControl *colours = game->controls().label("lblRightcolours", 0);
    QCOMPARE(right->text(), "1");
    QCOMPARE(colours->text(), "3");
    QCOMPARE(nameOf(right), "Row 1: 1 in the right position");
    QCOMPARE(nameOf(colours), "Row 1: 3 right colour, wrong place");

    clickOn(game->controls().widget("cmdGiveUp"));
    p.random.lineUpCode(5, 6, 5, 6);
    clickOn(game->controls().widget("cmdStartgame"));
    QCOMPARE(nameOf(right), "Row 1: not scored yet");
    QCOMPARE(nameOf(colours), "Row 1: not scored yet");
}

void AccessibilityTest::pressesNoPlayerCouldMake_data()
{
    QTest::addColumn<Box>("box");
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    const WindowId game = WindowId::Quorvex, welcome = WindowId::WelcomePage;
    QTest::newRow("a peg under the refusal box") << Box::Refusal << game << "imgUserPeg1" << 0;
    QTest::newRow("START under the win box") << Box::Win << game << "cmdStartgame" << -1;
    QTest::newRow("a hint under a hint box") << Box::Hint << game << "imgpeg" << 3;
    QTest::newRow("Exit under the refusal box") << Box::Refusal << game << "cmdExit" << -1;
    QTest::newRow("Credits under a hint box") << Box::Hint << game << "cmdCredits" << -1;
    QTest::newRow("Exit of the hidden welcome window") << Box::None << welcome << "cmdExit" << -1;
    QTest::newRow("Enter of the hidden welcome window") << Box::None << welcome << "cmdEnter" << -1;
    QTest::newRow("the guess button of a hidden row") << Box::None << game << "cmdGuess" << 5;
    QTest::newRow("a peg of a hidden row") << Box::None << game << "imgUserPeg2" << 4;
    QTest::newRow("the disabled give-up button") << Box::None << game << "cmdGiveUp" << -1;
}

// A screen reader's press acts only where a player's click could: never
// under an open box, nor on a control that is hidden, disabled or in a
// hidden window.  A press under a box changes nothing while the box is open,
// asks for no second box, and is not done later either: once the box has
// closed and its handler has returned, the windows and the program's end
// are still as they were.
void AccessibilityTest::pressesNoPlayerCouldMake()
{
    QFETCH(Box, box);
    QFETCH(WindowId, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    // A box asked for under an open one is a press that got past the first.
    QTest::failOnWarning(QRegularExpression("a box is already open"));
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    p.random.lineUpCode(1, 2, 3, 4);
    game->cmdStartgame_Click();
    // A code stands ready, so that a start that should not happen shows in
    // the draws.
    p.random.lineUpCode(4, 3, 2, 1);
    QWidget *target = p.window(window)->controls().widget(control, index);
    std::optional<Snapshot> before, after;
    auto pressAndCompare = [&] {
        before = snapshot(p);
        pressAndLetItArrive(target);
        after = snapshot(p);
    };
    switch (box) {
    case Box::None:
        pressAndCompare();
        break;
    case Box::Refusal:
        p.onMessage = [&](const QString &) { pressAndCompare(); };
        clickOn(game->controls().widget("cmdGuess", 0));
        break;
    case Box::Win:
        p.onMessage = [&](const QString &) {
            QVERIFY(game->state().Solved);
            pressAndCompare();
        };
        for (int position = 1; position <= 4; ++position)
            for (int click = 0; click < position; ++click)
                clickOn(game->controls().widget(QStringLiteral("imgUserPeg%1").arg(position), 0));
        clickOn(game->controls().widget("cmdGuess", 0));
        break;
    case Box::Hint:
        p.onMessage = [&](const QString &) { pressAndCompare(); };
        clickOn(game->controls().widget("imgpeg", 2));
        break;
    }
    p.onMessage = {};
    QVERIFY(before && after);
    QVERIFY2(*before == *after, "the press changed the game, the windows, the messages or the end");
    QCOMPARE(p.messages.size(), box == Box::None ? 0 : 1);
    // The box's own handler has returned: nothing the press asked for
    // happens now either.
    const Snapshot afterTheBox = snapshot(p);
    QCOMPARE(afterTheBox.ended, false);
    QCOMPARE(afterTheBox.visible, before->visible);
    QCOMPARE(afterTheBox.draws, before->draws);
}

void AccessibilityTest::codePegsThroughAGame()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    game->timTimer_Timer();
    QCOMPARE(codePegNames(game), (QStringList{"Code peg 1", "Code peg 2", "Code peg 3", "Code peg 4"}));
    p.random.lineUpCode(6, 1, 5, 2);
    game->cmdStartgame_Click();
    QCOMPARE(codePegNames(game),
             (QStringList{"Code peg 1: hidden", "Code peg 2: hidden", "Code peg 3: hidden", "Code peg 4: hidden"}));
    guessOnceAndGiveUp(game);
    QCOMPARE(codePegNames(game),
             (QStringList{"Code peg 1: Yellow", "Code peg 2: Navy", "Code peg 3: White", "Code peg 4: Sky"}));
    game->timTimer_Timer();
    QCOMPARE(codePegNames(game), (QStringList{"Code peg 1", "Code peg 2", "Code peg 3", "Code peg 4"}));
}

// What a screen reader is told of the code pegs through a game, in order:
// nothing while they rotate, "hidden" at once when the cover closes, the
// code when it opens, and their plain names again when they rotate.  No
// name is told twice, and none under the cover names a colour.
void AccessibilityTest::codePegNamesAsAScreenReaderHearsThem()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    AccessibilityEvents events({QAccessible::NameChanged});
    for (int tick = 0; tick < 12; ++tick)
        game->timTimer_Timer();
    QCOMPARE(events.take().size(), 0);

    p.random.lineUpCode(6, 1, 5, 2);
    game->cmdStartgame_Click();
    guessOnceAndGiveUp(game);
    for (int tick = 0; tick < 12; ++tick)
        game->timTimer_Timer();

    const char *pegs[] = {"imgComp_1stPeg", "imgComp_2ndPeg", "imgComp_3rdPeg", "imgComp_4thPeg"};
    const QString code[] = {"Yellow", "Navy", "White", "Sky"};
    for (int position = 1; position <= 4; ++position) {
        const QString peg = QStringLiteral("Code peg %1").arg(position);
        QCOMPARE(events.namesOf(game->controls().widget(pegs[position - 1])),
                 (QStringList{peg + ": hidden", peg + ": " + code[position - 1], peg}));
    }
}

// The tests' recorder keeps the kinds of event it was asked for and no
// other: a game also moves the focus and shows notifications, and a test of
// names must not count those.
void AccessibilityTest::eventsAreRecordedByType_data()
{
    QTest::addColumn<QList<QAccessible::Event>>("types");
    QTest::addColumn<bool>("namesOnly");
    QTest::newRow("name changes") << QList<QAccessible::Event>{QAccessible::NameChanged} << true;
    QTest::newRow("every type") << QList<QAccessible::Event>{} << false;
}

void AccessibilityTest::eventsAreRecordedByType()
{
    QFETCH(QList<QAccessible::Event>, types);
    QFETCH(bool, namesOnly);
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    AccessibilityEvents events(types);
    p.random.lineUpCode(6, 1, 5, 2);
    game->cmdStartgame_Click();
    guessOnceAndGiveUp(game);
    QVERIFY(!events.of(QAccessible::NameChanged).isEmpty());
    QCOMPARE(events.of(QAccessible::NameChanged).size() == events.size(), namesOnly);
}

// An accessibility inspector must not be a way to cheat: under the cover,
// two games with different codes look the same in the whole tree.
void AccessibilityTest::coveredCodeGivesNothingAway()
{
    const QStringList yellowCode = treeOfACoveredGame(6, 6, 6, 6);
    const QStringList otherCode = treeOfACoveredGame(1, 2, 3, 4);
    QCOMPARE(yellowCode.size(), otherCode.size());
    for (int i = 0; i < yellowCode.size(); ++i)
        QCOMPARE(yellowCode[i], otherCode[i]);
    QVERIFY(yellowCode.filter("Code peg 1: hidden").size() == 1);
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
