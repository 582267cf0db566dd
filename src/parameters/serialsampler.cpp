/*
 * Takes up to 15 readings of one parameter from a serial port and keeps their mean; it also works
 * out gain and offset from two points. start closes a data link that holds the port, opens the
 * port and enables the timer; each tick then reads one record, picks one field from it and adds
 * its number to the mean. stop and the tick share m_inTick and m_StopSampling: a stop during a
 * tick only sets the flag, and the tick itself ends the sampling. The port is closed before the
 * link is opened again, as both use the same one.
 */
#include "serialsampler.h"

#include "acquisition/readingstate.h"
#include "drivers/datalink.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"


#include <algorithm>

namespace SerialCalibration {

// Equal readings would divide by zero, so they are refused. Real 0 at reading 1 and real 100 at
// reading 5 give gain 100 / 4 = 25 and offset 0 - 25 × 1 = -25; reading 5 then yields 125 - 25 =
// 100.
bool TwoPoint(double real1, double reading1, double real2, double reading2, double &gain, double &offset)
{
    if (reading2 - reading1 == 0)
        return false;
    gain = (real2 - real1) / (reading2 - reading1);
    offset = real1 - gain * reading1;
    return true;
}

std::optional<RawFeed::Field> PickField(const QString &record, int entry, const QString &delimiter, const QString &terminator)
{
    if (terminator.isEmpty() || !record.contains(terminator))
        return std::nullopt;
    // pos carries the place in the record from one call to the next, so the calls must keep this
    // order. With entry 1, "time;5;7" loses the time and the 5 and yields the 7; a negative entry
    // skips only the time.
    std::int16_t pos = 0;
    General::NextField(record, delimiter, pos); // the time
    for (int i = 0; i < entry; ++i)
        General::NextField(record, delimiter, pos);
    QString field = General::NextField(record, delimiter, pos);
    // The last field runs to the terminator.
    if (const qsizetype end = field.indexOf(terminator); end >= 0)
        field.truncate(end);
    // The text goes along with the number so that Timer1_Timer can name a field it refuses.
    const Acquisition::FieldValues::Raw raw = Acquisition::FieldValues::RawReading(field);
    return RawFeed::Field{field, raw};
}

QString FormattedRecord(QString line, const QString &delimiter, const QString &terminator, int learntLength,
                        int parameterCount)
{
    if (!terminator.isEmpty()) {
        const qsizetype at = line.indexOf(terminator);
        if (at >= 0 && at < line.size() - 1)
            line.truncate(at);
    }
    // Either test is enough to pass. The delimiters equal the parameters in number because the
    // time comes first: a time and three values hold three. With an empty delimiter only the
    // length decides.
    if (line.size() != learntLength && (delimiter.isEmpty() || line.count(delimiter) != parameterCount))
        return QString();
    return line + terminator;
}

} // namespace SerialCalibration

namespace {

// With any other protocol start opens no port and a tick leaves its record empty, in which
// PickField finds nothing.
bool serialProtocol()
{
    return gProtocol == ProtocolName::Formatted || gProtocol == ProtocolName::SentWhenRequested;
}

} // namespace

SerialSampler::SerialSampler(const QString &caption, QObject *parent)
    : QObject(parent), m_caption(caption), m_port(new MSComm(this)), m_timer(new VbTimer(this))
{
    connect(m_timer, &VbTimer::Timer, this, [this] { Timer1_Timer(); });
}

SerialSampler::~SerialSampler()
{
    // A sampler dropped mid-way still hands the port back.
    if (m_sampling) {
        // finish is not used here, as it would emit signals from an object being destroyed.
        m_timer->setEnabled(false);
        if (m_port->PortOpen())
            m_port->setPortOpen(false);
        giveLinkBack();
    }
}

void SerialSampler::start(int entry)
{
    if (m_sampling)
        return;
    m_entry = entry;
    m_timer->setInterval(kTickMs);
    if (serialProtocol()) {
        // The link reads the same port; it stays closed until this sampling ends.
        if (DataLink::DataComOpen()) {
            // The watchdog goes off before the link closes, and giveLinkBack turns it on only
            // after the link is open again.
            DataLink::SetWatchdogEnabled(false);
            DataLink::CloseDataCom();
            m_linkReleased = true;
        }
        try {
            if (m_port->PortOpen())
                m_port->setPortOpen(false);
            m_port->setCommPort(gPortNumber);
            // Baud rate, parity, data bits and stop bits in the order the port expects, such as
            // "9600,N,8,1".
            m_port->setSettings(vb::PlainDecimal(gBaudRate) + QLatin1Char(',') + gParity + QLatin1Char(',') +
                                vb::PlainDecimal(gDataBits) + QLatin1Char(',') + gStopBits);
            m_port->setPortOpen(true);
        } catch (...) {
            // m_sampling is still false, so the destructor would not return the link; it must
            // happen before the error goes on to the caller.
            giveLinkBack();
            throw;
        }
    }
    m_StopSampling = false;
    m_SampleCount = 0;
    m_AverageReading = 0;
    m_refused.reset();
    // Set before the timer runs, because a tick that finds it false returns at once. Old values
    // may stay in m_Samples, since only those up to m_SampleCount are summed.
    m_sampling = true;
    m_timer->setEnabled(true);
    show();
}

void SerialSampler::stop()
{
    if (!m_sampling)
        return;
    // During a tick the port is still being read further up the call stack, so Timer1_Timer calls
    // finish once that reading has returned.
    m_StopSampling = true;
    if (!m_inTick)
        finish();
}

void SerialSampler::show()
{
    // This text and averageReading can differ: after 15 samples the mean covers all 15, the text
    // only the first 14.
    m_shown = vb::CStr(m_AverageReading);
    emit readingShown(m_shown);
}

void SerialSampler::finish()
{
    m_timer->setEnabled(false);
    if (m_port->PortOpen())
        m_port->setPortOpen(false);
    // The mean is shown before each test of the count, so the 15th sample is never shown.
    if (m_SampleCount < kMaxSamples)
        show();
    // The state is cleared and the link returned before finished goes out, so a slot can call
    // start again.
    m_StopSampling = false;
    m_sampling = false;
    giveLinkBack();
    emit finished();
}

void SerialSampler::giveLinkBack()
{
    if (!m_linkReleased)
        return;
    m_linkReleased = false;
    DataLink::OpenDataCom();
    DataLink::SetWatchdogEnabled(true);
}

bool SerialSampler::expired() const { return Clock::TickMs() - m_tickStartMs > m_limitMs; }

bool SerialSampler::readChar(QString &text, bool pump)
{
    m_port->setInputLen(1);
    for (;;) {
        // The port is looked at before the clock, so a character already waiting is taken even
        // past the limit.
        const QString c = m_port->Input();
        if (!c.isEmpty()) {
            text += c;
            return true;
        }
        if (expired())
            return false;
        const qint64 left = m_limitMs - (Clock::TickMs() - m_tickStartMs);
        // The port's data is an event too: the window stays alive and nothing spins.
        if (pump)
            Wait::ForEvents(int(std::clamp<qint64>(left, 1, Wait::kLookMs)));
        else
            m_port->WaitForInput(int(std::clamp<qint64>(left, 1, 100)));
    }
}

void SerialSampler::timeOutMessage()
{
    Dialogs::MsgBox(getmsg(QStringLiteral("Time Out Error, check hardware settings"), 74), Dialogs::vbCritical,
                    getmsg(QStringLiteral("Time Out Error"), 75));
}

// Sampling may begin in the middle of a line, so everything up to the first terminator is dropped
// and the next line is measured. If the first wait runs out, gTimedOut skips the second and the
// length is stored as 0, which still counts as not learnt.
void SerialSampler::learnLength()
{
    QString dropped;
    bool timedOut = false;
    while (!dropped.endsWith(gTerminator) && !m_StopSampling) {
        if (!readChar(dropped, true)) {
            timedOut = true;
            break;
        }
    }
    if (timedOut) {
        gTimedOut = true;
        timeOutMessage();
    }
    QString collected;
    timedOut = false;
    while (!collected.endsWith(gTerminator) && !gTimedOut) {
        if (!readChar(collected, true)) {
            timedOut = true;
            break;
        }
    }
    gFormattedLineLength = std::int16_t(collected.size());
    if (timedOut) {
        gTimedOut = true;
        timeOutMessage();
    }
}

// Reads up to CR LF whatever gTerminator holds; FormattedRecord then looks for the terminator
// inside the line.
QString SerialSampler::readFormatted()
{
    QString line;
    while (line.size() < 2 || !line.endsWith(vb::vbCrLf)) {
        if (!readChar(line, false)) {
            // A line that never ends ends the sampling as a silent requested reply does.
            m_StopSampling = true;
            timeOutMessage();
            return QString();
        }
    }
    return SerialCalibration::FormattedRecord(line, gDelimiter, gTerminator, gFormattedLineLength,
                                              gNumberOfParameters);
}

// Builds a record of the same shape as a formatted line, so PickField serves both protocols:
// replies 5 and 7 with delimiter ";" give the reading time, ";5;7" and the terminator.
QString SerialSampler::readRequested()
{
    QString record = vb::CStr(gReadingTime);
    for (int j = 1; j <= gNumberOfParameters && !gTimedOut; ++j) {
        // Characters left from an earlier reply would otherwise be read as the answer to this
        // command.
        m_port->setInBufferCount(0);
        m_port->Output(gParameters[j].CommandString);
        m_port->setRThreshold(0);
        QString reply;
        while (!m_StopSampling && !reply.endsWith(vb::vbLf)) {
            if (!readChar(reply, true)) {
                // The flag also keeps the remaining parameters from waiting, so the message comes
                // once per tick.
                m_StopSampling = true;
                timeOutMessage();
            }
        }
        while (reply.endsWith(vb::vbCr) || reply.endsWith(vb::vbLf))
            reply.chop(1);
        record += gDelimiter + reply;
    }
    return record + gTerminator;
}

void SerialSampler::Timer1_Timer()
{
    // The waits below pump events, so this tick can fall due again inside one: it is skipped.
    if (m_inTick || !m_sampling)
        return;
    m_inTick = true;
    // Declared outside the steps because each step hands its result to the later ones through
    // them.
    QString record;
    bool take = true;
    std::optional<RawFeed::Field> field;
    ErrorTrap::Run(m_caption, QStringLiteral("Timer1_Timer"), {
        [&] {
            m_tickStartMs = Clock::TickMs();
            // One limit covers all waits of the tick, not each character. The product counts as
            // days: a gTimeOut of 2 and a rate of 1/86400 give 2000 ms.
            m_limitMs = qint64(double(gTimeOut) * gSamplingRate * 86400000.0);
            gReadingTime = Clock::Now();
        },
        [&] {
            if (gProtocol == ProtocolName::Formatted && gFormattedLineLength == 0)
                learnLength();
        },
        [&] {
            if (gProtocol == ProtocolName::Formatted) {
                record = readFormatted();
                take = !record.isEmpty();
            } else if (gProtocol == ProtocolName::SentWhenRequested) {
                record = readRequested();
                // A tick whose replies were not all awaited (one never came, or Stop) holds
                // empty ones: no reading, never a 0 in the mean.
                take = !m_StopSampling;
            }
        },
        [&] { field = SerialCalibration::PickField(record, m_entry, gDelimiter, gTerminator); },
        [&] {
            if (!take || !field)
                return;
            // A field without a number is no sample (never a 0 or a 1 it did not read): counted,
            // and said when the sampling ends.
            if (field->raw.fault != Acquisition::FieldValues::Fault::None) {
                m_refused.note(field->raw.fault, field->text);
                return;
            }
            m_refused.sampleTaken();
            // Samples are stored from index 1, so the count must not pass 15, the array's last
            // index. Samples 2, 4 and 9 give the mean 5.
            if (++m_SampleCount > kMaxSamples)
                return;
            m_Samples[m_SampleCount] = field->raw.value;
            double sum = 0;
            for (int k = 1; k <= m_SampleCount; ++k)
                sum += m_Samples[k];
            m_AverageReading = sum / m_SampleCount;
        },
    });
    m_inTick = false;
    // A sample sets the row of refusals back to 0, so 14 refused fields, one sample and 14 more
    // refused do not end the sampling.
    if (m_StopSampling || m_SampleCount >= kMaxSamples || m_refused.inARow() >= kMaxSamples)
        finish();
    else
        show();
}
