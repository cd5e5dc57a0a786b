#include "frmQuorvex.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <tuple>
#include <thread>

#include "app/Controls.h"
#include "app/Identity.h"
#include "app/MessageService.h"
#include "app/WindowRegistry.h"
#include "game/RandomSource.h"

namespace {
constexpr int Rows = GameState::Rows;
constexpr int CoverShortest = 135;
constexpr int CoverFull = 735;
const QString CodePegNames[] = {"imgComp_1stPeg", "imgComp_2ndPeg", "imgComp_3rdPeg", "imgComp_4thPeg"};
const QString UserPegNames[] = {"imgUserPeg1", "imgUserPeg2", "imgUserPeg3", "imgUserPeg4"};

const WindowDesign Window{
    .caption = QStringLiteral("~ Detective Kobbo's Quorvex ~"),
    .clientWidth = 7050, .clientHeight = 6570,
    .left = 705, .top = 795,
    .background = Qt::black,
    .icon = QStringLiteral("app"),
};

const std::array<QColor, Rows> GuessFaces = {
    QColor(255, 255, 255), QColor(255, 128, 0), QColor(255, 255, 0), QColor(0, 255, 0), QColor(0, 255, 255),
    QColor(0, 0, 255), QColor(255, 0, 255), QColor(255, 0, 0), QColor(255, 128, 0), QColor(255, 255, 0),
};
// The count labels follow the score board's windows, not the rows' grid.
constexpr std::array<int, Rows> CountLabelTops = {1200, 1560, 2040, 2520, 3000, 3480, 4080, 4560, 5040, 5520};
const DesignFont CountFont{.family = "Comic Sans MS", .points = 9, .bold = true};

// A hint peg along the bottom: its colour and its place.
struct HintPeg { int index; int left; int width; };
constexpr int HintTop = 6000;

int rowTop(int row) { return 240 + 480 * row; }

// What a screen reader says of the pegs: one word for each colour's badge.
const QString ColourWords[] = {"empty", "Navy", "Sky", "Green", "Red", "White", "Yellow"};

QString userPegName(int position, int row, int colour)
{
    return QStringLiteral("Row %1, peg %2: %3").arg(row + 1).arg(position).arg(ColourWords[colour]);
}

QString rightPositionsName(int row, int count)
{
    return QStringLiteral("Row %1: %2 in the right position").arg(row + 1).arg(count);
}

QString rightColoursName(int row, int count)
{
    return QStringLiteral("Row %1: %2 right colour, wrong place").arg(row + 1).arg(count);
}

// A row's counts before it is scored: nothing of an earlier game.
QString unscoredName(int row)
{
    return QStringLiteral("Row %1: not scored yet").arg(row + 1);
}

QString hintPegName(int colour)
{
    return ColourWords[colour] + QStringLiteral(" Kobbo: hint");
}

// What a screen reader hears of the board: each peg as it is set; with the
// focus on the next row's guess button, the counts of the row before (its
// description); on a scored row's guess button, that row's pegs and counts.
QString pegNews(int position, int colour)
{
    return QStringLiteral("Peg %1: %2").arg(position).arg(ColourWords[colour]);
}

QString countsText(int rightPositions, int rightColours)
{
    return QStringLiteral("%1 in the right position, %2 right colour, wrong place").arg(rightPositions).arg(rightColours);
}

// The code in words, for the end message's description.
QString codeText(const GameState &state)
{
    QStringList colours;
    for (int position = 1; position <= 4; ++position)
        colours << ColourWords[state.codePeg(position)];
    return QStringLiteral("The code: ") + colours.join(QStringLiteral(", "));
}

// While the code pegs rotate they have no colour worth naming; under the
// cover their name must not tell the code.
QString codePegName(int position, const QString &shown = {})
{
    const QString name = QStringLiteral("Code peg %1").arg(position);
    return shown.isEmpty() ? name : name + QStringLiteral(": ") + shown;
}

DesignTable design()
{
    using K = ControlKind;
    const auto Question = Pointer::QuestionArrow;
    DesignTable t;
    t.push_back({.kind = K::PictureButton, .name = "cmdCredits", .left = 5640, .top = 3720, .width = 1215,
                 .height = 375, .picture = "credits", .tabIndex = 14, .accessibleName = "Credits"});
    t.push_back({.kind = K::Frame, .name = "fraGame", .left = 120, .top = 840, .width = 3615, .height = 5175,
                 .faceColour = SystemColour::MenuText, .accessibleName = "Board"});
    for (int i = 0; i < Rows; ++i)
        t.push_back({.kind = K::PictureButton, .name = "cmdGuess", .index = i, .container = "fraGame",
                     .left = 2760, .top = rowTop(i), .width = 735, .height = 375, .picture = "guess",
                     .pressedPicture = "guess-pressed", .toolTip = "Set your guess", .faceColour = GuessFaces[i],
                     .tabIndex = 13 - i, .accessibleName = QStringLiteral("Guess row %1").arg(i + 1)});
    for (int i = Rows - 1; i >= 0; --i)
        t.push_back({.kind = K::Image, .name = QStringLiteral("Image%1").arg(i + 1), .container = "fraGame",
                     .left = 120, .top = rowTop(i), .width = 450, .height = 450,
                     .picture = QStringLiteral("row%1").arg(i + 1),
                     .accessibleName = QStringLiteral("Row %1").arg(i + 1)});
    // In the top row the left peg lies in front of its neighbour, below it the right one.
    for (int i = 0; i < Rows; ++i) {
        for (int k = 0; k < 4; ++k) {
            const int position = i == 0 ? k : 3 - k;
            t.push_back({.kind = K::Image, .name = UserPegNames[position], .index = i, .container = "fraGame",
                         .left = 720 + 480 * position, .top = rowTop(i), .width = 495, .height = 495,
                         .accessibleName = userPegName(position + 1, i, 0),
                         .accessibleDescription = QStringLiteral("Press %1 to change the colour").arg(position + 1)});
        }
    }
    t.push_back({.kind = K::Timer, .name = "timTimer", .interval = 100});
    t.push_back({.kind = K::PictureButton, .name = "cmdGiveUp", .left = 5640, .top = 3240, .width = 1215,
                 .height = 375, .picture = "give-up", .toolTip = "See Answer", .tabIndex = 3,
                 .accessibleName = "I give up!"});
    t.push_back({.kind = K::PictureButton, .name = "cmdInstruction", .left = 3840, .top = 6000, .width = 1455,
                 .height = 375, .picture = "instructions", .toolTip = "Look at the instructions", .tabIndex = 2,
                 .accessibleName = "Instructions"});
    t.push_back({.kind = K::PictureButton, .name = "cmdExit", .left = 5640, .top = 6000, .width = 1215,
                 .height = 375, .picture = "exit", .toolTip = "Exit the Game", .tabIndex = 1,
                 .accessibleName = "Exit"});
    t.push_back({.kind = K::PictureButton, .name = "cmdStartgame", .left = 120, .top = 120, .width = 735,
                 .height = 735, .picture = "start", .toolTip = "Press Start Game",
                 .faceColour = SystemColour::WindowBackground, .tabIndex = 0, .accessibleName = "Start game"});
    t.push_back({.kind = K::Image, .name = "Image12", .left = 5520, .top = 360, .width = 1350, .height = 2550,
                 .picture = "collage", .pointer = Question,
                 .accessibleName = "Three cartoon scenes with Kobbo"});
    for (const auto &[name, left, colour] : {std::tuple{"lblRightpegs", 3960, QColor(255, 0, 0)},
                                            std::tuple{"lblRightcolours", 4800, QColor(255, 255, 255)}})
        for (int i = 0; i < Rows; ++i)
            t.push_back({.kind = K::Label, .name = name, .index = i, .left = left, .top = CountLabelTops[i],
                         .width = 495, .height = 255, .foreColour = colour, .font = CountFont,
                         .transparent = true, .centred = true, .accessibleName = unscoredName(i)});
    t.push_back({.kind = K::Image, .name = "imgAgain", .left = 4080, .top = 6720, .width = 750, .height = 750,
                 .picture = "start-again", .accessibleName = "Start game again picture"});
    t.push_back({.kind = K::Image, .name = "imgpeg", .index = 1, .left = 240, .top = HintTop, .width = 525,
                 .height = 480, .picture = "peg1", .pointer = Question, .accessibleName = hintPegName(1)});
    t.push_back({.kind = K::Image, .name = "imgClue", .left = 5640, .top = 4200, .width = 1215, .height = 1500,
                 .picture = "clue", .pointer = Question, .accessibleName = "Kobbo holding up a clue"});
    t.push_back({.kind = K::Image, .name = "imgpeg", .index = 0, .left = 3720, .top = 6720, .width = 480,
                 .height = 420, .picture = "peg0", .visible = false});
    t.push_back({.kind = K::Shape, .name = "shpCover", .left = 960, .top = 120, .width = 2175, .height = CoverFull,
                 .foreColour = QColor(255, 192, 128), .fillColour = QColor(64, 0, 0), .lineWidth = 2});
    for (const HintPeg &peg : {HintPeg{6, 3240, 510}, HintPeg{5, 2640, 525}, HintPeg{4, 1440, 525},
                               HintPeg{3, 2040, 525}, HintPeg{2, 840, 525}})
        t.push_back({.kind = K::Image, .name = "imgpeg", .index = peg.index, .left = peg.left, .top = HintTop,
                     .width = peg.width, .height = 480, .picture = QStringLiteral("peg%1").arg(peg.index),
                     .pointer = Question, .accessibleName = hintPegName(peg.index)});
    for (int position = 3; position >= 0; --position)
        t.push_back({.kind = K::Image, .name = CodePegNames[position], .left = 960 + 480 * position, .top = 360,
                     .width = 495, .height = 495, .accessibleName = codePegName(position + 1)});
    t.push_back({.kind = K::Image, .name = "Image11", .left = 3600, .top = 120, .width = 1950, .height = 5970,
                 .picture = "scoreboard", .stretch = true,
                 .accessibleName = "Score board: Kobbos in right position, colour correct Kobbos"});
    return t;
}

// The keys of the game window, each a click on a control: the digits set the
// pegs of the open row, and nothing happens while no row is open.  With the
// focus on a guess button (the open row's, or a scored row's while the player
// looks back over the board), Return guesses the open row; on any other
// button it presses that button, as everywhere.  A held digit keeps turning
// its peg; the other keys act once per press, so that a held Return cannot
// close a box and then start a new game behind it.
KeyTable keys(const std::function<int()> &openRow)
{
    KeyTable t;
    for (int position = 1; position <= 4; ++position) {
        const auto digit = static_cast<Qt::Key>(Qt::Key_0 + position);
        t.push_back({.keys = {QKeySequence(digit), QKeySequence(Qt::KeypadModifier | digit)},
                     .control = UserPegNames[position - 1], .element = openRow, .repeats = true});
    }
    t.push_back({.keys = {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                          QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)},
                 .control = "cmdGuess", .element = openRow, .orFocusedButton = true, .whileFocusOn = "cmdGuess"});
    t.push_back({.keys = {QKeySequence(Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_N)}, .control = "cmdStartgame"});
    t.push_back({.keys = {Keys::Instructions}, .control = "cmdInstruction"});
    t.push_back({.keys = {Keys::Exit}, .control = "cmdExit"});
    return t;
}

QString hintText(int index)
{
    switch (index) {
    case 1: return QStringLiteral("You have 10 chances to guess my code!");
    case 2: return QStringLiteral("Play this game to improve you're thinking skills!");
    case 3: return QStringLiteral("You should only press the GIVE UP button if you REALLY give UP!");
    case 4: return QStringLiteral("If you're confused, click on the INSTRUCTIONS button.");
    case 5: return QStringLiteral("Think VERY VERY HARD.  Just like me!");
    default:
        return QStringLiteral("Look at the numbers under the columns 'Kobbos in the right position' and "
                              "'colour correct Kobbos' for some clues.");
    }
}
} // namespace

frmQuorvex::frmQuorvex(Services &services) : Form(services, Window, design()), news_(new NewsControl(this))
{
    news_->setObjectName(QStringLiteral("news"));
    timTimer = controls_.timer("timTimer");
    connect(timTimer, &QTimer::timeout, this, &frmQuorvex::timTimer_Timer);
    const ControlSet &c = controls_;
    c.onClick("cmdStartgame", [this](int) { cmdStartgame_Click(); });
    c.onClick("imgUserPeg1", [this](int row) { imgUserPeg1_Click(row); });
    c.onClick("imgUserPeg2", [this](int row) { imgUserPeg2_Click(row); });
    c.onClick("imgUserPeg3", [this](int row) { imgUserPeg3_Click(row); });
    c.onClick("imgUserPeg4", [this](int row) { imgUserPeg4_Click(row); });
    c.onClick("cmdGuess", [this](int row) { cmdGuess_Click(row); });
    c.onClick("cmdGiveUp", [this](int) { cmdGiveUp_Click(); });
    c.onClick("cmdInstruction", [this](int) { cmdInstruction_Click(); });
    c.onClick("cmdCredits", [this](int) { cmdCredits_Click(); });
    c.onClick("cmdExit", [this](int) { cmdExit_Click(); });
    c.onClick("imgpeg", [this](int index) { imgpeg_Click(index); });
    c.onClick("imgClue", [this](int) { imgClue_Click(); });
    c.onClick("Image12", [this](int) { Image12_Click(); });
    bindKeys(keys([this] { return phase_ == Phase::InPlay ? int(state_.CurrentRow) : -1; }));
}

void frmQuorvex::Form_Load()
{
    setTimerEnabled(true);
    controls_.shape("shpCover")->hide();
    ResetBoard();
}

void frmQuorvex::ResetBoard()
{
    state_.ResetBoard(services_.random);
    controls_.button("cmdStartgame")->show();
    controls_.button("cmdGiveUp")->setEnabled(false);
    for (state_.CurrentRow = 0; state_.CurrentRow < Rows; ++state_.CurrentRow) {
        const int row = state_.CurrentRow;
        for (int position = 1; position <= 4; ++position)
            showUserPeg(position, row, state_.guessPeg(position));
        for (int position = 1; position <= 4; ++position)
            userPeg(position, row)->hide();
        // Renamed before they hide: a screen reader that looks at a hidden
        // control keeps it as hidden even after it shows again.
        PictureButton *guess = controls_.button("cmdGuess", row);
        setAccessibleDescriptionIfChanged(guess, guess->toolTip());
        guess->hide();
        for (const char *count : {"lblRightcolours", "lblRightpegs"}) {
            LabelControl *label = controls_.label(count, row);
            setAccessibleNameIfChanged(label, unscoredName(row));
            label->hide();
        }
    }
    state_.CurrentRow = 0;
}

void frmQuorvex::cmdStartgame_Click()
{
    if (phase_ == Phase::CoverClosing || phase_ == Phase::InPlay)
        return;
    phase_ = Phase::CoverClosing;
    ++gameSerial_;
    setTimerEnabled(false);
    controls_.shape("shpCover")->show();
    CloseCover();
    ResetBoard();
    state_.GenerateCode(services_.random);
    for (int position = 1; position <= 4; ++position)
        showCodePeg(position, state_.codePeg(position), CodePegView::Covered);
    for (int position = 1; position <= 4; ++position)
        userPeg(position, state_.CurrentRow)->show();
    PictureButton *guess = controls_.button("cmdGuess", state_.CurrentRow);
    guess->show();
    // The focus goes to the open row's guess button before the start button
    // hides, so that it never lands on Exit, where one Space would end the game.
    guess->setFocus();
    controls_.button("cmdStartgame")->hide();
    phase_ = Phase::InPlay;
}

void frmQuorvex::imgUserPeg1_Click(int row) { pegClicked(1, row); }
void frmQuorvex::imgUserPeg2_Click(int row) { pegClicked(2, row); }
void frmQuorvex::imgUserPeg3_Click(int row) { pegClicked(3, row); }
void frmQuorvex::imgUserPeg4_Click(int row) { pegClicked(4, row); }

void frmQuorvex::pegClicked(int position, int row)
{
    if (phase_ != Phase::InPlay || row != state_.CurrentRow)
        return;
    state_.SelectedPosition = static_cast<GameState::Number>(position);
    CyclePegColour();
}

void frmQuorvex::CyclePegColour()
{
    const GameState::ColourChange change = state_.CyclePegColour();
    if (change.changed) {
        showUserPeg(change.position, state_.CurrentRow, change.colour);
        news_->tell(pegNews(change.position, change.colour));
    }
}

void frmQuorvex::cmdGuess_Click(int row)
{
    if (phase_ != Phase::InPlay)
        return;
    switch (state_.TestSubmission(static_cast<GameState::Number>(row))) {
    case GameState::Submission::Ignore:
        return;
    case GameState::Submission::Refuse:
        message(QStringLiteral("Choose a colour for each position!"));
        return;
    case GameState::Submission::Score:
        controls_.button("cmdGiveUp")->setEnabled(true);
        if (!EvaluateGuess())
            return;
        state_.ClearGuess();
        return;
    }
}

// False when the window has gone while its end message was open.
bool frmQuorvex::EvaluateGuess()
{
    const GameState::Score score = state_.EvaluateGuess();
    if (score.outcome == GameState::Outcome::Solved) {
        EndGame();
        describeScoredRow(score);
        if (!message(QStringLiteral("you've solved the game in %1 guesse(s)").arg(state_.GuessCount), codeText(state_)))
            return false;
        setTimerEnabled(true);
    } else {
        LabelControl *rightPegs = controls_.label("lblRightpegs", score.row);
        rightPegs->show();
        rightPegs->setCaption(QString::number(score.rightPositions));
        setAccessibleNameIfChanged(rightPegs, rightPositionsName(score.row, score.rightPositions));
        LabelControl *rightColours = controls_.label("lblRightcolours", score.row);
        rightColours->show();
        rightColours->setCaption(QString::number(score.rightColours));
        setAccessibleNameIfChanged(rightColours, rightColoursName(score.row, score.rightColours));
    }
    if (score.outcome == GameState::Outcome::Lost) {
        EndGame();
        describeScoredRow(score);
        if (!message(QStringLiteral("sorry, better luck next game"), codeText(state_)))
            return false;
        setTimerEnabled(true);
        return true;
    }
    PictureButton *guess = controls_.button("cmdGuess", state_.CurrentRow);
    guess->show();
    for (int position = 1; position <= 4; ++position)
        userPeg(position, state_.CurrentRow)->show();
    // The focus brings the counts to the player with the next row.
    setAccessibleDescriptionIfChanged(guess, QStringLiteral("Row %1: %2").arg(score.row + 1)
                                                 .arg(countsText(score.rightPositions, score.rightColours)));
    if (phase_ == Phase::InPlay)
        guess->setFocus();
    describeScoredRow(score);
    return true;
}

void frmQuorvex::EndGame()
{
    phase_ = Phase::Ended;
    controls_.shape("shpCover")->hide();
    PictureButton *start = controls_.button("cmdStartgame");
    start->show();
    start->setPicture(controls_.image("imgAgain")->picture());
    setAccessibleNameIfChanged(start, QStringLiteral("Start game again"));
    for (int position = 1; position <= 4; ++position)
        nameCodePeg(position, state_.codePeg(position), CodePegView::Revealed);
    controls_.button("cmdGiveUp")->setEnabled(false);
    start->setFocus();
}

void frmQuorvex::cmdGiveUp_Click()
{
    // Giving up is open from the first scored guess of a game on.
    if (phase_ != Phase::InPlay || state_.GuessCount == 0)
        return;
    state_.GiveUp();
    EndGame();
    if (!message(QStringLiteral("Why are you giving up already?"), codeText(state_)))
        return;
    setTimerEnabled(true);
}

void frmQuorvex::cmdInstruction_Click()
{
    services_.windows.show(WindowId::Instruction);
}

void frmQuorvex::cmdCredits_Click()
{
    services_.windows.show(WindowId::About);
}

void frmQuorvex::cmdExit_Click()
{
    services_.windows.end();
}

void frmQuorvex::imgpeg_Click(int index)
{
    message(hintText(index));
}

void frmQuorvex::imgClue_Click()
{
    message(QStringLiteral("Clue: click on the pegs to change the colours."));
}

void frmQuorvex::Image12_Click()
{
    message(QStringLiteral("Visit Detective Kobbo's Agency at : ") + Identity::FanSite);
}

// The six colours march one peg to the left with every tick.
void frmQuorvex::timTimer_Timer()
{
    const int phase = std::clamp<int>(AttractPhase, 0, 5);
    for (int position = 1; position <= 4; ++position)
        showCodePeg(position, (phase + position - 1) % 6 + 1, CodePegView::Rotating);
    AttractPhase = static_cast<GameState::Number>((phase + 1) % 6);
}

// The cover grows down over the code pegs one twip at a time; the window
// takes no input meanwhile, and clicks made during the slide wait for its end.
void frmQuorvex::CloseCover()
{
    ShapeControl *cover = controls_.shape("shpCover");
    const auto slideStart = std::chrono::steady_clock::now();
    for (int height = CoverShortest, step = 0; height <= CoverFull; ++height, ++step) {
        cover->setHeightTwips(height);
        PauseStep(slideStart, step);
    }
}

// Each step ends at its own point on the clock, so the whole slide takes the
// same time on any machine, whatever drawing a step cost, and the thread
// sleeps rather than spins while it waits.
void frmQuorvex::PauseStep(std::chrono::steady_clock::time_point slideStart, int step)
{
    constexpr int Steps = CoverFull - CoverShortest + 1;
    const auto stepEnd = slideStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          coverSlideTime_ * (step + 1)) / Steps;
    std::this_thread::sleep_until(stepEnd);
}

// Closing the game window ends the program, as its Exit button does.
void frmQuorvex::closeBox()
{
    services_.windows.end();
}

void frmQuorvex::setTimerEnabled(bool enabled)
{
    if (!enabled)
        timTimer->stop();
    else if (!timTimer->isActive())
        timTimer->start();
}

// False when, while the box was open, the program ended, this window went or
// another game began: the handler that asked for the message belongs to what
// is gone and must stop where it is.
bool frmQuorvex::message(const QString &text, const QString &description)
{
    const QPointer<frmQuorvex> self(this);
    const unsigned game = gameSerial_;
    services_.messages.show(this, text, description);
    return self && services_.windows.instance(WindowId::Quorvex) == this && gameSerial_ == game;
}

QPixmap frmQuorvex::pegPicture(int colour) const
{
    return controls_.image("imgpeg", colour)->picture();
}

void frmQuorvex::showUserPeg(int position, int row, int colour)
{
    ImageControl *peg = userPeg(position, row);
    peg->setPicture(pegPicture(colour));
    setAccessibleNameIfChanged(peg, userPegName(position, row, colour));
}

// Once the focus has left it (a description change of the focused control
// is spoken at once), a scored row's guess button tells the row for review.
// The guess is still in the rules engine until the row is cleared.
void frmQuorvex::describeScoredRow(const GameState::Score &score)
{
    QStringList colours;
    for (int position = 1; position <= 4; ++position)
        colours << ColourWords[state_.guessPeg(position)];
    setAccessibleDescriptionIfChanged(controls_.button("cmdGuess", score.row),
                                      QStringLiteral("%1; %2").arg(colours.join(QStringLiteral(", ")),
                                                                   countsText(score.rightPositions, score.rightColours)));
}

void frmQuorvex::showCodePeg(int position, int colour, CodePegView view)
{
    codePeg(position)->setPicture(pegPicture(colour));
    nameCodePeg(position, colour, view);
}

void frmQuorvex::nameCodePeg(int position, int colour, CodePegView view)
{
    ImageControl *peg = codePeg(position);
    peg->setConcealed(view == CodePegView::Covered);
    switch (view) {
    case CodePegView::Covered: setAccessibleNameIfChanged(peg, codePegName(position, QStringLiteral("hidden"))); break;
    case CodePegView::Revealed: setAccessibleNameIfChanged(peg, codePegName(position, ColourWords[colour])); break;
    case CodePegView::Rotating: setAccessibleNameIfChanged(peg, codePegName(position)); break;
    }
}

ImageControl *frmQuorvex::userPeg(int position, int row) const
{
    return controls_.image(UserPegNames[position - 1], row);
}

ImageControl *frmQuorvex::codePeg(int position) const
{
    return controls_.image(CodePegNames[position - 1]);
}
