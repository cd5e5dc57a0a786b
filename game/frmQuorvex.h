#pragma once

#include <QPixmap>

#include <chrono>

#include "app/Form.h"
#include "game/GameState.h"

class ImageControl;
class NewsControl;
class PictureButton;
class QTimer;

// The game window: the code pegs under their cover, the board of ten rows,
// the score board with its numbers, the hint pictures and the buttons.
// It owns the one GameState and shows every change the rules make.
class frmQuorvex : public Form {
    Q_OBJECT
public:
    // How long the cover takes to slide down over the code pegs.
    static constexpr std::chrono::milliseconds CoverSlideTime{1000};
    // Tests that start thousands of games shorten the slide; its 601 steps stay.
    void setCoverSlideTime(std::chrono::milliseconds time) { coverSlideTime_ = time; }

    // Where the window stands in a game.  The rules engine is idle before the
    // first start, so every way in (a click, a key, an accessibility action)
    // asks the window first: pegs, guesses and giving up count only in play,
    // from the end of the cover's slide until the game ends.
    enum class Phase { Idle, CoverClosing, InPlay, Ended };

    explicit frmQuorvex(Services &services);

    void Form_Load() override;
    void cmdStartgame_Click();
    void imgUserPeg1_Click(int row);
    void imgUserPeg2_Click(int row);
    void imgUserPeg3_Click(int row);
    void imgUserPeg4_Click(int row);
    void cmdGuess_Click(int row);
    void cmdGiveUp_Click();
    void cmdInstruction_Click();
    void cmdCredits_Click();
    void cmdExit_Click();
    void imgpeg_Click(int index);
    void imgClue_Click();
    void Image12_Click();
    void timTimer_Timer();

    const GameState &state() const { return state_; }
    Phase phase() const { return phase_; }

protected:
    void closeBox() override;

private:
    void ResetBoard();
    void CyclePegColour();
    bool EvaluateGuess();
    void EndGame();
    void CloseCover();
    void PauseStep(std::chrono::steady_clock::time_point slideStart, int step);

    void pegClicked(int position, int row);
    void setTimerEnabled(bool enabled);
    bool message(const QString &text, const QString &description = {});
    void describeScoredRow(const GameState::Score &score);
    QPixmap pegPicture(int colour) const;
    // A peg's picture and what a screen reader calls it change together.
    enum class CodePegView { Covered, Revealed, Rotating };
    void showUserPeg(int position, int row, int colour);
    void showCodePeg(int position, int colour, CodePegView view);
    void nameCodePeg(int position, int colour, CodePegView view);
    ImageControl *userPeg(int position, int row) const;
    ImageControl *codePeg(int position) const;

    GameState state_;
    Phase phase_ = Phase::Idle;
    unsigned gameSerial_ = 0;   // counts the starts, so that a handler knows its game
    std::chrono::milliseconds coverSlideTime_ = CoverSlideTime;
    GameState::Number AttractPhase = 0;
    QTimer *timTimer;
    NewsControl *news_;
};
