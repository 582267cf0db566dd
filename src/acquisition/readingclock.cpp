#include "readingclock.h"

#include "alarmlog.h"
#include "linksilence.h"

#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <array>
#include <cmath>
#include <limits>

namespace Acquisition {

namespace {

constexpr double kPaceMsPerDay = 86400000.0;

// The gaps between the last records with a value: the source's own pace. A gap of two intervals or
// more is no pace but a pause (a silence, a stall), and is left out.
struct Pace {
    std::array<double, 8> gaps{};
    int count = 0;
    int next = 0;
    double last = -1;
    bool firstOfRun = true;

    void note(double t)
    {
        const double gap = t - last;
        const bool paced = last >= 0 && gap >= 0 && gap < 2 * gSamplingRate;
        last = t;
        if (!paced)
            return;
        gaps[std::size_t(next)] = gap;
        next = (next + 1) % int(gaps.size());
        if (count < int(gaps.size()))
            ++count;
    }
    // The mean of the gaps noted; infinite until two are (one is too rough).
    double period() const
    {
        if (count < 2)
            return std::numeric_limits<double>::infinity();
        double sum = 0;
        for (int k = 0; k < count; ++k)
            sum += gaps[std::size_t(k)];
        return sum / count;
    }
};

Pace &pace()
{
    static Pace p;
    return p;
}

struct StallWord {
    quint64 said = 0;    // the last stall said
    quint64 noRun = 0;   // stalls up to this number belong to no run
    Clock::Stall last;   // the last one said
    int spans = 0;       // stalls said in this run
    std::int64_t waited = 0;
};

StallWord &word()
{
    static StallWord w;
    return w;
}

void showStallWord(ReadingHost &host)
{
    const StallWord &w = word();
    if (w.spans == 0) {
        ProgramNote({}, {}, host);
        return;
    }
    // As the rows bear them: the second each fell in.
    const QString from = vb::TimeText(Clock::WholeSecond(w.last.from)), to = vb::TimeText(Clock::WholeSecond(w.last.to));
    const QString summary = w.waited > 0 ? getmsg(QStringLiteral("No readings from %1 to %2: %3 set aside"), 32201)
                                               .arg(from, to)
                                               .arg(w.waited)
                                         : getmsg(QStringLiteral("No readings from %1 to %2"), 32200).arg(from, to);
    QString detail = getmsg(QStringLiteral("The program did not run from %1 to %2 (it was stopped, or the computer slept or "
                                           "stalled), so it could take no readings then."),
                            32202)
                         .arg(ShownFormat(Clock::WholeSecond(w.last.from), QStringLiteral("dd-mmm-yyyy hh:mm:ss")), to);
    if (w.spans > 1)
        detail += QLatin1Char(' ') + getmsg(QStringLiteral("Spans without readings in this run: %1."), 32203).arg(w.spans);
    if (w.waited > 0)
        detail += QLatin1Char(' ') + getmsg(QStringLiteral("%1 records that waited in the line meanwhile were set aside: the "
                                                            "moment each was sent is not known."),
                                             32204)
                                         .arg(w.waited);
    ProgramNote(summary, detail, host);
}

// The last stall, said now if it has not been; false when it belongs to no run.
bool sayLastStall(ReadingHost &host)
{
    Clock::Beat();
    const Clock::Stall &s = Clock::LastStall();
    StallWord &w = word();
    if (s.number == 0 || s.number <= w.noRun)
        return false;
    if (s.number <= w.said)
        return true;
    w.said = s.number;
    w.last = s;
    ++w.spans;
    // The source's pace is measured anew after it.
    const bool first = pace().firstOfRun;
    pace() = Pace();
    pace().firstOfRun = first;
    // In the alarm log as a link's span: when it began and ended.
    const QString name = getmsg(QStringLiteral("No readings: the program did not run"), 32205);
    AlarmLog::LinkState(name, true, s.from);
    AlarmLog::LinkState(name, false, s.to);
    showStallWord(host);
    // No line runs across the span, and the file shows it: a reading without values where it
    // began, when a reading was due in it. The intermittent lines draw by their own times.
    if (gProtocol != ProtocolName::Intermittent && s.to - gLastRecordTime >= gSamplingRate)
        ProcessNoValueReading(host, std::max(s.from, gLastRecordTime));
    return true;
}

} // namespace

bool TimeGateOpen(double time, bool withValue)
{
    Pace &p = pace();
    if (withValue)
        p.note(time);
    if (p.firstOfRun)
        return true;
    const double gap = time - gLastRecordTime;
    if (!(gap >= gSamplingRate / 2))
        return false;
    const double period = p.period();
    if (!(period < gSamplingRate))
        return true;
    // The record after this one is due a period later: whichever lies nearer the interval's end
    // is the reading.
    const double need = gSamplingRate - period / 2;
    return std::llround(gap * kPaceMsPerDay) >= std::llround(need * kPaceMsPerDay);
}

void ReadingTaken() { pace().firstOfRun = false; }

void ReadingRunStarts()
{
    pace() = Pace();
    word().noRun = Clock::LastStall().number;
}

bool SetAsideWaited(ReadingHost &host, int records)
{
    if (!sayLastStall(host))
        return false;
    word().waited += records;
    showStallWord(host);
    return true;
}

void SayStall(ReadingHost &host) { sayLastStall(host); }

std::int64_t WaitedSetAside() { return word().waited; }

void ResetStallWord(ReadingHost &host)
{
    StallWord &w = word();
    w.spans = 0;
    w.waited = 0;
    ResetReadingCounts(host);
}

void ResetReadingClock()
{
    pace() = Pace();
    word() = StallWord();
    word().noRun = word().said = Clock::LastStall().number;
}

} // namespace Acquisition
