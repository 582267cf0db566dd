#include "modbusread.h"

#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace Modbus {

namespace {

QModbusDataUnit::RegisterType unitType(Kind k)
{
    switch (k) {
    case Kind::HoldingRegister: return QModbusDataUnit::HoldingRegisters;
    case Kind::InputRegister: return QModbusDataUnit::InputRegisters;
    case Kind::Coil: return QModbusDataUnit::Coils;
    case Kind::DiscreteInput: break;
    }
    return QModbusDataUnit::DiscreteInputs;
}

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
            if (q.kind == r.kind && r.address <= qEnd && std::max(qEnd, end) - q.start <= limit) {
                q.count = std::max(qEnd, end) - q.start;
                q.parameters.push_back(i);
                continue;
            }
        }
        out.push_back({r.kind, r.address, r.words(), {i}});
    }
    return out;
}

double Decode(const Register &r, const Request &q, const std::vector<quint16> &values)
{
    const std::size_t at = std::size_t(r.address - q.start);
    if (IsBitKind(r.kind))
        return values.at(at) ? 1 : 0;
    const quint16 w0 = values.at(at);
    switch (r.type) {
    case Type::Int16: return double(qint16(w0));
    case Type::UInt16: return double(w0);
    case Type::Int32:
    case Type::Float32: break;
    }
    const quint16 w1 = values.at(at + 1);
    const quint32 bits = r.order == WordOrder::AB ? (quint32(w0) << 16 | w1) : (quint32(w1) << 16 | w0);
    if (r.type == Type::Int32)
        return double(qint32(bits));
    return double(std::bit_cast<float>(bits));
}

void TakeReply(Reading &reading, const Request &q, const std::vector<Register> &asked, const std::vector<int> &parameterOf,
               const std::vector<quint16> &words)
{
    for (int a : q.parameters)
        reading.values[std::size_t(parameterOf[std::size_t(a)])] = Decode(asked[std::size_t(a)], q, words);
}

QString ExceptionText(int code)
{
    switch (code) {
    case QModbusPdu::IllegalFunction: return getmsg(QStringLiteral("illegal function"), 26203);
    case QModbusPdu::IllegalDataAddress: return getmsg(QStringLiteral("illegal data address"), 26204);
    case QModbusPdu::IllegalDataValue: return getmsg(QStringLiteral("illegal data value"), 26205);
    case QModbusPdu::ServerDeviceFailure: return getmsg(QStringLiteral("device failure"), 26206);
    case QModbusPdu::ServerDeviceBusy: return getmsg(QStringLiteral("device busy"), 26207);
    default: break;
    }
    return getmsg(QStringLiteral("exception %1"), 26208).arg(code);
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
    for (std::size_t i = 0; i < r.faults.size(); ++i)
        if (!r.faults[i].isEmpty())
            parts << (qsizetype(i) < names.size() ? names[qsizetype(i)] : QString::number(i + 1)) + QStringLiteral(": ") +
                         r.faults[i];
    if (parts.isEmpty())
        return {};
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
    const double ms = double(gTimeOut) * gSamplingRate * 86400000.0;
    l.timeoutMs = int(std::clamp(ms, 100.0, double(INT_MAX)));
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
    for (std::size_t i = 0; i < m_registers.size(); ++i) {
        if (!m_registers[i])
            continue;
        m_asked.push_back(*m_registers[i]);
        m_parameterOf.push_back(int(i));
    }
    m_requests = PlanRequests(m_asked);
    if (link.rtu) {
        auto *c = new QModbusRtuSerialClient(this);
        c->setConnectionParameter(QModbusDevice::SerialPortNameParameter, link.device);
        c->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, link.baud);
        c->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, link.dataBits);
        c->setConnectionParameter(QModbusDevice::SerialParityParameter, parityOf(link.parity));
        c->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, stopBitsOf(link.stopBits));
        m_client = c;
    } else {
        auto *c = new QModbusTcpClient(this);
        c->setConnectionParameter(QModbusDevice::NetworkAddressParameter, link.host);
        c->setConnectionParameter(QModbusDevice::NetworkPortParameter, link.port);
        m_client = c;
    }
    m_client->setTimeout(link.timeoutMs);
    // A request that fails is asked again at the next interval, not at once.
    m_client->setNumberOfRetries(0);
    m_connectLimit = new QTimer(this);
    m_connectLimit->setSingleShot(true);
    connect(m_connectLimit, &QTimer::timeout, this, [this] {
        if (!m_connecting)
            return;
        m_connecting = false;
        m_client->disconnectDevice();
        failRest(getmsg(QStringLiteral("no connection"), 26209));
    });
    connect(m_client, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State s) {
        if (!m_connecting)
            return;
        if (s == QModbusDevice::ConnectedState) {
            m_connecting = false;
            m_connectLimit->stop();
            sendAll();
        } else if (s == QModbusDevice::UnconnectedState) {
            m_connecting = false;
            m_connectLimit->stop();
            failRest(getmsg(QStringLiteral("no connection"), 26209));
        }
    });
}

Poller::~Poller()
{
    m_done = nullptr;
    if (m_client)
        m_client->disconnectDevice();
}

void Poller::disconnectDevice()
{
    m_client->disconnectDevice();
}

bool Poller::poll(std::function<void(const Reading &)> done)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_done = std::move(done);
    const std::size_t n = m_registers.size();
    m_reading.values.assign(n, std::nullopt);
    m_reading.faults.assign(n, QString());
    for (std::size_t i = 0; i < n; ++i)
        if (!m_registers[i])
            m_reading.faults[i] = getmsg(QStringLiteral("no register is given"), 26240);
    m_pending = 0;
    if (m_requests.empty()) {
        finishIfDone();
        return true;
    }
    if (m_client->state() == QModbusDevice::ConnectedState) {
        sendAll();
        return true;
    }
    if (m_client->state() == QModbusDevice::UnconnectedState) {
        m_connecting = true;
        m_connectLimit->start(m_link.timeoutMs);
        if (!m_client->connectDevice() && m_connecting) {
            m_connecting = false;
            m_connectLimit->stop();
            failRest(getmsg(QStringLiteral("no connection"), 26209));
        }
        return true;
    }
    // Connecting or closing still: this reading has no values.
    failRest(getmsg(QStringLiteral("no connection"), 26209));
    return true;
}

void Poller::sendAll()
{
    m_pending = 0;
    for (std::size_t k = 0; k < m_requests.size(); ++k) {
        const Request &q = m_requests[k];
        QModbusReply *reply = m_client->sendReadRequest(QModbusDataUnit(unitType(q.kind), q.start, quint16(q.count)),
                                                        m_link.unitId);
        if (!reply) {
            const QString why = m_client->state() == QModbusDevice::ConnectedState
                                    ? m_client->errorString()
                                    : getmsg(QStringLiteral("connection lost"), 26202);
            for (int a : q.parameters)
                m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])] = why;
            continue;
        }
        ++m_pending;
        if (reply->isFinished()) {
            onReply(reply, k);
            continue;
        }
        connect(reply, &QModbusReply::finished, this, [this, reply, k] { onReply(reply, k); });
    }
    finishIfDone();
}

void Poller::onReply(QModbusReply *reply, std::size_t request)
{
    reply->deleteLater();
    if (!m_busy)
        return;
    const Request &q = m_requests[request];
    QString fault;
    switch (reply->error()) {
    case QModbusDevice::NoError: {
        const QModbusDataUnit unit = reply->result();
        if (int(unit.valueCount()) < q.count) {
            fault = getmsg(QStringLiteral("short reply"), 26210);
            break;
        }
        const QList<quint16> values = unit.values();
        TakeReply(m_reading, q, m_asked, m_parameterOf, std::vector<quint16>(values.begin(), values.end()));
        break;
    }
    case QModbusDevice::ProtocolError:
        fault = ExceptionText(reply->rawResult().exceptionCode());
        break;
    case QModbusDevice::TimeoutError:
        fault = getmsg(QStringLiteral("no reply in time"), 26201);
        break;
    case QModbusDevice::ConnectionError:
    case QModbusDevice::ReplyAbortedError:
        fault = getmsg(QStringLiteral("connection lost"), 26202);
        break;
    default:
        fault = reply->errorString();
        break;
    }
    if (!fault.isEmpty())
        for (int a : q.parameters)
            m_reading.faults[std::size_t(m_parameterOf[std::size_t(a)])] = fault;
    --m_pending;
    finishIfDone();
}

void Poller::failRest(const QString &fault)
{
    for (std::size_t i = 0; i < m_reading.values.size(); ++i)
        if (!m_reading.values[i] && m_reading.faults[i].isEmpty())
            m_reading.faults[i] = fault;
    m_pending = 0;
    finishIfDone();
}

void Poller::finishIfDone()
{
    if (m_pending > 0 || !m_busy || m_connecting)
        return;
    m_busy = false;
    // A lost link is opened anew by the next poll.
    if (m_client->state() != QModbusDevice::ConnectedState && m_client->state() != QModbusDevice::UnconnectedState &&
        m_client->state() != QModbusDevice::ConnectingState)
        m_client->disconnectDevice();
    if (auto done = m_done)
        done(m_reading);
}

} // namespace Modbus
