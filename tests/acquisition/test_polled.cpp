// The polled protocols: the records their serial road brings (a poll's replies from an instrument
// that answers requests, a logger's lines and blocks) taken apart by the protocol's parser and
// processed as the reading processor does a pushed record, on real serial lines.

#include "processorfixture.h"

#include "acquisition/livesurvey.h"
#include "acquisition/polledcycle.h"
#include "acquisition/recordparsers.h"
#include "acquisition/serialroad.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/translation.h"

#include <cmath>

using namespace testing_kora;
using Acquisition::SerialRoad;

namespace {

class PolledTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        gPortNumber = 1;
        gBaudRate = 9600;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        // A reply is waited for gTimeOut sampling intervals: one second here.
        gTimeOut = 2;
        gSamplingRate = 0.5 / 86400.0;
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r");
        QObject::connect(&road, &SerialRoad::PollDone, [this](const SerialRoad::Poll &p) { polls.push_back(p); });
        QObject::connect(&road, &SerialRoad::RecordReady, [this](const QString &r) { framed << r; });
    }
    void TearDown() override
    {
        road.Close();
        pty.stop();
        CTCALC::Reset();
        ProcessorTest::TearDown();
    }
    // An instrument that answers each request with its own reply.
    bool answering(const QString &answersJson)
    {
        return pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), answersJson});
    }
    void requests(const QStringList &texts)
    {
        gNumberOfParameters = std::int16_t(texts.size());
        for (int i = 1; i <= texts.size(); ++i)
            gParameters[i].CommandString = texts[i - 1];
    }
    // The road of the protocol in use opened on the settings; with `polls`, it asks until that
    // many polls are done.
    SerialRoad::Poll pollOnce()
    {
        polls.clear();
        road.Open(SerialRoad::OfSettings(), true);
        EXPECT_TRUE(Wait::Until([&] { return !polls.empty(); }, 10000));
        road.Close();
        return polls.empty() ? SerialRoad::Poll() : polls.front();
    }
    // A reply of a poll made up, at `ms` after t0 on the steady clock.
    static SerialRoad::Reply reply(const char *text, qint64 ms)
    {
        SerialRoad::Reply r;
        r.text = QString::fromLatin1(text);
        r.answered = text != nullptr && r.text.endsWith(u'\n');
        r.at = Clock::Moment{ms, 46004.5 + double(ms) / 86400000.0};
        return r;
    }

    PtyPair pty;
    SerialRoad road;
    std::vector<SerialRoad::Poll> polls;
    QStringList framed;
};

} // namespace

TEST_F(PolledTest, RequestedRepliesMakeTheRecord)
{
    gProtocol = ProtocolName::SentWhenRequested;
    ASSERT_TRUE(answering(QStringLiteral(R"({"A1?": "1.25\\r\\n", "B2?": "7\\r\\n", "C3?": "\\r\\n", "D4?": "1,5\\r\\n", "E5?": "3.4e39 bar\\r\\n"})")));
    const struct {
        QStringList requests;
        const char *fields; // after the day number
    } cases[] = {
        {{"A1?", "B2?"}, ",1.25,7"},
        // A reply of a bare line end is an empty field: the record keeps its delimiter.
        {{"C3?", "B2?"}, ",,7"},
        // A reply that holds the delimiter stays one field: the next reply keeps its place.
        {{"D4?", "B2?"}, ",1\uFFFD5,7"},
        {{"E5?", "B2?"}, ",3.4e39\u00A0bar,7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requests.join(u' ').toStdString());
        requests(c.requests);
        const SerialRoad::Poll poll = pollOnce();
        ASSERT_EQ(poll.replies.size(), std::size_t(c.requests.size()));
        const Acquisition::PollReading r = Acquisition::ReadPoll(poll);
        EXPECT_TRUE(r.faults.isEmpty()) << r.faults.join(u'|').toStdString();
        // The day number of the moment of the last reply, then the fields.
        EXPECT_EQ(r.record, vb::CStr(poll.replies.back().at.wall) + QString::fromUtf8(c.fields) + QStringLiteral("\r"));
        EXPECT_EQ(r.arrival.at.steadyMs, poll.replies.back().at.steadyMs);
    }
    // The record as the Part gives it, for replies 1.25 and 7 at noon.
    QString record;
    gReadingTime = vb::DateSerial(2025, 12, 13) + 0.5;
    RecordParsers::Requested_data(record, {QStringLiteral("1.25\r\n"), QStringLiteral("7\r\n")});
    EXPECT_EQ(record, QStringLiteral("46004.5,1.25,7\r"));
}

// A request that is not answered within its time-out gives its parameter no value in that poll,
// and a reply read before such a time-out is of an earlier interval than the poll's moment: no
// value either. The links' panel says which and why; the next poll asks again.
TEST_F(PolledTest, AParameterWithoutItsAnswerHasNoValueAndPollingGoesOn)
{
    using R = SerialRoad::Reply;
    const auto none = [](qint64 ms) {
        R r = reply("", ms);
        r.answered = false;
        return r;
    };
    const struct {
        const char *name;
        std::vector<R> replies;
        const char *fields;   // after the day number; nullptr: no record
        qint64 momentMs;      // the poll's moment (its last reply's)
        int faults;
    } cases[] = {
        {"every reply", {reply("1\r\n", 200), reply("2\r\n", 400), reply("3\r\n", 600)}, ",1,2,3", 600, 0},
        {"the last one unanswered", {reply("1\r\n", 200), reply("2\r\n", 400), none(1600)}, ",1,2,", 400, 1},
        {"the first one unanswered", {none(1200), reply("2\r\n", 1400), reply("3\r\n", 1600)}, ",,2,3", 1600, 1},
        {"one in the middle: the reply before it is of an earlier interval", {reply("1\r\n", 200), none(1400), reply("3\r\n", 1600)},
         ",,,3", 1600, 2},
        {"none answered: no reading", {none(1200), none(2400), none(3600)}, nullptr, 0, 3},
    };
    requests({QStringLiteral("A1?"), QStringLiteral("B2?"), QStringLiteral("C3?")});
    gParameters[3].name = QStringLiteral("P3");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRoad::Poll poll;
        poll.replies = c.replies;
        poll.end = Clock::Moment{c.replies.back().at.steadyMs + 1, 0};
        const Acquisition::PollReading r = Acquisition::ReadPoll(poll);
        ASSERT_EQ(r.faults.size(), c.faults) << r.faults.join(u'|').toStdString();
        if (!c.fields) {
            EXPECT_TRUE(r.record.isEmpty());
            EXPECT_FALSE(r.anyAnswer);
            EXPECT_EQ(r.lastFault, r.faults.front());
            continue;
        }
        EXPECT_EQ(r.arrival.at.steadyMs, c.momentMs);
        EXPECT_TRUE(r.record.endsWith(QString::fromLatin1(c.fields) + QStringLiteral("\r"))) << r.record.toStdString();
        EXPECT_TRUE(r.lastFault.isEmpty());
        for (const QString &f : r.faults)
            EXPECT_TRUE(f.startsWith(QStringLiteral("P"))) << "names its parameter: " << f.toStdString();
    }

    // On the line: the instrument never answers "B2?". Each poll gives P1 and says P2; no box,
    // nothing stops, and the next poll asks again.
    gProtocol = ProtocolName::SentWhenRequested;
    requests({QStringLiteral("A1?"), QStringLiteral("B2?")});
    ASSERT_TRUE(answering(QStringLiteral(R"({"A1?": "{n}.5\\r\\n"})")));
    gSensitivityCriterion = 0; // every poll with a value is a reading: this test is not about time
    const QString file = startRecording();
    QObject::connect(&road, &SerialRoad::PollDone, [this](const SerialRoad::Poll &p) {
        Clock::advanceMs(1000);
        Acquisition::ProcessPoll(Acquisition::ReadPoll(p), int(p.replies.size()), host);
    });
    road.Open(SerialRoad::OfSettings(), true);
    ASSERT_TRUE(Wait::Until([&] { return polls.size() >= 3; }, 20000));
    road.Close();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
    EXPECT_FALSE(gTimedOut);
    EXPECT_EQ(host.links, QStringLiteral("Serial device: 1 of 2 without value"));
    EXPECT_TRUE(host.linksDetail.contains(QStringLiteral("P2: no answer to \"B2?\" within 1 s"))) << host.linksDetail.toStdString();
    dbase::CloseLogTable();
    const auto rows = rowsWithNulls(file);
    ASSERT_GE(rows.size(), 3u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_DOUBLE_EQ(rows[k][0], double(k) + 1.5) << "every poll a row, with its own reply";
        EXPECT_TRUE(std::isnan(rows[k][1]));
    }
}

TEST_F(PolledTest, DataTakerLinesAreCheckedAndCut)
{
    gProtocol = ProtocolName::DataTakerA;
    gNumberOfParameters = 2;
    const QByteArray longLine(2200, 'x');
    const struct {
        QByteArray line;
        const char *record;
    } cases[] = {
        {"08:15:30,1.0,2.0\r\n", "08:15:30,1.0,2.0\r"},
        // Seconds 60: left cut, without the terminator that would accept it.
        {"08:15:60,1.0,2.0\r\n", "08:15:60,1.0,2.0"},
        {"08:15:30,1.0\r\n", "08:15:30,1.0"},
        // A line end the other way round ends the line too; its CR is the last character, so
        // nothing is cut.
        {"08:15:31,3,4\n\r", "08:15:31,3,4\n\r\r"},
    };
    road.Open(SerialRoad::OfSettings());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        framed.clear();
        ASSERT_TRUE(pty.deliverToProgram(c.line));
        ASSERT_EQ(framed.size(), 1);
        EXPECT_EQ(Acquisition::PolledRecord(framed[0]), QString::fromLatin1(c.record));
    }
    // A line whose end never comes is handed over at its read limit, and left unterminated.
    framed.clear();
    ASSERT_TRUE(pty.deliverToProgram(longLine));
    ASSERT_EQ(framed.size(), 1);
    const QString record = Acquisition::PolledRecord(framed[0]);
    EXPECT_TRUE(record.startsWith(QStringLiteral("xxxx")));
    EXPECT_LT(record.size(), longLine.size());
    EXPECT_FALSE(record.contains(u'\r'));
}

TEST_F(PolledTest, DataTakerBlocksBecomeRecords)
{
    gProtocol = ProtocolName::DataTakerB;
    // 17 characters of heading, 5 more, the time and its line end, then one line per value.
    const QByteArray head = "Logger 0042 data Job1 08:15:30\r\n";
    const struct {
        QByteArray lines;
        int parameters;
        const char *record;
    } cases[] = {
        {" 1V,1.25\r\n 2V,7\r\n\r\n", 2, "08:15:30,1.25,7,\r"},
        // The last line has no delimiter: it repeats the value before it.
        {" 1V,1.25\r\n 2V 9\r\n\r\n", 2, "08:15:30,1.25,1.25,\r"},
        // One value short: no terminator.
        {" 1V,1.25\r\n\r\n", 2, "08:15:30,1.25,"},
        // A value line without a number is no 0: its text goes on for the processor to give
        // no value; a unit after a number is left out.
        {" 1V,ERR\r\n 2V,4.5 V\r\n\r\n", 2, "08:15:30,ERR,4.5,\r"},
        {" 1V,\r\n 2V,1e39\r\n\r\n", 2, "08:15:30,,1E+39,\r"},
    };
    road.Open(SerialRoad::OfSettings());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        gNumberOfParameters = std::int16_t(c.parameters);
        framed.clear();
        ASSERT_TRUE(pty.deliverToProgram(head + c.lines));
        ASSERT_EQ(framed.size(), 1);
        EXPECT_EQ(Acquisition::PolledRecord(framed[0]), QString::fromLatin1(c.record));
    }
}

// After Stop (gTimedOut) a record still on its way is no reading: the log table is closed.
TEST_F(PolledTest, ARecordAfterStopOnlyClosesTheLog)
{
    gProtocol = ProtocolName::DataTakerA;
    startRecording();
    gTimedOut = true;
    Acquisition::ProcessPolledRecord(QStringLiteral("10:00:00,1,2\r\n"), host, Clock::Arrival{Clock::Stamp(), false});
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(dbase::State().m_MainRecSet);
}

TEST_F(PolledTest, RequestedPollIsProcessedAndTheSurveyOnlyWhenItsTableIsReady)
{
    ASSERT_TRUE(answering(QStringLiteral(R"({"A1?": "1.25\\r\\n", "B2?": "7\\r\\n"})")));
    gProtocol = ProtocolName::SentWhenRequested;
    requests({QStringLiteral("A1?"), QStringLiteral("B2?")});
    int stations = 0;
    CTCALC::Hooks survey;
    survey.recordLiveSurveyStation = [&] { ++stations; };
    CTCALC::Install(survey);
    groupAndLoad();
    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready);
        gSurveyTableReady = ready;
        stations = 0;
        gValues[1] = gValues[2] = 0;
        Clock::advanceMs(1000);
        const SerialRoad::Poll poll = pollOnce();
        Acquisition::ProcessPoll(Acquisition::ReadPoll(poll), int(poll.replies.size()), host);
        EXPECT_FLOAT_EQ(gValues[1], 1.25f);
        EXPECT_FLOAT_EQ(gValues[2], 7.0f);
        EXPECT_EQ(stations, ready ? 1 : 0);
        EXPECT_TRUE(host.links.isEmpty()) << host.links.toStdString();
    }
    EXPECT_FALSE(callsOf("plot").empty());
}

TEST(PolledPeriod, HalfTheSamplingIntervalAndNeverBelowATenthOfASecond)
{
    const struct {
        double seconds;
        int ms;
    } cases[] = {{2, 1000}, {1, 500}, {0.1, 100}, {0, 100}};
    for (const auto &c : cases) {
        gSamplingRate = c.seconds / 86400.0;
        EXPECT_EQ(Acquisition::PolledTickMs(), c.ms) << c.seconds;
    }
    gSamplingRate = 0;
}
