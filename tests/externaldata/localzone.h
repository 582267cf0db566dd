#pragma once
// This computer's time zone for one test, as the C library (and so SQLite's 'localtime') reads
// it: a fixed offset east of UTC with no summer time, or a rule; the zone before is put back at
// the end.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class LocalZone {
public:
    // POSIX counts the offset west of UTC.
    explicit LocalZone(int hoursEast) : LocalZone(QByteArray("KRA") + QByteArray::number(-hoursEast)) {}
    // A POSIX rule, with summer time: "KRA-1KRS,M3.5.0,M10.5.0/3" is an hour east of UTC in
    // winter and two in summer, as central Europe.
    explicit LocalZone(const QByteArray &rule) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", rule);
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
