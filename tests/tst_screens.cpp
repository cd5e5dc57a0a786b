/*
 * Opens the program's windows through TestProgram and checks what a player would see and reach in
 * them. Tool tips and window sizes are driven by tables; the other tests each look at one window.
 * Layout is checked in three ways: by the geometry of controls, by pixels of the rendered window,
 * and by measuring text with the label's own font. Each test function, and each table row, builds
 * its own TestProgram, so no test relies on a window opened by another.
 */
#include <QFontMetrics>
#include <QPushButton>

#include "TestProgram.h"
#include "screens/frmAbout.h"

// Lets a WindowId be stored in a table column and fetched again by the test.
Q_DECLARE_METATYPE(WindowId)

namespace {
// The lines a label shows, wrapped at its width as the label wraps them.
int shownLines(LabelControl *label)
{
    const QFontMetrics metrics(label->font());
    // The rectangle's width decides where the words wrap; its height of 10000 is only ample room
    // and limits nothing.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                              Qt::TextWordWrap | Qt::AlignLeft, label->text());
    return needed.height() / metrics.lineSpacing();
}

// Exact match on pure yellow: a blended or smoothed edge pixel does not count. Alpha is ignored.
bool isYellow(QRgb c) { return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 0; }
} // namespace

class ScreensTest : public QObject {
    Q_OBJECT
private slots:
    void toolTips_data();
    void toolTips();
    void windowsHaveTheirFixedClientSizes_data();
    void windowsHaveTheirFixedClientSizes();
    void welcomeOutlinesLieOverThePicture();
    void welcomeTabOrder();
    void instructionButtonsSitOnTheBlackBand();
    void creditsDescriptionShowsThreeLines();
    void disclaimerKeepsItsFormAndFits();
    void creditsGreyLineLiesOverTheWhiteOne();
    void creditsIconSitsInItsSunkenBox();
};

// An index of -1 goes with controls looked up by name alone, while cmdGuess takes a row counted
// from 0, so 9 is the last of ten. An empty text means the control must have no tool tip.
void ScreensTest::toolTips_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("enter") << WindowId::WelcomePage << "cmdEnter" << -1 << "Let's play!";
    QTest::newRow("welcome instructions") << WindowId::WelcomePage << "cmdInstructions" << -1
                                          << "Read instructions first";
    QTest::newRow("welcome exit") << WindowId::WelcomePage << "cmdExit" << -1 << "Exit game";
    QTest::newRow("to the game") << WindowId::Instruction << "cmdBacktoGame" << -1 << "Enter Quorvex Game";
    QTest::newRow("instructions exit") << WindowId::Instruction << "cmdExit" << -1 << "Exit Game";
    QTest::newRow("start") << WindowId::Quorvex << "cmdStartgame" << -1 << "Press Start Game";
    QTest::newRow("give up") << WindowId::Quorvex << "cmdGiveUp" << -1 << "See Answer";
    QTest::newRow("game instructions") << WindowId::Quorvex << "cmdInstruction" << -1 << "Look at the instructions";
    QTest::newRow("game exit") << WindowId::Quorvex << "cmdExit" << -1 << "Exit the Game";
    QTest::newRow("credits: none") << WindowId::Quorvex << "cmdCredits" << -1 << "";
    QTest::newRow("guess, last row") << WindowId::Quorvex << "cmdGuess" << 9 << "Set your guess";
    QTest::newRow("ok: none") << WindowId::About << "cmdOK" << -1 << "";
}

void ScreensTest::toolTips()
{
    QFETCH(WindowId, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, toolTip);
    TestProgram p;
    QCOMPARE(p.open(window)->controls().widget(control, index)->toolTip(), toolTip);
}

void ScreensTest::windowsHaveTheirFixedClientSizes_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    QTest::newRow("welcome") << WindowId::WelcomePage << "WELCOME TO QUORVEX!" << QSize(330, 248);
    QTest::newRow("instructions") << WindowId::Instruction << "Instructions" << QSize(316, 448);
    QTest::newRow("game") << WindowId::Quorvex << "~ Detective Kobbo's Quorvex ~" << QSize(470, 438);
    QTest::newRow("credits") << WindowId::About << "About This Program - Credits" << QSize(382, 301);
}

void ScreensTest::windowsHaveTheirFixedClientSizes()
{
    QFETCH(WindowId, window);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    TestProgram p;
    Form *form = p.open(window);
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->size(), size);
    // Minimum and maximum both equal to the size is what keeps the player from resizing the
    // window.
    QCOMPARE(form->minimumSize(), size);
    QCOMPARE(form->maximumSize(), size);
    QVERIFY(!form->windowIcon().isNull());
}

void ScreensTest::welcomeOutlinesLieOverThePicture()
{
    TestProgram p;
    Form *welcome = p.open(WindowId::WelcomePage);
    const QImage shot = rendered(welcome);
    const QRect picture = welcome->controls().image("Image1")->geometry();
    QCOMPARE(picture, QRect(16, 16, 292, 220));
    // Shape1 runs along the picture's top and left edges, over the picture.
    for (int x = 20; x < 300; x += 7)
        QVERIFY2(isYellow(shot.pixel(x, 16)), qPrintable(QString("top edge at x %1").arg(x)));
    // Both walks sample every seventh pixel and stay clear of the corners. The picture covers x 16
    // to 307 and y 16 to 235, so each sample lies on its first row or first column.
    for (int y = 20; y < 230; y += 7)
        QVERIFY2(isYellow(shot.pixel(16, y)), qPrintable(QString("left edge at y %1").arg(y)));
    // shpBorder1 crosses the picture's right part and bottom on its own line.
    QVERIFY(isYellow(shot.pixel(8 + 305 - 1, 100)));
    // 8 + 225 - 1 is row 232, still above the picture's last row, 235, so yellow here means the
    // line is drawn over the picture.
    QVERIFY(isYellow(shot.pixel(100, 8 + 225 - 1)));
    // The buttons lie in front of both.
    QWidget *enter = welcome->controls().widget("cmdEnter");
    // childAt() gives the topmost child at a point, so this fails if a shape or the picture would
    // take the button's clicks.
    QCOMPARE(welcome->childAt(enter->geometry().center()), enter);
}

void ScreensTest::welcomeTabOrder()
{
    TestProgram p;
    Form *welcome = p.open(WindowId::WelcomePage);
    QWidget *enter = welcome->controls().widget("cmdEnter");
    // The focus chain also holds widgets that don't take focus, so even a label created or ordered
    // between two of these buttons breaks the comparison.
    QCOMPARE(enter->nextInFocusChain(), welcome->controls().widget("cmdInstructions"));
    QCOMPARE(enter->nextInFocusChain()->nextInFocusChain(), welcome->controls().widget("cmdExit"));
    // The window remembers its focus widget even while it is not the active window, so no waiting
    // for activation is needed.
    QCOMPARE(welcome->focusWidget(), enter);
}

void ScreensTest::instructionButtonsSitOnTheBlackBand()
{
    TestProgram p;
    Form *rules = p.open(WindowId::Instruction);
    auto *toGame = rules->controls().pushButton("cmdBacktoGame");
    auto *exit = rules->controls().pushButton("cmdExit");
    QCOMPARE(toGame->text(), "To the Game");
    // The trailing space is part of the expected text.
    QCOMPARE(exit->text(), "Exit ");
    QCOMPARE(rules->focusWidget(), toGame);
    const QImage shot = rendered(rules);
    for (QPushButton *button : {toGame, exit}) {
        QCOMPARE(rules->childAt(button->geometry().center()), button);
        // Around each button the rules picture is plain black.
        const QRect around = button->geometry().adjusted(-2, -2, 2, 2);
        for (QPoint at : {around.topLeft(), around.bottomRight(), QPoint(around.center().x(), around.top())})
            QVERIFY2(qGray(shot.pixel(at)) < 30, qPrintable(QString("%1,%2").arg(at.x()).arg(at.y())));
    }
}

void ScreensTest::creditsDescriptionShowsThreeLines()
{
    TestProgram p;
    auto *about = static_cast<frmAbout *>(p.open(WindowId::About));
    LabelControl *description = about->controls().label("lblDescription");
    const QStringList lines = description->caption().split("\r\n");
    // Must come before the lines are indexed: a failed comparison leaves the function, so lines[2]
    // is never read from a shorter list.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].contains("2001"));
    QVERIFY(lines[1].isEmpty());
    QVERIFY(lines[2].startsWith("Tested by: "));
    // Two separators stand for three names.
    QCOMPARE(lines[2].count(", "), 2);
    // Each line fits the box: the label shows exactly these three lines, above
    // the part that the label below covers.
    QCOMPARE(shownLines(description), 3);
    // Height in pixels that the lower label hides. bottom() is the last row inside a rectangle,
    // hence the 1: a box ending at row 59 under a label starting at 50 loses 10 rows.
    const int covered = description->geometry().bottom() - about->controls().label("lblDescription2")->y() + 1;
    QVERIFY(3 * QFontMetrics(description->font()).lineSpacing() <= description->height() - covered);
    QVERIFY(about->controls().label("lblDescription2")->caption().startsWith("\r\nView Disclaimer"));
}

void ScreensTest::disclaimerKeepsItsFormAndFits()
{
    const QString text = frmAbout::Disclaimer;
    QVERIFY(text.startsWith("Warning:  "));
    QVERIFY(text.endsWith("Thanks."));
    int stops = 0;
    // Each of the first three full stops must be followed by exactly two spaces and then another
    // character, such as ".  T". The limit of three ends the walk before later stops, like the
    // closing one of "Thanks.", which has nothing after it.
    for (int i = text.indexOf('.'); i >= 0 && stops < 3; i = text.indexOf('.', i + 1), ++stops)
        QVERIFY2(text.mid(i, 4) == ".  " + QString(text.at(i + 3)) && text.at(i + 3) != ' ',
                 qPrintable(text.mid(i)));
    // Without this count a text with too few full stops would pass, as the loop would simply end
    // early.
    QCOMPARE(stops, 3);

    TestProgram p;
    Form *about = p.open(WindowId::About);
    LabelControl *label = about->controls().label("lblDisclaimer");
    QCOMPARE(label->caption(), text);
    const QRect okArea = about->controls().widget("cmdOK")->geometry();
    const int lineSpacing = QFontMetrics(label->font()).lineSpacing();
    // Every line shows whole above the OK button.
    QVERIFY(shownLines(label) * lineSpacing <= okArea.top() - label->y());
}

void ScreensTest::creditsGreyLineLiesOverTheWhiteOne()
{
    TestProgram p;
    Form *about = p.open(WindowId::About);
    const QImage shot = rendered(about);
    // Near the left end, in the middle and near the right end of the 382 pixel wide window. Grey
    // must lie directly above white, so moving either line by one row fails.
    for (int x : {10, 200, 369}) {
        QCOMPARE(QColor(shot.pixel(x, 208)), QColor(128, 128, 128));
        QCOMPARE(QColor(shot.pixel(x, 209)), QColor(255, 255, 255));
    }
}

void ScreensTest::creditsIconSitsInItsSunkenBox()
{
    TestProgram p;
    Form *about = p.open(WindowId::About);
    QWidget *box = about->controls().widget("picIcon");
    // The box is the 60 by 55 icon plus a 2 pixel frame on each side.
    QCOMPARE(box->geometry(), QRect(8, 16, 64, 59));
    const QImage shot = rendered(about);
    const QImage icon = Resources::picture("app").toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(icon.size(), QSize(60, 55));
    // Skips the box's offset and its frame: the icon's point 30,27 appears at 40,45 in the window.
    // A point near the middle is used because the icon's corner is see-through.
    QCOMPARE(shot.pixel(8 + 2 + 30, 16 + 2 + 27), icon.pixel(30, 27));
    QVERIFY(shot.pixel(8, 16) != shot.pixel(8 + 63, 16 + 58));   // sunken: dark top left, light bottom right
}

QTEST_MAIN(ScreensTest)
#include "tst_screens.moc"
