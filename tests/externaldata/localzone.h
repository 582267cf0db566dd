#pragma once
// This computer's time zone for one test: a fixed offset east of UTC with no summer time, as the
// C library (and so SQLite's 'localtime') reads it; the zone before is put back at the end.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class LocalZone {
public:
    explicit LocalZone(int hoursEast) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        // POSIX counts the offset west of UTC.
        qputenv("TZ", QByteArray("KRA") + QByteArray::number(-hoursEast));
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};
