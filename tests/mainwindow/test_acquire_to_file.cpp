// Recording from an instrument end to end: the line simulator on one end of a pty pair, the main
// window's data link on the other, the reading processor behind it and a real data file. Every
// line the protocol's parser takes becomes one logData row with its scaled values; a line it
// refuses leaves no row. The simulator's fault knobs (noise, NULs, split and cut lines, bursts,
// silence, a device pulled out) play what a rig's line does.

#include "acquisition/alarmlog.h"
#include "brokerfixture.h"
#include "datafile/alarmtable.h"
#include "datafile/dbase.h"
#include "drivers/cadc12ncom.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "mqtt/mqttdialog.h"
#include "mqtt/mqttlink.h"
#include "mqtt/mqttsettings.h"
#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "linefixture.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <functional>

using namespace testing_kora;

namespace {

// One thing the instrument does, and what the data file must show for it.
struct Step {
    QStringList commands;            // simulator control lines, in order
    int frames;                      // records the data link hands over for them
    std::vector<QStringList> rows;   // the values of the rows they add, as the device sent them
    const char *what;
};

} // namespace

class AcquireToFileTest : public LineWindowTest {
protected:
    // The recording program (tests/mainwindow/recording_child.cpp) recording into `file` from
    // the line of this test's pair, one reading each 0.01 s as the instrument sends them.
    void startRecorder(QProcess &recorder)
    {
        SettingsStore::Flush(); // the port map, for the recorder
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
        recorder.setProcessEnvironment(env);
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(QStringLiteral(KORA_RECORDING_CHILD), {file, QStringLiteral("0.01")});
        // Limits are generous: on a loaded machine the start-up alone may take many seconds.
        ASSERT_TRUE(Wait::Until([&] { return recorder.canReadLine() || recorder.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(recorder.readLine(), QByteArray("recording\n"));
    }

    // The program loaded with the line's settings, connected, and recording into a new data
    // file: Connect, recording on, Start, as the operator does it. A board answers Connect with
    // its channel table (the board simulator plays it, then leaves the line to the caller's
    // simulator).
    // `defined` runs once the parameters are defined, before Connect.
    void startRecording(const QString &protocol, const QString &delimiter, const QString &terminator,
                        const std::function<void()> &defined = {})
    {
        SaveLineSettings(protocol, delimiter, terminator);
        loadAndOpenTheLink();
        if (HasFatalFailure())
            return;
        DefineParameters();
        if (defined)
            defined();
        if (gIsTervoHardware) {
            ASSERT_NO_FATAL_FAILURE(boardForConnect(protocol));
        }
        Clock::setNow(vb::DateSerial(2026, 3, 2) + vb::TimeSerial(8, 0, 0));
        file = folder.filePath(QStringLiteral("rig.mdb"));
        dialogs->answerMsgBox(Dialogs::vbOK); // "File Name not Supplied", then the Record command
        dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
            d.accept();
            return int(QDialog::Accepted);
        });
        form->mnuAcquireConnect_Click();
        if (gIsTervoHardware) {
            // The board goes on sending its readings until it is taken off the line; what it
            // sent is read, and only shown, before acquisition starts.
            pty.stopSimulator();
            ASSERT_NO_FATAL_FAILURE(waitForTheBoardsLastRecord());
        }
        RecordAndStart(*form, file);
        ASSERT_EQ(dialogs->messages(), QStringList{getmsg(QStringLiteral("File Name not Supplied"), 499)});
        dialogs->clear();
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
        ASSERT_EQ(gDataFileName, file);
        ASSERT_EQ(gNumberOfParameters, 2);
        ASSERT_TRUE(form->TDataCom1->isOpen());
        // The watchdog is ticked by hand: a tick of its own before the first record would reopen
        // the link while a record is on its way.
        form->Timer2->setEnabled(false);
        // The supervision as well: the watchdog's tick runs it.
        form->LinkWatch->setEnabled(false);
        // The steps are one sampling interval apart: the clock moves on before the first step and
        // after each one. The lines of one step come at one moment.
        Clock::advanceMs(1000);
        delivered = frames = 0;
        expected.clear();
        // Connected after the window's own handler, so a record counts once it is processed.
        QObject::connect(form->TDataCom1, &TDataCom::DataReady, form.get(), [this] { ++delivered; });
    }

    // The board of the protocol, with a gain on channels 1 and 2 only: Connect makes them the
    // two device parameters.
    void boardForConnect(const QString &protocol)
    {
        static const QMap<QString, QString> versions = {
            {QStringLiteral("BRIXA version 3"), QStringLiteral("V3")}, {QStringLiteral("BRIXA version 4"), QStringLiteral("V4")},
            {QStringLiteral("BRIXA version 5"), QStringLiteral("V5")}, {QStringLiteral("NUVO version A"), QStringLiteral("NUVOA")},
            {QStringLiteral("NUVO version B"), QStringLiteral("NUVOB")}};
        ASSERT_TRUE(versions.contains(protocol));
        QJsonObject channels;
        for (int c = 1; c <= gChannelCount; ++c)
            channels[QString::number(c)] = QJsonObject{{QStringLiteral("offset"), 0}, {QStringLiteral("gain"), c <= 2 ? 1 : 0},
                                                       {QStringLiteral("upper"), QJsonValue()}, {QStringLiteral("lower"), QJsonValue()}};
        QFile f(pty.path(QStringLiteral("state.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("channels"), channels}}).toJson());
        f.close();
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"),
                                       {QStringLiteral("--version"), versions[protocol], QStringLiteral("--state"), f.fileName(),
                                        QStringLiteral("--stream"), QStringLiteral("--period"), QStringLiteral("20")}));
        // The board's own pauses, shortened; the limits stay long for a loaded machine.
        gAdc12nCom->timing.modeSwitchWaitMs = 30;
        gAdc12nCom->timing.echoWaitMs = 20;
    }

    // An empty queue at the program's end does not say the board's output is all in: the relay
    // between the two ends may still hold its last records, which would then come in after Start
    // and take the place of the first step's record. A line sent after the board is gone comes
    // in after all of it.
    void waitForTheBoardsLastRecord()
    {
        const QString last = QStringLiteral("after the board\r\n");
        bool in = false;
        const QMetaObject::Connection seen =
            QObject::connect(form->TDataCom1, &TDataCom::DataReady, form.get(), [&](const QString &r) { in = in || r.endsWith(last); });
        const bool sent = pty.deliverToProgram(last.toLatin1(), 10000);
        const bool shown = sent && Wait::Until([&] { return in; }, 10000);
        QObject::disconnect(seen);
        ASSERT_TRUE(sent);
        ASSERT_TRUE(shown) << "the line sent after the board never came in";
    }

    // Runs the steps in order; after each, the data file holds exactly the rows expected so far.
    void play(const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            for (const QString &c : s.commands)
                pty.simCommand(c);
            frames += s.frames;
            ASSERT_TRUE(Wait::Until([&] { return delivered >= frames; }, 5000)) << delivered << " of " << frames;
            Clock::advanceMs(1000);
            expected.insert(expected.end(), s.rows.begin(), s.rows.end());
            ASSERT_NO_FATAL_FAILURE(expectRows());
        }
        EXPECT_EQ(delivered, frames) << "no record more than the steps sent";
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    }

    // Runs the steps, then Stop: a line the device still sends is shown, not recorded.
    void fragmentsCostNoLine(const QString &delimiter);

    void playThenStop(const std::vector<Step> &steps)
    {
        ASSERT_NO_FATAL_FAILURE(play(steps));
        form->mnuAcquireStop_Click();
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
        ASSERT_TRUE(form->TDataCom1->isOpen());
        play({{{QStringLiteral("record 1 2")}, 1, {}, "after Stop"}});
    }

    // The logData rows of the file, as the device's value texts scaled by each parameter.
    void expectRows()
    {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        std::vector<std::vector<QVariant>> got;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"P2\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
            got.push_back({rs.value(0), rs.value(1)});
        ASSERT_EQ(got.size(), expected.size());
        for (size_t r = 0; r < got.size(); ++r)
            for (int i = 1; i <= 2; ++i) {
                const QVariant &value = got[r][size_t(i - 1)];
                // An empty text: a row without values (NULL).
                if (expected[r][i - 1].isEmpty()) {
                    EXPECT_TRUE(value.isNull()) << "row " << r + 1 << " value " << i;
                    continue;
                }
                const float want = float(vb::Val(expected[r][i - 1])) * kRecordGain[i] + kRecordOffset[i];
                EXPECT_FLOAT_EQ(float(value.toDouble()), want) << "row " << r + 1 << " value " << i;
            }
    }

    QString file;
    int delivered = 0;                 // records the data link has handed over and seen processed
    int frames = 0;                    // records the steps so far make
    std::vector<QStringList> expected; // rows the file must hold
};

TEST_F(AcquireToFileTest, FormattedLinesWithACommaRecordEveryWellFormedLine)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    playThenStop({
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "a plain line"},
        {{QStringLiteral("record @12:34:75 1.5 2.5")}, 1, {}, "seconds 75"},
        {{QStringLiteral("record @24:00:00 1.5 2.5")}, 1, {}, "hour 24"},
        {{QStringLiteral("record 1.5")}, 1, {}, "one delimiter for two parameters"},
        {{QStringLiteral("record 1 2 3")}, 1, {}, "three delimiters for two parameters"},
        {{QStringLiteral("knob split 3"), QStringLiteral("record 10.5 -3"), QStringLiteral("knob split 0")}, 1,
         {{QStringLiteral("10.5"), QStringLiteral("-3")}}, "a line in pieces"},
        {{QStringLiteral("knob nul 1"), QStringLiteral("record 4 5"), QStringLiteral("knob nul 0")}, 1,
         {{QStringLiteral("4"), QStringLiteral("5")}}, "NULs in the line"},
        {{QStringLiteral("knob garbage 1"), QStringLiteral("record 6 7"), QStringLiteral("knob garbage 0")}, 2,
         {{QStringLiteral("6"), QStringLiteral("7")}}, "a line of noise first"},
        // Lines that come together are one moment: one reading, the others left aside.
        {{QStringLiteral("knob burst 3"), QStringLiteral("record 1 2 / 3 4 / 5 6"), QStringLiteral("knob burst 1")}, 3,
         {{QStringLiteral("1"), QStringLiteral("2")}}, "three lines at once"},
        {{QStringLiteral("send 12:00:00,1\\r12:00:01,2,3\\n12:00:02,4,5\\r\\n")}, 3,
         {{QStringLiteral("2"), QStringLiteral("3")}}, "CR, LF and CR LF each end a line"},
    });
}

// A line the device broke off never costs the good line after it: right after it, the good line is
// found at the end of what runs together; after a pause, the fragment is set aside alone. Each
// fragment is counted and said in the links' panel. (Run for a comma and for blanks, whose lines
// keep one length.)
void AcquireToFileTest::fragmentsCostNoLine(const QString &delimiter)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), delimiter, QStringLiteral("\r\n")));
    QStringList sim{QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--delimiter"), delimiter};
    if (delimiter == QLatin1String(" "))
        sim << QStringLiteral("--width") << QStringLiteral("6");
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), sim));
    const QLabel *links = form->linkPanel();
    ASSERT_NO_FATAL_FAILURE(play({
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "a whole line first"},
        {{QStringLiteral("knob partial 13"), QStringLiteral("record 1.25 1.25"), QStringLiteral("record 8 9")}, 1,
         {{QStringLiteral("8"), QStringLiteral("9")}}, "cut in its fields, the next right after it"},
        {{QStringLiteral("knob partial 5"), QStringLiteral("record 1.25 1.25"), QStringLiteral("record 6 7")}, 1,
         {{QStringLiteral("6"), QStringLiteral("7")}}, "cut in its time, the next right after it"},
    }));
    EXPECT_TRUE(links->text().contains(QStringLiteral("2 lines cut off"))) << links->text().toStdString();
    // Cut, then a pause: set aside by itself.
    pty.simCommand(QStringLiteral("knob partial 11"));
    pty.simCommand(QStringLiteral("record 1.25 1.25"));
    ASSERT_TRUE(Wait::Until([&] { return links->text().contains(QStringLiteral("3 lines cut off")); }, TDataCom::kFragmentMs * 5))
        << links->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(play({{{QStringLiteral("record 3 4")}, 1, {{QStringLiteral("3"), QStringLiteral("4")}}, "after the pause"}}));
    EXPECT_TRUE(StatusPanels::ToolTipOf(links).contains(QStringLiteral("3 lines cut off before their line end")))
        << StatusPanels::ToolTipOf(links).toStdString();
}

TEST_F(AcquireToFileTest, AFormattedLineCutOffCostsNotTheLineAfterIt) { fragmentsCostNoLine(QStringLiteral(",")); }

TEST_F(AcquireToFileTest, ABlankDelimitedLineCutOffCostsNotTheLineAfterIt) { fragmentsCostNoLine(QStringLiteral(" ")); }

// Text without line ends past the longest record (noise, a wrong terminator setting) never stops
// the recording behind a box: the record is counted on the links' panel, the line after it read.
TEST_F(AcquireToFileTest, ARecordTooLongIsSaidOnTheLinksPanelAndTheNextLineRead)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    const QLabel *links = form->linkPanel();
    const QString flood = QStringLiteral("send ") + QString(3 * TDataCom::kMaxRecord, QLatin1Char('x')) + QStringLiteral("\\r\\n");
    ASSERT_NO_FATAL_FAILURE(play({
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "a whole line first"},
        {{flood, QStringLiteral("record 8 9")}, 1, {{QStringLiteral("8"), QStringLiteral("9")}}, "the line after the flood"},
    }));
    EXPECT_TRUE(links->text().contains(QStringLiteral("1 records too long"))) << links->text().toStdString();
    EXPECT_TRUE(StatusPanels::ToolTipOf(links).contains(QStringLiteral("longer than 4096 characters")))
        << StatusPanels::ToolTipOf(links).toStdString();
}

TEST_F(AcquireToFileTest, FormattedLinesWithBlanksMustKeepTheirLength)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(" "), QStringLiteral("\r")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--delimiter"), QStringLiteral(" "),
                                                                   QStringLiteral("--terminator"), QStringLiteral("\\r"),
                                                                   QStringLiteral("--width"), QStringLiteral("6")}));
    playThenStop({
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "the line's length"},
        {{QStringLiteral("knob width 0"), QStringLiteral("record 1.5 2.5"), QStringLiteral("knob width 6")}, 1, {},
         "well formed but shorter"},
        {{QStringLiteral("record -12.25 300")}, 1, {{QStringLiteral("-12.25"), QStringLiteral("300")}}, "the length again"},
        {{QStringLiteral("knob nul 1"), QStringLiteral("record 4 5"), QStringLiteral("knob nul 0")}, 1,
         {{QStringLiteral("4"), QStringLiteral("5")}}, "NULs do not count in the length"},
    });
}

TEST_F(AcquireToFileTest, PlcLinesAreTakenWhateverTheirTimeButNotShortOnes)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("National Oil Well PLC"), QStringLiteral(","), QStringLiteral("\r\n")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("plc")}));
    playThenStop({
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "a plain line"},
        {{QStringLiteral("record @99:99:99 -7.125 0")}, 1, {{QStringLiteral("-7.125"), QStringLiteral("0")}}, "the time is not checked"},
        {{QStringLiteral("knob nul 1"), QStringLiteral("record 4 5"), QStringLiteral("knob nul 0")}, 1,
         {{QStringLiteral("4"), QStringLiteral("5")}}, "NULs in the line"},
        {{QStringLiteral("knob garbage 1"), QStringLiteral("record 6 7"), QStringLiteral("knob garbage 0")}, 2,
         {{QStringLiteral("6"), QStringLiteral("7")}}, "a line of noise first"},
        {{QStringLiteral("record 1.5")}, 1, {}, "fewer fields than parameters"},
        {{QStringLiteral("knob split 5"), QStringLiteral("knob burst 2"), QStringLiteral("record 1 2 / 3 4"), QStringLiteral("knob split 0"),
          QStringLiteral("knob burst 1")},
         2, {{QStringLiteral("1"), QStringLiteral("2")}}, "two lines in pieces, together"},
    });
    EXPECT_EQ(gFormattedLineLength, 14 * 2 + 8);
}

// The maker's boards in run mode, one program start per protocol.
class BoardToFileTest : public AcquireToFileTest, public ::testing::WithParamInterface<const char *> {};

INSTANTIATE_TEST_SUITE_P(Boards, BoardToFileTest,
                         ::testing::Values("BRIXA version 3", "BRIXA version 4", "BRIXA version 5", "NUVO version A", "NUVO version B"));

TEST_P(BoardToFileTest, RecordsKeepOneLength)
{
    // Whatever the settings say, a board's records are blank-delimited and end in CR LF.
    ASSERT_NO_FATAL_FAILURE(startRecording(QString::fromLatin1(GetParam()), QStringLiteral(","), QStringLiteral("\r")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("board"),
                                                                   QStringLiteral("--width"), QStringLiteral("7")}));
    playThenStop({
        {{QStringLiteral("record 1.5 2.5")}, 1, {}, "the first record after start-up has no length to match"},
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "the same length"},
        {{QStringLiteral("record -3.25 400")}, 1, {{QStringLiteral("-3.25"), QStringLiteral("400")}}, "padded to the same length"},
        {{QStringLiteral("knob width 0"), QStringLiteral("record 1 2"), QStringLiteral("knob width 7")}, 1, {}, "shorter"},
        {{QStringLiteral("record 5 6")}, 1, {}, "back to the board's length, which differs from the last"},
        {{QStringLiteral("record 7 8")}, 1, {{QStringLiteral("7"), QStringLiteral("8")}}, "the length again"},
        {{QStringLiteral("record @12:60:00 1 2")}, 1, {}, "minute 60"},
        {{QStringLiteral("knob split 4"), QStringLiteral("record 9 10"), QStringLiteral("knob split 0")}, 1,
         {{QStringLiteral("9"), QStringLiteral("10")}}, "a record in pieces"},
        {{QStringLiteral("knob garbage 1"), QStringLiteral("record 1 1"), QStringLiteral("knob garbage 0")}, 2, {},
         "a line of noise, and the record after it has another length than the noise"},
        {{QStringLiteral("knob burst 2"), QStringLiteral("record 11 12 / 13 14"), QStringLiteral("knob burst 1")}, 2,
         {{QStringLiteral("11"), QStringLiteral("12")}}, "two records at once: one reading"},
    });
}

// A board with more channels than the parameters set up: its records are refused for their
// delimiter count. The status bar says so once in a run, with the counts; acquisition goes on.
TEST_F(AcquireToFileTest, BoardRecordsRefusedForTheirFieldCountAreReportedOnceInARun)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("BRIXA version 3"), QStringLiteral(","), QStringLiteral("\r")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("board"),
                                                                   QStringLiteral("--width"), QStringLiteral("7")}));
    const QString acquiring = form->panel(1)->text();
    const QString refused = getmsg(QStringLiteral("Records refused: a record has %1 delimiters where %2 are expected."), 22640);
    ASSERT_NO_FATAL_FAILURE(play({{{QStringLiteral("record 1.5 2.5")}, 1, {}, "the first record has no length to match"}}));
    EXPECT_EQ(form->panel(1)->text(), acquiring) << "a record refused for its length alone is no news";
    ASSERT_NO_FATAL_FAILURE(play({{{QStringLiteral("record 1 2 3 4")}, 1, {}, "four channels"}}));
    EXPECT_EQ(form->panel(1)->text(), refused.arg(4).arg(2));
    form->panel(1)->setText(acquiring);
    ASSERT_NO_FATAL_FAILURE(play({
        {{QStringLiteral("record 1 2 3 4 5")}, 1, {}, "five channels, in the same run"},
        {{QStringLiteral("record 7 8")}, 1, {}, "two, but not the length of the record before"},
        {{QStringLiteral("record 7 8")}, 1, {{QStringLiteral("7"), QStringLiteral("8")}}, "acquisition went on"},
    }));
    EXPECT_EQ(form->panel(1)->text(), acquiring) << "said once in a run";
}

// A formula that cannot be worked out, kept in the settings from before the calculator refused
// such formulas, and one that divides by zero at some readings only: each has no value at those
// readings and the status bar says so once for each, without a box; every row is recorded and
// Stop ends the recording.
TEST_F(AcquireToFileTest, AFormulaThatFailsHasNoValueIsSaidOnceAndStopEndsTheRecording)
{
    const QStringList formulas = {QStringLiteral("*1//"), QStringLiteral("{p1}/{p2}")};
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("Any Serial Data"), QStringLiteral(";"), QStringLiteral("\r"), [&] {
        gNumberOfFormulae = std::int16_t(formulas.size());
        gFormulae.ReDim(0, gNumberOfFormulae);
        gFormulaParameters.ReDim(0, gNumberOfFormulae);
        for (int k = 1; k <= gNumberOfFormulae; ++k) {
            gFormulae[k] = formulas[k - 1];
            ParameterDefinition &f = gFormulaParameters[k];
            f.name = QStringLiteral("F%1").arg(k);
            f.min = 0;
            f.max = 100;
            f.FormIndex = std::int16_t(2 + k);
            f.GraphVisible = true;
            f.resetStatistics();
        }
    }));
    ASSERT_EQ(gDisplayParameterCount, 4);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("any"), QStringLiteral("--delimiter"),
                                                                   QStringLiteral(";"), QStringLiteral("--terminator"), QStringLiteral("\\r")}));
    const QString acquiring = form->panel(1)->text();
    const auto said = [](int k, const char *error) {
        return QStringLiteral("F%1 has no value: its formula %2 gives \"%3\".").arg(k).arg(gFormulae[k], QString::fromLatin1(error));
    };
    // P2 is scaled by 0.5 and -1: a device value of 2 makes it 0.
    ASSERT_NO_FATAL_FAILURE(play({{{QStringLiteral("record 1 4")}, 1, {{QStringLiteral("1"), QStringLiteral("4")}}, "the first formula fails"}}));
    EXPECT_TRUE(std::isnan(gValues[3]));
    EXPECT_FLOAT_EQ(gValues[4], 3.0f);
    EXPECT_EQ(form->panel(1)->text(), said(1, "Division by zero"));
    form->panel(1)->setText(acquiring);
    ASSERT_NO_FATAL_FAILURE(play({{{QStringLiteral("record 3 2")}, 1, {{QStringLiteral("3"), QStringLiteral("2")}}, "the second fails too"}}));
    EXPECT_TRUE(std::isnan(gValues[3]));
    EXPECT_TRUE(std::isnan(gValues[4]));
    EXPECT_EQ(form->panel(1)->text(), said(2, "Division by zero"));
    form->panel(1)->setText(acquiring);
    ASSERT_NO_FATAL_FAILURE(play({
        {{QStringLiteral("record 5 2")}, 1, {{QStringLiteral("5"), QStringLiteral("2")}}, "both fail again"},
        {{QStringLiteral("record 4 6")}, 1, {{QStringLiteral("4"), QStringLiteral("6")}}, "the second has a value again"},
    }));
    EXPECT_EQ(form->panel(1)->text(), acquiring) << "each said once in a run";
    EXPECT_TRUE(std::isnan(gValues[3]));
    EXPECT_FLOAT_EQ(gValues[4], 4.5f);
    form->mnuAcquireStop_Click();
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_NO_FATAL_FAILURE(expectRows());
}

TEST_F(AcquireToFileTest, AnySerialDataTakesEveryLongEnoughLineWithAllItsFields)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("Any Serial Data"), QStringLiteral(";"), QStringLiteral("\r")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("any"), QStringLiteral("--delimiter"),
                                                                   QStringLiteral(";"), QStringLiteral("--terminator"), QStringLiteral("\\r")}));
    playThenStop({
        {{QStringLiteral("record 1.5 2.5")}, 1, {{QStringLiteral("1.5"), QStringLiteral("2.5")}}, "a plain line"},
        {{QStringLiteral("record @ab:cd:ef 3 4")}, 1, {{QStringLiteral("3"), QStringLiteral("4")}}, "the time is not checked"},
        {{QStringLiteral("knob nul 1"), QStringLiteral("record 4 5"), QStringLiteral("knob nul 0")}, 1,
         {{QStringLiteral("4"), QStringLiteral("5")}}, "NULs in the line"},
        {{QStringLiteral("knob garbage 1"), QStringLiteral("record 6 7"), QStringLiteral("knob garbage 0")}, 2,
         {{QStringLiteral("6"), QStringLiteral("7")}}, "a short line of noise first"},
        {{QStringLiteral("record 1.5")}, 1, {}, "fewer fields than parameters"},
        {{QStringLiteral("send 1;2\\r")}, 1, {}, "a line too short to hold a time"},
        {{QStringLiteral("knob burst 3"), QStringLiteral("knob split 2"), QStringLiteral("record 1 2 / 3 4 / 5 6"), QStringLiteral("knob split 0"),
          QStringLiteral("knob burst 1")},
         3, {{QStringLiteral("1"), QStringLiteral("2")}}, "three lines at once, in pieces: one reading"},
        {{QStringLiteral("send 12:00:00;7;8\\r\\n12:00:01;9;10\\n")}, 2,
         {{QStringLiteral("7"), QStringLiteral("8")}}, "CR LF and LF end lines too"},
    });
}

// A device that falls silent, and one that is pulled out and plugged in again: the link is
// reopened, each silence is recorded as a row without values, and recording goes on into the
// same file.
TEST_F(AcquireToFileTest, SilenceAndAnUnpluggedDeviceLoseNoLaterLine)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    int reopened = 0;
    QObject::connect(form.get(), &MainForm::linkReopened, [&] { ++reopened; });
    play({{{QStringLiteral("record 1 2")}, 1, {{QStringLiteral("1"), QStringLiteral("2")}}, "before the silence"}});

    // Silent for more than five sampling intervals: the watchdog reopens the link.
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("1")));
    pty.simCommand(QStringLiteral("record 99 99"));
    ASSERT_TRUE(pty.waitSimOutput(QStringLiteral("SENT 2"), 5000));
    Clock::advanceMs(6000);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 1);
    expected.push_back({QString(), QString()});
    ASSERT_NO_FATAL_FAILURE(expectRows());
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("0")));
    play({{{QStringLiteral("record 3 4")}, 1, {{QStringLiteral("3"), QStringLiteral("4")}}, "after the silence"}});

    // Pulled out: the line vanishes and the link lets go of it; the loss is said once.
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    pty.simCommand(QStringLiteral("unplug"));
    ASSERT_TRUE(pty.waitSimOutput(QStringLiteral("UNPLUGGED"), 5000));
    pty.stop();
    ASSERT_TRUE(Wait::Until([&] { return !form->TDataCom1->isOpen(); }, 5000));
    EXPECT_EQ(dialogs->shown().size(), 1u);
    dialogs->clear();
    // Plugged in again on the same port: the watchdog's next tick picks it up.
    ASSERT_TRUE(pty.start());
    pty.mapPort(1);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--start"),
                                                                   QStringLiteral("13:00:00")}));
    Clock::advanceMs(6000);
    form->Timer2_Timer();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    expected.push_back({QString(), QString()});
    play({{{QStringLiteral("record 5 6")}, 1, {{QStringLiteral("5"), QStringLiteral("6")}}, "after the device came back"}});
}

// A record the reader handed over while the window was busy ends the line's silence, however long
// the window stays busy and whatever the watchdog's ticks see meanwhile: the link is not reopened
// under it (that threw the record away unsaid), and no row without values stands in its place.
TEST_F(AcquireToFileTest, ARecordTheBusyWindowHasNotTakenYetEndsTheLinesSilence)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n")));
    int reopened = 0;
    QObject::connect(form.get(), &MainForm::linkReopened, [&] { ++reopened; });
    ASSERT_TRUE(pty.deliverToProgram("08:00:01,1,2\r\n"));
    expected.push_back({QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_NO_FATAL_FAILURE(expectRows());
    // Silent from the window's view for more than five intervals when the next record comes.
    Clock::advanceMs(6000);
    const int fd = ::open(pty.deviceEnd().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const QByteArray line("08:00:07,3,4\r\n");
    ASSERT_EQ(::write(fd, line.constData(), size_t(line.size())), ssize_t(line.size()));
    ::close(fd);
    // The window busy (this thread sleeps, taking no event) until the reader has handed it over.
    QElapsedTimer busy;
    busy.start();
    while (Arrivals::InFlight() <= 0 && busy.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_GT(Arrivals::InFlight(), 0) << "the reader never handed the record over";
    // Ticks of the watchdog that see it on its way, more than a second apart.
    form->Timer2_Timer();
    QThread::msleep(1100);
    form->Timer2_Timer();
    EXPECT_EQ(reopened, 0) << "the link was reopened under a record on its way";
    ASSERT_TRUE(Wait::Until([] { return Arrivals::InFlight() == 0; }, 5000));
    expected.push_back({QStringLiteral("3"), QStringLiteral("4")});
    ASSERT_NO_FATAL_FAILURE(expectRows());
}

// Stop with the broker link sending the rows from the file and readers of this program holding
// older rows: one on the recording's own connection (as a graph window's read) and one on a
// connection of its own in a read transaction (as the live summary's). They let go at Stop, and
// the file alone, copied without its write-ahead log, holds every row recorded.
TEST_F(AcquireToFileTest, AfterStopTheFileAloneHoldsEveryRowWhileTheBrokerLinkAndReadersHoldIt)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    Mqtt::Settings link;
    link.enabled = true;
    link.host = QStringLiteral("127.0.0.1");
    link.port = broker.port();
    link.topicPrefix = QStringLiteral("kora/stop/");
    Mqtt::SaveSettings(link);
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n")));
    Mqtt::Install(*form);
    auto *broking = form->findChild<Mqtt::Link *>();
    ASSERT_TRUE(broking);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    // Readings a second apart on the program's clock, ten at a time: past a minute, when the
    // recording copies its rows into the file.
    int recorded = 0;
    const auto record = [&](int tens) {
        for (int k = 0; k < 10 * tens; ++k) {
            pty.simCommand(QStringLiteral("record %1 %2").arg(recorded).arg(k % 10));
            ++frames;
            ++recorded;
            // A loaded machine gets there later: the wait fails only when nothing moves.
            ASSERT_TRUE(WaitWhileMoving([&] { return delivered >= frames; }, [&] { return qint64(delivered); }, 30000))
                << delivered << " of " << frames;
            Clock::advanceMs(1000);
        }
    };
    const std::function<qint64()> acknowledged = [&] { return broking->publisher() ? broking->publisher()->acknowledged() : qint64(0); };
    ASSERT_NO_FATAL_FAILURE(record(3));
    ASSERT_TRUE(WaitWhileMoving([&] { return acknowledged() >= recorded; }, acknowledged, 30000)) << acknowledged();
    ASSERT_EQ(broking->publisher()->followed(), file);

    // A reader of its own in a read transaction (as the live summary's) holds older rows while
    // recording goes on.
    db::Connection summaryRead;
    summaryRead.open(file, db::OpenMode::ReadOnly);
    summaryRead.exec(QStringLiteral("BEGIN"));
    EXPECT_EQ(summaryRead.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt(), recorded);

    ASSERT_NO_FATAL_FAILURE(record(7));
    ASSERT_TRUE(WaitWhileMoving([&] { return acknowledged() >= recorded; }, acknowledged, 30000))
        << acknowledged() << " acknowledged, sent to row " << broking->publisher()->lastRow() << ", " << broking->publisher()->statusText().toStdString();
    // And a read on the recording's own connection (as a graph window's) is open when Stop comes.
    db::Recordset graphRead = dbase::State().m_MainCon->query(QStringLiteral("SELECT \"ID\" FROM \"logData\" ORDER BY \"ID\""));
    ASSERT_TRUE(graphRead.next());
    form->mnuAcquireStop_Click();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    const QString copy = folder.filePath(QStringLiteral("copy.mdb"));
    ASSERT_TRUE(QFile::copy(file, copy));
    {
        db::Connection alone;
        alone.open(copy, db::OpenMode::ReadOnly);
        EXPECT_EQ(alone.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt(), recorded);
    }
    // The readers were let go, and say so when read on.
    EXPECT_FALSE(summaryRead.inTransaction());
    EXPECT_THROW(graphRead.next(), db::DbError);
}

// A recording program killed outright: the data file opens clean and holds every row that was
// committed before the kill, as they were.
TEST_F(AcquireToFileTest, AKilledRecorderLeavesACleanFileWithEveryCommittedRow)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--run"),
                                                                   QStringLiteral("--period"), QStringLiteral("20")}));
    file = folder.filePath(QStringLiteral("killed.mdb"));
    QProcess recorder;
    ASSERT_NO_FATAL_FAILURE(startRecorder(recorder));

    // Rows read beside the writer while it records: each was committed when it was read.
    std::vector<std::vector<QVariant>> seen;
    const auto readRows = [&](std::vector<std::vector<QVariant>> &out) {
        try {
            db::Connection con;
            con.open(file, db::OpenMode::ReadOnly);
            con.setBusyTimeout(2000);
            std::vector<std::vector<QVariant>> rows;
            for (db::Recordset rs = con.query(QStringLiteral("SELECT \"ID\", \"Date\", \"Time\", \"P1\", \"P2\" FROM \"logData\" ORDER BY \"ID\""));
                 rs.next();)
                rows.push_back({rs.value(0), rs.value(1), rs.value(2), rs.value(3), rs.value(4)});
            out = std::move(rows);
            return true;
        } catch (const vb::VbError &) {
            return false; // caught mid-checkpoint: read again
        }
    };
    ASSERT_TRUE(Wait::Until([&] { return readRows(seen) && seen.size() >= 10; }, 60000)) << seen.size();
    ASSERT_EQ(recorder.state(), QProcess::Running);
    ::kill(pid_t(recorder.processId()), SIGKILL);
    ASSERT_TRUE(recorder.waitForFinished(30000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::CrashExit);

    {
        db::Connection con;
        con.open(file, db::OpenMode::ReadWrite);
        EXPECT_EQ(con.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }
    std::vector<std::vector<QVariant>> after;
    ASSERT_TRUE(readRows(after));
    ASSERT_GE(after.size(), seen.size());
    for (size_t r = 0; r < seen.size(); ++r)
        EXPECT_EQ(after[r], seen[r]) << "row " << r + 1;
    // Still a data file of these parameters, to record into or play back.
    EXPECT_TRUE(dbase::DataFileMatches(file));
}

// A recording program ended at once, as when its display goes, and reached again from inside
// that closing by a library that ends the process itself once its call returns (Xlib, finding the
// broken connection as a window closes): the file alone holds every row.
TEST_F(AcquireToFileTest, ARecorderEndedAgainFromInsideItsOwnEndingLeavesTheFileAloneWhole)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--run"),
                                                                   QStringLiteral("--period"), QStringLiteral("20")}));
    file = folder.filePath(QStringLiteral("ended.mdb"));
    QProcess recorder;
    ASSERT_NO_FATAL_FAILURE(startRecorder(recorder));
    const auto count = [](const QString &path) {
        try {
            db::Connection con;
            con.open(path, db::OpenMode::ReadOnly);
            con.setBusyTimeout(2000);
            return con.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt();
        } catch (const vb::VbError &) {
            return -1;
        }
    };
    ASSERT_TRUE(Wait::Until([&] { return count(file) >= 10; }, 60000));
    recorder.write("end inside\n");
    ASSERT_TRUE(recorder.waitForFinished(30000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 1) << recorder.readAllStandardOutput().toStdString();
    const QString copy = folder.filePath(QStringLiteral("alone.mdb"));
    ASSERT_TRUE(QFile::copy(file, copy));
    const int whole = count(file);
    EXPECT_GE(whole, 10);
    EXPECT_EQ(count(copy), whole);
}

// An alarm while recording from the line: its row is in the data file from its start, with its
// worst value from its end; one still on at Stop ends there. Connect starts a new log.
TEST_F(AcquireToFileTest, AlarmsAreLoggedInTheRecordingFileAndEndAtStop)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n")));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    // P1 (2 v + 1) alarms above 10; it is tested as a drawn parameter is.
    gDisplayParameters[1].upperalarm = QStringLiteral("10");
    gDisplayParameters[1].GraphVisible = true;
    const auto logged = [&] {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        QStringList out;
        for (const AlarmTable::Row &r : AlarmTable::Read(con))
            out << QStringLiteral("%1 %2 %3-%4 %5").arg(r.parameter, r.kind, vb::TimeText(r.start),
                                                        r.end > 0 ? vb::TimeText(r.end) : QStringLiteral("on"))
                       .arg(r.extreme);
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(play({
        {{QStringLiteral("record 1 2")}, 1, {{QStringLiteral("1"), QStringLiteral("2")}}, "within"},
        {{QStringLiteral("record 6 7")}, 1, {{QStringLiteral("6"), QStringLiteral("7")}}, "above"},
    }));
    const QStringList started = logged();
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].startsWith(QStringLiteral("P1 High "))) << started[0].toStdString();
    EXPECT_TRUE(started[0].endsWith(QStringLiteral("-on 13"))) << started[0].toStdString();
    ASSERT_NO_FATAL_FAILURE(play({
        {{QStringLiteral("record 9 1")}, 1, {{QStringLiteral("9"), QStringLiteral("1")}}, "worse"},
        {{QStringLiteral("record 1 1")}, 1, {{QStringLiteral("1"), QStringLiteral("1")}}, "back"},
        {{QStringLiteral("record 7 1")}, 1, {{QStringLiteral("7"), QStringLiteral("1")}}, "again"},
    }));
    const double stop = Clock::Now();
    form->mnuAcquireStop_Click();
    const QStringList ended = logged();
    ASSERT_EQ(ended.size(), 2) << ended.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ended[0].endsWith(QStringLiteral(" 19"))) << ended[0].toStdString();
    EXPECT_FALSE(ended[0].contains(QStringLiteral("-on")));
    EXPECT_TRUE(ended[1].endsWith(QStringLiteral("-") + vb::TimeText(stop) + QStringLiteral(" 15"))) << ended[1].toStdString();
    EXPECT_EQ(AlarmLog::Entries().size(), 2u) << "kept for the window until the next Connect";
}
