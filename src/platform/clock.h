#pragma once
// The program's one clock. Tests fix it and move it by hand; otherwise it is the wall clock.

#include <QtGlobal>

namespace Clock {

// Now as days since 30 Dec 1899 (local time). The zone is read again at every new minute of the
// clock, when the clock moves back, and after ZoneChanged.
double Now();
// The local zone may have changed (the zone setting, or the TZ variable): the next Now reads it.
void ZoneChanged();
// The second a time falls in, as a clock shows it: cut, not rounded (a reading late in a second
// never bears the next one).
double WholeSecond(double days);
// Milliseconds on a monotonic count, for intervals.
qint64 TickMs();

// The program's pulse: whether it has been running. A timer beats while the pulse is on, and every
// road that takes in readings beats before it does. The beats are counted on a clock that runs on
// while the machine sleeps and that no setting of the wall clock moves (it is not the one tests
// fix). Two beats further apart than kStallMs mean the program did not run in between (it was
// stopped, the machine slept or stalled): a stall, from the beat before to this one. Whatever a
// road holds then came in at an unknown time within it.
struct Stall {
    quint64 number = 0;          // 1 for the first stall seen; 0 for none yet
    double from = 0, to = 0;     // wall times, as Now gives them
    qint64 fromMs = 0, toMs = 0; // on PulseMs
};
inline constexpr qint64 kStallMs = 2000;
inline constexpr int kPulseMs = 250;
// How long after a stall a road may still be taking in what waited through it: counted from the
// first moment the event loop went idle after it (a program busy when it runs again reads its
// ports later), and never longer than kBusyWakeMs from the stall's end.
inline constexpr qint64 kWakeMs = 1000;
inline constexpr qint64 kBusyWakeMs = 10000;
// Once the program's event loop serves readings (beats do nothing before); what went before is
// no stall.
void StartPulse();
bool PulseOn();
qint64 PulseMs();
void Beat();
const Stall &LastStall();
// Whether data a road has in hand may have waited through a stall: a stall ended and the program
// has not yet been idle for kWakeMs since (see kWakeMs) and, when the road knows that its data
// came in after `sinceMs` (a PulseMs time: its request went out, or its previous read), after
// that moment.
bool MayDateFromStall(qint64 sinceMs = -1);
// Whether a stall has ended since `sinceMs` (a PulseMs time), however long ago.
bool StalledSince(qint64 sinceMs);

void setNow(double days);     // fixes the clock at a moment
// Fixes the clock at an instant (ms since 1970, UTC), read in the local zone as the wall clock is:
// moved on by advanceMs, it crosses the zone's changes of offset as the wall clock does.
void setInstant(qint64 utcMs);
void advanceMs(qint64 ms);    // moves a fixed clock on
void useSystemClock();        // back to the wall clock (the zone read afresh)
bool isFixed();

// The UTC offset, in seconds east of UTC, of a reading `days` the clock gave lately: the zone's
// offset at the instant it stands for; in the hour that repeats when summer time ends, the instant
// nearer to the clock's now.
int UtcOffsetOf(double days);

} // namespace Clock
