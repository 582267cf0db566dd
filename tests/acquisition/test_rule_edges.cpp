// The reading processor's rules that are numbers, each at its edge: just under, at and just over.

#include "processorfixture.h"

#include "acquisition/linksilence.h"
#include "acquisition/readingoutlets.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <cstdio>
#include <random>

using namespace testing_kora;

namespace {

class RuleEdgeTest : public ProcessorTest {};

// KORA_SEED when set, so a failing run can be run again; otherwise a new one each run.
unsigned seedFromEnvironment()
{
    bool ok = false;
    const unsigned seed = qEnvironmentVariable("KORA_SEED").toUInt(&ok);
    return ok ? seed : std::random_device{}();
}

} // namespace

// The record is taken apart only when its terminator starts at position 10 or later. Every record
// here has its fields, so the position alone decides.
TEST_F(RuleEdgeTest, TerminatorPositionDecidesAcceptance)
{
    const struct {
        const char *terminator;
        const char *record;
        bool accepted;
    } cases[] = {
        {"\r", "1:0:00,7\r", false},     // position 9
        {"\r", "1:00:00,7\r", true},     // 10
        {"\r", "01:00:00,7\r", true},    // 11
        {"\r\n", "1:0:00,7\r\n", false}, // a two-character terminator counts from its first
        {"\r\n", "1:00:00,7\r\n", true},
        {"\r", "1:00:00,7", false},      // none at all counts as position 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromLatin1(c.record).toHtmlEscaped().toStdString());
        configure(1);
        gTerminator = QString::fromLatin1(c.terminator);
        const QString file = startRecording();
        gValues[1] = 3;
        feed(QString::fromLatin1(c.record));
        EXPECT_EQ(gValues[1], c.accepted ? 7.0f : 3.0f);
        EXPECT_EQ(rows(file).size(), c.accepted ? 1u : 0u);
    }
}

// Without a move, a reading is taken once half a sampling interval has passed since the last
// taken one: at exactly half it is.
TEST_F(RuleEdgeTest, TimeGateOpensAtHalfAnInterval)
{
    const struct {
        const char *what;
        qint64 gapMs; // after the first reading, at one second sampling
        bool exactHalf;
        bool taken;
    } cases[] = {
        {"just under half", 499, false, false},
        {"exactly half", 500, true, true},
        {"just over half", 501, false, true},
        {"0.4 of an interval", 400, false, false},
        {"0.6 of an interval", 600, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        configure(1);
        const QString file = startRecording();
        feed(QStringLiteral("10:00:00,5\r\n"), 0);
        ASSERT_EQ(rows(file).size(), 1u);
        Clock::advanceMs(c.gapMs);
        // Half the interval is this very gap, as the clock's days give it.
        if (c.exactHalf)
            gSamplingRate = 2 * (Clock::Now() - gLastRecordTime);
        feed(QStringLiteral("10:00:00,5\r\n"));
        EXPECT_EQ(rows(file).size(), c.taken ? 2u : 1u);
    }
}

// A source that sends faster than the sampling gives one reading per interval, evenly: never two
// readings closer than half an interval (the gate's own rule), none bunched by the records'
// jitter, and every record left between two readings counted for the links' panel. A source at
// the sampling's pace or slower loses none. The records' jitter comes from a seed the test prints.
TEST_F(RuleEdgeTest, RecordsFasterThanTheSamplingGiveOneEvenReadingPerIntervalAndTheRestAreCounted)
{
    const unsigned seed = seedFromEnvironment();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const struct {
        int periodMs;  // between the records sent
        int jitterMs;  // each record up to this off its due time
        int samplingMs;
    } cases[] = {{500, 40, 1000}, {250, 25, 1000}, {333, 30, 1000}, {450, 40, 1000},
                 {1000, 80, 1000}, {1300, 100, 1000}, {2000, 150, 5000}, {1000, 0, 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "a record every " << c.periodMs << " ms, jitter " << c.jitterMs << " ms, sampling "
                                        << c.samplingMs << " ms, seed " << seed);
        configure(1);
        gDisplayParameters[1].GraphVisible = false; // no sensitivity taking
        gSamplingRate = c.samplingMs / 86400000.0;
        const QString file = startRecording();
        Acquisition::ResetReadingGuard();
        // Each reading's moment, as the outward links are handed it.
        std::vector<double> takenAt;
        ReadingOutlets::Hooks outlets;
        outlets.witsOut = [&](double readingTime) { takenAt.push_back((readingTime - t0) * 86400000.0); };
        ReadingOutlets::Install(outlets);
        std::uniform_int_distribution<int> jitter(-c.jitterMs, c.jitterMs);
        const int sent = 40;
        qint64 at = 0;
        for (int k = 1; k <= sent; ++k) {
            const qint64 due = qint64(k) * c.periodMs + (c.jitterMs ? jitter(random) : 0);
            Clock::advanceMs(std::max<qint64>(0, due - at));
            at = std::max(at, due);
            feed(QStringLiteral("10:00:00,%1\r\n").arg(k), 0);
        }
        // Stop ends the interval under way.
        Acquisition::TakeHeldReading(host);
        // The supervision's tick says the latest count.
        Acquisition::CheckLinkSilence(Clock::Now(), true, host);
        const std::int64_t aside = Acquisition::LeftAside(Acquisition::LinkSource::Device);
        EXPECT_EQ(std::int64_t(takenAt.size()) + aside, sent);
        EXPECT_EQ(rows(file).size(), takenAt.size());
        if (c.periodMs >= c.samplingMs) {
            EXPECT_EQ(aside, 0);
        }
        // The last record of each interval is its reading: once the source's pace is known and the
        // intervals' ends lie clear of its records, readings are an interval apart give or take the
        // source's period and jitter, and never bunched. (The last reading is Stop's, of an
        // interval it cut short.)
        const double low = double(c.samplingMs - c.periodMs - 2 * c.jitterMs) / c.samplingMs;
        const double high = double(c.samplingMs + c.periodMs + 2 * c.jitterMs) / c.samplingMs;
        for (std::size_t n = 1; n + 1 < takenAt.size(); ++n) {
            const double gap = (takenAt[n] - takenAt[n - 1]) / c.samplingMs;
            if (n >= 5 && c.periodMs < c.samplingMs) {
                EXPECT_TRUE(gap >= low && gap <= high) << "reading " << n << " comes " << gap << " intervals after the one before";
            }
            EXPECT_GE(gap, std::min(0.5, low)) << n;
        }
        // One reading an interval, from the first reading to the last record.
        if (c.periodMs < c.samplingMs && takenAt.size() >= 2) {
            const double intervals = (takenAt.back() - takenAt.front()) / c.samplingMs;
            EXPECT_NEAR(double(takenAt.size() - 1), intervals, 1.5);
        }
        if (aside > 0) {
            EXPECT_EQ(host.links.toStdString(),
                      getmsg(QStringLiteral("%1: %2 left aside"), 32210)
                          .arg(Acquisition::LinkSourceName(Acquisition::LinkSource::Device))
                          .arg(aside)
                          .toStdString());
            EXPECT_TRUE(host.linksDetail.contains(QStringLiteral("%1 records that came between readings were left aside").arg(aside)))
                << host.linksDetail.toStdString();
        }
        ReadingOutlets::Reset();
    }
}

// The first record of a run is its first reading, whatever the gate says: Start puts the last
// reading's time at the start of the minute, so a record early in the minute (or within half of a
// long interval of its start) would otherwise be lost. Resuming takes the first record too.
TEST_F(RuleEdgeTest, TheFirstRecordOfARunIsTakenUnderItsOwnTime)
{
    const struct {
        double samplingSeconds;
        double intoTheMinute; // seconds from the minute's start to the first record
    } cases[] = {{1, 0.2}, {1, 0.0}, {30, 10}, {10, 4.9}, {1, 0.7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "sampling " << c.samplingSeconds << " s, the record " << c.intoTheMinute
                                        << " s into the minute");
        configure(1);
        gSamplingRate = c.samplingSeconds * kSecond;
        const double minute = t0;
        Clock::setNow(minute);
        Clock::advanceMs(qint64(c.intoTheMinute * 1000 + 0.5));
        const QString file = startRecording();
        // As Start leaves it.
        gLastRecordTime = gNextScrollTime = gGraphStartTime = gRecordGraphStartTime = minute;
        Acquisition::ResetReadingGuard();
        const double readAt = Clock::Now();
        feed(QStringLiteral("10:00:00,7\r\n"), 0);
        ASSERT_EQ(rows(file), (std::vector<std::vector<double>>{{7}}));
        EXPECT_DOUBLE_EQ(gLastRecordTime, readAt);
        // The next record within half an interval is not a reading of its own.
        Clock::advanceMs(qint64(c.samplingSeconds * 400));
        feed(QStringLiteral("10:00:00,8\r\n"), 0);
        EXPECT_EQ(rows(file).size(), 1u);
    }
}

// Within half an interval, a graph-visible device value that moved by gSensitivityCriterion
// percent or more of its device scale (gParameters' max - min, here 1000..1500: 20 % is 100)
// since the last taken reading takes the reading, up or down. The display scale plays no part.
TEST_F(RuleEdgeTest, MoveOfTheSensitivityShareTakesTheReading)
{
    const struct {
        double move;
        bool taken;
    } cases[] = {{99, false}, {100, true}, {101, true}, {-99, false}, {-100, true}, {-101, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.move);
        configure(1);
        gParameters[1].min = 1000;
        gParameters[1].max = 1500;
        gDisplayParameters[1].min = 0;
        gDisplayParameters[1].max = 100;
        const QString file = startRecording();
        feed(QStringLiteral("10:00:00,1200\r\n"), 0.1);
        feed(QStringLiteral("10:00:00,%1\r\n").arg(1200 + c.move), 0.1);
        EXPECT_EQ(rows(file).size(), c.taken ? 2u : 1u);
    }
}

// The roll-over counter is written in three digits, or more once it needs them, and replaces
// the suffix of the roll-over before, also where the counter gains a digit.
TEST_F(RuleEdgeTest, RollOverCounterAcrossItsDigits)
{
    const struct {
        const char *name;
        int counter;
        const char *want;
    } cases[] = {
        {"/data/well.009.mdb", 10, "/data/well.010.mdb"},
        {"/data/well.099.mdb", 100, "/data/well.100.mdb"},
        {"/data/well.999.mdb", 1000, "/data/well.1000.mdb"},
        {"/data/well.1000.mdb", 1001, "/data/well.1001.mdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Acquisition::RollOverName(QString::fromLatin1(c.name), c.counter), QString::fromLatin1(c.want))
            << c.name;
}
