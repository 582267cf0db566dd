#include "witslink.h"

#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace Wits {

Link::Link(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    m_reconnect->setInterval(kReconnectMs);
    connect(m_reconnect, &QTimer::timeout, this, [this] { connectClient(); });
    m_heartbeat = new QTimer(this);
    connect(m_heartbeat, &QTimer::timeout, this, [this] { sendHeartbeat(); });
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, [this] {
        // Counted once per silence; the next record starts the watch again.
        ++m_reader.counts()[Fault::Silence];
        report();
    });
}

Link::~Link() { stop(); }

void Link::setSilenceMs(int ms) { m_silence->setInterval(std::max(1, ms)); }

void Link::start()
{
    stop();
    m_reader.reset();
    m_maker.configureFromSettings();
    // The processor record is built here: a delimiter that can stand inside a number (left by
    // another protocol's settings) would split a value in two.
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    m_reportedFaults = -1;
    const qint64 timeoutMs = qint64(double(std::max<int>(1, gTimeOut)) * gSamplingRate * 86400000.0);
    setSilenceMs(int(std::clamp<qint64>(timeoutMs, 1000, 3600000)));
    m_running = true;
    if (gWitsTransport == TcpClient) {
        connectClient();
    } else if (gWitsTransport == TcpServer) {
        m_server = new QTcpServer(this);
        const QHostAddress address(gWitsHost.isEmpty() ? kDefaultHost : gWitsHost);
        if (address.isNull() || !m_server->listen(address, quint16(gWitsPort))) {
            const QString why = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            m_running = false;
            vb::Raise(vb::ErrUserBase + 260,
                      getmsg(QStringLiteral("WITS: cannot listen on %1 port %2: %3"), 26059).arg(gWitsHost).arg(gWitsPort).arg(why));
        }
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                if (m_socket) {
                    // One sender at a time: a second is let go at once.
                    s->abort();
                    s->deleteLater();
                    continue;
                }
                adoptSocket(s);
            }
        });
    } else {
        m_serial = new MSComm(this);
        m_serial->setCommPort(gPortNumber);
        m_serial->setSettings(QStringLiteral("%1,%2,%3,%4").arg(gBaudRate).arg(gParity).arg(gDataBits).arg(gStopBits));
        m_serial->setHandshaking(gHandshake);
        m_serial->setRThreshold(1);
        connect(m_serial, &MSComm::OnComm, this, [this] { readArrived(); });
        try {
            m_serial->setPortOpen(true);
        } catch (...) {
            delete m_serial;
            m_serial = nullptr;
            m_running = false;
            throw;
        }
    }
    if (gWitsHeartbeatSeconds > 0 && !gWitsHeartbeatText.isEmpty()) {
        m_heartbeat->setInterval(gWitsHeartbeatSeconds * 1000);
        m_heartbeat->start();
    }
    m_silence->start();
}

void Link::stop()
{
    m_running = false;
    m_reconnect->stop();
    m_heartbeat->stop();
    m_silence->stop();
    if (m_socket) {
        QTcpSocket *s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->abort();
        dispose(s);
    }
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
    s->connectToHost(gWitsHost.isEmpty() ? kDefaultHost : gWitsHost, quint16(gWitsPort));
}

void Link::adoptSocket(QTcpSocket *s)
{
    m_socket = s;
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        if (s != m_socket)
            return;
        QTcpSocket *outer = std::exchange(m_inReadyRead, s);
        readArrived();
        m_inReadyRead = outer;
        // Let go of while it was being read: deleted once its signal has returned.
        if (m_disposeAfterRead == s) {
            m_disposeAfterRead = nullptr;
            s->deleteLater();
        }
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        if (s == m_socket)
            socketGone();
    });
}

void Link::dispose(QTcpSocket *s)
{
    // Processing a record lets window events run, in which the socket whose readyRead is being
    // handled may go: deleted there (a deferred delete runs in those events too), it would be
    // used again by its own signal's return.
    if (s == m_inReadyRead) {
        m_disposeAfterRead = s;
        return;
    }
    s->deleteLater();
}

void Link::socketGone()
{
    QTcpSocket *s = m_socket;
    m_socket = nullptr;
    if (s) {
        s->disconnect(this);
        dispose(s);
    }
    // A record the sender broke off never reaches a parameter.
    m_reader.endOfStream();
    report();
    if (m_running && gWitsTransport == TcpClient)
        m_reconnect->start();
}

void Link::readArrived()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const auto take = [this](const Record &record) {
        // Stop given while an earlier record of the same bytes was processed.
        if (!m_running)
            return;
        m_silence->start();
        const double now = Clock::Now();
        QString text = ProcessorRecord(m_maker.take(record, now, m_reader.counts()), now);
        if (m_hooks.record)
            m_hooks.record(text);
    };
    do {
        m_readAgain = false;
        QByteArray bytes;
        if (m_serial && m_serial->PortOpen())
            bytes = m_serial->Input().toLatin1();
        else if (m_socket)
            bytes = m_socket->readAll();
        if (m_running && !bytes.isEmpty())
            m_reader.feed(bytes, take);
        // A socket tells of bytes that came while its own signal was being handled no more:
        // they are read here.
    } while (m_running && (m_readAgain || (m_socket && m_socket->bytesAvailable() > 0) ||
                           (m_serial && m_serial->PortOpen() && m_serial->InBufferCount() > 0)));
    m_reading = false;
    report();
}

void Link::report()
{
    const std::int64_t faults = m_reader.counts().faultTotal();
    if (faults == m_reportedFaults)
        return;
    m_reportedFaults = faults;
    if (faults > 0 && m_hooks.status)
        m_hooks.status(CountsText(m_reader.counts()));
}

void Link::sendHeartbeat()
{
    const QByteArray record = HeartbeatRecord(gWitsHeartbeatText);
    if (m_serial && m_serial->PortOpen())
        m_serial->Output(QString::fromLatin1(record));
    else if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(record);
}

} // namespace Wits
