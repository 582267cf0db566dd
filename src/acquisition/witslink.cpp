#include "witslink.h"

#include "linksilence.h"

#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/readerthread.h"
#include "platform/tcplistener.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <poll.h>

namespace Wits {

namespace {

bool SameCounts(const Counts &a, const Counts &b) { return a.records == b.records && a.faults == b.faults; }

} // namespace

// The link's sockets, listener, serial port and timers, on the reader thread. It reads no global
// after start (whose settings it takes while the window waits); what it finds goes to the link on
// the window's thread as values.
class Link::Inner : public QObject {
public:
    explicit Inner(Link *link);
    ~Inner() override { stop(); }

    // Takes the settings' globals: called while the window's thread waits.
    void start(quint64 run, int silenceMs);
    // True when a lost connection was said and is not yet back: it belongs to the run that ended.
    bool stop();
    bool connected() const;
    quint16 serverPort() const;
    const Counts &counts() const { return m_counts; }
    void setSilenceMs(int ms);
    void takeWaiting();
    enum class Reopened { No, Open, Again };
    // `path`: the serial port's device.
    Reopened openSerial(QString &path);

private:
    // Reads what has arrived and takes its records, until nothing waits. A socket may tell of new
    // bytes inside a read (a wait for them emits its signal at once): that read waits for this one
    // to end, so the bytes are taken in order and a record is never begun inside another.
    void readArrived();
    // The records whose last bytes came in one read of the serial port or the client's socket.
    void takeRead(const QByteArray &bytes, quint64 run);
    // The server's connections: what each has sent is read, and its whole records go to the
    // sender's reading or are set aside; those that ended are read to their end and forgotten.
    void readPeers(quint64 run);
    // One connection's bytes, to its end when it has ended; false when a Stop came meanwhile.
    bool readPeer(int id, quint64 run);
    // A sender whose connection has closed is read to its end and forgotten, before a record of
    // another connection is judged; false when a Stop came meanwhile.
    bool finishEndedSender(quint64 run);
    // Takes a whole record of the sender: a reading, or the values of another record type.
    void takeRecord(const Record &record, const Clock::Arrival &arrival);
    // Adds a reader's counts to the link's: all of the sender's, only the records lost of another.
    void drain(RecordReader &reader, bool sender);
    void peersArrived();
    // The waiting connections whose end the system holds: no longer counted in the room.
    void noteEnded();
    void peerGone(int id);
    // Lets a server's connection go: what it still holds is read; it is forgotten once read.
    void letPeerGo(int id, bool abort);
    void letIdleGo();
    qint64 steadyMs() const { return m_steady.elapsed(); }
    void report();
    void hand(Handed h);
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
        ArrivalStamps stamps;
        std::int64_t lostSeen = 0;
        QByteArray last;    // its last bytes, read as it was let go, not yet taken
        bool ended = false; // let go: its last bytes, then the end of its stream, then forgotten
    };
    Peer *peer(int id) const;

    // The settings, as they were at start.
    struct Settings {
        int transport = Serial;
        QString host;
        quint16 port = 0;
        QByteArray heartbeat; // the record; empty: none
        int heartbeatMs = 0;
    };

    Link *m_link;
    Settings m_settings;
    Counts m_counts;
    Counts m_handedCounts; // as the link last learnt them
    RecordReader m_reader; // the serial port's or the client's stream
    ArrivalStamps m_stamps;
    std::int64_t m_lostSeen = 0;
    ReadingMaker m_maker;
    MSComm *m_serial = nullptr;
    TcpListener *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QTimer *m_reconnect = nullptr;
    QTimer *m_heartbeat = nullptr;
    QTimer *m_silence = nullptr;
    QTimer *m_idle = nullptr;
    std::vector<std::unique_ptr<Peer>> m_peers;
    SenderRule m_rule;
    int m_nextPeer = 0;
    int m_senderPeer = 0; // the connection whose records were taken last
    QElapsedTimer m_steady;
    quint64 m_run = 0; // the link's run: what is handed over carries it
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

Link::Inner::Inner(Link *link) : m_link(link)
{
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    m_reconnect->setInterval(kReconnectMs);
    connect(m_reconnect, &QTimer::timeout, this, [this] { connectClient(); });
    m_heartbeat = new QTimer(this);
    connect(m_heartbeat, &QTimer::timeout, this, [this] { sendHeartbeat(); });
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    // A coarse timer may end a twentieth early: a record due just before the silence time would
    // come after it.
    m_silence->setTimerType(Qt::PreciseTimer);
    connect(m_silence, &QTimer::timeout, this, [this] { silent(); });
    m_idle = new QTimer(this);
    connect(m_idle, &QTimer::timeout, this, [this] { letIdleGo(); });
    m_steady.start();
}

void Link::Inner::setSilenceMs(int ms)
{
    m_silenceMs = std::max(1, ms);
    m_rule.setSilenceMs(m_silenceMs);
    m_idle->setInterval(m_silenceMs);
    if (m_silence->isActive())
        m_silence->start(int(std::max<qint64>(0, m_silenceMs - m_sinceRecord.elapsed())));
}

void Link::Inner::watchSilence()
{
    m_sinceRecord.start();
    m_silence->start(m_silenceMs);
}

void Link::Inner::start(quint64 run, int silenceMs)
{
    stop();
    m_run = run;
    m_reader.reset();
    m_counts = m_handedCounts = Counts();
    m_lostSeen = 0;
    m_senderPeer = 0;
    m_maker.configureFromSettings();
    m_settings = Settings();
    m_settings.transport = gWitsTransport;
    m_settings.host = gWitsHost.isEmpty() ? kDefaultHost : gWitsHost;
    m_settings.port = quint16(gWitsPort);
    if (gWitsHeartbeatSeconds > 0 && !gWitsHeartbeatText.isEmpty()) {
        m_settings.heartbeat = HeartbeatRecord(gWitsHeartbeatText);
        m_settings.heartbeatMs = gWitsHeartbeatSeconds * 1000;
    }
    m_reportedFaults = m_reportedRecords = -1;
    setSilenceMs(silenceMs);
    m_rule.reset(m_silenceMs);
    m_running = true;
    if (m_settings.transport == TcpClient) {
        connectClient();
    } else if (m_settings.transport == TcpServer) {
        m_server = new TcpListener(this);
        const QHostAddress address(m_settings.host);
        if (address.isNull() || !m_server->listen(address, m_settings.port)) {
            const QString why = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            m_running = false;
            vb::Raise(vb::ErrUserBase + 260,
                      getmsg(QStringLiteral("WITS: cannot listen on %1 port %2: %3"), 26059).arg(gWitsHost).arg(gWitsPort).arg(why));
        }
        connect(m_server, &TcpListener::newConnection, this, [this] { peersArrived(); });
        m_idle->start();
        // The heartbeat goes to every connection: a sender may wait for it before it sends.
        startHeartbeat();
    } else {
        m_serial = new MSComm(this);
        connect(m_serial, &MSComm::OnComm, this, [this] { readArrived(); });
        connect(m_serial, &MSComm::Lost, this, [this] { serialLost(); });
        try {
            m_serial->setCommPort(gPortNumber);
            m_serial->setSettings(QStringLiteral("%1,%2,%3,%4").arg(gBaudRate).arg(gParity).arg(gDataBits).arg(gStopBits));
            m_serial->setHandshaking(gHandshake);
            m_serial->setRThreshold(1);
            m_serial->setPortOpen(true);
            m_stamps.open();
        } catch (...) {
            delete m_serial;
            m_serial = nullptr;
            m_running = false;
            throw;
        }
    }
    m_serialLostSaid = false;
    if (m_serial)
        startHeartbeat();
    watchSilence();
}

void Link::Inner::peersArrived()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        s->setParent(this);
        auto p = std::make_unique<Peer>();
        const int id = p->id = ++m_nextPeer;
        p->socket = s;
        p->stamps.open();
        m_peers.push_back(std::move(p));
        // A peer gone without a word is found by the system within seconds, not hours.
        SetKeepAlive(*s, kKeepIdleS, kKeepIntervalS, kKeepCount);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { holdingSocket(s, [this] { readArrived(); }); });
        connect(s, &QTcpSocket::disconnected, this, [this, id] { peerGone(id); });
        connect(s, &QAbstractSocket::errorOccurred, this, [this, id] { peerGone(id); });
        if (m_heartbeat->isActive())
            s->write(m_settings.heartbeat);
        // Connections that ended while the reader was away (a scan burst) hold no place: the room
        // is judged by those that stand.
        if (m_rule.waiting() >= SenderRule::kMaxWaiting)
            noteEnded();
        if (const int out = m_rule.opened(id, steadyMs()))
            letPeerGo(out, true);
    }
    if (m_reading)
        m_readAgain = true;
    else
        readArrived();
}

void Link::Inner::noteEnded()
{
    std::vector<int> ended;
    for (const auto &p : m_peers) {
        if (p->ended || !p->socket || p->id == m_rule.sender())
            continue;
        pollfd f{int(p->socket->socketDescriptor()), POLLRDHUP, 0};
        if (f.fd >= 0 && ::poll(&f, 1, 0) > 0 && (f.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            ended.push_back(p->id);
    }
    // Read to their end later, as any connection that ended.
    for (int id : ended) {
        letPeerGo(id, false);
        m_rule.ended(id);
    }
}

Link::Inner::Peer *Link::Inner::peer(int id) const
{
    for (const auto &p : m_peers)
        if (p->id == id)
            return p.get();
    return nullptr;
}

void Link::Inner::peerGone(int id)
{
    Peer *p = peer(id);
    if (!p || p->ended || !p->socket)
        return;
    QTcpSocket *s = p->socket;
    // Called from the socket's own signals: it is deleted only after them.
    holdingSocket(s, [this, s, id] {
        // A sender that closes its own connection has sent what it meant to, unless it broke.
        if (m_running && id == m_rule.sender() && s->error() != QAbstractSocket::RemoteHostClosedError) {
            ++m_counts[Fault::LinkLost];
            m_maker.forget();
            connectionLost(true);
        }
        letPeerGo(id, false);
        if (m_reading)
            m_readAgain = true;
        else
            readArrived();
        report();
    });
}

void Link::Inner::letPeerGo(int id, bool abort)
{
    Peer *p = peer(id);
    if (!p || p->ended)
        return;
    p->ended = true;
    if (QTcpSocket *s = p->socket)
        p->last += letGo(s, abort);
    p->socket = nullptr;
}

void Link::Inner::letIdleGo()
{
    const std::vector<int> idle = m_rule.idle(steadyMs());
    for (int id : idle)
        letPeerGo(id, true);
    if (idle.empty())
        return;
    if (m_reading)
        m_readAgain = true;
    else
        readArrived();
}

void Link::Inner::socketUp(QTcpSocket *s)
{
    m_socketUp = true;
    m_upSince.start();
    m_stamps.open();
    // A peer gone without a word is found by the system within seconds, not hours.
    SetKeepAlive(*s, kKeepIdleS, kKeepIntervalS, kKeepCount);
    connectionLost(false);
}

void Link::Inner::connectionLost(bool lost)
{
    if (lost == m_lostOpen)
        return;
    m_lostOpen = lost;
    Handed h;
    h.kind = Handed::Kind::Connection;
    h.flag = !lost;
    h.arrival.at = Clock::Stamp();
    hand(std::move(h));
}

void Link::Inner::startHeartbeat()
{
    m_heartbeat->stop();
    if (m_settings.heartbeat.isEmpty())
        return;
    sendHeartbeat();
    m_heartbeat->setInterval(m_settings.heartbeatMs);
    m_heartbeat->start();
}

bool Link::Inner::stop()
{
    m_running = false;
    m_reconnect->stop();
    m_heartbeat->stop();
    m_silence->stop();
    m_idle->stop();
    for (const auto &p : m_peers)
        if (QTcpSocket *s = p->socket) {
            s->disconnect(this);
            s->abort();
            dispose(s);
        }
    m_peers.clear();
    m_rule.reset(m_silenceMs);
    m_senderPeer = 0;
    if (m_socket) {
        QTcpSocket *s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->abort();
        dispose(s);
    }
    m_socketUp = false;
    m_leftover.clear();
    m_endPending = false;
    // What is said of the connection belongs to the run that ended: the link says it back.
    const bool lostOpen = std::exchange(m_lostOpen, false);
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (m_serial) {
        if (m_serial->PortOpen())
            m_serial->setPortOpen(false);
        m_serial->deleteLater();
        m_serial = nullptr;
    }
    return lostOpen;
}

bool Link::Inner::connected() const
{
    if (m_serial)
        return m_serial->PortOpen();
    for (const auto &p : m_peers)
        if (p->socket && p->socket->state() == QAbstractSocket::ConnectedState)
            return true;
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

quint16 Link::Inner::serverPort() const { return m_server ? m_server->serverPort() : 0; }

void Link::Inner::connectClient()
{
    if (!m_running || m_settings.transport != TcpClient)
        return;
    auto *s = new QTcpSocket(this);
    adoptSocket(s);
    connect(s, &QAbstractSocket::errorOccurred, this, [this, s] {
        if (s == m_socket)
            socketGone();
    });
    connect(s, &QAbstractSocket::connected, this, [this, s] {
        if (s != m_socket)
            return;
        socketUp(s);
        startHeartbeat();
    });
    s->connectToHost(m_settings.host, m_settings.port);
}

void Link::Inner::adoptSocket(QTcpSocket *s)
{
    m_socket = s;
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        if (s != m_socket)
            return;
        holdingSocket(s, [this] { readArrived(); });
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        if (s == m_socket)
            socketGone();
    });
}

void Link::Inner::holdingSocket(QTcpSocket *s, const std::function<void()> &work)
{
    m_held.push_back(s);
    {
        const auto release = qScopeGuard([this] { m_held.pop_back(); });
        work();
    }
    // Let go of meanwhile: deleted once the outermost of the socket's own calls has returned.
    if (std::find(m_held.begin(), m_held.end(), s) == m_held.end()) {
        const auto at = std::find(m_toDispose.begin(), m_toDispose.end(), s);
        if (at != m_toDispose.end()) {
            m_toDispose.erase(at);
            s->deleteLater();
        }
    }
}

void Link::Inner::takeWaiting()
{
    if (!m_running || m_reading)
        return;
    bool waiting = false;
    if (m_serial && m_serial->PortOpen()) {
        // Takes in what the system holds: its receive event reads it here and now.
        m_serial->WaitForInput(0);
    } else if (m_server) {
        // Each connection's: a record of the sender's, or one that takes the link from it.
        std::vector<int> ids;
        for (const auto &p : m_peers)
            ids.push_back(p->id);
        for (int id : ids)
            if (Peer *p = peer(id); p && !p->ended)
                takeIn(p->socket);
        for (const auto &p : m_peers)
            waiting = waiting || p->ended || (p->socket && p->socket->bytesAvailable() > 0);
    } else {
        takeIn(m_socket);
    }
    if (!m_reading && m_running &&
        (waiting || (m_socket && m_socket->bytesAvailable() > 0) || (m_serial && m_serial->PortOpen() && m_serial->InBufferCount() > 0)))
        readArrived();
}

void Link::Inner::takeIn(QTcpSocket *s)
{
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    // Asked only when the system holds bytes (or the end): a wait that ends empty would count as a
    // socket error.
    pollfd p{int(s->socketDescriptor()), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0)
        holdingSocket(s, [s] { s->waitForReadyRead(0); });
}

QByteArray Link::Inner::letGo(QTcpSocket *s, bool abort)
{
    s->disconnect(this);
    // The bytes the system holds for it, then those the socket holds: a sender's last records
    // before it closed, or before a newer sender came, are records.
    for (int k = 0; k < 64; ++k) {
        pollfd p{int(s->socketDescriptor()), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
            break;
        const qint64 before = s->bytesAvailable();
        holdingSocket(s, [s] { s->waitForReadyRead(0); });
        if (s->bytesAvailable() == before)
            break;
    }
    QByteArray last = s->readAll();
    if (abort)
        s->abort();
    dispose(s);
    return last;
}

void Link::Inner::silent()
{
    // A record that reached the line or the socket before this moment is taken before the
    // silence is judged: it ends the silence.
    takeWaiting();
    if (!m_running)
        return;
    const qint64 quietMs = m_sinceRecord.elapsed();
    if (quietMs < m_silenceMs) {
        m_silence->start(int(m_silenceMs - quietMs));
        return;
    }
    // Counted once per silence time; the next record starts the watch again.
    ++m_counts[Fault::Silence];
    {
        // The values of the last record are no longer current: a reading without any says so,
        // at the moment the silence was judged.
        Handed h;
        h.kind = Handed::Kind::Reading;
        h.values.assign(m_maker.codes().size(), std::numeric_limits<double>::quiet_NaN());
        h.arrival.at = Clock::Stamp();
        hand(std::move(h));
    }
    // A sender that is only quiet keeps its connection: the record that ends the silence comes on
    // it. A dead one is found by the system's keepalive, and a hung server's sender gives way to
    // the next connection that sends a whole record.
    report();
    if (m_running && !m_silence->isActive())
        m_silence->start(m_silenceMs);
}

Link::Inner::Reopened Link::Inner::openSerial(QString &path)
{
    if (!m_running || !m_serial)
        return Reopened::No;
    path = m_serial->devicePath();
    if (m_serial->PortOpen())
        return Reopened::Open;
    try {
        m_serial->setPortOpen(true);
    } catch (const vb::VbError &) {
        return Reopened::No;
    }
    m_stamps.open();
    m_serialLostSaid = false;
    m_reportedFaults = m_reportedRecords = -1;
    startHeartbeat();
    return Reopened::Again;
}

void Link::Inner::serialLost()
{
    m_heartbeat->stop();
    m_reader.endOfStream();
    drain(m_reader, true);
    if (!m_running)
        return;
    Handed h;
    h.kind = Handed::Kind::SerialLost;
    h.flag = !m_serialLostSaid;
    h.path = m_serial->devicePath();
    hand(std::move(h));
    m_serialLostSaid = true;
    report();
}

void Link::Inner::dispose(QTcpSocket *s)
{
    // A socket may be let go of inside its own signal (a wait for its bytes emits its signals
    // there and then): deleted only once that signal has returned.
    if (std::find(m_held.begin(), m_held.end(), s) != m_held.end()) {
        if (std::find(m_toDispose.begin(), m_toDispose.end(), s) == m_toDispose.end())
            m_toDispose.push_back(s);
        return;
    }
    s->deleteLater();
}

void Link::Inner::socketGone()
{
    QTcpSocket *s = m_socket;
    if (!s)
        return;
    // Called from the socket's own signals: it is deleted only after them, whatever the reading
    // below lets run.
    holdingSocket(s, [this, s] {
        const bool client = m_settings.transport == TcpClient;
        const bool wasUp = std::exchange(m_socketUp, false);
        // A host that closes leaves the client without records until it is connected again; a
        // sender that closes its own connection has sent what it meant to, unless it broke.
        const bool lost = wasUp && (client || s->error() != QAbstractSocket::RemoteHostClosedError);
        const bool lived = wasUp && m_upSince.isValid() && m_upSince.elapsed() >= kReconnectMs;
        m_socket = nullptr;
        m_heartbeat->stop();
        m_leftover += letGo(s, false);
        m_endPending = true;
        if (lost && m_running) {
            ++m_counts[Fault::LinkLost];
            m_maker.forget();
            connectionLost(true);
        }
        // Its last bytes, then the end of its stream: a record the sender broke off never reaches
        // a parameter.
        if (m_reading)
            m_readAgain = true;
        else
            readArrived();
        report();
        // At once after a connection that stood a while; a host that takes connections and
        // closes them at once is asked again only after a pause.
        if (m_running && client)
            m_reconnect->start(lived ? 0 : kReconnectMs);
    });
}

void Link::Inner::takeRecord(const Record &record, const Clock::Arrival &arrival)
{
    ++m_counts.records;
    watchSilence();
    // The record's time is when it came, whenever the window gets to it.
    const double now = arrival.at.wall;
    if (!m_maker.makesReading(record)) {
        m_maker.note(record, now, m_counts);
        return;
    }
    Handed h;
    h.kind = Handed::Kind::Reading;
    h.values = m_maker.take(record, now, m_counts);
    h.arrival = arrival;
    hand(std::move(h));
}

void Link::Inner::drain(RecordReader &reader, bool sender)
{
    const Counts c = reader.takeCounts();
    for (int k = 0; k < kFaultKinds; ++k) {
        const auto f = Fault(k);
        // What another connection sends is no fault of the sender's; a record it lost is a loss.
        if (sender || f == Fault::CutShort || f == Fault::TooManyLines)
            m_counts[f] += c[f];
    }
}

bool Link::Inner::finishEndedSender(quint64 run)
{
    Peer *sender = peer(m_rule.sender());
    if (!sender)
        return true;
    const int id = sender->id;
    if (QTcpSocket *s = sender->socket; s && !sender->ended) {
        pollfd p{int(s->socketDescriptor()), POLLRDHUP, 0};
        if (p.fd >= 0 && ::poll(&p, 1, 0) > 0) {
            // Broken: its signal says so. Closed: its last bytes are read, then its end.
            if ((p.revents & (POLLHUP | POLLERR)) != 0)
                takeIn(s);
            else if ((p.revents & POLLRDHUP) != 0)
                letPeerGo(id, false);
        }
    }
    if (m_run != run || !m_running)
        return false;
    sender = peer(id);
    return !sender || !sender->ended || readPeer(id, run);
}

void Link::Inner::readPeers(quint64 run)
{
    if (!finishEndedSender(run))
        return;
    // The sender first.
    std::vector<int> ids;
    if (peer(m_rule.sender()))
        ids.push_back(m_rule.sender());
    for (const auto &p : m_peers)
        if (p->id != m_rule.sender())
            ids.push_back(p->id);
    for (int id : ids)
        if (!readPeer(id, run))
            return;
}

bool Link::Inner::readPeer(int id, quint64 run)
{
    Peer *p = peer(id);
    if (!p)
        return true;
    QByteArray bytes = std::exchange(p->last, QByteArray());
    if (!p->ended && p->socket)
        bytes += p->socket->readAll();
    // Each whole record with the count of records lost before it.
    std::vector<std::pair<Record, std::int64_t>> whole;
    bool waited = false;
    if (!bytes.isEmpty()) {
        waited = p->stamps.read();
        p->reader.feed(bytes, [&whole, p](const Record &r) { whole.emplace_back(r, p->reader.recordsLost()); });
    }
    // Each stamped when its last byte came in, whatever happens to the connection meanwhile.
    const std::vector<Clock::Arrival> at = p->stamps.spread(int(whole.size()), waited);
    const bool ended = p->ended;
    if (ended)
        p->reader.endOfStream();
    for (std::size_t k = 0; k < whole.size(); ++k) {
        const auto &[record, lostBefore] = whole[k];
        // A sender whose connection has closed (while a record was taken, or just before this
        // one came) stands no more: read to its end first.
        if (id != m_rule.sender() && !finishEndedSender(run))
            return false;
        const SenderRule::Verdict verdict = m_rule.record(id, steadyMs());
        if (verdict == SenderRule::Verdict::SetAside) {
            ++m_counts[Fault::SetAside];
            continue;
        }
        if (verdict == SenderRule::Verdict::Replace)
            ++m_counts[Fault::Replaced];
        if (std::exchange(m_senderPeer, id) != id) {
            // Values held from another sender are not this one's; a lost connection is back.
            m_maker.forget();
            p->lostSeen = lostBefore;
            connectionLost(false);
        }
        if (std::exchange(p->lostSeen, lostBefore) != lostBefore)
            m_maker.forget();
        takeRecord(record, at[k]);
        // A Stop given meanwhile has let every connection go.
        if (m_run != run || !m_running)
            return false;
    }
    const bool sender = id == m_rule.sender();
    if (sender && std::exchange(p->lostSeen, p->reader.recordsLost()) != p->reader.recordsLost())
        m_maker.forget();
    drain(p->reader, sender);
    if (ended) {
        m_rule.closed(id, steadyMs());
        m_peers.erase(std::find_if(m_peers.begin(), m_peers.end(), [id](const auto &q) { return q->id == id; }));
    }
    return true;
}

void Link::Inner::takeRead(const QByteArray &bytes, quint64 run)
{
    if (!m_running || bytes.isEmpty())
        return;
    const bool waited = m_stamps.read();
    // Each whole record with the count of records lost before it.
    std::vector<std::pair<Record, std::int64_t>> whole;
    m_reader.feed(bytes, [this, &whole](const Record &r) { whole.emplace_back(r, m_reader.recordsLost()); });
    const std::vector<Clock::Arrival> at = m_stamps.spread(int(whole.size()), waited);
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (!m_running || m_run != run)
            return;
        const std::int64_t lostBefore = whole[k].second;
        if (std::exchange(m_lostSeen, lostBefore) != lostBefore)
            m_maker.forget();
        takeRecord(whole[k].first, at[k]);
    }
}

void Link::Inner::readArrived()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const quint64 run = m_run;
    const auto more = [this] {
        for (const auto &p : m_peers)
            if (p->ended || !p->last.isEmpty() || (p->socket && p->socket->bytesAvailable() > 0))
                return true;
        return !m_leftover.isEmpty() || m_endPending || (m_socket && m_socket->bytesAvailable() > 0) ||
               (m_serial && m_serial->PortOpen() && m_serial->InBufferCount() > 0);
    };
    do {
        m_readAgain = false;
        if (m_server) {
            readPeers(run);
            continue;
        }
        // The last bytes of a socket let go of, and its end, come before those of the next.
        if (!m_leftover.isEmpty() || m_endPending) {
            const QByteArray last = std::exchange(m_leftover, QByteArray());
            const bool end = std::exchange(m_endPending, false);
            takeRead(last, run);
            if (end)
                m_reader.endOfStream();
            if (std::exchange(m_lostSeen, m_reader.recordsLost()) != m_reader.recordsLost())
                m_maker.forget();
            drain(m_reader, true);
            m_readAgain = true;
            continue;
        }
        QByteArray bytes;
        if (m_serial && m_serial->PortOpen())
            bytes = m_serial->Input().toLatin1();
        else if (m_socket)
            bytes = m_socket->readAll();
        takeRead(bytes, run);
        drain(m_reader, true);
        // A socket tells of bytes that came while its own signal was being handled no more:
        // they are read here.
    } while (m_running && m_run == run && (m_readAgain || more()));
    m_reading = false;
    report();
}

void Link::Inner::report()
{
    // Said once there is a fault to tell of, then kept up to date: the records that come back
    // after a silence are counted too. The link learns the counts as they change.
    const std::int64_t faults = m_counts.faultTotal();
    const std::int64_t records = m_counts.records;
    bool say = false;
    if (faults != m_reportedFaults || records != m_reportedRecords) {
        if (faults == 0 && m_reportedFaults <= 0) {
            m_reportedFaults = faults;
        } else {
            m_reportedFaults = faults;
            m_reportedRecords = records;
            say = true;
        }
    }
    if (!say && SameCounts(m_counts, m_handedCounts))
        return;
    Handed h;
    h.kind = say ? Handed::Kind::Status : Handed::Kind::Counts;
    hand(std::move(h));
}

void Link::Inner::hand(Handed h)
{
    h.run = m_run;
    // The counts go over with what is said of them, after the records they count.
    if (h.kind == Handed::Kind::Status || h.kind == Handed::Kind::Counts)
        h.counts = m_handedCounts = m_counts;
    if (h.kind == Handed::Kind::Reading)
        Arrivals::Sent();
    QMetaObject::invokeMethod(m_link, [link = m_link, h = std::move(h)]() mutable { link->arrive(std::move(h)); }, Qt::QueuedConnection);
}

void Link::Inner::sendHeartbeat()
{
    const QByteArray &record = m_settings.heartbeat;
    if (m_serial && m_serial->PortOpen())
        m_serial->Output(QString::fromLatin1(record));
    else if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(record);
    for (const auto &p : m_peers)
        if (p->socket && p->socket->state() == QAbstractSocket::ConnectedState)
            p->socket->write(record);
}

Link::Link(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_reopen = new QTimer(this);
    m_reopen->setInterval(kReconnectMs);
    connect(m_reopen, &QTimer::timeout, this, [this] { reopenSerial(); });
    ReaderThread::Run([this] { m_inner = new Inner(this); });
}

Link::~Link()
{
    stop();
    Inner *inner = std::exchange(m_inner, nullptr);
    ReaderThread::Run([inner] { delete inner; });
    // What was handed over and not yet taken is on its way no more.
    m_ending = true;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    for (const Handed &h : m_waiting)
        if (h.kind == Handed::Kind::Reading)
            Arrivals::Taken();
}

void Link::start()
{
    stop();
    m_counts = Counts();
    // The processor record is built here: a delimiter that can stand inside a number (left by
    // another protocol's settings) would split a value in two.
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    // The silence time the supervision judges by, so the two agree on when the sender is silent.
    const int silenceMs = int(std::min<qint64>(Acquisition::SilenceMs(Acquisition::LinkSource::Wits), std::numeric_limits<int>::max()));
    const quint64 run = m_run;
    // The settings' globals are read there while this thread waits.
    ReaderThread::Run([this, run, silenceMs] { m_inner->start(run, silenceMs); });
    m_running = true;
}

void Link::stop()
{
    m_reopen->stop();
    // What was handed over before is dropped as it comes.
    ++m_run;
    bool lostOpen = false;
    Counts counts;
    ReaderThread::Run([this, &lostOpen, &counts] {
        lostOpen = m_inner->stop();
        counts = m_inner->counts();
    });
    if (std::exchange(m_running, false))
        m_counts = counts;
    if (lostOpen)
        Acquisition::SourceConnection(Acquisition::LinkSource::Wits, true, Clock::Now());
}

bool Link::connected() const
{
    bool up = false;
    ReaderThread::Run([this, &up] { up = m_inner->connected(); });
    return up;
}

quint16 Link::serverPort() const
{
    quint16 port = 0;
    ReaderThread::Run([this, &port] { port = m_inner->serverPort(); });
    return port;
}

void Link::lookAtReaderSide(const std::function<void(QObject &readerSide)> &look) const
{
    ReaderThread::Run([this, &look] { look(*m_inner); });
}

void Link::setSilenceMs(int ms)
{
    ReaderThread::Run([this, ms] { m_inner->setSilenceMs(ms); });
}

void Link::takeWaiting()
{
    if (!m_running)
        return;
    ReaderThread::Run([this] { m_inner->takeWaiting(); });
    // What it handed over is taken now, unless a record is being taken (after it, then).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Link::reopenSerial()
{
    Inner::Reopened reopened = Inner::Reopened::No;
    QString path;
    ReaderThread::Run([this, &reopened, &path] { reopened = m_inner->openSerial(path); });
    if (reopened == Inner::Reopened::No)
        return;
    m_reopen->stop();
    if (reopened == Inner::Reopened::Again && m_hooks.status)
        m_hooks.status(getmsg(QStringLiteral("WITS: the serial port %1 is open again; records are read."), 28000).arg(path));
}

void Link::arrive(Handed handed)
{
    if (m_ending) {
        if (handed.kind == Handed::Kind::Reading)
            Arrivals::Taken();
        return;
    }
    m_waiting.push_back(std::move(handed));
    deliver();
}

void Link::deliver()
{
    // A hook lets events run (a box): what is handed over meanwhile is taken after it.
    if (m_delivering)
        return;
    m_delivering = true;
    const auto done = qScopeGuard([this] { m_delivering = false; });
    while (!m_waiting.empty()) {
        const Handed h = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (h.kind == Handed::Kind::Reading)
            Arrivals::Taken();
        // Of a run stopped since.
        if (h.run != m_run || !m_running)
            continue;
        if (h.kind == Handed::Kind::Status || h.kind == Handed::Kind::Counts)
            m_counts = h.counts;
        switch (h.kind) {
        case Handed::Kind::Reading:
            if (m_hooks.record) {
                QString text = ProcessorRecord(h.values, h.arrival.at.wall);
                // The supervision leaves the source be until the record is taken: events run meanwhile.
                Acquisition::SourceRecordInHand(Acquisition::LinkSource::Wits, true);
                const auto taken = qScopeGuard([] { Acquisition::SourceRecordInHand(Acquisition::LinkSource::Wits, false); });
                m_hooks.record(text, h.arrival);
            }
            break;
        case Handed::Kind::Status:
            if (m_hooks.status)
                m_hooks.status(CountsText(h.counts));
            break;
        case Handed::Kind::SerialLost:
            if (h.flag && m_hooks.status)
                m_hooks.status(getmsg(QStringLiteral("WITS: the serial port %1 was lost (device unplugged or gone); it is opened again "
                                                     "when the device is back."),
                                      28001)
                                   .arg(h.path));
            m_reopen->start();
            break;
        case Handed::Kind::Connection:
            Acquisition::SourceConnection(Acquisition::LinkSource::Wits, h.flag, h.arrival.at.wall);
            break;
        case Handed::Kind::Counts:
            break;
        }
    }
}

} // namespace Wits
