// A storm of random input across every window and control the player can
// reach at that moment: clicks on buttons, pegs, pictures and empty space,
// the keys the program knows and some it does not, timer ticks, and close
// boxes.  After every event the rules and the windows must still agree with
// themselves.  QUORVEX_STORM_SEED=N replays one storm.
#include <QTimer>

#include <cstdio>
#include <random>

#include "TestProgram.h"
#include "screens/frmAbout.h"
#include "screens/frmInstruction.h"
#include "screens/frmWelcomePage.h"

namespace {
constexpr int Events = 100000;
constexpr quint32 SuiteSeed = 20261213;
const WindowId AllWindows[] = {WindowId::WelcomePage, WindowId::Instruction, WindowId::Quorvex, WindowId::About};

class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(std::mt19937 &engine) : engine_(engine) {}
    void seedFromClock() override {}
    double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

private:
    std::mt19937 &engine_;
};

// The program as the storm finds it, with the windows that the navigation
// says must be on the screen, kept from the buttons that were really pressed.
class Storm {
public:
    explicit Storm(quint32 seed) : engine(seed), random(engine)
    {
        program.messages.setAnswerer([this](const QString &) { ++messages; });
        program.windows.setEndAction([this] { ended = true; });
        startProgram();
    }

    ~Storm()
    {
        for (WindowId id : AllWindows)
            program.windows.unload(id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startProgram()
    {
        ended = false;
        expected = {WindowId::WelcomePage};
        program.start();
        watchNewWindows();
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(engine); }
    bool chance(int percent) { return pick(100) < percent; }

    QList<Form *> visibleWindows() const
    {
        QList<Form *> windows;
        for (WindowId id : AllWindows)
            if (Form *w = program.windows.instance(id); w && w->isVisible())
                windows << w;
        return windows;
    }

    void oneEvent()
    {
        if (ended) {
            startProgram();
            return;
        }
        const QList<Form *> windows = visibleWindows();
        Form *window = windows[pick(windows.size())];
        const int kind = pick(100);
        if (kind < 55)
            clickControl(window);
        else if (kind < 65)
            clickAt(window, QPoint(pick(window->width()), pick(window->height())));
        else if (kind < 92)
            pressKey(window);
        else if (kind < 99)
            tick();
        else
            closeBox(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        watchNewWindows();
    }

    void clickControl(Form *window)
    {
        QList<QWidget *> reachable;
        for (QWidget *child : window->findChildren<QWidget *>())
            if (child->isVisible() && window->rect().contains(child->mapTo(window, child->rect().center())))
                reachable << child;
        // Most clicks go to the open row, so that games get far.
        auto *game = qobject_cast<frmQuorvex *>(window);
        if (game && game->phase() == frmQuorvex::Phase::InPlay && chance(70)) {
            const int row = game->state().CurrentRow;
            const int position = pick(5);
            QWidget *target = position == 4 ? game->controls().widget("cmdGuess", row)
                                            : game->controls().widget(QStringLiteral("imgUserPeg%1").arg(position + 1), row);
            clickOn(target);
            return;
        }
        if (reachable.isEmpty())
            return;
        // Exit ends the program; it is pressed rarely, so that games get far.
        QWidget *target = reachable[pick(reachable.size())];
        if (target->objectName() == "cmdExit" && chance(90))
            target = reachable[pick(reachable.size())];
        clickOn(target);
    }

    void pressKey(Form *window)
    {
        static const std::pair<int, Qt::KeyboardModifiers> keys[] = {
            {Qt::Key_Return, {}}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Escape, {}}, {Qt::Key_Space, {}},
            {Qt::Key_Tab, {}}, {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_1, {}}, {Qt::Key_2, {}},
            {Qt::Key_3, {}}, {Qt::Key_4, {}}, {Qt::Key_2, Qt::KeypadModifier}, {Qt::Key_5, {}}, {Qt::Key_F1, {}},
            {Qt::Key_F2, {}}, {Qt::Key_N, Qt::ControlModifier}, {Qt::Key_Q, Qt::ControlModifier}, {Qt::Key_A, {}},
        };
        // The digits and Return matter most to a game; Ctrl+Q ends it, so it is rarer.
        const int weights[] = {12, 2, 2, 4, 2, 1, 8, 8, 8, 8, 2, 1, 1, 2, 1, 1, 1};
        std::discrete_distribution<int> which(std::begin(weights), std::end(weights));
        const auto &[key, modifiers] = keys[which(engine)];
        if (QApplication::activeWindow() != window) {
            window->activateWindow();
            QCoreApplication::processEvents();
        }
        QWidget *focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    void tick()
    {
        frmQuorvex *game = program.windows.instance<frmQuorvex>(WindowId::Quorvex);
        if (game && game->controls().timer("timTimer")->isActive())
            game->timTimer_Timer();
    }

    void closeBox(Form *window)
    {
        const WindowId id = idOf(window);
        window->close();
        // What each close box means: the welcome and game windows end the
        // program, the rules go away (ending it if nothing is left), the
        // credits do what OK does.
        if (id == WindowId::WelcomePage || id == WindowId::Quorvex)
            expected.clear();
        else if (id == WindowId::Instruction)
            expected.remove(id);
        else
            expected.remove(WindowId::About);   // the game window stays in view
    }

    WindowId idOf(const Form *window) const
    {
        for (WindowId id : AllWindows)
            if (program.windows.instance(id) == window)
                return id;
        qFatal("a window outside the registry");
    }

    // Every button press of a new window updates the windows expected on the
    // screen, as the navigation table has it.
    void watchNewWindows()
    {
        for (WindowId id : AllWindows) {
            Form *window = program.windows.instance(id);
            if (!window || watched.contains(window))
                continue;
            watched.insert(window);
            QObject::connect(window, &QObject::destroyed, [this, window] { watched.remove(window); });
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                const QString name = button->objectName();
                QObject::connect(button, &QAbstractButton::clicked, [this, id, name] { pressed(id, name); });
            }
        }
    }

    void pressed(WindowId id, const QString &name)
    {
        using W = WindowId;
        if (name == "cmdExit") {
            expected.clear();
        } else if (id == W::WelcomePage && name == "cmdEnter") {
            expected.remove(W::WelcomePage);
            expected.insert(W::Quorvex);
        } else if (id == W::WelcomePage && name == "cmdInstructions") {
            expected.remove(W::WelcomePage);
            expected.insert(W::Instruction);
        } else if (id == W::Instruction && name == "cmdBacktoGame") {
            expected.remove(W::Instruction);
            expected.insert(W::Quorvex);
        } else if (id == W::Quorvex && name == "cmdInstruction") {
            expected.insert(W::Instruction);
        } else if (id == W::Quorvex && name == "cmdCredits") {
            expected.insert(W::About);
        } else if (id == W::About && name == "cmdOK") {
            expected.remove(W::About);
            expected.insert(W::Quorvex);
        }
    }

    // The first broken rule after an event, or an empty text.
    QString brokenRule() const
    {
        if (QString fault = windowFault(); !fault.isEmpty())
            return fault;
        const frmQuorvex *game = program.windows.instance<frmQuorvex>(WindowId::Quorvex);
        return game ? gameFault(game) : QString();
    }

    QString windowFault() const
    {
        QSet<WindowId> visible;
        for (WindowId id : AllWindows)
            if (Form *w = program.windows.instance(id); w && w->isVisible())
                visible.insert(id);
        if (ended != expected.isEmpty())
            return QStringLiteral("the program %1 ended").arg(ended ? "has" : "has not");
        if (!ended && visible != expected)
            return QStringLiteral("%1 windows visible, %2 expected").arg(visible.size()).arg(expected.size());
        const int forms[] = {count<frmWelcomePage>(), count<frmInstruction>(), count<frmQuorvex>(), count<frmAbout>()};
        for (int i = 0; i < 4; ++i)
            if (forms[i] != (program.windows.instance(AllWindows[i]) ? 1 : 0))
                return QStringLiteral("window %1 exists %2 times").arg(i).arg(forms[i]);
        return {};
    }

    template <class W> static int count()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<W *>(w) != nullptr;
        return n;
    }

    static int colourOf(const frmQuorvex *game, int position, int row)
    {
        const qint64 key = game->controls().image(QStringLiteral("imgUserPeg%1").arg(position), row)->picture().cacheKey();
        for (int v = 0; v <= 6; ++v)
            if (game->controls().image("imgpeg", v)->picture().cacheKey() == key)
                return v;
        return -1;
    }

    static QString gameFault(const frmQuorvex *game)
    {
        const GameState &s = game->state();
        for (int p = 1; p <= 4; ++p) {
            if (s.guessPeg(p) < 0 || s.guessPeg(p) > 6 || s.codePeg(p) < 0 || s.codePeg(p) > 6)
                return QStringLiteral("a colour out of 0..6 at position %1").arg(p);
        }
        if (s.CurrentRow < 0 || s.CurrentRow > 10 || (s.CurrentRow == 10 && !s.GameOver))
            return QStringLiteral("CurrentRow %1").arg(s.CurrentRow);
        if (s.RightPositions < 0 || s.RightColours < 0 || s.RightPositions + s.RightColours > 4)
            return QStringLiteral("counts %1 and %2").arg(s.RightPositions).arg(s.RightColours);
        const bool inPlay = game->phase() == frmQuorvex::Phase::InPlay;
        if (inPlay && (s.Solved || s.GameOver || s.CurrentRow != s.GuessCount || s.codePeg(1) == 0))
            return QStringLiteral("in play with a finished or undrawn game");
        if (game->controls().button("cmdGiveUp")->isEnabled() != (inPlay && s.GuessCount > 0))
            return QStringLiteral("the give-up button is wrongly %1").arg(inPlay ? "disabled" : "enabled");
        for (int row = 0; row < 10; ++row) {
            const LabelControl *red = game->controls().label("lblRightpegs", row);
            if (red->isHidden())
                continue;
            int code[4], guess[4];
            for (int p = 1; p <= 4; ++p)
                code[p - 1] = s.codePeg(p), guess[p - 1] = colourOf(game, p, row);
            int exact = 0, common = 0;
            for (int p = 0; p < 4; ++p)
                exact += code[p] == guess[p];
            for (int v = 1; v <= 6; ++v)
                common += std::min(std::count(code, code + 4, v), std::count(guess, guess + 4, v));
            const QString shown = red->text() + ' ' + game->controls().label("lblRightcolours", row)->text();
            if (shown != QStringLiteral("%1 %2").arg(exact).arg(common - exact))
                return QStringLiteral("row %1 shows %2, a recount gives %3 %4").arg(row).arg(shown).arg(exact).arg(common - exact);
        }
        if (inPlay) {
            for (int p = 1; p <= 4; ++p)
                if (colourOf(game, p, s.CurrentRow) != s.guessPeg(p))
                    return QStringLiteral("the open row shows another colour at position %1").arg(p);
        }
        return {};
    }

    std::mt19937 engine;
    SeededRandom random;
    Program program{random};
    QSet<WindowId> expected;
    QSet<const Form *> watched;
    bool ended = false;
    int messages = 0;
};
} // namespace

class StormTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Resources::loadFonts(); }
    void hundredThousandRandomEvents();
};

void StormTest::hundredThousandRandomEvents()
{
    const quint32 seed = qEnvironmentVariableIsSet("QUORVEX_STORM_SEED")
        ? qEnvironmentVariable("QUORVEX_STORM_SEED").toUInt()
        : SuiteSeed;
    Storm storm(seed);
    int programs = 1, wins = 0, losses = 0, givenUp = 0, deepest = 0;
    frmQuorvex::Phase lastPhase = frmQuorvex::Phase::Idle;
    for (int event = 1; event <= Events; ++event) {
        const bool wasEnded = storm.ended;
        storm.oneEvent();
        programs += wasEnded;
        if (auto *game = storm.program.windows.instance<frmQuorvex>(WindowId::Quorvex))
            game->setCoverSlideTime(std::chrono::milliseconds(0));
        if (const QString broken = storm.brokenRule(); !broken.isEmpty())
            QFAIL(qPrintable(QStringLiteral("event %1 of the storm with seed %2 (replay: QUORVEX_STORM_SEED=%2): %3")
                                 .arg(event).arg(seed).arg(broken)));
        if (auto *game = storm.program.windows.instance<frmQuorvex>(WindowId::Quorvex)) {
            const GameState &s = game->state();
            deepest = std::max<int>(deepest, s.CurrentRow);
            if (game->phase() == frmQuorvex::Phase::Ended && lastPhase == frmQuorvex::Phase::InPlay)
                ++(s.Solved ? wins : s.CurrentRow == 10 ? losses : givenUp);
            lastPhase = game->phase();
        }
    }
    std::printf("seed %u: %d events, %d runs of the program, %d games won, %d lost, %d given up, rows up to %d, "
          "%d messages\n", seed, Events, programs, wins, losses, givenUp, deepest + 1, storm.messages);
    // A storm that never gets a game to its end proves little.
    QVERIFY(losses + givenUp > 0 && deepest >= 5);

    // After the storm, the same program still wins a whole game from its start.
    if (!storm.ended)
        storm.program.windows.end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    storm.startProgram();
    clickOn(storm.program.windows.instance(WindowId::WelcomePage)->controls().widget("cmdEnter"));
    frmQuorvex *game = storm.program.windows.instance<frmQuorvex>(WindowId::Quorvex);
    QVERIFY(game);
    game->setCoverSlideTime(std::chrono::milliseconds(0));
    clickOn(game->controls().widget("cmdStartgame"));
    QCOMPARE(game->phase(), frmQuorvex::Phase::InPlay);
    const int before = storm.messages;
    for (int p = 1; p <= 4; ++p)
        for (int click = 0; click < game->state().codePeg(p); ++click)
            clickOn(game->controls().widget(QStringLiteral("imgUserPeg%1").arg(p), 0));
    clickOn(game->controls().widget("cmdGuess", 0));
    QVERIFY(game->state().Solved);
    QCOMPARE(storm.messages, before + 1);
    QVERIFY(storm.brokenRule().isEmpty());
}

QTEST_MAIN(StormTest)
#include "tst_storm.moc"
