// The reading processor on records into a real data file: the taking rules, scaling and
// smoothing, alarms, the graph page ends, the recording name's roll-over, the mended faults and
// the error box.

#include "processorfixture.h"

#include "acquisition/linksilence.h"
#include "acquisition/livesurvey.h"
#include "acquisition/readingoutlets.h"
#include "acquisition/witsrecords.h"
#include "platform/vb.h"
#include "settings/formula.h"

#include <QFileInfo>

#include <cfloat>
#include <cmath>
#include <stdexcept>

using namespace testing_kora;
using namespace Dialogs;

namespace {
using Rows = std::vector<std::vector<double>>;
} // namespace

class ProcessorEdgeTable : public ProcessorTest {};

TEST_F(ProcessorEdgeTable, EdgeCases)
{
    struct EdgeCase {
        const char *name;
        std::function<void()> run;
    };
    const EdgeCase cases[] = {
        {"28 calls while busy return at once, the 29th runs and resets the count",
         [this] {
             const QString file = startRecording();
             Acquisition::Guard().mReadingBusy = true;
             for (int k = 1; k <= 28; ++k) {
                 feed(QStringLiteral("10:00:00,5,6\r\n"));
                 EXPECT_EQ(Acquisition::Guard().mSkippedTicks, k);
                 EXPECT_TRUE(Acquisition::Guard().mReadingBusy);
             }
             EXPECT_TRUE(rows(file).empty());
             feed(QStringLiteral("10:00:00,5,6\r\n"));
             EXPECT_EQ(Acquisition::Guard().mSkippedTicks, 0);
             EXPECT_FALSE(Acquisition::Guard().mReadingBusy);
             EXPECT_EQ(rows(file), (Rows{{5, 6}}));
         }},
        {"a terminator at position 9 is rejected, at 10 accepted",
         [this] {
             configure(1);
             gTerminator = QStringLiteral("\r");
             const QString file = startRecording();
             gValues[1] = 3;
             feed(QStringLiteral("12:00:00\r"));
             EXPECT_EQ(gValues[1], 3.0f);
             EXPECT_TRUE(rows(file).empty());
             feed(QStringLiteral("1:00:00,7\r"));
             EXPECT_EQ(gValues[1], 7.0f);
             EXPECT_EQ(rows(file), (Rows{{7}}));
         }},
        {"smoothing over 3 readings of 3, 6, 9 after a start gives 1, 3, 6",
         [this] {
             configure(1);
             gSmoothValue[1] = 3;
             const QString file = startRecording();
             for (const char *r : {"10:00:00,3\r\n", "10:00:01,6\r\n", "10:00:02,9\r\n"})
                 feed(QString::fromLatin1(r));
             EXPECT_EQ(rows(file), (Rows{{1}, {3}, {6}}));
         }},
        {"gain 2 and offset 1 on 10.5 give 22",
         [this] {
             configure(1);
             gParameters[1].Gain = 2;
             gParameters[1].Offset = 1;
             feed(QStringLiteral("10:00:00,10.5\r\n"));
             EXPECT_EQ(gValues[1], 22.0f);
         }},
        {"fields beyond the device parameters are ignored",
         [this] {
             const QString file = startRecording();
             feed(QStringLiteral("10:00:00,1,2,3,4\r\n"));
             EXPECT_EQ(rows(file), (Rows{{1, 2}}));
         }},
        {"a move of 20 % of the scale takes the reading within half an interval",
         [this] {
             configure(1);
             const QString file = startRecording();
             feed(QStringLiteral("10:00:00,0\r\n"), 0.1);
             feed(QStringLiteral("10:00:00,19\r\n"), 0.1);
             feed(QStringLiteral("10:00:00,20\r\n"), 0.1);
             EXPECT_EQ(rows(file), (Rows{{0}, {20}}));
         }},
        {"records 0.4 intervals apart: one reading an interval, its last record",
         [this] {
             configure(1);
             const QString file = startRecording();
             // The intervals are centred on the first: 1 2 | 3 4 | 5 ...
             for (int v = 1; v <= 5; ++v)
                 feed(QStringLiteral("10:00:00,%1\r\n").arg(v), 0.4);
             EXPECT_EQ(rows(file), (Rows{{1}, {4}}));
             // The last is held until its interval ends; Stop ends it.
             Acquisition::TakeHeldReading(host);
             EXPECT_EQ(rows(file), (Rows{{1}, {4}, {5}}));
         }},
        {"limits \"None\", empty and equal never alarm; \"none\" is the number 0",
         [this] {
             const struct {
                 const char *lower, *upper;
                 const char *value;
                 bool alarm;
             } limits[] = {
                 {"None", "None", "-5", false}, {"", "", "500", false},   {"none", "None", "-1", true},
                 {"None", "none", "5", true},   {"5", "None", "5", false}, {"None", "5", "5", false},
                 {"5", "None", "4.9", true},    {"None", "5", "5.1", true},
             };
             for (const auto &l : limits) {
                 SCOPED_TRACE(std::string(l.lower) + " / " + l.upper + " with " + l.value);
                 configure(1);
                 gDisplayParameters[1].loweralarm = QString::fromLatin1(l.lower);
                 gDisplayParameters[1].upperalarm = QString::fromLatin1(l.upper);
                 feed(QStringLiteral("10:00:00,%1\r\n").arg(QString::fromLatin1(l.value)));
                 EXPECT_EQ(gAlarmOn[1], l.alarm);
                 EXPECT_EQ(host.alarmsShown, l.alarm);
             }
         }},
        {"a formula parameter not on a graph is not evaluated and keeps its value",
         [this] {
             configure(1);
             gNumberOfFormulae = 2;
             gFormulae.ReDim(0, 2);
             gFormulaParameters.ReDim(0, 2);
             gFormulae[1] = QStringLiteral("{p1}*2");
             gFormulae[2] = QStringLiteral("{p1}+1");
             gDisplayParameterCount = 3;
             gDisplayParameters[2] = gDisplayParameters[1];
             gDisplayParameters[2].name = QStringLiteral("Twice");
             gDisplayParameters[3] = gDisplayParameters[1];
             gDisplayParameters[3].name = QStringLiteral("Hidden");
             gDisplayParameters[3].GraphVisible = false;
             gDisplayParameters[3].upperalarm = QStringLiteral("0");
             gValues[3] = 99;
             feed(QStringLiteral("10:00:00,4\r\n"));
             EXPECT_EQ(gValues[2], 8.0f);
             EXPECT_EQ(gValues[3], 99.0f);
             EXPECT_FALSE(gAlarmOn[3]);
         }},
        {"two windows: each page end once, through the entry on its first curve",
         [this] {
             configure(4);
             gDisplayParameters[3].FormIndex = 2;
             gDisplayParameters[4].FormIndex = 2;
             groupAndLoad();
             startRecording();
             gNextScrollTime = t0;
             const double end = t0 + 120 * kSecond;
             feed(QStringLiteral("10:00:00,1,2,3,4\r\n"));
             const auto pages = callsOf("page");
             ASSERT_EQ(pages.size(), 2u);
             EXPECT_EQ(pages[0].slot, 1);
             EXPECT_EQ(pages[1].slot, 2);
             for (const GraphCall &p : pages) {
                 EXPECT_DOUBLE_EQ(p.a, t0);
                 EXPECT_DOUBLE_EQ(p.b, end);
             }
             const auto scrolls = callsOf("scroll");
             ASSERT_EQ(scrolls.size(), 2u);
             EXPECT_DOUBLE_EQ(scrolls[0].a, end);
             EXPECT_DOUBLE_EQ(gNextScrollTime, end);
             EXPECT_EQ(callsOf("plot").size(), 4u);
         }},
        {"roll-over names keep \".mdb\": well#2.mdb, well#2.001.mdb, well#2.002.mdb",
         [this] {
             groupAndLoad();
             const QString file = startRecording();
             gRecordFile = dir.filePath(QStringLiteral("well#2.mdb"));
             for (const char *want : {"well#2.001.mdb", "well#2.002.mdb"}) {
                 formTop[1] += 1; // the first window's top moved: a new graph start time
                 feed(QStringLiteral("10:00:00,1,2\r\n"));
                 EXPECT_EQ(QFileInfo(gRecordFile).fileName().toStdString(), want);
                 // The status bar names the file the rows go into, not the name kept for the next start.
                 EXPECT_EQ(host.panels[2], QStringLiteral("Current File: ") + file);
                 EXPECT_EQ(gRecordGraphStartTime, gGraphStartTime);
             }
             // Rows go on into the file that is open.
             EXPECT_EQ(rows(file).size(), 2u);
         }},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        configure(2);
        c.run();
        EXPECT_FALSE(Acquisition::Guard().mReadingBusy);
    }
}

TEST_F(ProcessorTest, RollOverNames)
{
    const struct {
        const char *name;
        int counter;
        const char *want;
    } cases[] = {
        {"/data/well#2.mdb", 1, "/data/well#2.001.mdb"},
        {"/data/well#2.001.mdb", 2, "/data/well#2.002.mdb"},
        {"/data/WELL.MDB", 1, "/data/WELL.001.mdb"},
        // A name the user chose that happens to end in digits keeps them.
        {"/data/run.007.mdb", 1, "/data/run.007.001.mdb"},
        {"/data/log", 3, "/data/log.003.mdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Acquisition::RollOverName(QString::fromLatin1(c.name), c.counter), QString::fromLatin1(c.want)) << c.name;
}

// A rolled-over name is a data file the program can record into and play back.
TEST_F(ProcessorTest, RolledOverNameIsAnOpenableDataFile)
{
    const QString rolled = Acquisition::RollOverName(dir.filePath(QStringLiteral("well#2.mdb")), 1);
    dbase::CreateDataFile(rolled);
    dbase::resetGlobals();
    EXPECT_TRUE(dbase::DataFileMatches(rolled));
    dbase::OpenDataFile(rolled);
    dbase::OpenLogTable();
    gValues[1] = 1.5f;
    gValues[2] = 2.5f;
    dbase::AppendLogRow();
    dbase::CloseLogTable();
    EXPECT_EQ(rows(rolled), (Rows{{1.5, 2.5}}));
}

// A record that fails the acceptance test is neither drawn nor recorded, even when the time
// gate is open: no row made of the previous values.
TEST_F(ProcessorTest, RejectedRecordMakesNoRowAndDrawsNothing)
{
    groupAndLoad();
    const QString file = startRecording();
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    calls.clear();
    for (const char *bad : {"garbage", "10:00:01\r\n", "", "10:00:02,7,8"})
        feed(QString::fromLatin1(bad));
    EXPECT_EQ(rows(file), (Rows{{1, 2}}));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(gValues[1], 1.0f);
    EXPECT_EQ(host.panels[4], vb::TimeText(gReadingTime));
}

// The two outward slots: each link installs and clears its own without taking the other's; the
// broker hears of every live reading with its recorded row (0 when not recorded), and what it
// raises never reaches the reading.
TEST_F(ProcessorTest, OutletSlotsKeepEachOtherAndTheBrokerCannotStopAReading)
{
    groupAndLoad();
    std::vector<double> wits;
    std::vector<qint64> broker;
    // Emptied even when a check fails, so no later test calls into this one's locals.
    const std::unique_ptr<void, void (*)(void *)> emptied(&wits, [](void *) { ReadingOutlets::Reset(); });
    ReadingOutlets::Hooks w;
    w.witsOut = [&](double t) { wits.push_back(t); };
    ReadingOutlets::Install(std::move(w));
    ReadingOutlets::Hooks b;
    b.broker = [&](qint64 row) {
        broker.push_back(row);
        throw std::runtime_error("broker listener failed");
    };
    ReadingOutlets::Install(std::move(b));

    feed(QStringLiteral("10:00:00,1,2\r\n"));
    const QString file = startRecording();
    feed(QStringLiteral("10:00:01,3,4\r\n"));
    feed(QStringLiteral("10:00:02,5,6\r\n"));
    EXPECT_EQ(rows(file), (Rows{{3, 4}, {5, 6}}));
    EXPECT_EQ(broker, (std::vector<qint64>{0, 1, 2}));
    EXPECT_EQ(wits.size(), 3u);

    ReadingOutlets::Clear(&ReadingOutlets::Hooks::broker);
    feed(QStringLiteral("10:00:03,7,8\r\n"));
    EXPECT_EQ(broker.size(), 3u);
    EXPECT_EQ(wits.size(), 4u);
}

// Fewer fields than device parameters: the record is rejected instead of the missing values
// being taken from the start of the record (the hour recorded as a measurement).
TEST_F(ProcessorTest, RecordWithFewerFieldsIsRejected)
{
    configure(3);
    const QString file = startRecording();
    gValues[3] = 42;
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    EXPECT_TRUE(rows(file).empty());
    EXPECT_EQ(gValues[1], 0.0f);
    EXPECT_EQ(gValues[3], 42.0f);
    feed(QStringLiteral("10:00:01,1,2,3\r\n"));
    EXPECT_EQ(rows(file), (Rows{{1, 2, 3}}));
}

// No recording name while recording into an open file: Yes to the question keeps recording.
TEST_F(ProcessorTest, YesWhileRecordingKeepsRecording)
{
    groupAndLoad();
    const QString file = startRecording();
    gRecordFile.clear();
    formTop[1] = t0;
    dialogs->answerMsgBox(vbYes);
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("File name not supplied, save the data now?")});
    EXPECT_TRUE(host.save);
    EXPECT_EQ(host.picture, Acquisition::kRecordingOnPicture);
    EXPECT_FALSE(host.recordCommandRan);
    feed(QStringLiteral("10:00:01,3,4\r\n"));
    EXPECT_EQ(rows(file), (Rows{{1, 2}, {3, 4}}));
}

// Yes with recording off, and the Record command cancelled: no file is open, so no log table is
// opened and no error is shown; the next change of graph start asks again.
TEST_F(ProcessorTest, YesWithoutAFileOpensNoLogTable)
{
    groupAndLoad();
    formTop[1] = t0;
    dialogs->answerMsgBox(vbYes);
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    EXPECT_TRUE(host.recordCommandRan);
    EXPECT_FALSE(host.save);
    EXPECT_EQ(host.picture, Acquisition::kRecordingOffPicture);
    EXPECT_FALSE(dbase::State().m_MainRecSet);
    EXPECT_TRUE(gRecordFile.isEmpty());

    formTop[1] = t0 + kSecond;
    dialogs->answerMsgBox(vbNo);
    feed(QStringLiteral("10:00:01,1,2\r\n"));
    EXPECT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(gRecordFileCounter, 2);
}

// Yes with recording off and a name chosen: a new file is made and recorded into.
TEST_F(ProcessorTest, YesWithANameStartsRecording)
{
    groupAndLoad();
    const QString path = dir.filePath(QStringLiteral("chosen.mdb"));
    host.recordCommand = [&] { gRecordFile = path; };
    formTop[1] = t0;
    dialogs->answerMsgBox(vbYes);
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    EXPECT_TRUE(host.save);
    EXPECT_EQ(host.picture, Acquisition::kRecordingOnPicture);
    EXPECT_TRUE(host.summaryEnabled);
    EXPECT_EQ(gDataFileName, path);
    feed(QStringLiteral("10:00:01,3,4\r\n"));
    dbase::CloseLogTable();
    EXPECT_EQ(rows(path), (Rows{{3, 4}}));
}

// The error box: Retry goes on after the failing operation, Cancel drops the rest of the
// record; either way the guard is free once the box closes.
TEST_F(ProcessorTest, ErrorBoxRetryGoesOnCancelDropsTheRecord)
{
    const QString file = startRecording();
    gSmoothValue[1] = 11; // beyond the smoothing buffer

    dialogs->answerMsgBox(vbRetry);
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Acquiring data ... error"));
    EXPECT_EQ(dialogs->shown()[0].buttons & 7, vbRetryCancel);
    // Smoothing of parameter 1 failed; its scaled value and parameter 2 are still recorded.
    EXPECT_EQ(rows(file), (Rows{{1, 2}}));
    EXPECT_FALSE(Acquisition::Guard().mReadingBusy);

    dialogs->answerMsgBox(vbCancel);
    feed(QStringLiteral("10:00:01,3,4\r\n"));
    EXPECT_EQ(rows(file), (Rows{{1, 2}}));
    EXPECT_FALSE(Acquisition::Guard().mReadingBusy);
}

// A failing step late in the reading (the data file gone from under the recording): Retry
// still advances the page and the status time; the next record is processed.
TEST_F(ProcessorTest, ErrorInRecordingRetryFinishesTheReading)
{
    startRecording();
    dbase::CloseLogTable();
    gNextScrollTime = t0;
    dialogs->answerMsgBox(vbRetry);
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    EXPECT_EQ(dialogs->shown().size(), 1u);
    EXPECT_DOUBLE_EQ(gNextScrollTime, t0 + 120 * kSecond);
    EXPECT_DOUBLE_EQ(gLastRecordTime, t0);
    EXPECT_EQ(host.panels[4], QStringLiteral("10:00:00"));
    EXPECT_FALSE(Acquisition::Guard().mReadingBusy);
}

// Once timed out, records only close the log table and leave the guard as it is.
TEST_F(ProcessorTest, TimedOutRecordsCloseTheLogTable)
{
    const QString file = startRecording();
    gTimedOut = true;
    Acquisition::Guard().mSkippedTicks = 5;
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    EXPECT_FALSE(dbase::State().m_MainRecSet);
    EXPECT_EQ(Acquisition::Guard().mSkippedTicks, 5);
    EXPECT_TRUE(rows(file).empty());
}

// An accepted record reaches the live survey when its table is open, a rejected one never.
TEST_F(ProcessorTest, LiveSurveyGetsAcceptedRecords)
{
    int stations = 0;
    CTCALC::Install({[&] { ++stations; }, {}});
    gSurveyTableReady = true;
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    feed(QStringLiteral("bad\r\n"));
    EXPECT_EQ(stations, 1);
    gSurveyTableReady = false;
    feed(QStringLiteral("10:00:02,1,2\r\n"));
    EXPECT_EQ(stations, 1);
}

// An alarm blinks its value label at every taken reading; the indicators go once no alarm is on.
TEST_F(ProcessorTest, AlarmBlinksAndClears)
{
    groupAndLoad();
    gDisplayParameters[2].upperalarm = QStringLiteral("50");
    const std::int32_t face = std::int32_t(0x8000000F), white = 0xFFFFFF;
    labelColour[{1, 2}] = white;
    std::vector<std::int32_t> seen;
    for (int k = 0; k < 3; ++k) {
        feed(QStringLiteral("10:00:00,1,60\r\n"));
        seen.push_back(labelColour[{1, 2}]);
        EXPECT_TRUE(host.alarmsShown);
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{face, white, face}));
    EXPECT_EQ(labelColour[std::make_pair(1, 1)], white);
    EXPECT_EQ(host.beeps, 3);
    feed(QStringLiteral("10:00:03,1,40\r\n"));
    EXPECT_FALSE(host.alarmsShown);
    EXPECT_EQ(labelColour[std::make_pair(1, 2)], white);
}

// The first reading of the program's life starts each curve at itself.
TEST_F(ProcessorTest, FirstReadingStartsCurvesAtItself)
{
    groupAndLoad();
    Acquisition::Guard().mFirstReading = true;
    gPreviousValues[1] = 77;
    feed(QStringLiteral("10:00:00,1,2\r\n"));
    const auto plots = callsOf("plot");
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_DOUBLE_EQ(plots[0].a, t0);
    EXPECT_DOUBLE_EQ(plots[0].b, t0);
    EXPECT_DOUBLE_EQ(plots[0].c, 1.0);
    EXPECT_FALSE(Acquisition::Guard().mFirstReading);
    feed(QStringLiteral("10:00:01,5,2\r\n"));
    EXPECT_DOUBLE_EQ(callsOf("plot")[2].a, t0);
    EXPECT_DOUBLE_EQ(callsOf("plot")[2].c, 1.0);
}

// A formula whose value is beyond single precision is the overflow of the error box; Retry keeps
// the formula's value before and records the device values, which are in range.
// A formula value beyond single precision is no value for that reading, said once on the status
// bar without a box; the next reading's value is worked out as ever.
TEST_F(ProcessorTest, FormulaValueBeyondSinglePrecisionHasNoValueSaidOnce)
{
    configure(1);
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("{p1}*{p1}*{p1}*{p1}");
    gDisplayParameterCount = 2;
    gDisplayParameters[2] = gDisplayParameters[1];
    gDisplayParameters[2].name = QStringLiteral("Big");
    const QString file = startRecording();
    gValues[2] = 7;
    feed(QStringLiteral("10:00:00,1e10\r\n"));
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_TRUE(std::isnan(gValues[2]));
    EXPECT_EQ(host.panels[1], QStringLiteral("Big has no value: its formula {p1}*{p1}*{p1}*{p1} gives \"Overflow\"."));
    host.panels[1].clear();
    feed(QStringLiteral("10:00:01,1e10\r\n"));
    EXPECT_TRUE(std::isnan(gValues[2]));
    EXPECT_TRUE(host.panels[1].isEmpty()) << "said once";
    feed(QStringLiteral("10:00:02,2\r\n"));
    EXPECT_EQ(gValues[2], 16.0f);
    for (const GraphCall &label : callsOf("label"))
        EXPECT_FALSE(std::isinf(label.b));
    dbase::CloseLogTable();
    EXPECT_EQ(rows(file), (Rows{{1e10}, {1e10}, {2}}));
    EXPECT_EQ(nullOrOutOfRangeCells(file), 0);
}

// An added parameter that reads another added parameter without a value has none itself: the
// report's {Additional Parameter 3}*2 over ({Глубина}-1540)^0.5 at a depth below 1540, where it
// showed 0. Above 1540 both have their values, and a formula over the measured value alone keeps
// its own.
TEST_F(ProcessorTest, AFormulaOverAnAddedParameterWithoutAValueHasNone)
{
    configure(1);
    gDisplayParameters[1].name = gParameters[1].name = QStringLiteral("Глубина");
    gNumberOfFormulae = 3;
    gFormulae.ReDim(0, 3);
    gFormulaParameters.ReDim(0, 3);
    gFormulae[1] = QStringLiteral("({глубина}-1540)^0.5");
    gFormulae[2] = QStringLiteral("{additional parameter 1}*2");
    gFormulae[3] = QStringLiteral("{глубина}+1");
    gDisplayParameterCount = 4;
    const char *const names[] = {"Additional Parameter 1", "Additional Parameter 2", "Additional Parameter 3"};
    for (int k = 1; k <= 3; ++k) {
        gDisplayParameters[1 + k] = gDisplayParameters[1];
        gDisplayParameters[1 + k].name = QString::fromUtf8(names[k - 1]);
    }
    groupAndLoad();
    startRecording();
    feed(QStringLiteral("10:00:00,1000\r\n"));
    EXPECT_TRUE(std::isnan(gValues[2]));
    EXPECT_TRUE(std::isnan(gValues[3])) << gValues[3];
    EXPECT_EQ(gValues[4], 1001.0f);
    feed(QStringLiteral("10:00:01,1640\r\n"));
    EXPECT_EQ(gValues[2], 10.0f);
    EXPECT_EQ(gValues[3], 20.0f);
    EXPECT_EQ(gValues[4], 1641.0f);
    EXPECT_TRUE(dialogs->shown().empty());
    for (const GraphCall &label : callsOf("label")) {
        if (label.a == 3) {
            EXPECT_NE(label.b, 0.0) << "no 0 drawn for the formula without a value";
        }
    }
}

// A field that holds no number gives its parameter no value, never 0, on the text lines: a
// number followed by its unit stands, one followed by other text is broken. Each is counted in the
// links' panel with the field quoted, and a formula over a parameter without a value has none.
TEST_F(ProcessorTest, FieldsWithoutANumberHaveNoValueAndAreSaid)
{
    const double none = std::nan("");
    const struct {
        const char *protocol;
        const char *delimiter;
        const char *field;
        double value;
        const char *said; // the end of the panel's detail, empty for a value
    } cases[] = {
        {"Any Serial Data", ";", "0000abcdef", none, "P1: the field \"0000abcdef\" holds no number"},
        {"Any Serial Data", ";", "0000xyz5.5", none, "P1: the field \"0000xyz5.5\" has text after its number"},
        {"Any Serial Data", ";", "inf", none, "P1: the field \"inf\" holds no number"},
        {"Any Serial Data", ";", "nan", none, "P1: the field \"nan\" holds no number"},
        {"Any Serial Data", ";", "0x1F", none, "P1: the field \"0x1F\" holds no number"},
        {"Any Serial Data", ";", "1,5", none, "P1: the field \"1,5\" has text after its number"},
        {"Any Serial Data", ";", "", none, "P1: the field is empty"},
        {"Any Serial Data", ";", "12.5bar", 12.5, ""},
        {"Any Serial Data", ";", " 12.5 bar ", 12.5, ""},
        {"Any Serial Data", ";", "-0012.50", -12.5, ""},
        {"formatted and at regular intervals", ";", "0000abcdef", none, "P1: the field \"0000abcdef\" holds no number"},
        {"formatted and at regular intervals", ";", "1,5", none, "P1: the field \"1,5\" has text after its number"},
        {"formatted and at regular intervals", ";", "nan", none, "P1: the field \"nan\" holds no number"},
        {"formatted and at regular intervals", ";", "3.4e39", none, "P1: 3.4e39 is beyond the range of a reading"},
        {"formatted and at regular intervals", ";", "7.25", 7.25, ""},
        {"formatted and at regular intervals", " ", "0x1F", none, "P1: the field \"0x1F\" holds no number"},
        {"sent when requested", ",", "abc", none, "P1: the field \"abc\" holds no number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " [" + c.field + "]");
        configure(2);
        gProtocol = QString::fromLatin1(c.protocol);
        gDelimiter = QString::fromLatin1(c.delimiter);
        gNumberOfFormulae = 1;
        gFormulae.ReDim(0, 1);
        gFormulaParameters.ReDim(0, 1);
        gFormulae[1] = QStringLiteral("{p1}*2");
        gDisplayParameterCount = 3;
        gDisplayParameters[3] = gDisplayParameters[1];
        gDisplayParameters[3].name = QStringLiteral("Twice");
        gValues[1] = 99;
        gValues[3] = 99;
        const QString file = startRecording();
        // A blank-delimited line keeps one length: the first line measures it.
        const QString line = QStringLiteral("10:00:00") + gDelimiter + QString::fromLatin1(c.field) + gDelimiter + QStringLiteral("3\r\n");
        gFormattedLineLength = 0;
        feed(line);
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
        dbase::CloseLogTable();
        EXPECT_EQ(rowsText(rowsWithNulls(file)), rowsText({{c.value, 3}}));
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(gValues[1]));
            EXPECT_TRUE(std::isnan(gValues[3])) << "a formula over no value has none";
            EXPECT_EQ(host.links.toStdString(), "Serial device: 1 fields without value");
            EXPECT_TRUE(host.linksDetail.endsWith(QString::fromLatin1(c.said))) << host.linksDetail.toStdString();
        } else {
            EXPECT_EQ(gValues[1], float(c.value));
            EXPECT_EQ(gValues[3], float(2 * c.value));
            EXPECT_TRUE(host.links.isEmpty()) << host.links.toStdString();
        }
    }
}

// The panel counts what was set aside since acquisition started, by kind, and names the last; a
// WITS, Modbus or OPC record's empty field is that source's own "no value" and is not counted.
TEST_F(ProcessorTest, FieldsSetAsideAreCountedByKindUntilTheCountsBeginAgain)
{
    gProtocol = QStringLiteral("Any Serial Data");
    gDelimiter = QStringLiteral(";");
    feed(QStringLiteral("10:00:00;abc;1e39\r\n"));
    feed(QStringLiteral("10:00:01;1,5;2\r\n"));
    feed(QStringLiteral("10:00:02;4;5\r\n"));
    EXPECT_EQ(host.links, QStringLiteral("Serial device: 3 fields without value"));
    EXPECT_EQ(host.linksDetail,
              QStringLiteral("Serial device has sent 3 fields that give no value since acquisition started (1 held no number, 1 had "
                             "text after the number, 1 beyond the range of a reading): their parameters have no value in those "
                             "readings, and acquisition goes on. The last: P1: the field \"1,5\" has text after its number"));
    Acquisition::ResetReadingGuard(); // Start
    Acquisition::ResetLinkSilence();
    host.links.clear();
    feed(QStringLiteral("10:00:03;;5\r\n"));
    EXPECT_EQ(host.links, QStringLiteral("Serial device: 1 fields without value"));

    for (const char *protocol : {"OPC Server", "WITS Level 0"}) {
        configure(2);
        gProtocol = QString::fromLatin1(protocol);
        feed(QStringLiteral("10:00:00,,5\r\n"));
        EXPECT_TRUE(std::isnan(gValues[1])) << protocol;
        EXPECT_EQ(gValues[2], 5.0f);
        EXPECT_TRUE(host.links.isEmpty()) << protocol << ": " << host.links.toStdString();
        feed(QStringLiteral("10:00:01,3.4e39,5\r\n"));
        EXPECT_TRUE(std::isnan(gValues[1])) << protocol;
        EXPECT_FALSE(host.links.isEmpty()) << protocol;
    }
}

// Every other road to the processor: the boards' records, the PLC's, WITS records and OPC
// records. A field a reading cannot hold, or that holds no number, gives no value and no box.
TEST_F(ProcessorTest, BoardPlcWitsAndOpcRecordsGiveNoValueForWhatAReadingCannotHold)
{
    const double none = std::nan("");
    const struct {
        const char *protocol;
        const char *delimiter;
        QString record;
        double p1, p2;
    } cases[] = {
        {"BRIXA version 3", " ", QStringLiteral("10:00:00 3.4e39 0005.0\r\n"), none, 5},
        {"NUVO version B", " ", QStringLiteral("10:00:00 -0000inf 0005.0\r\n"), none, 5},
        {"National Oil Well PLC", ",", QStringLiteral("10:00:00,00000003.4e39,0000000000005\r\n"), none, 5},
        {"National Oil Well PLC", ",", QStringLiteral("10:00:00,0000000abcdef,0000000000005\r\n"), none, 5},
        {"WITS Level 0", ",", Wits::ProcessorRecord({3.4e39, 5}, 0.5), none, 5},
        {"WITS Level 0", ",", Wits::ProcessorRecord({-3.4028235e38, 5}, 0.5), -double(FLT_MAX), 5},
        {"OPC Server", ",", QStringLiteral("10:00:00,inf,5\r\n"), none, 5},
        {"OPC Server", ",", QStringLiteral("10:00:00,3.4E+39,5\r\n"), none, 5},
        {"OPC Server", ",", QStringLiteral("10:00:00,True,5\r\n"), none, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.record.toStdString());
        configure(2);
        gProtocol = QString::fromLatin1(c.protocol);
        gDelimiter = QString::fromLatin1(c.delimiter);
        gTerminator = QStringLiteral("\r\n");
        const QString file = startRecording();
        // The boards' parser takes the second record of one length.
        const bool board = gProtocol.startsWith(QLatin1String("BRIXA")) || gProtocol.startsWith(QLatin1String("NUVO"));
        if (board)
            feed(c.record);
        feed(c.record);
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
        dbase::CloseLogTable();
        EXPECT_EQ(rowsText(rowsWithNulls(file)), rowsText({{c.p1, c.p2}}));
        EXPECT_EQ(host.links.isEmpty(), !std::isnan(c.p1)) << host.links.toStdString();
    }
}
