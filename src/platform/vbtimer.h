#pragma once
// A timer with the window-control semantics the program is written against: it ticks while it
// is enabled and has a period above 0. A period of 0 (or less) never fires, where a Qt timer
// with period 0 would fire continuously.

#include <QObject>
#include <QTimer>

#include <functional>

class VbTimer : public QObject {
    Q_OBJECT
public:
    explicit VbTimer(QObject *parent = nullptr, bool enabled = false, int interval = 0);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    // Milliseconds; setting it restarts the count when the timer runs.
    qint64 Interval() const { return m_interval; }
    void setInterval(qint64 ms);
    // True while the timer is actually counting towards a tick.
    bool isTicking() const { return m_timer.isActive(); }
    // Ticks on a running deadline of the program's clock: tick k is due k periods after the
    // timer was started, a tick that ends past the next one's time is followed at once by it,
    // and no tick comes before its time. A plain Qt timer puts the next tick a whole period
    // after a late one, so the time lost is never made up.
    void setKeepsPace(bool on);
    // While `when` holds, the ticks are another timer's (a reader's, on its own thread): this one
    // keeps the switch and the period and says each change by Switched, and never ticks itself.
    void setTicksElsewhere(std::function<bool()> when);

signals:
    void Timer();
    // The switch or the period changed: `on` while the ticks are another timer's and it is to run.
    void Switched(bool on, qint64 interval);

private:
    void apply();
    void onTimeout();
    void arm(qint64 ms);
    QTimer m_timer;
    bool m_enabled = false;
    qint64 m_interval = 0;
    bool m_keepsPace = false;
    std::function<bool()> m_elsewhere;
    bool m_saidOn = false; // what Switched said last
    qint64 m_saidInterval = 0;
    qint64 m_due = 0; // Clock::TickMs() of the next tick while keeping pace

};
