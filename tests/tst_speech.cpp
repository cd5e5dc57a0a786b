#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "AccessibilityEvents.h"
#include "TestProgram.h"
#include "app/Controls.h"
#include "screens/frmInstruction.h"

// What a screen reader hears of the game: it speaks the focused control (its
// name and description) when the focus moves, and an announcement, or, with
// a Qt that has none, a notification when one appears.  These tests watch the
// accessibility events the program sends, as a screen reader's bridge would,
// after each key a player presses.

namespace {
std::optional<AccessibilityEvents> heard;

// What the bridge passes on as news: an announcement where Qt has them, or a
// notification appearing.
// Qt passes announcements on from 6.8.
constexpr bool QtAnnounces = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);

QAccessible::Event newsEvent()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return QAccessible::Announcement;
#else
    return QAccessible::ObjectShow;
#endif
}

QStringList notifications(qsizetype from = 0)
{
    // An announcement comes from the news control's window, the game
    // window; a notification from the control.
    QStringList said;
    for (const AccessibilityEvents::Event &event : heard->of(newsEvent(), from))
        if (QtAnnounces ? qobject_cast<frmQuorvex *>(event.object) != nullptr
                        : event.objectName == QLatin1String("news"))
            said << event.name;
    return said;
}

// How often a notification of the news appeared, to stay in the window for a
// screen reader's review until the next.
qsizetype newsShown()
{
    const QList<AccessibilityEvents::Event> shown = heard->of(QAccessible::ObjectShow);
    return std::count_if(shown.begin(), shown.end(), [](const AccessibilityEvents::Event &event) {
        return event.objectName == QLatin1String("news");
    });
}

QStringList focusMoves(qsizetype from = 0)
{
    QStringList said;
    for (const AccessibilityEvents::Event &event : heard->of(QAccessible::Focus, from))
        said << event.name + QStringLiteral(" | ") + event.description;
    return said;
}

QAccessibleInterface *accessible(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

Qt::Key keyNamed(const QString &name)
{
    if (name.size() == 1 && name[0].isDigit())
        return Qt::Key(Qt::Key_0 + name.toInt());
    static const QHash<QString, Qt::Key> named{{"Return", Qt::Key_Return}, {"F2", Qt::Key_F2},
                                               {"Tab", Qt::Key_Tab}, {"Backtab", Qt::Key_Backtab}};
    return named.value(name, Qt::Key_unknown);
}

// Keys for a row of colours: peg 1 pressed c1 times, and so on.
QString typed(std::initializer_list<int> colours)
{
    QStringList keys;
    int position = 1;
    for (int colour : colours) {
        for (int press = 0; press < colour; ++press)
            keys << QString::number(position);
        ++position;
    }
    return keys.join(' ');
}
} // namespace

class SpeechTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { heard.reset(); }
    void init() { heard->clear(); }
    void rolesAScreenReaderNeeds();
    void eachKeyIsHeard_data();
    void eachKeyIsHeard();
    void scoredRowsCanBeReviewed();
    void aCountThatAppearsIsNewToScreenReaders();
    void theEndMessagesTellTheCode_data();
    void theEndMessagesTellTheCode();
    void aBoxIsReadOnceWithItsText_data();
    void aBoxIsReadOnceWithItsText();
    void theCoveredGameIsSilentAndGivesNothingAway();
    void aNewGameForgetsTheLastOne();
    void theRulesAreText();
};

// Every kind of event, for as long as the tests run.
void SpeechTest::initTestCase()
{
    heard.emplace();
    QVERIFY(QAccessible::isActive());
}

// A frame that reaches a screen reader as a window makes it take the focus
// inside for focus in a window that is not active: it says nothing.  The
// windows themselves are windows (the credits a dialog): a screen reader
// started while one is open looks for the window around the focus by its
// role, and in a filler, Qt's role for a plain widget, it finds none.
void SpeechTest::rolesAScreenReaderNeeds()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QCOMPARE(accessible(game->controls().widget("fraGame"))->role(), QAccessible::Grouping);
    QCOMPARE(accessible(game->findChild<QWidget *>("news"))->role(), QAccessible::Notification);
    QCOMPARE(accessible(game)->role(), QAccessible::Window);
    QCOMPARE(accessible(p.window(WindowId::WelcomePage))->role(), QAccessible::Window);
    Form *about = p.program.windows.show(WindowId::About);
    QCOMPARE(accessible(about)->role(), QAccessible::Dialog);
    QCOMPARE(accessible(p.program.windows.show(WindowId::Instruction))->role(), QAccessible::Window);
}

// Keys from the start of a game with the code Navy, Sky, Green, Red: where
// the focus is after the last key and what it says, and the notifications
// that the last key brought.
void SpeechTest::eachKeyIsHeard_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("focusDescription");
    QTest::addColumn<QStringList>("news");
    QTest::newRow("start") << "F2" << "cmdGuess(0)" << "Set your guess" << QStringList{};
    QTest::newRow("a peg") << "F2 2" << "cmdGuess(0)" << "Set your guess" << QStringList{"Peg 2: Navy"};
    QTest::newRow("the same peg again") << "F2 2 2" << "cmdGuess(0)" << "Set your guess"
                                        << QStringList{"Peg 2: Sky"};
    QTest::newRow("round the colours") << "F2 4 4 4 4 4 4 4" << "cmdGuess(0)" << "Set your guess"
                                       << QStringList{"Peg 4: Navy"};
    QTest::newRow("a peg before the start") << "3" << "cmdStartgame" << "Press Start Game" << QStringList{};
    // Red 1 (Navy in place), white 2 (Green and Sky in the wrong places).
    QTest::newRow("a guess") << "F2 " + typed({1, 3, 2, 5}) + " Return" << "cmdGuess(1)"
                             << "Row 1: 1 in the right position, 2 right colour, wrong place" << QStringList{};
    QTest::newRow("the next row's pegs") << "F2 " + typed({1, 3, 2, 5}) + " Return 3" << "cmdGuess(1)"
                                         << "Row 1: 1 in the right position, 2 right colour, wrong place"
                                         << QStringList{"Peg 3: Navy"};
    QTest::newRow("an empty row refused") << "F2 Return" << "cmdGuess(0)" << "Set your guess" << QStringList{};
    QTest::newRow("a win") << "F2 " + typed({1, 2, 3, 4}) + " Return" << "cmdStartgame" << "Press Start Game"
                           << QStringList{};
}

void SpeechTest::eachKeyIsHeard()
{
    QFETCH(QString, keys);
    QFETCH(QString, focus);
    QFETCH(QString, focusDescription);
    QFETCH(QStringList, news);
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    p.random.lineUpCode(1, 2, 3, 4);
    heard->clear();
    qsizetype beforeLastKey = 0;
    for (const QString &name : keys.split(' ')) {
        beforeLastKey = heard->size();
        QTest::keyClick(game, keyNamed(name));
    }
    QVERIFY(game->focusWidget());
    QCOMPARE(game->focusWidget()->objectName(), focus);
    QCOMPARE(accessible(game->focusWidget())->text(QAccessible::Description), focusDescription);
    QCOMPARE(notifications(beforeLastKey), news);
    // An announcement is spoken and gone; a notification stays in the
    // window, for a screen reader's review, from the first peg on.
    const bool toldAny = !notifications().isEmpty();
    QCOMPARE(game->findChild<QWidget *>("news")->isVisible(), toldAny && !QtAnnounces);
    QCOMPARE(newsShown() > 0, toldAny && !QtAnnounces);
    // The focus moved there with its description already in place, so the
    // screen reader speaks them together.
    const QStringList moves = focusMoves();
    if (keys.contains(' ') || keys == "F2") {
        QVERIFY(!moves.isEmpty());
        QCOMPARE(moves.last(), accessible(game->focusWidget())->text(QAccessible::Name) + " | " + focusDescription);
    }
}

// The tab order runs up the board, so Tab from the open row reaches the rows
// above it: each scored row's guess button tells its pegs and counts.
void SpeechTest::scoredRowsCanBeReviewed()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    p.random.lineUpCode(1, 2, 3, 4);
    QTest::keyClick(game, Qt::Key_F2);
    for (const QString &name : (typed({1, 3, 2, 5}) + " Return " + typed({4, 4, 6, 6}) + " Return").split(' '))
        QTest::keyClick(game, keyNamed(name));
    QCOMPARE(game->focusWidget()->objectName(), "cmdGuess(2)");
    heard->clear();
    QTest::keyClick(game->focusWidget(), Qt::Key_Tab);
    QTest::keyClick(game->focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusMoves(), (QStringList{
                               "Guess row 2 | Red, Red, Yellow, Yellow; 0 in the right position, 1 right colour, wrong place",
                               "Guess row 1 | Navy, Green, Sky, White; 1 in the right position, 2 right colour, wrong place"}));
    QTest::keyClick(game->focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(game->focusWidget(), Qt::Key_Backtab);
    QCOMPARE(game->focusWidget()->objectName(), "cmdGuess(2)");
}

// A screen reader keeps the state it first read of a control, and is told
// only that a label shown again is showing, not that it is visible: a count
// label it read while hidden would stay hidden to its review of the window.
// As the label appears it is a new object, read afresh.
void SpeechTest::aCountThatAppearsIsNewToScreenReaders()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    p.random.lineUpCode(1, 2, 3, 4);
    QTest::keyClick(game, Qt::Key_F2);
    QWidget *count = game->controls().widget("lblRightpegs", 0);
    QVERIFY(!count->isVisible());
    const QAccessible::Id hidden = QAccessible::uniqueId(accessible(count));
    heard->clear();
    for (const QString &name : (typed({1, 3, 2, 5}) + " Return").split(' '))
        QTest::keyClick(game, keyNamed(name));
    QVERIFY(count->isVisible());
    QVERIFY(QAccessible::uniqueId(accessible(count)) != hidden);
    const QList<AccessibilityEvents::Event> created = heard->of(QAccessible::ObjectCreated);
    QCOMPARE(std::count_if(created.begin(), created.end(),
                           [count](const AccessibilityEvents::Event &event) { return event.object == count; }),
             1);
    QCOMPARE(accessible(count)->text(QAccessible::Name), "Row 1: 1 in the right position");
}

// Each end message carries the code for a screen reader, while its text
// stays what every player reads.
void SpeechTest::theEndMessagesTellTheCode_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("giveUp");
    QTest::addColumn<QString>("message");
    const QString miss = typed({6, 6, 6, 6}) + " Return";
    QTest::newRow("won") << "F2 " + typed({6, 1, 5, 2}) + " Return" << false
                         << "you've solved the game in 1 guesse(s)";
    QStringList tenMisses;
    for (int row = 0; row < 10; ++row)
        tenMisses << miss;
    QTest::newRow("lost") << "F2 " + tenMisses.join(' ') << false << "sorry, better luck next game";
    QTest::newRow("given up") << "F2 " + miss << true << "Why are you giving up already?";
}

void SpeechTest::theEndMessagesTellTheCode()
{
    QFETCH(QString, keys);
    QFETCH(bool, giveUp);
    QFETCH(QString, message);
    TestProgram p;
    QStringList descriptions;
    p.onMessage = [&p, &descriptions](const QString &) { descriptions << p.program.messages.description(); };
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    p.random.lineUpCode(6, 1, 5, 2);
    for (const QString &name : keys.split(' '))
        QTest::keyClick(game, keyNamed(name));
    if (giveUp)
        game->controls().button("cmdGiveUp")->click();
    QCOMPARE(p.messages, QStringList{message});
    QCOMPARE(descriptions, QStringList{"The code: Yellow, Navy, White, Sky"});
    QCOMPARE(p.program.messages.description(), QString());
}

// A real box, as a screen reader finds it: one that reads the description in
// place of the box's labels hears the text too; one that reads the labels
// that belong to nothing and then the description does not hear the text
// twice, since its label belongs to the box.  The box shows the text alone.
void SpeechTest::aBoxIsReadOnceWithItsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("a refusal") << "Choose a colour for each position!" << QString()
                               << "Choose a colour for each position!";
    QTest::newRow("an end message with the code")
        << "sorry, better luck next game" << "The code: Yellow, Navy, White, Sky"
        << "sorry, better luck next game\nThe code: Yellow, Navy, White, Sky";
}

void SpeechTest::aBoxIsReadOnceWithItsText()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    QFETCH(QString, spoken);
    MessageService messages;
    QWidget owner;
    owner.show();
    bool inspected = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Closed however the checks end, so that a failure is reported and not a hang.
        const auto close = qScopeGuard([box] { box->buttons().first()->click(); });
        QCOMPARE(box->text(), text);
        QCOMPARE(accessible(box)->text(QAccessible::Description), spoken);
        auto *label = box->findChild<QLabel *>("qt_msgbox_label");
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        const auto relations = accessible(label)->relations(QAccessible::Labelled);
        QCOMPARE(relations.size(), 1);
        QCOMPARE(relations.first().first->object(), box);
        inspected = true;
    });
    messages.show(&owner, text, description);
    QVERIFY(inspected);
}

// While the player does nothing the colours rotate in silence: no
// notification, no focus move.  From the start of a game to its end nothing
// names a colour of the code (all Yellow here; the player guesses none).
void SpeechTest::theCoveredGameIsSilentAndGivesNothingAway()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    heard->clear();
    for (int tick = 0; tick < 12; ++tick)
        game->timTimer_Timer();
    QCOMPARE(notifications(), QStringList{});
    QCOMPARE(focusMoves(), QStringList{});
    p.random.lineUpCode(6, 6, 6, 6);
    for (const QString &name : ("F2 " + typed({1, 2, 3, 4}) + " Return " + typed({5, 5, 1, 1}) + " Return").split(' '))
        QTest::keyClick(game, keyNamed(name));
    QCOMPARE(game->phase(), frmQuorvex::Phase::InPlay);
    QVERIFY(!notifications().isEmpty());
    for (const AccessibilityEvents::Event &h : heard->all()) {
        const QString said = h.name + QStringLiteral(" | ") + h.description;
        QVERIFY2(!said.contains("Yellow") || said.startsWith("Yellow Kobbo: hint"), qPrintable(said));
    }
    game->controls().button("cmdGiveUp")->click();
    QCOMPARE(p.messages, QStringList{"Why are you giving up already?"});
    const qsizetype ended = heard->size();
    for (int tick = 0; tick < 12; ++tick)
        game->timTimer_Timer();
    QCOMPARE(notifications(ended), QStringList{});
    QCOMPARE(focusMoves(ended), QStringList{});
}

// After a game, the guess buttons say nothing of it.
void SpeechTest::aNewGameForgetsTheLastOne()
{
    TestProgram p;
    frmQuorvex *game = p.enterGame();
    QVERIFY(QTest::qWaitForWindowActive(game));
    p.random.lineUpCode(1, 2, 3, 4);
    for (const QString &name : ("F2 " + typed({2, 2, 2, 2}) + " Return").split(' '))
        QTest::keyClick(game, keyNamed(name));
    game->controls().button("cmdGiveUp")->click();
    p.random.lineUpCode(1, 2, 3, 4);
    QTest::keyClick(game, Qt::Key_F2);
    for (int row = 0; row < GameState::Rows; ++row)
        QCOMPARE(accessible(game->controls().widget("cmdGuess", row))->text(QAccessible::Description),
                 "Set your guess");
}

void SpeechTest::theRulesAreText()
{
    TestProgram p;
    Form *rules = p.open(WindowId::Instruction);
    QCOMPARE(accessible(rules)->text(QAccessible::Description), frmInstruction::Rules);
    QCOMPARE(accessible(rules->controls().widget("Image1"))->text(QAccessible::Description), frmInstruction::Rules);
    for (const char *step : {"4 random pegs", "6 colours", "only 10 guesses", "red number", "white number",
                             "GIVE UP"})
        QVERIFY2(frmInstruction::Rules.contains(step), step);
}

QTEST_MAIN(SpeechTest)
#include "tst_speech.moc"
