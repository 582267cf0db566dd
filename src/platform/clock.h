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
void advanceMs(qint64 ms);    // moves a fixed clock on
void useSystemClock();        // back to the wall clock (the zone read afresh)
bool isFixed();

} // namespace Clock
