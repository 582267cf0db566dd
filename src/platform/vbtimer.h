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

signals:
    void Timer();

private:
    void apply();
    QTimer m_timer;
    bool m_enabled = false;
    qint64 m_interval = 0;
};
