#pragma once
// A PLC read over Modbus TCP or RTU as a source of readings. Each parameter names one register
// (or coil) in its device string; the registers of a reading are read in as few requests as
// their addresses allow, and the values come back as one record of the shared processing. A
// parameter whose request failed takes an empty field, which the processor keeps as no value.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "drivers/modbusregister.h"

#include <functional>
#include <optional>
#include <vector>

class QSerialPort;
class QTcpSocket;
class QTimer;

namespace Modbus {

// One read request and the parameters (0-based positions in the list planned) it covers.
struct Request {
    Kind kind = Kind::HoldingRegister;
    int start = 0;
    int count = 0;
    std::vector<int> parameters;
    int unit = -1; // -1: the link's unit id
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
    QString link;                // the link's own fault when the device gave no answer at all
    QStringList notes;           // what went wrong on the link without costing a value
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
// The status-bar text naming the link's fault, or each failed parameter, and the notes; empty
// when all came and nothing went wrong.
QString FaultSummary(const Reading &r, const QStringList &names);

// The client of one run, over our own framing on a TCP socket or a serial port. One request is
// in flight at a time; each reply is held against its request, and a reply that breaks the
// framing or answers another request closes the connection, which the next request opens again.
// A request without a reply in time is not sent again; after a few in a row the connection is
// renewed. A register that the device refuses is read alone from then on, so it never costs
// its neighbours their values. Once the device has given no answer for the silence time, every
// poll hands over a reading without values at once while one attempt at a time goes on behind
// it. Nothing waits.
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
        int timeoutMs = 1000;                 // for a reply, and for the connection to be made
        int silenceMs = 0;                    // 0: the time out
    };
    // Time-outs in a row that renew the connection.
    static constexpr int kFailuresToReconnect = 3;

    // The link and the parameters' registers of the settings (gProtocol, the "Protocol" keys,
    // the parameters' device strings, the time out in sampling intervals). A parameter whose
    // device string names no register is never asked for and always faults.
    static Link LinkOfSettings();
    static std::vector<std::optional<Register>> RegistersOfSettings();

    Poller(const Link &link, std::vector<std::optional<Register>> registers, QObject *parent = nullptr);
    ~Poller() override;

    // Starts one poll; false (and nothing started) while the one before is still out. While the
    // device is silent, hands over a reading without values at once.
    bool poll(std::function<void(const Reading &)> done);
    bool busy() const { return m_busy; }
    bool connected() const;
    // The connections made so far (each renewal counts).
    int connectionsMade() const { return m_connections; }
    // Past the silence time without an answer from the device.
    bool silent() const;
    void disconnectDevice();

private:
    void startPoll(std::function<void(const Reading &)> done);
    void proceed();
    bool open();
    void send();
    void onBytes();
    bool letGoUnasked();
    void note(const QString &text);
    void onWatchdog();
    void onClosed(const QString &why);
    void requestDone();
    void faultRequest(const QString &fault);
    void failRest(const QString &fault);
    void finish();
    void drop();
    void answered();
    quint8 unitOf(const Request &q) const;
    QString where() const;
    QString silenceText() const;
    void replan();

    Link m_link;
    std::vector<std::optional<Register>> m_registers;
    std::vector<Register> m_asked;     // the registers named, in order
    std::vector<int> m_parameterOf;    // parameter index (0-based) of each register asked
    std::vector<bool> m_refused;       // by register asked: refused by the device, read alone
    std::vector<Request> m_plan;
    std::vector<Request> m_queue;      // the requests of the poll under way
    std::size_t m_next = 0;
    QTcpSocket *m_tcp = nullptr;
    QSerialPort *m_serial = nullptr;
    QTimer *m_watchdog = nullptr;
    QTimer *m_quiet = nullptr;         // RTU: the line left quiet after a time-out
    bool m_lateNoted = false;
    QByteArray m_buffer;
    quint16 m_transaction = 0;
    bool m_inFlight = false;
    bool m_opening = false;
    bool m_answeredThisPoll = false;
    int m_failuresInRow = 0;
    int m_connections = 0;
    std::function<void(const Reading &)> m_done;
    Reading m_reading;
    QStringList m_carriedNotes;        // notes made between polls, for the next reading
    bool m_busy = false;
    QElapsedTimer m_sinceAnswer;
    double m_lastAnswerTime = -1;      // clock time of the last answer (or the first poll)
};

} // namespace Modbus
