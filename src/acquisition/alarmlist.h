#pragma once
// The alarms of the links beside the parameters' flags (gAlarmOn): a source down for longer than
// its silence time, with its text, raised when it goes down and ended when data come again. The
// alarms window lists them after the parameters.

#include <QList>
#include <QString>

namespace LinkAlarms {

struct Alarm {
    QString source;
    QString text;
    double since = 0; // the source's last data
};

// A second raise of the same source's alarm changes its text only.
void Raise(const QString &source, const QString &text, double since);
// False when the source had no alarm on.
bool End(const QString &source);
const QList<Alarm> &Active();
// A parameter's alarm flag or a link alarm is on.
bool AnyOn();
void Reset();

} // namespace LinkAlarms
