#include "modbusread.h"

#include "linksilence.h"
#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include "modbusframe.h"

#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/fieldnumber.h"
#include "platform/readerthread.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <climits>
#include <cstring>
#include <utility>

namespace Modbus {

namespace {

QSerialPort::Parity parityOf(const QString &p)
{
    const QString t = p.left(1).toUpper();
    if (t == u'E')
        return QSerialPort::EvenParity;
    if (t == u'O')
        return QSerialPort::OddParity;
    if (t == u'M')
        return QSerialPort::MarkParity;
    if (t == u'S')
        return QSerialPort::SpaceParity;
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopBitsOf(const QString &s)
{
    if (s == QLatin1String("2"))
        return QSerialPort::TwoStop;
    if (s == QLatin1String("1.5"))
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::OneStop;
}

// The data bytes of a request's reply.
int replyBytes(const Request &q) { return IsBitKind(q.kind) ? (q.count + 7) / 8 : 2 * q.count; }

} // namespace

std::vector<Request> PlanRequests(const std::vector<Register> &registers)
{
    std::vector<int> order(registers.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (registers[a].kind != registers[b].kind)
            return registers[a].kind < registers[b].kind;
        if (registers[a].unit != registers[b].unit)
            return registers[a].unit < registers[b].unit;
        return registers[a].address < registers[b].address;
    });
    std::vector<Request> out;
    for (int i : order) {
        const Register &r = registers[i];
        const int end = r.address + r.words(); // one past
        const int limit = IsBitKind(r.kind) ? kMaxBits : kMaxRegisters;
        if (!out.empty()) {
            Request &q = out.back();
            const int qEnd = q.start + q.count;
            if (q.kind == r.kind && q.unit == r.unit && r.address <= qEnd && std::max(qEnd, end) - q.start <= limit) {
                q.count = std::max(qEnd, end) - q.start;
                q.parameters.push_back(i);
                continue;
            }
        }
        out.push_back({r.kind, r.address, r.words(), {i}, r.unit});
    }
    return out;
}

double Decode(const Register &r, const Request &q, const std::vector<quint16> &values)
{
    const std::size_t at = std::size_t(r.address - q.start);
    if (at + std::size_t(r.words()) > values.size())
        throw std::out_of_range("Modbus::Decode");
    return DecodeWords(r, values.data() + at);
}

void TakeReply(Reading &reading, const Request &q, const std::vector<Register> &asked, const std::vector<int> &parameterOf,
               const std::vector<quint16> &words)
{
    if (reading.faults.size() < reading.values.size())
        reading.faults.resize(reading.values.size());
    for (int a : q.parameters) {
        const std::size_t p = std::size_t(parameterOf[std::size_t(a)]);
        const double v = Decode(asked[std::size_t(a)], q, words);
        // A float register that holds no number (a sensor fault, often), or one beyond what a
        // reading holds, has no value: never 0 from the text "nan", never an overflow box.
        if (!std::isfinite(v)) {
            reading.values[p] = std::nullopt;
            reading.faults[p] = getmsg(QStringLiteral("the register holds no number (%1)"), 28131).arg(RegisterText(asked[std::size_t(a)]));
        } else if (!FieldNumber::FitsSingle(v)) {
            reading.values[p] = std::nullopt;
            reading.faults[p] = getmsg(QStringLiteral("%1 is beyond the range of a reading (%2)"), 28132)
                                    .arg(QString::number(v, 'g', 17), RegisterText(asked[std::size_t(a)]));
        } else {
            reading.values[p] = v;
        }
    }
}

QString ExceptionText(int code)
{
    switch (code) {
    case 1: return getmsg(QStringLiteral("illegal function"), 26203);
    case 2: return getmsg(QStringLiteral("illegal data address"), 26204);
    case 3: return getmsg(QStringLiteral("illegal data value"), 26205);
    case 4: return getmsg(QStringLiteral("device failure"), 26206);
    case 6: return getmsg(QStringLiteral("device busy"), 26207);
    case 10: return getmsg(QStringLiteral("gateway path unavailable"), 28111);
    case 11: return getmsg(QStringLiteral("gateway target device failed to respond"), 28112);
    default: break;
    }
    // Any byte may come: it is named as it came, never read as one of the codes above.
    return getmsg(QStringLiteral("exception %1"), 26208)
        .arg(QStringLiteral("0x") + QString::number(code & 0xFF, 16).toUpper().rightJustified(2, u'0'));
}

QString ReadingRecord(const Reading &r, double time)
{
    QString record = vb::TimeText(time);
    record.reserve(record.size() + qsizetype(r.values.size()) * (gDelimiter.size() + 12) + 4);
    for (const std::optional<double> &v : r.values) {
        record += gDelimiter;
        // The shortest text that reads back as the same number (C locale).
        if (v)
            record += QString::number(*v, 'g', QLocale::FloatingPointShortest);
    }
    // The last field closed like the others: an empty one is not read up to the terminator.
    return record + gDelimiter + gTerminator;
}

QString FaultSummary(const Reading &r, const QStringList &names)
{
    QStringList parts;
    if (!r.link.isEmpty())
        return getmsg(QStringLiteral("Modbus: %1"), 28115).arg(QStringList(QStringList{r.link} + r.notes).join(QStringLiteral("; ")));
    for (std::size_t i = 0; i < r.faults.size(); ++i)
        if (!r.faults[i].isEmpty())
            parts << (qsizetype(i) < names.size() ? names[qsizetype(i)] : QString::number(i + 1)) + QStringLiteral(": ") +
                         r.faults[i];
    if (parts.isEmpty())
        return r.notes.isEmpty() ? QString() : getmsg(QStringLiteral("Modbus: %1"), 28115).arg(r.notes.join(QStringLiteral("; ")));
    parts += r.notes;
    return getmsg(QStringLiteral("Modbus, no value: %1"), 26200).arg(parts.join(QStringLiteral("; ")));
}

// ---------------------------------------------------------------- the client

Poller::Link Poller::LinkOfSettings()
{
    Link l;
    l.rtu = gProtocol == ProtocolName::ModbusRtu;
    l.host = gModbusHost;
    l.port = gModbusPort;
    l.device = SerialPaths::DevicePath(gPortNumber);
    l.baud = gBaudRate;
    l.dataBits = gDataBits;
    l.parity = gParity;
    l.stopBits = gStopBits;
    l.unitId = gModbusUnitId;
    const double interval = gSamplingRate * 86400000.0;
    l.timeoutMs = int(std::clamp(double(gTimeOut) * interval, 100.0, double(INT_MAX)));
    // The source's silence time: a device polled once an interval answers about an interval
    // apart, so one interval alone would call it silent whenever a poll comes a little late.
    l.silenceMs = int(std::min<qint64>(Acquisition::SilenceMs(Acquisition::LinkSource::Modbus), INT_MAX));
    l.intervalMs = int(std::clamp(interval, 1.0, double(INT_MAX)));
    return l;
}

std::vector<std::optional<Register>> Poller::RegistersOfSettings()
{
    std::vector<std::optional<Register>> out;
    for (int i = 1; i <= gNumberOfParameters; ++i)
        out.push_back(ParseRegister(gParameters[i].CommandString));
    return out;
}

Poller::Poller(const Link &link, std::vector<std::optional<Register>> registers, QObject *parent)
    : QObject(parent), m_link(link), m_registers(std::move(registers))
{
    if (m_link.silenceMs <= 0)
        m_link.silenceMs = m_link.timeoutMs;
    for (std::size_t i = 0; i < m_registers.size(); ++i) {
        if (!m_registers[i])
            continue;
        m_asked.push_back(*m_registers[i]);
        m_parameterOf.push_back(int(i));
    }
    m_refused.assign(m_asked.size(), false);
    replan();
    m_clock.start();
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] { onWatchdog(); });
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    connect(m_quiet, &QTimer::timeout, this, [this] { proceed(); });
    m_gap = new QTimer(this);
    m_gap->setSingleShot(true);
    m_gap->setTimerType(Qt::PreciseTimer);
    connect(m_gap, &QTimer::timeout, this, [this] { proceed(); });
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setTimerType(Qt::PreciseTimer);
    connect(m_settle, &QTimer::timeout, this, [this] { settled(); });
    if (link.rtu) {
        m_serial = new QSerialPort(this);
        m_serial->setPortName(link.device);
        connect(m_serial, &QSerialPort::readyRead, this, [this] { onBytes(); });
        connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            // A device that went away (an adapter pulled out): closed, and opened again later.
            if (e == QSerialPort::ResourceError || e == QSerialPort::PermissionError)
                onClosed(getmsg(QStringLiteral("connection lost"), 26202) + QStringLiteral(" (") + m_serial->errorString() + u')');
        });
    } else {
        m_tcp = new QTcpSocket(this);
        connect(m_tcp, &QTcpSocket::readyRead, this, [this] { onBytes(); });
        connect(m_tcp, &QTcpSocket::connected, this, [this] {
            if (!m_opening)
                return;
            m_opening = false;
            m_watchdog->stop();
            ++m_connections;
            m_repliedOnConnection = false;
            proceed();
        });
        connect(m_tcp, &QTcpSocket::disconnected, this, [this] { onClosed(getmsg(QStringLiteral("connection lost"), 26202)); });
        connect(m_tcp, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_opening || m_tcp->state() == QAbstractSocket::UnconnectedState)
                onClosed(m_opening ? getmsg(QStringLiteral("no connection"), 26209) + QStringLiteral(" (") + m_tcp->errorString() + u')'
                                   : getmsg(QStringLiteral("connection lost"), 26202));
        });
    }
}

Poller::~Poller()
{
    m_done = nullptr;
    m_busy = false;
    if (m_tcp) {
        m_tcp->disconnect(this);
        m_tcp->abort();
    }
    if (m_serial) {
        m_serial->disconnect(this);
        m_serial->close();
    }
}

bool Poller::connected() const
{
    return m_tcp ? m_tcp->state() == QAbstractSocket::ConnectedState : m_serial->isOpen();
}

bool Poller::silent() const
{
    if (!m_sinceAnswer.isValid())
        return false;
    // The time the program did not run is no silence of the device: its answers waited.
    qint64 quiet = m_sinceAnswer.elapsed();
    if (const Clock::Stall &s = Clock::LastStall(); s.number > 0 && Clock::PulseMs() - s.toMs < quiet)
        quiet -= std::min(quiet, s.toMs - s.fromMs);
    return quiet > m_link.silenceMs;
}

void Poller::disconnectDevice() { drop(); }

QString Poller::where() const
{
    return m_tcp ? QStringLiteral("%1:%2").arg(m_link.host).arg(m_link.port) : m_link.device;
}

QString Poller::silenceText() const
{
    // A device that answers, but wrongly, is not silent: what it did last says why.
    if (m_faultSinceAnswer && !m_lastFault.isEmpty())
        return getmsg(QStringLiteral("no valid answer from %1 since %2 (last fault: %3); readings have no value until it answers"), 29701)
            .arg(where(), vb::TimeText(m_lastAnswerTime), m_lastFault);
    return getmsg(QStringLiteral("no answer from %1 since %2; readings have no value until it answers"), 28114)
        .arg(where(), vb::TimeText(m_lastAnswerTime));
}

void Poller::replan()
{
    // The registers the device takes together; each one it refused on its own is asked alone.
    std::vector<Register> shared;
    std::vector<int> index;
    for (std::size_t a = 0; a < m_asked.size(); ++a)
        if (!m_refused[a]) {
            shared.push_back(m_asked[a]);
            index.push_back(int(a));
        }
    m_plan = PlanRequests(shared);
    for (Request &q : m_plan)
        for (int &p : q.parameters)
            p = index[std::size_t(p)];
    for (std::size_t a = 0; a < m_asked.size(); ++a)
        if (m_refused[a])
            m_plan.push_back({m_asked[a].kind, m_asked[a].address, m_asked[a].words(), {int(a)}, m_asked[a].unit});
    // Asked in the order of their addresses, as before any was refused.
    std::stable_sort(m_plan.begin(), m_plan.end(), [](const Request &x, const Request &y) {
        if (x.kind != y.kind)
            return x.kind < y.kind;
        return x.unit != y.unit ? x.unit < y.unit : x.start < y.start;
    });
}

bool Poller::poll(std::function<void(const Reading &)> done)
{
    if (!m_sinceAnswer.isValid()) {
        m_sinceAnswer.start();
        m_lastAnswerTime = Clock::Now();
    }
    if (silent() && !m_plan.empty()) {
        // The device has not answered for the silence time: this reading has no values now,
        // and one attempt at a time goes on behind it (a poll under way becomes that attempt).
        Reading r;
        r.at = Clock::Stamp();
        r.link = silenceText();
        r.values.assign(m_registers.size(), std::nullopt);
        r.faults.assign(m_registers.size(), r.link);
        if (m_faultSinceAnswer)
            r.lastFault = m_lastFault;
        if (m_busy)
            m_done = nullptr;
        else
            startPoll(nullptr);
        if (done)
            done(r);
        return true;
    }
    if (busy())
        return false;
    giveUpProbe();
    startPoll(std::move(done));
    return true;
}

QString Poller::leftOutText(int unit)
{
    return getmsg(QStringLiteral("unit %1 has given no answer since %2; it is asked less often until it answers"), 29700)
        .arg(unit)
        .arg(vb::TimeText(m_units[unit].lastAnswer));
}

void Poller::startPoll(std::function<void(const Reading &)> done)
{
    m_busy = true;
    m_handedOver = false;
    ++m_pollId;
    m_done = std::move(done);
    const std::size_t n = m_registers.size();
    m_reading = Reading();
    m_reading.values.assign(n, std::nullopt);
    m_reading.faults.assign(n, QString());
    for (std::size_t i = 0; i < n; ++i)
        if (!m_registers[i])
            m_reading.faults[i] = getmsg(QStringLiteral("no register is given"), 26240);
    m_reading.notes = std::move(m_carriedNotes);
    m_carriedNotes.clear();
    m_timeouts = 0;
    m_readAfter.assign(n, 0);
    m_readAt.assign(n, Clock::Moment());
    m_outcome.fill(0);
    m_resent = false;
    m_taken.reset();
    // A unit that gave no answer while others did is left out; when its turn comes, one of its
    // requests goes behind the reading. While no unit answers, all are asked.
    bool someAnswer = false;
    for (const Request &q : m_plan) {
        UnitState &u = m_units[unitOf(q)];
        if (u.lastAnswer < 0)
            u.lastAnswer = Clock::Now();
        someAnswer = someAnswer || u.failures == 0;
    }
    m_queue.clear();
    std::vector<Request> probes;
    std::vector<int> leftOut;
    for (const Request &q : m_plan) {
        const int unit = unitOf(q);
        UnitState &u = m_units[unit];
        if (!someAnswer || u.failures == 0) {
            m_queue.push_back(q);
            continue;
        }
        for (int a : q.parameters)
            m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])] = leftOutText(unit);
        if (std::find(leftOut.begin(), leftOut.end(), unit) != leftOut.end())
            continue;
        leftOut.push_back(unit);
        if (u.pollsLeftOut > 0)
            --u.pollsLeftOut;
        else
            probes.push_back(q);
    }
    m_handOverAt = m_queue.size();
    m_queue.insert(m_queue.end(), probes.begin(), probes.end());
    m_next = 0;
    m_answeredThisPoll = false;
    proceed();
}

void Poller::giveUpProbe()
{
    // The next poll is due: a unit still asked behind the last reading holds it back no longer.
    if (!m_busy)
        return;
    if (m_inFlight && m_next < m_queue.size()) {
        const int unit = unitOf(m_queue[m_next]);
        leaveOut(unit);
        if (m_tcp) {
            m_lateTransaction = m_transaction;
            m_lateUnit = unit;
        }
    }
    m_inFlight = false;
    if (!m_opening)
        m_watchdog->stop();
    m_gap->stop();
    m_settle->stop();
    m_reply.reset();
    m_busy = false;
}

void Poller::leaveOut(int unit)
{
    UnitState &u = m_units[unit];
    ++u.failures;
    u.pollsLeftOut = std::min(1 << std::min(u.failures - 1, 16), kMaxPollsLeftOut);
}

void Poller::unitOutcome(const Request &q, bool answered)
{
    const int unit = unitOf(q);
    UnitState &u = m_units[unit];
    if (answered)
        u.lastAnswer = Clock::Now();
    if (m_handedOver) {
        // Asked behind the reading: an answer brings it back into the next poll.
        if (answered)
            u.failures = u.pollsLeftOut = 0;
        else
            leaveOut(unit);
        return;
    }
    if (answered)
        m_outcome[std::size_t(unit)] = 2;
    else if (m_outcome[std::size_t(unit)] == 0)
        m_outcome[std::size_t(unit)] = 1;
}

bool Poller::open()
{
    m_buffer.clear();
    if (m_tcp) {
        m_opening = true;
        // A connection made again for a request the last one lost is made within that request's time.
        m_watchdog->start(m_resent ? int(std::max<qint64>(1, m_requestDeadline.remainingTime())) : m_link.timeoutMs);
        m_tcp->connectToHost(m_link.host, quint16(m_link.port));
        return true;
    }
    m_serial->setBaudRate(m_link.baud);
    m_serial->setDataBits(QSerialPort::DataBits(std::clamp(m_link.dataBits, 5, 8)));
    m_serial->setParity(parityOf(m_link.parity));
    m_serial->setStopBits(stopBitsOf(m_link.stopBits));
    m_serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_serial->open(QIODevice::ReadWrite)) {
        const QString why = getmsg(QStringLiteral("no connection"), 26209) + QStringLiteral(" (") + m_serial->errorString() + u')';
        m_serial->clearError();
        failRest(why);
        return false;
    }
    // What waited in the line from before is no answer to anything asked now.
    m_serial->clear();
    m_lineActiveNs = m_clock.nsecsElapsed();
    ++m_connections;
    return true;
}

void Poller::proceed()
{
    if (!m_busy || m_inFlight || m_opening || m_reconnectPending || m_gap->isActive())
        return;
    if (!m_handedOver && m_next >= m_handOverAt) {
        const quint64 poll = m_pollId;
        handOver();
        // The reading's receiver may have started the next poll.
        if (poll != m_pollId || !m_busy)
            return;
    }
    if (m_next >= m_queue.size()) {
        finish();
        return;
    }
    if (!connected()) {
        if (m_tcp && m_tcp->state() != QAbstractSocket::UnconnectedState) {
            const QSignalBlocker quiet(m_tcp);
            m_tcp->abort();
        }
        // A device that refused the last connections is not called again before its time.
        if (m_tcp && m_refusedInRow > 0 && m_clock.elapsed() < m_nextTryMs) {
            failRest(refusalText());
            return;
        }
        // On with the connection once it is made; a port that failed to open has ended the poll.
        if (!open() || m_opening || !m_busy || !connected())
            return;
    }
    if (m_serial && (waitForQuietLine() || waitOutLateReply() || waitOutOtherMaster()))
        return;
    send();
}

bool Poller::waitOutLateReply()
{
    // An RTU reply names no request: a late one would be taken for that of a request of the same
    // unit, function and size. Such a request waits until the line has been left one more time
    // out after the time-out; what comes meanwhile is let go.
    if (!m_quiet->isActive())
        return false;
    const Request &q = m_queue[m_next];
    return unitOf(q) == unitOf(m_timedOut) && q.kind == m_timedOut.kind && replyBytes(q) == replyBytes(m_timedOut);
}

qint64 Poller::characterNs() const
{
    const double stop = m_link.stopBits == QLatin1String("2") ? 2.0 : m_link.stopBits == QLatin1String("1.5") ? 1.5 : 1.0;
    const double bits = 1.0 + std::clamp(m_link.dataBits, 5, 8) + (parityOf(m_link.parity) == QSerialPort::NoParity ? 0.0 : 1.0) + stop;
    return qint64(std::ceil(bits * 1e9 / std::max(1, m_link.baud)));
}

qint64 Poller::frameGapNs() const
{
    // 3.5 characters; a fixed 1.75 ms above 19200 baud.
    return m_link.baud > 19200 ? 1750000 : characterNs() * 7 / 2;
}

bool Poller::waitForQuietLine()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 left = m_lineActiveNs + frameGapNs() - now;
    if (left <= 0)
        return false;
    if (m_gapSinceNs < 0)
        m_gapSinceNs = now;
    // A line that never falls quiet is asked all the same once a time out has gone by.
    if (now - m_gapSinceNs > qint64(m_link.timeoutMs) * 1000000)
        return false;
    m_gap->start(int((left + 999999) / 1000000));
    return true;
}

void Poller::send()
{
    const Request &q = m_queue[m_next];
    const ReadPdu pdu{int(q.kind), q.start, q.count};
    m_inFlight = true;
    if (!m_resent)
        m_requestDeadline.setRemainingTime(m_link.timeoutMs);
    if (m_tcp) {
        ++m_transaction;
        m_tcp->write(TcpRequest(m_transaction, unitOf(q), pdu));
    } else {
        m_buffer.clear();
        m_serial->clear(QSerialPort::Input);
        const QByteArray frame = RtuRequest(unitOf(q), pdu);
        m_request = frame;
        m_arrivals.clear();
        m_reply.reset();
        m_otherFrame.clear();
        m_strayReply = false;
        m_settle->stop();
        m_serial->write(frame);
        // Out now, not when the event loop comes round: no byte of the reply can come before this.
        m_sentNs = m_clock.nsecsElapsed();
        m_serial->flush();
        // The line is ours until the last character is out.
        m_lineActiveNs = m_clock.nsecsElapsed() + qint64(frame.size()) * characterNs();
        m_gapSinceNs = -1;
        // The exchange is judged over the whole time its reply may take, so that a frame that came
        // early (a repeat of the last reply) is never taken alone for it.
        m_replySoonestNs = m_sentNs + qint64(frame.size() + replyBytes(q)) * characterNs();
        m_replyDueBaseNs = m_replySoonestNs + replyWindowNs();
        m_replyDueNs = m_replyDueBaseNs;
    }
    m_watchdog->start(int(std::max<qint64>(1, m_requestDeadline.remainingTime())));
}

quint8 Poller::unitOf(const Request &q) const { return quint8(q.unit >= 0 ? q.unit : m_link.unitId); }

void Poller::refused()
{
    ++m_refusedInRow;
    const qint64 wait = std::min<qint64>(qint64(kFirstRetryMs) << std::min(m_refusedInRow - 1, 16), kMostBetweenTriesMs);
    m_nextTryMs = m_clock.elapsed() + wait;
    deviceFault(refusalText());
}

QString Poller::refusalText() const
{
    const qint64 wait = std::min<qint64>(qint64(kFirstRetryMs) << std::min(std::max(m_refusedInRow - 1, 0), 16), kMostBetweenTriesMs);
    return getmsg(QStringLiteral("%1 refuses the connection: %2 in a row refused or closed before any answer; it is tried again after %3 s"),
                  29704)
        .arg(where())
        .arg(m_refusedInRow)
        .arg(QString::number(double(wait) / 1000.0, 'g', 3));
}

void Poller::answered()
{
    m_failuresInRow = 0;
    m_refusedInRow = 0;
    m_answeredThisPoll = true;
    m_faultSinceAnswer = false;
    m_sinceAnswer.start();
    m_lastAnswerTime = Clock::Now();
}

void Poller::note(const QString &text)
{
    (m_busy && !m_handedOver ? m_reading.notes : m_carriedNotes) << text;
}

void Poller::deviceFault(const QString &text)
{
    m_lastFault = text;
    m_faultSinceAnswer = true;
}

void Poller::lateReply(int transaction)
{
    const QString text = getmsg(QStringLiteral("a late or repeated reply (transaction %1) was let go"), 28110).arg(transaction);
    note(text);
    deviceFault(text);
    // The unit given up for the next poll answers after all: it is asked with the others again.
    if (transaction == m_lateTransaction && m_lateUnit >= 0) {
        UnitState &u = m_units[m_lateUnit];
        u.failures = u.pollsLeftOut = 0;
        u.lastAnswer = Clock::Now();
        m_lateTransaction = m_lateUnit = -1;
    }
}

bool Poller::letGoUnasked()
{
    // Bytes that answer nothing asked: a reply to a request given up, or one sent twice, is let
    // go; anything else leaves the stream out of step.
    const Answer a = TakeTcpReply(m_buffer, quint16(m_transaction + 1), quint8(m_link.unitId), {});
    if (a.status == Answer::Incomplete)
        return false;
    if (a.status == Answer::Stale) {
        lateReply(a.code);
        m_buffer.remove(0, a.used);
        return true;
    }
    const QString text = getmsg(QStringLiteral("%1 bytes that answer no request; the connection is made again"), 28109).arg(m_buffer.size());
    note(text);
    deviceFault(text);
    drop();
    return false;
}

void Poller::onBytes()
{
    if (m_serial) {
        onRtuBytes();
        return;
    }
    // Its bytes came in now: a reply whole in them arrived at this moment.
    const Clock::Moment at = Clock::Stamp();
    m_buffer += m_tcp->readAll();
    bool took = false;
    bool more = true;
    while (more && !m_buffer.isEmpty()) {
        if (!m_inFlight) {
            more = letGoUnasked();
            continue;
        }
        const Request q = m_queue[m_next];
        const ReadPdu pdu{int(q.kind), q.start, q.count};
        const Answer a = TakeTcpReply(m_buffer, m_transaction, unitOf(q), pdu);
        switch (a.status) {
        case Answer::Incomplete:
            more = false;
            continue;
        case Answer::Stale:
            lateReply(a.code);
            m_buffer.remove(0, a.used);
            continue;
        case Answer::Fault:
            // Answered wrongly: named, and the connection made anew for the rest.
            faultRequest(a.fault);
            deviceFault(a.fault);
            drop();
            more = false;
            break;
        case Answer::Words:
        case Answer::Exception:
            m_buffer.remove(0, a.used);
            m_repliedOnConnection = true;
            takeAnswer(q, a, at);
            break;
        }
        took = true;
        m_inFlight = false;
        m_watchdog->stop();
    }
    if (took)
        requestDone();
}

void Poller::takeAnswer(const Request &q, const Answer &a, const Clock::Moment &at)
{
    answered();
    if (a.status == Answer::Words) {
        unitOutcome(q, true);
        if (!m_handedOver) {
            TakeReply(m_reading, q, m_asked, m_parameterOf, a.words);
            for (int p : q.parameters) {
                m_readAfter[std::size_t(m_parameterOf[std::size_t(p)])] = m_timeouts;
                m_readAt[std::size_t(m_parameterOf[std::size_t(p)])] = at;
            }
        }
        return;
    }
    // A gateway that says its unit did not answer: the unit gave none.
    unitOutcome(q, a.code != 10 && a.code != 11);
    const bool aboutRegisters = a.code == 1 || a.code == 2 || a.code == 3;
    if (aboutRegisters && q.parameters.size() > 1) {
        // One refused register must not cost its neighbours: each is asked alone.
        std::vector<Request> alone;
        for (int p : q.parameters) {
            const Register &r = m_asked[std::size_t(p)];
            alone.push_back({r.kind, r.address, r.words(), {p}, r.unit});
        }
        m_queue.insert(m_queue.begin() + qsizetype(m_next) + 1, alone.begin(), alone.end());
        if (m_next < m_handOverAt)
            m_handOverAt += alone.size();
        return;
    }
    QString fault = ExceptionText(a.code);
    if (aboutRegisters) {
        const std::size_t p = std::size_t(q.parameters.front());
        if (!m_refused[p]) {
            m_refused[p] = true;
            replan();
        }
        fault = getmsg(QStringLiteral("%1 at %2"), 28113).arg(fault, RegisterText(m_asked[p]));
    }
    faultRequest(fault);
    // An answer, but no value: what the status bar names once the values have stayed away.
    deviceFault(fault);
}

void Poller::onRtuBytes()
{
    const QByteArray bytes = m_serial->readAll();
    if (bytes.isEmpty())
        return;
    const qint64 now = m_clock.nsecsElapsed();
    m_lineActiveNs = now;
    if (m_buffer.isEmpty())
        m_arrivals.clear();
    m_buffer += bytes;
    m_arrivals.push_back({m_buffer.size(), now, Clock::Stamp()});
    // A reply is at most 256 bytes: a line that babbles keeps only what may still hold it.
    if (m_buffer.size() > 4096)
        dropFront(m_buffer.size() - 512);
    if (!m_inFlight) {
        rtuBetweenExchanges(now);
        return;
    }
    judgeExchange();
    // Taken once the line has been quiet 3.5 characters after it, and the unit's own reply could
    // no longer be on its way: what comes sooner is of this exchange.
    if (m_reply)
        m_settle->start(int((std::max(frameGapNs(), m_replyDueNs - now) + 999999) / 1000000));
}

void Poller::judgeExchange()
{
    const Request &q = m_queue[m_next];
    const quint8 unit = unitOf(q);
    const ReadPdu pdu{int(q.kind), q.start, q.count};
    m_reply.reset();
    m_replyFrame.clear();
    m_otherFrame.clear();
    m_strayReply = false;
    m_replyDueNs = m_replyDueBaseNs;
    int copies = 0;
    for (const RtuFrame &f : RtuFrames(m_buffer)) {
        if (quint8(m_buffer[f.at]) != unit)
            continue; // another unit's, to another master
        const QByteArray frame = m_buffer.mid(f.at, f.size);
        QString other;
        if (f.request) {
            if (frame == m_request)
                continue; // our own, echoed
            other = getmsg(QStringLiteral("another master asked unit %1"), 29760).arg(unit);
        } else {
            // No reply is whole before the request and the reply have both crossed the line.
            const qint64 came = arrivalNs(f.at + f.size - 1);
            const qint64 soonest = m_sentNs + qint64(m_request.size() + f.size) * characterNs();
            const Answer a = TakeRtuReply(frame, unit, pdu);
            Recent *recent = recentOf(frame);
            if (came < soonest && recent) {
                m_repeatsSeen = true;
                recent->repeated = true;
                continue; // a frame of the exchange before, repeated: it answers nothing asked now
            }
            if (m_reply && frame == m_replyFrame) {
                m_repeatsSeen = true;
                ++copies;
                continue; // this exchange's reply, repeated: the same words either way
            }
            if (came < soonest)
                other = getmsg(QStringLiteral("a frame from unit %1 came %2 ms after the request, too soon to answer it at %3 baud"), 29761)
                            .arg(unit)
                            .arg(QString::number(double(came - m_sentNs) / 1e6, 'f', 1))
                            .arg(m_link.baud);
            else if (a.status != Answer::Words && a.status != Answer::Exception)
                other = a.fault.isEmpty() ? getmsg(QStringLiteral("a frame from unit %1 that answers no request"), 29762).arg(unit) : a.fault;
            else if (m_reply)
                other = getmsg(QStringLiteral("a second reply from unit %1"), 29763).arg(unit);
            else {
                m_reply = a;
                m_replyFrame = frame;
                m_replyCameNs = came;
                m_replyCameAt = arrivalAt(f.at + f.size - 1);
                continue;
            }
            // A frame of the unit where no reply was due, and none of the exchange before again: it
            // may be the reply of the exchange before, late, and the frame taken there another's.
            m_strayReply = m_strayReply || !recent;
        }
        if (m_otherFrame.isEmpty())
            m_otherFrame = other;
    }
    m_replyCopies = copies;
    // On a line that repeats frames, a frame of the exchange before (the reply taken, or any of
    // the unit's when none was) may come again late, before this reply, which then follows it
    // within the time out; the same words may also be the reply. A frame is repeated once: when
    // that one's repeat has come already, or these words came twice in the exchange (the repeat
    // and the reply, or the reply and its own repeat), they are the reply. Else the exchange is
    // waited out: a second frame tells which it was, and without one it cannot be told (a unit that
    // did not answer in time leaves the frame before repeated alone).
    // Once another frame has come, which is the reply cannot be told either way.
    const Recent *before = m_reply ? recentOf(m_replyFrame) : nullptr;
    m_replyAlsoBefore = m_repeatsSeen && before && !before->repeated;
    m_replyInDoubt = m_replyAlsoBefore && copies == 0 && m_otherFrame.isEmpty();
    if (m_replyInDoubt)
        m_replyDueNs = std::max(m_replyDueNs, m_sentNs + qint64(m_link.timeoutMs) * 1000000);
}

void Poller::settled()
{
    // A reply in doubt is held to the end of the time out, which ends it as one that came to nothing.
    if (!m_inFlight || !m_reply || m_replyInDoubt)
        return;
    const qint64 left = std::max(m_lineActiveNs + frameGapNs(), m_replyDueNs) - m_clock.nsecsElapsed();
    if (left > 0) {
        m_settle->start(int((left + 999999) / 1000000));
        return;
    }
    if (m_replyDueNs >= m_sentNs + qint64(m_link.timeoutMs) * 1000000)
        ++m_timeOutsWaited;
    endExchange();
}

void Poller::endExchange()
{
    m_settle->stop();
    const Request q = m_queue[m_next];
    const Answer a = *m_reply;
    m_reply.reset();
    if (!m_otherFrame.isEmpty()) {
        // None told for the reply: any of the unit's frames may come again.
        m_recent.clear();
        for (const RtuFrame &f : RtuFrames(m_buffer)) {
            const QByteArray frame = m_buffer.mid(f.at, f.size);
            if (f.request || quint8(frame[0]) != unitOf(q))
                continue;
            if (Recent *r = recentOf(frame))
                r->repeated = true;
            else if (m_recent.size() < 8)
                m_recent.push_back({frame, false});
        }
    }
    m_buffer.clear();
    if (m_otherFrame.isEmpty() && m_replyInDoubt) {
        // The reply, or the last one again with no reply in time: no value either way. Its words
        // stay the last taken, not yet seen repeated.
        const QString fault =
            getmsg(QStringLiteral("only the reply before it came again from unit %1, word for word, and no other frame within the time out: no value is taken from it"),
                   32902)
                .arg(unitOf(q));
        unitOutcome(q, true);
        faultRequest(fault);
        deviceFault(fault);
        m_taken.reset();
        awaitOwedReply(q);
        requestDone();
        return;
    }
    // How long after the soonest it could the reply came: the unit's pace, which the exchanges
    // to come wait for.
    m_lateness.push_back(std::max<qint64>(0, m_replyCameNs - m_replySoonestNs));
    if (m_lateness.size() > 16)
        m_lateness.erase(m_lateness.begin());
    if (m_otherFrame.isEmpty()) {
        takeAnswer(q, a, m_replyCameAt);
        // The words came twice and one was the frame before again: the reply's own repeat may
        // still come.
        m_recent = {{m_replyFrame, m_replyCopies > (m_replyAlsoBefore ? 1 : 0)}};
        if (a.status == Answer::Words && !m_handedOver)
            m_taken = m_next;
    } else {
        // Which frame answers the request cannot be told: none does.
        const QString fault = getmsg(QStringLiteral("more than one frame from unit %1 in one exchange (%2): no value is taken from it"), 29764)
                                  .arg(unitOf(q))
                                  .arg(m_otherFrame);
        unitOutcome(q, true);
        faultRequest(fault);
        deviceFault(fault);
        if (m_strayReply)
            suspectTaken(unitOf(q), m_otherFrame);
        m_taken.reset();
    }
    requestDone();
}

void Poller::awaitOwedReply(const Request &q)
{
    // No reply came in time: it may still come, late, and is let go when it comes within a time
    // out more. A port opened anew is the same line: the wait holds across it.
    m_timedOut = q;
    m_lateNoted = false;
    const qint64 until = m_sentNs + 2 * qint64(m_link.timeoutMs) * 1000000 - m_clock.nsecsElapsed();
    if (until > 0)
        m_quiet->start(int((until + 999999) / 1000000));
}

qint64 Poller::replyWindowNs() const
{
    // Twice the latest the unit's recent replies came after the soonest they could, 3.5
    // characters and 5 ms more for the line's and the computer's delays; never beyond the time
    // out. An early frame taken for a reply only makes it shorter than the unit's pace, which the
    // latest of them sets.
    const qint64 latest = m_lateness.empty() ? 0 : *std::max_element(m_lateness.begin(), m_lateness.end());
    return std::min(qint64(m_link.timeoutMs) * 1000000, 2 * latest + frameGapNs() + 5000000);
}

void Poller::suspectTaken(quint8 unit, const QString &why)
{
    // The value taken just before a frame that came where no reply was due may be that frame's:
    // it is no value either.
    if (!m_taken || m_handedOver || *m_taken >= m_queue.size() || *m_taken >= m_handOverAt)
        return;
    const Request &q = m_queue[*m_taken];
    m_taken.reset();
    if (unitOf(q) != unit)
        return;
    const QString fault =
        getmsg(QStringLiteral("a frame from unit %1 came after this reply where none was due (%2): no value is taken from it"), 32900)
            .arg(unit)
            .arg(why);
    for (int a : q.parameters) {
        const std::size_t p = std::size_t(m_parameterOf[std::size_t(a)]);
        m_reading.values[p] = std::nullopt;
        m_reading.faults[p] = fault;
    }
    deviceFault(fault);
}

void Poller::rtuBetweenExchanges(qint64 now)
{
    // Between exchanges: a late reply, noise, an echo or other masters' frames. None of it
    // answers a request still to go, and the line must fall quiet before one goes.
    qsizetype used = 0;
    for (const RtuFrame &f : RtuFrames(m_buffer)) {
        used = f.at + f.size;
        const quint8 unit = quint8(m_buffer[f.at]);
        if (!asksUnit(unit))
            continue;
        const QByteArray frame = m_buffer.mid(f.at, f.size);
        if (f.request) {
            if (frame == m_request)
                continue;
            m_otherMasterNs = now;
            noteOnce(getmsg(QStringLiteral("another master asks unit %1 on the line"), 29765).arg(unit));
            continue;
        }
        if (m_otherMasterNs >= 0) {
            // The unit's reply to the other master.
            m_otherMasterNs = -1;
            continue;
        }
        // A frame let go that comes again word for word: the line repeats frames.
        if (frame == m_letGoFrame)
            m_repeatsSeen = true;
        if (m_quiet->isActive() && !m_lateNoted && unit == unitOf(m_timedOut)) {
            const Request &q = m_timedOut;
            const Answer late = TakeRtuReply(frame, unit, {int(q.kind), q.start, q.count});
            if (late.status == Answer::Words || late.status == Answer::Exception) {
                const QString text = getmsg(QStringLiteral("a late reply was let go"), 28130);
                note(text);
                deviceFault(text);
                m_lateNoted = true;
                m_letGoFrame = frame;
                continue;
            }
        }
        const QString text = getmsg(QStringLiteral("a frame from unit %1 that answers no request was let go"), 29766).arg(unit);
        noteOnce(text);
        deviceFault(text);
        // A frame of the exchange before, repeated, takes nothing from it; any other frame may be
        // the reply that was due, come late.
        if (Recent *r = recentOf(frame)) {
            m_repeatsSeen = true;
            r->repeated = true;
        } else if (frame != m_letGoFrame)
            suspectTaken(unit, getmsg(QStringLiteral("a frame from unit %1 that answers no request"), 29762).arg(unit));
        m_letGoFrame = frame;
    }
    dropFront(used);
    if (m_buffer.size() > 512)
        dropFront(m_buffer.size() - 260);
    if (m_gap->isActive()) {
        m_gap->stop();
        proceed();
    }
}

Poller::Recent *Poller::recentOf(const QByteArray &frame)
{
    const auto r = std::find_if(m_recent.begin(), m_recent.end(), [&](const Recent &x) { return x.frame == frame; });
    return r == m_recent.end() ? nullptr : &*r;
}

qint64 Poller::arrivalNs(qsizetype byte) const
{
    for (const Arrived &a : m_arrivals)
        if (a.end > byte)
            return a.ns;
    return m_clock.nsecsElapsed();
}

Clock::Moment Poller::arrivalAt(qsizetype byte) const
{
    for (const Arrived &a : m_arrivals)
        if (a.end > byte)
            return a.at;
    return Clock::Stamp();
}

void Poller::dropFront(qsizetype n)
{
    if (n <= 0)
        return;
    m_buffer.remove(0, n);
    std::erase_if(m_arrivals, [n](const Arrived &a) { return a.end <= n; });
    for (Arrived &a : m_arrivals)
        a.end -= n;
}

bool Poller::asksUnit(int unit) const
{
    return std::any_of(m_plan.begin(), m_plan.end(), [&](const Request &q) { return unitOf(q) == unit; });
}

bool Poller::waitOutOtherMaster()
{
    // Another master asked one of our units: the reply it is owed would be taken for ours, so
    // ours waits for it, a time out at most.
    if (m_otherMasterNs < 0)
        return false;
    const qint64 left = m_otherMasterNs + qint64(m_link.timeoutMs) * 1000000 - m_clock.nsecsElapsed();
    if (left <= 0) {
        m_otherMasterNs = -1;
        return false;
    }
    m_gap->start(int((left + 999999) / 1000000));
    return true;
}

void Poller::noteOnce(const QString &text)
{
    const QStringList &notes = m_busy && !m_handedOver ? m_reading.notes : m_carriedNotes;
    if (!notes.contains(text))
        note(text);
}

void Poller::requestDone()
{
    m_inFlight = false;
    m_resent = false;
    m_watchdog->stop();
    ++m_next;
    proceed();
}

void Poller::onWatchdog()
{
    // A wait that came to nothing: what was read before it is that much older than the reading.
    ++m_timeouts;
    if (m_inFlight)
        ++m_timeOutsWaited;
    if (m_opening) {
        m_opening = false;
        if (m_tcp)
            m_tcp->abort();
        ++m_failuresInRow;
        failRest(getmsg(QStringLiteral("no connection"), 26209));
        return;
    }
    if (!m_inFlight)
        return;
    if (m_serial && m_reply) {
        // A reply came, and the line never fell quiet after it.
        endExchange();
        return;
    }
    ++m_failuresInRow;
    const Request q = m_queue[m_next];
    unitOutcome(q, false);
    if (m_tcp && !m_buffer.isEmpty()) {
        // Part of a frame and no more: the stream is out of step.
        const QString fault = getmsg(QStringLiteral("an incomplete reply (%1 bytes) when the time ran out"), 28108).arg(m_buffer.size());
        faultRequest(fault);
        deviceFault(fault);
        drop();
        requestDone();
        return;
    }
    QString fault = getmsg(QStringLiteral("no reply in time"), 26201);
    if (m_serial && !m_otherFrame.isEmpty()) {
        // Only a frame that could not be the reply came.
        fault = m_otherFrame;
        deviceFault(fault);
        if (m_strayReply)
            suspectTaken(unitOf(q), m_otherFrame);
    } else if (m_serial && !m_buffer.isEmpty()) {
        // What came from the unit asked, but no reply: named as the fault it is.
        const QString wrong = TakeRtuReply(m_buffer, unitOf(q), {int(q.kind), q.start, q.count}).fault;
        if (!wrong.isEmpty()) {
            fault = wrong;
            deviceFault(wrong);
        }
    }
    faultRequest(fault);
    if (m_serial)
        awaitOwedReply(q);
    if (m_failuresInRow >= kFailuresToReconnect) {
        // A device that has stopped answering is given a new connection, and on TCP what it may
        // still owe on the old one is gone with it.
        m_failuresInRow = 0;
        drop();
        m_inFlight = false;
        failRest(getmsg(QStringLiteral("no reply in time"), 26201));
        return;
    }
    if (m_serial) {
        m_serial->clear(QSerialPort::Input);
        m_buffer.clear();
        m_inFlight = false;
        m_resent = false;
        ++m_next;
        proceed();
        return;
    }
    requestDone();
}

void Poller::onClosed(const QString &why)
{
    const bool wasOpening = m_opening;
    m_opening = false;
    m_buffer.clear();
    if (m_serial && m_serial->isOpen())
        m_serial->close();
    if (!m_busy)
        return;
    // A device that refuses the connection, or closes it before it has answered anything on it:
    // asking again at once only meets the same (a device that resets every connection would be
    // called dozens of times a second), so it is asked again later, and said.
    const QAbstractSocket::SocketError error = m_tcp ? m_tcp->error() : QAbstractSocket::UnknownSocketError;
    if (m_tcp && (wasOpening ? error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::RemoteHostClosedError
                             : !m_repliedOnConnection)) {
        if (wasOpening)
            ++m_failuresInRow;
        refused();
        m_inFlight = false;
        m_watchdog->stop();
        failRest(refusalText());
        return;
    }
    if (!wasOpening && m_tcp && m_next < m_queue.size() && !(m_inFlight && m_resent)) {
        // A PLC or gateway that hangs up after each reply: connected to again, and on with the
        // poll; the request the loss took goes out once more, within its own time.
        if (m_inFlight) {
            m_resent = true;
            m_inFlight = false;
            m_watchdog->stop();
        }
        if (!m_reconnectPending) {
            m_reconnectPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_reconnectPending = false;
                    proceed();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (wasOpening)
        ++m_failuresInRow;
    m_inFlight = false;
    failRest(why);
}

void Poller::drop()
{
    m_buffer.clear();
    m_opening = false;
    if (m_tcp) {
        // Closed on purpose: its signals would report a loss that is already handled.
        const QSignalBlocker quiet(m_tcp);
        m_tcp->abort();
    } else if (m_serial->isOpen()) {
        m_serial->close();
    }
}

void Poller::faultRequest(const QString &fault)
{
    if (m_next >= m_queue.size() || m_next >= m_handOverAt)
        return;
    for (int a : m_queue[m_next].parameters)
        m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])] = fault;
}

void Poller::failRest(const QString &fault)
{
    m_watchdog->stop();
    m_inFlight = false;
    for (; m_next < m_handOverAt; ++m_next)
        for (int a : m_queue[m_next].parameters) {
            QString &f = m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])];
            if (f.isEmpty() && !m_reading.values[std::size_t(m_parameterOf[std::size_t(a)])])
                f = fault;
        }
    m_next = m_queue.size();
    finish();
}

void Poller::handOver()
{
    m_handedOver = true;
    // A unit that gave no answer while another did is left out of the polls to come.
    const bool someAnswered = std::find(m_outcome.begin(), m_outcome.end(), 2) != m_outcome.end();
    for (std::size_t unit = 0; unit < m_outcome.size(); ++unit) {
        if (m_outcome[unit] == 2) {
            UnitState &u = m_units[int(unit)];
            u.failures = u.pollsLeftOut = 0;
        } else if (m_outcome[unit] == 1 && someAnswered) {
            leaveOut(int(unit));
        }
    }
    // A row holds the values of its own interval. A value read before a wait that came to nothing
    // is older than the reading by a whole time out (gTimeOut sampling intervals) and is no value
    // of it.
    const Clock::Moment now = Clock::Stamp();
    const auto secondsBefore = [](const Clock::Moment &later, const Clock::Moment &read) {
        return QString::number(double(later.steadyMs - read.steadyMs) / 1000.0, 'f', 1);
    };
    for (std::size_t p = 0; p < m_reading.values.size(); ++p)
        if (m_reading.values[p] && m_readAfter[p] != m_timeouts) {
            m_reading.values[p] = std::nullopt;
            m_reading.faults[p] = getmsg(QStringLiteral("read %1 s before the reading, while a request after it went unanswered"), 29702)
                                      .arg(secondsBefore(now, m_readAt[p]));
        }
    // The reading's moment is when its last reply came; a value read an interval or more before
    // that (the poll waited for a quiet line, another master or a late reply meanwhile) is of an
    // earlier interval.
    std::optional<Clock::Moment> last;
    for (std::size_t p = 0; p < m_reading.values.size(); ++p)
        if (m_reading.values[p] && (!last || m_readAt[p].steadyMs > last->steadyMs))
            last = m_readAt[p];
    m_reading.at = last ? *last : now;
    if (last && m_link.intervalMs > 0)
        for (std::size_t p = 0; p < m_reading.values.size(); ++p)
            if (m_reading.values[p] && last->steadyMs - m_readAt[p].steadyMs >= m_link.intervalMs) {
                m_reading.values[p] = std::nullopt;
                m_reading.faults[p] = getmsg(QStringLiteral("read %1 s before the reading's last reply, in an earlier interval"), 29703)
                                          .arg(secondsBefore(*last, m_readAt[p]));
            }
    m_reading.lastFault = m_faultSinceAnswer ? m_lastFault : QString();
    if (!m_answeredThisPoll && m_handOverAt > 0) {
        // Nothing came from the device: the link's own fault is the reason.
        for (const QString &f : m_reading.faults)
            if (!f.isEmpty()) {
                m_reading.link = f;
                break;
            }
    }
    if (auto done = std::move(m_done)) {
        m_done = nullptr;
        done(m_reading);
    }
}

void Poller::finish()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_inFlight = false;
    m_watchdog->stop();
    m_gap->stop();
    m_settle->stop();
    m_reply.reset();
    if (!m_handedOver)
        handOver();
}

// ---------------------------------------------------------------- the link on the reader thread

class PlcLink::Side : public QObject {
public:
    Side(PlcLink *link, const Poller::Link &settings, std::vector<std::optional<Register>> registers)
        : m_link(link), m_poller(new Poller(settings, std::move(registers), this)), m_tick(new QTimer(this))
    {
        m_tick->setTimerType(Qt::PreciseTimer);
        connect(m_tick, &QTimer::timeout, this, [this] { poll(); });
    }

    void every(qint64 ms)
    {
        if (ms <= 0)
            m_tick->stop();
        else
            m_tick->start(int(std::min<qint64>(ms, INT_MAX)));
    }

    void poll()
    {
        // What the poll reads after a stall that ends from here on waited through it.
        const qint64 asked = Clock::PulseMs();
        m_poller->poll([this, asked](const Reading &r) { hand(r, asked); });
        m_link->m_connections.store(m_poller->connectionsMade());
    }

private:
    void hand(const Reading &r, qint64 asked)
    {
        const Clock::Arrival arrival{r.at, Clock::StalledSince(asked)};
        m_link->m_connections.store(m_poller->connectionsMade());
        Arrivals::Sent();
        // Taken (and counted) even when the link is gone meanwhile: a reading of a link let go
        // of goes with it.
        const QPointer<PlcLink> to = m_link;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [to, r, arrival] {
                Arrivals::Taken();
                if (to)
                    emit to->ReadingReady(r, arrival);
            },
            Qt::QueuedConnection);
    }

    PlcLink *m_link;
    Poller *m_poller;
    QTimer *m_tick;
};

PlcLink::PlcLink(const Poller::Link &link, std::vector<std::optional<Register>> registers, QObject *parent) : QObject(parent)
{
    ReaderThread::Run([&] { m_side = new Side(this, link, std::move(registers)); });
}

PlcLink::~PlcLink()
{
    Side *side = std::exchange(m_side, nullptr);
    ReaderThread::Run([side] { delete side; });
}

void PlcLink::pollEvery(qint64 intervalMs)
{
    ReaderThread::Run([&] { m_side->every(intervalMs); });
}

void PlcLink::pollNow()
{
    ReaderThread::Run([&] { m_side->poll(); });
}

} // namespace Modbus
