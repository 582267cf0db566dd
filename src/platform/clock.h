#pragma once
// The program's one clock. Tests fix it and move it by hand; otherwise it is the wall clock.

#include <QtGlobal>

namespace Clock {

// Now as days since 30 Dec 1899 (local time). The zone is read again at every new minute of the
// clock, when the clock moves back, and after ZoneChanged.
double Now();
// The local zone may have changed (the zone setting, or the TZ variable): the next Now reads it.
void ZoneChanged();
// Milliseconds on a monotonic count, for intervals.
qint64 TickMs();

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
