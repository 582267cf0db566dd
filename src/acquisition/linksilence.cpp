#include "linksilence.h"

#include "alarmlist.h"
#include "alarmlog.h"
#include "readingclock.h"
#include "readingstate.h"

#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace Acquisition {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr qint64 kExternalTableMs = 60000;
// What a transport may add to a source's own pace (a record a little late on its line).
constexpr double kTransportMarginMs = 1000.0;

struct Watch {
    bool watched = false;
    double watchedSince = -1; // days, as the wall clock showed it
    double lastData = -1;     // days; -1 before the first data
    qint64 watchedSinceMs = 0, lastDataMs = 0; // the same on the steady clock
    qint64 limitMs = 0;       // read when the watch begins
    bool down = false;
    bool recordInHand = false; // arrived and being taken: its time is not yet known
    QString faultSummary, faultDetail;
    QString fieldSummary, fieldDetail; // fields that gave no value
    QString lastFault; // the source answers, but wrongly: how, the last time
    qint64 fragments = 0; // lines cut off before their line end, this run
    qint64 tooLong = 0;   // records dropped for their length, this run
    qint64 longest = 0;   // the longest record taken, when one was dropped
};

struct Supervision {
    std::array<Watch, kLinkSourceCount> watch;
    QString shownSummary, shownDetail;
    std::array<std::int64_t, kLinkSourceCount> leftAside{};
    QString noteSummary, noteDetail;
    quint64 stallSeen = 0; // the last stall the silences were moved past
};

Supervision &state()
{
    static Supervision s;
    return s;
}

Watch &watchOf(LinkSource s) { return state().watch[std::size_t(s)]; }

QString alarmKey(LinkSource s) { return QStringLiteral("link:%1").arg(int(s)); }

QString downText(LinkSource s, const Watch &w, double since)
{
    // A source that answers, but wrongly, is named by what it did last, not only as silent.
    if (!w.lastFault.isEmpty())
        return getmsg(QStringLiteral("%1: no valid data since %2, last fault: %3"), 29767)
            .arg(LinkSourceName(s), vb::TimeText(since), w.lastFault);
    return getmsg(QStringLiteral("%1: no data since %2"), 28200).arg(LinkSourceName(s), vb::TimeText(since));
}

QString downDetail(LinkSource s, const Watch &w)
{
    if (!w.lastFault.isEmpty())
        return getmsg(QStringLiteral("%1 has sent no valid data since %2, longer than its silence time of %3 s; its last fault: %4. Its "
                                     "parameters show no value and readings are recorded without values until data come again."),
                      29768)
            .arg(LinkSourceName(s), ShownFormat(std::max(w.lastData, w.watchedSince), QStringLiteral("dd-mmm-yyyy hh:mm:ss")))
            .arg(double(w.limitMs) / 1000.0)
            .arg(w.lastFault);
    return getmsg(QStringLiteral("%1 has sent no data since %2, longer than its silence time of %3 s: its parameters show no value "
                                 "and readings are recorded without values until data come again."),
                  28201)
        .arg(LinkSourceName(s), ShownFormat(std::max(w.lastData, w.watchedSince), QStringLiteral("dd-mmm-yyyy hh:mm:ss")))
        .arg(double(w.limitMs) / 1000.0);
}

// The status bar's word on every source, said again only when it changes.
void show(ReadingHost &host)
{
    QStringList summary, detail;
    for (int k = 0; k < kLinkSourceCount; ++k) {
        const auto s = LinkSource(k);
        const Watch &w = watchOf(s);
        if (w.down) {
            summary << downText(s, w, SourceDownSince(s));
            detail << downDetail(s, w);
        }
        if (!w.faultSummary.isEmpty()) {
            summary << w.faultSummary;
            detail << (w.faultDetail.isEmpty() ? w.faultSummary : w.faultDetail);
        }
        if (w.fragments > 0) {
            summary << getmsg(QStringLiteral("%1: %2 lines cut off"), 32403).arg(LinkSourceName(s)).arg(w.fragments);
            detail << getmsg(QStringLiteral("%1 sent %2 lines cut off before their line end; each was set aside, and the "
                                            "line after it was read."),
                             32404)
                          .arg(LinkSourceName(s))
                          .arg(w.fragments);
        }
        if (w.tooLong > 0) {
            summary << getmsg(QStringLiteral("%1: %2 records too long"), 32405).arg(LinkSourceName(s)).arg(w.tooLong);
            detail << getmsg(QStringLiteral("A record longer than %1 characters came without its terminator; its text was dropped up to "
                                            "the next terminator. Check the terminator in the serial port settings."),
                             20702)
                          .arg(w.longest);
        }
        if (!w.fieldSummary.isEmpty()) {
            summary << w.fieldSummary;
            detail << (w.fieldDetail.isEmpty() ? w.fieldSummary : w.fieldDetail);
        }
        if (const std::int64_t n = state().leftAside[std::size_t(k)]; n > 0) {
            summary << getmsg(QStringLiteral("%1: %2 left aside"), 32210).arg(LinkSourceName(s)).arg(n);
            detail << getmsg(QStringLiteral("%1 sends records more often than the sampling interval of %2 s: one reading is taken "
                                            "per interval, and %3 records that came between readings were left aside."),
                             32211)
                          .arg(LinkSourceName(s))
                          .arg(gSamplingRate * 86400.0)
                          .arg(n);
        }
    }
    Supervision &st = state();
    if (!st.noteSummary.isEmpty()) {
        summary << st.noteSummary;
        detail << st.noteDetail;
    }
    const QString text = summary.join(QStringLiteral("; "));
    const QString whole = detail.join(QLatin1Char('\n'));
    if (text == st.shownSummary && whole == st.shownDetail)
        return;
    st.shownSummary = text;
    st.shownDetail = whole;
    host.ShowLinks(text, whole);
}

void goDown(LinkSource s, Watch &w, ReadingHost &host)
{
    w.down = true;
    LinkAlarms::Raise(alarmKey(s), downText(s, w, SourceDownSince(s)), SourceDownSince(s));
    AlarmLog::LinkState(LinkSourceName(s), true, SourceDownSince(s));
    host.ShowAlarmIndicators(true);
    host.Beep();
}

void comeUp(Watch &w, LinkSource s, ReadingHost &host)
{
    w.down = false;
    // The span ends with the data that ended it, as the status bar says.
    AlarmLog::LinkState(LinkSourceName(s), false, w.lastData >= 0 ? w.lastData : Clock::Now());
    if (LinkAlarms::End(alarmKey(s)) && !LinkAlarms::AnyOn())
        host.ShowAlarmIndicators(false);
}

void startWatch(LinkSource s, Watch &w, const Clock::Moment &now)
{
    w.watched = true;
    w.watchedSince = now.wall;
    w.watchedSinceMs = now.steadyMs;
    w.limitMs = SilenceMs(s);
}

// The steady moment the source's silence is counted from.
qint64 silentSinceMs(const Watch &w)
{
    return w.lastData >= 0 ? std::max(w.lastDataMs, w.watchedSinceMs) : w.watchedSinceMs;
}

void endWatch(LinkSource s, Watch &w, ReadingHost &host)
{
    if (w.down)
        comeUp(w, s, host);
    w.watched = false;
    w.watchedSince = -1;
    // What it said of its faults belongs to the run that ended.
    w.faultSummary.clear();
    w.faultDetail.clear();
    w.lastFault.clear();
    w.fragments = 0;
    w.tooLong = 0;
    w.fieldSummary.clear();
    w.fieldDetail.clear();
}

} // namespace

LinkSource CurrentSource()
{
    if (gProtocol == ProtocolName::WitsLevel0)
        return LinkSource::Wits;
    if (ProtocolName::IsModbus(gProtocol))
        return LinkSource::Modbus;
    if (gProtocol == ProtocolName::OpcServer)
        return LinkSource::Opc;
    if (gProtocol == ProtocolName::EzTrend || gProtocol == ProtocolName::NuvoHmi)
        return LinkSource::WebPage;
    return LinkSource::Device;
}

QString LinkSourceName(LinkSource s)
{
    switch (s) {
    case LinkSource::Device: return getmsg(QStringLiteral("Serial device"), 28202);
    case LinkSource::Wits: return getmsg(QStringLiteral("WITS in"), 28203);
    case LinkSource::Modbus: return getmsg(QStringLiteral("Modbus"), 28204);
    case LinkSource::Opc: return getmsg(QStringLiteral("OPC"), 28205);
    case LinkSource::WebPage: return getmsg(QStringLiteral("Web page"), 28206);
    case LinkSource::ExternalTable: return getmsg(QStringLiteral("External table"), 28207);
    }
    return {};
}

QString SilenceKey(LinkSource s)
{
    static const char *const keys[kLinkSourceCount] = {"SilenceDevice",  "SilenceWits",    "SilenceModbus",
                                                       "SilenceOpc",     "SilenceWebPage", "SilenceExternalTable"};
    return QString::fromLatin1(keys[int(s)]);
}

qint64 SilenceMs(LinkSource s)
{
    const double seconds = vb::Val(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Protocol"), SilenceKey(s)));
    if (seconds > 0)
        return qint64(std::round(std::min(seconds, 86400.0 * 7) * 1000.0));
    if (s == LinkSource::ExternalTable)
        return kExternalTableMs;
    if (s == LinkSource::Device && gProtocol == ProtocolName::Intermittent)
        return 0;
    // In whole milliseconds: days carry rounding that would make an exact limit count as passed.
    const double intervalMs = std::round(gSamplingRate * kMsPerDay);
    const double ms = std::round(double(std::max<int>(1, gTimeOut)) * gSamplingRate * kMsPerDay);
    // A source that sends once a sampling interval is silent for a whole interval between its
    // records: a shorter silence time would cut a healthy link.
    return qint64(std::clamp(std::max(ms, intervalMs + kTransportMarginMs), 1000.0, 86400000.0 * 7));
}

void SourceAlive(LinkSource s, const Clock::Moment &now, ReadingHost &host)
{
    Watch &w = watchOf(s);
    // Records are taken in the order they came: a late one moves nothing back.
    if (w.lastData >= 0 && now.steadyMs < w.lastDataMs)
        return;
    w.lastData = now.wall;
    w.lastDataMs = now.steadyMs;
    // Records of the protocol's source are taken only while data are acquired: the watch begins
    // with the first of them if no tick has begun it yet.
    if (!w.watched && s == CurrentSource())
        startWatch(s, w, now);
    if (!w.down)
        return;
    comeUp(w, s, host);
    show(host);
}

void SourceFaults(LinkSource s, const QString &summary, const QString &detail, ReadingHost &host, const QString &lastFault)
{
    Watch &w = watchOf(s);
    w.faultSummary = summary;
    w.faultDetail = detail;
    w.lastFault = lastFault;
    show(host);
}

void LineFragment(ReadingHost &host)
{
    // Counted for the run: a watched source's count ends with its watch. (The intermittent lines,
    // never watched, keep theirs.)
    Watch &w = watchOf(CurrentSource());
    ++w.fragments;
    show(host);
}

void RecordTooLong(qint64 longest, ReadingHost &host)
{
    Watch &w = watchOf(CurrentSource());
    ++w.tooLong;
    w.longest = longest;
    show(host);
}

void SourceConnection(LinkSource s, bool up, double now)
{
    AlarmLog::LinkState(getmsg(QStringLiteral("%1: connection lost"), 32402).arg(LinkSourceName(s)), !up, now);
}

void SourceFieldFaults(LinkSource s, const QString &summary, const QString &detail, ReadingHost &host)
{
    Watch &w = watchOf(s);
    w.fieldSummary = summary;
    w.fieldDetail = detail;
    show(host);
}

void WatchSource(LinkSource s, bool on, const Clock::Moment &now, ReadingHost &host)
{
    Watch &w = watchOf(s);
    if (on == w.watched)
        return;
    if (on)
        startWatch(s, w, now);
    else
        endWatch(s, w, host);
    show(host);
}

void SourceRecordInHand(LinkSource s, bool inHand) { watchOf(s).recordInHand = inHand; }

bool SourceDown(LinkSource s) { return watchOf(s).down; }

qint64 SourceDownFromMs(LinkSource s)
{
    const Watch &w = watchOf(s);
    return w.down ? silentSinceMs(w) + w.limitMs : -1;
}

double SourceDownSince(LinkSource s)
{
    const Watch &w = watchOf(s);
    return std::max(w.lastData, w.watchedSince);
}

void LinkRecordArrived(const Clock::Moment &now, bool acquiring, ReadingHost &host)
{
    Watch &w = watchOf(LinkSource::Device);
    // Shown but not processed outside acquisition: it resets the silence, and begins no watch.
    if (!acquiring && !w.watched) {
        w.lastData = now.wall;
        w.lastDataMs = now.steadyMs;
        return;
    }
    if (!acquiring) {
        SourceAlive(LinkSource::Device, now, host);
        return;
    }
    // While acquiring, a record is data once the processor takes a value from it: lines it
    // refuses keep no frozen value shown as live. The watch begins with the first of them.
    if (!w.watched && CurrentSource() == LinkSource::Device)
        startWatch(LinkSource::Device, w, now);
}

void CheckLinkSilence(const Clock::Moment &now, bool acquiring, ReadingHost &host)
{
    // The time the program did not run is no silence of a source: what it sent then waits in
    // the line, and is read now.
    Clock::Beat();
    if (const Clock::Stall stall = Clock::LastStall(); stall.number != state().stallSeen) {
        state().stallSeen = stall.number;
        const qint64 length = stall.toSteady - stall.fromSteady;
        for (Watch &w : state().watch) {
            if (w.lastData >= 0 && w.lastDataMs <= stall.toSteady)
                w.lastDataMs = std::min(w.lastDataMs + length, stall.toSteady);
            if (w.watchedSince >= 0 && w.watchedSinceMs <= stall.toSteady)
                w.watchedSinceMs = std::min(w.watchedSinceMs + length, stall.toSteady);
        }
    }
    if (acquiring)
        SayStall(host);
    // Records a reader has handed over and the window has not taken yet (it was busy) end the
    // silence of the protocol's source they would be judged in, however long the window took: the
    // silence runs from the newest of them. Those that never come (their reader was let go of) hold
    // the judgment back no longer than a second after the last hand-over or take.
    const bool onTheirWay = Arrivals::OnTheirWay(1000);
    const qint64 handedMs = Arrivals::InFlight() > 0 ? Arrivals::LastSentMs() : -1;
    const LinkSource current = CurrentSource();
    for (int k = 0; k < kLinkSourceCount; ++k) {
        const auto s = LinkSource(k);
        if (s == LinkSource::ExternalTable)
            continue; // watched while its reading runs (WatchSource)
        Watch &w = watchOf(s);
        const bool read = acquiring && s == current;
        if (read && !w.watched)
            startWatch(s, w, now);
        else if (!read && w.watched)
            endWatch(s, w, host);
    }
    for (int k = 0; k < kLinkSourceCount; ++k) {
        const auto s = LinkSource(k);
        Watch &w = watchOf(s);
        // A record that has arrived is judged first: the silence it ends is no silence.
        if (!w.watched || w.down || w.limitMs <= 0 || w.recordInHand || (onTheirWay && s == current))
            continue;
        const qint64 since = s == current ? std::max(silentSinceMs(w), handedMs) : silentSinceMs(w);
        if (now.steadyMs - since > w.limitMs)
            goDown(s, w, host);
    }
    show(host);
    // A reading without values once a sampling interval while the protocol's source is down;
    // a source that makes its own readings (a PLC polled each interval) leaves no room for one.
    // The intermittent lines take their records their own way and get none. A reading in hand
    // (a poll waiting for its device) is left to end first: its busy guard is not for this.
    const Watch &protocolSource = watchOf(current);
    const IntervalGate &gate = Gate();
    // A record handed over within the silence time ends the silence: its interval is its own.
    const bool handedLately = handedMs >= 0 && now.steadyMs - handedMs <= protocolSource.limitMs;
    if (!acquiring || !protocolSource.down || protocolSource.recordInHand || onTheirWay || handedLately ||
        gProtocol == ProtocolName::Intermittent || Guard().mReadingBusy || ReadingHeld())
        return;
    // The silence is marked once at the moment it is said; after that each interval it lasts
    // has its reading without values once the interval has ended without a record: one that
    // comes in it is its reading, never a second beside a reading without values.
    if (gate.beforeFirst() || gate.lastReadingMs() < SourceDownFromMs(current)) {
        if (gate.beforeFirst() || gate.slotOf(now.steadyMs, IntervalMs()) > gate.lastSlot())
            ProcessNoValueReading(host, now);
    } else {
        ProcessSilentIntervals(host, now);
    }
}

void ResetLinkSilence()
{
    state() = Supervision();
    state().stallSeen = Clock::LastStall().number;
    LinkAlarms::Reset();
}

void SourceLeftAside(LinkSource s, ReadingHost &host)
{
    // Said at once, then at most a few times a second: a fast source leaves many; the
    // supervision's tick says the latest count.
    static qint64 shownMs = -1;
    const qint64 now = Clock::TickMs();
    if (++state().leftAside[std::size_t(s)] == 1 || shownMs < 0 || now - shownMs >= 250 || now < shownMs) {
        shownMs = now;
        show(host);
    }
}

std::int64_t LeftAside(LinkSource s) { return state().leftAside[std::size_t(s)]; }

void ProgramNote(const QString &summary, const QString &detail, ReadingHost &host)
{
    state().noteSummary = summary;
    state().noteDetail = detail;
    show(host);
}

void ResetReadingCounts(ReadingHost &host)
{
    state().leftAside = {};
    state().noteSummary.clear();
    state().noteDetail.clear();
    show(host);
}

} // namespace Acquisition
