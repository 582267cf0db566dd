#pragma once
// A timer with the window-control semantics the program is written against: it ticks while it
// is enabled and has a period above 0. A period of 0 (or less) never fires, where a Qt timer
// with period 0 would fire continuously.

#include <QObject>
#include <QTimer>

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

signals:
    void Timer();

private:
    void apply();
    void onTimeout();
    void arm(qint64 ms);
    QTimer m_timer;
    bool m_enabled = false;
    qint64 m_interval = 0;
    bool m_keepsPace = false;
    qint64 m_due = 0; // Clock::TickMs() of the next tick while keeping pace

};
