// The board driver against the board simulator over a real pty.
#include "boardfixture.h"

#include <cmath>

#include "drivers/frmstatus.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

using namespace testing_kora;

// ---------------------------------------------------------------- command mode

TEST_F(BoardTest, CommandModeNeedsAnUpperCaseOkThatMayComeInPieces)
{
    // A row's result stands for two things: the value SendMupe returns and, through c.result == 0,
    // the mode flag expected after it. So the "lower" row demands -1 and a false commandMode(),
    // while an OK that arrives split must count as much as one in a single piece.
    struct Case {
        const char *ok;
        int result;
    };
    for (const Case &c : {Case{"plain", 0}, Case{"split", 0}, Case{"lower", -1}}) {
        board(QStringLiteral("V5"), {QStringLiteral("--ok"), QString::fromLatin1(c.ok)});
        EXPECT_EQ(driver.SendMupe(), c.result) << c.ok;
        EXPECT_EQ(driver.commandMode(), c.result == 0) << c.ok;
        // The word goes out before the answer is judged, so this holds for the refused row too. It
        // is checked on the raw bytes because the carriage return that ends the line is part of
        // what is expected.
        EXPECT_TRUE(raw().startsWith("MUPE\r")) << c.ok;
        comm.setPortOpen(false);
    }
}

// The word is given twice, to the driver through the stored setting and to the simulator through
// --word, and the two must agree. Comparing the whole command list also shows that MUPE is not
// sent beside it.
TEST_F(BoardTest, TheCommandModeWordIsASetting)
{
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("BoardCommandWord"), QStringLiteral("WXYZ"));
    board(QStringLiteral("V5"), {QStringLiteral("--word"), QStringLiteral("WXYZ")});
    EXPECT_EQ(driver.SendMupe(), 0);
    EXPECT_EQ(newCommands(), QStringList{QStringLiteral("WXYZ")});
}

// Failure reaches the caller in two ways. The mode changes and the dump return -1, while GetGain,
// whose return value is the gain itself, has to raise an error.
TEST_F(BoardTest, ASilentBoardFailsEveryModeChangeWithinItsLimits)
{
    board(QStringLiteral("V5"), {QStringLiteral("--silent"), QStringLiteral("all")});
    EXPECT_EQ(driver.SendMupe(), -1);
    EXPECT_EQ(driver.SendRun(), -1);
    EXPECT_EQ(driver.GetChannelsData(), -1); // no error raised
    EXPECT_FALSE(driver.dataLoaded());
    // No dump has succeeded yet, so GetGain must read the board before it can answer. It raises
    // error 8 under its own name, not the error 12 that GetChannelsData raises when a dump breaks
    // off later.
    const Raised r = raisedBy([&] { driver.GetGain(1); });
    EXPECT_EQ(r.n, 8);
    EXPECT_EQ(r.source, QStringLiteral("GetGain"));
    EXPECT_EQ(r.description, QStringLiteral("Unable to get the channels data"));
}

// ---------------------------------------------------------------- saving and commands

TEST_F(BoardTest, SaveSendsOnlyTheDifferencesInExactLines)
{
    // Both kinds of board get the same edits and must receive the same lines: handling the echo
    // may not change, drop or repeat a command.
    for (const bool echo : {false, true}) {
        resetDriver();
        m_seen = 0;
        board(QStringLiteral("V5"), echo ? QStringList{QStringLiteral("--echo")} : QStringList{});
        ASSERT_EQ(driver.GetChannelsData(), 0);
        // Called for its effect alone: it uses up the commands of the dump, so that the next call
        // returns just what the save sent.
        newCommands();

        // The edits touch channels 3, 12, 1, 2, 3 in that order, yet the save must send by
        // channel: 1, 2, 3, 3, 12, with o before L inside channel 3. A small letter with a value
        // sets an alarm (u 1 95), its capital without a value clears it (U 2). The two edits that
        // change nothing leave no command.
        driver.SetOffset(3, -1.5);
        driver.SetGain(12, 0.25);
        driver.SetUpperAlarm(1, true, 95);   // was not set
        driver.SetUpperAlarm(2, false, 92);  // same value, flag cleared
        driver.SetLowerAlarm(3, false, 30);  // flag cleared
        driver.SetLowerAlarm(4, false, 0);   // as it was
        driver.SetGain(5, 1.25);             // as it was
        EXPECT_EQ(driver.SaveDataToBoard(), 0);
        EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("u 1 95"), QStringLiteral("U 2"), QStringLiteral("o 3 -1.5"),
                                              QStringLiteral("L 3"), QStringLiteral("g 12 0.25"), QStringLiteral("r")}))
            << "echo " << echo;
        // The simulator's own channel state is checked as well, since the text sent does not show
        // that the board took it. A cleared alarm is null there, not 0.
        EXPECT_EQ(simChannel(3)[QStringLiteral("offset")].toDouble(), -1.5);
        EXPECT_TRUE(simChannel(2)[QStringLiteral("upper")].isNull());

        // nothing changed since: only the mode word and "r"
        EXPECT_EQ(driver.SaveDataToBoard(), 0);
        // This passes only if the first save brought the driver's copies of the board values up to
        // date; otherwise the five channel commands would go out again.
        EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("r")})) << "echo " << echo;
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, NumbersGoToTheBoardInPlainDecimalAndComeBackTheSame)
{
    // Values that are usually printed with an exponent must be written out: 0.00002 rather than
    // 2e-05, -1.5e-7 with all its leading zeros, and 1e20 as a 1 followed by twenty zeros.
    board(QStringLiteral("V5"));
    ASSERT_EQ(driver.GetChannelsData(), 0);
    newCommands();
    driver.SetGain(1, 0.00002);
    driver.SetOffset(2, -1.5e-7);
    driver.SetLowerAlarm(3, true, 1e20);
    EXPECT_EQ(driver.SaveDataToBoard(), 0);
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("g 1 0.00002"), QStringLiteral("o 2 -0.00000015"),
                                          QStringLiteral("l 3 100000000000000000000"), QStringLiteral("r")}));
    EXPECT_EQ(simChannel(1)[QStringLiteral("gain")].toDouble(), 0.00002) << "a board refuses an exponent";
    EXPECT_EQ(simChannel(2)[QStringLiteral("offset")].toDouble(), -1.5e-7);
    // A new dump replaces the driver's copies, so the comparisons after it test the way back from
    // the board. They are exact: the text sent must carry enough digits to give the same double
    // again.
    ASSERT_EQ(driver.GetChannelsData(), 0);
    EXPECT_EQ(driver.GetGain(1), 0.00002);
    EXPECT_EQ(driver.GetOffset(2), -1.5e-7);
}

TEST_F(BoardTest, LineNoiseIsNoSignOfABoardInRunMode)
{
    board(QStringLiteral("V5"), {QStringLiteral("--run-junk"), QStringLiteral("--period"), QStringLiteral("5")});
    // Bytes on the line do not prove run mode. SendRun has plenty to read here and must still end
    // with -1, because the bytes are not readings.
    EXPECT_EQ(driver.SendRun(), -1) << "140 bytes of noise";
    // The knob changes the running simulator while the port stays open, so junk received earlier
    // can still lie in front of the readings.
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("run_junk"), QStringLiteral("0")));
    // Junk already on the line must scroll out of the newest 140 bytes; a loaded machine needs time.
    driver.timing.runModeLimitMs = 5000;
    EXPECT_EQ(driver.SendRun(), 0) << "readings";
}

TEST_F(BoardTest, CounterFactoryAndClockCommandLines)
{
    board(QStringLiteral("V5"));
    // Each of these three calls brackets its command with the mode word and r, so the nine
    // expected lines fall into three groups.
    driver.ResetCounter(9, 0);
    driver.ResetToSystemDefault();
    // The clock command carries weekday, day, month, year, hour, minute and second without leading
    // zeros. Sunday counts as 0, so 14 June 2009, 08:05:00 becomes 0 14 6 2009 8 5 0.
    driver.SetDate(vb::DateSerial(2009, 6, 14) + vb::TimeSerial(8, 5, 0)); // a Sunday
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("i 9 0"), QStringLiteral("r"), QStringLiteral("MUPE"),
                                          QStringLiteral("s "), QStringLiteral("r"), QStringLiteral("MUPE"), QStringLiteral("C 0 14 6 2009 8 5 0"),
                                          QStringLiteral("r")}));
    // The blank after s is part of the command, and a lone carriage return ends the line. The raw
    // bytes show both.
    EXPECT_TRUE(raw().contains("s \rr\r"));
    EXPECT_EQ(simState()[QStringLiteral("clock")].toString(), QStringLiteral("0 14 6 2009 8 5 0"));
}

TEST_F(BoardTest, BoardErrorsCarryTheirNumbersAndTexts)
{
    board(QStringLiteral("V5"));
    struct Case {
        const char *what;
        std::function<void()> call;
        int n;
        QString source, description;
    };
    // Sources and texts are compared letter by letter, spelling included, so a new wording in the
    // driver must be copied here. The ranges differ by call: calibration takes channels 1 to 13,
    // counters 9 to 13 with values 0 to 4096, and the tables reach up to 22. Channels 14, 8, 23
    // and -1 lie just outside.
    const Case cases[] = {
        {"command before the mode word", [&] { driver.executCommand(QStringLiteral("o 1 1")); }, 14, QStringLiteral("executCommand"),
         QStringLiteral("You can not run command while the hardware running. Please execute SendMupe befor.")},
        {"end calibration without start", [&] { driver.EndCalibrateChannel(); }, 15, QStringLiteral("EndCalibrateChannel"),
         QStringLiteral("First you must call 'StartCalibrateChannel' befor calling 'EndCalibrateChannel'")},
        {"calibrate channel 14", [&] { driver.StartCalibrateChannel(14); }, 15, QStringLiteral("StartCalibrateChannel"),
         QStringLiteral("Invalid channel number. Channel number must be 1 to 13 only.")},
        {"counter value 5000", [&] { driver.ResetCounter(9, 5000); }, 11, QStringLiteral("ResetConter"),
         QStringLiteral("Unable to reset the counter to 5000. Only values must be 0 to 4096 only.")},
        {"counter on an analog channel", [&] { driver.ResetCounter(8, 0); }, 13, QStringLiteral("ResetConter"),
         QStringLiteral("Invalid channel number : 8. Only channels 9 to 13 can be set.")},
        {"channel 23", [&] { driver.GetGain(23); }, 9, QStringLiteral("GetGain"), QStringLiteral("Invalid channel number should be 1 .. 22 only")},
        {"channel -1", [&] { driver.SetOffset(-1, 0); }, 9, QStringLiteral("SetOffset"), QStringLiteral("Invalid channel number should be 1 .. 22 only")},
    };
    for (const Case &c : cases) {
        const Raised r = raisedBy(c.call);
        EXPECT_EQ(r.n, c.n) << c.what;
        EXPECT_EQ(r.source, c.source) << c.what;
        EXPECT_EQ(r.description, c.description) << c.what;
    }
    // Channel 0 passes the check that refuses -1 and 23, even though the message speaks of 1 ..
    // 22, and must raise nothing.
    EXPECT_EQ(driver.GetGain(0), 0); // slot 0 exists, unused
}

TEST_F(BoardTest, PortSetUpChecksRateAndHandshaking)
{
    board(QStringLiteral("V5"));
    EXPECT_EQ(comm.Settings(), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(comm.InBufferSize(), 2048);
    // Setting up a port that is already open is allowed: the new rate takes effect and the port is
    // open again afterwards.
    EXPECT_EQ(driver.SetupComPort(&comm, 1, 38400, 0), 0);
    EXPECT_EQ(comm.Settings(), QStringLiteral("38400,N,8,1"));
    EXPECT_TRUE(comm.PortOpen());

    // A refused rate leaves the port closed, not open at the 38400 of the call before.
    const Raised rate = raisedBy([&] { driver.SetupComPort(&comm, 1, 1200, 0); });
    EXPECT_EQ(rate.n, 3);
    EXPECT_EQ(rate.source, QStringLiteral("SetupComPort"));
    EXPECT_FALSE(comm.PortOpen());
    const Raised hs = raisedBy([&] { driver.SetupComPort(&comm, 1, 19200, 4); });
    EXPECT_EQ(hs.n, 4);
    EXPECT_EQ(hs.description, QStringLiteral("Invalid hand shaking is supplied."));
    const Raised none = raisedBy([&] { driver.SetupComPort(nullptr, 1, 19200, 0); });
    EXPECT_EQ(none.n, 1);

    // A second driver that was given no port. Its error 5 differs from error 1, which is for a
    // set-up call with a null port object.
    CAdc12nCom unset;
    const Raised noPort = raisedBy([&] { unset.SendMupe(); });
    EXPECT_EQ(noPort.n, 5);
    EXPECT_EQ(noPort.description, QStringLiteral("Please call 'SetupComPort' before you call this method."));
}

// ---------------------------------------------------------------- calibration

TEST_F(BoardTest, CalibrationReadsTheValueAfterTheEqualsSign)
{
    board(QStringLiteral("V5"));
    // Starting sends the mode word and c with the channel; ending sends k, whose reply holds the
    // reading, then f and r. The board stays in command mode between the two calls.
    driver.StartCalibrateChannel(2);
    EXPECT_TRUE(driver.calibrating());
    EXPECT_EQ(driver.EndCalibrateChannel(), 1234);
    EXPECT_FALSE(driver.calibrating());
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("c 2"), QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r")}));

    // ten characters or fewer: fails, after "f" and run mode
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("k_reply"), QStringLiteral("=  12\\r\\n")));
    // The reply is "=  12" and a line ending, 7 characters in all. That is below the limit, so the
    // 12 in it must not be taken as a reading.
    driver.StartCalibrateChannel(9);
    const Raised r = raisedBy([&] { driver.EndCalibrateChannel(); });
    EXPECT_EQ(r.n, 16);
    EXPECT_EQ(r.description, QStringLiteral("unable to calibrate the channel."));
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("c 9"), QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r")}));
}

TEST_F(BoardTest, ACalibrationReplyOfNoiseIsAFailureNotAReadingOfZero)
{
    board(QStringLiteral("V5"));
    // NAN marks the rows that must fail. It equals nothing, itself included, so the loop has to
    // test it with isnan. A reading of 0 stays a result of its own, apart from a failure.
    struct Case {
        const char *reply;
        double reading; // NAN: error 16
    };
    const Case cases[] = {
        {"READING = ERR ####\\r\\n", NAN},
        {"\\x01\\x02@@@@@@@@@@@@@", NAN},
        {"READING =  0\\r\\n", 0},
        {"READING = -0.5 V\\r\\n", -0.5},
        {"READING = .25\\r\\n", 0.25},
        // read as every field of a reading is read: the sign written last is the reading's, and a
        // text or a decimal comma is no reading, never its leading digits
        {"READING = 12.5-\\r\\n", -12.5},
        {"READING = n/a\\r\\n", NAN},
        {"READING = 1,5\\r\\n", NAN},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("k_reply"), QString::fromLatin1(c.reply)));
        driver.StartCalibrateChannel(2);
        // Starts as NAN so that a call which raises, or which assigns nothing, cannot look like
        // the reading 0.
        double got = NAN;
        const Raised r = raisedBy([&] { got = driver.EndCalibrateChannel(); });
        if (std::isnan(c.reading)) {
            EXPECT_EQ(r.n, 16) << c.reply;
            EXPECT_EQ(r.description, QStringLiteral("unable to calibrate the channel.")) << c.reply;
        } else {
            EXPECT_EQ(r.n, 0) << c.reply;
            EXPECT_EQ(got, c.reading) << c.reply;
        }
        EXPECT_FALSE(driver.calibrating());
        // The first two entries, the mode word and c 2, are skipped. What follows must be the same
        // for good and bad replies: a failure still sends f and returns the board to run mode,
        // ready for the next row.
        EXPECT_EQ(newCommands().mid(2), (QStringList{QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r")})) << c.reply;
    }
}

TEST_F(BoardTest, APendingCalibrationIsEndedBeforeRunMode)
{
    board(QStringLiteral("V5"));
    driver.StartCalibrateChannel(2);
    // Waiting until the simulator has seen c 2 lets the next line clear it from the list, so that
    // the final comparison starts at k.
    ASSERT_TRUE(waitForCommand(QStringLiteral("c 2")));
    newCommands();
    EXPECT_EQ(driver.SendRun(), 0);
    EXPECT_FALSE(driver.calibrating());
    // SendRun ends the calibration first, which sends k, f and an r of its own, and then sends its
    // own r. Hence the two r in a row.
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r"), QStringLiteral("r")}));
}

TEST_F(BoardTest, AnEchoTooLateFailsTheCommandAndKeepsTheTwins)
{
    board(QStringLiteral("V5"), {QStringLiteral("--echo")});
    ASSERT_EQ(driver.GetChannelsData(), 0);
    ASSERT_TRUE(driver.echoCommands());

    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo_delay"), QStringLiteral("300"))); // late but in time
    driver.SetOffset(1, 5);
    EXPECT_EQ(driver.SaveDataToBoard(), 0);

    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo_delay"), QStringLiteral("2500"))); // beyond the limit
    driver.SetGain(2, 2.5);
    // The error comes from the single command, not from the save as a whole: it names
    // executCommand and quotes the line that got no echo in time.
    const Raised r = raisedBy([&] { driver.SaveDataToBoard(); });
    EXPECT_EQ(r.n, 10);
    EXPECT_EQ(r.source, QStringLiteral("executCommand"));
    EXPECT_EQ(r.description, QStringLiteral("Unable to execute [g 2 2.5]"));
    EXPECT_TRUE(driver.commandMode()); // left in command mode

    // the twin still holds the old gain, so the next save sends it again
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo_delay"), QStringLiteral("0")));
    // Clears the lines of the failed attempt, so the list below belongs to the retry. That one
    // sends the mode word again although commandMode() was still true, and does not repeat the
    // offset that was saved before.
    newCommands();
    EXPECT_EQ(driver.SaveDataToBoard(), 0);
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("g 2 2.5"), QStringLiteral("r")}));
}
