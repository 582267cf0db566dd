#pragma once
// Every live source is supervised here, and only here: its silence time, whether it is down and
// since when, and what it says of its faults. A source that sends nothing for longer than its
// silence time while it is read goes down: its parameters show no value (an empty label, no
// line), a reading without values is recorded once a sampling interval (NULL in the file), the
// status bar names the source and since when, and a link alarm is on until data come again.
// Acquisition goes on; no box stops it.

#include "readingprocessor.h"

#include "platform/clock.h"

#include <QString>

#include <cstdint>

namespace Acquisition {

enum class LinkSource { Device, Wits, Modbus, Opc, WebPage, ExternalTable };
inline constexpr int kLinkSourceCount = 6;

// The source the input protocol reads from: every serial protocol is the device's line.
LinkSource CurrentSource();
// The source's name as the status bar and the alarm say it, in the user's language.
QString LinkSourceName(LinkSource s);
// The key, in section "Protocol", of the source's silence time in whole seconds; 0 or no key
// gives the default: gTimeOut sampling intervals, and never less than one interval and a second,
// for the sources that follow the sampling; a minute for the external table; and none (not
// watched) for the intermittent lines, which are silent by nature.
QString SilenceKey(LinkSource s);
// The source's silence time in ms as the settings give it now; 0 when it is not watched.
qint64 SilenceMs(LinkSource s);

// Data came from the source (a record with at least one value) at `at`.
void SourceAlive(LinkSource s, const Clock::Moment &at, ReadingHost &host);
inline void SourceAlive(LinkSource s, double at, ReadingHost &host) { SourceAlive(s, Clock::MomentOf(at), host); }
// A record of the source has arrived and is being taken (or no longer): until it is, the
// supervision does not judge the source silent.
void SourceRecordInHand(LinkSource s, bool inHand);
// What the source says of its faults: a short text for the status bar and the whole text; both
// empty when all is well. `lastFault`: the source answers, but wrongly, and this is what it did
// last; once it is down, the status bar names that rather than silence alone.
void SourceFaults(LinkSource s, const QString &summary, const QString &detail, ReadingHost &host,
                  const QString &lastFault = QString());
// A line of the protocol's source came cut off before its line end and was set aside (a
// fragment): counted until the source's watch ends, and said with its faults.
void LineFragment(ReadingHost &host);
// A record of the protocol's source grew past the longest taken (`longest` characters) without
// its line end and was dropped up to the next: counted and said as a fragment is, never in a box
// that would stand over the recording.
void RecordTooLong(qint64 longest, ReadingHost &host);
// A connection of the source ended under it (up false) or stands again (up true): the alarm log
// keeps the time it was down, since what its peer sent meanwhile is lost.
void SourceConnection(LinkSource s, bool up, double now);
// What the source's records held in place of values (fields without a number, numbers beyond a
// reading's range), said beside its other faults; both empty when all is well.
void SourceFieldFaults(LinkSource s, const QString &summary, const QString &detail, ReadingHost &host);
// The external table is watched while it is read; the input protocol's source while data are
// acquired.
void WatchSource(LinkSource s, bool on, const Clock::Moment &now, ReadingHost &host);
bool SourceDown(LinkSource s);
// The steady moment the source's silence passed its silence time, while it is down; -1 else.
qint64 SourceDownFromMs(LinkSource s);
// The time of the source's last data (or of the start of its watch when none came).
double SourceDownSince(LinkSource s);

// A record came from the data link at `at`, in any state.
void LinkRecordArrived(const Clock::Moment &at, bool acquiring, ReadingHost &host);
// The supervision's tick: each watched source silent for more than its silence time goes down,
// and while the input protocol's source is down a reading without values is taken once a
// sampling interval. Stopped or paused, the input protocol's source is no longer watched.
// Silences are judged on the steady clock: a step of the wall clock is none.
void CheckLinkSilence(const Clock::Moment &now, bool acquiring, ReadingHost &host);
inline void CheckLinkSilence(double now, bool acquiring, ReadingHost &host) { CheckLinkSilence(Clock::MomentOf(now), acquiring, host); }
// Back to nothing watched and nothing said.
void ResetLinkSilence();

// A record of the source that came between two readings, faster than the sampling, and was left
// aside: counted for the run and said in the links' panel (the count; the whole text in its tool
// tip).
void SourceLeftAside(LinkSource s, ReadingHost &host);
std::int64_t LeftAside(LinkSource s);
// The word on a span in which the program took no readings, beside the sources' (both empty:
// none).
void ProgramNote(const QString &summary, const QString &detail, ReadingHost &host);
// A new run of acquisition: no record left aside yet, and no word on spans without readings.
void ResetReadingCounts(ReadingHost &host);

} // namespace Acquisition
