// Which records become readings, on a simulated timeline: a source at any pace and jitter, any
// sampling, the wall clock stepped while it sends, the window's thread held busy, the whole program
// stopped. Each record carries the moment it arrived; the reading processor judges it on the steady
// clock alone. The cells are drawn from a seed the test prints (KORA_SEED plays a run again).

#include "processorfixture.h"

#include "acquisition/linksilence.h"
#include "acquisition/readingclock.h"
#include "acquisition/readingoutlets.h"
#include "settings/translation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>

using namespace testing_kora;

namespace {

constexpr qint64 kMsPerDay = 86400000;

struct Cell {
    double pace = 1;   // records an interval
    double jitter = 0; // share of the records' period each one may lie off its due time
    qint64 samplingMs = 1000;
    qint64 wallStepMs = 0; // the wall clock set on (or back) by this, a third into the run
    qint64 pauseMs = 0;    // the window's thread held this long, half into the run
    qint64 stopAtMs = -1;  // the whole program stopped 3 s from here (-1: not)
    std::string text() const
    {
        char b[200];
        std::snprintf(b, sizeof b, "pace %.1f/interval, jitter %.0f %%, sampling %lld ms, wall step %lld ms, pause %lld ms, stop %s",
                      pace, jitter * 100, (long long)samplingMs, (long long)wallStepMs, (long long)pauseMs,
                      stopAtMs >= 0 ? "3 s" : "none");
        return b;
    }
};

constexpr qint64 kStopMs = 3000;

// What a run made of the records.
struct Outcome {
    std::vector<int> taken;          // the records that became readings, in order
    std::map<int, double> rowTime;   // each one's reading time
    int withoutValues = 0;           // readings without values (the stall's mark)
    std::int64_t leftAside = 0, setAside = 0;
};

class ReadingClockTable : public ProcessorTest {
protected:
    // The moments the source sends its records (steady ms from the run's start).
    static std::vector<qint64> sends(const Cell &c, std::mt19937 &random)
    {
        const double period = double(c.samplingMs) / c.pace;
        const qint64 span = 40 * c.samplingMs;
        std::uniform_real_distribution<double> off(-c.jitter, c.jitter);
        std::vector<qint64> out;
        for (int k = 1; double(k) * period < double(span); ++k)
            out.push_back(std::max<qint64>(1, std::llround((double(k) + off(random)) * period)));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // Runs the records through the processor as the roads hand them over: stamped when they
    // arrived; taken when the window runs; the window's timers ticking every 100 ms while it runs.
    Outcome run(const Cell &c, const std::vector<qint64> &sent, bool wallStep, bool pause, bool stop)
    {
        configure(1);
        gDisplayParameters[1].GraphVisible = false; // no reading taken by the sensitivity rule
        gSmoothValue[1] = 1;
        gSamplingRate = double(c.samplingMs) / double(kMsPerDay);
        Acquisition::ResetLinkSilence();
        Acquisition::ResetReadingGuard();
        Acquisition::ResetStallWord(host);
        Outcome out;
        ReadingOutlets::Hooks outlets;
        outlets.witsOut = [&](double readingTime) {
            if (std::isnan(gValues[1])) {
                ++out.withoutValues;
                return;
            }
            const int k = int(std::lround(gValues[1]));
            out.taken.push_back(k);
            out.rowTime[k] = readingTime;
        };
        ReadingOutlets::Install(outlets);

        const qint64 base = Clock::TickMs();
        const double wall0 = Clock::Now();
        const qint64 span = sent.empty() ? 0 : sent.back();
        const qint64 stepAt = wallStep ? span / 3 : -1;
        const qint64 pauseFrom = pause ? span / 2 : -1, pauseTo = pause ? span / 2 + c.pauseMs : -1;
        const qint64 stopFrom = stop ? c.stopAtMs : -1, stopTo = stop ? c.stopAtMs + kStopMs : -1;
        qint64 now = 0;     // the clock, steady ms from the run's start
        qint64 wallOff = 0; // what the wall clock was set on by
        bool stoppedYet = false;
        const auto moveTo = [&](qint64 t) {
            if (t <= now)
                return;
            if (stepAt >= 0 && now < stepAt && t >= stepAt) {
                Clock::advanceMs(stepAt - now);
                now = stepAt;
                Clock::stepWall(c.wallStepMs);
                wallOff = c.wallStepMs;
            }
            Clock::advanceMs(t - now);
            now = t;
        };
        const auto wallAt = [&](qint64 t) { return wall0 + double(t + (stepAt >= 0 && t >= stepAt ? wallOff : 0)) / kMsPerDay; };
        const auto inStop = [&](qint64 t) { return stopFrom >= 0 && t >= stopFrom && t < stopTo; };
        const auto inPause = [&](qint64 t) { return pauseFrom >= 0 && t >= pauseFrom && t < pauseTo; };
        // A record arrives when sent, or, sent while the program did not run, as it runs again.
        const auto arrivesAt = [&](qint64 sentAt) { return inStop(sentAt) ? stopTo : sentAt; };
        struct Pending {
            int k;
            Clock::Arrival arrival;
        };
        std::vector<Pending> waiting; // for the window held busy
        const auto take = [&](const Pending &p) {
            QString record = QStringLiteral("10:00:00,%1\r\n").arg(p.k);
            Acquisition::ProcessDataComRecord(record, host, p.arrival);
        };
        std::size_t next = 0;
        for (qint64 t = 0;; t += 50) {
            if (stopFrom >= 0 && !stoppedYet && t >= stopFrom) {
                moveTo(stopFrom);
                Clock::stallFixed(kStopMs);
                now = stopTo;
                stoppedYet = true;
            }
            if (inStop(t))
                continue;
            while (next < sent.size() && arrivesAt(sent[next]) <= t) {
                const qint64 a = arrivesAt(sent[next]);
                const int k = int(++next);
                moveTo(a);
                const Pending p{k, Clock::Arrival{Clock::Moment{base + a, wallAt(a)}, a != sent[std::size_t(k - 1)]}};
                // In turn: behind what waits for the window.
                if (inPause(a) || !waiting.empty())
                    waiting.push_back(p);
                else
                    take(p);
            }
            moveTo(t);
            if (inPause(t))
                continue;
            // The window runs again: what waited first, then its timers.
            for (const Pending &p : waiting)
                take(p);
            waiting.clear();
            Acquisition::TakeHeldReadingWhenDue(host);
            if (next >= sent.size() && t > span + 3 * c.samplingMs)
                break;
        }
        Acquisition::TakeHeldReading(host);
        out.leftAside = Acquisition::LeftAside(Acquisition::LinkSource::Device);
        out.setAside = Acquisition::WaitedSetAside();
        ReadingOutlets::Reset();
        return out;
    }
};

unsigned seedOfRun()
{
    bool ok = false;
    const unsigned seed = qEnvironmentVariable("KORA_SEED").toUInt(&ok);
    return ok ? seed : std::random_device{}();
}

} // namespace

// The rule, in every cell:
// - every record the source sent is a reading, or counted: left aside between readings, or set
//   aside as one that waited through the program's stop (and that span said);
// - one reading an interval: every record has a reading within an interval of it, and no interval
//   holds two (no span of an interval holds more than two readings);
// - which records are readings is the same whether the wall clock was stepped or the window held
//   busy meanwhile: both change nothing but the time a row bears;
// - a reading bears the wall clock's time of its record's arrival;
// - a source at the sampling's pace has every record a reading of its own interval, from its first
//   record on, whatever its jitter (below half its period), the wall clock, the window or a stop.
TEST_F(ReadingClockTable, EveryCellKeepsTheRule)
{
    const unsigned seed = seedOfRun();
    std::printf("seed %u (KORA_SEED=%u plays this run again)\n", seed, seed);
    std::mt19937 random(seed);
    const double paces[] = {0.3, 0.5, 0.8, 1, 1.2, 1.5, 2, 3, 5, 10, 20};
    const double jitters[] = {0, 0.1, 0.25, 0.3, 0.4, 0.45};
    const qint64 samplings[] = {500, 1000, 2000};
    const qint64 steps[] = {-3600000, 86400000, -2000};
    const int cells = qEnvironmentVariableIsSet("KORA_CELLS") ? qEnvironmentVariableIntValue("KORA_CELLS") : 40;
    for (int n = 0; n < cells; ++n) {
        Cell c;
        c.pace = paces[std::uniform_int_distribution<int>(0, std::size(paces) - 1)(random)];
        c.jitter = jitters[std::uniform_int_distribution<int>(0, std::size(jitters) - 1)(random)];
        c.samplingMs = samplings[std::uniform_int_distribution<int>(0, std::size(samplings) - 1)(random)];
        c.wallStepMs = steps[std::uniform_int_distribution<int>(0, std::size(steps) - 1)(random)];
        c.pauseMs = std::uniform_int_distribution<qint64>(200, 5000)(random);
        const std::vector<qint64> sent = sends(c, random);
        ASSERT_GE(sent.size(), 8u);
        c.stopAtMs = sent[sent.size() / 3] + std::uniform_int_distribution<qint64>(0, c.samplingMs)(random);
        SCOPED_TRACE(testing::Message() << "cell " << n << ": " << c.text() << ", seed " << seed);

        const Outcome plain = run(c, sent, false, false, false);
        const Outcome stepped = run(c, sent, true, false, false);
        const Outcome paused = run(c, sent, false, true, false);
        const Outcome stopped = run(c, sent, false, false, true);

        for (const auto &[name, o] : {std::pair<const char *, const Outcome *>{"plain", &plain}, {"wall stepped", &stepped},
                                     {"window held", &paused}}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(std::int64_t(o->taken.size()) + o->leftAside, std::int64_t(sent.size())) << "every record a reading or counted";
            EXPECT_EQ(o->setAside, 0);
            EXPECT_EQ(o->withoutValues, 0);
            EXPECT_TRUE(std::is_sorted(o->taken.begin(), o->taken.end()));
            EXPECT_EQ(std::set<int>(o->taken.begin(), o->taken.end()).size(), o->taken.size()) << "a record is one reading";
        }
        EXPECT_EQ(stepped.taken, plain.taken) << "a step of the wall clock chose other readings";
        EXPECT_EQ(paused.taken, plain.taken) << "the window held busy chose other readings";

        // One reading an interval, judged on the moments the records came.
        const qint64 s = c.samplingMs;
        std::vector<qint64> at;
        for (int k : plain.taken)
            at.push_back(sent[std::size_t(k - 1)]);
        for (std::size_t i = 0; i + 2 < at.size(); ++i)
            EXPECT_GT(at[i + 2] - at[i], s - 1) << "more than two readings in an interval's span, from record " << plain.taken[i];
        for (std::size_t k = 0; k < sent.size(); ++k) {
            const auto near = std::find_if(at.begin(), at.end(), [&](qint64 r) { return std::llabs(r - sent[k]) <= s; });
            EXPECT_NE(near, at.end()) << "record " << k + 1 << " has no reading within an interval of it";
        }
        // The row's time is its record's arrival, as the wall clock showed it then.
        const double wall0 = plain.rowTime.empty() ? 0 : plain.rowTime.begin()->second - double(sent[std::size_t(plain.rowTime.begin()->first - 1)]) / kMsPerDay;
        for (const auto &[k, t] : plain.rowTime)
            EXPECT_NEAR(t, wall0 + double(sent[std::size_t(k - 1)]) / kMsPerDay, 0.5 / kMsPerDay) << "record " << k;
        for (const auto &[k, t] : stepped.rowTime) {
            const double shift = sent[std::size_t(k - 1)] >= sent.back() / 3 ? double(c.wallStepMs) / kMsPerDay : 0;
            EXPECT_NEAR(t - plain.rowTime.at(k), shift, 0.5 / kMsPerDay) << "record " << k;
        }

        // The stop: what came while the program did not run is set aside and said; the rest as
        // without it.
        std::int64_t inStop = 0;
        for (qint64 t : sent)
            inStop += t >= c.stopAtMs && t < c.stopAtMs + kStopMs;
        EXPECT_EQ(stopped.setAside, inStop);
        EXPECT_EQ(std::int64_t(stopped.taken.size()) + stopped.leftAside + stopped.setAside, std::int64_t(sent.size()));
        for (int k : stopped.taken) {
            const qint64 t = sent[std::size_t(k - 1)];
            EXPECT_FALSE(t >= c.stopAtMs && t < c.stopAtMs + kStopMs) << "record " << k << " waited through the stop and was taken";
        }
        if (inStop > 0) {
            EXPECT_TRUE(host.links.contains(QStringLiteral("%1 set aside").arg(inStop))) << host.links.toStdString();
        }
        EXPECT_LE(stopped.withoutValues, 1) << "the stop is marked by one reading without values at most";

        // At the sampling's pace the intervals' ends lie clear of the records from the first on:
        // none is left between readings.
        if (c.pace == 1) {
            for (const auto &[name, o] : {std::pair<const char *, const Outcome *>{"plain", &plain}, {"wall stepped", &stepped},
                                         {"window held", &paused}, {"stopped", &stopped}}) {
                EXPECT_EQ(o->leftAside, 0) << name << ": records left aside at the sampling's pace";
            }
        }
    }
}

// The whole program stopped in the middle of a reading (its events run within it), or between two:
// either way the stall is marked by one reading without values, after the readings before it and
// before the first record after it.
TEST_F(ReadingClockTable, AStallIsMarkedOnceWhereverItIsSaid)
{
    for (const bool inReading : {false, true}) {
        SCOPED_TRACE(inReading ? "said in the middle of a reading" : "said between readings");
        configure(1);
        gDisplayParameters[1].GraphVisible = false;
        Acquisition::ResetLinkSilence();
        Acquisition::ResetReadingGuard();
        Acquisition::ResetStallWord(host);
        std::vector<int> order; // the records taken, 0 for a reading without values
        ReadingOutlets::Hooks outlets;
        outlets.witsOut = [&](double) { order.push_back(std::isnan(gValues[1]) ? 0 : int(std::lround(gValues[1]))); };
        ReadingOutlets::Install(outlets);
        const auto send = [&](int k) {
            QString record = QStringLiteral("10:00:00,%1\r\n").arg(k);
            Acquisition::ProcessDataComRecord(record, host, Clock::Arrival{Clock::Stamp(), false});
        };
        bool stopped = false;
        const auto stop = [&] {
            stopped = true;
            Clock::stallFixed(kStopMs);
            Acquisition::SayStall(host);
        };
        send(1);
        Clock::advanceMs(1000);
        if (inReading) {
            // Record 2 ends record 1's interval: record 1 is taken, and the program stops in it.
            host.panelSet = [&](int) {
                if (!stopped)
                    stop();
            };
        }
        send(2);
        host.panelSet = nullptr;
        if (!inReading)
            stop();
        ASSERT_TRUE(stopped);
        Clock::advanceMs(1000);
        send(3);
        Clock::advanceMs(1000);
        send(4);
        Acquisition::TakeHeldReading(host);
        ReadingOutlets::Reset();
        const auto marks = std::count(order.begin(), order.end(), 0);
        EXPECT_EQ(marks, 1);
        std::vector<int> values;
        for (int k : order)
            if (k != 0)
                values.push_back(k);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        const auto mark = std::find(order.begin(), order.end(), 0);
        if (mark != order.end()) {
            EXPECT_TRUE(std::all_of(order.begin(), mark, [](int k) { return k <= 2; }));
            EXPECT_TRUE(std::all_of(mark + 1, order.end(), [](int k) { return k >= 3; }));
        }
        std::string seen;
        for (int k : order)
            seen += std::to_string(k) + " ";
        std::printf("%s: readings %s\n", inReading ? "in a reading" : "between readings", seen.c_str());
    }
}
