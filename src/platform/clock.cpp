#include "clock.h"

#include "vb.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace Clock {

namespace {
bool g_fixed = false;
double g_nowDays = 0;
qint64 g_tick = 0;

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
    if (g_fixed)
        return g_nowDays;
    return vb::FromDateTime(QDateTime::currentDateTime());
}

qint64 TickMs() { return g_fixed ? g_tick : monotonic().elapsed(); }

void setNow(double days)
{
    if (!g_fixed)
        g_tick = monotonic().elapsed();
    g_fixed = true;
    g_nowDays = days;
}

void advanceMs(qint64 ms)
{
    if (!g_fixed)
        setNow(Now());
    g_nowDays += double(ms) / 86400000.0;
    g_tick += ms;
}

void useSystemClock() { g_fixed = false; }
bool isFixed() { return g_fixed; }

} // namespace Clock
