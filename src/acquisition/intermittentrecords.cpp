#include "intermittentrecords.h"
#include "alarmlog.h"
#include "fieldvalues.h"
#include "linksilence.h"
#include "readingclock.h"
#include "recordparsers.h"
#include "readingoutlets.h"

#include "readingstate.h"

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/fieldnumber.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace Acquisition {

namespace {

constexpr std::int32_t kButtonFace = std::int32_t(0x8000000F);
constexpr std::int32_t kWhite = 0xFFFFFF;

bool limitSet(const QString &limit) { return !limit.isEmpty() && limit != QLatin1String("None"); }

double minuteStart(double t) { return std::floor(t * 1440.0 + 1e-7) / 1440.0; }

double pageLength() { return gSamplingRate * vb::Val(gPixelsLength); }

// A line as the protocol has it: a date and time first, then one field per device parameter.
bool wholeLine(const QString &line)
{
    if (RecordParsers::DelimiterCount(line, gDelimiter) != gNumberOfParameters)
        return false;
    std::int16_t position = 0;
    try {
        LineDateTime(General::NextField(line, gDelimiter, position));
    } catch (const vb::VbError &) {
        return false;
    }
    return true;
}

// A line the device broke off runs into the next one: the whole line is at its end, from a date
// on. Empty when there is none.
QString lineAfterFragment(const QString &line)
{
    constexpr qsizetype kLongestLooked = 4096;
    const qsizetype from = std::max<qsizetype>(1, line.size() - kLongestLooked);
    // The delimiters left from each place on, counted down as the places pass them.
    const bool oneChar = gDelimiter.size() == 1;
    int left = oneChar ? RecordParsers::DelimiterCount(QStringView(line).mid(from - 1), gDelimiter) : 0;
    for (qsizetype p = from; p < line.size(); ++p) {
        if (oneChar && line.at(p - 1) == gDelimiter.front())
            --left;
        if (oneChar && left != gNumberOfParameters)
            continue;
        if (line.at(p).isDigit() && wholeLine(line.mid(p)))
            return line.mid(p);
    }
    return {};
}

void drawEntry(int i, ReadingHost &host)
{
    ParameterDefinition &d = gDisplayParameters[i];
    const int slot = d.FormIndex;
    const int curves = gNumberOfCurves.contains(slot) ? gNumberOfCurves[slot] : 0;
    const auto curveOf = [&] {
        int c = 1;
        while (c < curves && gGraphParams(c, slot) != i)
            ++c;
        return c;
    };
    if (i > gNumberOfParameters) {
        const int k = i - gNumberOfParameters;
        if (gFormulae[k] == QLatin1String("Linked Parameter")) {
            // A label that shows no number (no value) gives none, never 0.
            const QString caption = GraphWindows::ValueLabelCaption(slot, curveOf());
            const FieldNumber::Reading r = FieldNumber::Read(caption);
            gValues[i] = r.kind == FieldNumber::Kind::Number || r.kind == FieldNumber::Kind::TextAfter
                             ? float(vb::Val(caption))
                             : std::numeric_limits<float>::quiet_NaN();
        } else if (Formula::ReadsNoValue(gFormulae[k], gValues)) {
            // A formula over a parameter without a value has none itself.
            gValues[i] = std::numeric_limits<float>::quiet_NaN();
        } else {
            gValues[i] = FormulaReading(i, k, host);
        }
    }
    if (d.FormIndex == i && gReadingTime >= gNextScrollTime) {
        const double end = gNextScrollTime + pageLength();
        GraphWindows::Picture2_Update(slot, gNextScrollTime, end);
        if (host.SaveData())
            GraphWindows::UpdateScroll(slot, end);
        GraphWindows::WriteDate(slot, gNextScrollTime, end);
        gNextScrollTime = end;
    }
    GraphWindows::WriteValuesToLabels(slot, i, gValues[i]);
    // No line runs to or from a reading without a value.
    if (!std::isnan(gPreviousValues[i]) && !std::isnan(gValues[i]))
        GraphWindows::PlotValue(slot, gLastRecordTime, gReadingTime, gPreviousValues[i], gValues[i], d.min, d.max, d.color,
                                d.Wrapping);
    if (i <= gNumberOfParameters + gNumberOfFormulae) {
        gAlarmOn[i] = limitSet(d.loweralarm) && gValues[i] < float(vb::Val(d.loweralarm));
        AlarmLog::Side side = gAlarmOn[i] ? AlarmLog::Side::Low : AlarmLog::Side::None;
        if (!gAlarmOn[i]) {
            gAlarmOn[i] = limitSet(d.upperalarm) && gValues[i] > float(vb::Val(d.upperalarm));
            if (gAlarmOn[i])
                side = AlarmLog::Side::High;
        }
        AlarmLog::Reading(i, side, gValues[i], gReadingTime);
    }
    const int c = curveOf();
    if (gAlarmOn[i]) {
        const std::int32_t now = GraphWindows::ValueLabelBackColor(slot, c);
        GraphWindows::SetValueLabelBackColor(slot, c, now == kButtonFace ? kWhite : kButtonFace);
        host.ShowAlarmButton(true);
    } else {
        GraphWindows::SetValueLabelBackColor(slot, c, kWhite);
    }
    gPreviousValues[i] = gValues[i];
}

void addLineSteps(int line, ReadingHost &host, std::vector<ErrorTrap::Step> &steps)
{
    struct LineState {
        std::int16_t position = 0;
        bool split = false;
        // Fields scaled; a value refused by the box's Retry leaves the count short.
        int scaled = 0;
        FieldValues::RecordFaults faults;
        // The line's values are all in gValues: it is drawn, tested and recorded.
        bool whole() const { return !split || scaled == gNumberOfParameters; }
    };
    auto state = std::make_shared<LineState>();
    steps.push_back([line, state] {
        const QString &text = gIntermittentRecords[line];
        gReadingTime = LineDateTime(General::NextField(text, gDelimiter, state->position));
        gReadingSteadyMs = -1;
    });
    if (line == 1)
        steps.push_back([] {
            gFileStartTime = minuteStart(gReadingTime);
            gLastRecordTime = gNextScrollTime = gGraphStartTime = gFileStartTime;
        });
    steps.push_back([line, state] {
        const QString &text = gIntermittentRecords[line];
        // Without its terminator the values of the line before stay.
        state->split = !gTerminator.isEmpty() && text.contains(gTerminator);
    });
    // One step per field. A field without a number, or with one a reading cannot hold, gives
    // its parameter no value and is said; the line goes on.
    for (int i = 1; i <= gNumberOfParameters; ++i)
        steps.push_back([line, i, state] {
            if (!state->split)
                return;
            // The fields end at the line's terminator.
            const QString &text = gIntermittentRecords[line];
            const QStringView fields = QStringView(text).left(text.indexOf(gTerminator));
            const QStringView field = General::NextFieldView(fields, gDelimiter, state->position);
            const ParameterDefinition &d = gDisplayParameters[i];
            const FieldValues::Scaled v = FieldValues::Scale(field, d.Gain, d.Offset, true);
            gValues[i] = v.value;
            state->faults.note(i, v.fault, field);
            ++state->scaled;
        });
    steps.push_back([state, &host] { state->faults.say(LinkSource::Device, host); });
    steps.push_back([state, &host] {
        if (!state->whole())
            return;
        const dbase::DataFileState &file = dbase::State();
        const bool recording = host.SaveData() && file.m_MainRecSet && file.m_MainRecSet->isAppending();
        AlarmLog::RecordTo(recording ? file.m_MainCon : nullptr);
    });
    for (int i = 1; i <= gDisplayParameterCount; ++i)
        steps.push_back([i, state, &host] {
            if (state->whole() && gDisplayParameters[i].GraphVisible)
                drawEntry(i, host);
        });
    steps.push_back([state, &host] {
        if (!state->whole())
            return;
        bool any = false;
        for (int i = 1; i <= kMaxParameters; ++i)
            any = any || gAlarmOn[i];
        if (!any)
            host.ShowAlarmButton(false);
    });
    steps.push_back([state] {
        if (state->whole())
            ReadingOutlets::Publish(gReadingTime);
    });
    steps.push_back([state, &host] {
        if (!state->whole())
            return;
        qint64 rowId = 0;
        if (host.SaveData()) {
            AlarmLog::WriteWithRow([] { dbase::AppendLogRow(); }, dbase::State().m_MainCon);
            rowId = dbase::State().m_MainRecSet->writtenId();
        }
        ReadingOutlets::LiveReading(rowId);
    });
    steps.push_back([state, &host] {
        if (state->whole())
            SayRowsWaiting(host);
    });
    steps.push_back([&host] {
        if (gRecordGraphStartTime == gGraphStartTime)
            return;
        ++gRecordFileCounter;
        gRecordFile = gRecordFile.isEmpty() ? vb::Format(gRecordFileCounter, QStringLiteral("000"))
                                            : RollOverName(gRecordFile, gRecordFileCounter);
        gRecordGraphStartTime = gGraphStartTime;
        host.SetStatusPanel(2, CurrentFileText(host));
    });
    steps.push_back([state] {
        if (state->whole())
            gLastRecordTime = gReadingTime;
    });
}

} // namespace

double LineDateTime(const QString &field)
{
    const QString text = field.trimmed();
    const QLocale c = QLocale::c();
    for (const char *format : {"d-MMM-yyyy H:mm:ss", "d/M/yyyy H:mm:ss", "yyyy-MM-dd H:mm:ss", "d-MMM-yyyy H:mm",
                               "d/M/yyyy H:mm", "yyyy-MM-dd H:mm"}) {
        const QDateTime dt = c.toDateTime(text, QString::fromLatin1(format));
        if (dt.isValid())
            return vb::FromDateTime(dt);
    }
    vb::Raise(vb::ErrTypeMismatch);
}

void GatherLines(const std::vector<SerialRoad::Line> &lines, ReadingHost &host)
{
    gIntermittentCount = 0;
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("MSComm1_OnComm"), {
        [&] {
            for (const SerialRoad::Line &l : lines) {
                if (gIntermittentCount == SHRT_MAX)
                    return;
                QString line = l.text;
                // What runs together after a line the device broke off: the whole line at its end
                // is read, and the fragment before it set aside and said. A line that only came
                // slowly is whole.
                if (!wholeLine(line)) {
                    const QString after = lineAfterFragment(line);
                    if (!after.isEmpty()) {
                        line = after;
                        LineFragment(host);
                    } else if (l.cut) {
                        LineFragment(host);
                        continue;
                    }
                }
                gIntermittentCount = std::int16_t(gIntermittentCount + 1);
                gIntermittentRecords.ReDimPreserve(gIntermittentCount);
                gIntermittentRecords[gIntermittentCount] = line + gTerminator;
            }
        },
    });
}

void IntermittentLines(const std::vector<SerialRoad::Line> &lines, ReadingHost &host)
{
    // Lines that waited in the port through a stall of the program: the program records a line at
    // the moment it takes it, and that moment is not the line's.
    std::vector<SerialRoad::Line> fresh;
    int waited = 0;
    for (const SerialRoad::Line &l : lines) {
        if (l.arrival.waited)
            ++waited;
        else
            fresh.push_back(l);
    }
    if (waited > 0 && !SetAsideWaited(host, waited))
        fresh = lines;
    GatherLines(fresh, host);
    if (gIntermittentCount > 0)
        IntermittentDataAnalysis(host);
}

void IntermittentDataAnalysis(ReadingHost &host)
{
    std::vector<ErrorTrap::Step> steps;
    for (int line = 1; line <= gIntermittentCount; ++line)
        addLineSteps(line, host, steps);
    steps.push_back([&host] { host.SetStatusPanel(4, vb::TimeText(gReadingTime)); });
    steps.push_back([] { QCoreApplication::processEvents(); });
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("IntermittentDataAnalysis"), steps);
}

} // namespace Acquisition
