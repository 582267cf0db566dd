// The reading processor's rules that are numbers, each at its edge: just under, at and just over.

#include "processorfixture.h"

#include "platform/vb.h"

using namespace testing_kora;

namespace {

class RuleEdgeTest : public ProcessorTest {};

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
