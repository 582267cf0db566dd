#pragma once
// A PLC read over Modbus TCP or RTU as a source of readings. Each parameter names one register
// (or coil) in its device string; the registers of a reading are read in as few requests as
// their addresses allow, and the values come back as one record of the shared processing. A
// parameter whose request failed takes an empty field, which the processor keeps as no value.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "drivers/modbusregister.h"

#include <functional>
#include <optional>
#include <vector>

class QModbusClient;
class QModbusReply;
class QTimer;

namespace Modbus {

// One read request and the parameters (0-based positions in the list planned) it covers.
struct Request {
    Kind kind = Kind::HoldingRegister;
    int start = 0;
    int count = 0;
    std::vector<int> parameters;
};

// The most a request may read: 125 registers, 2000 coils or inputs.
constexpr int kMaxRegisters = 125;
constexpr int kMaxBits = 2000;

// Contiguous or overlapping addresses of one kind share a request, up to the limits; a gap
// starts a new one, so no register outside those asked for is ever read.
std::vector<Request> PlanRequests(const std::vector<Register> &registers);

// The value of one register from the words (or bits, as 0/1) its request read.
double Decode(const Register &r, const Request &q, const std::vector<quint16> &values);

// The values of one reading, by parameter, and each failed parameter's fault.
struct Reading {
    std::vector<std::optional<double>> values;
    std::vector<QString> faults; // empty where the value came
};

// The values a request's reply read, decoded into the reading: `asked` are the registers the
// requests were planned from, `parameterOf` the parameter (0-based) of each.
void TakeReply(Reading &reading, const Request &q, const std::vector<Register> &asked, const std::vector<int> &parameterOf,
               const std::vector<quint16> &words);

// What went wrong with a request, as a parameter's fault shows it.
QString ExceptionText(int code);

// The record the processor takes apart: the time "hh:mm:ss", then each value after gDelimiter
// (an empty field where there is none), then gDelimiter and gTerminator.
QString ReadingRecord(const Reading &r, double time);
// The status-bar text naming each failed parameter; empty when all came.
QString FaultSummary(const Reading &r, const QStringList &names);

// The client of one run: connects on the first poll and again after a lost connection, sends
// every request of a poll at once and hands the reading over when the last reply is in. One poll
// at a time; nothing waits.
class Poller : public QObject {
    Q_OBJECT
public:
    struct Link {
        bool rtu = false;
        QString host;
        int port = 502;
        QString device;                       // the serial device of RTU
        int baud = 9600, dataBits = 8;
        QString parity = QStringLiteral("N"); // N, E, O, M, S
        QString stopBits = QStringLiteral("1");
        int unitId = 1;
        int timeoutMs = 1000;
    };
    // The link and the parameters' registers of the settings (gProtocol, the "Protocol" keys,
    // the parameters' device strings, the time out in sampling intervals). A parameter whose
    // device string names no register is never asked for and always faults.
    static Link LinkOfSettings();
    static std::vector<std::optional<Register>> RegistersOfSettings();

    Poller(const Link &link, std::vector<std::optional<Register>> registers, QObject *parent = nullptr);
    ~Poller() override;

    // Starts one poll; false (and nothing started) while the one before is still out.
    bool poll(std::function<void(const Reading &)> done);
    bool busy() const { return m_busy; }
    void disconnectDevice();
    QModbusClient *client() const { return m_client; }

private:
    void sendAll();
    void onReply(QModbusReply *reply, std::size_t request);
    void failRest(const QString &fault);
    void finishIfDone();

    Link m_link;
    std::vector<std::optional<Register>> m_registers;
    std::vector<Register> m_asked;     // the registers named, in order
    std::vector<int> m_parameterOf;    // parameter index (0-based) of each register asked
    std::vector<Request> m_requests;
    QModbusClient *m_client = nullptr;
    QTimer *m_connectLimit = nullptr;
    std::function<void(const Reading &)> m_done;
    Reading m_reading;
    int m_pending = 0;
    bool m_busy = false;
    bool m_connecting = false;
};

} // namespace Modbus
