#pragma once
// The link that brings records of the wellsite transfer format in: the serial port of the port
// settings, or TCP as client of a host and port (reconnecting) or as server on a port (one
// sender at a time: the newest connection wins, so a sender that hangs with its socket open
// never locks out the one that replaces it). Everything runs on the window thread from the
// sockets' and port's events; nothing waits. Each whole record becomes one processor record
// through the hook; the counts of what could not be taken go to the status hook whenever they
// change. A silence gives a reading without values and, on TCP, drops the connection (the
// client connects again); a serial device that goes away is said and opened again when back.

#include "witsrecords.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class MSComm;
class TcpListener;
class QTcpSocket;
class QTimer;

namespace Wits {

class Link : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(QString &record)> record; // the processor record of each reading
        std::function<void(const QString &text)> status;
    };
    static constexpr int kReconnectMs = 2000;

    explicit Link(Hooks hooks, QObject *parent = nullptr);
    ~Link() override;

    // Opens the transport of the settings (gWitsTransport, the port settings or gWitsHost and
    // gWitsPort); the maker takes the item map. An error opening raises it as the serial
    // control and the sockets report it.
    void start();
    void stop();
    bool running() const { return m_running; }
    // A TCP client or a server's sender is there.
    bool connected() const;
    // The address and port a server listens on (the port chosen when 0 was asked).
    quint16 serverPort() const;

    const Counts &counts() const { return m_reader.counts(); }
    // Time without a record before a silence is counted.
    void setSilenceMs(int ms);
    // Takes the records of what has reached the line or the socket and not yet been read: the
    // silence is judged after it.
    void takeWaiting();

private:
    // Reads what has arrived and takes its records, until nothing waits. A reading lets window
    // events run, and a read that arrives meanwhile waits for this one to end: the bytes are
    // taken in order and a record is never begun inside another.
    void readArrived();
    void report();
    void sendHeartbeat();
    void connectClient();
    void adoptSocket(QTcpSocket *socket);
    void socketGone();
    // Lets the sender of the moment go (a record begun is counted cut short).
    void dropSocket();
    void silent();
    // The silence is watched from now (a record, a connection, the start).
    void watchSilence();
    // Runs work on a socket that may be let go of meanwhile: it is deleted after work, not in it.
    void holdingSocket(QTcpSocket *socket, const std::function<void()> &work);
    bool openSerial();
    void serialLost();
    // The heartbeat once at once, then every interval.
    void startHeartbeat();
    // Deletes a socket let go of, later when its readyRead is being handled.
    void dispose(QTcpSocket *socket);

    Hooks m_hooks;
    RecordReader m_reader;
    ReadingMaker m_maker;
    MSComm *m_serial = nullptr;
    TcpListener *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QTimer *m_reconnect = nullptr;
    QTimer *m_heartbeat = nullptr;
    QTimer *m_silence = nullptr;
    QTimer *m_reopen = nullptr;
    bool m_running = false;
    bool m_serialLostSaid = false;
    bool m_reading = false;
    bool m_readAgain = false;
    QTcpSocket *m_inReadyRead = nullptr;
    QTcpSocket *m_disposeAfterRead = nullptr;
    int m_silenceMs = 1000;
    QElapsedTimer m_sinceRecord; // the silence runs on the real clock, as its timer does
    std::int64_t m_reportedFaults = -1;
    std::int64_t m_reportedRecords = -1;
};

} // namespace Wits
