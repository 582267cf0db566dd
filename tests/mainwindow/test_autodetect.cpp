// Hardware auto-detection against simulators on a pty pair: the line-sending instruments of the
// first phase, a board that starts talking only in the handshaking phase, the instrument that
// answers requests, nothing at all, and Cancel.

#include "acquisition/autodetect.h"
#include "mainwindow/frmautodetect.h"
#include "mainwindow/mainform.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTimer>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

// Fixture that runs the real main form against a pty standing in for COM1. SetUp seeds a
// configuration and snapshots it. A test then starts a simulator, or none, and runs the menu
// command, comparing the globals either with the expected detection result or, through
// expectUntouched(), with the seed.
class AutoDetectTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // Remembered before the change below, since the working directory belongs to the whole
        // process and would carry over into later tests.
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        // Only COM1 leads anywhere.
        for (int n = 2; n <= 16; ++n)
            SerialPaths::SetDevicePath(n, config->path() + QStringLiteral("/no-such-port-%1").arg(n));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        // Replaces the command that shows the parameters table with a counter, so a test can tell
        // whether detection went on to open it.
        form->setCommand(QStringLiteral("ParametersTable.Show"), [this] { ++tablesOpened; });
        // A configuration of two parameters and a formula, as the user left it.
        gProtocol = ProtocolName::AnySerial;
        gDelimiter = QStringLiteral(";");
        gTerminator = QStringLiteral("\n");
        gBaudRate = 4800;
        // Port 3 and 4800 baud, like the protocol above, match none of the detection results
        // expected below (port 1, 19200 or 9600 baud), so a value that was overwritten cannot pass
        // for the seeded one.
        gPortNumber = 3;
        gNumberOfParameters = 2;
        for (int i = 1; i <= 2; ++i) {
            gParameters[i] = ParameterDefinition();
            gParameters[i].name = QStringLiteral("Hookload%1").arg(i);
            gParameters[i].Gain = 2;
            gDisplayParameters[i] = gParameters[i];
        }
        gNumberOfFormulae = 1;
        // Bounds are 0 to 1, and the single formula sits at index 1, as the parameters also start
        // at 1.
        gFormulae.ReDim(0, 1);
        gFormulae[1] = QStringLiteral("{Hookload1}*2");
        gFormulaParameters.ReDim(0, 1);
        gFormulaParameters[1].name = QStringLiteral("Double");
        // Snapshots must follow the seeding above; taken earlier, they would make
        // expectUntouched() fail even when nothing had changed.
        parametersBefore = gParameters;
        displayBefore = gDisplayParameters;
        curvesBefore = gNumberOfCurves;
    }
    void TearDown() override
    {
        // Answers whatever box the form may raise while it is being destroyed. The form goes
        // before the pty, so the line outlives anything in the form that still uses it.
        dialogs->allowAnyMsgBox(Dialogs::vbYes);
        form.reset();
        pty.stop();
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    // Runs the command, answering the port list and the result with OK.
    void detect()
    {
        // Answers are queued before the click because the command raises its boxes while it runs.
        // The first OK goes to the port list, the second to the result.
        dialogs->answerMsgBox(Dialogs::vbOK);
        dialogs->answerMsgBox(Dialogs::vbOK);
        form->mnuEditAutoDetect_Click();
    }
    // Text of the second box, the first being the port list. Gives an empty string when fewer than
    // two were shown, so a comparison fails instead of indexing past the end.
    QString result() const
    {
        const QStringList shown = dialogs->messages();
        return shown.size() >= 2 ? shown[1] : QString();
    }
    // Holds only for runs that detect nothing or are cancelled: globals equal the seed, no table
    // opened, no parameter count written to the settings store, status back at Ready and the port
    // closed.
    void expectUntouched()
    {
        EXPECT_EQ(gProtocol, ProtocolName::AnySerial);
        EXPECT_EQ(gDelimiter, QStringLiteral(";"));
        EXPECT_EQ(gBaudRate, 4800);
        EXPECT_EQ(gPortNumber, 3);
        EXPECT_EQ(gNumberOfParameters, 2);
        EXPECT_EQ(gParameters[1].name, QStringLiteral("Hookload1"));
        EXPECT_EQ(gParameters[2].Gain, 2);
        EXPECT_TRUE(gParameters == parametersBefore);
        EXPECT_TRUE(gDisplayParameters == displayBefore);
        EXPECT_TRUE(gNumberOfCurves == curvesBefore);
        EXPECT_EQ(gNumberOfFormulae, 1);
        EXPECT_EQ(gFormulae[1], QStringLiteral("{Hookload1}*2"));
        EXPECT_EQ(tablesOpened, 0);
        EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")), QString());
        EXPECT_EQ(gCurrentStatus, Text(Ready));
        EXPECT_FALSE(form->MSComm1->PortOpen());
    }

    QString oldCwd;
    PtyPair pty;
    std::unique_ptr<MainForm> form;
    int tablesOpened = 0;
    vb::VbArray<ParameterDefinition> parametersBefore, displayBefore;
    vb::VbArray<std::int16_t> curvesBefore;
};

} // namespace

TEST_F(AutoDetectTest, LinesOfBlankSeparatedValuesAreNationalOilWell)
{
    const struct {
        // Escaped text for the simulator's command line, with literal backslashes; terminator
        // holds the real characters detection should set. They differ for \n\r, where only \r is
        // expected.
        const char *lineEnd;
        QString terminator;
    } cases[] = {{"\\r\\n", QStringLiteral("\r\n")}, {"\\n\\r", QStringLiteral("\r")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lineEnd);
        // Both cases share one fixture. Without this reset, result() would still read the first
        // case's message and tablesOpened would reach 2.
        dialogs->clear();
        tablesOpened = 0;
        // A line of its own for each case: no line end of the case before may wait in it.
        PtyPair line;
        ASSERT_TRUE(line.start());
        // Points COM1 at this pair instead of the fixture's own pty.
        line.mapPort(1);
        const QStringList args = {QStringLiteral("--delimiter"), QStringLiteral(" "), QStringLiteral("--terminator"),
                                  QString::fromLatin1(c.lineEnd), QStringLiteral("--params"), QStringLiteral("3"),
                                  QStringLiteral("--run"), QStringLiteral("--period"), QStringLiteral("100")};
        ASSERT_TRUE(line.startSimulator(QStringLiteral("line_sim.py"), args));
        detect();
        EXPECT_EQ(result(), getmsg(QStringLiteral("National Oil Well hardware detected"), 413));
        EXPECT_EQ(gProtocol, ProtocolName::Formatted);
        EXPECT_EQ(gTerminator, c.terminator);
        EXPECT_EQ(gDelimiter, QStringLiteral(" "));
        EXPECT_EQ(gPortNumber, 1);
        EXPECT_EQ(gBaudRate, 19200);
        EXPECT_EQ(gNumberOfParameters, 3);
        // The seeded formula refers to Hookload1, a parameter that detection has just replaced.
        EXPECT_EQ(gNumberOfFormulae, 0);
        EXPECT_EQ(gParameters[3].name, QStringLiteral("Parameter 3"));
        EXPECT_EQ(gParameters[3].units, QStringLiteral("Units"));
        EXPECT_EQ(gParameters[3].format, QStringLiteral("#0.000"));
        EXPECT_EQ(gParameters[3].loweralarm, QStringLiteral("None"));
        EXPECT_TRUE(gParameters[4].name.isEmpty());
        EXPECT_EQ(gNumberOfCurves[1], 3);
        EXPECT_EQ(gGraphParams(3, 1), 3);
        EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")), QStringLiteral("3"));
        EXPECT_EQ(tablesOpened, 1);
        EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible());
    }
}

TEST_F(AutoDetectTest, BoardThatTalksOnlyWithHandshakingIsVersionThree)
{
    // Silent through the first phase's attempt on COM1, then streaming.
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"),
                                   {QStringLiteral("--version"), QStringLiteral("V3"), QStringLiteral("--stream"),
                                    QStringLiteral("--period"), QStringLiteral("100"), QStringLiteral("--stream-delay"),
                                    QStringLiteral("7000")}));
    // Accepts any number of boxes instead of queuing exactly two as detect() does.
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    form->mnuEditAutoDetect_Click();
    ASSERT_GE(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages()[1], getmsg(QStringLiteral("TERVO version 3 hardware detected"), 414));
    EXPECT_EQ(gProtocol, ProtocolName::Brixa3);
    EXPECT_EQ(gHandshake, 2);
    EXPECT_EQ(tablesOpened, 1);
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible());
}

TEST_F(AutoDetectTest, InstrumentThatAnswersTheSevenRequests)
{
    // Builds a JSON object from request to reply. For j = 1 the entry is a comma, the second
    // request as key, and 2.5 followed by \\r\\n; reading the JSON leaves one backslash each, the
    // same escaped form the --terminator option gets above.
    QString answers = QStringLiteral("{");
    for (int j = 0; j < 7; ++j)
        answers += QStringLiteral("%1\"%2\": \"%3.5\\\\r\\\\n\"").arg(j ? QStringLiteral(", ") : QString(),
                                                                        QString::fromLatin1(AutoDetect::kProbeRequests[j]))
                       .arg(j + 1);
    answers += u'}';
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), answers}));
    detect();
    EXPECT_EQ(result(), getmsg(QStringLiteral("Tervo's hardware version 1 detected"), 436));
    EXPECT_EQ(gProtocol, ProtocolName::SentWhenRequested);
    EXPECT_EQ(gNumberOfParameters, 7);
    EXPECT_EQ(gBaudRate, 9600);
    EXPECT_EQ(gDelimiter, QStringLiteral(","));
    const char *names[] = {"Depth", "Speed", "Weight", "Pump Pressure", "Well Head Pressure", "Flow Rate", "Flow Total"};
    // Written out rather than taken from kProbeRequests, which already supplies the simulator's
    // keys; a change to that table therefore shows up here.
    const char *requests[] = {"N3VE*", "N3TH*", "N5TA*", "N1TA*", "N2TA*", "N4TH*", "N4VE*"};
    for (int j = 1; j <= 7; ++j) {
        EXPECT_EQ(gParameters[j].name, QString::fromLatin1(names[j - 1]));
        EXPECT_EQ(gParameters[j].CommandString, QString::fromLatin1(requests[j - 1]));
    }
    EXPECT_EQ(gParameters[1].units, QStringLiteral("m"));
    EXPECT_EQ(tablesOpened, 1);
}

TEST_F(AutoDetectTest, NothingConnectedIsHardwareUnknownAndChangesNothing)
{
    // No simulator runs, so COM1 exists but stays silent.
    detect();
    EXPECT_EQ(result(), getmsg(QStringLiteral("Hardware unknown"), 437));
    expectUntouched();
}

TEST_F(AutoDetectTest, CancelLeavesEverythingAsItWas)
{
    // With COM1 the only port, the first checkpoint comes after the last phase has tried it.
    QTimer::singleShot(0, form.get(), [this] {
        // Runs once the command below starts processing events. The window is looked up only then;
        // if it is missing, nothing is cancelled and the flag check below fails.
        if (auto *w = form->findChild<frmAutoDetect *>())
            w->Command1->click();
    });
    // A single answer, for the port list: a cancelled run shows no result box, which the message
    // count below confirms.
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuEditAutoDetect_Click();
    EXPECT_TRUE(gAutoDetectCancel);
    EXPECT_EQ(dialogs->messages().size(), 1);
    expectUntouched();
}
