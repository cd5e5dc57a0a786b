/*
 * Plays the game window through simulated clicks and direct handler calls, then checks what the
 * player would see against the rules state, the messages and the timer. Each test creates a
 * TestProgram and then a Board on it, which opens the game window. From there `start` fixes the
 * secret code and clicks the start button, and `guess` fills the open row peg by peg and submits
 * it. The code has to be lined up before the start click, since starting a game draws it. Messages
 * pile up in the program's list over a whole test, so the later checks compare the full list or
 * its size.
 */
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include <tuple>

#include "TestProgram.h"

namespace {
using Guess = QList<int>;

// The game window of a running program, with the helpers a player's hands need.
class Board {
public:
    explicit Board(TestProgram &p) : program(p), form(p.enterGame()) {}

    // Positions count from 1 and are part of the control's name, while rows count from 0 and are
    // the index: `peg(2, 0)` is `imgUserPeg2` with index 0.
    ImageControl *peg(int position, int row) const
    {
        return form->controls().image(QStringLiteral("imgUserPeg%1").arg(position), row);
    }
    PictureButton *guessButton(int row) const { return form->controls().button("cmdGuess", row); }
    PictureButton *button(const char *name) const { return form->controls().button(name); }
    LabelControl *label(const char *name, int row) const { return form->controls().label(name, row); }
    // `position` must be 1 to 4; anything else reads outside the name table.
    ImageControl *codePeg(int position) const
    {
        static const char *names[] = {"imgComp_1stPeg", "imgComp_2ndPeg", "imgComp_3rdPeg", "imgComp_4thPeg"};
        return form->controls().image(names[position - 1]);
    }
    ShapeControl *cover() const { return form->controls().shape("shpCover"); }
    QTimer *timer() const { return form->controls().timer("timTimer"); }

    // The colour whose picture an image shows: 0 for the empty peg, -1 for none.
    int colourOf(ImageControl *image) const
    {
        // Equal cache keys mean that two pixmaps share the same data, so this finds the holder
        // whose picture was assigned, not one that merely looks alike. A pixel-for-pixel copy made
        // separately would give -1.
        for (int v = 0; v <= 6; ++v) {
            if (image->picture().cacheKey() == form->controls().image("imgpeg", v)->picture().cacheKey())
                return v;
        }
        return -1;
    }
    // Reads the pictures the code pegs hold, whether or not they can be seen, so it also works
    // while the cover lies over them.
    QList<int> codeShown() const
    {
        return {colourOf(codePeg(1)), colourOf(codePeg(2)), colourOf(codePeg(3)), colourOf(codePeg(4))};
    }

    // The click returns only once the cover has finished sliding, so callers can use the first row
    // at once without waiting.
    void start(const Guess &code)
    {
        program.random.lineUpCode(code[0], code[1], code[2], code[3]);
        clickOn(button("cmdStartgame"));
    }
    // Clicks each peg of the open row until it shows the colour, then guesses.
    void enter(const Guess &colours)
    {
        // One click moves a peg one colour on, so the colour number is also the click count, but
        // only from an empty peg. {3, 0, 1, 0} clicks the first peg three times and the third
        // once; a second call in the same row would add to the colours already there.
        const int row = form->state().CurrentRow;
        for (int position = 1; position <= 4; ++position)
            for (int click = 0; click < colours[position - 1]; ++click)
                clickOn(peg(position, row));
    }
    void guess(const Guess &colours)
    {
        const int row = form->state().CurrentRow;
        enter(colours);
        clickOn(guessButton(row));
    }

    // Both members are borrowed: the TestProgram has to be declared before the Board and outlive
    // it.
    TestProgram &program;
    frmQuorvex *form;
};

// Asks for the widget's own hidden flag. `isVisible()` would also be false for a child whose
// window is not on the screen, and so would not tell the two cases apart.
bool shown(QWidget *w) { return !w->isHidden(); }
} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a `_data` partner once for
// each row of that table. The tests share no state, because each builds its own program.
class GameWindowTest : public QObject {
    Q_OBJECT
private slots:
    void loadLeavesTheBoardIdle();
    void incompleteGuessIsRefused_data();
    void incompleteGuessIsRefused();
    void earlierRowsIgnoreClicks();
    void winInTheThirdRow();
    void missInTheTenthRowShowsItsNumbersBeforeTheMessage();
    void giveUpAfterTwoGuesses();
    void secondGameClearsTheBoard();
    void finishedGameIgnoresPegClicks_data();
    void finishedGameIgnoresPegClicks();
    void hintsAnswerInEveryState();
    void focusFollowsTheGame();
    void keysAfterAStartByMouseKeepTheGame_data();
    void keysAfterAStartByMouseKeepTheGame();
    void handlersAskThePhaseFirst_data();
    void handlersAskThePhaseFirst();

    void attractSequence();
    void attractResumesWhereItStopped();

    void coverSlideStepsAndTiming();
    void inputDuringTheSlideWaitsForItsEnd();

    void fullCoverHidesTheCodePegs();
    void countDigitsStandInTheBoardWindows();
    void thirdHintPegFromTheLeftIsColourFour();
    void pictureHoldersAreNeverSeen();
    void pegsTakeTheirPicturesSize();
    void disabledButtonShowsItsPictureGreyed();
};

void GameWindowTest::loadLeavesTheBoardIdle()
{
    TestProgram p;
    Board b(p);
    QVERIFY(b.timer()->isActive());
    QVERIFY(!shown(b.cover()));
    QVERIFY(shown(b.button("cmdStartgame")));
    QVERIFY(!b.button("cmdGiveUp")->isEnabled());
    for (int row = 0; row < 10; ++row) {
        QVERIFY(!shown(b.guessButton(row)));
        QVERIFY(!shown(b.label("lblRightpegs", row)));
        for (int position = 1; position <= 4; ++position) {
            QVERIFY(!shown(b.peg(position, row)));
            QCOMPARE(b.colourOf(b.peg(position, row)), 0);
        }
    }
    // Before the first tick of the rotation the code pegs hold none of the seven peg pictures,
    // which `colourOf` reports as -1 and not as 0, the empty peg.
    QCOMPARE(b.codeShown(), (QList<int>{-1, -1, -1, -1}));
}

void GameWindowTest::incompleteGuessIsRefused_data()
{
    QTest::addColumn<Guess>("colours");
    QTest::newRow("nothing chosen") << Guess{0, 0, 0, 0};
    QTest::newRow("last position empty") << Guess{1, 2, 3, 0};
    // With the last row, this shows that a gap counts wherever it stands, not just at the end of
    // the row.
    QTest::newRow("first position empty") << Guess{0, 2, 3, 4};
}

void GameWindowTest::incompleteGuessIsRefused()
{
    QFETCH(Guess, colours);
    TestProgram p;
    Board b(p);
    b.start({1, 2, 3, 4});
    b.guess(colours);
    QCOMPARE(p.messages, QStringList{"Choose a colour for each position!"});
    // Giving up becomes possible with the first counted guess, so a refused one must leave the
    // button disabled, along with the count and the row.
    QVERIFY(!b.button("cmdGiveUp")->isEnabled());
    QCOMPARE(b.form->state().GuessCount, 0);
    QCOMPARE(b.form->state().CurrentRow, 0);
    QVERIFY(!shown(b.label("lblRightpegs", 0)));
}

void GameWindowTest::earlierRowsIgnoreClicks()
{
    TestProgram p;
    Board b(p);
    b.start({1, 2, 3, 4});
    b.guess({4, 3, 2, 1});
    QCOMPARE(b.form->state().CurrentRow, 1);
    // The old row's button stays on show, so the clicks below do reach a visible control and must
    // be turned away because of their row.
    QVERIFY(shown(b.guessButton(0)));

    const int shownBefore = b.colourOf(b.peg(2, 0));
    clickOn(b.peg(2, 0));
    clickOn(b.guessButton(0));
    QCOMPARE(b.colourOf(b.peg(2, 0)), shownBefore);
    // The state holds the choices of the open row only. A click on row 0 that got through would
    // show up here as a colour chosen in row 1.
    QCOMPARE(b.form->state().GuessPeg2, 0);
    QCOMPARE(b.form->state().GuessCount, 1);
    // Row 1 is still empty, so an old GUESS button that acted would have brought the message about
    // choosing a colour for each position.
    QVERIFY(p.messages.isEmpty());
}

void GameWindowTest::winInTheThirdRow()
{
    TestProgram p;
    Board b(p);
    b.start({1, 2, 3, 4});
    // Against the code 1 2 3 4 the first 1 is in position and the other three find no peg left to
    // match, giving 1 and 0. The next guess, 4 3 2 1, has every colour in the wrong place, giving
    // 0 and 4.
    b.guess({1, 1, 1, 1});
    b.guess({4, 3, 2, 1});
    b.guess({1, 2, 3, 4});

    QCOMPARE(p.messages, QStringList{"you've solved the game in 3 guesse(s)"});
    QCOMPARE(b.label("lblRightpegs", 0)->text(), "1");
    QCOMPARE(b.label("lblRightcolours", 0)->text(), "0");
    QCOMPARE(b.label("lblRightpegs", 1)->text(), "0");
    QCOMPARE(b.label("lblRightcolours", 1)->text(), "4");
    QVERIFY(shown(b.label("lblRightpegs", 1)) && shown(b.label("lblRightcolours", 1)));
    // The winning row gets no numbers, though its pegs and button stay visible, and no fourth row
    // opens.
    QVERIFY(!shown(b.label("lblRightpegs", 2)) && !shown(b.label("lblRightcolours", 2)));
    QVERIFY(shown(b.guessButton(2)) && shown(b.peg(1, 2)));
    QVERIFY(!shown(b.guessButton(3)));
    QVERIFY(!shown(b.cover()));
    QCOMPARE(b.codeShown(), (QList<int>{1, 2, 3, 4}));
    QVERIFY(shown(b.button("cmdStartgame")));
    QCOMPARE(b.button("cmdStartgame")->picture().cacheKey(),
             b.form->controls().image("imgAgain")->picture().cacheKey());
    QVERIFY(!b.button("cmdGiveUp")->isEnabled());
    QVERIFY(b.timer()->isActive());
}

void GameWindowTest::missInTheTenthRowShowsItsNumbersBeforeTheMessage()
{
    TestProgram p;
    Board b(p);
    b.start({6, 6, 5, 5});
    // Each flag starts at the value that fails, so the test cannot pass if the message never
    // comes.
    bool numbersFirst = false, coverGone = false, timerStill = true;
    // The hook runs while the message is open, which makes it the one place where the order of
    // numbers, cover, timer and message can be observed.
    p.onMessage = [&](const QString &) {
        numbersFirst = shown(b.label("lblRightpegs", 9)) && b.label("lblRightpegs", 9)->text() == "1"
            && b.label("lblRightcolours", 9)->text() == "1";
        coverGone = !shown(b.cover());
        timerStill = b.timer()->isActive();
    };
    // The first nine guesses share no colour with 6 6 5 5. In the tenth, 6 5 1 1, the 6 is in
    // position and the 5 matches one of the code's last two pegs, hence 1 and 1.
    for (int row = 0; row < 10; ++row)
        b.guess(row < 9 ? Guess{1, 1, 1, 1} : Guess{6, 5, 1, 1});
    QCOMPARE(p.messages, QStringList{"sorry, better luck next game"});
    QVERIFY(numbersFirst);
    QVERIFY(coverGone);
    QVERIFY2(!timerStill, "the rotation must not resume while the message is open");
    QVERIFY(b.timer()->isActive());
    QCOMPARE(b.codeShown(), (QList<int>{6, 6, 5, 5}));
}

void GameWindowTest::giveUpAfterTwoGuesses()
{
    TestProgram p;
    Board b(p);
    b.start({3, 3, 2, 2});
    QVERIFY(!b.button("cmdGiveUp")->isEnabled());
    b.guess({1, 1, 1, 1});
    QVERIFY(b.button("cmdGiveUp")->isEnabled());
    b.guess({2, 2, 2, 2});
    QList<int> codeAtMessage;
    // Captured during the message, because the rotation overwrites the code pegs soon after it
    // closes.
    p.onMessage = [&](const QString &) { codeAtMessage = b.codeShown(); };
    clickOn(b.button("cmdGiveUp"));

    QCOMPARE(p.messages, QStringList{"Why are you giving up already?"});
    QCOMPARE(codeAtMessage, (QList<int>{3, 3, 2, 2}));
    QVERIFY(!shown(b.cover()));
    QVERIFY(!b.button("cmdGiveUp")->isEnabled());
    // Two guesses used up rows 0 and 1; giving up does not move on to another row.
    QCOMPARE(b.form->state().CurrentRow, 2);
    // After the message the code pegs rotate again within one interval.
    QVERIFY(b.timer()->isActive());
    QCOMPARE(b.timer()->interval(), 100);
    // The rotation shows four successive colours, never a repeated one, so any tick differs from 3
    // 3 2 2. The limit of 500 ms leaves room for several intervals of 100 ms.
    QTRY_VERIFY_WITH_TIMEOUT(b.codeShown() != (QList<int>{3, 3, 2, 2}), 500);
}

void GameWindowTest::secondGameClearsTheBoard()
{
    TestProgram p;
    Board b(p);
    b.start({1, 2, 3, 4});
    b.guess({2, 2, 2, 2});
    b.guess({1, 2, 3, 4});
    const qint64 startAgain = b.form->controls().image("imgAgain")->picture().cacheKey();
    QCOMPARE(b.button("cmdStartgame")->picture().cacheKey(), startAgain);

    b.start({5, 5, 5, 5});
    // The start button keeps its second picture through the new game although it is hidden now; it
    // does not go back to the first one.
    QCOMPARE(b.button("cmdStartgame")->picture().cacheKey(), startAgain);
    QVERIFY(!shown(b.button("cmdStartgame")));
    QCOMPARE(b.form->state().CurrentRow, 0);
    for (int row = 0; row < 10; ++row) {
        QVERIFY(!shown(b.label("lblRightpegs", row)));
        QVERIFY(!shown(b.label("lblRightcolours", row)));
        // Only the first row may be open again. The old game had reached the third, so leftovers
        // in rows 1 and 2 would fail here.
        QCOMPARE(shown(b.guessButton(row)), row == 0);
        for (int position = 1; position <= 4; ++position) {
            QCOMPARE(shown(b.peg(position, row)), row == 0);
            QCOMPARE(b.colourOf(b.peg(position, row)), 0);
        }
    }
    QVERIFY(shown(b.cover()));
    QCOMPARE(p.random.seeds, 3);   // load, first start, second start

    b.guess({2, 2, 2, 2});
    // The one message is the first game's win; a complete miss in row 0 adds none.
    QVERIFY(p.messages.size() == 1);
    QCOMPARE(b.button("cmdStartgame")->picture().cacheKey(), startAgain);
}

void GameWindowTest::finishedGameIgnoresPegClicks_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("after a win") << "win";
    QTest::newRow("after a loss") << "loss";
    QTest::newRow("after giving up") << "give up";
}

void GameWindowTest::finishedGameIgnoresPegClicks()
{
    QFETCH(QString, ending);
    TestProgram p;
    Board b(p);
    b.start({2, 2, 2, 2});
    if (ending == "win") {
        b.guess({2, 2, 2, 2});
    } else if (ending == "loss") {
        for (int row = 0; row < 10; ++row)
            b.guess({1, 1, 1, 1});
    } else {
        b.guess({1, 1, 1, 1});
        // Leaves the row half filled, so that a peg click or a guess getting through after the end
        // would change a colour or bring a second message.
        b.enter({3, 3, 0, 0});
        clickOn(b.button("cmdGiveUp"));
    }
    // Caps the index at 9, the last row, in case the state counts past it after ten guesses.
    const int row = std::min<int>(b.form->state().CurrentRow, 9);
    QList<int> before;
    for (int position = 1; position <= 4; ++position)
        before << b.colourOf(b.peg(position, row));
    // Taken by value, so that the comparison below sets the state before the clicks against the
    // state after them and not against itself.
    const GameState state = b.form->state();
    for (int position = 1; position <= 4; ++position)
        clickOn(b.peg(position, row));
    clickOn(b.guessButton(row));
    for (int position = 1; position <= 4; ++position)
        QCOMPARE(b.colourOf(b.peg(position, row)), before[position - 1]);
    QVERIFY(b.form->state() == state);
    QCOMPARE(p.messages.size(), 1);
}

void GameWindowTest::hintsAnswerInEveryState()
{
    TestProgram p;
    Board b(p);
    clickOn(b.form->controls().image("imgClue"));
    b.start({1, 2, 3, 4});
    // A half-filled row is the state most easily disturbed; the checks at the end show that
    // clicking for hints changes neither the chosen colours nor the count.
    b.enter({3, 0, 1, 0});
    clickOn(b.form->controls().image("Image12"));
    // The `imgpeg` controls serve twice: they answer clicks with hints and hold the pictures that
    // `colourOf` compares with.
    clickOn(b.form->controls().image("imgpeg", 5));
    QCOMPARE(p.messages, (QStringList{
        "Clue: click on the pegs to change the colours.",
        "Visit Detective Kobbo's Agency at : http://kobbo-agency.example.org",
        "Think VERY VERY HARD.  Just like me!",
    }));
    QCOMPARE(b.form->state().GuessPeg1, 3);
    QCOMPARE(b.form->state().GuessPeg3, 1);
    QCOMPARE(b.form->state().GuessCount, 0);
    QCOMPARE(b.colourOf(b.peg(1, 0)), 3);
}

void GameWindowTest::focusFollowsTheGame()
{
    TestProgram p;
    Board b(p);
    // Until one of the program's windows is active, `focusWidget()` is null and the comparisons
    // below would fail.
    QVERIFY(QTest::qWaitForWindowActive(b.form));
    QCOMPARE(QApplication::focusWidget(), b.button("cmdStartgame"));
    b.start({1, 2, 3, 4});
    QCOMPARE(QApplication::focusWidget(), b.guessButton(0));
    b.guess({4, 3, 2, 1});
    QCOMPARE(QApplication::focusWidget(), b.guessButton(1));
    b.guess({1, 2, 3, 4});
    QCOMPARE(QApplication::focusWidget(), b.button("cmdStartgame"));
}

void GameWindowTest::keysAfterAStartByMouseKeepTheGame_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    // Qt reports the keypad's Enter as a key of its own, apart from Return, so both need a row.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// One key press right after a start by mouse must not end the program: the
// focus has left the start button, and it must not have landed on Exit.
void GameWindowTest::keysAfterAStartByMouseKeepTheGame()
{
    QFETCH(int, key);
    TestProgram p;
    Board b(p);
    QVERIFY(QTest::qWaitForWindowActive(b.form));
    b.start({1, 2, 3, 4});
    // Goes to whatever holds the focus, as a real key press would. On the GUESS button of the
    // empty first row it brings at most a refusal, and the phase stays InPlay.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(!p.ended);
    QCOMPARE(p.game(), b.form);
    QCOMPARE(b.form->phase(), frmQuorvex::Phase::InPlay);
    QVERIFY(!shown(b.button("cmdStartgame")));
}

namespace {
enum class Entry { Start, Peg, Guess, GiveUp };
}
// The macro specialises a Qt template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)

void GameWindowTest::handlersAskThePhaseFirst_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<bool>("acts");
    const std::pair<Entry, const char *> entries[] = {
        {Entry::Start, "start"}, {Entry::Peg, "peg"}, {Entry::Guess, "guess"}, {Entry::GiveUp, "give up"}};
    // What each way in does: only a start before or after a game, only the
    // game's own moves in play, nothing at all while the cover slides.
    const std::pair<const char *, QList<Entry>> phases[] = {
        {"before the first start", {Entry::Start}},
        {"during the slide", {}},
        {"in play", {Entry::Peg, Entry::Guess, Entry::GiveUp}},
        {"after the end", {Entry::Start}},
    };
    // Crosses four phases with four ways in, sixteen rows in all. `acts` is true just where the
    // phase lists the entry: "peg, in play" is true, "peg, during the slide" false.
    for (const auto &[phase, acting] : phases)
        for (const auto &[entry, name] : entries)
            QTest::addRow("%s, %s", name, phase) << QString(phase) << entry << acting.contains(entry);
}

void GameWindowTest::handlersAskThePhaseFirst()
{
    QFETCH(QString, phase);
    QFETCH(Entry, entry);
    QFETCH(bool, acts);
    TestProgram p;
    Board b(p);
    frmQuorvex *form = b.form;
    // Calls the handlers directly, past any hidden or disabled control, so what is tested is the
    // handler's own check of the phase.
    auto call = [&] {
        const int row = form->state().CurrentRow;
        switch (entry) {
        case Entry::Start: form->cmdStartgame_Click(); break;
        case Entry::Peg: form->imgUserPeg2_Click(row); break;
        case Entry::Guess: form->cmdGuess_Click(row); break;
        case Entry::GiveUp: form->cmdGiveUp_Click(); break;
        }
    };
    // Everything a call could change: the rules, the messages, the codes drawn, the phase.
    auto snapshot = [&] {
        // The tuple deduces plain value types and so holds copies; a snapshot taken before the
        // call is not changed by it.
        return std::tuple(form->state(), p.messages, p.random.draws, form->phase());
    };
    if (phase == "in play" || phase == "after the end") {
        b.start({1, 2, 3, 4});
        // One counted guess enables giving up, and the full row entered next lets a guess be
        // judged. After that, each of the three moves in play has something to change.
        b.guess({4, 3, 2, 1});
        b.enter({1, 1, 1, 1});
        if (phase == "after the end")
            clickOn(b.button("cmdGiveUp"));
    }
    // Supplies a code for the start that `call` may trigger; without it that start would have no
    // known code to draw.
    p.random.lineUpCode(5, 5, 5, 5);
    bool changed = false;
    if (phase == "during the slide") {
        QObject::connect(b.cover(), &ShapeControl::heightChanged, form, [&](int twips) {
            // The cover grows one twip at a time from 135 to 735, so 300 comes up once in a slide,
            // well inside it. The slot runs within the slide itself, before `start` returns.
            if (twips != 300)
                return;
            QCOMPARE(form->phase(), frmQuorvex::Phase::CoverClosing);
            const auto before = snapshot();
            call();
            changed = snapshot() != before;
        });
        b.start({1, 2, 3, 4});
    } else {
        const auto before = snapshot();
        call();
        changed = snapshot() != before;
    }
    QCOMPARE(changed, acts);
}

void GameWindowTest::attractSequence()
{
    TestProgram p;
    Board b(p);
    // With the timer stopped, only the ticks made by hand below move the rotation.
    b.timer()->stop();
    QList<QList<int>> seen;
    // Six ticks make a full round, each peg moving one colour on and 6 wrapping to 1; the seventh
    // must show the first picture again.
    for (int tick = 0; tick < 7; ++tick) {
        b.form->timTimer_Timer();
        seen << b.codeShown();
    }
    QCOMPARE(seen, (QList<QList<int>>{{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {4, 5, 6, 1},
                                       {5, 6, 1, 2}, {6, 1, 2, 3}, {1, 2, 3, 4}}));
}

void GameWindowTest::attractResumesWhereItStopped()
{
    TestProgram p;
    Board b(p);
    b.timer()->stop();
    for (int tick = 0; tick < 4; ++tick)
        b.form->timTimer_Timer();
    QCOMPARE(b.codeShown(), (QList<int>{4, 5, 6, 1}));
    b.start({3, 3, 3, 3});
    QVERIFY(!b.timer()->isActive());
    b.guess({3, 3, 3, 3});
    QCOMPARE(b.codeShown(), (QList<int>{3, 3, 3, 3}));
    b.form->timTimer_Timer();
    // The rotation goes on from its own place, not from the pegs on show: four ticks ended at 4 5
    // 6 1, so the fifth gives 5 6 1 2, although the finished game left 3 3 3 3 there.
    QCOMPARE(b.codeShown(), (QList<int>{5, 6, 1, 2}));
}

void GameWindowTest::coverSlideStepsAndTiming()
{
    TestProgram p;
    Board b(p);
    QList<int> heights;
    QObject::connect(b.cover(), &ShapeControl::heightChanged, [&](int twips) { heights << twips; });
    b.form->setCoverSlideTime(frmQuorvex::CoverSlideTime);
    b.form->show();
    // Waiting for the window to appear first keeps that time out of the measurement.
    QVERIFY(QTest::qWaitForWindowExposed(b.form));
    QElapsedTimer clock;
    clock.start();
    b.start({1, 2, 3, 4});
    const qint64 elapsed = clock.elapsed();

    // One signal per twip with both ends counted: 735 - 135 + 1 = 601. The loop then rules out
    // skipped, repeated or reversed steps.
    QCOMPARE(heights.size(), 601);
    for (int i = 0; i < heights.size(); ++i)
        QCOMPARE(heights[i], 135 + i);
    QCOMPARE(b.cover()->heightTwips(), 735);
    // At 15 twips to a pixel, 735 twips are 49 pixels.
    QCOMPARE(b.cover()->height(), 49);
    QVERIFY2(elapsed >= 950 && elapsed <= 1100, qPrintable(QString("slide took %1 ms").arg(elapsed)));
}

void GameWindowTest::inputDuringTheSlideWaitsForItsEnd()
{
    TestProgram p;
    Board b(p);
    ImageControl *clue = b.form->controls().image("imgClue");
    QObject::connect(b.cover(), &ShapeControl::heightChanged, [&](int twips) {
        if (twips != 400)
            return;
        const QPointF at(10, 10);
        // Posted events wait in the queue and belong to Qt from then on. If the slide let the
        // queue run, the clue would answer before `start` returned.
        QCoreApplication::postEvent(clue, new QMouseEvent(QEvent::MouseButtonPress, at, clue->mapToGlobal(at),
                                                          Qt::LeftButton, Qt::LeftButton, {}));
        // `buttons` describes the state after the event, so the release names the left button as
        // its cause but none as still held.
        QCoreApplication::postEvent(clue, new QMouseEvent(QEvent::MouseButtonRelease, at, clue->mapToGlobal(at),
                                                          Qt::LeftButton, Qt::NoButton, {}));
    });
    b.start({1, 2, 3, 4});
    QVERIFY2(p.messages.isEmpty(), "nothing may run while the cover slides");
    QCOMPARE(b.cover()->heightTwips(), 735);
    QCoreApplication::processEvents();
    QCOMPARE(p.messages, QStringList{"Clue: click on the pegs to change the colours."});
}

void GameWindowTest::fullCoverHidesTheCodePegs()
{
    TestProgram p;
    Board b(p);
    b.start({6, 4, 2, 5});
    const QImage shot = rendered(b.form);
    const QColor fill(64, 0, 0), border(255, 192, 128);
    int checked = 0;
    for (int position = 1; position <= 4; ++position) {
        const QRect pegArea = b.codePeg(position)->geometry();
        // The pegs have their pictures' size, so scanning the control's rectangle covers the whole
        // picture.
        QCOMPARE(pegArea.size(), b.codePeg(position)->picture().size());
        for (int y = pegArea.top(); y <= pegArea.bottom(); ++y)
            for (int x = pegArea.left(); x <= pegArea.right(); ++x) {
                const QColor seen = shot.pixelColor(x, y);
                if (seen != fill && seen != border)
                    QFAIL(qPrintable(QString("code peg %1 shows at %2,%3").arg(position).arg(x).arg(y)));
                ++checked;
            }
    }
    // Guards against empty rectangles, with which the loops would check nothing and still pass.
    QVERIFY(checked > 4 * 30 * 30);
}

void GameWindowTest::countDigitsStandInTheBoardWindows()
{
    TestProgram p;
    Board b(p);
    b.start({1, 2, 3, 4});
    b.guess({1, 3, 2, 6});   // 1 in position, 2 in colour
    b.guess({1, 4, 3, 2});   // 2 in position, 2 in colour
    const QImage shot = rendered(b.form);
    const QImage board = QImage(Resources::picturePath("scoreboard")).convertToFormat(QImage::Format_RGB32);
    const QRect boardArea = b.form->controls().image("Image11")->geometry();
    // The board's own brightness under a window pixel, through its stretch.
    auto boardGray = [&](int x, int y) {
        // Multiplies before dividing: the offset is smaller than the area's width, so dividing
        // first would give 0 in integers. For an area 200 wide and a picture 400 wide, offset 50
        // maps to 50 * 400 / 200 = 100.
        return qGray(board.pixel((x - boardArea.left()) * board.width() / boardArea.width(),
                                 (y - boardArea.top()) * board.height() / boardArea.height()));
    };
    for (int row : {0, 1}) {
        for (const char *name : {"lblRightpegs", "lblRightcolours"}) {
            const QRect labelArea = b.label(name, row)->geometry();
            QRect digit;
            for (int y = labelArea.top(); y <= labelArea.bottom(); ++y)
                for (int x = labelArea.left(); x <= labelArea.right(); ++x) {
                    // A pixel belongs to the digit if it is bright in the window where the board
                    // itself is almost black, which keeps the bright ring from being taken for a
                    // digit. Uniting the single pixels grows their bounding rectangle from an
                    // empty one.
                    if (qGray(shot.pixel(x, y)) > 60 && boardGray(x, y) < 20)
                        digit |= QRect(x, y, 1, 1);
                }
            // Without this check a missing digit would leave an empty rectangle, and the loop
            // below would have nothing to reject.
            QVERIFY2(digit.width() >= 3 && digit.height() >= 6, name);
            // The digit is drawn over the board's black window, not over its ring.
            for (int y = digit.top(); y <= digit.bottom(); ++y)
                for (int x = digit.left(); x <= digit.right(); ++x) {
                    QVERIFY2(boardGray(x, y) < 40, qPrintable(QString("%1(%2) spills at %3,%4")
                                                                             .arg(name).arg(row).arg(x).arg(y)));
                }
        }
    }
}

void GameWindowTest::thirdHintPegFromTheLeftIsColourFour()
{
    TestProgram p;
    Board b(p);
    const QStringList expected = {
        "You have 10 chances to guess my code!",
        "Play this game to improve you're thinking skills!",
        "If you're confused, click on the INSTRUCTIONS button.",
        "You should only press the GIVE UP button if you REALLY give UP!",
        "Think VERY VERY HARD.  Just like me!",
        "Look at the numbers under the columns 'Kobbos in the right position' and 'colour correct Kobbos' "
        "for some clues.",
    };
    // Clicks places in the window, not named controls, so the answer comes from whatever lies on
    // top there. The slots are 40 pixels apart from x = 16, and the added 17 and 16 aim near the
    // middle of a peg.
    for (int slot = 0; slot < 6; ++slot)
        clickAt(b.form, QPoint(16 + 40 * slot + 17, 400 + 16));
    QCOMPARE(p.messages, expected);
    // The third slot, 16 + 40 * 2 = 96, holds colour 4: the pegs do not stand in the order of
    // their numbers, so the index cannot be worked out from the place.
    QCOMPARE(b.form->childAt(QPoint(96 + 17, 416)), b.form->controls().image("imgpeg", 4));
    QCOMPARE(b.form->childAt(QPoint(96 + 17, 416))->cursor().shape(), Qt::WhatsThisCursor);
}

void GameWindowTest::pictureHoldersAreNeverSeen()
{
    TestProgram p;
    Board b(p);
    for (QWidget *holder : {static_cast<QWidget *>(b.form->controls().image("imgAgain")),
                            static_cast<QWidget *>(b.form->controls().image("imgpeg", 0))}) {
        // The holders stand below the window's bottom edge, where they are clipped away; their
        // pictures can still be read from there.
        QVERIFY(holder->geometry().top() >= b.form->height());
        QVERIFY(!b.form->rect().intersects(holder->geometry()));
    }
    QVERIFY(b.form->controls().image("imgpeg", 0)->isHidden());
}

void GameWindowTest::pegsTakeTheirPicturesSize()
{
    TestProgram p;
    Board b(p);
    b.start({6, 1, 1, 1});
    // The pictures differ in size and the peg follows them while its top left corner stays put:
    // 32x28 when empty, 35x32 for colour 1, and 34x32 for colour 6 after five more clicks.
    QCOMPARE(b.peg(1, 0)->geometry(), QRect(48, 16, 32, 28));
    clickOn(b.peg(1, 0));
    QCOMPARE(b.peg(1, 0)->geometry(), QRect(48, 16, 35, 32));
    for (int click = 0; click < 5; ++click)
        clickOn(b.peg(1, 0));
    QCOMPARE(b.peg(1, 0)->geometry(), QRect(48, 16, 34, 32));
    QCOMPARE(b.codePeg(1)->geometry(), QRect(64, 24, 34, 32));
}

void GameWindowTest::disabledButtonShowsItsPictureGreyed()
{
    TestProgram p;
    Board b(p);
    PictureButton *giveUp = b.button("cmdGiveUp");
    // Averages the saturation over the button's face, leaving out 4 pixels on each side so that
    // the frame does not count. Grey has a saturation of 0.
    auto meanSaturation = [giveUp] {
        const QImage face = giveUp->grab().toImage();
        long total = 0;
        for (int y = 4; y < face.height() - 4; ++y)
            for (int x = 4; x < face.width() - 4; ++x)
                total += face.pixelColor(x, y).hsvSaturation();
        return total / ((face.width() - 8) * (face.height() - 8));
    };
    QVERIFY(!giveUp->isEnabled());
    const long greyed = meanSaturation();
    giveUp->setEnabled(true);
    const long coloured = meanSaturation();
    // Asks for a clear gap instead of perfect grey: means of 20 and 90 would pass, since 60 < 90,
    // but 20 and 50 would not.
    QVERIFY2(greyed * 3 < coloured, qPrintable(QString("%1 vs %2").arg(greyed).arg(coloured)));
}

// The class with `Q_OBJECT` is declared in this source and not in a header, so the output of moc
// has to be included after it; otherwise its meta-object code would be missing at link time.
QTEST_MAIN(GameWindowTest)
#include "tst_gamewindow.moc"
