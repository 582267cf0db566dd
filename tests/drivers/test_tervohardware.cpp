// The board command tool against the board simulator, listening in command mode.
#include "drivers/tervohardware.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

using namespace testing_kora;

namespace {

// Tests call the tool's click handlers directly over a serial port object mapped onto a pty, while
// the simulator at the far end logs the bytes it receives in raw.bin. A test calls start() first,
// because tool is null until then, and queues its dialog answers before the handler, since the
// dialogs run inside that call.
class ToolTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
    }
    void TearDown() override
    {
        // The tool holds a pointer to comm, so it goes before the port is closed, and the pty that
        // carries the port stops last.
        tool.reset();
        if (comm.PortOpen())
            comm.setPortOpen(false);
        pty.stop();
        KoraTest::TearDown();
    }
    // args is a copy, so the options added here stay local. A test may call this again for a new
    // simulator and tool, but closes the port first.
    void start(QStringList args = {})
    {
        args << QStringLiteral("--start-mode") << QStringLiteral("command") << QStringLiteral("--raw") << pty.path(QStringLiteral("raw.bin"));
        const bool simulator = pty.startSimulator(QStringLiteral("board_sim.py"), args);
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("19200,N,8,1"));
        comm.setPortOpen(true);
        // Made before the check, so a test whose simulator failed fails without a crash.
        tool = std::make_unique<TERVOHardware>(&comm);
        tool->readingLimitMs = 1500;
        tool->Form_Load();
        ASSERT_TRUE(simulator);
    }
    // The command is chosen before the channel is typed, because the channel box limits its text
    // to the range of the chosen command.
    void pick(int index, const QString &channel)
    {
        tool->Combo1->setCurrentIndex(index);
        tool->Combo1_Click();
        tool->Text1->setText(channel);
    }
    // What the board has received, once it holds want (bounded wait).
    QByteArray received(const QByteArray &want = QByteArray())
    {
        QByteArray got;
        // With an empty want the condition cannot come true, so the full 200 ms pass and give
        // unwanted bytes time to arrive; that is how tests check that nothing was sent. After a
        // timeout the last content read is returned, so callers test the result themselves.
        Wait::Until(
            [&] {
                QFile f(pty.path(QStringLiteral("raw.bin")));
                got = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                return !want.isEmpty() && got.contains(want);
            },
            want.isEmpty() ? 200 : 3000);
        return got;
    }
    PtyPair pty;
    MSComm comm;
    std::unique_ptr<TERVOHardware> tool;
};

} // namespace

TEST_F(ToolTest, ValueCommandsGoOutTwiceWithSinglePrecisionValues)
{
    start();
    struct Case {
        int index;
        const char *channel, *answer, *line;
    };
    // Values keep seven significant digits, so 2.123456789 goes out as 2.123457. For index 7 the
    // answer is a count of zeros after the point: 3 gives 0.000, 0 gives "0." and 7 gives five
    // zeros.
    const Case cases[] = {
        {1, "3", "1.5", "g 3 1.5"},       {1, "3", "2.123456789", "g 3 2.123457"}, {2, "0", "-12.25", "o 0 -12.25"},
        {3, "17", "5", "l 17 5"},         {4, "4", "95", "u 4 95"},                {8, "2", "100", "i 2 100"},
        {7, "2", "7", "n 2 0.00000"},     {7, "2", "3", "n 2 0.000"},              {7, "2", "0", "n 2 0."},
        // The board reads no exponent.
        {1, "5", "0.000002", "g 5 0.000002"}, {2, "5", "-0.0000001234567891", "o 5 -0.0000001234568"},
        {4, "6", "1E+08", "u 6 100000000"},
    };
    for (const Case &c : cases) {
        pick(c.index, QString::fromLatin1(c.channel));
        dialogs->answerInput(QString::fromLatin1(c.answer));
        dialogs->answerMsgBox(Dialogs::vbOK);
        tool->Command2_Click();
        // The two copies must be adjacent. The closing carriage return also keeps "n 2 0.000" from
        // matching the "n 2 0.00000" that an earlier case left in the log.
        const QByteArray twice = QByteArray(c.line) + '\r' + c.line + '\r';
        EXPECT_TRUE(received(twice).contains(twice)) << c.line;
        EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Command sent")) << c.line;
        EXPECT_EQ(dialogs->shown().back().buttons, Dialogs::vbOKOnly | Dialogs::vbInformation);
    }
    const auto &shown = dialogs->shown();
    EXPECT_EQ(shown[0].prompt, QStringLiteral("Enter the new value"));
    EXPECT_EQ(shown[0].title, QStringLiteral("TERVO Hardware"));
}

TEST_F(ToolTest, RemovingAnAlarmAsksNothing)
{
    start();
    pick(6, QStringLiteral("17"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    tool->Command2_Click();
    EXPECT_TRUE(received("U 17\rU 17\r").contains("U 17\rU 17\r"));
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

TEST_F(ToolTest, TheChannelBoxKeepsToTheCommandsRange)
{
    start();
    struct Case {
        int index;
        const char *typed, *box;
        int channel;
    };
    // A number outside the range is replaced by the nearest limit, so 25 becomes 4 for index 8 but
    // 12 for index 0. Text that is no number stays and counts as channel 0, and 7.9 stays but is
    // cut to channel 7, not rounded to 8.
    const Case cases[] = {{8, "25", "4", 4},    {0, "25", "12", 12}, {1, "25", "17", 17}, {5, "-3", "0", 0},
                          {1, "abc", "abc", 0}, {1, "7.9", "7.9", 7}, {8, "4", "4", 4}};
    for (const Case &c : cases) {
        pick(c.index, QStringLiteral("1"));
        tool->Text1->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(tool->Text1->text(), QString::fromLatin1(c.box)) << c.index << " " << c.typed;
        EXPECT_EQ(tool->channel(), c.channel) << c.index << " " << c.typed;
    }
    EXPECT_TRUE(tool->Text1->isVisibleTo(tool.get()));
}

TEST_F(ToolTest, AnalogCalibrationSendsGainAndOffsetFromTwoPoints)
{
    struct Case {
        const char *ref1, *ref2, *line;
    };
    // Readings 100 and 200 for each calibration; small gains go out without an exponent.
    const Case cases[] = {{"0", "50", "g 7 0.5 o 7 -50 \r"}, {"0", "0.002", "g 7 0.00002 o 7 -0.002 \r"}};
    start({QStringLiteral("--c-readings"), QStringLiteral("100,200,100,200")});
    pick(0, QStringLiteral("7"));
    for (const Case &c : cases) {
        dialogs->answerInput(QString::fromLatin1(c.ref1));
        dialogs->answerMsgBox(Dialogs::vbOK); // reading 100
        dialogs->answerInput(QString::fromLatin1(c.ref2));
        dialogs->answerMsgBox(Dialogs::vbOK); // reading 200
        tool->Command2_Click();
        const QByteArray line(c.line);
        EXPECT_TRUE(received(line + line).contains(line + line)) << c.line;
        EXPECT_FALSE(received().contains("E-")) << c.line;
    }
    const QStringList m = dialogs->messages();
    EXPECT_EQ(m.mid(0, 2), (QStringList{QStringLiteral("Reading is 100"), QStringLiteral("Reading is 200")}));
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Calibration of channel 7"));
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Enter the first reference value"));
    // Both reading requests, "c 7" with a carriage return and then an f, follow each other
    // directly: no other byte goes out between them.
    EXPECT_TRUE(received().contains("c 7\rfc 7\rf"));
    EXPECT_FALSE(tool->Command3->isVisibleTo(tool.get()));
}

TEST_F(ToolTest, CounterCalibrationDividesTheReadingByTheReference)
{
    start({QStringLiteral("--k-reply"), QStringLiteral("=  2500\\r\\n")});
    pick(0, QStringLiteral("2"));
    dialogs->answerInput(QStringLiteral("100"));
    dialogs->answerMsgBox(Dialogs::vbOK); // finished
    dialogs->answerMsgBox(Dialogs::vbOK); // reading
    tool->Command2_Click();
    // 2500 / 100 = 25 is the gain. The offset is sent without a value, hence the two blanks before
    // the carriage return.
    const QByteArray line = "g 2 25 o 2  \r";
    EXPECT_TRUE(received(line + line).contains(line + line));
    EXPECT_EQ(dialogs->messages(), (QStringList{QStringLiteral("When you have finished, click the OK button"), QStringLiteral("Reading is 2500")}));
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Calibrate counter channel 2"));
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Enter the reference value"));
}

// The reading is read as every field of a reading is read: a sign written last is its own, and an
// answer without a number stops the calibration with the answer named, nothing sent (a reading of
// 0 would have given the board a gain of 0's making).
TEST_F(ToolTest, ACounterReadingIsReadAsAFieldAndTextSendsNothing)
{
    // A comma is no decimal point here, so "2,5" is refused; "2500-" reads as -2500, and -2500 /
    // 100 gives the gain -25.
    const struct {
        const char *reply;
        const char *line; // nullptr: refused
    } cases[] = {{"=  n/a\\r\\n", nullptr}, {"=  2,5\\r\\n", nullptr}, {"=  2500-\\r\\n", "g 2 -25 o 2  \r"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        dialogs->clear();
        if (comm.PortOpen())
            comm.setPortOpen(false);
        start({QStringLiteral("--k-reply"), QString::fromLatin1(c.reply)});
        pick(0, QStringLiteral("2"));
        dialogs->answerInput(QStringLiteral("100"));
        dialogs->answerMsgBox(Dialogs::vbOK); // finished
        dialogs->answerMsgBox(c.line ? Dialogs::vbOK : Dialogs::vbCancel); // the reading, or the error
        tool->Command2_Click();
        if (c.line) {
            const QByteArray line(c.line);
            EXPECT_TRUE(received(line + line).contains(line + line));
            EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Reading is -2500"));
        } else {
            EXPECT_FALSE(received().contains("g 2"));
            // The expected text takes the part after the last blank and drops four characters, the
            // written-out line end, so the first case leaves n/a.
            EXPECT_TRUE(dialogs->messages().back().startsWith(QStringLiteral("The board answered \"=  %1\", which holds no reading")
                                                                  .arg(QString::fromLatin1(c.reply).section(u' ', -1).chopped(4))))
                << dialogs->messages().back().toStdString();
        }
    }
}

// Both readings are 150, so the span to divide by is 0. The tool reports this in a box of its own
// rather than as a division error, and no g command goes out.
TEST_F(ToolTest, EqualReadingsGiveGainIsZeroAndSendNothing)
{
    start({QStringLiteral("--c-readings"), QStringLiteral("150,150")});
    pick(0, QStringLiteral("9"));
    dialogs->answerInput(QStringLiteral("0"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->answerInput(QStringLiteral("50"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->answerMsgBox(Dialogs::vbOK); // gain is zero
    tool->Command2_Click();
    EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Gain is zero"));
    EXPECT_EQ(dialogs->shown().back().buttons, Dialogs::vbOKOnly | Dialogs::vbCritical);
    EXPECT_FALSE(received().contains("g 9"));
}

TEST_F(ToolTest, CloseSendsRunModeWithCrLf)
{
    start();
    tool->Command1_Click();
    // endsWith also checks that nothing follows the run command, which ends in CR and LF where the
    // value commands end in CR alone.
    EXPECT_TRUE(received("r\r\n").endsWith("r\r\n"));
}

TEST_F(ToolTest, AClosedPortIsReportedByTheErrorTrap)
{
    start();
    comm.setPortOpen(false);
    pick(6, QStringLiteral("1"));
    dialogs->answerMsgBox(Dialogs::vbCancel);
    tool->Command2_Click();
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("TERVO Hardware Tools - Command2_Click"));
}

TEST_F(ToolTest, AZeroCounterReferenceIsADivisionErrorAndLeavesCancelCalibrationShown)
{
    start({QStringLiteral("--k-reply"), QStringLiteral("=  2500\\r\\n")});
    pick(0, QStringLiteral("1"));
    // A reference of 0 is accepted when typed; the failure comes after the reading, when 2500 is
    // divided by it, so three boxes precede the error box.
    dialogs->answerInput(QStringLiteral("0"));
    dialogs->answerMsgBox(Dialogs::vbOK);     // finished
    dialogs->answerMsgBox(Dialogs::vbOK);     // reading
    dialogs->answerMsgBox(Dialogs::vbCancel); // the error box
    tool->Command2_Click();
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("TERVO Hardware Tools - Command2_Click"));
    EXPECT_EQ(dialogs->messages().back(), vb::ErrorText(vb::ErrDivisionByZero));
    // A finished calibration leaves Command3 hidden. The error ends the handler early, so the
    // button stays until its own click hides it.
    EXPECT_TRUE(tool->Command3->isVisibleTo(tool.get()));
    EXPECT_FALSE(received().contains("g 1"));
    tool->Command3_Click();
    EXPECT_TRUE(tool->cancelRequested());
    EXPECT_FALSE(tool->Command3->isVisibleTo(tool.get()));
}
