// The board driver against the board simulator over a real pty.
#include "boardfixture.h"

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
    struct Case {
        const char *ok;
        int result;
    };
    // Every round starts a new pty pair, and board() clears the logs, so raw() holds just the
    // bytes of the round being checked. A reply in lower case must leave the driver out of command
    // mode with -1, as if the board had not answered.
    for (const Case &c : {Case{"plain", 0}, Case{"split", 0}, Case{"lower", -1}}) {
        pty.stop();
        ASSERT_TRUE(pty.start());
        board(QStringLiteral("V5"), {QStringLiteral("--ok"), QString::fromLatin1(c.ok)});
        EXPECT_EQ(driver.SendMupe(), c.result) << c.ok;
        EXPECT_EQ(driver.commandMode(), c.result == 0) << c.ok;
        // Checked in the failing round too: the word went out with its CR, so only the reply
        // decides the result.
        EXPECT_TRUE(raw().startsWith("MUPE\r")) << c.ok;
        // Closed here because the next round begins with pty.stop(), which would otherwise take
        // the line away from under an open port.
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, TheCommandModeWordIsASetting)
{
    // Saved before the first SendMupe, with the simulator told to expect the same word. The log
    // must then hold WXYZ alone, so the default MUPE was not tried first.
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("BoardCommandWord"), QStringLiteral("WXYZ"));
    board(QStringLiteral("V5"), {QStringLiteral("--word"), QStringLiteral("WXYZ")});
    EXPECT_EQ(driver.SendMupe(), 0);
    EXPECT_EQ(newCommands(), QStringList{QStringLiteral("WXYZ")});
}

TEST_F(BoardTest, ASilentBoardFailsEveryModeChangeWithinItsLimits)
{
    // No reply comes at all, so each call runs to its limit. The fixture cuts those limits to 800
    // ms for the two mode changes, which keeps this test short.
    board(QStringLiteral("V5"), {QStringLiteral("--silent"), QStringLiteral("all")});
    EXPECT_EQ(driver.SendMupe(), -1);
    EXPECT_EQ(driver.SendRun(), -1);
    EXPECT_EQ(driver.GetChannelsData(), -1); // no error raised
    EXPECT_FALSE(driver.dataLoaded());
    // A get with no table loaded reads the board first. GetChannelsData() reports this failure by
    // returning -1, but GetGain() has no spare value for it and raises error 8 under its own name.
    const Raised r = raisedBy([&] { driver.GetGain(1); });
    EXPECT_EQ(r.n, 8);
    EXPECT_EQ(r.source, QStringLiteral("GetGain"));
    EXPECT_EQ(r.description, QStringLiteral("Unable to get the channels data"));
}

// ---------------------------------------------------------------- the channel dump

TEST_F(BoardTest, EveryBoardFormOfTheDumpIsReadWhole)
{
    struct Case {
        const char *version;
        QStringList args;
        bool echo;
    };
    // The echo column is what the driver must find out by itself from the dump; nothing in the
    // test tells it that the board echoes.
    const Case cases[] = {
        {"V3", {}, false},
        {"V3", {QStringLiteral("--stale"), QStringLiteral("9 9 9 9 9\\r\\n")}, false}, // stale text goes with the echo
        {"V4", {}, false},
        {"V4", {QStringLiteral("--stale"), QStringLiteral("9 9 9 9 9\\r\\n")}, false}, // skipped up to the LF CR
        {"V5", {}, false},
        {"V5", {QStringLiteral("--echo")}, true},
        {"V5", {QStringLiteral("--split"), QStringLiteral("7")}, false},
        {"V5", {QStringLiteral("--garbage")}, false},
        {"NUVOA", {}, false},
        {"NUVOB", {QStringLiteral("--echo"), QStringLiteral("--split"), QStringLiteral("5")}, true},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.version) + " " + c.args.join(u' ').toStdString();
        pty.stop();
        ASSERT_TRUE(pty.start());
        // Without a new driver, a table or an echo flag left by the row before could make this row
        // pass without its own dump being read.
        resetDriver();
        board(QString::fromLatin1(c.version), c.args);
        EXPECT_EQ(driver.GetChannelsData(), 0) << what;
        EXPECT_EQ(driver.echoCommands(), c.echo) << what;
        expectTable(gChannelCount, simDefault, what);
        // The log was emptied by board(), so this is the whole exchange: mode word, one dump
        // request, run mode. A second try at the dump would show up here as another "p".
        EXPECT_EQ(commands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("p"), QStringLiteral("r")})) << what;
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, DumpLinesOutsideTheBoardOrShortAreTakenAsFarAsTheyGo)
{
    struct Case {
        const char *heading; // the line at position 1, before channel 1
        QStringList knobs;
        // The channel that want describes; the channels below it are expected to hold the
        // simulator's defaults.
        int channel;
        SimChannel want;
        bool echo;
    };
    // The fields of a line are channel, offset, gain, upper alarm and lower alarm, with NS for an
    // alarm that is not set. So 22, -0.5, 1.25, NS, 100 gives offset -0.5, gain 1.25, no upper
    // alarm and a lower alarm at 100. In the last row channel 3's own line arrives later and
    // replaces the heading's values, yet that single line of seven fields is enough to mark the
    // board as echoing.
    const Case cases[] = {
        // channel 25 on a 22-channel board: ignored
        {"25 7 8 9 10", {}, 22, simDefault(22), false},
        // a TAB-separated line: stored (channel 22's own line is missing here)
        {"22\t-0.5\t1.25\tNS\t100", {QStringLiteral("--missing-last")}, 22, {-0.5, 1.25, 0, 100, false, true}, false},
        // four fields: offset and gain, alarms as a fresh dump leaves them
        {"22 7 8 NS", {QStringLiteral("--missing-last")}, 22, {7, 8, 0, 0, false, false}, false},
        // seven fields: the board echoes
        {"3 0 1 NS NS 0 0", {}, 3, simDefault(3), true},
    };
    for (const Case &c : cases) {
        pty.stop();
        ASSERT_TRUE(pty.start());
        resetDriver();
        QStringList args{QStringLiteral("--heading"), QString::fromLatin1(c.heading)};
        args += c.knobs;
        board(QStringLiteral("V5"), args);
        EXPECT_EQ(driver.GetChannelsData(), 0) << c.heading;
        EXPECT_EQ(driver.echoCommands(), c.echo) << c.heading;
        // Stops at 21 because two rows hold back channel 22's own line, and channel 22 then has
        // only what the heading gave it.
        expectTable(21, simDefault, c.heading);
        // Walks from channel 1 again, with want put in for the last one. For channel 22 that is 21
        // defaults and then the row's own values.
        expectTable(c.channel, [&](int ch) { return ch == c.channel ? c.want : simDefault(ch); }, c.heading);
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, AnEchoingBoardIsForgottenWhenTheNextDumpHasNoSevenFields)
{
    board(QStringLiteral("V5"), {QStringLiteral("--echo")});
    ASSERT_EQ(driver.GetChannelsData(), 0);
    EXPECT_TRUE(driver.echoCommands());
    // The same driver goes on without a reset: echoing is decided anew by each dump. A flag left
    // standing would have later commands wait for echoes that no longer come.
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo"), QStringLiteral("0")));
    ASSERT_EQ(driver.GetChannelsData(), 0);
    EXPECT_FALSE(driver.echoCommands());
}

TEST_F(BoardTest, ALateEchoIsDroppedAndALastLineTimeOutIsNoFailure)
{
    for (const char *knob : {"--late-echo", "--missing-last"}) {
        pty.stop();
        ASSERT_TRUE(pty.start());
        resetDriver();
        board(QStringLiteral("V5"), {QString::fromLatin1(knob)});
        EXPECT_EQ(driver.GetChannelsData(), 0) << knob;
        // Channel 22 is left out, since under --missing-last its line never arrives; the dump
        // still counts as good with the other 21 channels.
        expectTable(21, simDefault, knob);
        // position N + 1 waited out: the board is sent to run mode twice
        EXPECT_EQ(commands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("p"), QStringLiteral("r"), QStringLiteral("r")})) << knob;
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, AFailedDumpKeepsThePreviousTablesAndReportsTheFailure)
{
    board(QStringLiteral("V5"));
    // The -7.25 is held in the driver and never saved, while the board still has -0.75 (-0.25 x
    // 3). That difference is what shows later whether a failed dump touched the table.
    driver.SetOffset(3, -7.25); // reads the board first
    struct Case {
        const char *knob, *value;
        QString description;
    };
    const Case cases[] = {
        {"silent", "dump", QStringLiteral("unable to get channels data")},                      // no first line
        {"unplug_after", "6", QStringLiteral("Unable to get channels data")},                    // unplugged after a few channels
    };
    // Both rows use one driver and one simulator, so the table from the first good dump has to
    // outlast two failures in a row.
    for (const Case &c : cases) {
        ASSERT_TRUE(pty.setSimKnob(QString::fromLatin1(c.knob), QString::fromLatin1(c.value)));
        const Raised r = raisedBy([&] { driver.GetChannelsData(); });
        // A dump that breaks off raises error 12, unlike a board silent from the mode word on,
        // where the same call returns -1 without raising.
        EXPECT_EQ(r.n, 12) << c.knob;
        EXPECT_EQ(r.description, c.description) << c.knob;
        EXPECT_EQ(r.source, QStringLiteral("GetChannelsData"));
        EXPECT_TRUE(driver.dataLoaded());
        // Lines that did arrive before the unplugging must not reach the table: -0.75 here would
        // mean a half-read dump had been taken over. Channel 4 keeps its -1 (-0.25 x 4) from the
        // first dump.
        EXPECT_EQ(driver.GetOffset(3), -7.25) << c.knob;
        EXPECT_EQ(driver.GetGain(3), 1.25) << c.knob;
        EXPECT_EQ(driver.GetOffset(4), -1) << c.knob;
        // Only the silence has to be undone, or the next row would fail for want of a first line
        // again. The unplugging comes last, so nothing follows it.
        if (QString::fromLatin1(c.knob) == QLatin1String("silent")) {
            ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("none")));
        }
    }
}

// ---------------------------------------------------------------- saving and commands

TEST_F(BoardTest, SaveSendsOnlyTheDifferencesInExactLines)
{
    // The lines sent must be the same whether or not the board echoes; echoing changes only what
    // the driver waits for after each one.
    for (const bool echo : {false, true}) {
        pty.stop();
        ASSERT_TRUE(pty.start());
        resetDriver();
        m_seen = 0;
        board(QStringLiteral("V5"), echo ? QStringList{QStringLiteral("--echo")} : QStringList{});
        ASSERT_EQ(driver.GetChannelsData(), 0);
        // Called for its side effect: it moves m_seen past the dump's own commands, so the next
        // call returns the save alone.
        newCommands();

        driver.SetOffset(3, -1.5);
        driver.SetGain(12, 0.25);
        driver.SetUpperAlarm(1, true, 95);   // was not set
        driver.SetUpperAlarm(2, false, 92);  // same value, flag cleared
        driver.SetLowerAlarm(3, false, 30);  // flag cleared
        driver.SetLowerAlarm(4, false, 0);   // as it was
        driver.SetGain(5, 1.25);             // as it was
        EXPECT_EQ(driver.SaveDataToBoard(), 0);
        // Commands go out in channel order, not in the order of the calls above: the gain of
        // channel 12 was set second but is sent last. An alarm that is set goes as a small letter
        // with its value (u 1 95), a cleared one as a capital without a value (U 2, L 3).
        EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("u 1 95"), QStringLiteral("U 2"), QStringLiteral("o 3 -1.5"),
                                              QStringLiteral("L 3"), QStringLiteral("g 12 0.25"), QStringLiteral("r")}))
            << "echo " << echo;
        // Read from the simulator's own state, so the line was understood by the far end and not
        // merely sent.
        EXPECT_EQ(simChannel(3)[QStringLiteral("offset")].toDouble(), -1.5);
        EXPECT_TRUE(simChannel(2)[QStringLiteral("upper")].isNull());

        // nothing changed since: only the mode word and "r"
        EXPECT_EQ(driver.SaveDataToBoard(), 0);
        EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("r")})) << "echo " << echo;
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, CounterFactoryAndClockCommandLines)
{
    board(QStringLiteral("V5"));
    driver.ResetCounter(9, 0);
    driver.ResetToSystemDefault();
    // The clock line is weekday, day, month, year, hour, minute, second, without leading zeros.
    // Sunday counts as 0, so 14 June 2009 at 08:05:00 becomes 0 14 6 2009 8 5 0.
    driver.SetDate(vb::DateSerial(2009, 6, 14) + vb::TimeSerial(8, 5, 0)); // a Sunday
    // Each of the three calls enters command mode and returns to run mode by itself, hence three
    // pairs of MUPE and r.
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("i 9 0"), QStringLiteral("r"), QStringLiteral("MUPE"),
                                          QStringLiteral("s "), QStringLiteral("r"), QStringLiteral("MUPE"), QStringLiteral("C 0 14 6 2009 8 5 0"),
                                          QStringLiteral("r")}));
    // The bytes on the wire show that the blank after "s" is really sent, and that a bare CR ends
    // the command with no LF before the next one.
    EXPECT_TRUE(raw().contains("s \rr\r"));
    EXPECT_EQ(simState()[QStringLiteral("clock")].toString(), QStringLiteral("0 14 6 2009 8 5 0"));
}

TEST_F(BoardTest, BoardErrorsCarryTheirNumbersAndTexts)
{
    board(QStringLiteral("V5"));
    struct Case {
        const char *what;
        std::function<void()> call;
        // Counted from the board error base, as raisedBy() returns it.
        int n;
        QString source, description;
    };
    // The limits are tried just outside their ranges: 14 for calibration (1 to 13), 8 for counters
    // (9 to 13), 23 and -1 for the table. Sources and texts are compared letter for letter, so any
    // change of wording in the driver has to be made here as well.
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
    EXPECT_EQ(driver.GetGain(0), 0); // slot 0 exists, unused
}

TEST_F(BoardTest, PortSetUpChecksRateAndHandshaking)
{
    board(QStringLiteral("V5"));
    // These settings come from the SetupComPort() call inside board().
    EXPECT_EQ(comm.Settings(), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(comm.InBufferSize(), 2048);
    EXPECT_EQ(driver.SetupComPort(&comm, 1, 38400, 0), 0);
    EXPECT_EQ(comm.Settings(), QStringLiteral("38400,N,8,1"));
    EXPECT_TRUE(comm.PortOpen());

    // The port was open at 38400 just before; a refused rate must leave it closed, not running on
    // at the old settings.
    const Raised rate = raisedBy([&] { driver.SetupComPort(&comm, 1, 1200, 0); });
    EXPECT_EQ(rate.n, 3);
    EXPECT_EQ(rate.source, QStringLiteral("SetupComPort"));
    EXPECT_FALSE(comm.PortOpen());
    // Handshaking takes the MSComm values 0 to 3, so 4 is the first one out of range.
    const Raised hs = raisedBy([&] { driver.SetupComPort(&comm, 1, 19200, 4); });
    EXPECT_EQ(hs.n, 4);
    EXPECT_EQ(hs.description, QStringLiteral("Invalid hand shaking is supplied."));
    const Raised none = raisedBy([&] { driver.SetupComPort(nullptr, 1, 19200, 0); });
    EXPECT_EQ(none.n, 1);

    // A driver that was never given a port raises error 5, whereas a port with a silent board
    // makes SendMupe() return -1.
    CAdc12nCom unset;
    const Raised noPort = raisedBy([&] { unset.SendMupe(); });
    EXPECT_EQ(noPort.n, 5);
    EXPECT_EQ(noPort.description, QStringLiteral("Please call 'SetupComPort' before you call this method."));
}

// ---------------------------------------------------------------- calibration

TEST_F(BoardTest, CalibrationReadsTheValueAfterTheEqualsSign)
{
    board(QStringLiteral("V5"));
    // Sends the mode word and "c 2" and returns with the calibration pending.
    // EndCalibrateChannel() then sends "k", reads the value from the reply, and closes with "f"
    // and run mode.
    driver.StartCalibrateChannel(2);
    EXPECT_TRUE(driver.calibrating());
    EXPECT_EQ(driver.EndCalibrateChannel(), 1234);
    EXPECT_FALSE(driver.calibrating());
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("c 2"), QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r")}));

    // ten characters or fewer: fails, after "f" and run mode
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("k_reply"), QStringLiteral("=  12\\r\\n")));
    // The reply set above is seven characters with its CR and LF, so it fails on length although
    // it has an equals sign and a number.
    driver.StartCalibrateChannel(9);
    const Raised r = raisedBy([&] { driver.EndCalibrateChannel(); });
    EXPECT_EQ(r.n, 16);
    EXPECT_EQ(r.description, QStringLiteral("unable to calibrate the channel."));
    // The same closing commands as in the good case: the error is raised only after the board has
    // been taken out of calibration.
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("c 9"), QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r")}));
}

TEST_F(BoardTest, APendingCalibrationIsEndedBeforeRunMode)
{
    board(QStringLiteral("V5"));
    driver.StartCalibrateChannel(2);
    // Makes sure "c 2" is in the log before newCommands() marks it as seen; logged later, it would
    // turn up in the final check.
    ASSERT_TRUE(waitForCommand(QStringLiteral("c 2")));
    newCommands();
    EXPECT_EQ(driver.SendRun(), 0);
    EXPECT_FALSE(driver.calibrating());
    // The first three commands end the calibration, just as EndCalibrateChannel() does, run mode
    // included. The second "r" is SendRun()'s own.
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("r"), QStringLiteral("r")}));
}

TEST_F(BoardTest, ALinePulledOutMidDumpEndsInAnErrorWithTheTablesAsBefore)
{
    board(QStringLiteral("V5"));
    ASSERT_EQ(driver.GetChannelsData(), 0);
    driver.SetGain(7, 3.5);
    // slow the dump down, then take the whole line away (simulator and pty pair) while the
    // driver is reading it
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("split"), QStringLiteral("3")));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("split_gap"), QStringLiteral("20")));
    // The timer can fire only because the driver lets events run while it waits for the board. The
    // 400 ms must fall inside the dump, which is why the dump is slowed down first.
    QTimer::singleShot(400, [&] { pty.stop(); });
    const Raised r = raisedBy([&] { driver.GetChannelsData(); });
    // Any error will do, as the number is not fixed here; what counts is that the call ends and
    // the table stays as it was.
    EXPECT_NE(r.n, 0);
    EXPECT_EQ(driver.GetGain(7), 3.5);
    EXPECT_EQ(driver.GetOffset(8), -2);
    // Leaving through an error must also take down the progress window, or it would stay on top of
    // the program.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == QLatin1String("frmStatus"));
}

TEST_F(BoardTest, TheFirstGetReadsTheBoardBehindAProgressWindow)
{
    board(QStringLiteral("V5"));
    QStringList titles;
    float maximum = 0;
    QTimer watch;
    // GetGain() does not return until the dump is over, so the window can be seen only from a
    // timer that runs inside its wait. Each tick that finds the window visible adds its title
    // again, so titles holds many repeats.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *s = qobject_cast<frmStatus *>(w); s && s->isVisible()) {
                titles << s->windowTitle();
                maximum = s->maximum();
            }
        }
    });
    watch.start(5);
    // No dump has been asked for, so this first get has to fetch the table itself; 1.25 is the
    // simulator's gain.
    EXPECT_EQ(driver.GetGain(4), 1.25);
    watch.stop();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.first(), QStringLiteral("Reading Hardware Data"));
    EXPECT_EQ(maximum, 230.f); // (22 + 1) x 10
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("p"), QStringLiteral("r")}));
}

TEST_F(BoardTest, AnEchoTooLateFailsTheCommandAndKeepsTheTwins)
{
    board(QStringLiteral("V5"), {QStringLiteral("--echo")});
    ASSERT_EQ(driver.GetChannelsData(), 0);
    ASSERT_TRUE(driver.echoCommands());

    // The fixture's commandLimitMs is 1500: an echo after 300 ms still counts, one after 2500 ms
    // does not.
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo_delay"), QStringLiteral("300"))); // late but in time
    driver.SetOffset(1, 5);
    EXPECT_EQ(driver.SaveDataToBoard(), 0);

    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo_delay"), QStringLiteral("2500"))); // beyond the limit
    driver.SetGain(2, 2.5);
    const Raised r = raisedBy([&] { driver.SaveDataToBoard(); });
    EXPECT_EQ(r.n, 10);
    EXPECT_EQ(r.source, QStringLiteral("executCommand"));
    // The text names the exact line that got no echo in time.
    EXPECT_EQ(r.description, QStringLiteral("Unable to execute [g 2 2.5]"));
    EXPECT_TRUE(driver.commandMode()); // left in command mode

    // the twin still holds the old gain, so the next save sends it again
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo_delay"), QStringLiteral("0")));
    // Marks whatever the failed save sent as seen, so the check below covers the second save only.
    newCommands();
    EXPECT_EQ(driver.SaveDataToBoard(), 0);
    // The offset of channel 1 is not sent again, because its save went through. The mode word is
    // repeated although the driver was still in command mode.
    EXPECT_EQ(newCommands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("g 2 2.5"), QStringLiteral("r")}));
}
