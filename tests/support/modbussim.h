#pragma once
// The PLC for tests (tests/sim/modbus_server.py) over TCP on a free port of 127.0.0.1, with its
// table of registers and its fault knobs; started and stopped by the test, every wait bounded.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace testing_kora {

class ModbusServer {
public:
    ModbusServer() = default;
    ~ModbusServer() { stop(); }
    ModbusServer(const ModbusServer &) = delete;
    ModbusServer &operator=(const ModbusServer &) = delete;

    // Starts it with the values ("HR:10=1,2", …) on `port` (0: a free one) and waits for the
    // port it bound.
    bool start(const QStringList &sets, int port = 0);
    // Sets a fault knob (silent, busy, drop, set) and waits for it to take it.
    bool knob(const QString &name, const QString &value);
    // The requests it has answered or dropped so far; -1 when it does not say.
    int requests();
    void stop();
    // Ends it at once (SIGKILL), as a PLC that loses power.
    void kill();
    int port() const { return m_port; }

private:
    // Waits until it has printed a line holding `text` after the last one taken.
    bool waitFor(const char *text, int ms);
    QProcess m_proc;
    QByteArray m_out;
    qsizetype m_seen = 0;
    int m_port = 0;
};

// The server that answers wrongly on purpose, and slowly (tests/sim/modbus_raw_server.py).
class RawModbusServer {
public:
    RawModbusServer() = default;
    ~RawModbusServer() { stop(); }
    RawModbusServer(const RawModbusServer &) = delete;
    RawModbusServer &operator=(const RawModbusServer &) = delete;

    bool start(const QStringList &sets);
    // The next n replies (-1: all) sent wrongly as `name` says; "none" ends it.
    bool fault(const QString &name, int n);
    // Each reply waits this long first.
    bool slow(int ms);
    // The connection closed after each reply, or no longer.
    bool hangUp(bool on);
    // Requests to the unit get no reply at all, or are answered again.
    bool mute(int unit, bool on);
    // Holding registers address and address + 1 hold the time of each reply: the monotonic
    // clock in ms modulo 2^32, as QElapsedTimer::msecsSinceReference counts it.
    bool clock(int address);
    // Holding registers address and address + 1 hold 10000 + the monotonic clock in ms modulo
    // 90000 at each reply (StampMs gives it for now).
    bool stamp(int address);
    static int StampMs();
    // Every connection reset as soon as it is accepted, or no longer.
    bool resetEach(bool on);
    struct Stats {
        int requests = -1, connections = -1, maxPending = -1, muted = -1;
    };
    Stats stats();
    void stop();
    int port() const { return m_port; }

private:
    bool command(const QString &line, const char *answer);
    QProcess m_proc;
    QByteArray m_out;
    qsizetype m_seen = 0;
    int m_port = 0;
};

} // namespace testing_kora
