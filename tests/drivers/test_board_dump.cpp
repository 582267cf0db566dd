// The board driver reading channel tables from the board simulator over a real pty.
#include "boardfixture.h"

#include "drivers/frmstatus.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

using namespace testing_kora;

// ---------------------------------------------------------------- the channel dump

TEST_F(BoardTest, EveryBoardFormOfTheDumpIsReadWhole)
{
    // The driver is not told whether the board echoes; the flag says what it must have found out
    // from the dump itself.
    struct Case {
        const char *version;
        QStringList args;
        bool echo;
    };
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
    // One driver object serves the rows, so resetDriver() has to clear the tables and the echo
    // flag of the row before. Without it, values left from an earlier dump could hide a failed
    // one.
    for (const Case &c : cases) {
        const std::string what = std::string(c.version) + " " + c.args.join(u' ').toStdString();
        resetDriver();
        board(QString::fromLatin1(c.version), c.args);
        EXPECT_EQ(driver.GetChannelsData(), 0) << what;
        EXPECT_EQ(driver.echoCommands(), c.echo) << what;
        expectTable(gChannelCount, simDefault, what);
        // The whole list is compared: one request and a single r. A second r would mean that the
        // driver had waited for a line that did not come.
        EXPECT_EQ(commands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("p"), QStringLiteral("r")})) << what;
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, DumpLinesOutsideTheBoardOrShortAreTakenAsFarAsTheyGo)
{
    // The heading line arrives before channel 1, so these rows show that the channel number inside
    // a line chooses the slot, not the line's position in the dump.
    struct Case {
        const char *heading; // the line at position 1, before channel 1
        QStringList knobs;
        int channel;
        SimChannel want;
        bool echo;
    };
    // In the TAB row the offset is -0.5, the gain 1.25, NS becomes 0 with its flag off, and 100 is
    // kept with its flag on. In the last row the seven fields switch echoing on, but channel 3
    // ends with its default values because its own line comes later and overwrites them.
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
        resetDriver();
        QStringList args{QStringLiteral("--heading"), QString::fromLatin1(c.heading)};
        args += c.knobs;
        board(QStringLiteral("V5"), args);
        EXPECT_EQ(driver.GetChannelsData(), 0) << c.heading;
        EXPECT_EQ(driver.echoCommands(), c.echo) << c.heading;
        // Stops at 21 because two rows leave out channel 22's own line. The next call checks up to
        // the row's channel and expects the special values there alone.
        expectTable(21, simDefault, c.heading);
        expectTable(c.channel, [&](int ch) { return ch == c.channel ? c.want : simDefault(ch); }, c.heading);
        comm.setPortOpen(false);
    }
}

// The echo flag belongs to the latest dump, not to the driver's lifetime. If it stayed set, later
// commands would wait for echoes that a plain board does not send and would fail.
TEST_F(BoardTest, AnEchoingBoardIsForgottenWhenTheNextDumpHasNoSevenFields)
{
    board(QStringLiteral("V5"), {QStringLiteral("--echo")});
    ASSERT_EQ(driver.GetChannelsData(), 0);
    EXPECT_TRUE(driver.echoCommands());
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("echo"), QStringLiteral("0")));
    ASSERT_EQ(driver.GetChannelsData(), 0);
    EXPECT_FALSE(driver.echoCommands());
}

TEST_F(BoardTest, ALateEchoIsDroppedAndALastLineTimeOutIsNoFailure)
{
    for (const char *knob : {"--late-echo", "--missing-last"}) {
        resetDriver();
        board(QStringLiteral("V5"), {QString::fromLatin1(knob)});
        EXPECT_EQ(driver.GetChannelsData(), 0) << knob;
        // Channel 22 is left out of the comparison, since with --missing-last its line does not
        // arrive.
        expectTable(21, simDefault, knob);
        // position N + 1 waited out: the board is sent to run mode twice
        EXPECT_EQ(commands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("p"), QStringLiteral("r"), QStringLiteral("r")})) << knob;
        comm.setPortOpen(false);
    }
}

TEST_F(BoardTest, AFailedDumpKeepsThePreviousTablesAndReportsTheFailure)
{
    board(QStringLiteral("V5"));
    // The edit lives only in the driver, the board still has its own offset. Finding -7.25 after a
    // failed dump therefore proves that the tables were kept and not read again.
    driver.SetOffset(3, -7.25); // reads the board first
    struct Case {
        const char *knob, *value;
        QString description;
    };
    // The two texts differ in their first letter, and that tells the stages apart: no line at all,
    // or a dump that stopped after it had begun. The unplugging row has to be last, as the line is
    // gone after it.
    const Case cases[] = {
        {"silent", "dump", QStringLiteral("unable to get channels data")},                      // no first line
        {"unplug_after", "6", QStringLiteral("Unable to get channels data")},                    // unplugged after a few channels
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(pty.setSimKnob(QString::fromLatin1(c.knob), QString::fromLatin1(c.value)));
        const Raised r = raisedBy([&] { driver.GetChannelsData(); });
        EXPECT_EQ(r.n, 12) << c.knob;
        EXPECT_EQ(r.description, c.description) << c.knob;
        EXPECT_EQ(r.source, QStringLiteral("GetChannelsData"));
        EXPECT_TRUE(driver.dataLoaded());
        EXPECT_EQ(driver.GetOffset(3), -7.25) << c.knob;
        EXPECT_EQ(driver.GetGain(3), 1.25) << c.knob;
        EXPECT_EQ(driver.GetOffset(4), -1) << c.knob;
        // The simulator must speak again before the next row, which needs a dump that starts.
        if (QString::fromLatin1(c.knob) == QLatin1String("silent")) {
            ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("none")));
        }
    }
}

TEST_F(BoardTest, ADumpOfNoiseAloneFailsAndKeepsTheTablesButOneNoisyLineIsIgnored)
{
    board(QStringLiteral("V5"));
    driver.SetOffset(3, -7.25); // reads the board first
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("junk_dump"), QStringLiteral("all")));
    newCommands();
    // Lines did arrive, but none gave a channel. That counts as a failed dump with the same error
    // as a broken one, and the edited offset survives.
    const Raised r = raisedBy([&] { driver.GetChannelsData(); });
    EXPECT_EQ(r.n, 12);
    EXPECT_EQ(r.description, QStringLiteral("Unable to get channels data"));
    EXPECT_EQ(newCommands().last(), QStringLiteral("r")) << "the board goes back to run mode";
    EXPECT_EQ(driver.GetOffset(3), -7.25);
    EXPECT_EQ(driver.GetGain(3), 1.25);
    EXPECT_EQ(driver.GetGain(22), 1.25);

    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("junk_dump"), QStringLiteral("5")));
    EXPECT_EQ(driver.GetChannelsData(), 0);
    // Success replaces the tables as a whole. Channel 5 gets the zeros and cleared flags a fresh
    // dump starts from, not its old values, and the unsaved -7.25 of channel 3 gives way to the
    // board's own offset.
    expectTable(22, [](int c) { return c == 5 ? SimChannel{0, 0, 0, 0, false, false} : simDefault(c); }, "noise on channel 5");
}

TEST_F(BoardTest, ALinePulledOutMidDumpEndsInAnErrorWithTheTablesAsBefore)
{
    board(QStringLiteral("V5"));
    ASSERT_EQ(driver.GetChannelsData(), 0);
    driver.SetGain(7, 3.5);
    // slow the dump down, then take the whole line away (simulator and pty pair) while the
    // driver is reading it
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("stream"), QStringLiteral("0"))); // slow records would hold up the OK
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("split"), QStringLiteral("3")));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("split_gap"), QStringLiteral("20")));
    // The timer can fire only if the driver lets events run while it waits for bytes. It looks for
    // the third dump line with a wait of 0, so it does not hold up the reading it is meant to
    // interrupt.
    QTimer pull;
    QObject::connect(&pull, &QTimer::timeout, [&] {
        if (pty.waitSimOutput(QStringLiteral("DUMP LINE 3"), 0)) {
            // Stopped before the line is taken away, so that a further tick cannot stop the pty a
            // second time.
            pull.stop();
            pty.stop();
        }
    });
    pull.start(5);
    const Raised r = raisedBy([&] { driver.GetChannelsData(); });
    // Just some error is demanded, not a number, because it depends on timing where the cut hits
    // the dump.
    EXPECT_NE(r.n, 0);
    EXPECT_EQ(driver.GetGain(7), 3.5);
    EXPECT_EQ(driver.GetOffset(8), -2);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == QLatin1String("frmStatus"));
}

TEST_F(BoardTest, TheFirstGetReadsTheBoardBehindAProgressWindow)
{
    board(QStringLiteral("V5"));
    QStringList titles;
    float maximum = 0;
    QTimer watch;
    // The window exists only while GetGain is reading, so it has to be caught from a timer that
    // fires during the call. Looking after the return would come too late.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *s = qobject_cast<frmStatus *>(w); s && s->isVisible()) {
                titles << s->windowTitle();
                maximum = s->maximum();
            }
        }
    });
    watch.start(5);
    EXPECT_EQ(driver.GetGain(4), 1.25);
    watch.stop();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.first(), QStringLiteral("Reading Hardware Data"));
    EXPECT_EQ(maximum, 230.f); // (22 + 1) x 10
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("MUPE"), QStringLiteral("p"), QStringLiteral("r")}));
}

// The driver has no window: the dump reports through the callbacks its owner supplies, from begin
// to one end, on success and on failure alike.
TEST_F(BoardTest, DumpReportsItsProgressThroughTheOwnersCallbacks)
{
    board(QStringLiteral("V5"));
    QStringList events;
    CAdc12nCom::DumpProgress progress;
    progress.begin = [&](float maximum) { events << QStringLiteral("begin %1").arg(maximum); };
    progress.status = [&](const QString &text) { events << QStringLiteral("status ") + text; };
    progress.value = [&](float value) { events << QStringLiteral("value %1").arg(value); };
    progress.end = [&] { events << QStringLiteral("end"); };
    // Given before the dump starts, the callbacks take the place of the frmStatus window, which
    // must not show up here.
    driver.SetProgress(progress);

    ASSERT_EQ(driver.GetChannelsData(), 0);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), QStringLiteral("begin 230"));
    EXPECT_EQ(events.last(), QStringLiteral("end"));
    EXPECT_EQ(events.count(QStringLiteral("end")), 1);
    EXPECT_TRUE(events.contains(QStringLiteral("status Requesting channels data")));
    // The last value equals the maximum passed to begin, so a bar fed by these calls ends full.
    EXPECT_TRUE(events.contains(QStringLiteral("value 230")));
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == QLatin1String("frmStatus"));

    events.clear();
    pty.stop();
    // The error itself is dropped; what matters is that begin and end still come in a pair, as an
    // owner would otherwise be left with an open progress display.
    raisedBy([&] { driver.GetChannelsData(); });
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.count(QStringLiteral("begin 230")), 1);
    EXPECT_EQ(events.last(), QStringLiteral("end"));
    EXPECT_EQ(events.count(QStringLiteral("end")), 1);
}
