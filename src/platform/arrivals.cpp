#include "arrivals.h"

#include <algorithm>

void ArrivalStamps::open()
{
    *this = ArrivalStamps();
    read();
}

bool ArrivalStamps::read()
{
    Clock::Beat();
    const qint64 pulse = Clock::PulseMs();
    // A pause of the program that ended since the read before, just now: what this read finds
    // waited through it, whichever thread beat first as the program ran again.
    const Clock::Pause still = Clock::LastPause();
    const bool paused = still.number > m_pauseSeen && pulse - still.toMs < kWakeMs;
    m_pauseSeen = still.number;
    // The reader runs again at once after a stall and reads what waited then: a read well after
    // the stall's end finds what came since.
    const Clock::Stall last = Clock::LastStall();
    const bool stalled = m_readPulse >= 0 && last.number > 0 && last.toMs > m_readPulse && pulse - last.toMs < kWakeMs;
    m_before = m_read;
    m_readBefore = m_readPulse >= 0;
    m_read = Clock::Stamp();
    m_readPulse = pulse;
    m_stillMs = paused ? std::max<qint64>(1, m_read.steadyMs - still.fromSteady) : 0;
    return stalled;
}

qint64 ArrivalStamps::pace() const
{
    // One gap is a pace too: a pause soon after the source began must not lose it.
    if (m_count < 1)
        return 0;
    std::vector<qint64> g(m_gaps.begin(), m_gaps.begin() + m_count);
    std::nth_element(g.begin(), g.begin() + m_count / 2, g.end());
    return g[std::size_t(m_count / 2)];
}

std::vector<Clock::Arrival> ArrivalStamps::spread(int n, bool waited)
{
    std::vector<Clock::Arrival> out;
    if (n <= 0)
        return out;
    out.reserve(std::size_t(n));
    const bool paused = m_readBefore && m_stillMs > 0;
    const qint64 p = pace();
    std::vector<qint64> at(std::size_t(n), m_read.steadyMs);
    if (paused && p > 0 && m_lastRecord >= 0 && m_lastRecord + qint64(n) * p <= m_read.steadyMs) {
        // After a pause of the program the records that came in it came at the source's pace from
        // the last one before it, none before the pause began.
        const qint64 floor = std::max(m_read.steadyMs - m_stillMs, m_before.steadyMs + 1);
        for (int i = 0; i < n; ++i)
            at[std::size_t(i)] = std::min(std::max(m_lastRecord + qint64(i + 1) * p, floor), m_read.steadyMs);
    } else if (paused && n > 1) {
        // Else back from the read at that pace, within the pause.
        qint64 step = std::min(m_stillMs, m_read.steadyMs - m_before.steadyMs) / n;
        if (p > 0)
            step = std::min(step, p);
        for (int i = 0; i < n; ++i)
            at[std::size_t(i)] = m_read.steadyMs - step * (n - 1 - i);
    }
    for (int i = 0; i < n; ++i) {
        const qint64 back = m_read.steadyMs - at[std::size_t(i)];
        out.push_back(Clock::Arrival{Clock::Moment{at[std::size_t(i)], m_read.wall - double(back) / 86400000.0}, waited});
    }
    // The source's pace, from records that came alone in their reads while the program ran.
    if (n == 1 && !waited && !paused) {
        if (m_lastRecord >= 0) {
            const qint64 gap = m_read.steadyMs - m_lastRecord;
            if (gap > 0 && gap < 600000) {
                m_gaps[std::size_t(m_next)] = gap;
                m_next = (m_next + 1) % int(m_gaps.size());
                m_count = std::min(m_count + 1, int(m_gaps.size()));
            }
        }
        m_lastRecord = m_read.steadyMs;
    } else {
        m_lastRecord = out.back().at.steadyMs;
    }
    return out;
}

namespace Arrivals {
namespace {
std::atomic<qint64> g_sent{0}, g_taken{0};
std::atomic<qint64> g_sentMs{-1};
// On the pulse's clock, which tests do not fix: how long a record has been on its way is real time.
std::atomic<qint64> g_sentPulse{-1}, g_takenPulse{-1};
} // namespace
void Sent()
{
    g_sentMs.store(Clock::TickMs(), std::memory_order_relaxed);
    g_sentPulse.store(Clock::PulseMs(), std::memory_order_relaxed);
    g_sent.fetch_add(1, std::memory_order_release);
}
void Taken()
{
    g_takenPulse.store(Clock::PulseMs(), std::memory_order_relaxed);
    g_taken.fetch_add(1, std::memory_order_release);
}
qint64 InFlight() { return g_sent.load(std::memory_order_acquire) - g_taken.load(std::memory_order_acquire); }
qint64 LastSentMs() { return g_sentMs.load(std::memory_order_relaxed); }
bool OnTheirWay(qint64 ms)
{
    if (InFlight() <= 0)
        return false;
    const qint64 now = Clock::PulseMs();
    return now - g_sentPulse.load(std::memory_order_relaxed) < ms || now - g_takenPulse.load(std::memory_order_relaxed) < ms;
}
} // namespace Arrivals
