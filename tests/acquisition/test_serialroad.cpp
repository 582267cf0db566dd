// The serial road of the polled protocols and the intermittent lines on a real serial line: what
// the device sends, in one read or several, becomes the records of its protocol's framing, each
// stamped when its last byte came; text that never ends is dropped and said, never joined to the
// next line; requests go out on the road's own timer, one poll at a time.

#include "acquisition/serialroad.h"
#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QThread>

using namespace testing_kora;
using Acquisition::SerialRoad;

namespace {

class SerialRoadTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        Clock::useSystemClock();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        QObject::connect(&road, &SerialRoad::RecordReady, [this](const QString &r, const Clock::Arrival &a) {
            records << r;
            arrivals.push_back(a);
        });
        QObject::connect(&road, &SerialRoad::LinesReady, [this](const std::vector<SerialRoad::Line> &lines) {
            for (const SerialRoad::Line &l : lines) {
                records << l.text;
                arrivals.push_back(l.arrival);
                cut.push_back(l.cut);
            }
        });
        QObject::connect(&road, &SerialRoad::PollDone, [this](const SerialRoad::Poll &p) { polls.push_back(p); });
        QObject::connect(&road, &SerialRoad::FragmentDropped, [this] { ++fragments; });
    }
    void TearDown() override
    {
        road.Close();
        pty.stop();
        KoraTest::TearDown();
    }
    SerialRoad::Settings settings(SerialRoad::Framing framing)
    {
        SerialRoad::Settings s;
        s.port = 1;
        s.framing = framing;
        s.lineMs = 400;
        return s;
    }
    void clear()
    {
        records.clear();
        arrivals.clear();
        cut.clear();
        polls.clear();
        fragments = 0;
    }

    PtyPair pty;
    SerialRoad road;
    QStringList records;
    std::vector<Clock::Arrival> arrivals;
    std::vector<bool> cut;
    std::vector<SerialRoad::Poll> polls;
    int fragments = 0;
};

} // namespace

// Each framing over the pieces the device sends, each piece in a read of its own.
TEST_F(SerialRoadTest, EachProtocolsRecordsAreFramedAsTheyEnd)
{
    using F = SerialRoad::Framing;
    const QByteArray longLine(2200, 'x');
    const struct {
        const char *name;
        F framing;
        QByteArray terminator;
        std::vector<QByteArray> pieces;
        QStringList records;
    } cases[] = {
        {"logger lines: CR LF and LF CR each end one; a line end alone is none", F::LineEnds, "", {"08:15:30,1,2\r\n08:15:31,3,4\n\r", "\r\n"},
         {"08:15:30,1,2\r\n", "08:15:31,3,4\n\r"}},
        {"logger line in three reads", F::LineEnds, "", {"08:15:", "30,1,2\r", "\n"}, {"08:15:30,1,2\r\n"}},
        {"a logger line past its read limit is handed over without its end", F::LineEnds, "", {longLine},
         {QString(2102, u'x')}},
        {"logger block up to CR LF CR LF", F::Blocks, "", {"Logger 0042 data Job1 08:15:30\r\n 1V,1.25\r\n", " 2V,7\r\n\r\n"},
         {"Logger 0042 data Job1 08:15:30\r\n 1V,1.25\r\n 2V,7\r\n\r\n"}},
        {"S&S: the text after a CR up to and with the next; before the first CR is the rest of a line begun before",
         F::CrLines, "", {"ab\r12:00:00 5.0\rxy"}, {"12:00:00 5.0\r"}},
        {"S&S: a line whose CR comes in a later read", F::CrLines, "", {"\r12:00:01 6.0", "\rzz"}, {"12:00:01 6.0\r"}},
        {"intermittent, CR: CR, LF and CR LF each end a line", F::Intermittent, "\r",
         {"13-Dec-2025 08:15:30,1\r\n13-Dec-2025 08:15:31,3\n13-Dec-2025 08:15:32,5\r"},
         {"13-Dec-2025 08:15:30,1", "13-Dec-2025 08:15:31,3", "13-Dec-2025 08:15:32,5"}},
        {"intermittent, another terminator ends a line where it stands", F::Intermittent, ";", {"a,1\rb;c,2;"}, {"a,1\rb", "c,2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRoad::Settings s = settings(c.framing);
        if (!c.terminator.isEmpty())
            s.terminator = c.terminator;
        road.Open(s);
        clear();
        for (const QByteArray &piece : c.pieces)
            ASSERT_TRUE(pty.deliverToProgram(piece));
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(fragments, 0);
        road.Close();
    }
}

// Records that one read brings keep their order and are stamped no later than the read, the last
// at it; a record's moment is when its last byte came, not when the window takes it.
TEST_F(SerialRoadTest, RecordsAreStampedWhenTheirLastByteCame)
{
    road.Open(settings(SerialRoad::Framing::CrLines));
    ASSERT_TRUE(pty.deliverToProgram("\r"));
    const Clock::Moment before = Clock::Stamp();
    ASSERT_TRUE(pty.deliverToProgram("12:00:00 1\r12:00:01 2\r"));
    const Clock::Moment read = Clock::Stamp();
    ASSERT_EQ(records.size(), 2);
    EXPECT_LE(arrivals[0].at.steadyMs, arrivals[1].at.steadyMs);
    EXPECT_GE(arrivals[1].at.steadyMs, before.steadyMs);
    EXPECT_LE(arrivals[1].at.steadyMs, read.steadyMs);
    // The window's thread busy for a second: the record read meanwhile keeps the moment it came.
    clear();
    QMetaObject::invokeMethod(&road, [] { QThread::msleep(1000); }, Qt::QueuedConnection);
    const Clock::Moment sent = Clock::Stamp();
    ASSERT_TRUE(pty.deliverToProgram("12:00:02 3\r"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_LT(arrivals[0].at.steadyMs - sent.steadyMs, 500) << "stamped when the window took it";
}

// Text that never gets its end holds nothing: a logger's or an S&S line silent past its time is
// dropped and said once, and the next line is read whole; an intermittent line waits for its rest
// and is marked cut when it comes.
TEST_F(SerialRoadTest, TextWithoutItsEndIsDroppedAndSaidOrMarkedCut)
{
    using F = SerialRoad::Framing;
    for (const F framing : {F::LineEnds, F::CrLines}) {
        SCOPED_TRACE(int(framing));
        road.Open(settings(framing));
        clear();
        const QByteArray end = framing == F::LineEnds ? "\r\n" : "\r";
        if (framing == F::CrLines) {
            ASSERT_TRUE(pty.deliverToProgram("\r"));
        }
        ASSERT_TRUE(pty.deliverToProgram("12:00:00 5.0"));
        ASSERT_TRUE(Wait::Until([&] { return fragments == 1; }, 5000));
        ASSERT_TRUE(pty.deliverToProgram("12:00:01 6.0" + end));
        EXPECT_EQ(records, QStringList{QStringLiteral("12:00:01 6.0") + QString::fromLatin1(end)});
        // A device that keeps sending without ever ending its line: said once, never a record.
        clear();
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(pty.deliverToProgram(QByteArray(3000, 'y')));
        ASSERT_TRUE(pty.deliverToProgram(end + "12:00:02 7.0" + end));
        EXPECT_LE(fragments, 1);
        ASSERT_FALSE(records.isEmpty());
        EXPECT_EQ(records.back(), QStringLiteral("12:00:02 7.0") + QString::fromLatin1(end));
        for (const QString &r : records)
            EXPECT_FALSE(r.contains(QStringLiteral("yyyy")) && framing == F::CrLines) << "an S&S line longer than any";
        road.Close();
    }
    road.Open(settings(F::Intermittent));
    clear();
    ASSERT_TRUE(pty.deliverToProgram("13-Dec-2025 08:15:30,1"));
    ASSERT_TRUE(Wait::Until([&] { return road.lineCut(); }, 5000));
    ASSERT_TRUE(pty.deliverToProgram(",2\r13-Dec-2025 08:15:31,3,4\r"));
    EXPECT_EQ(records, (QStringList{QStringLiteral("13-Dec-2025 08:15:30,1,2"), QStringLiteral("13-Dec-2025 08:15:31,3,4")}));
    EXPECT_EQ(cut, (std::vector<bool>{true, false}));
    EXPECT_EQ(fragments, 0);
}

// The road asks on its own timer: each request after the one before has its answer or its
// time-out; a poll gives one reply for each request, never two polls at once, and a late answer
// is no answer to the next request. A text sent meanwhile goes out between a reply and the next
// request.
TEST_F(SerialRoadTest, RequestsGoOutOnTheRoadsOwnTimerOneAtATime)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"),
                                   {QStringLiteral("--answers"), QStringLiteral(R"({"A1?": "4.5\r\n", "B2?": "7\r\n", "R1\r": ""})")}));
    SerialRoad::Settings s = settings(SerialRoad::Framing::Requests);
    s.requests = QStringList{QStringLiteral("A1?"), QStringLiteral("Z9?"), QStringLiteral("B2?")};
    s.pollMs = 800;
    s.replyMs = 500;
    road.Open(s, true);
    ASSERT_TRUE(Wait::Until([&] { return polls.size() >= 2; }, 10000));
    road.Output(QStringLiteral("R1\r"));
    ASSERT_TRUE(Wait::Until([&] { return polls.size() >= 3; }, 10000));
    road.setPolling(false);
    for (std::size_t k = 0; k < polls.size(); ++k) {
        SCOPED_TRACE(k);
        const auto &r = polls[k].replies;
        ASSERT_EQ(r.size(), 3u);
        EXPECT_TRUE(r[0].answered);
        EXPECT_FALSE(r[1].answered);
        EXPECT_TRUE(r[2].answered);
        EXPECT_EQ(r[0].text, QStringLiteral("4.5\r\n"));
        EXPECT_EQ(r[2].text, QStringLiteral("7\r\n"));
        // Each reply after its request, the one timed out given up no sooner than its time-out.
        EXPECT_GE(r[2].at.steadyMs - r[0].at.steadyMs, s.replyMs + 2 * SerialRoad::kRequestGapMs - 50);
        if (k > 0) {
            EXPECT_GE(r[0].at.steadyMs, polls[k - 1].end.steadyMs) << "two polls at once";
        }
    }
    ASSERT_TRUE(pty.waitSimOutput(QStringLiteral("REQUEST R1\r"), 5000));
    // Polling off: no request goes out.
    const std::size_t done = polls.size();
    EXPECT_FALSE(Wait::Until([&] { return polls.size() > done + 1; }, 2000));
}
