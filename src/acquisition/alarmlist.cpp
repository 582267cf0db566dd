/*
 * Keeps one list of link alarms for the whole program, at most one per source, which AnyOn
 * combines with the parameters' own flags.
 */
#include "alarmlist.h"

#include "settings/parameters.h"

namespace LinkAlarms {

namespace {
QList<Alarm> &active()
{
    static QList<Alarm> list;
    return list;
}
} // namespace

void Raise(const QString &source, const QString &text, double since)
{
    for (Alarm &a : active())
        if (a.source == source) {
            // Text and time are both replaced, and the alarm keeps its place in the list.
            a.text = text;
            a.since = since;
            return;
        }
    active().push_back({source, text, since});
}

bool End(const QString &source)
{
    return active().removeIf([&](const Alarm &a) { return a.source == source; }) > 0;
}

const QList<Alarm> &Active() { return active(); }

bool AnyOn()
{
    if (!active().isEmpty())
        return true;
    for (int i = 1; i <= kMaxParameters; ++i)
        if (gAlarmOn[i])
            return true;
    return false;
}

void Reset() { active().clear(); }

} // namespace LinkAlarms
