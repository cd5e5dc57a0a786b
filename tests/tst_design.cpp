/*
 * Checks design tables and how the program meets slips in control or picture names. Faulty tables
 * go straight to FormBuilder::designFault, which returns its finding as text and can be tested in
 * this process. Slips meant to end the process run in a child: the same executable, started with
 * an environment variable that main reads before handing over to Qt Test, and judged by its exit
 * and its standard error. Another test opens four windows and compares the pictures on their
 * controls with the resources.
 */
#include <QProcess>

#include "TestProgram.h"

Q_DECLARE_METATYPE(WindowId)

namespace {
// A window made from a table of the test's own.
class TableForm : public Form {
public:
    TableForm(Services &services, const DesignTable &table)
        : Form(services, WindowDesign{.caption = "table", .clientWidth = 1500, .clientHeight = 1500}, table)
    {
    }

protected:
    void closeBox() override {}
};

const char *const FaultCaseVariable = "QUORVEX_FAULT_CASE";

// Runs in a child process: each case is a slip in the program's own code
// that must stop it at once, naming the control.
int runFaultCase(const QByteArray &name)
{
    TestProgram p;
    p.program.start();
    Form *welcome = p.window(WindowId::WelcomePage);
    if (name == "misspelt lookup")
        welcome->controls().button("cmdEntr");
    else if (name == "wrong kind")
        welcome->controls().image("cmdEnter");
    else if (name == "misspelt click")
        welcome->controls().onClick("cmdExitt", [](int) {});
    else if (name == "misspelt picture")
        TableForm(p.program.services, {{.kind = ControlKind::Image, .name = "Image1", .picture = "credit"}});
    // Reached when the slip went unnoticed, or when the name matches no case; the parent takes
    // this zero exit as a failure.
    return 0;
}
} // namespace

class DesignTest : public QObject {
    Q_OBJECT
private slots:
    void faultsInATable_data();
    void faultsInATable();
    void everyPictureControlShowsItsPicture_data();
    void everyPictureControlShowsItsPicture();
    void slipsStopTheProgramByName_data();
    void slipsStopTheProgramByName();
};

void DesignTest::faultsInATable_data()
{
    using K = ControlKind;
    QTest::addColumn<DesignTable>("table");
    QTest::addColumn<QString>("fault");
    QTest::newRow("a name and index twice")
        << DesignTable{{.kind = K::Label, .name = "lblA", .index = 1}, {.kind = K::Label, .name = "lblA", .index = 1}}
        << "lblA(1) is in the design twice";
    QTest::newRow("a misspelt container")
        << DesignTable{{.kind = K::Frame, .name = "fraGame"}, {.kind = K::Label, .name = "lblA", .container = "fraGam"}}
        << "lblA lies in fraGam";
    // The container is spelt right but comes later in the table, so this row holds designFault to
    // the rule that a container precedes what lies in it.
    QTest::newRow("a container after its control")
        << DesignTable{{.kind = K::Label, .name = "lblA", .container = "fraGame"}, {.kind = K::Frame, .name = "fraGame"}}
        << "lblA lies in fraGame";
    QTest::newRow("a misspelt picture")
        << DesignTable{{.kind = K::PictureButton, .name = "cmdCredits", .picture = "credit"}}
        << "cmdCredits shows the picture \"credit\"";
    // Index 0 is still an index: the fault must say cmdGuess(0), where a control given no index
    // appears under its bare name.
    QTest::newRow("a misspelt pressed picture")
        << DesignTable{{.kind = K::PictureButton, .name = "cmdGuess", .index = 0, .picture = "guess",
                        .pressedPicture = "guess-presed"}}
        << "cmdGuess(0) shows the picture \"guess-presed\"";
    QTest::newRow("a picture button without a picture")
        << DesignTable{{.kind = K::PictureButton, .name = "cmdA"}} << "cmdA has no picture";
}

void DesignTest::faultsInATable()
{
    QFETCH(DesignTable, table);
    QFETCH(QString, fault);
    QVERIFY2(FormBuilder::designFault(table).startsWith(fault), qPrintable(FormBuilder::designFault(table)));
}

void DesignTest::everyPictureControlShowsItsPicture_data()
{
    QTest::addColumn<WindowId>("id");
    QTest::newRow("welcome") << WindowId::WelcomePage;
    QTest::newRow("instructions") << WindowId::Instruction;
    QTest::newRow("game") << WindowId::Quorvex;
    QTest::newRow("credits") << WindowId::About;
}

void DesignTest::everyPictureControlShowsItsPicture()
{
    QFETCH(WindowId, id);
    TestProgram p;
    p.program.start();
    Form *form = p.program.windows.show(id);
    int pictures = 0;
    for (const Control &c : form->designTable()) {
        if (c.picture.isEmpty())
            continue;
        QWidget *w = form->controls().widget(c.name, c.index);
        QPixmap shown;
        if (auto *button = qobject_cast<PictureButton *>(w))
            shown = button->picture();
        else if (auto *image = qobject_cast<ImageControl *>(w))
            shown = image->picture();
        else if (auto *box = qobject_cast<PictureBoxControl *>(w))
            shown = box->picture();
        // Also catches a widget of none of the three classes, which leaves shown null. It has to
        // come before the comparison, since two null images compare equal.
        QVERIFY2(!shown.isNull(), qPrintable(w->objectName()));
        QCOMPARE(shown.toImage(), Resources::picture(c.picture).toImage());
        ++pictures;
    }
    // A table without pictures would otherwise pass with nothing compared.
    QVERIFY(pictures > 0);
}

void DesignTest::slipsStopTheProgramByName_data()
{
    QTest::addColumn<QString>("slip");
    QTest::addColumn<QString>("named");
    QTest::newRow("misspelt lookup") << "misspelt lookup" << "cmdEntr";
    QTest::newRow("lookup of the wrong kind") << "wrong kind" << "cmdEnter";
    QTest::newRow("click handler on a misspelt name") << "misspelt click" << "cmdExitt";
    QTest::newRow("misspelt picture") << "misspelt picture" << "credit";
}

void DesignTest::slipsStopTheProgramByName()
{
    QFETCH(QString, slip);
    QFETCH(QString, named);
    QProcess child;
    // setProcessEnvironment replaces the child's whole environment, so the variable is added to a
    // copy of this process's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(FaultCaseVariable, slip);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardError());
    // An abort shows as a crash on some platforms and as a plain non-zero code on others, so
    // either counts as stopped.
    QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(named), qPrintable(output));
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Must come before qExec: a child that went on to the tests would start children of its own
    // without end. It follows QApplication because the fault cases build widgets.
    if (qEnvironmentVariableIsSet(FaultCaseVariable))
        return runFaultCase(qgetenv(FaultCaseVariable));
    DesignTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_design.moc"
