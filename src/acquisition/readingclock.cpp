#include "readingclock.h"

#include "alarmlog.h"
#include "linksilence.h"

#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QScopeGuard>

#include <algorithm>
#include <vector>
#include <cmath>
#include <limits>

namespace Acquisition {

namespace {

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct StallWord {
    quint64 said = 0;    // the last stall said
    quint64 noRun = 0;   // stalls up to this number belong to no run
    Clock::Stall last;   // the last one said
    int spans = 0;       // stalls said in this run
    std::int64_t waited = 0;
    bool markDue = false; // its reading without values is still to be taken
    bool marking = false;
};

StallWord &word()
{
    static StallWord w;
    return w;
}

void showStallWord(ReadingHost &host)
{
    const StallWord &w = word();
    if (w.spans == 0) {
        ProgramNote({}, {}, host);
        return;
    }
    // As the rows bear them: the second each fell in.
    const QString from = vb::TimeText(Clock::WholeSecond(w.last.from)), to = vb::TimeText(Clock::WholeSecond(w.last.to));
    const QString summary = w.waited > 0 ? getmsg(QStringLiteral("No readings from %1 to %2: %3 set aside"), 32201)
                                               .arg(from, to)
                                               .arg(w.waited)
                                         : getmsg(QStringLiteral("No readings from %1 to %2"), 32200).arg(from, to);
    QString detail = getmsg(QStringLiteral("The program did not run from %1 to %2 (it was stopped, or the computer slept or "
                                           "stalled), so it could take no readings then."),
                            32202)
                         .arg(ShownFormat(Clock::WholeSecond(w.last.from), QStringLiteral("dd-mmm-yyyy hh:mm:ss")), to);
    if (w.spans > 1)
        detail += QLatin1Char(' ') + getmsg(QStringLiteral("Spans without readings in this run: %1."), 32203).arg(w.spans);
    if (w.waited > 0)
        detail += QLatin1Char(' ') + getmsg(QStringLiteral("%1 records that waited in the line meanwhile were set aside: the "
                                                            "moment each was sent is not known."),
                                             32204)
                                         .arg(w.waited);
    ProgramNote(summary, detail, host);
}

// No line runs across the stall's span, and the file shows it: a reading without values in the
// first interval after the last reading, when that interval began within the span. Said in the
// middle of a reading (the program stopped while it ran), the mark waits for it to end.
void markStall(ReadingHost &host)
{
    StallWord &w = word();
    if (!w.markDue || w.marking)
        return;
    w.marking = true;
    const auto done = qScopeGuard([&w] { w.marking = false; });
    const Clock::Stall &s = w.last;
    IntervalGate &gate = Gate();
    const qint64 interval = IntervalMs();
    qint64 at = s.fromSteady;
    if (!gate.beforeFirst())
        at = std::max(at, gate.endOf(gate.lastReadingMs(), interval));
    if (at >= s.toSteady || ProcessNoValueReading(host, Clock::Moment{at, s.from + double(at - s.fromSteady) / 86400000.0}))
        w.markDue = false;
}

// The last stall, said now if it has not been; false when it belongs to no run.
bool sayLastStall(ReadingHost &host)
{
    Clock::Beat();
    const Clock::Stall s = Clock::LastStall();
    StallWord &w = word();
    if (s.number == 0 || s.number <= w.noRun)
        return false;
    if (s.number <= w.said) {
        markStall(host);
        return true;
    }
    w.said = s.number;
    w.last = s;
    ++w.spans;
    // In the alarm log as a link's span: when it began and ended.
    const QString name = getmsg(QStringLiteral("No readings: the program did not run"), 32205);
    AlarmLog::LinkState(name, true, s.from);
    AlarmLog::LinkState(name, false, s.to);
    showStallWord(host);
    // The intermittent lines draw by their own times.
    w.markDue = gProtocol != ProtocolName::Intermittent;
    markStall(host);
    return true;
}

} // namespace

void IntervalGate::runStarts()
{
    *this = IntervalGate();
}

double IntervalGate::period() const
{
    if (m_count < 2)
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (int k = 0; k < m_count; ++k)
        sum += double(m_gaps[std::size_t(k)]);
    return sum / m_count;
}

void IntervalGate::note(qint64 t, qint64 interval)
{
    m_records[std::size_t(m_recordNext)] = t;
    m_recordNext = (m_recordNext + 1) % int(m_records.size());
    m_recordCount = std::min(m_recordCount + 1, int(m_records.size()));
    const bool known = m_lastRecord != std::numeric_limits<qint64>::min();
    const qint64 gap = known ? t - m_lastRecord : -1;
    m_lastRecord = t;
    // Records of one moment (one read) are one arrival: the pace is between arrivals.
    if (!known || gap <= 0 || gap >= 2 * interval)
        return;
    m_gaps[std::size_t(m_next)] = gap;
    m_next = (m_next + 1) % int(m_gaps.size());
    m_count = std::min(m_count + 1, int(m_gaps.size()));
}

qint64 IntervalGate::slotOf(qint64 t, qint64 interval) const { return floorDiv(t - m_anchor, std::max<qint64>(1, interval)); }

qint64 IntervalGate::endOf(qint64 t, qint64 interval) const
{
    const qint64 i = std::max<qint64>(1, interval);
    return m_anchor + (slotOf(t, i) + 1) * i;
}

void IntervalGate::fit(qint64 t, qint64 interval)
{
    if (!m_fitting)
        return;
    const Fitted &last = m_fit[std::size_t((m_fitNext + int(m_fit.size()) - 1) % int(m_fit.size()))];
    const qint64 gap = m_fitCount > 0 ? t - last.at : 0;
    // Records of one moment are one arrival: one of them is the interval's.
    if (m_fitCount > 0 && gap <= 0)
        return;
    const auto spread = [&](qint64 extraAt, qint64 extraSlot) {
        qint64 lo = extraAt - extraSlot * interval, hi = lo;
        for (int k = 0; k < m_fitCount; ++k) {
            const qint64 d = m_fit[std::size_t(k)].at - m_fit[std::size_t(k)].slot * interval;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        return std::pair{lo, hi};
    };
    // A pause of the source's own (no record of it set aside) shows no pace: the ends stay as
    // they are, moved from here on as the source's pace shows.
    if (m_fitCount > 0 && m_missed == 0 && gap >= 2 * interval) {
        m_fitting = false;
        return;
    }
    // The next interval, past those of records set aside (each had its own).
    const qint64 slot = m_fitCount > 0 ? m_fitLastSlot + 1 + m_missed : 0;
    m_missed = 0;
    const auto [lo, hi] = spread(t, slot);
    const bool second = m_fitCount == 1;
    const bool confirming = m_pendingAt != std::numeric_limits<qint64>::min();
    // No placing of the ends gives every record its own interval: the source is not at the
    // sampling's pace (or the second record's place was never confirmed).
    if (hi - lo >= interval || (confirming && t > m_pendingUntil)) {
        m_fitting = false;
        return;
    }
    m_fit[std::size_t(m_fitNext)] = Fitted{t, slot};
    m_fitNext = (m_fitNext + 1) % int(m_fit.size());
    m_fitCount = std::min(m_fitCount + 1, int(m_fit.size()));
    m_fitLastSlot = slot;
    // The second record within half an interval of the first is a reading only when the next shows
    // that the source gives each its own interval; until then the ends stay where the first put them.
    if (second && gap * 2 < interval) {
        m_pendingAt = t;
        m_pendingUntil = last.at + 5 * interval / 2;
        return;
    }
    m_pendingAt = std::numeric_limits<qint64>::min();
    // Every record in its interval: the start of interval 0 lies after d - interval and at or
    // before d for every record's d = at - slot * interval; midway.
    const qint64 from = hi - interval, to = lo;
    m_anchor = from + std::max<qint64>(1, (to - from) / 2);
    if (!m_first)
        m_lastSlot = slotOf(m_lastReading, interval);
}

bool IntervalGate::heldIsReading(qint64 heldMs, qint64 laterMs, qint64 interval) const
{
    return !pending(heldMs) && slotOf(heldMs, interval) < slotOf(laterMs, interval);
}

IntervalGate::Verdict IntervalGate::offer(qint64 t, qint64 interval, bool withValue, bool moved)
{
    if (withValue) {
        note(t, interval);
        fit(t, std::max<qint64>(1, interval));
    }
    if (m_first || moved)
        return Verdict::Take;
    if (pending(t))
        return Verdict::Hold;
    if (slotOf(t, interval) <= m_lastSlot)
        return Verdict::Aside;
    // The interval's reading is its last record: when the next can come no sooner than the
    // interval's end, as far as the source's records show, this one is it; else it is held until
    // the next shows whether it was.
    if (m_count < 2)
        return Verdict::Take;
    return t + shortestGap() >= endOf(t, interval) ? Verdict::Take : Verdict::Hold;
}

qint64 IntervalGate::shortestGap() const
{
    if (m_count == 0)
        return std::numeric_limits<qint64>::max() / 4;
    return *std::min_element(m_gaps.begin(), m_gaps.begin() + m_count);
}

void IntervalGate::keepEndsClear(qint64 interval)
{
    // The records so far have each an interval of their own: the ends lie where they put them.
    if (m_fitting || m_recordCount < 3)
        return;
    // Records whose pace is no whole number of intervals fall anywhere in it in turn: no place for
    // the ends is better than another.
    const double pace = period();
    if (!std::isfinite(pace) || pace <= 0)
        return;
    const double ratio = pace < double(interval) ? double(interval) / pace : pace / double(interval);
    if (std::fabs(ratio - std::round(ratio)) > 0.05)
        return;
    // Records that all came within two intervals (four or more an interval) show no place that
    // stays clear: moving the ends after them stretched the interval of a reading over the records
    // after it (the last of a fast stream were left aside, and their interval had no row), or left
    // an interval in which records came without a reading.
    const auto [oldest, newest] = std::minmax_element(m_records.begin(), m_records.begin() + m_recordCount);
    if (*newest - *oldest < 2 * interval)
        return;
    // Where the last records fall within an interval, and the widest gap between them (around).
    std::vector<qint64> phase;
    phase.reserve(std::size_t(m_recordCount));
    for (int k = 0; k < m_recordCount; ++k) {
        const qint64 p = (m_records[std::size_t(k)] - m_anchor) % interval;
        phase.push_back(p < 0 ? p + interval : p);
    }
    std::sort(phase.begin(), phase.end());
    qint64 widest = -1, after = 0;
    qint64 nearest = interval; // of the ends as they stand (phase 0)
    for (std::size_t k = 0; k < phase.size(); ++k) {
        const qint64 from = phase[k];
        const qint64 to = k + 1 < phase.size() ? phase[k + 1] : phase.front() + interval;
        if (to - from > widest) {
            widest = to - from;
            after = from;
        }
        nearest = std::min({nearest, phase[k], interval - phase[k]});
    }
    // Moved only once a record comes within a quarter of the half gap: the ends stay put while
    // they are clear.
    if (widest <= 0 || nearest * 8 >= widest)
        return;
    // By the shorter way round.
    qint64 shift = (after + widest / 2) % interval;
    if (shift > interval / 2)
        shift -= interval;
    m_anchor += shift;
    m_lastSlot = slotOf(m_lastReading, interval);
}

void IntervalGate::taken(qint64 t, qint64 interval, bool ofRecord)
{
    interval = std::max<qint64>(1, interval);
    if (m_first) {
        // The run's intervals are centred on its first reading; a run that begins silent has a
        // reading without values once an interval from the first.
        m_anchor = ofRecord ? t - interval / 2 : t;
        m_first = false;
    }
    m_lastSlot = std::max(m_lastSlot, slotOf(t, interval));
    m_lastReading = std::max(m_lastReading, t);
    keepEndsClear(interval);
}

IntervalGate &Gate()
{
    static IntervalGate g;
    return g;
}

qint64 IntervalMs() { return std::max<qint64>(1, std::llround(gSamplingRate * 86400000.0)); }

void ReadingTaken(const Clock::Moment &at, bool ofRecord) { Gate().taken(at.steadyMs, IntervalMs(), ofRecord); }

void ReadingRunStarts()
{
    Gate().runStarts();
    word().noRun = Clock::LastStall().number;
}

bool SetAsideWaited(ReadingHost &host, int records)
{
    if (!sayLastStall(host))
        return false;
    word().waited += records;
    Gate().missed(records);
    showStallWord(host);
    return true;
}

void SayStall(ReadingHost &host) { sayLastStall(host); }

std::int64_t WaitedSetAside() { return word().waited; }

void ResetStallWord(ReadingHost &host)
{
    StallWord &w = word();
    w.spans = 0;
    w.waited = 0;
    ResetReadingCounts(host);
}

void ResetReadingClock()
{
    Gate().runStarts();
    word() = StallWord();
    word().noRun = word().said = Clock::LastStall().number;
}

} // namespace Acquisition
