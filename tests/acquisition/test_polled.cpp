// The polled reading cycle and the readers of the polled protocols, on real serial lines: the
// program's port on one end of a pty pair, and on the other either a simulator that answers
// requests or a port the test writes the device's lines into.

#include "processorfixture.h"

#include "acquisition/livesurvey.h"
#include "acquisition/polledcycle.h"
#include "acquisition/recordparsers.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/translation.h"

using namespace testing_kora;

namespace {

class PolledTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        SerialPaths::SetDevicePath(9, pty.deviceEnd());
        port.setCommPort(1);
        port.setPortOpen(true);
        // Waits give up after gTimeOut sampling intervals: one second here.
        gTimeOut = 2;
        gSamplingRate = 0.5 / 86400.0;
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r");
    }
    void TearDown() override
    {
        port.setPortOpen(false);
        if (device.PortOpen())
            device.setPortOpen(false);
        pty.stop();
        CTCALC::Reset();
        ProcessorTest::TearDown();
    }
    // The test itself plays the device: what it writes reaches the program's port.
    void openDevice()
    {
        device.setCommPort(9);
        device.setPortOpen(true);
    }
    bool send(const QByteArray &bytes)
    {
        const int want = port.InBufferCount() + int(bytes.size());
        device.Output(QString::fromLatin1(bytes));
        return Wait::Until([&] { return port.InBufferCount() >= want; }, 5000);
    }
    // An instrument that answers each request with its own reply.
    bool answering(const QString &answersJson)
    {
        return pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--answers"), answersJson});
    }
    void requests(const QStringList &texts)
    {
        for (int i = 1; i <= texts.size(); ++i)
            gParameters[i].CommandString = texts[i - 1];
    }

    PtyPair pty;
    MSComm port;
    MSComm device;
};

} // namespace

TEST_F(PolledTest, RequestedRepliesMakeTheRecord)
{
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
        gNumberOfParameters = std::int16_t(c.requests.size());
        requests(c.requests);
        gReadingTime = vb::DateSerial(2025, 12, 13) + 0.5;
        QString record;
        RecordParsers::Requested_data(record, &port);
        EXPECT_EQ(record, QStringLiteral("46004.5") + QString::fromUtf8(c.fields) + QStringLiteral("\r"));
        EXPECT_FALSE(gTimedOut);
    }
}

TEST_F(PolledTest, UnansweredRequestTimesOutOnceAndNothingIsSentAfter)
{
    ASSERT_TRUE(answering(QStringLiteral(R"({"A1?": "1.25\\r\\n"})")));
    gNumberOfParameters = 2;
    requests({QStringLiteral("A1?"), QStringLiteral("Z9?")});
    dialogs->answerMsgBox(Dialogs::vbOK);
    QString record = QStringLiteral("old");
    RecordParsers::Requested_data(record, &port);
    EXPECT_TRUE(record.isEmpty());
    EXPECT_TRUE(gTimedOut);
    EXPECT_EQ(dialogs->messages(), QStringList{getmsg(QStringLiteral("Time Out Error, check hardware settings"), 74)});
    ASSERT_TRUE(pty.waitSimOutput(QStringLiteral("REQUEST A1?"), 2000));

    // While timed out, a poll sends nothing: the instrument would answer "A1?" at once.
    dialogs->clear();
    record = QStringLiteral("old");
    RecordParsers::Requested_data(record, &port);
    EXPECT_TRUE(record.isEmpty());
    EXPECT_FALSE(pty.waitSimOutput(QStringLiteral("REQUEST"), 600));
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

TEST_F(PolledTest, DataTakerLinesAreCheckedAndCut)
{
    openDevice();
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        port.setInBufferCount(0);
        ASSERT_TRUE(send(c.line));
        QString record;
        RecordParsers::DataTaker_a(record, &port);
        EXPECT_EQ(record, QString::fromLatin1(c.record));
    }
    // A line whose end never comes is given up after its read limit, unterminated.
    port.setInBufferCount(0);
    device.Output(QString::fromLatin1(longLine));
    QString record;
    RecordParsers::DataTaker_a(record, &port);
    EXPECT_TRUE(record.startsWith(QStringLiteral("xxxx")));
    EXPECT_LT(record.size(), longLine.size());
    EXPECT_FALSE(record.contains(u'\r'));
}

TEST_F(PolledTest, DataTakerBlocksBecomeRecords)
{
    openDevice();
    gNumberOfParameters = 2;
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        gNumberOfParameters = std::int16_t(c.parameters);
        port.setInBufferCount(0);
        ASSERT_TRUE(send(head + c.lines));
        QString record;
        RecordParsers::DataTaker_b(record, &port);
        EXPECT_EQ(record, QString::fromLatin1(c.record));
    }
}

// A tick whose device does not answer times out once; later ticks only close the log.
TEST_F(PolledTest, SilentDeviceTimesOutOnceAndLaterTicksOnlyCloseTheLog)
{
    ASSERT_TRUE(answering(QStringLiteral(R"({"A1?": "1.25\\r\\n"})")));
    gProtocol = ProtocolName::SentWhenRequested;
    gNumberOfParameters = 1;
    requests({QStringLiteral("Z9?")});
    startRecording();
    dialogs->answerMsgBox(Dialogs::vbOK);
    Acquisition::Timer1_Timer(host, &port);
    EXPECT_TRUE(gTimedOut);
    EXPECT_EQ(dialogs->messages(), QStringList{getmsg(QStringLiteral("Time Out Error, check hardware settings"), 74)});
    EXPECT_FALSE(Acquisition::Guard().mReadingBusy);
    EXPECT_TRUE(calls.empty());
    dialogs->clear();
    Acquisition::Timer1_Timer(host, &port);
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(dbase::State().m_MainRecSet);
}

TEST_F(PolledTest, RequestedTickIsProcessedAndTheSurveyOnlyWhenItsTableIsReady)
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
        Acquisition::Timer1_Timer(host, &port);
        EXPECT_FLOAT_EQ(gValues[1], 1.25f);
        EXPECT_FLOAT_EQ(gValues[2], 7.0f);
        EXPECT_EQ(stations, ready ? 1 : 0);
        Clock::advanceMs(1000);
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
