// Reading the board's channel table into the settings, against the board simulator on a pty.

#include "drivers/cadc12ncom.h"
#include "drivers/tervosettings.h"
#include "settings/password.h"
#include "mainwindow/mainform.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

using namespace testing_kora;

// These tests run the main window against a simulated board on a pseudo-terminal and check what
// MatchParameters takes from the board's channel table. The fixture maps the terminal to port 1
// and loads the form; board() then writes a channel table to a state file and starts the simulator
// on it. Tests enter through MatchParameters, the tools menu or the toolbar, then compare the
// global settings with the table and the simulator's command log with the expected traffic.
// Several also check which of the two port objects, MSComm1 or TDataCom1, holds the port
// afterwards.
class MatchParametersTest : public KoraTest {
protected:
    // The order matters: the protocol setting and the port mapping are in place before
    // MDIForm_Load runs, and the driver's timing is changed only after it. The short waits and 700
    // ms limits keep tests with a quiet or silent board quick.
    void SetUp() override
    {
        KoraTest::SetUp();
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("BRIXA version 5"));
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        CAdc12nCom::Timing &t = gAdc12nCom->timing;
        t.modeSwitchWaitMs = 30;
        t.echoWaitMs = 20;
        t.commandModeLimitMs = t.runModeLimitMs = t.commandLimitMs = 700;
        t.dumpLineLimitMs = 700;
    }
    void TearDown() override
    {
        // The form goes first, while the base fixture's state and the pseudo-terminal still exist.
        form.reset();
        KoraTest::TearDown();
    }
    // Starts the simulated 22-channel board with gain g(c) on every channel.
    void board(const std::function<double(int)> &gain, bool streaming)
    {
        QJsonObject channels;
        for (int c = 1; c <= 22; ++c) {
            QJsonObject ch;
            // Each channel gets its own offset, so a row read into the wrong place shows up:
            // channel 3 has 1.5 and channel 22 has 11.0.
            ch[QStringLiteral("offset")] = 0.5 * c;
            ch[QStringLiteral("gain")] = gain(c);
            // Only channel 4 has an upper alarm and only channel 5 a lower one; the rest are JSON
            // null, which stands for an alarm that is not set.
            ch[QStringLiteral("upper")] = c == 4 ? QJsonValue(95.5) : QJsonValue();
            ch[QStringLiteral("lower")] = c == 5 ? QJsonValue(2.0) : QJsonValue();
            channels[QString::number(c)] = ch;
        }
        QFile f(pty.path(QStringLiteral("state.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("channels"), channels}}).toJson());
        // Closed before the simulator starts, so that the buffered text is on disk when it is
        // read.
        f.close();
        QStringList args{QStringLiteral("--version"), QStringLiteral("V5"), QStringLiteral("--state"), pty.path(QStringLiteral("state.json")),
                         QStringLiteral("--log"), pty.path(QStringLiteral("cmd.log")), QStringLiteral("--period"), QStringLiteral("20")};
        if (streaming)
            args << QStringLiteral("--stream");
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"), args));
    }
    QStringList commands() const { return ReadCommandLog(pty.path(QStringLiteral("cmd.log"))); }
    PtyPair pty;
    std::unique_ptr<MainForm> form;
};

TEST_F(MatchParametersTest, ChannelsWithAGainAreTheParameters)
{
    board([](int c) { return c == 3 || c == 7 ? 2.5 : 0.0; }, true);
    // A starting count unlike the expected one proves that the result came from the board and was
    // not left over.
    gNumberOfParameters = 9;
    form->MatchParameters();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gNumberOfParameters, 2);
    // Parameters are numbered from 1 in channel order, so the gains on channels 3 and 7 give
    // parameters 1 and 2.
    EXPECT_EQ(gParamChannel[1], 3);
    EXPECT_EQ(gParamChannel[2], 7);
    // The table is indexed by channel, then column: 1 is the offset, 2 the gain, 4 the upper alarm
    // and 5 the lower.
    EXPECT_EQ(gHardwareSettingsTable(3, 1).toDouble(), 1.5);
    EXPECT_EQ(gHardwareSettingsTable(3, 2).toDouble(), 2.5);
    EXPECT_EQ(gHardwareSettingsTable(4, 4).toDouble(), 95.5);
    EXPECT_EQ(gHardwareSettingsTable(3, 4).toString(), QString()) << "an alarm not set is the empty text, not 0";
    EXPECT_EQ(gHardwareSettingsTable(5, 5).toDouble(), 2.0);
    // Channel 22 has gain 0 and is no parameter, yet its row is filled too: 0.5 * 22 = 11.0.
    EXPECT_EQ(gHardwareSettingsTable(22, 1).toDouble(), 11.0);
    EXPECT_FALSE(gHardwareSettingsTable(0, 1).isValid());
    EXPECT_TRUE(commands().contains(QStringLiteral("p")));
    EXPECT_TRUE(form->MSComm1->PortOpen()) << "left open for the caller's link resume";
    form->LinkResume();
}

TEST_F(MatchParametersTest, AQuietBoardIsPutIntoRunModeFirstAndAllGainsZeroMeansNone)
{
    board([](int) { return 0.0; }, false);
    gNumberOfParameters = 5;
    form->MatchParameters();
    EXPECT_EQ(gNumberOfParameters, 0);
    const QStringList cmds = commands();
    ASSERT_FALSE(cmds.isEmpty());
    // The board was started without streaming, so the driver's first command has to be the one for
    // run mode.
    EXPECT_EQ(cmds.first(), QStringLiteral("r"));
}

TEST_F(MatchParametersTest, ASilentBoardKeepsTheCount)
{
    // Started directly instead of through board(), as a simulator that answers nothing needs no
    // channel table.
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"), {QStringLiteral("--silent"), QStringLiteral("all")}));
    gNumberOfParameters = 5;
    dialogs->allowAnyMsgBox(Dialogs::vbCancel);
    form->MatchParameters();
    EXPECT_EQ(gNumberOfParameters, 5);
    ASSERT_FALSE(dialogs->shown().empty());
    EXPECT_TRUE(dialogs->shown().back().title.endsWith(QStringLiteral(" - MatchParameters")));
}

TEST_F(MatchParametersTest, TheBoardTableOpensOnlyWithTheAccessWord)
{
    board([](int c) { return c <= 4 ? 1.0 : 0.0; }, false);
    gNumberOfParameters = 9;
    // The handler runs later, when the dialog opens, so it holds its own copy of the word. The
    // reference cast throws if some other dialog comes up first.
    auto answerPassword = [this](const QString &word) {
        dialogs->answerModal([word](QDialog &d) {
            auto &p = dynamic_cast<Password &>(d);
            p.Text1->setText(word);
            p.Command1_Click();
            return p.result();
        });
    };
    // A wrong word (case counts): nothing is read and no table shows.
    answerPassword(Password::DefaultAccessWord().toLower());
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    form->mnuToolsTervoHardware_Click();
    EXPECT_EQ(gNumberOfParameters, 9);
    // An empty log shows that the refusal came before any traffic with the board.
    EXPECT_TRUE(commands().isEmpty());

    // The word: the board is read, then the table shows its 22 channels.
    answerPassword(Password::DefaultAccessWord());
    // Stays -1 if the table never opens, which fails the row check below.
    int rows = -1;
    dialogs->answerModal([&](QDialog &d) {
        rows = dynamic_cast<TervoSettings &>(d).Grid1->rowCount();
        d.reject();
        return int(QDialog::Rejected);
    });
    form->mnuToolsTervoHardware_Click();
    EXPECT_EQ(gNumberOfParameters, 4);
    EXPECT_GE(rows, 22);
    EXPECT_TRUE(commands().contains(QStringLiteral("p")));
}

TEST_F(MatchParametersTest, TheWatchdogIsOffWhileTheBoardHasThePortAndBackAfterTheTable)
{
    board([](int c) { return c <= 4 ? 1.0 : 0.0; }, true);
    // The rate is a fraction of a day: 0.1 s over 86400 s, and the watchdog allows three such
    // periods.
    gSamplingRate = 0.1 / 86400.0; // a 300 ms watchdog
    form->SetTDataCom();
    ASSERT_TRUE(form->Timer2->isTicking());
    dialogs->answerModal([](QDialog &d) {
        auto &p = dynamic_cast<Password &>(d);
        p.Text1->setText(Password::DefaultAccessWord());
        p.Command1_Click();
        return p.result();
    });
    // Both flags start as true, so a callback that never runs fails the test instead of passing
    // it.
    bool tickingWhileReading = true;
    // Runs inside the board driver's first wait.
    QTimer::singleShot(0, form.get(), [&] { tickingWhileReading = form->Timer2->isTicking(); });
    bool tickingWithTable = true;
    dialogs->answerModal([&](QDialog &d) {
        tickingWithTable = form->Timer2->isTicking();
        dynamic_cast<TervoSettings &>(d).Command2_Click();
        return d.result();
    });
    form->mnuToolsTervoHardware_Click();
    EXPECT_FALSE(tickingWhileReading) << "no reopen may fight the driver for the port";
    EXPECT_FALSE(tickingWithTable);
    // The password and table dialogs are expected here; only message boxes count as failures.
    for (const auto &shown : dialogs->shown())
        if (shown.kind == QLatin1String("msgbox"))
            ADD_FAILURE() << shown.kind.toStdString() << ": " << shown.title.toStdString() << ": " << shown.prompt.toStdString();
    // Cancel resumed the link: the watchdog runs again.
    EXPECT_TRUE(form->Timer2->isTicking());
    EXPECT_TRUE(form->TDataCom1->isOpen());
    EXPECT_FALSE(form->MSComm1->PortOpen());
}

TEST_F(MatchParametersTest, ConnectTakesTheParametersFromTheBoardAndGivesThePortBack)
{
    board([](int c) { return c == 3 || c == 7 ? 2.5 : 0.0; }, true);
    gNumberOfParameters = 9;
    // With no formulae, the display count checked below must equal the two parameters found.
    gNumberOfFormulae = 0;
    form->Toolbar1_ButtonClick(QStringLiteral("Acquire"));
    // Connecting must need no answer from the user, so a dialog of whatever kind is a failure.
    for (const auto &shown : dialogs->shown())
        ADD_FAILURE() << shown.kind.toStdString() << ": " << shown.title.toStdString() << ": " << shown.prompt.toStdString();
    EXPECT_EQ(gNumberOfParameters, 2);
    EXPECT_EQ(gParamChannel[1], 3);
    EXPECT_EQ(gParamChannel[2], 7);
    EXPECT_EQ(gDisplayParameterCount, 2);
    EXPECT_TRUE(commands().contains(QStringLiteral("p")));
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::ReadyToAcquire));
    EXPECT_FALSE(form->MSComm1->PortOpen()) << "the board's port is the data link's again";
    EXPECT_TRUE(form->TDataCom1->isOpen());
}
