#include "vbtimer.h"

#include <limits>

VbTimer::VbTimer(QObject *parent, bool enabled, int interval) : QObject(parent), m_enabled(enabled), m_interval(interval)
{
    connect(&m_timer, &QTimer::timeout, this, &VbTimer::Timer);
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

void VbTimer::apply()
{
    if (!m_enabled || m_interval <= 0) {
        m_timer.stop();
        return;
    }
    // QTimer takes an int; periods beyond it (days of sampling) are clamped, not wrapped.
    const qint64 ms = std::min<qint64>(m_interval, std::numeric_limits<int>::max());
    m_timer.start(int(ms));
}
