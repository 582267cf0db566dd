#include "clock.h"

#include "readerthread.h"
#include "vb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <deque>
#include <mutex>
#include <deque>
#include <optional>
#include <time.h>

namespace Clock {

namespace {
// The readers stamp records on their own thread while the window's thread reads the clock too.
std::recursive_mutex g_lock;
using Hold = std::lock_guard<std::recursive_mutex>;
bool g_fixed = false;
qint64 g_fixedStepMs = 0;        // a fixed clock's wall clock set on by this (stepWall)
// The wall clock's steps as the steady count saw them come: (steady ms from which, seconds), the
// newest last, a few kept; a reading stamped before a step keeps the step of its moment.
std::deque<std::pair<qint64, qint64>> g_steps;
std::optional<qint64> g_wallBase; // the wall clock (UTC ms) less the count since boot, at the start
double g_nowDays = 0;
std::optional<qint64> g_fixedUtcMs; // a fixed clock set at an instant
qint64 g_tick = 0;

// The local zone's offset, read at most once a minute of the clock. Reading local time through
// the C library looks the zone file up again at every call (TZ is rarely set); a zone change, or
// summer time starting or ending, takes effect at a whole minute, so the offset read in a minute
// holds for all of it.
struct ZoneOffset {
    qint64 from = 1, until = 0; // the minute of UTC it was read in, [from, until): none yet
    qint64 offsetMs = 0;
};
ZoneOffset g_zone;
// UtcOffsetOf's answer for a minute of the wall clock read in a minute of UTC: both move once a
// minute, and each answer costs several looks at the zone.
struct OffsetOfReading {
    qint64 wallMinute = 0, nowMinute = 0;
    int seconds = 0;
    bool known = false;
} g_offsetOfReading;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

qint64 offsetMsAt(qint64 utc) { return qint64(QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime).offsetFromUtc()) * 1000; }

// As vb::FromDateTime gives it for the local date and time: whole days since 30 Dec 1899
// (1 Jan 1970 is day 25569) plus the milliseconds of the day.
double localDays(qint64 utc, qint64 offsetMs)
{
    const qint64 local = utc + offsetMs;
    const qint64 day = floorDiv(local, 86400000);
    return double(day + 25569) + (int(local - day * 86400000) / 86400000.0);
}

double localNow()
{
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    if (utc < g_zone.from || utc >= g_zone.until) {
        g_zone.offsetMs = offsetMsAt(utc);
        g_zone.from = floorDiv(utc, 60000) * 60000;
        g_zone.until = g_zone.from + 60000;
    }
    return localDays(utc, g_zone.offsetMs);
}

// The instant the clock stands at now.
qint64 nowUtcMs()
{
    if (!g_fixed)
        return QDateTime::currentMSecsSinceEpoch();
    if (g_fixedUtcMs)
        return *g_fixedUtcMs;
    const qint64 wall = std::llround((g_nowDays - 25569.0) * 86400000.0);
    const QDateTime w = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC);
    return QDateTime(w.date(), w.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

QElapsedTimer &monotonic()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
} // namespace

double Now()
{
    const Hold hold(g_lock);
    if (g_fixed)
        return g_fixedUtcMs ? localDays(*g_fixedUtcMs, offsetMsAt(*g_fixedUtcMs)) : g_nowDays;
    return localNow();
}

double WholeSecond(double days)
{
    // A margin of 10 µs: a whole second computed in days may fall a hair short of itself.
    return std::floor(days * 86400.0 + 1e-5) / 86400.0;
}

qint64 TickMs()
{
    const Hold hold(g_lock);
    return g_fixed ? g_tick : monotonic().elapsed();
}

Moment Stamp()
{
    const Hold hold(g_lock);
    WallStepSeconds();
    return Moment{TickMs(), Now()};
}

Moment MomentOf(double days)
{
    const Moment now = Stamp();
    return Moment{now.steadyMs + std::llround((days - now.wall) * 86400000.0), days};
}

void setNow(double days)
{
    const Hold hold(g_lock);
    if (!g_fixed)
        g_tick = monotonic().elapsed();
    else if (const double passed = (days - Now()) * 86400000.0; passed > 0)
        g_tick += std::llround(passed);
    g_fixed = true;
    g_nowDays = days;
    g_fixedUtcMs.reset();
    g_fixedStepMs = 0;
    g_steps.clear();
}

qint64 WallStepSeconds()
{
    const Hold hold(g_lock);
    qint64 seconds = 0;
    if (g_fixed) {
        seconds = g_fixedStepMs >= 0 ? (g_fixedStepMs + 500) / 1000 : -((-g_fixedStepMs + 500) / 1000);
    } else {
        timespec t{};
        ::clock_gettime(CLOCK_BOOTTIME, &t);
        const qint64 boot = qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        const qint64 wallLessCount = QDateTime::currentMSecsSinceEpoch() - boot;
        if (!g_wallBase)
            g_wallBase = wallLessCount;
        const qint64 step = wallLessCount - *g_wallBase;
        seconds = step >= 0 ? (step + 500) / 1000 : -((-step + 500) / 1000);
    }
    if (g_steps.empty() || g_steps.back().second != seconds) {
        g_steps.emplace_back(TickMs(), seconds);
        if (g_steps.size() > 64)
            g_steps.pop_front();
    }
    return seconds;
}

qint64 WallStepSecondsAt(qint64 steadyMs)
{
    const Hold hold(g_lock);
    const qint64 now = WallStepSeconds();
    if (steadyMs < 0)
        return now;
    for (auto it = g_steps.rbegin(); it != g_steps.rend(); ++it)
        if (it->first <= steadyMs)
            return it->second;
    return g_steps.empty() ? now : g_steps.front().second;
}

void stepWall(qint64 ms)
{
    const Hold hold(g_lock);
    if (!g_fixed)
        setNow(Now());
    g_fixedStepMs += ms;
    if (g_fixedUtcMs)
        *g_fixedUtcMs += ms;
    else
        g_nowDays += double(ms) / 86400000.0;
    WallStepSeconds();
}

void setInstant(qint64 utcMs)
{
    const Hold hold(g_lock);
    if (!g_fixed)
        g_tick = monotonic().elapsed();
    else if (g_fixedUtcMs && utcMs > *g_fixedUtcMs)
        g_tick += utcMs - *g_fixedUtcMs;
    g_fixed = true;
    g_nowDays = 0;
    g_fixedUtcMs = utcMs;
    g_fixedStepMs = 0;
    g_steps.clear();
}

void advanceMs(qint64 ms)
{
    const Hold hold(g_lock);
    if (!g_fixed)
        setNow(Now());
    if (g_fixedUtcMs)
        *g_fixedUtcMs += ms;
    else
        g_nowDays += double(ms) / 86400000.0;
    g_tick += ms;
}

void useSystemClock()
{
    const Hold hold(g_lock);
    g_fixed = false;
    g_fixedUtcMs.reset();
    ZoneChanged();
}

int UtcOffsetOf(double days) { return UtcOffsetOf(days, -1); }

int UtcOffsetOf(double days, qint64 steadyMs)
{
    const Hold hold(g_lock);
    const qint64 wall = std::llround((days - 25569.0) * 86400000.0);
    const qint64 now = nowUtcMs();
    OffsetOfReading &cached = g_offsetOfReading;
    if (cached.known && cached.wallMinute == floorDiv(wall, 60000) && cached.nowMinute == floorDiv(now, 60000))
        return cached.seconds + int(WallStepSecondsAt(steadyMs));
    // Each offset in force within a day of the reading that maps it back onto itself; of those, the
    // one whose instant lies nearest now.
    std::optional<qint64> best;
    for (const qint64 probe : {wall - 86400000, wall, wall + 86400000}) {
        const qint64 offset = offsetMsAt(probe);
        if (offsetMsAt(wall - offset) != offset)
            continue;
        if (!best || std::llabs(wall - offset - now) < std::llabs(wall - *best - now))
            best = offset;
    }
    cached = {floorDiv(wall, 60000), floorDiv(now, 60000), int((best ? *best : offsetMsAt(now)) / 1000), true};
    return cached.seconds + int(WallStepSecondsAt(steadyMs));
}

void ZoneChanged()
{
    const Hold hold(g_lock);
    g_zone = ZoneOffset();
    g_offsetOfReading = OffsetOfReading();
}

namespace {
struct Pulse {
    std::mutex lock;
    bool on = false;
    QPointer<QTimer> timer; // on the reader thread
    qint64 lastMs = 0, lastSteady = 0;
    double lastWall = 0;
    Stall last;
    Pause pause;
};
Pulse &pulse()
{
    static Pulse p;
    return p;
}
} // namespace

qint64 PulseMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool PulseOn()
{
    Pulse &p = pulse();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.on;
}

void StartPulse()
{
    if (!QCoreApplication::instance())
        return;
    Pulse &p = pulse();
    const Moment now = Stamp();
    {
        // From here on: whatever the program did before it counts as no stall.
        const std::lock_guard<std::mutex> hold(p.lock);
        p.lastMs = PulseMs();
        p.lastSteady = now.steadyMs;
        p.lastWall = now.wall;
        if (p.on)
            return;
        p.on = true;
    }
    ReaderThread::Run([] {
        Pulse &q = pulse();
        if (q.timer)
            return;
        auto *timer = new QTimer;
        timer->setInterval(kPulseMs);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [] { Beat(); });
        // Ended on its own thread as that thread ends.
        QObject::connect(ReaderThread::Thread(), &QThread::finished, timer, [timer] { delete timer; }, Qt::DirectConnection);
        timer->start();
        q.timer = timer;
    });
}

void Beat()
{
    Pulse &p = pulse();
    const qint64 now = PulseMs();
    const Moment m = Stamp();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (!p.on)
        return;
    // The beats' own spacing is no time the program did not run.
    if (now - p.lastMs > kStallMs + kPulseMs)
        p.last = Stall{p.last.number + 1, p.lastWall, m.wall, p.lastMs, now, p.lastSteady, m.steadyMs};
    if (now - p.lastMs > kStillMs)
        p.pause = Pause{p.pause.number + 1, p.lastMs, now, p.lastSteady, m.steadyMs};
    // Beats from two threads may cross: the latest stands.
    if (now >= p.lastMs) {
        p.lastMs = now;
        p.lastSteady = m.steadyMs;
        p.lastWall = m.wall;
    }
}

namespace {
// A fixed clock moved on `ms` while the program did not run: a pause, and a stall when asked.
void heldFixed(qint64 ms, bool stall)
{
    const Moment from = Stamp();
    advanceMs(ms);
    const Moment to = Stamp();
    const qint64 pulseNow = PulseMs();
    Pulse &p = pulse();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (stall)
        p.last = Stall{p.last.number + 1, from.wall, to.wall, pulseNow - ms, pulseNow, from.steadyMs, to.steadyMs};
    p.pause = Pause{p.pause.number + 1, pulseNow - ms, pulseNow, from.steadyMs, to.steadyMs};
    p.lastMs = pulseNow;
    p.lastSteady = to.steadyMs;
    p.lastWall = to.wall;
}
} // namespace

void stallFixed(qint64 ms) { heldFixed(ms, true); }

void pauseFixed(qint64 ms) { heldFixed(ms, false); }

Pause LastPause()
{
    Pulse &p = pulse();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.pause;
}

Stall LastStall()
{
    Pulse &p = pulse();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.last;
}

bool StalledSince(qint64 sinceMs)
{
    Beat();
    const Stall s = LastStall();
    return s.number > 0 && s.toMs > sinceMs;
}

bool isFixed()
{
    const Hold hold(g_lock);
    return g_fixed;
}

} // namespace Clock
