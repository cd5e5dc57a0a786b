/*
 * Tests the game engine without any window: drawing the code, cycling guess pegs, accepting,
 * scoring and ending a game. A scripted random source fixes the code, so a test can set the guess
 * pegs, call EvaluateGuess and check both the returned score and the fields left in the state. A
 * turn runs from TestSubmission through EvaluateGuess to ClearGuess, and the tests pin what each
 * step may change. Scoring is also checked against a second, separately written count over the
 * full set of code and guess pairs.
 */
#include <QTest>

#include <algorithm>
#include <array>

#include "ScriptedRandom.h"
#include "game/GameState.h"

using Code = std::array<int, 4>;
// Lets a Code be a column of test data. The alias matters: the comma in std::array<int, 4> would
// split the macro's argument in two.
Q_DECLARE_METATYPE(Code)

namespace {
// A game under way with the given code, as the start button leaves it.
GameState startedGame(const Code &code)
{
    ScriptedRandom random;
    random.lineUpCode(code[0], code[1], code[2], code[3]);
    GameState state;
    // Reset comes first because it puts the whole state back to that of a new GameState, code pegs
    // included; a code generated earlier would be lost.
    state.ResetBoard(random);
    state.GenerateCode(random);
    return state;
}

void enterGuess(GameState &state, const Code &guess)
{
    // Sets the pegs directly instead of cycling them, so a test can also leave a position empty by
    // giving 0.
    state.GuessPeg1 = static_cast<GameState::Number>(guess[0]);
    state.GuessPeg2 = static_cast<GameState::Number>(guess[1]);
    state.GuessPeg3 = static_cast<GameState::Number>(guess[2]);
    state.GuessPeg4 = static_cast<GameState::Number>(guess[3]);
}

// The usual rule, counted independently of the engine's two passes.
std::pair<int, int> usualRule(const Code &code, const Code &guess)
{
    int exact = 0;
    // Slots 1 to 6 count the colours; slot 0 is there only so that a colour can serve as its own
    // index.
    std::array<int, 7> inCode{}, inGuess{};
    for (int i = 0; i < 4; ++i) {
        exact += code[i] == guess[i];
        ++inCode[code[i]];
        ++inGuess[guess[i]];
    }
    int common = 0;
    for (int colour = 1; colour <= 6; ++colour)
        common += std::min(inCode[colour], inGuess[colour]);
    // The shared count includes the exact pegs, so they are taken off. For code 1 1 2 3 and guess
    // 1 2 1 1, exact is 1 and common is min(2,3) + min(1,1) + min(1,0) = 3, which leaves 2 pegs
    // right by colour only.
    return {exact, common - exact};
}

bool allGuessPegsClear(const GameState &s)
{
    return s.GuessPeg1 == 0 && s.GuessPeg2 == 0 && s.GuessPeg3 == 0 && s.GuessPeg4 == 0;
}
} // namespace

class GameStateTest : public QObject {
    Q_OBJECT
private slots:
    void scoring_data();
    void scoring();
    void scoringAgreesWithTheUsualRuleForEveryPair();
    void usedFlagsPairUp();

    void resetClearsEverythingAndReseeds();
    void codeDrawsFourNumbersInPositionOrder_data();
    void codeDrawsFourNumbersInPositionOrder();

    void pegColourCyclesOneToSixAndRound();
    void selectedPositionOutsideOneToThreeMeansFour();
    void submission_data();
    void submission();

    void winInTheFirstRow();
    void missesOpenTheNextRowAndTheTenthLoses();
    void fullMatchInTheTenthRowWins();
    void finishedGamesRefuseInput_data();
    void finishedGamesRefuseInput();
};

void GameStateTest::scoring_data()
{
    QTest::addColumn<Code>("code");
    QTest::addColumn<Code>("guess");
    QTest::addColumn<int>("rightPositions");
    QTest::addColumn<int>("rightColours");

    QTest::newRow("pairs swapped") << Code{1, 1, 2, 2} << Code{2, 2, 1, 1} << 0 << 4;
    QTest::newRow("one exact, no other of that colour") << Code{1, 2, 3, 4} << Code{1, 1, 1, 1} << 1 << 0;
    QTest::newRow("later guess finds nothing left") << Code{1, 1, 2, 3} << Code{1, 2, 1, 1} << 1 << 2;
    // Positions 2 and 3 match exactly; the outer 1 and 2 then find each other's colour at the
    // opposite end.
    QTest::newRow("outer pegs cross") << Code{2, 2, 2, 1} << Code{1, 2, 2, 2} << 2 << 2;
    QTest::newRow("reversed") << Code{1, 2, 3, 4} << Code{4, 3, 2, 1} << 0 << 4;
    QTest::newRow("nothing in common") << Code{1, 1, 1, 1} << Code{2, 3, 4, 5} << 0 << 0;
    // The last 4 finds no partner, because the code's only 4 is already taken by the exact match
    // in position 3.
    QTest::newRow("three exact") << Code{6, 5, 4, 3} << Code{6, 5, 4, 4} << 3 << 0;
    // The guess's 1 takes code peg 2 and its first 3 takes code peg 1; the other two 3s have
    // nothing left to claim.
    QTest::newRow("guess repeats a single code colour") << Code{3, 1, 2, 4} << Code{1, 3, 3, 3} << 0 << 2;
}

void GameStateTest::scoring()
{
    QFETCH(Code, code);
    QFETCH(Code, guess);
    QFETCH(int, rightPositions);
    QFETCH(int, rightColours);
    GameState state = startedGame(code);
    enterGuess(state, guess);
    const GameState::Score score = state.EvaluateGuess();
    QCOMPARE(score.rightPositions, rightPositions);
    QCOMPARE(score.rightColours, rightColours);
    QCOMPARE(state.RightPositions, rightPositions);
    QCOMPARE(state.RightColours, rightColours);
    QCOMPARE(score.row, 0);
    // None of the rows above is a full match, so a first guess must move the game on to row 1.
    QCOMPARE(score.outcome, GameState::Outcome::NextRow);
    QCOMPARE(state.CurrentRow, 1);
    QCOMPARE(state.GuessCount, 1);
}

void GameStateTest::scoringAgreesWithTheUsualRuleForEveryPair()
{
    std::vector<Code> all;
    // Reads n as a four-digit number in base 6 and adds 1 to each digit: 0 gives 1 1 1 1, 45 gives
    // 1 2 2 4 and 1295 gives 6 6 6 6.
    for (int n = 0; n < 1296; ++n)
        all.push_back({n / 216 + 1, n / 36 % 6 + 1, n / 6 % 6 + 1, n % 6 + 1});
    int checked = 0;
    for (const Code &code : all) {
        GameState state = startedGame(code);
        for (const Code &guess : all) {
            // EvaluateGuess moves the row and count on and may end the game, so these four fields
            // are put back to score each guess as the first. ResetBoard would not do here, as it
            // clears the code as well.
            state.CurrentRow = 0;
            state.GuessCount = 0;
            state.Solved = GameState::False;
            state.GameOver = GameState::False;
            enterGuess(state, guess);
            state.EvaluateGuess();
            const auto [exact, colourOnly] = usualRule(code, guess);
            if (state.RightPositions != exact || state.RightColours != colourOnly)
                QFAIL(qPrintable(QStringLiteral("code %1%2%3%4 guess %5%6%7%8: got %9/%10, expected %11/%12")
                                     .arg(code[0]).arg(code[1]).arg(code[2]).arg(code[3])
                                     .arg(guess[0]).arg(guess[1]).arg(guess[2]).arg(guess[3])
                                     .arg(state.RightPositions).arg(state.RightColours)
                                     .arg(exact).arg(colourOnly)));
            ++checked;
        }
    }
    QCOMPARE(checked, 1296 * 1296);
}

void GameStateTest::usedFlagsPairUp()
{
    GameState state = startedGame({1, 2, 3, 4});
    enterGuess(state, {1, 4, 3, 2});
    state.EvaluateGuess();
    QCOMPARE(state.GuessPegUsed1, GameState::True);
    QCOMPARE(state.CodePegUsed1, GameState::True);
    // Guess pegs 2 and 4 score by colour, yet their own flags stay False: an exact match marks
    // both the guess peg and the code peg, a colour match only the code peg.
    QCOMPARE(state.GuessPegUsed2, GameState::False);
    QCOMPARE(state.GuessPegUsed3, GameState::True);
    QCOMPARE(state.GuessPegUsed4, GameState::False);
    // Guess pegs 2 and 4 took code pegs 4 and 2 by colour.
    QCOMPARE(state.CodePegUsed2, GameState::True);
    QCOMPARE(state.CodePegUsed4, GameState::True);
}

void GameStateTest::resetClearsEverythingAndReseeds()
{
    // Dirties the state first with a scored miss, a selected position, a guess peg and a
    // surrender, so that the comparison with a new GameState has something to find.
    GameState state = startedGame({5, 5, 5, 5});
    enterGuess(state, {5, 5, 1, 5});
    state.EvaluateGuess();
    state.SelectedPosition = 3;
    state.GuessPeg2 = 4;
    state.GiveUp();

    ScriptedRandom random;
    state.ResetBoard(random);
    QCOMPARE(random.seeds, 1);
    // Reset may seed but not draw, otherwise it would use up numbers meant for the code.
    QCOMPARE(random.draws, 0);
    const GameState fresh;
    QVERIFY(state == fresh);
}

void GameStateTest::codeDrawsFourNumbersInPositionOrder_data()
{
    QTest::addColumn<QList<double>>("numbers");
    QTest::addColumn<Code>("code");
    // The expected colour for a draw x is the whole part of 6x, plus 1. The draws sit at the
    // edges: 1/6 is the first to give 2, and a hair below 5/6 still gives 5. In the next row 0.34
    // gives 2.04, hence 3.
    QTest::newRow("edges of the range") << QList<double>{0.0, 0.9999999, 1.0 / 6, 5.0 / 6 - 1e-9}
                                        << Code{1, 6, 2, 5};
    QTest::newRow("each position its own number") << QList<double>{0.5, 0.34, 0.7, 0.17} << Code{4, 3, 5, 2};
}

void GameStateTest::codeDrawsFourNumbersInPositionOrder()
{
    QFETCH(QList<double>, numbers);
    QFETCH(Code, code);
    ScriptedRandom random;
    random.numbers.assign(numbers.begin(), numbers.end());
    random.numbers.push_back(0.0);   // one spare, to show that only four are taken
    GameState state;
    state.ResetBoard(random);
    state.GenerateCode(random);
    QCOMPARE(random.draws, 4);
    QCOMPARE((Code{state.CodePeg1, state.CodePeg2, state.CodePeg3, state.CodePeg4}), code);
}

void GameStateTest::pegColourCyclesOneToSixAndRound()
{
    GameState state = startedGame({1, 1, 1, 1});
    state.SelectedPosition = 2;
    QList<int> seen;
    // Seven clicks go once round and one further. The step after 6 is 1, not 0, so cycling cannot
    // empty a peg again.
    for (int click = 0; click < 7; ++click) {
        const GameState::ColourChange change = state.CyclePegColour();
        QVERIFY(change.changed);
        QCOMPARE(change.position, 2);
        seen << change.colour;
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 6, 1}));
    QCOMPARE(state.GuessPeg2, 1);
    QCOMPARE(state.GuessPeg1 + state.GuessPeg3 + state.GuessPeg4, 0);
}

void GameStateTest::selectedPositionOutsideOneToThreeMeansFour()
{
    GameState state = startedGame({1, 1, 1, 1});
    for (GameState::Number selected : {0, 4, 9, -1}) {
        state.SelectedPosition = selected;
        QCOMPARE(state.CyclePegColour().position, 4);
    }
    // Four calls took peg 4 from 0 to 4, which shows that the colour really landed there and not
    // just that the position was reported.
    QCOMPARE(state.GuessPeg4, 4);
}

void GameStateTest::submission_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<Code>("guess");
    QTest::addColumn<GameState::Submission>("expected");
    QTest::newRow("complete, open row") << 0 << Code{1, 2, 3, 4} << GameState::Submission::Score;
    QTest::newRow("one position empty") << 0 << Code{1, 2, 0, 4} << GameState::Submission::Refuse;
    QTest::newRow("all empty") << 0 << Code{0, 0, 0, 0} << GameState::Submission::Refuse;
    QTest::newRow("another row") << 1 << Code{1, 2, 3, 4} << GameState::Submission::Ignore;
    // The row is judged before the pegs: the same gap in the current row, 0, would be refused, but
    // in another row the submission is ignored.
    QTest::newRow("another row, incomplete") << 3 << Code{0, 2, 3, 4} << GameState::Submission::Ignore;
}

void GameStateTest::submission()
{
    QFETCH(int, row);
    QFETCH(Code, guess);
    QFETCH(GameState::Submission, expected);
    GameState state = startedGame({1, 2, 3, 4});
    enterGuess(state, guess);
    const GameState before = state;
    QCOMPARE(state.TestSubmission(static_cast<GameState::Number>(row)), expected);
    // TestSubmission only answers a question; scoring is left to a separate EvaluateGuess.
    QVERIFY(state == before);
}

void GameStateTest::winInTheFirstRow()
{
    GameState state = startedGame({5, 5, 5, 5});
    enterGuess(state, {5, 5, 5, 5});
    const GameState::Score score = state.EvaluateGuess();
    state.ClearGuess();
    QCOMPARE(score.outcome, GameState::Outcome::Solved);
    QCOMPARE(state.Solved, GameState::True);
    // A win sets Solved and leaves GameOver False, so neither flag alone tells whether a game has
    // ended.
    QCOMPARE(state.GameOver, GameState::False);
    QCOMPARE(state.RightPositions, 4);
    QCOMPARE(state.RightColours, 0);
    // The winning guess is counted, but the row does not move on.
    QCOMPARE(state.CurrentRow, 0);
    QCOMPARE(state.GuessCount, 1);
    QVERIFY(allGuessPegsClear(state));
}

void GameStateTest::missesOpenTheNextRowAndTheTenthLoses()
{
    GameState state = startedGame({1, 2, 3, 4});
    for (int row = 0; row < 10; ++row) {
        QCOMPARE(state.CurrentRow, row);
        QCOMPARE(state.GuessCount, row);
        // Against 1 2 3 4 the 3 is exact, the 2 and 1 are swapped and the 5 is absent, giving 1
        // and 2 in each row.
        enterGuess(state, {2, 1, 3, 5});
        QCOMPARE(state.TestSubmission(static_cast<GameState::Number>(row)), GameState::Submission::Score);
        const GameState::Score score = state.EvaluateGuess();
        state.ClearGuess();
        QCOMPARE(score.row, row);
        QCOMPARE(score.rightPositions, 1);
        QCOMPARE(score.rightColours, 2);
        QCOMPARE(score.outcome, row < 9 ? GameState::Outcome::NextRow : GameState::Outcome::Lost);
        QVERIFY(allGuessPegsClear(state));
    }
    // A loss leaves CurrentRow at 10, one past the last row, 9; code that uses it as a row index
    // after the game must allow for that.
    QCOMPARE(state.CurrentRow, 10);
    QCOMPARE(state.GuessCount, 10);
    QCOMPARE(state.GameOver, GameState::True);
    QCOMPARE(state.Solved, GameState::False);
}

void GameStateTest::fullMatchInTheTenthRowWins()
{
    GameState state = startedGame({6, 1, 6, 1});
    for (int row = 0; row < 9; ++row) {
        // The right colours in the wrong places: four by colour and none exact, so nine rows pass
        // without a win.
        enterGuess(state, {1, 6, 1, 6});
        state.EvaluateGuess();
        state.ClearGuess();
    }
    QCOMPARE(state.CurrentRow, 9);
    enterGuess(state, {6, 1, 6, 1});
    // The last row could end either way; the full match has to be tested ahead of running out of
    // rows.
    QCOMPARE(state.EvaluateGuess().outcome, GameState::Outcome::Solved);
    QCOMPARE(state.Solved, GameState::True);
    QCOMPARE(state.GameOver, GameState::False);
    QCOMPARE(state.GuessCount, 10);
    QCOMPARE(state.CurrentRow, 9);
}

void GameStateTest::finishedGamesRefuseInput_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("won") << "won";
    QTest::newRow("lost") << "lost";
    QTest::newRow("given up") << "given up";
}

void GameStateTest::finishedGamesRefuseInput()
{
    QFETCH(QString, ending);
    GameState state = startedGame({1, 2, 3, 4});
    if (ending == "won") {
        enterGuess(state, {1, 2, 3, 4});
        state.EvaluateGuess();
    } else if (ending == "lost") {
        for (int row = 0; row < 10; ++row) {
            enterGuess(state, {6, 6, 6, 6});
            state.EvaluateGuess();
        }
    } else {
        enterGuess(state, {6, 6, 6, 6});
        state.EvaluateGuess();
        state.GiveUp();
        // Giving up after one miss leaves a row within the board current, so a later refusal of
        // input cannot come from the row number alone.
        QCOMPARE(state.CurrentRow, 1);
    }
    state.ClearGuess();
    const GameState finished = state;

    // Picks a definite peg for the attempt, then puts the old selection back, so that the final
    // comparison shows only what the engine itself changed.
    state.SelectedPosition = 1;
    QVERIFY(!state.CyclePegColour().changed);
    state.SelectedPosition = finished.SelectedPosition;
    // The range takes in the current row of each ending: 0 when won, 1 when given up, 10 when
    // lost. The guess is empty here, so a game still open would answer Refuse for its own row
    // rather than Ignore.
    for (GameState::Number row = 0; row <= 10; ++row)
        QCOMPARE(state.TestSubmission(row), GameState::Submission::Ignore);
    QVERIFY(state == finished);
}

// The engine needs no application object, so none is created.
QTEST_APPLESS_MAIN(GameStateTest)
#include "tst_gamestate.moc"
