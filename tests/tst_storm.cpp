// A storm of random input across every window and control the player can
// reach at that moment: clicks on buttons, pegs, pictures and empty space,
// the keys the program knows and some it does not, timer ticks, close boxes,
// and a screen reader's presses on any control of any window, reachable or
// not.  Now and then a real message box opens, and input rains on every
// window while it is open.  After every event the rules, the windows and
// what a screen reader is told must still agree with each other.  Whether a
// button press could have been made by a player is the storm's own judgement,
// from the windows it expects, the boxes open and the game's phase, never
// the program's: a press it judges out of reach must change nothing.
// QUORVEX_STORM_SEED=N replays one storm.
#include <QAccessible>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <random>

#include "TestProgram.h"
#include "screens/frmAbout.h"
#include "screens/frmInstruction.h"
#include "screens/frmWelcomePage.h"

#ifndef QUORVEX_STORM_PLATFORM
#define QUORVEX_STORM_PLATFORM "offscreen"
#endif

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

// A screen reader's press on a button lands a moment later, from a timer of
// the button's, in whatever event the clock says.  The storm holds those
// timers and lets the held presses land when its own dice say, so that a
// seed lands them at the same events however fast the machine is.
class HeldPresses : public QObject {
public:
    void hold(QAbstractButton *button)
    {
        if (buttons.contains(button))
            return;
        button->installEventFilter(this);
        buttons << button;
    }
    // False where a held press did not land within a second.
    bool land()
    {
        for (const QPointer<QAbstractButton> &button : std::as_const(buttons))
            if (button)
                button->removeEventFilter(this);
        // The timer ticks every 100 ms until its press has landed.
        QTest::qWait(110);
        const bool landed = QTest::qWaitFor([this] {
            return std::none_of(buttons.cbegin(), buttons.cend(), [](const auto &b) { return b && b->isDown(); });
        }, 1000);
        buttons.clear();
        return landed;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }

private:
    QList<QPointer<QAbstractButton>> buttons;
};

// The program as the storm finds it, with the windows that the navigation
// says must be on the screen, kept from the buttons that were really pressed.
class Storm {
public:
    explicit Storm(quint32 seed) : engine(seed), random(engine)
    {
        // A second box asked for under an open one is input that got past
        // the first: the program only warns of it, the storm stops there.
        current = this;
        previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (current && text.contains(QLatin1String("a box is already open")) && current->boxFault.isEmpty())
                current->boxFault = QStringLiteral("a box was asked for under an open box: ") + text;
            previousHandler(type, context, text);
        });
        answerBoxes();
        program.windows.setEndAction([this] { ended = true; });
        startProgram();
    }

    ~Storm()
    {
        qInstallMessageHandler(previousHandler);
        current = nullptr;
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

    void answerBoxes()
    {
        realBoxAwaited = false;
        program.messages.setAnswerer([this](const QString &) { ++messages; });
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
        // Now and then the next box is a real one, with input arriving
        // while it is open.
        const bool realBox = !insideBox && pick(1000) < 2;
        if (realBox)
            openRealBoxes();
        const int kind = pick(100);
        if (kind < 50)
            clickControl(window);
        else if (kind < 58)
            clickAt(window, QPoint(pick(window->width()), pick(window->height())));
        else if (kind < 66)
            pressThroughAccessibility();
        else if (kind < 92)
            pressKey(window);
        else if (kind < 99)
            tick();
        else if (!insideBox)   // the platform lets no window close under a modal box
            closeBox(window);
        if (realBox)
            answerBoxes();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        watchNewWindows();
    }

    // The box opened by the next event shows on the screen.  While it is
    // open, a few events of the storm fall on whatever windows are visible,
    // then Return closes it.
    void openRealBoxes()
    {
        program.messages.setAnswerer({});
        realBoxAwaited = true;
        closeRealBoxWhenOpen();
    }

    // The box may open only later in the event (a picture button's press
    // comes a moment after it), so the look for it goes on until the event
    // has ended.
    void closeRealBoxWhenOpen()
    {
        QTimer::singleShot(0, [this] {
            if (!realBoxAwaited)
                return;
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                closeRealBoxWhenOpen();
                return;
            }
            if (insideBox)
                return;
            realBoxAwaited = false;
            ++messages;
            ++realBoxes;
            insideBox = true;
            const GameState before = gameState();
            const QSet<WindowId> expectedBefore = expected;
            for (int event = pick(6); event >= 0 && !ended; --event)
                oneEvent();
            insideBox = false;
            if (gameState() != before)
                boxFault = QStringLiteral("the game changed under an open box");
            else if (expected != expectedBefore || ended)
                boxFault = QStringLiteral("a button acted under an open box");
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            // A box that Return left open is answered all the same, so that
            // the storm stops at this event rather than wait for ever.
            if (box->isVisible()) {
                if (boxFault.isEmpty())
                    boxFault = QStringLiteral("Return left the box open");
                box->buttons().first()->click();
            }
        });
    }

    GameState gameState() const
    {
        const frmQuorvex *game = program.windows.instance<frmQuorvex>(WindowId::Quorvex);
        return game ? game->state() : GameState{};
    }

    // A screen reader may press any control of any window that exists,
    // shown or not; only those a player could click may act.  Picture
    // buttons take the press a moment later, when the event loop runs.
    void pressThroughAccessibility()
    {
        QList<QWidget *> controls;
        for (WindowId id : AllWindows)
            if (Form *w = program.windows.instance(id))
                controls << w->findChildren<QWidget *>();
        if (controls.isEmpty())
            return;
        QWidget *target = controls[pick(controls.size())];
        if (target->objectName() == "cmdExit" && chance(90))
            return;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(target);
        QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
        auto *button = qobject_cast<QAbstractButton *>(target);
        // A button that a mouse press holds down lands only when it is let
        // go: only a press of the screen reader's own is held.
        const bool downBefore = button && button->isDown();
        if (actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            actions->doAction(QAccessibleActionInterface::pressAction());
        if (button && !downBefore && button->isDown())
            held.hold(button);
        // Now and then the storm lets the buttons' delayed presses land.
        if (chance(1) && !held.land() && pressFault.isEmpty())
            pressFault = QStringLiteral("a screen reader's press never landed");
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
    // screen, as the navigation table has it, when a player could have made
    // it; one no player could make must change nothing.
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
                int index = -1;
                for (int row = 0; name == "cmdGuess" && row < GameState::Rows; ++row)
                    if (window->controls().widget(name, row) == button)
                        index = row;
                // Whether the press may act is judged as it is released,
                // before its handler has changed anything.  The same button
                // may be pressed again under a box that its handler opened,
                // so the presses of a button are a stack.
                QObject::connect(button, &QAbstractButton::released, [this, button, id, name, index] {
                    presses[button].append({reachable(id, name, index), observed()});
                });
                QObject::connect(button, &QObject::destroyed, [this, button] { presses.remove(button); });
                QObject::connect(button, &QAbstractButton::clicked, [this, id, name, button] {
                    QList<Press> &stack = presses[button];
                    if (stack.isEmpty())
                        return;
                    const Press press = stack.takeLast();
                    if (press.reachable)
                        pressed(id, name);
                    else if (observed() != press.before && pressFault.isEmpty())
                        pressFault = QStringLiteral("%1 acted where no player could press it").arg(name);
                });
            }
        }
    }

    // Whether a player could press a button now, judged from what the storm
    // itself knows: the windows it expects on the screen, whether a message
    // box is open, and what the rules show and enable in the game window.
    bool reachable(WindowId id, const QString &name, int row) const
    {
        // A box holds every other window's input from the moment it is made
        // until its loop has returned and it goes.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(window))
                return false;
        if (!expected.contains(id))
            return false;
        // Every button of the other windows is always shown and enabled.
        const frmQuorvex *game = program.windows.instance<frmQuorvex>(WindowId::Quorvex);
        if (id != WindowId::Quorvex || !game)
            return true;
        using P = frmQuorvex::Phase;
        const P phase = game->phase();
        const GameState &s = game->state();
        if (phase == P::CoverClosing)   // the window takes no input while the cover slides
            return false;
        if (name == "cmdStartgame")
            return phase == P::Idle || phase == P::Ended;
        if (name == "cmdGiveUp")
            return phase == P::InPlay && s.GuessCount > 0;
        // Each row's guess button shows from its row's opening to the next
        // start: in play up to the open row, at the end up to the last row
        // played.
        if (name == "cmdGuess")
            return phase != P::Idle && row <= std::min<int>(s.CurrentRow, GameState::Rows - 1);
        return true;
    }

    // What a press could change: the game, the windows on the screen, the
    // messages and the program's end.
    struct Observed {
        GameState state;
        QSet<WindowId> visible;
        int messages = 0;
        bool ended = false;
        bool operator==(const Observed &) const = default;
    };
    struct Press {
        bool reachable = false;
        Observed before;
    };

    Observed observed() const
    {
        QSet<WindowId> visible;
        for (WindowId id : AllWindows)
            if (Form *w = program.windows.instance(id); w && w->isVisible())
                visible.insert(id);
        return {gameState(), visible, messages, ended};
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
        if (!boxFault.isEmpty())
            return boxFault;
        if (!pressFault.isEmpty())
            return pressFault;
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
        if (game->controls().shape("shpCover")->isVisible() != inPlay)
            return QStringLiteral("the cover is %1 in play").arg(inPlay ? "open" : "closed");
        if (game->controls().timer("timTimer")->isActive() == inPlay)
            return QStringLiteral("the colours %1 in play").arg(inPlay ? "rotate" : "stand still");
        if (const QWidget *focus = game->focusWidget(); focus && !focus->isVisibleTo(game))
            return QStringLiteral("the focus is on the hidden %1").arg(focus->objectName());
        return nameFault(game);
    }

    // What a screen reader is told must be what the window shows, and under
    // the cover no name may carry a colour.
    static QString nameFault(const frmQuorvex *game)
    {
        static const QStringList colours = {"empty", "Navy", "Sky", "Green", "Red", "White", "Yellow"};
        static const QRegularExpression anyColour("Navy|Sky|Green|Red|White|Yellow");
        const ControlSet &c = game->controls();
        for (int row = 0; row < 10; ++row) {
            for (int p = 1; p <= 4; ++p) {
                const QString name = c.widget(QStringLiteral("imgUserPeg%1").arg(p), row)->accessibleName();
                const QString shown = QStringLiteral("Row %1, peg %2: %3").arg(row + 1).arg(p).arg(colours.value(colourOf(game, p, row)));
                if (name != shown)
                    return QStringLiteral("\"%1\" is named \"%2\"").arg(shown, name);
            }
            for (const char *count : {"lblRightpegs", "lblRightcolours"}) {
                const LabelControl *label = c.label(count, row);
                const QString name = label->accessibleName();
                const bool fits = label->isHidden() ? name == QStringLiteral("Row %1: not scored yet").arg(row + 1)
                                                    : name.startsWith(QStringLiteral("Row %1: %2 ").arg(row + 1).arg(label->text()));
                if (!fits)
                    return QStringLiteral("%1(%2) shows \"%3\" and is named \"%4\"").arg(count).arg(row).arg(label->text(), name);
            }
        }
        // Uncovered, a code peg says the colour it shows, or, once its
        // colours rotate, nothing of them.
        const bool covered = game->controls().shape("shpCover")->isVisible();
        const char *pegs[] = {"imgComp_1stPeg", "imgComp_2ndPeg", "imgComp_3rdPeg", "imgComp_4thPeg"};
        for (int p = 1; p <= 4; ++p) {
            const auto *peg = c.image(pegs[p - 1]);
            const QString name = peg->accessibleName();
            const QString plain = QStringLiteral("Code peg %1").arg(p);
            const qint64 picture = peg->picture().cacheKey();
            int colour = -1;
            for (int v = 0; v <= 6; ++v)
                if (c.image("imgpeg", v)->picture().cacheKey() == picture)
                    colour = v;
            const QString expected = covered ? plain + ": hidden" : plain + ": " + colours.value(colour);
            const bool fits = name == expected || (!covered && name == plain);
            if (!fits || (covered && (name.contains(anyColour) || !peg->isConcealed())))
                return QStringLiteral("code peg %1 is named \"%2\", not \"%3\"").arg(p).arg(name, expected);
        }
        return {};
    }

    std::mt19937 engine;
    SeededRandom random;
    Program program{random};
    QSet<WindowId> expected;
    QSet<const Form *> watched;
    QHash<const QObject *, QList<Press>> presses;
    HeldPresses held;
    bool ended = false;
    bool insideBox = false;
    bool realBoxAwaited = false;
    QString boxFault;
    QString pressFault;
    static inline Storm *current = nullptr;
    static inline QtMessageHandler previousHandler = nullptr;
    int messages = 0;
    int realBoxes = 0;
};
} // namespace

class StormTest : public QObject {
    Q_OBJECT
public:
    // The storm runs as CTest runs it, on Qt's offscreen platform at scale 1
    // (on Windows' own in the Windows build, which always has a desktop),
    // whatever display and settings the shell that replays a seed has: the
    // same seed is then the same storm, with or without a desktop.
    static void initMain()
    {
        qputenv("QT_QPA_PLATFORM", QUORVEX_STORM_PLATFORM);
        for (const char *setting : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                                    "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
            qunsetenv(setting);
    }

private slots:
    void initTestCase() { Resources::loadFonts(); }
    void hundredThousandRandomEvents();
};

void StormTest::hundredThousandRandomEvents()
{
    const quint32 seed = qEnvironmentVariableIsSet("QUORVEX_STORM_SEED")
        ? qEnvironmentVariable("QUORVEX_STORM_SEED").toUInt()
        : SuiteSeed;
    // A second box asked for under an open one would be input that got past it.
    QTest::failOnWarning(QRegularExpression("a box is already open"));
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
    // At a loss the open row is past the last one.
    const int rowsReached = std::min(deepest + 1, int(GameState::Rows));
    std::printf("seed %u: %d events, %d runs of the program, %d games won, %d lost, %d given up, rows up to %d, "
          "%d messages (%d in real boxes)\n", seed, Events, programs, wins, losses, givenUp, rowsReached,
          storm.messages, storm.realBoxes);
    // A storm that never gets a game to its end proves little.
    QVERIFY(losses + givenUp > 0 && deepest >= 5 && storm.realBoxes > 0);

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
