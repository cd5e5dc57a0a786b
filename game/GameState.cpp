/*
 * Holds the state of one four-peg code-guessing game and applies its rules. A game starts with
 * ResetBoard, which zeroes the code, so GenerateCode must follow it. Peg colours are then cycled,
 * TestSubmission says whether a row may be scored, and EvaluateGuess scores it and moves to the
 * next row. The guess pegs survive scoring until ClearGuess.
 */
#include "GameState.h"

#include <cmath>

#include "RandomSource.h"

namespace {
constexpr GameState::Number ExactMatchesToWin = 4;

// The variable of position 1..4 among four numbered ones.
template <class T> T &positionOf(int position, T &first, T &second, T &third, T &fourth)
{
    // Pointers, since an array cannot hold references. The position is not checked and must be 1
    // to 4.
    T *const all[] = {&first, &second, &third, &fourth};
    return *all[position - 1];
}
} // namespace

void GameState::ResetBoard(RandomSource &random)
{
    random.seedFromClock();
    SelectedPosition = 0;
    CodePeg1 = CodePeg2 = CodePeg3 = CodePeg4 = 0;
    GuessPeg1 = GuessPeg2 = GuessPeg3 = GuessPeg4 = 0;
    GuessCount = 0;
    RightColours = 0;
    RightPositions = 0;
    CodePegUsed1 = CodePegUsed2 = CodePegUsed3 = CodePegUsed4 = False;
    GuessPegUsed1 = GuessPegUsed2 = GuessPegUsed3 = GuessPegUsed4 = False;
    Solved = False;
    GameOver = False;
    CurrentRow = 0;
}

void GameState::GenerateCode(RandomSource &random)
{
    // Pegs are drawn independently, so colours may repeat. A draw of 0.5 gives floor(3.0) + 1 = 4;
    // a draw below 1 keeps the result within 1 to 6.
    for (int position = 1; position <= 4; ++position)
        positionOf(position, CodePeg1, CodePeg2, CodePeg3, CodePeg4) = static_cast<Number>(std::floor(Colours * random.next()) + 1);
}

GameState::ColourChange GameState::CyclePegColour()
{
    if (GameOver || Solved)
        return {};
    const Number position = (SelectedPosition >= 1 && SelectedPosition <= 3) ? SelectedPosition : 4;
    Number &peg = positionOf(position, GuessPeg1, GuessPeg2, GuessPeg3, GuessPeg4);
    // An empty peg (0) becomes 1, and 6 wraps to 1, so cycling never empties a peg again.
    peg = static_cast<Number>(peg + 1);
    if (peg == Colours + 1)
        peg = 1;
    return {true, position, peg};
}

GameState::Submission GameState::TestSubmission(Number row) const
{
    if (row != CurrentRow || Solved || GameOver)
        return Submission::Ignore;
    if (GuessPeg1 == 0 || GuessPeg2 == 0 || GuessPeg3 == 0 || GuessPeg4 == 0)
        return Submission::Refuse;
    return Submission::Score;
}

GameState::Score GameState::EvaluateGuess()
{
    GuessCount = static_cast<Number>(GuessCount + 1);
    CodePegUsed1 = CodePegUsed2 = CodePegUsed3 = CodePegUsed4 = False;
    GuessPegUsed1 = GuessPegUsed2 = GuessPegUsed3 = GuessPegUsed4 = False;
    RightColours = 0;
    RightPositions = 0;
    CountRightPositions();

    Score score;
    score.row = CurrentRow;
    // A win leaves CurrentRow alone, so solving on the last row (9) does not reach the Lost check
    // below.
    if (RightPositions == ExactMatchesToWin) {
        Solved = True;
        score.outcome = Outcome::Solved;
    } else {
        CountRightColours();
        CurrentRow = static_cast<Number>(CurrentRow + 1);
        score.outcome = Outcome::NextRow;
    }
    if (CurrentRow == Rows) {
        GameOver = True;
        score.outcome = Outcome::Lost;
    }
    score.rightPositions = RightPositions;
    score.rightColours = RightColours;
    return score;
}

void GameState::ClearGuess()
{
    GuessPeg1 = GuessPeg2 = GuessPeg3 = GuessPeg4 = 0;
}

void GameState::GiveUp()
{
    GameOver = True;
}

GameState::Flag &GameState::codePegUsed(int position)
{
    return positionOf(position, CodePegUsed1, CodePegUsed2, CodePegUsed3, CodePegUsed4);
}

GameState::Flag &GameState::guessPegUsed(int position)
{
    return positionOf(position, GuessPegUsed1, GuessPegUsed2, GuessPegUsed3, GuessPegUsed4);
}

void GameState::CountRightPositions()
{
    // Must run before CountRightColours, which relies on the flags set here.
    for (int i = 1; i <= 4; ++i) {
        if (guessPeg(i) == codePeg(i)) {
            codePegUsed(i) = True;
            guessPegUsed(i) = True;
            RightPositions = static_cast<Number>(RightPositions + 1);
        }
    }
}

void GameState::CountRightColours()
{
    for (int i = 1; i <= 4; ++i) {
        // Both flags are needed: an earlier guess peg may have claimed code peg i while guess peg
        // i is still unmatched.
        if (codePegUsed(i) && guessPegUsed(i))
            continue;
        for (int j = 1; j <= 4; ++j) {
            if (j == i || codePegUsed(j) || codePeg(j) != guessPeg(i))
                continue;
            // Each code peg counts once: code 1 2 3 4 with guess 2 1 1 5 gives 2, as the second 1
            // finds its peg taken.
            codePegUsed(j) = True;
            RightColours = static_cast<Number>(RightColours + 1);
            break;
        }
    }
}

GameState::Number GameState::codePeg(int position) const
{
    return positionOf(position, CodePeg1, CodePeg2, CodePeg3, CodePeg4);
}

GameState::Number GameState::guessPeg(int position) const
{
    return positionOf(position, GuessPeg1, GuessPeg2, GuessPeg3, GuessPeg4);
}
