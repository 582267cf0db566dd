#include "intermittentrecords.h"
#include "alarmlog.h"
#include "readingclock.h"
#include "readingoutlets.h"

#include "readingstate.h"

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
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

#include <climits>
#include <cmath>

namespace Acquisition {

namespace {

constexpr std::int32_t kButtonFace = std::int32_t(0x8000000F);
constexpr std::int32_t kWhite = 0xFFFFFF;

bool limitSet(const QString &limit) { return !limit.isEmpty() && limit != QLatin1String("None"); }

double minuteStart(double t) { return std::floor(t * 1440.0 + 1e-7) / 1440.0; }

double pageLength() { return gSamplingRate * vb::Val(gPixelsLength); }

// Set on a port whose last line was cut off: the rest of that line, up to its terminator, is no
// line. Kept with the port, so it goes with it.
constexpr char kCutLine[] = "koraCutLine";

// Reads one line up to the terminator; false when the line did not end in time. The limit holds
// while characters keep coming too: a device that never ends its line must not hold the program.
bool gatherLine(MSComm &p, QString &line)
{
    QElapsedTimer since;
    since.start();
    line.clear();
    p.setInputLen(1);
    while (!line.endsWith(gTerminator)) {
        const qint64 left = kIntermittentLineMs - since.elapsed();
        if (left <= 0)
            return false;
        const QString c = p.Input();
        if (!c.isEmpty()) {
            line += c;
            continue;
        }
        if (!p.WaitForInput(int(left)))
            return false;
    }
    return true;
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
        if (gFormulae[k] == QLatin1String("Linked Parameter"))
            gValues[i] = float(vb::Val(GraphWindows::ValueLabelCaption(slot, curveOf())));
        else
            gValues[i] = FormulaReading(i, k, host);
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
        // The line's values are all in gValues: it is drawn, tested and recorded.
        bool whole() const { return !split || scaled == gNumberOfParameters; }
    };
    auto state = std::make_shared<LineState>();
    steps.push_back([line, state] {
        const QString &text = gIntermittentRecords[line];
        gReadingTime = LineDateTime(General::NextField(text, gDelimiter, state->position));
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
    // One step per field, so that Retry after a value beyond single precision goes on with the
    // next field; the value refused keeps the one before, so the line is neither drawn nor
    // recorded.
    for (int i = 1; i <= gNumberOfParameters; ++i)
        steps.push_back([line, i, state] {
            if (!state->split)
                return;
            const QString field = General::NextField(gIntermittentRecords[line], gDelimiter, state->position);
            const ParameterDefinition &d = gDisplayParameters[i];
            gValues[i] = vb::CSng(vb::Val(field) * d.Gain + d.Offset);
            ++state->scaled;
        });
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

void ForgetCutLine(MSComm *port) { port->setProperty(kCutLine, false); }

namespace {
qint64 lastGatherMs = -1;
}

void MSComm1_OnComm(ReadingHost &host, MSComm *port)
{
    gIntermittentCount = 0;
    if (!port || port->CommEvent() != MSComm::comEvReceive)
        return;
    // The first batch after a stall of the program waited in the port through it: the program
    // records a line at the moment it takes it, and that moment is not the line's.
    const bool waited = Clock::MayDateFromStall(lastGatherMs);
    lastGatherMs = Clock::PulseMs();
    const bool gathered = ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("MSComm1_OnComm"), {
        [&] {
            QElapsedTimer since;
            since.start();
            port->setInputLen(1);
            QString line;
            while (port->InBufferCount() > 0) {
                // A device that never stops sending: the lines after the limit, or beyond the
                // batch's count, are the next event's.
                if (since.elapsed() >= kIntermittentLineMs || gIntermittentCount == SHRT_MAX)
                    return;
                if (!gatherLine(*port, line)) {
                    port->setProperty(kCutLine, true); // a line cut off in the middle is not a reading
                    return;
                }
                if (port->property(kCutLine).toBool()) {
                    port->setProperty(kCutLine, false);
                    continue;
                }
                gIntermittentCount = std::int16_t(gIntermittentCount + 1);
                gIntermittentRecords.ReDimPreserve(gIntermittentCount);
                gIntermittentRecords[gIntermittentCount] = line;
            }
        },
    });
    if (gathered && gIntermittentCount > 0 && waited && SetAsideWaited(host, gIntermittentCount))
        gIntermittentCount = 0;
    else if (gathered && gIntermittentCount > 0)
        IntermittentDataAnalysis(host);
    // The port raises no receive event for what it takes in while one is being handled (the
    // batch's own wait and its event pump): what waits now is the next event's.
    if (port->PortOpen() && port->InBufferCount() > 0)
        QMetaObject::invokeMethod(port, [port] { emit port->OnComm(); }, Qt::QueuedConnection);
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
