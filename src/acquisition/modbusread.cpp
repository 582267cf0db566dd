#include "modbusread.h"

#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include "modbusframe.h"

#include "platform/clock.h"

#include <QLocale>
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
        } else if (std::fabs(v) > double(std::numeric_limits<float>::max())) {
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
    // As for the data link: gTimeOut sampling intervals, at least one.
    l.silenceMs = int(std::clamp(double(std::max<int>(1, gTimeOut)) * interval, 100.0, double(INT_MAX)));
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
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] { onWatchdog(); });
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    connect(m_quiet, &QTimer::timeout, this, [this] { proceed(); });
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

bool Poller::silent() const { return m_sinceAnswer.isValid() && m_sinceAnswer.elapsed() > m_link.silenceMs; }

void Poller::disconnectDevice() { drop(); }

QString Poller::where() const
{
    return m_tcp ? QStringLiteral("%1:%2").arg(m_link.host).arg(m_link.port) : m_link.device;
}

QString Poller::silenceText() const
{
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
        r.link = silenceText();
        r.values.assign(m_registers.size(), std::nullopt);
        r.faults.assign(m_registers.size(), r.link);
        if (m_busy)
            m_done = nullptr;
        else
            startPoll(nullptr);
        if (done)
            done(r);
        return true;
    }
    if (m_busy)
        return false;
    startPoll(std::move(done));
    return true;
}

void Poller::startPoll(std::function<void(const Reading &)> done)
{
    m_busy = true;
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
    m_queue = m_plan;
    m_next = 0;
    m_answeredThisPoll = false;
    proceed();
}

bool Poller::open()
{
    m_buffer.clear();
    if (m_tcp) {
        m_opening = true;
        m_watchdog->start(m_link.timeoutMs);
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
    ++m_connections;
    return true;
}

void Poller::proceed()
{
    if (!m_busy || m_inFlight || m_opening || m_quiet->isActive())
        return;
    if (m_next >= m_queue.size()) {
        finish();
        return;
    }
    if (!connected()) {
        if (m_tcp && m_tcp->state() != QAbstractSocket::UnconnectedState)
            m_tcp->abort();
        // On with the connection once it is made; a port that failed to open has ended the poll.
        if (!open() || m_opening || !m_busy || !connected())
            return;
    }
    send();
}

void Poller::send()
{
    const Request &q = m_queue[m_next];
    const ReadPdu pdu{int(q.kind), q.start, q.count};
    m_inFlight = true;
    if (m_tcp) {
        ++m_transaction;
        m_tcp->write(TcpRequest(m_transaction, unitOf(q), pdu));
    } else {
        m_buffer.clear();
        m_serial->clear(QSerialPort::Input);
        m_serial->write(RtuRequest(unitOf(q), pdu));
    }
    m_watchdog->start(m_link.timeoutMs);
}

quint8 Poller::unitOf(const Request &q) const { return quint8(q.unit >= 0 ? q.unit : m_link.unitId); }

void Poller::answered()
{
    m_failuresInRow = 0;
    m_answeredThisPoll = true;
    m_sinceAnswer.start();
    m_lastAnswerTime = Clock::Now();
}

void Poller::note(const QString &text)
{
    (m_busy ? m_reading.notes : m_carriedNotes) << text;
}

bool Poller::letGoUnasked()
{
    // Bytes that answer nothing asked: a reply to a request given up, or one sent twice, is let
    // go; anything else leaves the stream out of step.
    if (m_tcp) {
        const Answer a = TakeTcpReply(m_buffer, quint16(m_transaction + 1), quint8(m_link.unitId), {});
        if (a.status == Answer::Incomplete)
            return false;
        if (a.status == Answer::Stale) {
            note(getmsg(QStringLiteral("a late or repeated reply (transaction %1) was let go"), 28110).arg(a.code));
            m_buffer.remove(0, a.used);
            return true;
        }
    }
    note(getmsg(QStringLiteral("%1 bytes that answer no request; the connection is made again"), 28109).arg(m_buffer.size()));
    drop();
    return false;
}

void Poller::onBytes()
{
    QIODevice *io = m_tcp ? static_cast<QIODevice *>(m_tcp) : m_serial;
    m_buffer += io->readAll();
    bool took = false;
    bool more = true;
    while (more && !m_buffer.isEmpty()) {
        if (!m_inFlight && m_quiet->isActive()) {
            if (!m_lateNoted)
                note(getmsg(QStringLiteral("a late reply was let go"), 28130));
            m_lateNoted = true;
            m_buffer.clear();
            break;
        }
        if (!m_inFlight) {
            more = letGoUnasked();
            continue;
        }
        const Request q = m_queue[m_next];
        const ReadPdu pdu{int(q.kind), q.start, q.count};
        const Answer a = m_tcp ? TakeTcpReply(m_buffer, m_transaction, unitOf(q), pdu) : TakeRtuReply(m_buffer, unitOf(q), pdu);
        switch (a.status) {
        case Answer::Incomplete:
            more = false;
            continue;
        case Answer::Stale:
            note(getmsg(QStringLiteral("a late or repeated reply (transaction %1) was let go"), 28110).arg(a.code));
            m_buffer.remove(0, a.used);
            continue;
        case Answer::Fault:
            // Answered wrongly: named, and the connection made anew for the rest.
            faultRequest(a.fault);
            drop();
            more = false;
            break;
        case Answer::Words:
            m_buffer.remove(0, a.used);
            answered();
            TakeReply(m_reading, q, m_asked, m_parameterOf, a.words);
            break;
        case Answer::Exception: {
            m_buffer.remove(0, a.used);
            answered();
            const bool aboutRegisters = a.code == 1 || a.code == 2 || a.code == 3;
            if (aboutRegisters && q.parameters.size() > 1) {
                // One refused register must not cost its neighbours: each is asked alone.
                std::vector<Request> alone;
                for (int p : q.parameters) {
                    const Register &r = m_asked[std::size_t(p)];
                    alone.push_back({r.kind, r.address, r.words(), {p}, r.unit});
                }
                m_queue.insert(m_queue.begin() + qsizetype(m_next) + 1, alone.begin(), alone.end());
            } else if (aboutRegisters) {
                const std::size_t p = std::size_t(q.parameters.front());
                if (!m_refused[p]) {
                    m_refused[p] = true;
                    replan();
                }
                faultRequest(getmsg(QStringLiteral("%1 at %2"), 28113).arg(ExceptionText(a.code), RegisterText(m_asked[p])));
            } else {
                faultRequest(ExceptionText(a.code));
            }
            break;
        }
        }
        took = true;
        m_inFlight = false;
        m_watchdog->stop();
    }
    if (took)
        requestDone();
}

void Poller::requestDone()
{
    m_inFlight = false;
    m_watchdog->stop();
    ++m_next;
    proceed();
}

void Poller::onWatchdog()
{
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
    ++m_failuresInRow;
    if (!m_buffer.isEmpty()) {
        // Part of a frame and no more: the stream is out of step.
        const QString fault = getmsg(QStringLiteral("an incomplete reply (%1 bytes) when the time ran out"), 28108).arg(m_buffer.size());
        faultRequest(fault);
        drop();
        requestDone();
        return;
    }
    faultRequest(getmsg(QStringLiteral("no reply in time"), 26201));
    if (m_failuresInRow >= kFailuresToReconnect) {
        // A device that has stopped answering is given a new connection, and what it may still
        // owe on the old one is gone with it.
        m_failuresInRow = 0;
        drop();
        m_inFlight = false;
        failRest(getmsg(QStringLiteral("no reply in time"), 26201));
        return;
    }
    if (m_serial) {
        // An RTU reply names no request: a late one would be taken for the next request's. The
        // line is left quiet for one more time out first, and what comes meanwhile is let go.
        m_serial->clear(QSerialPort::Input);
        m_buffer.clear();
        m_inFlight = false;
        ++m_next;
        m_lateNoted = false;
        m_quiet->start(m_link.timeoutMs);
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
    if (m_next >= m_queue.size())
        return;
    for (int a : m_queue[m_next].parameters)
        m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])] = fault;
}

void Poller::failRest(const QString &fault)
{
    m_watchdog->stop();
    m_inFlight = false;
    for (; m_next < m_queue.size(); ++m_next)
        for (int a : m_queue[m_next].parameters) {
            QString &f = m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])];
            if (f.isEmpty() && !m_reading.values[std::size_t(m_parameterOf[std::size_t(a)])])
                f = fault;
        }
    finish();
}

void Poller::finish()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_watchdog->stop();
    m_quiet->stop();
    if (!m_answeredThisPoll && !m_queue.empty()) {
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

} // namespace Modbus
