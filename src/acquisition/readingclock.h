#pragma once
// When a record becomes a reading, on every road: judged on the steady clock alone, by the moment
// each record's last byte arrived (its reader's stamp), never by the wall clock or by when the
// window's thread gets to the record.
//
// The sampling divides a run into intervals on the steady clock, the first centred on the run's
// first reading. While a source's records can each have an interval of their own (a source at the
// sampling's pace, however it jitters), the ends are placed from the first records on where they
// lie farthest from the records seen so far, each record in the interval after the one before; the
// placing is judged anew as each record comes, before it is judged, so no record of such a source
// shares an interval. The second record of a run within half an interval of the first is a reading
// only once the third shows it had an interval of its own. Once the records show another pace, a
// source whose pace divides the interval (or the interval its pace) sends at the same places in
// every interval, and the intervals' ends are moved (between readings) to lie midway in the widest
// gap its records leave, so that neither jitter nor a slow drift of its clock carries a record
// across an end. An interval has one reading: the record nearest its end. A source no faster than
// the sampling has its record taken at once; of a faster source's records the last of the
// interval is held until the next record shows it was the last (or the interval has ended), then
// taken under its own moment. Never two readings in one interval, but where the sensitivity rule
// takes a reading at once, or the first record with a value after a reading without values. No
// interval in which a record came is skipped. What is left between readings is counted where the
// links are said. A step of the wall clock changes the time a row bears, never which records are
// readings.
//
// A stall of the program (Clock): what a source sent while the program did not run waited in the
// line and is read after it, when the moment each record was sent is no longer known. Such records
// are set aside and counted, never stamped with the time they are read at; the span is said once
// (the links' panel, the alarm log) and marked by a reading without values in the first interval
// after the last reading, when one lay in it.

#include "readingprocessor.h"

#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <limits>

namespace Acquisition {

// The intervals of a run and which record is an interval's reading. Pure: times are steady
// milliseconds, the interval is given with each question.
class IntervalGate {
public:
    enum class Verdict { Take, Hold, Aside };
    // Connect, Start and Resume: the next record is the run's first reading, and the source's pace
    // is measured anew.
    void runStarts();
    // A record that arrived at `steadyMs`; `withValue`: it holds a value (it then counts in the
    // source's pace); `moved`: the sensitivity rule takes it at once.
    Verdict offer(qint64 steadyMs, qint64 intervalMs, bool withValue, bool moved);
    // A reading was taken at `steadyMs`; `ofRecord`: a record's (not one without values that the
    // program makes while its source is silent or stalled).
    void taken(qint64 steadyMs, qint64 intervalMs, bool ofRecord = true);
    // The interval a moment falls in; meaningful once the run has its first reading.
    qint64 slotOf(qint64 steadyMs, qint64 intervalMs) const;
    // Where that interval ends.
    qint64 endOf(qint64 steadyMs, qint64 intervalMs) const;
    bool beforeFirst() const { return m_first; }
    qint64 lastSlot() const { return m_lastSlot; }
    // The steady moment of the run's last reading.
    qint64 lastReadingMs() const { return m_lastReading; }
    // The source's pace: the mean gap between its last records with a value (ms), infinite until
    // two are known. A gap of two intervals or more is a pause, not its pace.
    double period() const;
    // The shortest of those gaps: the next record comes no sooner, as far as its records show.
    qint64 shortestGap() const;
    // A record held at `heldMs` is its interval's reading now that one of `laterMs` came: it lies
    // in an earlier interval and waits for no later record to show whether it is a reading.
    bool heldIsReading(qint64 heldMs, qint64 laterMs, qint64 intervalMs) const;
    // The record held at `heldMs` is the run's second, within half an interval of its first: it
    // waits for the next record, and is no reading when none comes by pendingUntil().
    bool pending(qint64 heldMs) const { return heldMs == m_pendingAt; }
    qint64 pendingUntil() const { return m_pendingUntil; }
    // Records of the source that had intervals of their own but were set aside (they waited
    // through a stall).
    void missed(int records) { m_missed += std::max(0, records); }

private:
    void note(qint64 steadyMs, qint64 intervalMs);
    // The intervals' ends moved into the widest gap the last records leave, when they lie near one.
    void keepEndsClear(qint64 intervalMs);
    // A record with a value in the fit of one record an interval, the ends placed from it.
    void fit(qint64 steadyMs, qint64 intervalMs);
    std::array<qint64, 8> m_records{}; // the last records with a value
    int m_recordCount = 0, m_recordNext = 0;
    std::array<qint64, 8> m_gaps{};
    int m_count = 0, m_next = 0;
    qint64 m_lastRecord = std::numeric_limits<qint64>::min();
    bool m_first = true;
    qint64 m_anchor = 0;
    qint64 m_lastSlot = std::numeric_limits<qint64>::min();
    qint64 m_lastReading = 0;
    // The last records taken to come one an interval, each with the interval it is in, while some
    // placing of the ends gives each its own.
    struct Fitted {
        qint64 at = 0, slot = 0;
    };
    std::array<Fitted, 16> m_fit{};
    int m_fitCount = 0, m_fitNext = 0;
    bool m_fitting = true;
    qint64 m_fitLastSlot = 0;
    int m_missed = 0;
    qint64 m_pendingAt = std::numeric_limits<qint64>::min();
    qint64 m_pendingUntil = 0;
};

// The gate of the readings being taken.
IntervalGate &Gate();
// The sampling interval in whole milliseconds (at least 1).
qint64 IntervalMs();

// A reading was taken at `at`; `ofRecord` as IntervalGate::taken.
void ReadingTaken(const Clock::Moment &at, bool ofRecord = true);
// Connect, Start and Resume: the next record with a value starts the run's readings, the pace
// is measured anew, and stalls so far belong to no run.
void ReadingRunStarts();

// `records` that waited through the last stall are set aside: counted, and the stall said.
// False (nothing set aside) when that stall came before this run began: the caller takes them as
// it would.
bool SetAsideWaited(ReadingHost &host, int records = 1);
// A stall seen while data are acquired is said once, whether or not anything waited.
void SayStall(ReadingHost &host);
// Records set aside through stalls in this run.
std::int64_t WaitedSetAside();
// A new run (Connect, Start): nothing counted and nothing said.
void ResetStallWord(ReadingHost &host);
// Back to the program's start, past the stalls seen so far.
void ResetReadingClock();

} // namespace Acquisition
