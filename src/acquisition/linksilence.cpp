#include "linksilence.h"

#include "settings/general.h"
#include "settings/translation.h"

#include <algorithm>
#include <cmath>

namespace Acquisition {

namespace {

struct Silence {
    double lastRecord = -1;     // days; -1 before the first record
    double acquiringSince = -1; // the first tick that found acquisition on; -1 while it is off
    bool said = false;
};

Silence &state()
{
    static Silence s;
    return s;
}

int limitIntervals() { return std::max<int>(1, gTimeOut); }

} // namespace

void LinkRecordArrived(double now, bool acquiring, ReadingHost &host)
{
    Silence &s = state();
    s.lastRecord = now;
    if (acquiring && s.acquiringSince < 0)
        s.acquiringSince = now;
    if (!s.said || !acquiring)
        return;
    s.said = false;
    host.SetStatusPanel(1, getmsg(QStringLiteral("Records come from the device again."), 22761));
}

void CheckLinkSilence(double now, bool acquiring, ReadingHost &host)
{
    Silence &s = state();
    if (!acquiring) {
        // Stopped or paused: the state's own text is what the status bar says now.
        s.acquiringSince = -1;
        s.said = false;
        return;
    }
    if (s.acquiringSince < 0)
        s.acquiringSince = now;
    if (s.said)
        return;
    // In whole milliseconds: days carry rounding that would make an exact limit count as passed.
    const double limitMs = std::round(double(limitIntervals()) * gSamplingRate * 86400000.0);
    const double silentMs = std::round((now - std::max(s.lastRecord, s.acquiringSince)) * 86400000.0);
    if (!(silentMs > limitMs))
        return;
    s.said = true;
    host.SetStatusPanel(1, getmsg(QStringLiteral("No record from the device for %1 s (%2 sampling intervals): check the device and "
                                                 "its line. Acquisition goes on."),
                                  22760)
                               .arg(qint64(silentMs / 1000.0))
                               .arg(limitIntervals()));
}

void ResetLinkSilence() { state() = Silence(); }

} // namespace Acquisition
