#include "witslink.h"

#include "linksilence.h"

#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/tcplistener.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

#include <poll.h>

namespace Wits {

Link::Link(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    m_reconnect->setInterval(kReconnectMs);
    connect(m_reconnect, &QTimer::timeout, this, [this] { connectClient(); });
    m_reopen = new QTimer(this);
    m_reopen->setInterval(kReconnectMs);
    connect(m_reopen, &QTimer::timeout, this, [this] {
        if (openSerial())
            m_reopen->stop();
    });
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

Link::~Link() { stop(); }

void Link::setSilenceMs(int ms)
{
    m_silenceMs = std::max(1, ms);
    m_rule.setSilenceMs(m_silenceMs);
    m_idle->setInterval(m_silenceMs);
    if (m_silence->isActive())
        m_silence->start(int(std::max<qint64>(0, m_silenceMs - m_sinceRecord.elapsed())));
}

void Link::watchSilence()
{
    m_sinceRecord.start();
    m_silence->start(m_silenceMs);
}

void Link::start()
{
    stop();
    ++m_run;
    m_reader.reset();
    m_counts = Counts();
    m_lostSeen = 0;
    m_senderPeer = 0;
    m_maker.configureFromSettings();
    // The processor record is built here: a delimiter that can stand inside a number (left by
    // another protocol's settings) would split a value in two.
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    m_reportedFaults = m_reportedRecords = -1;
    // The silence time the supervision judges by, so the two agree on when the sender is silent.
    setSilenceMs(int(std::min<qint64>(Acquisition::SilenceMs(Acquisition::LinkSource::Wits), std::numeric_limits<int>::max())));
    m_rule.reset(m_silenceMs);
    m_running = true;
    if (gWitsTransport == TcpClient) {
        connectClient();
    } else if (gWitsTransport == TcpServer) {
        m_server = new TcpListener(this);
        const QHostAddress address(gWitsHost.isEmpty() ? kDefaultHost : gWitsHost);
        if (address.isNull() || !m_server->listen(address, quint16(gWitsPort))) {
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

void Link::peersArrived()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        s->setParent(this);
        auto p = std::make_unique<Peer>();
        const int id = p->id = ++m_nextPeer;
        p->socket = s;
        m_peers.push_back(std::move(p));
        // A peer gone without a word is found by the system within seconds, not hours.
        SetKeepAlive(*s, kKeepIdleS, kKeepIntervalS, kKeepCount);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { holdingSocket(s, [this] { readArrived(); }); });
        connect(s, &QTcpSocket::disconnected, this, [this, id] { peerGone(id); });
        connect(s, &QAbstractSocket::errorOccurred, this, [this, id] { peerGone(id); });
        if (m_heartbeat->isActive())
            s->write(m_heartbeatRecord);
        if (const int out = m_rule.opened(id, steadyMs()))
            letPeerGo(out, true);
    }
    if (m_reading)
        m_readAgain = true;
    else
        readArrived();
}

Link::Peer *Link::peer(int id) const
{
    for (const auto &p : m_peers)
        if (p->id == id)
            return p.get();
    return nullptr;
}

void Link::peerGone(int id)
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

void Link::letPeerGo(int id, bool abort)
{
    Peer *p = peer(id);
    if (!p || p->ended)
        return;
    p->ended = true;
    if (QTcpSocket *s = p->socket)
        p->last += letGo(s, abort);
    p->socket = nullptr;
}

void Link::letIdleGo()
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

void Link::socketUp(QTcpSocket *s)
{
    m_socketUp = true;
    m_upSince.start();
    // A peer gone without a word is found by the system within seconds, not hours.
    SetKeepAlive(*s, kKeepIdleS, kKeepIntervalS, kKeepCount);
    connectionLost(false);
}

void Link::connectionLost(bool lost)
{
    if (lost == m_lostOpen)
        return;
    m_lostOpen = lost;
    Acquisition::SourceConnection(Acquisition::LinkSource::Wits, !lost, Clock::Now());
}

void Link::startHeartbeat()
{
    m_heartbeat->stop();
    if (gWitsHeartbeatSeconds <= 0 || gWitsHeartbeatText.isEmpty())
        return;
    sendHeartbeat();
    m_heartbeat->setInterval(gWitsHeartbeatSeconds * 1000);
    m_heartbeat->start();
}

void Link::stop()
{
    m_running = false;
    m_reconnect->stop();
    m_reopen->stop();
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
    // What is said of the connection belongs to the run that ended.
    if (m_lostOpen)
        connectionLost(false);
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
}

bool Link::connected() const
{
    if (m_serial)
        return m_serial->PortOpen();
    for (const auto &p : m_peers)
        if (p->socket && p->socket->state() == QAbstractSocket::ConnectedState)
            return true;
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

quint16 Link::serverPort() const { return m_server ? m_server->serverPort() : 0; }

void Link::connectClient()
{
    if (!m_running || gWitsTransport != TcpClient)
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
    s->connectToHost(gWitsHost.isEmpty() ? kDefaultHost : gWitsHost, quint16(gWitsPort));
}

void Link::adoptSocket(QTcpSocket *s)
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

void Link::holdingSocket(QTcpSocket *s, const std::function<void()> &work)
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

void Link::takeWaiting()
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

void Link::takeIn(QTcpSocket *s)
{
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    // Asked only when the system holds bytes (or the end): a wait that ends empty would count as a
    // socket error.
    pollfd p{int(s->socketDescriptor()), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0)
        holdingSocket(s, [s] { s->waitForReadyRead(0); });
}

QByteArray Link::letGo(QTcpSocket *s, bool abort)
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

void Link::silent()
{
    // A reading in hand that lets events run is no silence, and a second reading must not
    // begin inside it.
    if (m_reading) {
        m_silence->start(m_silenceMs);
        return;
    }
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
    if (m_hooks.record) {
        // The values of the last record are no longer current: a reading without any says so.
        // A record that comes meanwhile waits for it, and is taken after it.
        std::vector<double> none(m_maker.codes().size(), std::numeric_limits<double>::quiet_NaN());
        const double now = Clock::Now();
        QString text = ProcessorRecord(none, now);
        m_readAgain = false;
        {
            m_reading = true;
            const auto done = qScopeGuard([this] { m_reading = false; });
            m_hooks.record(text);
        }
        if (m_readAgain && m_running)
            readArrived();
    }
    // A sender that is only quiet keeps its connection: the record that ends the silence comes on
    // it. A dead one is found by the system's keepalive, and a hung server's sender gives way to
    // the next connection that sends a whole record.
    report();
    if (m_running && !m_silence->isActive())
        m_silence->start(m_silenceMs);
}

bool Link::openSerial()
{
    if (!m_running || !m_serial)
        return false;
    if (m_serial->PortOpen())
        return true;
    try {
        m_serial->setPortOpen(true);
    } catch (const vb::VbError &) {
        return false;
    }
    m_serialLostSaid = false;
    if (m_hooks.status)
        m_hooks.status(getmsg(QStringLiteral("WITS: the serial port %1 is open again; records are read."), 28000).arg(m_serial->devicePath()));
    m_reportedFaults = m_reportedRecords = -1;
    startHeartbeat();
    return true;
}

void Link::serialLost()
{
    m_heartbeat->stop();
    m_reader.endOfStream();
    drain(m_reader, true);
    if (!m_running)
        return;
    if (!m_serialLostSaid && m_hooks.status)
        m_hooks.status(getmsg(QStringLiteral("WITS: the serial port %1 was lost (device unplugged or gone); it is opened again when the "
                                             "device is back."),
                              28001)
                           .arg(m_serial->devicePath()));
    m_serialLostSaid = true;
    m_reopen->start();
}

void Link::dispose(QTcpSocket *s)
{
    // Processing a record lets window events run, in which the socket whose signal is being
    // handled may go: deleted there (a deferred delete runs in those events too), it would be
    // used again by its own signal's return.
    if (std::find(m_held.begin(), m_held.end(), s) != m_held.end()) {
        if (std::find(m_toDispose.begin(), m_toDispose.end(), s) == m_toDispose.end())
            m_toDispose.push_back(s);
        return;
    }
    s->deleteLater();
}

void Link::socketGone()
{
    QTcpSocket *s = m_socket;
    if (!s)
        return;
    // Called from the socket's own signals: it is deleted only after them, whatever the reading
    // below lets run.
    holdingSocket(s, [this, s] {
        const bool client = gWitsTransport == TcpClient;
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

void Link::takeRecord(const Record &record)
{
    ++m_counts.records;
    watchSilence();
    const double now = Clock::Now();
    if (!m_maker.makesReading(record)) {
        m_maker.note(record, now, m_counts);
        return;
    }
    QString text = ProcessorRecord(m_maker.take(record, now, m_counts), now);
    if (!m_hooks.record)
        return;
    // The supervision leaves the source be until the record is taken: events run meanwhile.
    Acquisition::SourceRecordInHand(Acquisition::LinkSource::Wits, true);
    const auto taken = qScopeGuard([] { Acquisition::SourceRecordInHand(Acquisition::LinkSource::Wits, false); });
    m_hooks.record(text);
}

void Link::drain(RecordReader &reader, bool sender)
{
    const Counts c = reader.takeCounts();
    for (int k = 0; k < kFaultKinds; ++k) {
        const auto f = Fault(k);
        // What another connection sends is no fault of the sender's; a record it lost is a loss.
        if (sender || f == Fault::CutShort || f == Fault::TooManyLines)
            m_counts[f] += c[f];
    }
}

bool Link::finishEndedSender(quint64 run)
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

void Link::readPeers(quint64 run)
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

bool Link::readPeer(int id, quint64 run)
{
    Peer *p = peer(id);
    if (!p)
        return true;
    QByteArray bytes = std::exchange(p->last, QByteArray());
    if (!p->ended && p->socket)
        bytes += p->socket->readAll();
    // Each whole record with the count of records lost before it.
    std::vector<std::pair<Record, std::int64_t>> whole;
    if (!bytes.isEmpty())
        p->reader.feed(bytes, [&whole, p](const Record &r) { whole.emplace_back(r, p->reader.recordsLost()); });
    const bool ended = p->ended;
    if (ended)
        p->reader.endOfStream();
    for (const auto &[record, lostBefore] : whole) {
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
        takeRecord(record);
        // A Stop given meanwhile has let every connection go.
        if (m_run != run || !m_running)
            return false;
    }
    const bool sender = id == m_rule.sender();
    if (sender && std::exchange(p->lostSeen, p->reader.recordsLost()) != p->reader.recordsLost())
        m_maker.forget();
    drain(p->reader, sender);
    if (ended) {
        m_rule.closed(id);
        m_peers.erase(std::find_if(m_peers.begin(), m_peers.end(), [id](const auto &q) { return q->id == id; }));
    }
    return true;
}

void Link::readArrived()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const quint64 run = m_run;
    const auto take = [this, run](const Record &record) {
        // Stop given while an earlier record of the same bytes was processed.
        if (!m_running || m_run != run)
            return;
        if (std::exchange(m_lostSeen, m_reader.recordsLost()) != m_reader.recordsLost())
            m_maker.forget();
        takeRecord(record);
    };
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
            if (m_running && !last.isEmpty())
                m_reader.feed(last, take);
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
        if (m_running && !bytes.isEmpty())
            m_reader.feed(bytes, take);
        drain(m_reader, true);
        // A socket tells of bytes that came while its own signal was being handled no more:
        // they are read here.
    } while (m_running && m_run == run && (m_readAgain || more()));
    m_reading = false;
    report();
}

void Link::report()
{
    // Said once there is a fault to tell of, then kept up to date: the records that come back
    // after a silence are counted too.
    const std::int64_t faults = m_counts.faultTotal();
    const std::int64_t records = m_counts.records;
    if (faults == m_reportedFaults && records == m_reportedRecords)
        return;
    if (faults == 0 && m_reportedFaults <= 0) {
        m_reportedFaults = faults;
        return;
    }
    m_reportedFaults = faults;
    m_reportedRecords = records;
    if (m_hooks.status)
        m_hooks.status(CountsText(m_counts));
}

void Link::sendHeartbeat()
{
    const QByteArray record = m_heartbeatRecord = HeartbeatRecord(gWitsHeartbeatText);
    if (m_serial && m_serial->PortOpen())
        m_serial->Output(QString::fromLatin1(record));
    else if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(record);
    for (const auto &p : m_peers)
        if (p->socket && p->socket->state() == QAbstractSocket::ConnectedState)
            p->socket->write(record);
}

} // namespace Wits
