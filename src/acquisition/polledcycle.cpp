#include "polledcycle.h"
#include "fieldvalues.h"
#include "linksilence.h"
#include "intermittentrecords.h"
#include "readingclock.h"

#include "readingstate.h"
#include "readingsteps.h"
#include "recordparsers.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Blanks off both ends; line ends stay.
QString trimBlanks(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a) == u' ')
        ++a;
    while (b > a && s.at(b - 1) == u' ')
        --b;
    return s.mid(a, b - a);
}

QString trimLineEnds(QString s)
{
    while (s.endsWith(u'\r') || s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

// gTimeOut sampling intervals, in ms.
qint64 timeOutMs()
{
    const double ms = double(gTimeOut) * gSamplingRate * 86400000.0;
    return ms > 0 ? qint64(std::min(ms, double(INT_MAX))) : 0;
}

QString parameterName(int i)
{
    return i >= 1 && i <= gParameters.UBound() && !gParameters[i].name.isEmpty() ? gParameters[i].name : QString::number(i);
}

} // namespace

namespace RecordParsers {

void Requested_data(QString &record, const QStringList &replies)
{
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("Requested_data"), {
        [&] { record = vb::CStr(gReadingTime); },
        [&] {
            // A delimiter in a reply would split it and move the later values.
            for (const QString &reply : replies)
                record += gDelimiter + Acquisition::FieldValues::FieldText(trimLineEnds(reply));
        },
        [&] { record += gTerminator; },
    });
}

void DataTaker_a(QString &record)
{
    const bool complete = record.size() >= 2 &&
                          (record.endsWith(QLatin1String("\r\n")) || record.endsWith(QLatin1String("\n\r")));
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("DataTaker_a"), {
        [&] {
            if (!complete)
                return;
            const int p = int(record.indexOf(gTerminator)) + 1;
            if (!gTerminator.isEmpty() && p > 0 && p < record.size())
                record = record.left(p - 1);
        },
        [&] {
            if (complete && DelimiterCount(record, gDelimiter) == gNumberOfParameters && TimeFieldValid(record))
                record += gTerminator;
        },
    });
}

void DataTaker_b(QString &record)
{
    const bool complete = record.size() >= 4 && record.endsWith(QLatin1String("\r\n\r\n"));
    const QString block = record;
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("DataTaker_b"), {
        [&] {
            if (!complete)
                return;
            QString s = trimBlanks(block).mid(17);
            QString t = trimBlanks(s.mid(5));
            record = t.left(8) + gDelimiter;
            s = t.mid(10);
            while (s.size() > 4) {
                // The value is what follows the delimiter of the line; a line without one repeats
                // the value before it.
                const qsizetype at = gDelimiter.isEmpty() ? -1 : s.indexOf(gDelimiter);
                if (at >= 0) {
                    t = s.mid(at + gDelimiter.size());
                    // The value ends with its line.
                    if (const qsizetype lineEnd = t.indexOf(QLatin1String("\r\n")); lineEnd >= 0)
                        t.truncate(lineEnd);
                    t = trimBlanks(t);
                }
                // Never 0 for a value line without a number: the processor gives it no value.
                record += Acquisition::FieldValues::NumberField(t) + gDelimiter;
                const qsizetype end = s.indexOf(QLatin1String("\r\n"));
                s = end >= 0 ? s.mid(end + 3) : QString();
            }
        },
        [&] {
            if (complete && DelimiterCount(record, gDelimiter) == gNumberOfParameters + 1 && TimeFieldValid(record))
                record += gTerminator;
        },
    });
}

} // namespace RecordParsers

namespace Acquisition {

bool PolledProtocol(const QString &protocol)
{
    using namespace ProtocolName;
    return protocol == SSDas104 || protocol == SentWhenRequested || protocol == DataTakerA || protocol == DataTakerB;
}

int PolledTickMs()
{
    const double half = gSamplingRate * 86400000.0 / 2;
    if (!(half > 100))
        return 100;
    return int(std::min(half, double(INT_MAX)));
}

SerialRoad::Settings SerialRoad::OfSettings()
{
    using namespace ProtocolName;
    Settings s;
    s.port = gPortNumber;
    s.baud = gBaudRate;
    s.dataBits = gDataBits;
    s.parity = gParity;
    s.stopBits = gStopBits;
    s.handshaking = gHandshake;
    // A reply, a logger's line or an S&S line is waited for gTimeOut sampling intervals; a device
    // is never given less than a tenth of a second.
    const qint64 wait = std::max<qint64>(timeOutMs(), 100);
    s.replyMs = wait;
    s.lineMs = std::max<qint64>(wait, 1000);
    // One poll a sampling interval.
    s.pollMs = std::max<qint64>(IntervalMs(), 100);
    if (gProtocol == SentWhenRequested) {
        s.framing = Framing::Requests;
        for (int i = 1; i <= gNumberOfParameters; ++i)
            s.requests << gParameters[i].CommandString;
    } else if (gProtocol == DataTakerA) {
        s.framing = Framing::LineEnds;
    } else if (gProtocol == DataTakerB) {
        s.framing = Framing::Blocks;
    } else if (gProtocol == Intermittent) {
        s.framing = Framing::Intermittent;
        // XON/XOFF, as Start sets it for these lines.
        s.handshaking = MSComm::comXOnXoff;
        s.terminator = gTerminator.toLatin1();
        s.lineMs = kIntermittentLineMs;
    } else {
        s.framing = Framing::CrLines;
    }
    return s;
}

namespace {

// The polled parsers, in the order their rules are tried.
void pollParse(QString &record)
{
    using namespace ProtocolName;
    RecordParsers::CleanUp(record);
    if (gProtocol == Formatted)
        RecordParsers::NationalOilWell(record, nullptr);
    else if (gProtocol == SSDas104)
        RecordParsers::Stewart_stevenson(record);
    else if (gIsTervoHardware)
        RecordParsers::Tervo_ver_3(record);
    else if (gProtocol == DataTakerA)
        RecordParsers::DataTaker_a(record);
    else if (gProtocol == DataTakerB)
        RecordParsers::DataTaker_b(record);
    else if (gProtocol == AnySerial)
        RecordParsers::AnySerialData(record);
}

} // namespace

QString PolledRecord(QString framed)
{
    pollParse(framed);
    return framed;
}

void ProcessPolledRecord(QString framed, ReadingHost &host, const Clock::Arrival &arrival)
{
    ProcessRecord(framed, host, arrival, [](QString &r) { pollParse(r); });
}

PollReading ReadPoll(const SerialRoad::Poll &poll)
{
    PollReading out;
    const auto &replies = poll.replies;
    // The poll's moment is its last reply's. A request left unanswered before it marks the replies
    // that came earlier as of an earlier interval: a row holds values of its own interval.
    int last = -1;
    for (int k = 0; k < int(replies.size()); ++k)
        if (replies[std::size_t(k)].answered)
            last = k;
    int stale = -1; // replies before this index are older than a time-out that came before the moment
    for (int k = 0; k < last; ++k)
        if (!replies[std::size_t(k)].answered)
            stale = k;
    out.anyAnswer = last >= 0;
    out.arrival = Clock::Arrival{last >= 0 ? replies[std::size_t(last)].at : poll.end, false};
    QStringList fields;
    out.quiet.resize(int(replies.size()) + 1);
    const double seconds = double(SerialRoad::OfSettings().replyMs) / 1000.0;
    for (int k = 0; k < int(replies.size()); ++k) {
        const SerialRoad::Reply &r = replies[std::size_t(k)];
        const int i = k + 1;
        const QString request = i <= gParameters.UBound() ? gParameters[i].CommandString : QString();
        if (!r.answered) {
            out.faults << getmsg(QStringLiteral("%1: no answer to \"%2\" within %3 s"), 33911)
                              .arg(parameterName(i), FieldValues::FieldText(trimLineEnds(request)))
                              .arg(seconds);
            fields << QString();
            out.quiet.setBit(i, true);
            continue;
        }
        if (k < stale) {
            out.faults << getmsg(QStringLiteral("%1: its reply came at %2, before the time-out of %3; the reading is of %4, so it "
                                                "holds no value of it"),
                                 33912)
                              .arg(parameterName(i), vb::TimeText(Clock::WholeSecond(r.at.wall)), parameterName(stale + 1),
                                   vb::TimeText(Clock::WholeSecond(out.arrival.at.wall)));
            fields << QString();
            out.quiet.setBit(i, true);
            continue;
        }
        out.arrival.waited = out.arrival.waited || r.waited;
        fields << r.text;
    }
    if (!out.anyAnswer && !out.faults.isEmpty())
        out.lastFault = out.faults.front();
    if (out.anyAnswer || replies.empty()) {
        const double before = gReadingTime;
        gReadingTime = out.arrival.at.wall;
        RecordParsers::Requested_data(out.record, fields);
        gReadingTime = before;
    }
    return out;
}

void ProcessPoll(const PollReading &r, int requests, ReadingHost &host)
{
    // The faults stay in the links' panel until a poll without any: a count there, and every
    // parameter's fault behind it.
    const QString source = LinkSourceName(LinkSource::Device);
    SourceFaults(LinkSource::Device,
                 r.faults.isEmpty() ? QString()
                                    : getmsg(QStringLiteral("%1: %2 of %3 without value"), 33910)
                                          .arg(source)
                                          .arg(r.faults.size())
                                          .arg(requests),
                 r.faults.isEmpty() ? QString()
                                    : getmsg(QStringLiteral("%1, no value: %2"), 33913).arg(source, r.faults.join(QStringLiteral("; "))),
                 host, r.lastFault);
    if (r.record.isEmpty())
        return;
    QString record = r.record;
    // The record is the poll's own, built from its replies; the fields of the replies that give no
    // value are said above.
    ProcessRecord(record, host, r.arrival, [](QString &text) { RecordParsers::CleanUp(text); }, r.quiet);
}

} // namespace Acquisition
