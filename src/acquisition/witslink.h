#pragma once
// The link that brings records of the wellsite transfer format in: the serial port of the port
// settings, or TCP as client of a host and port (reconnecting) or as server on a port. As server
// it holds every connection that comes, each read on its own, and takes the records of one of
// them, the sender, as SenderRule chooses: a connection that sends no whole record never takes
// the link, a sender that hangs with its socket open never locks out the next, and what is set
// aside or replaced is counted. Everything runs on the window thread from the sockets' and port's
// events; nothing waits. Each whole record becomes one processor record through the hook; the
// counts of what could not be taken go to the status hook whenever they change. A silence gives a
// reading without values; it is no reason to let a connection go. A connection is let go when it
// is dead: closed, reset, or its peer no longer answers the system's keepalive; the client then
// connects again. A serial device that goes away is said and opened again when back.

#include "witsrecords.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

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
    // A peer that no longer answers: asked after kKeepIdleS seconds without traffic, then every
    // kKeepIntervalS seconds, and given up after kKeepCount questions without an answer.
    static constexpr int kKeepIdleS = 5;
    static constexpr int kKeepIntervalS = 1;
    static constexpr int kKeepCount = 3;

    explicit Link(Hooks hooks, QObject *parent = nullptr);
    ~Link() override;

    // Opens the transport of the settings (gWitsTransport, the port settings or gWitsHost and
    // gWitsPort); the maker takes the item map. An error opening raises it as the serial
    // control and the sockets report it.
    void start();
    void stop();
    bool running() const { return m_running; }
    // The serial port is open, a TCP client's connection stands, or a connection to the server.
    bool connected() const;
    // The address and port a server listens on (the port chosen when 0 was asked).
    quint16 serverPort() const;

    const Counts &counts() const { return m_counts; }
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
    // The server's connections: what each has sent is read, and its whole records go to the
    // sender's reading or are set aside; those that ended are read to their end and forgotten.
    void readPeers(quint64 run);
    // One connection's bytes, to its end when it has ended; false when a Stop came meanwhile.
    bool readPeer(int id, quint64 run);
    // A sender whose connection has closed is read to its end and forgotten, before a record of
    // another connection is judged; false when a Stop came meanwhile.
    bool finishEndedSender(quint64 run);
    // Takes a whole record of the sender: a reading, or the values of another record type.
    void takeRecord(const Record &record);
    // Adds a reader's counts to the link's: all of the sender's, only the records lost of another.
    void drain(RecordReader &reader, bool sender);
    void peersArrived();
    void peerGone(int id);
    // Lets a server's connection go: what it still holds is read; it is forgotten once read.
    void letPeerGo(int id, bool abort);
    void letIdleGo();
    qint64 steadyMs() const { return m_steady.elapsed(); }
    void report();
    void sendHeartbeat();
    void connectClient();
    void adoptSocket(QTcpSocket *socket);
    // The socket stands: kept alive, and a lost connection said to be back.
    void socketUp(QTcpSocket *socket);
    void socketGone();
    // Has the socket read what the system holds for it, and its end.
    void takeIn(QTcpSocket *socket);
    // Lets a socket go: what it still holds, in the system too, is read and given back, to be
    // taken before the end of its stream (a record begun is counted cut short).
    QByteArray letGo(QTcpSocket *socket, bool abort);
    void silent();
    // The silence is watched from now (a record, a connection, the start).
    void watchSilence();
    // Runs work on a socket that may be let go of meanwhile: it is deleted after work, not in it.
    void holdingSocket(QTcpSocket *socket, const std::function<void()> &work);
    bool openSerial();
    void serialLost();
    // The heartbeat once at once, then every interval.
    void startHeartbeat();
    // Deletes a socket let go of, later when one of its own signals is being handled.
    void dispose(QTcpSocket *socket);
    // A connection that stood has ended under the link (lost), or one stands again.
    void connectionLost(bool lost);

    // A connection to the server, read on its own.
    struct Peer {
        int id = 0;
        QPointer<QTcpSocket> socket;
        RecordReader reader;
        std::int64_t lostSeen = 0;
        QByteArray last;    // its last bytes, read as it was let go, not yet taken
        bool ended = false; // let go: its last bytes, then the end of its stream, then forgotten
    };
    Peer *peer(int id) const;

    Hooks m_hooks;
    Counts m_counts;
    RecordReader m_reader; // the serial port's or the client's stream
    std::int64_t m_lostSeen = 0;
    ReadingMaker m_maker;
    MSComm *m_serial = nullptr;
    TcpListener *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QTimer *m_reconnect = nullptr;
    QTimer *m_heartbeat = nullptr;
    QTimer *m_silence = nullptr;
    QTimer *m_reopen = nullptr;
    QTimer *m_idle = nullptr;
    std::vector<std::unique_ptr<Peer>> m_peers;
    SenderRule m_rule;
    int m_nextPeer = 0;
    int m_senderPeer = 0; // the connection whose records were taken last
    QElapsedTimer m_steady;
    QByteArray m_heartbeatRecord; // the last sent, for a connection that comes meanwhile
    quint64 m_run = 0;    // counts the starts: a reading that let a Stop and a Start run ends
    bool m_running = false;
    bool m_serialLostSaid = false;
    bool m_reading = false;
    bool m_readAgain = false;
    std::vector<QTcpSocket *> m_held;    // sockets whose own signal is being handled
    std::vector<QTcpSocket *> m_toDispose; // let go of meanwhile: deleted once no longer held
    bool m_socketUp = false;               // the socket of the moment is connected
    QElapsedTimer m_upSince;
    bool m_lostOpen = false;               // a lost connection is said and not yet back
    QByteArray m_leftover;                 // the last bytes of a socket let go of, not yet read
    bool m_endPending = false;             // ... and the end of its stream
    int m_silenceMs = 1000;
    QElapsedTimer m_sinceRecord; // the silence runs on the real clock, as its timer does
    std::int64_t m_reportedFaults = -1;
    std::int64_t m_reportedRecords = -1;
};

} // namespace Wits
