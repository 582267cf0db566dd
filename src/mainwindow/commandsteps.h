#pragma once
// Small pieces the main window's command files share: the hourglass for the length of a
// command, the event pump, and the time of a logData row.

#include "platform/vb.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace MainWindowSteps {

// The hourglass for the length of a command; whatever way the command ends, the normal pointer
// comes back.
class Hourglass {
public:
    Hourglass() = default;
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
    ~Hourglass() { normal(); }
    void show()
    {
        if (!m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        m_on = true;
    }
    void normal()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = false;
};

inline void pumpEvents() { QCoreApplication::processEvents(); }

// A date-time cut down to its whole minute.
inline double wholeMinute(double days) { return std::floor(days * 1440.0 + 1e-7) / 1440.0; }

// The Date and Time of a logData row as a date-time: dates are stored "yyyy-mm-dd"; files
// converted from older ones may hold "dd-mmm-yyyy". Anything else is a type mismatch.
inline double rowDateTime(const QString &dateText, const QString &timeText)
{
    QDate d = QDate::fromString(dateText.trimmed(), Qt::ISODate);
    if (!d.isValid())
        d = QLocale::c().toDate(dateText.trimmed(), QStringLiteral("dd-MMM-yyyy"));
    QTime t = QTime::fromString(timeText.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(timeText.trimmed(), QStringLiteral("H:mm:ss"));
    if (!d.isValid() || !t.isValid())
        vb::Raise(vb::ErrTypeMismatch);
    return vb::DateSerial(d.year(), d.month(), d.day()) + vb::TimeSerial(t.hour(), t.minute(), t.second());
}

} // namespace MainWindowSteps
