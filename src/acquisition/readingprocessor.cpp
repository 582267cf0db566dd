#include "readingprocessor.h"

#include "alarmlog.h"
#include "alarmlist.h"
#include "fieldvalues.h"
#include "linksilence.h"
#include "livesurvey.h"
#include "readingclock.h"
#include "readingoutlets.h"
#include "readingsteps.h"
#include "readingstate.h"
#include "recordparsers.h"

#include "datafile/dbase.h"
#include "drivers/datalink.h"
#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace Acquisition {

namespace {

// The value label colours: the system button face, and white.
constexpr std::int32_t kButtonFace = std::int32_t(0x8000000F);
constexpr std::int32_t kWhite = 0xFFFFFF;

const QString kLinkedParameter = QStringLiteral("Linked Parameter");

using Steps::Abandoned;
using Steps::step;

// A limit is set unless it is exactly "None" or empty; its value is the number it begins with.
bool limitSet(const QString &limit) { return !limit.isEmpty() && limit != QLatin1String("None"); }

// Whether a limit is set and its number, worked out again only when the entry's limit text
// changes: the limits stay for hours while every parameter of every reading is checked against
// them.
struct AlarmLimit {
    QString text;
    double value = 0;
    bool set = false;
    bool known = false;
};
// Two per display entry: lower, upper.
std::vector<AlarmLimit> alarmLimitsSeen;

// The entry's kept limit, read again when its text is another; out of line, as it is rare.
[[gnu::noinline]] const AlarmLimit &refreshAlarmLimit(const QString &limit, std::size_t k)
{
    if (k >= alarmLimitsSeen.size())
        alarmLimitsSeen.resize(k + 1);
    AlarmLimit &l = alarmLimitsSeen[k];
    if (l.known && l.text == limit) {
        l.text = limit; // the same text: share it, so the pointer compare says so next time
        return l;
    }
    // Read before anything is kept: a text that overflows raises again at the next reading.
    const bool set = limitSet(limit);
    const double value = set ? vb::Val(limit) : 0;
    l = AlarmLimit{limit, value, set, true};
    return l;
}

// Whether value is past the entry's limit on `side` (0 lower, 1 upper); an unset limit is never
// passed.
bool beyondLimit(float value, const QString &limit, int entry, int side)
{
    const std::size_t k = std::size_t(entry) * 2 + std::size_t(side);
    const AlarmLimit *l = k < alarmLimitsSeen.size() ? &alarmLimitsSeen[k] : nullptr;
    // The entry's text is normally the very copy kept here: a pointer compare says so.
    if (!l || !l->known || l->text.constData() != limit.constData() || l->text.size() != limit.size())
        l = &refreshAlarmLimit(limit, k);
    if (!l->set)
        return false;
    return side == 0 ? value < float(l->value) : value > float(l->value);
}

double pageLength() { return gSamplingRate * vb::Val(gPixelsLength); }

void parse(QString &record)
{
    using namespace ProtocolName;
    if (gProtocol == Formatted)
        RecordParsers::NationalOilWell(record, nullptr);
    else if (gProtocol == SSDas104)
        RecordParsers::Stewart_stevenson(record);
    else if (gProtocol == Brixa3 || gProtocol == Brixa4 || gProtocol == Brixa5 || gProtocol == NuvoA ||
             gProtocol == NuvoB)
        RecordParsers::Tervo_ver_3(record);
    else if (gProtocol == NationalOilWell)
        RecordParsers::NOWPLC(record);
    else if (gProtocol == EzTrend || gProtocol == NuvoHmi)
        RecordParsers::KVSHoneywellEZtrend(record);
    else if (gProtocol == AnySerial)
        RecordParsers::AnySerialData(record);
}

// The next field of the record, scaled, as the value of device parameter i: no value (NaN) when
// the field holds no number, or a number a reading cannot hold once scaled; the fault is noted.
void scale(QStringView record, std::int16_t &position, int i, FieldValues::RecordFaults &faults, bool quiet)
{
    const QStringView field = General::NextFieldView(record, gDelimiter, position);
    const ParameterDefinition &p = gParameters[i];
    // Gain and offset are taken at single precision.
    const FieldValues::Scaled v = FieldValues::Scale(field, double(vb::CSng(p.Gain)), double(vb::CSng(p.Offset)),
                                                     !quiet && !FieldValues::EmptyIsNoValue(gProtocol));
    gValues[i] = v.value;
    faults.note(i, v.fault, field);
}

// The mean of the last gSmoothValue(i) scaled readings; the buffer starts with zeros. The buffer
// changes only once the mean is known to be a Single.
void smooth(int i)
{
    const int n = gSmoothValue[i];
    if (n < 1 || n > gSmoothBuffer.UBound2())
        vb::Raise(vb::ErrSubscript);
    // No value stays no value and keeps out of the mean.
    if (std::isnan(gValues[i]))
        return;
    const float newest = vb::CSng(double(gValues[i]));
    double sum = 0;
    for (int k = 2; k <= n; ++k)
        sum += gSmoothBuffer(i, k);
    sum += newest;
    const float mean = vb::CSng(sum / n);
    for (int k = 2; k <= n; ++k)
        gSmoothBuffer(i, k - 1) = gSmoothBuffer(i, k);
    gSmoothBuffer(i, n) = newest;
    gValues[i] = mean;
}

// A graph-visible device value that moved by the sensitivity share of its scale takes the reading.
bool movedEnough(int i)
{
    if (!gDisplayParameters[i].GraphVisible)
        return false;
    const float span = float(gParameters[i].max - gParameters[i].min);
    if (span == 0)
        vb::Raise(vb::ErrDivisionByZero);
    const float change = std::fabs((gValues[i] - gPreviousValues[i]) / span);
    return float(gSensitivityCriterion * 0.01) <= change;
}

// Curve of display entry i in its slot (the last curve when none shows it).
int curveOf(int i, int slot)
{
    const int curves = gNumberOfCurves.contains(slot) ? gNumberOfCurves[slot] : 0;
    int c = 1;
    while (c < curves && gGraphParams(c, slot) != i)
        ++c;
    return c;
}

void drawEntry(int i, ReadingHost &host)
{
    ParameterDefinition &d = gDisplayParameters[i];
    const int slot = d.FormIndex;
    const int formulaCount = gNumberOfFormulae;

    // Formula parameters are worked out only when they are drawn.
    if (i > gNumberOfParameters) {
        const int k = i - gNumberOfParameters;
        step([&] {
            if (gFormulae[k] == kLinkedParameter)
                return;
            // A formula over a parameter without a value, measured or worked out, has none itself
            // (read as text, no value would count 0).
            if (Formula::ReadsNoValue(gFormulae[k], gValues)) {
                gValues[i] = std::numeric_limits<float>::quiet_NaN();
                return;
            }
            gValues[i] = FormulaReading(i, k, host);
        });
    }
    // Page end, once per window: through the entry on its first curve.
    step([&] {
        if (gGraphParams(1, slot) == i && gReadingTime >= gNextScrollTime) {
            const double toTime = gNextScrollTime + pageLength();
            GraphWindows::Picture2_Update(slot, gNextScrollTime, toTime);
            if (host.SaveData())
                GraphWindows::UpdateScroll(slot, toTime);
        }
    });
    step([&] { GraphWindows::WriteValuesToLabels(slot, i, gValues[i]); });
    step([&] {
        if (Guard().mFirstReading) {
            gLastRecordTime = gReadingTime;
            gPreviousValues[i] = gValues[i];
        }
    });
    step([&] {
        // No line runs to or from a reading without a value.
        if (std::isnan(gPreviousValues[i]) || std::isnan(gValues[i]))
            return;
        GraphWindows::PlotValue(slot, gLastRecordTime, gReadingTime, gPreviousValues[i], gValues[i], d.min, d.max,
                                d.color, d.Wrapping);
    });
    step([&] {
        if (i > gNumberOfParameters + formulaCount)
            return;
        gAlarmOn[i] = beyondLimit(gValues[i], d.loweralarm, i, 0);
        AlarmLog::Side side = gAlarmOn[i] ? AlarmLog::Side::Low : AlarmLog::Side::None;
        if (!gAlarmOn[i]) {
            gAlarmOn[i] = beyondLimit(gValues[i], d.upperalarm, i, 1);
            if (gAlarmOn[i])
                side = AlarmLog::Side::High;
        }
        AlarmLog::Reading(i, side, gValues[i], gReadingTime);
    });
    step([&] {
        const int c = curveOf(i, slot);
        if (gAlarmOn[i]) {
            const std::int32_t now = GraphWindows::ValueLabelBackColor(slot, c);
            GraphWindows::SetValueLabelBackColor(slot, c, now == kButtonFace ? kWhite : kButtonFace);
            host.ShowAlarmIndicators(true);
            host.Beep();
        } else {
            GraphWindows::SetValueLabelBackColor(slot, c, kWhite);
        }
    });
    step([&] { gPreviousValues[i] = gValues[i]; });
}

// The last taken reading was one without values (its source was down): the next record that
// holds a value is taken whatever the time gate says, so the first data after a silence are
// never dropped.
bool lastTakenWithoutValues = false;

// A faster source's latest record of the interval under way, held until it is known to be its
// interval's last: its values as scaled and smoothed, and its moment.
struct HeldReading {
    bool on = false;
    Clock::Moment at;
    std::vector<float> values; // device parameters 1..n
    bool anyValue = true;
    ReadingHost *host = nullptr;
};
HeldReading held;

// The moment of the reading being taken, and since when readings are recorded: a record that came
// before recording was switched on is no row of it.
Clock::Moment readingAt;
qint64 recordingFrom = std::numeric_limits<qint64>::min();

// What the links' panel says of formatted lines refused for their length, while it says it.
QString lineRefusalSaid;

// A device whose blank-delimited lines change length (a value that gains a digit) has every line
// refused from then on: said where the links are, so a frozen value is never taken for a live one.
void sayLineRefusal(bool accepted, ReadingHost &host)
{
    const LinkSource source = CurrentSource();
    const int length = RecordParsers::RefusedLineLength();
    if (!accepted && gProtocol == ProtocolName::Formatted && length >= 0) {
        const QString summary = getmsg(QStringLiteral("%1: lines refused"), 29600).arg(LinkSourceName(source));
        if (summary == lineRefusalSaid)
            return;
        lineRefusalSaid = summary;
        SourceFaults(source,
                     summary,
                     getmsg(QStringLiteral("%1 sends lines of %2 characters where %3 were measured at the start: lines whose "
                                           "fields are parted by a blank must keep one length, so they are not taken. Pause "
                                           "and resume to measure the lines anew."),
                            29601)
                         .arg(LinkSourceName(source))
                         .arg(length)
                         .arg(gFormattedLineLength),
                     host);
    } else if (accepted && !lineRefusalSaid.isEmpty()) {
        lineRefusalSaid.clear();
        SourceFaults(source, {}, {}, host);
    }
}

// No recording name when the graphs moved on: offer to choose one.
void askForRecordingName(ReadingHost &host)
{
    const int answer = Dialogs::MsgBox(getmsg(QStringLiteral("File name not supplied, save the data now?"), 20430),
                                       Dialogs::vbYesNo);
    if (answer != Dialogs::vbYes)
        return;
    // Recording into an open file goes on as it is.
    if (host.RecordToDBPicture() != kRecordingOffPicture)
        return;
    step([&] { host.RecordCommand(); });
    if (gRecordFile.size() > 3) {
        bool open = false;
        step([&] {
            dbase::OpenOrCreateDataFile(gRecordFile);
            open = true;
        });
        if (!open)
            return;
        step([&] { host.SetRecordToDBPicture(kRecordingOnPicture); });
        step([&] { gDataFileName = gRecordFile; });
        step([&] {
            dbase::OpenLogTable();
            RecordingBegins();
            host.SetSaveData(true);
            host.SetSummaryReportEnabled(true);
        });
    } else {
        step([&] {
            host.SetRecordToDBPicture(kRecordingOffPicture);
            host.SetSaveData(false);
        });
    }
}

// How often a box that must not hold up a reading looks again whether one is in hand.
constexpr int kBoxAgainMs = 100;

// A box shown from the event loop once no reading is in hand, so that the readings that come while
// it is open are taken.
void boxWhenNoReadingIsInHand(const QString &text)
{
    QTimer::singleShot(kBoxAgainMs, QCoreApplication::instance(), [text] {
        if (Guard().mReadingBusy || Guard().mEntering) {
            boxWhenNoReadingIsInHand(text);
            return;
        }
        Dialogs::MsgBox(text, Dialogs::vbOKOnly | Dialogs::vbExclamation);
    });
}

// Readings that wait for the recording file (its disk is full, another program keeps it locked, it
// cannot be written) are said in one line of the status bar, not by a box per reading. Past the memory that may be
// spared for them, recording stops, said once, in a box that holds up no reading.
void sayRowsWaiting(ReadingHost &host)
{
    const dbase::WaitingRows waiting = dbase::RowsWaiting();
    if (waiting.beyondMemory) {
        const QString said = dbase::GiveUpWaitingRows();
        if (!said.isEmpty()) {
            host.SetSaveData(false);
            host.SetRecordToDBPicture(kRecordingOffPicture);
            host.SetSummaryReportEnabled(false);
            Guard().mRowsWaitingSaid = getmsg(QStringLiteral("Recording stopped: the readings waiting for %1 were more than memory could hold"), 29387)
                                  .arg(gDataFileName);
            Guard().mRecordingStoppedSaid = true;
            host.ShowRowsWaiting(Guard().mRowsWaitingSaid, said);
            boxWhenNoReadingIsInHand(said);
            return;
        }
    }
    // The file went away, or cannot be written: said once, at once, with the choice of another file.
    if (waiting.fileFails)
        if (const QString notice = dbase::TakeRecordingFileNotice(); !notice.isEmpty())
            host.OfferAnotherRecordingFile(notice);
    if (waiting.line == Guard().mRowsWaitingSaid)
        return;
    Guard().mRowsWaitingSaid = waiting.line;
    Guard().mRecordingStoppedSaid = false;
    host.ShowRowsWaiting(waiting.line, waiting.detail);
}

// The file the alarm log writes to: the recording file while readings are recorded.
void alarmLogFile(ReadingHost &host)
{
    const dbase::DataFileState &file = dbase::State();
    const bool recording = host.SaveData() && file.m_MainRecSet && file.m_MainRecSet->isAppending();
    AlarmLog::RecordTo(recording ? file.m_MainCon : nullptr);
}

void takeReading(ReadingHost &host)
{
    step([&] { alarmLogFile(host); });
    for (int i = 1; i <= gDisplayParameterCount; ++i) {
        if (gDisplayParameters[i].GraphVisible)
            drawEntry(i, host);
    }
    step([] { ReadingOutlets::Publish(gReadingTime); });

    step([&] {
        Guard().mFirstReading = false;
        if (gGraphFormCount >= 1) {
            const double top = GraphWindows::FormUpdatedTime(gGraphFormIndex[1]);
            if (top != 0)
                gGraphStartTime = top;
        }
    });
    step([&] {
        // A link's alarm keeps the indicators on as a parameter's does.
        if (!LinkAlarms::AnyOn())
            host.ShowAlarmIndicators(false);
    });

    qint64 rowId = 0;
    step([&] {
        if (host.SaveData()) {
            // Recording is on with no file open (its opening failed, and said so): it is switched
            // off once, with those words, rather than failing again at every reading.
            if (const dbase::LogTable *t = dbase::State().m_MainRecSet.get(); !t || !t->isAppending()) {
                host.SetSaveData(false);
                host.SetRecordToDBPicture(kRecordingOffPicture);
                vb::Raise(vb::ErrObjectNotSet, getmsg(QStringLiteral("The data file is not open, so no reading is recorded: "), 20900) + gRecordFile);
            }
            // A record that came before recording was switched on is no row of it.
            if (readingAt.steadyMs < recordingFrom)
                return;
            // The row carries the time its reading was taken, however late it goes in.
            AlarmLog::WriteWithRow([] { dbase::AppendLogRow(gReadingTime, gReadingSteadyMs); }, dbase::State().m_MainCon);
            rowId = dbase::State().m_MainRecSet->writtenId();
        }
    });
    step([&] { SayRowsWaiting(host); });
    ReadingOutlets::LiveReading(rowId);

    if (gRecordGraphStartTime != gGraphStartTime) {
        step([&] { ++gRecordFileCounter; });
        if (gRecordFile.isEmpty())
            askForRecordingName(host);
        else
            step([&] { gRecordFile = RollOverName(gRecordFile, gRecordFileCounter); });
        step([&] { gRecordGraphStartTime = gGraphStartTime; });
        step([&] { host.SetStatusPanel(2, CurrentFileText(host)); });
    }

    step([&] {
        if (gReadingTime >= gNextScrollTime)
            gNextScrollTime += pageLength();
        gLastRecordTime = gReadingTime;
    });
}

// What waits a little for the held reading's interval to end, and for the records on their way.
constexpr int kHeldLookMs = 20;
// A record that arrives right at the end is on its way to the window a little longer.
constexpr qint64 kHeldGraceMs = 30;
// Records said to be on their way that never come (a reader let go of) hold nothing longer.
constexpr qint64 kInFlightLimitMs = 1000;

QTimer *heldTimer()
{
    static QPointer<QTimer> t;
    if (!t) {
        t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, [] {
            if (held.on && held.host)
                TakeHeldReadingWhenDue(*held.host);
        });
    }
    return t;
}

void armHeld(qint64 inMs)
{
    if (QCoreApplication::instance())
        heldTimer()->start(int(std::clamp<qint64>(inMs, kHeldLookMs, 600000)));
}

// The held reading taken, inside the guard.
void takeHeld()
{
    if (!held.on)
        return;
    HeldReading h = std::move(held);
    held = HeldReading();
    if (QCoreApplication::instance())
        heldTimer()->stop();
    for (int i = 1; i <= gNumberOfParameters && std::size_t(i) <= h.values.size(); ++i)
        gValues[i] = h.values[std::size_t(i - 1)];
    gReadingTime = h.at.wall;
    gReadingSteadyMs = h.at.steadyMs;
    readingAt = h.at;
    lastTakenWithoutValues = !h.anyValue;
    ReadingTaken(h.at);
    takeReading(*h.host);
    step([&] { h.host->SetStatusPanel(4, vb::TimeText(Clock::WholeSecond(gReadingTime))); });
}

// Before a record or a reading of a later interval is taken: the held one, whose interval that
// ends, goes first.
void takeHeldBefore(const Clock::Moment &at)
{
    if (held.on && Gate().heldIsReading(held.at.steadyMs, at.steadyMs, IntervalMs()))
        takeHeld();
}

// When the held record is taken (or, waiting for the next record in vain, left aside) if no
// record comes first.
qint64 heldDue()
{
    const IntervalGate &gate = Gate();
    return (gate.pending(held.at.steadyMs) ? gate.pendingUntil() : gate.endOf(held.at.steadyMs, IntervalMs())) + kHeldGraceMs;
}

// A record held no longer: a later one of its interval took its place.
void heldLeftAside(ReadingHost &host)
{
    if (!held.on)
        return;
    const bool counted = held.anyValue;
    held = HeldReading();
    if (QCoreApplication::instance())
        heldTimer()->stop();
    if (counted)
        step([&] { SourceLeftAside(CurrentSource(), host); });
}

// A record of a later interval is being taken apart: the held one is its interval's reading when
// this record (its moment judged with the others') shows its interval ended, and goes first, the
// record's own values kept aside meanwhile; else it is left aside.
void settleHeld(const Clock::Arrival &arrival, ReadingHost &host)
{
    if (!held.on)
        return;
    if (!Gate().heldIsReading(held.at.steadyMs, arrival.at.steadyMs, IntervalMs())) {
        heldLeftAside(host);
        return;
    }
    std::vector<float> own(std::size_t(std::max(0, int(gNumberOfParameters))));
    for (int i = 1; i <= gNumberOfParameters; ++i)
        own[std::size_t(i - 1)] = gValues[i];
    takeHeld();
    for (int i = 1; i <= gNumberOfParameters; ++i)
        gValues[i] = own[std::size_t(i - 1)];
    gReadingTime = arrival.at.wall;
}

void hold(const Clock::Arrival &arrival, bool anyValue, ReadingHost &host)
{
    held.on = true;
    held.at = arrival.at;
    held.anyValue = anyValue;
    held.host = &host;
    held.values.assign(std::size_t(std::max(0, int(gNumberOfParameters))), 0.0f);
    for (int i = 1; i <= gNumberOfParameters; ++i)
        held.values[std::size_t(i - 1)] = gValues[i];
    armHeld(heldDue() - Clock::TickMs());
}

} // namespace

void TakeHeldReadingWhenDue(ReadingHost &host)
{
    if (!held.on)
        return;
    const qint64 now = Clock::TickMs();
    const qint64 due = heldDue();
    if (now < due) {
        armHeld(due - now);
        return;
    }
    // Records on their way to the window may belong to the interval still: they go first, however
    // long the window was busy (those that never come hold it back a second at most).
    if (Arrivals::OnTheirWay(kInFlightLimitMs) || Guard().mReadingBusy || Guard().mEntering) {
        armHeld(kHeldLookMs);
        return;
    }
    TakeHeldReading(host);
}

bool RecordAccepted(const QString &record)
{
    const qsizetype end = gTerminator.isEmpty() ? -1 : RecordParsers::FirstIndexOf(record, gTerminator);
    if (end + 1 < 10)
        return false;
    // A short record would take its missing fields from its own start again: the time would be
    // recorded as a measurement.
    return RecordParsers::DelimiterCount(QStringView(record).left(end), gDelimiter) >= gNumberOfParameters;
}

QString RollOverName(const QString &recordFile, int counter)
{
    QString base = recordFile;
    if (base.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        base.chop(4);
    const QString before = QLatin1Char('.') + vb::Format(counter - 1, QStringLiteral("000"));
    if (counter > 1 && base.endsWith(before))
        base.chop(before.size());
    return base + QLatin1Char('.') + vb::Format(counter, QStringLiteral("000")) + QStringLiteral(".mdb");
}

void SayRowsWaiting(ReadingHost &host)
{
    if (host.SaveData()) {
        sayRowsWaiting(host);
        return;
    }
    // Stopped, with rows still waiting for the file: said until they are in.
    const dbase::WaitingRows waiting = dbase::RowsWaiting();
    if (!waiting.line.isEmpty()) {
        if (waiting.line != Guard().mRowsWaitingSaid) {
            Guard().mRowsWaitingSaid = waiting.line;
            Guard().mRecordingStoppedSaid = false;
            host.ShowRowsWaiting(waiting.line, waiting.detail);
        }
    } else if (!Guard().mRowsWaitingSaid.isEmpty() && !Guard().mRecordingStoppedSaid) {
        // Recording was switched off, or the rows that waited are in: nothing waits any more.
        Guard().mRowsWaitingSaid.clear();
        host.ShowRowsWaiting({}, {});
    }
}

QString CurrentFileText(const ReadingHost &host)
{
    const bool receiving = host.SaveData() && !gDataFileName.isEmpty();
    return getmsg(QStringLiteral("Current File: "), 386) + (receiving ? gDataFileName : gRecordFile);
}

void SmoothValue(int i) { smooth(i); }

float FormulaReading(int entry, int k, ReadingHost &host)
{
    try {
        return vb::CSng(Formula::FormulaValue(gFormulae[k], gFormulaParameters[k]));
    } catch (const vb::VbError &e) {
        const std::uint64_t bit = k >= 1 && k <= 64 ? std::uint64_t(1) << (k - 1) : 0;
        if (bit == 0 || !(Guard().mFormulaFaultsShown & bit)) {
            Guard().mFormulaFaultsShown |= bit;
            const QString name = entry >= 1 && entry <= kMaxParameters && !gDisplayParameters[entry].name.isEmpty()
                                     ? gDisplayParameters[entry].name
                                     : gFormulaParameters[k].name;
            host.SetStatusPanel(1, getmsg(QStringLiteral("%1 has no value: its formula %2 gives \"%3\"."), 30771)
                                       .arg(name, Formula::MessageText(gFormulae[k]), ErrorTrap::Shown(e.description())));
        }
        return std::numeric_limits<float>::quiet_NaN();
    }
}

namespace Steps {

void Failed()
{
    const int answer = Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel | Dialogs::vbCritical,
                                       getmsg(QStringLiteral("Acquiring data ... error"), 487));
    Guard().mReadingBusy = false;
    if (answer != Dialogs::vbRetry)
        throw Abandoned{};
}

bool Enter()
{
    ReadingGuard &guard = Guard();
    {
        guard.mEntering = true;
        const auto entered = qScopeGuard([&guard] { guard.mEntering = false; });
        QCoreApplication::processEvents();
    }
    if (gTimedOut) {
        step([] { dbase::CloseLogTable(); });
        return false;
    }
    if (guard.mReadingBusy) {
        guard.mSkippedTicks = std::int16_t(guard.mSkippedTicks + 1);
        if (guard.mSkippedTicks <= 28)
            return false;
    }
    guard.mSkippedTicks = 0;
    guard.mReadingBusy = true;
    return true;
}

void TakeApart(QString &record, ReadingHost &host, const Clock::Arrival &arrival, const QBitArray &quiet)
{
    bool accepted = false;
    bool taken = false;
    bool anyValue = false;
    bool moved = false;
    step([&] { accepted = RecordAccepted(record); });
    // A board whose records never match the parameters set up would draw nothing without a word:
    // the status bar says why, once in a run, and acquisition goes on.
    step([&] {
        const int found = RecordParsers::RefusedDelimiterCount();
        if (accepted || found < 0 || Guard().mRefusalShown)
            return;
        Guard().mRefusalShown = true;
        host.SetStatusPanel(1, getmsg(QStringLiteral("Records refused: a record has %1 delimiters where %2 are expected."), 22640)
                                   .arg(found)
                                   .arg(gNumberOfParameters));
    });
    step([&] { sayLineRefusal(accepted, host); });
    step([&] {
        if (RecordParsers::FragmentSetAside())
            LineFragment(host);
    });
    if (accepted) {
        std::int16_t position = 0;
        // A value refused by the box's Retry has no reading of this record: the one before stays
        // in gValues(i), out of the smoothing, and the reading is not taken.
        bool refused = false;
        // The fields end where the record does: its terminator is no part of the last one.
        const QStringView fields = QStringView(record).left(RecordParsers::FirstIndexOf(record, gTerminator));
        FieldValues::RecordFaults faults;
        step([&] { General::NextFieldView(fields, gDelimiter, position); });
        for (int i = 1; i <= gNumberOfParameters; ++i) {
            bool scaled = false;
            step([&] {
                scale(fields, position, i, faults, i < quiet.size() && quiet.testBit(i));
                scaled = true;
            });
            if (!scaled) {
                refused = true;
                continue;
            }
            // No value stays out of the smoothing.
            if (!std::isnan(gValues[i])) {
                anyValue = true;
                step([&] { smooth(i); });
            }
            step([&] { moved = movedEnough(i) || moved; });
        }
        step([&] { faults.say(CurrentSource(), host); });
        step([&] {
            if (gSurveyTableReady)
                CTCALC::RecordLiveSurveyStation();
        });
        // A rejected record is never drawn or recorded with the values of the one before. The
        // first data after a reading without values are taken at once, as a moved value is.
        IntervalGate::Verdict verdict = IntervalGate::Verdict::Aside;
        step([&] {
            verdict = Gate().offer(arrival.at.steadyMs, IntervalMs(), anyValue, moved || (anyValue && lastTakenWithoutValues));
        });
        if (refused)
            verdict = IntervalGate::Verdict::Aside;
        // A record without any value while the source is down and its silence has its reading
        // without values (a WITS reader saying the silence again) is no reading: the intervals of
        // the silence have theirs as they end, and the record that ends it is its interval's.
        step([&] {
            const qint64 downFrom = SourceDownFromMs(CurrentSource());
            if (!anyValue && downFrom >= 0 && !Gate().beforeFirst() && Gate().lastReadingMs() >= downFrom)
                verdict = IntervalGate::Verdict::Aside;
        });
        switch (verdict) {
        case IntervalGate::Verdict::Take:
            // A record held is its interval's reading when this one's interval is later, else
            // not after all.
            settleHeld(arrival, host);
            taken = true;
            break;
        case IntervalGate::Verdict::Hold:
            settleHeld(arrival, host);
            hold(arrival, anyValue, host);
            break;
        case IntervalGate::Verdict::Aside:
            // One reading per interval: what came between is counted where the links are said.
            if (anyValue && !refused)
                step([&] { SourceLeftAside(CurrentSource(), host); });
            break;
        }
        // The source is alive when a record of it holds a value.
        if (anyValue)
            step([&] { SourceAlive(CurrentSource(), arrival.at, host); });
    }
    if (taken) {
        // A record without any value (a source that says its own silence) is a reading without
        // values too: the record that ends the silence comes within the time gate of it.
        lastTakenWithoutValues = !anyValue;
        ReadingTaken(arrival.at);
        readingAt = arrival.at;
        gReadingSteadyMs = arrival.at.steadyMs;
        takeReading(host);
    }

    if (taken || !held.on)
        step([&] { host.SetStatusPanel(4, vb::TimeText(Clock::WholeSecond(gReadingTime))); });
    QCoreApplication::processEvents();
    Guard().mReadingBusy = false;
}

} // namespace Steps

namespace {

// A reading without values at `when`, inside the reading guard.
void takeNoValue(ReadingHost &host, const Clock::Moment &when)
{
    takeHeldBefore(when);
    gReadingTime = when.wall;
    for (int i = 1; i <= gNumberOfParameters; ++i)
        gValues[i] = std::numeric_limits<float>::quiet_NaN();
    lastTakenWithoutValues = true;
    ReadingTaken(when, false);
    readingAt = when;
    gReadingSteadyMs = when.steadyMs;
    takeReading(host);
    step([&] { host.SetStatusPanel(4, vb::TimeText(Clock::WholeSecond(gReadingTime))); });
}

// While the protocol's source is down and its silence has its reading without values: one for
// each interval since the last reading that has ended by `upTo`, under the interval's last
// moment. An interval still under way gets none yet: a record may come in it, and is then its
// reading.
void takeSilentIntervals(ReadingHost &host, const Clock::Moment &upTo)
{
    if (gProtocol == ProtocolName::Intermittent)
        return;
    const qint64 downFrom = SourceDownFromMs(CurrentSource());
    const qint64 interval = IntervalMs();
    for (;;) {
        const IntervalGate &gate = Gate();
        if (downFrom < 0 || gate.beforeFirst() || gate.lastReadingMs() < downFrom)
            return;
        const qint64 end = gate.endOf(gate.lastReadingMs(), interval) + interval;
        if (end > upTo.steadyMs)
            return;
        const qint64 at = end - 1;
        takeNoValue(host, Clock::Moment{at, upTo.wall - double(upTo.steadyMs - at) / 86400000.0});
    }
}

} // namespace

bool ProcessNoValueReading(ReadingHost &host, std::optional<Clock::Moment> at)
{
    try {
        if (!Steps::Enter())
            return false;
        takeNoValue(host, at ? *at : Clock::Stamp());
        Guard().mReadingBusy = false;
    } catch (const Abandoned &) {
        // The box has freed the guard already.
    }
    return true;
}

void ProcessSilentIntervals(ReadingHost &host, const Clock::Moment &now)
{
    try {
        if (!Steps::Enter())
            return;
        takeSilentIntervals(host, now);
        Guard().mReadingBusy = false;
    } catch (const Abandoned &) {
        // The box has freed the guard already.
    }
}

void ParseRecord(QString &record) { parse(record); }

void ProcessRecord(QString &record, ReadingHost &host, const Clock::Arrival &arrival, const std::function<void(QString &)> &parser,
                   const QBitArray &quiet)
{
    // Sent at a moment the program did not see: never stamped with the time it is read at.
    if (arrival.waited && SetAsideWaited(host))
        return;
    // A stall before it is said, and marked, ahead of it.
    SayStall(host);
    try {
        if (!Steps::Enter())
            return;
        // The reading held for an interval that this record shows has ended is taken first, and
        // so are the intervals of a silence that ended before it came.
        takeHeldBefore(arrival.at);
        takeSilentIntervals(host, arrival.at);
        gReadingTime = arrival.at.wall;
        step([&] { parser(record); });
        Steps::TakeApart(record, host, arrival, quiet);
    } catch (const Abandoned &) {
        // The box has freed the guard already.
    }
}

void ProcessDataComRecord(QString &record, ReadingHost &host, const Clock::Arrival &arrival)
{
    ProcessRecord(record, host, arrival, [](QString &r) { parse(r); });
}

void ProcessDataComRecord(QString &record, ReadingHost &host) { ProcessDataComRecord(record, host, Clock::Arrival{Clock::Stamp(), false}); }

void TakeHeldReading(ReadingHost &host)
{
    if (!held.on)
        return;
    try {
        // The run's second record that no later one showed to have an interval of its own is none.
        if (Gate().pending(held.at.steadyMs)) {
            heldLeftAside(host);
            return;
        }
        if (Guard().mReadingBusy) {
            // Inside a reading (Stop from its box): taken as the reading's own step.
            takeHeld();
            return;
        }
        Guard().mReadingBusy = true;
        takeHeld();
        Guard().mReadingBusy = false;
    } catch (const Abandoned &) {
        // The box has freed the guard already.
    }
}

bool ReadingHeld() { return held.on; }

void RecordingBegins() { recordingFrom = Clock::TickMs(); }

void ForgetHeldReading()
{
    recordingFrom = std::numeric_limits<qint64>::min();
    held = HeldReading();
    if (QCoreApplication::instance())
        heldTimer()->stop();
}

} // namespace Acquisition
