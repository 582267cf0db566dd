#include "vbtimer.h"

#include "clock.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace {
// Time lost beyond this (a message box, a stall) is given up rather than made up in a burst.
constexpr qint64 kMaxLagMs = 1000;
} // namespace

VbTimer::VbTimer(QObject *parent, bool enabled, int interval) : QObject(parent), m_enabled(enabled), m_interval(interval)
{
    connect(&m_timer, &QTimer::timeout, this, &VbTimer::onTimeout);
    m_timer.setTimerType(Qt::PreciseTimer);
    apply();
}

void VbTimer::setEnabled(bool on)
{
    m_enabled = on;
    apply();
}

void VbTimer::setInterval(qint64 ms)
{
    m_interval = ms;
    apply();
}

void VbTimer::setKeepsPace(bool on)
{
    m_keepsPace = on;
    apply();
}

void VbTimer::setTicksElsewhere(std::function<bool()> when)
{
    m_elsewhere = std::move(when);
    apply();
}

void VbTimer::arm(qint64 ms)
{
    // QTimer takes an int; periods beyond it (days of sampling) are clamped, not wrapped.
    m_timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

void VbTimer::apply()
{
    const bool elsewhere = m_elsewhere && m_elsewhere();
    if (m_elsewhere) {
        const bool on = elsewhere && m_enabled && m_interval > 0;
        // Said once a change: the other timer keeps its pace while nothing changes.
        if (on != m_saidOn || (on && m_interval != m_saidInterval)) {
            m_saidOn = on;
            m_saidInterval = m_interval;
            emit Switched(on, m_interval);
        }
    }
    if (!m_enabled || m_interval <= 0 || elsewhere) {
        m_timer.stop();
        return;
    }
    // Keeping pace, each tick is armed on its own once the one before has ended.
    m_timer.setSingleShot(m_keepsPace);
    m_due = Clock::TickMs() + m_interval;
    arm(m_interval);
}

void VbTimer::onTimeout()
{
    if (!m_keepsPace) {
        emit Timer();
        return;
    }
    const qint64 now = Clock::TickMs();
    if (now < m_due) {
        arm(m_due - now);
        return;
    }
    m_due += m_interval;
    const QPointer<VbTimer> alive(this);
    emit Timer();
    // Stopped, restarted or deleted by its own tick: that has set what comes next.
    if (!alive || !m_enabled || m_interval <= 0 || m_timer.isActive())
        return;
    const qint64 after = Clock::TickMs();
    if (after - m_due > kMaxLagMs)
        m_due = after;
    arm(m_due - after);
}
