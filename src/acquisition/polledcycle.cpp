#include "polledcycle.h"
#include "fieldvalues.h"

#include "readingclock.h"

#include "readingstate.h"
#include "readingsteps.h"
#include "recordparsers.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>

namespace {

// How long a poll may wait for its device: gTimeOut sampling intervals, counted on the wall
// clock from the start of the poll.
class Deadline {
public:
    Deadline()
    {
        const double ms = double(gTimeOut) * gSamplingRate * 86400000.0;
        m_limit = ms > 0 ? qint64(std::min(ms, double(INT_MAX))) : 0;
        m_since.start();
    }
    qint64 left() const { return m_limit - m_since.elapsed(); }
    bool passed() const { return left() <= 0; }

private:
    QElapsedTimer m_since;
    qint64 m_limit = 0;
};

MSComm &requireOpenPort(MSComm *port)
{
    if (!port)
        vb::Raise(MSComm::ErrPortNotOpen);
    return *port;
}

enum class Pump { No, Yes };

// One character from the port, waiting for it until the deadline; empty when none came in time
// (or, while events run, when gTimedOut was set meanwhile, or when the device went away: the
// port's loss is said and the port opened again by its owner).
QString readOne(MSComm &p, const Deadline &d, Pump pump)
{
    p.setInputLen(1);
    for (;;) {
        if (!p.PortOpen())
            return {};
        const QString c = p.Input();
        if (!c.isEmpty())
            return c;
        const qint64 left = d.left();
        if (left <= 0)
            return {};
        if (pump == Pump::Yes) {
            Wait::Until([&] { return gTimedOut || !p.PortOpen() || p.InBufferCount() > 0; }, int(left));
            if (gTimedOut)
                return {};
        } else {
            p.WaitForInput(int(left));
        }
    }
}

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

void timeOutBox(const QString &text, int number)
{
    Dialogs::MsgBox(getmsg(text, number), Dialogs::vbOKOnly | Dialogs::vbCritical,
                    getmsg(QStringLiteral("Time Out Error"), 75));
}

// The most characters the logger readers take for one line or block before giving up.
constexpr int kLineReads = 2100;
constexpr int kBlockReads = 71000;

} // namespace

namespace RecordParsers {

void Requested_data(QString &record, MSComm *port)
{
    Deadline deadline;
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("Requested_data"), {
        [&] { record = vb::CStr(gReadingTime); },
        [&] {
            MSComm &p = requireOpenPort(port);
            for (int i = 1; i <= gNumberOfParameters; ++i) {
                Wait::Ms(210);
                if (gTimedOut || !p.PortOpen()) {
                    record.clear();
                    return;
                }
                QString reply;
                p.setInBufferCount(0);
                p.Output(gParameters[i].CommandString);
                p.setRThreshold(0);
                p.setInputLen(1);
                // The reply is awaited without letting events run, at most until the deadline.
                while (!reply.endsWith(u'\n') && !gTimedOut) {
                    reply += readOne(p, deadline, Pump::No);
                    if (!p.PortOpen()) {
                        // The device went away: this poll has no reading.
                        record.clear();
                        return;
                    }
                    if (deadline.passed()) {
                        gTimedOut = true;
                        timeOutBox(QStringLiteral("Time Out Error, check hardware settings"), 74);
                    }
                }
                // A delimiter in the reply would split it and move the later values.
                record += gDelimiter + Acquisition::FieldValues::FieldText(trimLineEnds(reply));
            }
        },
        [] { QCoreApplication::processEvents(); },
        [&] { record += gTerminator; },
        [&] {
            if (gTimedOut)
                record.clear();
        },
    });
}

void DataTaker_a(QString &record, MSComm *port)
{
    Deadline deadline;
    bool complete = false;
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("DataTaker_a"), {
        [&] {
            MSComm &p = requireOpenPort(port);
            record.clear();
            int reads = 0;
            while (record.size() < 2 ||
                   !(record.endsWith(QLatin1String("\r\n")) || record.endsWith(QLatin1String("\n\r")))) {
                if (record.size() >= 2)
                    QCoreApplication::processEvents();
                // A logger that keeps sending without ending its line holds the tick no longer
                // than one that stops.
                if (deadline.left() < 0)
                    return;
                const QString c = readOne(p, deadline, Pump::Yes);
                if (c.isEmpty())
                    return; // nothing more came in time
                record += c;
                if (record.size() > 2 && ++reads > kLineReads)
                    return;
            }
            complete = true;
        },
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

void DataTaker_b(QString &record, MSComm *port)
{
    if (gTimedOut)
        return;
    Deadline deadline;
    bool complete = false;
    QString block;
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("DataTaker_b"), {
        [&] {
            MSComm &p = requireOpenPort(port);
            record.clear();
            int reads = 0;
            while (record.size() < 4 || !record.endsWith(QLatin1String("\r\n\r\n"))) {
                if (record.size() >= 4) {
                    QCoreApplication::processEvents();
                    if (gTimedOut)
                        return;
                }
                if (deadline.left() < 0)
                    return;
                const QString c = readOne(p, deadline, Pump::Yes);
                if (c.isEmpty())
                    return;
                record += c;
                if (record.size() > 4 && ++reads > kBlockReads)
                    return;
            }
            complete = true;
            block = record;
        },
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

using Steps::Abandoned;
using Steps::step;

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

namespace {

// The polled parsers, in the order their rules are tried.
void pollParse(QString &record, MSComm *port)
{
    using namespace ProtocolName;
    if (gProtocol == Formatted)
        RecordParsers::NationalOilWell(record, port);
    else if (gProtocol == SSDas104)
        RecordParsers::Stewart_stevenson(record, port);
    else if (gIsTervoHardware)
        RecordParsers::Tervo_ver_3(record);
    else if (gProtocol == SentWhenRequested)
        RecordParsers::Requested_data(record, port);
    else if (gProtocol == DataTakerA)
        RecordParsers::DataTaker_a(record, port);
    else if (gProtocol == DataTakerB)
        RecordParsers::DataTaker_b(record, port);
    else if (gProtocol == AnySerial)
        RecordParsers::AnySerialData(record);
}

} // namespace

void PollRecord(QString &record, MSComm *port)
{
    record.clear();
    RecordParsers::CleanUp(record);
    pollParse(record, port);
}

namespace {
// The instrument of "S&S DAS 104" pushes its lines, read at each tick: the port's last read.
qint64 lastLineReadMs = -1;

// Just after a stall of the program the lines waiting in the port were sent at moments it did not
// see: they are set aside, counted, and the tick takes nothing. False when none waited.
bool setAsideWaitedLines(ReadingHost &host, MSComm *port)
{
    const bool waited = Clock::StalledSince(lastLineReadMs);
    lastLineReadMs = Clock::PulseMs();
    if (!waited || !port || !port->PortOpen())
        return false;
    port->WaitForInput(0);
    const int lines = int(port->PeekInput().count(u'\r'));
    if (lines == 0 || !SetAsideWaited(host, lines))
        return false;
    port->setInputLen(0);
    port->Input();
    return true;
}
} // namespace

void Timer1_Timer(ReadingHost &host, MSComm *port)
{
    try {
        if (gProtocol == ProtocolName::SSDas104 && setAsideWaitedLines(host, port))
            return;
        if (!Steps::Enter())
            return;
        QString record;
        gReadingTime = Clock::Now();
        gReadingSteadyMs = -1;
        const qint64 askedMs = Clock::PulseMs();
        step([&] { RecordParsers::CleanUp(record); });
        step([&] { pollParse(record, port); });
        // The program stalled while it asked: the answers came at moments it did not see, the
        // reading's time is not theirs.
        if (Clock::StalledSince(askedMs) && SetAsideWaited(host)) {
            Guard().mReadingBusy = false;
            return;
        }
        Steps::TakeApart(record, host, Clock::Arrival{Clock::Stamp(), false});
    } catch (const Abandoned &) {
        // The box has freed the guard already.
    }
}

} // namespace Acquisition
