// The bundled fonts are registered only when something is about to show text:
// the welcome window alone, all pictures, registers none, and every way on to
// text registers them before that text is laid out.  Each case starts the
// program afresh in a process of its own, as a player does.
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QToolTip>

#include <cstdio>

#include "app/Controls.h"
#include "app/Program.h"
#include "app/Resources.h"

namespace {
const char *const ChildOption = "--start-then";

// The same families may be installed on the machine too: ask for the
// application fonts themselves, the program's first two.
bool bundledFontsRegistered()
{
    return QFontDatabase::applicationFontFamilies(0) == QStringList{QStringLiteral("Comic Neue")}
        && QFontDatabase::applicationFontFamilies(1) == QStringList{QStringLiteral("DejaVu Sans")};
}

// Starts the program as main() does, takes one step and prints what it found:
// "registered-at-start registered-after application-family tooltip-family".
int startThen(const QString &step, int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Resources::loadFontsWhenNeeded();
    Program program;
    program.start();
    Form *welcome = program.windows.instance(WindowId::WelcomePage);
    if (!QTest::qWaitForWindowExposed(welcome))
        return 3;
    QTest::qWait(50);
    const bool atStart = bundledFontsRegistered();

    if (step == QLatin1String("tooltip")) {
        QWidget *enter = welcome->controls().button("cmdEnter");
        const QPoint inside(5, 5);
        QHelpEvent help(QEvent::ToolTip, inside, enter->mapToGlobal(inside));
        QApplication::sendEvent(enter, &help);
    } else if (step == QLatin1String("instructions")) {
        program.windows.show(WindowId::Instruction);
    } else if (step == QLatin1String("game")) {
        program.windows.show(WindowId::Quorvex);
    } else if (step == QLatin1String("credits")) {
        program.windows.show(WindowId::About);
    } else if (step == QLatin1String("message box")) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("QuorvexPro"), QStringLiteral("text"),
                                    QMessageBox::Ok, welcome);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    } else if (step != QLatin1String("idle")) {
        return 4;
    }
    QTest::qWait(100);
    std::printf("%d %d %s|%s\n", atStart, bundledFontsRegistered(), qPrintable(QApplication::font().family()),
                qPrintable(QToolTip::font().family()));
    return 0;
}
} // namespace

class FontsTest : public QObject {
    Q_OBJECT
private slots:
    void registeredOnlyWhenTextIsNeeded_data();
    void registeredOnlyWhenTextIsNeeded();
};

void FontsTest::registeredOnlyWhenTextIsNeeded_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("registered");
    QTest::newRow("the welcome window idling shows no text") << "idle" << false;
    QTest::newRow("a tooltip over a welcome button") << "tooltip" << true;
    QTest::newRow("the instructions window's captioned buttons") << "instructions" << true;
    QTest::newRow("the game window's count labels") << "game" << true;
    QTest::newRow("the credits window's labels") << "credits" << true;
    QTest::newRow("a message box") << "message box" << true;
}

void FontsTest::registeredOnlyWhenTextIsNeeded()
{
    QFETCH(QString, step);
    QFETCH(bool, registered);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildOption), step});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList found = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(' ');
    QCOMPARE(found.value(0), "0");
    QCOMPARE(found.value(1), registered ? "1" : "0");
    if (registered) {
        // Once registered, the program's own window font is the default,
        // tooltips included.
        const QString families = found.mid(2).join(' ');
        QCOMPARE(families, "DejaVu Sans|DejaVu Sans");
    }
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], ChildOption) == 0)
        return startThen(QString::fromLocal8Bit(argv[2]), 1, argv);
    QCoreApplication application(argc, argv);
    FontsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fonts.moc"
