#pragma once
// The program's one clock. Tests fix it and move it by hand; otherwise it is the wall clock.

#include <QMetaType>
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

// A moment on the clock's two faces: the steady count (TickMs), which orders records and judges
// every interval, silence and time-out, and the wall clock (Now), which only labels.
struct Moment {
    qint64 steadyMs = 0;
    double wall = 0;
};
// Now on both faces, read together.
Moment Stamp();
// The moment the wall clock shows `days`, taken to lie as far from now on the steady count as it
// does on the wall clock (for times known only on the wall clock).
Moment MomentOf(double days);
// When a record's last byte came in, as its reader saw it; `waited`: it lay in the line through a
// stall of the program, so the moment it was sent is not known.
struct Arrival {
    Moment at;
    bool waited = false;
};

// The program's pulse: whether it has been running. A timer beats on the reader thread (the one
// that reads the ports and sockets), which nothing in the window holds up, and every reader beats
// before it reads. The beats are counted on a clock that runs on while the machine sleeps and that
// no setting of the wall clock moves (it is not the one tests fix). Two beats further apart than
// kStallMs mean the whole program did not run in between (it was stopped, the machine slept or
// stalled): a stall, from the beat before to this one. Whatever a reader finds waiting then came
// in at an unknown time within it. The window's thread being busy is no stall.
struct Stall {
    quint64 number = 0;          // 1 for the first stall seen; 0 for none yet
    double from = 0, to = 0;     // wall times, as Now gives them
    qint64 fromMs = 0, toMs = 0; // on PulseMs
    qint64 fromSteady = 0, toSteady = 0; // on TickMs
};
inline constexpr qint64 kStallMs = 2000;
inline constexpr int kPulseMs = 250;
// Once the program serves readings (beats do nothing before); what went before is no stall.
void StartPulse();
bool PulseOn();
qint64 PulseMs();
// Any thread may beat: a beat only tells that the program ran.
void Beat();
Stall LastStall();
// A span the whole program did not run, longer than the beats' spacing allows (kStillMs) and
// maybe short of a stall: from the beat before to the one after, whichever thread beat after it.
// Kept, so that a reader that reads after another beat still knows that its data waited.
struct Pause {
    quint64 number = 0;      // 1 for the first seen; 0 for none yet
    qint64 fromMs = 0, toMs = 0; // on PulseMs
    qint64 fromSteady = 0, toSteady = 0; // on TickMs
};
inline constexpr qint64 kStillMs = 2 * kPulseMs;
Pause LastPause();
// Whether a stall has ended since `sinceMs` (a PulseMs time): data a reader took in before that
// and had not read may date from it.
bool StalledSince(qint64 sinceMs);

// Fixes the clock at a moment. Moved on to a later one, the steady count moves on with it (time
// passed); moved back, it stays (the wall clock was set back).
void setNow(double days);
// Sets the wall clock of a fixed clock `ms` on (or back) without time passing: the user or a time
// server setting it.
void stepWall(qint64 ms);
// Fixes the clock at an instant (ms since 1970, UTC), read in the local zone as the wall clock is:
// moved on by advanceMs, it crosses the zone's changes of offset as the wall clock does.
void setInstant(qint64 utcMs);
void advanceMs(qint64 ms);    // moves a fixed clock on
// A fixed clock moved on `ms` while the whole program did not run: the pulse has seen the stall.
void stallFixed(qint64 ms);
// The same for a pause short of a stall (`ms` above kStillMs).
void pauseFixed(qint64 ms);
void useSystemClock();        // back to the wall clock (the zone read afresh)
bool isFixed();

// The UTC offset, in seconds east of UTC, of a reading `days` the clock gave lately: the zone's
// offset at the instant it stands for; in the hour that repeats when summer time ends, the instant
// nearer to the clock's now. A wall clock set on or back while the program runs (by the user, a
// time server) is read at its step too, so that the offset turns the time it shows into the true
// instant: the program's own count of the time since it started tells.
int UtcOffsetOf(double days);
// The same for a reading stamped at `steadyMs` on the steady count: the clock's step of that
// moment, not of now (a row written after the clock was set keeps the offset of its own time);
// -1: now's.
int UtcOffsetOf(double days, qint64 steadyMs);
// How far the wall clock has been set on (or back, negative) since the program started, in whole
// seconds, as the program's own count of time tells.
qint64 WallStepSeconds();
// The step in force at `steadyMs` (-1: now), as far as the steps are remembered.
qint64 WallStepSecondsAt(qint64 steadyMs);

} // namespace Clock

Q_DECLARE_METATYPE(Clock::Arrival)
