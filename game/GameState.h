#pragma once

#include <cstdint>

class RandomSource;

// The rules engine of one game: the hidden code, the guess being composed,
// the row counter, the outcome flags and the work flags of the scoring.
// Numbers are 16-bit; flags hold 0 for false and -1 for true.
// It has no user interface: the game window calls these operations and
// shows what they changed.
struct GameState {
    using Number = std::int16_t;
    using Flag = std::int16_t;
    static constexpr Flag False = 0;
    static constexpr Flag True = -1;
    static constexpr Number Rows = 10;
    static constexpr Number Colours = 6;

    Number SelectedPosition = 0;
    Number CodePeg1 = 0, CodePeg2 = 0, CodePeg3 = 0, CodePeg4 = 0;
    Number GuessPeg1 = 0, GuessPeg2 = 0, GuessPeg3 = 0, GuessPeg4 = 0;
    Number GuessCount = 0;
    Number CurrentRow = 0;
    Flag Solved = False;
    Flag GameOver = False;
    Flag GuessPegUsed1 = False, GuessPegUsed2 = False, GuessPegUsed3 = False, GuessPegUsed4 = False;
    Flag CodePegUsed1 = False, CodePegUsed2 = False, CodePegUsed3 = False, CodePegUsed4 = False;
    Number RightPositions = 0;
    Number RightColours = 0;

    struct ColourChange {
        bool changed = false;
        Number position = 0;   // 1..4
        Number colour = 0;     // the position's new colour
    };

    enum class Submission { Ignore, Refuse, Score };
    enum class Outcome { Solved, Lost, NextRow };

    struct Score {
        Outcome outcome = Outcome::NextRow;
        Number row = 0;            // the row that was scored
        Number rightPositions = 0;
        Number rightColours = 0;
    };

    // Reseeds the generator and clears every variable; CurrentRow ends at 0.
    void ResetBoard(RandomSource &random);
    // Draws the four code pegs, position 1 to 4, each floor(6 r) + 1.
    void GenerateCode(RandomSource &random);
    // Advances the colour of SelectedPosition (any value but 1..3 means 4),
    // 1 to 6 and round again; refused once the game is won or over.
    ColourChange CyclePegColour();
    // What a press on the guess button of `row` leads to.
    Submission TestSubmission(Number row) const;
    // Scores the open guess (both passes) and decides the outcome.
    Score EvaluateGuess();
    void ClearGuess();
    void GiveUp();

    bool operator==(const GameState &) const = default;

    Number codePeg(int position) const;
    Number guessPeg(int position) const;

private:
    void CountRightPositions();
    void CountRightColours();
    Flag &codePegUsed(int position);
    Flag &guessPegUsed(int position);
};
