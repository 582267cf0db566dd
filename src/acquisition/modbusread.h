#pragma once
// A PLC read over Modbus TCP or RTU as a source of readings. Each parameter names one register
// (or coil) in its device string; the registers of a reading are read in as few requests as
// their addresses allow, and the values come back as one record of the shared processing. A
// parameter whose request failed takes an empty field, which the processor keeps as no value.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "drivers/modbusregister.h"

#include "modbusframe.h"

#include "platform/clock.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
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
    QString lastFault;           // the device's last wrong answer, when no right one came after it
    // When the last reply whose values it holds arrived; when it holds none, when it was handed over.
    Clock::Moment at;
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
// A peer that hangs up (a PLC or gateway that closes after each reply) is connected to again and
// the poll goes on, the request the loss took sent once more within its time. On a serial line
// the line is left quiet 3.5 characters between frames, what came before a request is dropped,
// and the reply is found by its unit, function, byte count and CRC among noise, echoes and other
// units' frames. A reply names no request, so one is taken only when nothing else could be it: a
// frame whole sooner than the request and it could have crossed the line is none; the exchange
// lasts until the unit's own reply could no longer be on its way (twice the latest its recent
// replies came), so an early frame is never taken alone; another frame of the unit in the same
// exchange (another master asking it, a frame that is not the reply again) leaves the read without
// a value, named, and so does one after it where no reply is due for the value taken just before;
// the reply repeated word for word costs nothing, but the words of the exchange before, come once
// more with nothing after them within the time out, may be that exchange's repeat and are no
// value; and another master's request to the unit holds ours back until the unit has answered it.
// A request without a reply in time is not sent again; after a few in a row the connection is
// renewed. A register that the device refuses is read alone from then on, so it
// never costs its neighbours their values. A unit that gives no answer while others do is left
// out of the next poll, then of 2, 4, … polls, and asked again behind the reading (given up when
// the next poll is due), so it never holds the others back. A value read before a request of the
// same poll waited out its time is older than its reading by that time out, and is not given to
// it. Once the device has given no answer for the silence time, every poll hands over a reading
// without values at once while one attempt at a time goes on behind it, and says what the device
// did last when it answered wrongly. Nothing waits.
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
        // The sampling interval: a value read an interval or more before the reading's last reply
        // is of an earlier interval, and no value of it (0: no such limit).
        int intervalMs = 0;
    };
    // Time-outs in a row that renew the connection.
    static constexpr int kFailuresToReconnect = 3;
    // The most polls in a row a unit that does not answer is left out of.
    static constexpr int kMaxPollsLeftOut = 16;
    // TCP: a device that refuses or closes every connection before it answers is connected to
    // again no sooner than this after the first refusal, twice as long after each next one, up to
    // kMostBetweenTriesMs.
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kMostBetweenTriesMs = 4000;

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
    bool busy() const { return m_busy && !m_handedOver; }
    bool connected() const;
    // The connections made so far (each renewal counts; over RTU, each opening of the port).
    int connectionsMade() const { return m_connections; }
    // The exchanges so far that lasted their whole time out, with or without a reply.
    int timeOutsWaited() const { return m_timeOutsWaited; }
    // RTU: a frame has come again word for word on this line.
    bool lineRepeats() const { return m_repeatsSeen; }
    // Past the silence time without an answer from the device.
    bool silent() const;
    void disconnectDevice();

private:
    struct UnitState {
        int failures = 0;       // polls in a row it gave no answer in while others did
        int pollsLeftOut = 0;   // before it is asked again
        double lastAnswer = -1; // clock time
    };
    void startPoll(std::function<void(const Reading &)> done);
    void proceed();
    bool open();
    void send();
    bool waitForQuietLine();
    bool waitOutLateReply();
    qint64 characterNs() const;
    qint64 frameGapNs() const;
    void onBytes();
    void onRtuBytes();
    void rtuBetweenExchanges(qint64 now);
    void awaitOwedReply(const Request &q);
    void judgeExchange();
    void settled();
    void endExchange();
    void takeAnswer(const Request &q, const Answer &a, const Clock::Moment &at);
    void suspectTaken(quint8 unit, const QString &why);
    qint64 replyWindowNs() const;
    qint64 arrivalNs(qsizetype byte) const;
    Clock::Moment arrivalAt(qsizetype byte) const;
    void refused();
    QString refusalText() const;
    void dropFront(qsizetype n);
    bool asksUnit(int unit) const;
    bool waitOutOtherMaster();
    void noteOnce(const QString &text);
    bool letGoUnasked();
    void lateReply(int transaction);
    void note(const QString &text);
    void deviceFault(const QString &text);
    void onWatchdog();
    void onClosed(const QString &why);
    void requestDone();
    void faultRequest(const QString &fault);
    void failRest(const QString &fault);
    void handOver();
    void finish();
    void giveUpProbe();
    void drop();
    void answered();
    void unitOutcome(const Request &q, bool answered);
    void leaveOut(int unit);
    QString leftOutText(int unit);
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
    std::size_t m_handOverAt = 0;      // the requests before it make the reading; those after ask
                                       // units that were left out, behind it
    bool m_handedOver = false;
    quint64 m_pollId = 0;
    QTcpSocket *m_tcp = nullptr;
    QSerialPort *m_serial = nullptr;
    QTimer *m_watchdog = nullptr;
    QTimer *m_quiet = nullptr;         // RTU: the time after a time-out its reply may still come in
    Request m_timedOut;                // RTU: the request of that time-out
    QTimer *m_gap = nullptr;           // RTU: the silence between frames
    QTimer *m_settle = nullptr;        // RTU: the quiet after a reply before it is taken
    QByteArray m_request;              // RTU: the request of the exchange (its echo is no other frame)
    qint64 m_sentNs = 0;               // RTU: when it was written (m_clock)
    struct Arrived {
        qsizetype end = 0; // in m_buffer
        qint64 ns = 0;     // m_clock
        Clock::Moment at;
    };
    std::vector<Arrived> m_arrivals;   // RTU: each read
    std::optional<Answer> m_reply;     // RTU: the exchange's reply, until the line falls quiet after it
    QByteArray m_replyFrame;           // RTU: and its bytes
    qint64 m_replyCameNs = 0;          // RTU: and when its last byte came (m_clock)
    Clock::Moment m_replyCameAt;       // RTU: the same moment on the program's clock
    int m_replyCopies = 0;             // RTU: the times it came again in the exchange
    bool m_replyInDoubt = false;       // RTU: it may as well be the reply taken last, repeated late
    bool m_replyAlsoBefore = false;    // RTU: its words are the exchange before's, not yet repeated
    struct Recent {
        QByteArray frame;
        bool repeated = false; // come again since
    };
    // RTU: the unit's frames of the exchange before: the reply taken, or all when none was.
    std::vector<Recent> m_recent;
    Recent *recentOf(const QByteArray &frame);
    bool m_repeatsSeen = false;        // RTU: a reply came again word for word on this line
    QByteArray m_letGoFrame;           // RTU: the last frame of a unit let go between exchanges
    QString m_otherFrame;              // RTU: what else came from the unit during the exchange
    bool m_strayReply = false;         // RTU: and it was a reply-like frame, where none was due
    qint64 m_replySoonestNs = 0;       // RTU: the soonest the reply can be whole (m_clock)
    qint64 m_replyDueNs = 0;           // RTU: the exchange lasts at least until then
    qint64 m_replyDueBaseNs = 0;       // RTU: and as the request set it
    std::vector<qint64> m_lateness;    // RTU: how long after the soonest the last replies came
    std::optional<std::size_t> m_taken; // RTU: the request of the poll whose value was taken last
    qint64 m_otherMasterNs = -1;       // RTU: another master asked one of our units, unanswered yet
    QElapsedTimer m_clock;
    qint64 m_lineActiveNs = 0;         // RTU: when a byte was last heard or sent (m_clock)
    qint64 m_gapSinceNs = -1;          // RTU: when the wait for a quiet line began
    bool m_lateNoted = false;
    QByteArray m_buffer;
    quint16 m_transaction = 0;
    bool m_inFlight = false;
    bool m_opening = false;
    bool m_resent = false;             // the request under way went out again on a new connection
    bool m_reconnectPending = false;
    QDeadlineTimer m_requestDeadline;
    bool m_answeredThisPoll = false;
    int m_failuresInRow = 0;
    int m_connections = 0;
    bool m_repliedOnConnection = false; // TCP: a reply came on the connection that stands
    int m_refusedInRow = 0;            // TCP: connections in a row refused or closed before any reply
    qint64 m_nextTryMs = 0;            // TCP: no connection is tried before then (m_clock)
    std::function<void(const Reading &)> m_done;
    Reading m_reading;
    int m_timeouts = 0;                // waits of the poll that came to nothing
    int m_timeOutsWaited = 0;          // exchanges that lasted their time out, over the poller's life
    std::vector<int> m_readAfter;      // by parameter: m_timeouts when its value was read
    std::vector<Clock::Moment> m_readAt; // by parameter: when it was read
    std::map<int, UnitState> m_units;
    std::array<quint8, 256> m_outcome{}; // by unit, in the poll under way: 1 no answer, 2 answered
    int m_lateTransaction = -1;        // TCP: the request to a unit given up for the next poll
    int m_lateUnit = -1;
    QStringList m_carriedNotes;        // notes made between polls, for the next reading
    bool m_busy = false;
    QElapsedTimer m_sinceAnswer;
    double m_lastAnswerTime = -1;      // clock time of the last answer (or the first poll)
    QString m_lastFault;               // the last wrong answer of the device
    bool m_faultSinceAnswer = false;   // and it came after its last right one
};

// The PLC's link of a run: its Poller on the reader thread (platform/readerthread.h), polled there
// on a timer of its own, so that nothing the window does delays a poll or a reply. Each reading
// goes to the window's thread as a value, stamped when its last reply arrived (Reading::at), and
// marked when it waited through a stall of the program. The settings come in as values.
class PlcLink : public QObject {
    Q_OBJECT
public:
    PlcLink(const Poller::Link &link, std::vector<std::optional<Register>> registers, QObject *parent = nullptr);
    ~PlcLink() override;
    // Polls once every `intervalMs` (the first an interval from now); 0 polls no more. A poll
    // still out when the next is due skips that one.
    void pollEvery(qint64 intervalMs);
    // One poll now, unless one is still out.
    void pollNow();
    // The connections made so far.
    int connectionsMade() const { return m_connections.load(); }

    class Side;

signals:
    // `arrival`: the reading's moment (Reading::at); `waited` when it waited through a stall.
    void ReadingReady(const Modbus::Reading &reading, const Clock::Arrival &arrival);

private:
    Side *m_side = nullptr; // lives on the reader thread
    std::atomic<int> m_connections{0};
};

} // namespace Modbus
