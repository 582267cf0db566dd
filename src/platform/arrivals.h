#pragma once
// A reader's stamps: the moment each record's last byte came in, taken on the reader thread at the
// read that brought it. The reader runs whatever the window does, so records that one read brings
// together came in together, and share its moment. Only after a pause of the whole program (the
// pulse saw it still for a while, maybe short of a stall) did they come in at moments no longer known,
// within the pause: the last is stamped at the read, those before it back at the source's own pace
// (never before the pause), so records that waited out the pause keep their pace. A read after a
// stall of the program (Clock) brings what waited through it: such records say so.
//
// The records in flight (stamped, not yet taken by the window) are counted, so the window knows
// when none is on its way.

#include "clock.h"

#include <array>
#include <atomic>
#include <vector>

class ArrivalStamps {
public:
    // How soon after a stall's end a read may still find what waited through it.
    static constexpr qint64 kWakeMs = 1000;
    // The port or socket opened: nothing before counts, and the pace is measured anew.
    void open();
    // A read of the port or socket: now. True when a stall of the program ended since the read
    // before, so what the read finds may have waited through it.
    bool read();
    // The arrivals of `n` records whose last bytes came in the latest read, oldest first.
    std::vector<Clock::Arrival> spread(int n, bool waited = false);
    // One record of the latest read.
    Clock::Arrival one(bool waited = false) { return spread(1, waited).front(); }
    // The latest read.
    const Clock::Moment &readAt() const { return m_read; }

private:
    qint64 pace() const; // ms; 0 while unknown
    Clock::Moment m_read, m_before;
    qint64 m_readPulse = -1;
    qint64 m_stillMs = 0; // from the start of a pause of the program to the latest read, after one
    quint64 m_pauseSeen = 0; // the last pause of the program a read knew of
    bool m_readBefore = false;
    std::array<qint64, 8> m_gaps{};
    int m_count = 0, m_next = 0;
    qint64 m_lastRecord = -1; // steady ms of the last record that came alone in its read
};

namespace Arrivals {
// A reader handed a record to the window, which took it.
void Sent();
void Taken();
// Records handed over and not yet taken.
qint64 InFlight();
// When the newest record was handed over (TickMs), -1 before the first: a source that handed one
// over is not silent since, however long the window takes to get to it.
qint64 LastSentMs();
// Records are on their way and may still come: some are in flight, and one was handed over or taken
// within the last `ms` (a record that never comes, its reader let go of, holds nothing for ever).
bool OnTheirWay(qint64 ms);
} // namespace Arrivals
