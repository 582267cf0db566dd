#include "witsoutlink.h"

#include "witsoutrecord.h"

#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "settings/translation.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include <sys/socket.h>

namespace WitsOut {

Link::Link(QObject *parent) : QObject(parent) {}

Link::~Link() { stop(); }

void Link::stop()
{
    m_on = false;
    for (auto &c : m_clients) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    m_clients.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_serial) {
        if (m_serial->PortOpen())
            m_serial->setPortOpen(false);
        delete m_serial;
        m_serial = nullptr;
    }
}

QString Link::apply()
{
    stop();
    m_items = ParseItems(gWitsOutItems).value_or(std::vector<Mapping>{});
    if (!gWitsOutOn)
        return {};
    m_on = true;
    QStringList problems;
    if (gWitsOutTcpOn) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        const QString host = gWitsOutListenHost.isEmpty() ? kDefaultListenHost : gWitsOutListenHost;
        if (!m_server->listen(QHostAddress(host), quint16(gWitsOutListenPort))) {
            problems << getmsg(QStringLiteral("Cannot listen on %1:%2: %3"), 26100).arg(host).arg(gWitsOutListenPort).arg(m_server->errorString());
            delete m_server;
            m_server = nullptr;
        }
    }
    if (gWitsOutSerialOn) {
        m_serial = new MSComm(this);
        try {
            m_serial->setCommPort(gWitsOutPortNumber);
            m_serial->setSettings(gWitsOutSerialSettings.isEmpty() ? kDefaultSerialSettings : gWitsOutSerialSettings);
            m_serial->setPortOpen(true);
        } catch (...) {
            problems << getmsg(QStringLiteral("Cannot open serial port %1: %2"), 26101).arg(gWitsOutPortNumber).arg(ErrorTrap::Describe(std::current_exception()));
            delete m_serial;
            m_serial = nullptr;
        }
    }
    return problems.join(QLatin1Char('\n'));
}

bool Link::listening() const { return m_server && m_server->isListening(); }

quint16 Link::listenPort() const { return listening() ? m_server->serverPort() : 0; }

QString Link::listenAddress() const
{
    if (!listening())
        return {};
    return m_server->serverAddress().toString() + QLatin1Char(':') + QString::number(m_server->serverPort());
}

bool Link::serialOpen() const { return m_serial && m_serial->PortOpen(); }

void Link::accept()
{
    while (QTcpSocket *s = m_server ? m_server->nextPendingConnection() : nullptr) {
        // The system's buffer is bounded too, so a client that stops reading fills its queue
        // after a known amount rather than after megabytes.
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(kSocketBytes));
        // The link, not the server, owns its clients: a server closed while they go away is gone.
        s->setParent(this);
        auto c = std::make_unique<Client>();
        c->socket = s;
        connect(s, &QTcpSocket::bytesWritten, this, [this, s] {
            if (Client *c = clientOf(s))
                flush(*c);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { drop(s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s] { drop(s); });
        // What a client sends is not read: it is thrown away so it cannot pile up.
        connect(s, &QTcpSocket::readyRead, this, [s] { s->readAll(); });
        m_clients.push_back(std::move(c));
    }
}

Link::Client *Link::clientOf(QTcpSocket *socket)
{
    for (auto &c : m_clients)
        if (c->socket == socket)
            return c.get();
    return nullptr;
}

void Link::drop(QTcpSocket *socket)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [socket](const auto &c) { return c->socket == socket; });
    if (it == m_clients.end())
        return;
    m_dropped += std::int64_t((*it)->queue.size());
    socket->disconnect(this);
    socket->deleteLater();
    m_clients.erase(it);
}

void Link::flush(Client &c)
{
    while (!c.queue.empty() && c.socket->bytesToWrite() < kSocketBytes) {
        const QByteArray &record = c.queue.front();
        qsizetype done = 0;
        // While the socket's own buffer is empty a record goes straight to the system, which
        // spares the event loop a write turn per client and reading; what the system cannot
        // take now, and a failure, are left to the socket, which reports them from the loop.
        if (c.socket->bytesToWrite() == 0) {
            const ssize_t n = ::send(int(c.socket->socketDescriptor()), record.constData(), std::size_t(record.size()),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            done = n > 0 ? qsizetype(n) : 0;
        }
        if (done < record.size())
            c.socket->write(record.constData() + done, record.size() - done);
        c.queue.pop_front();
    }
}

void Link::sendRecord(const QByteArray &record)
{
    ++m_sent;
    for (auto &c : m_clients) {
        if (int(c->queue.size()) >= kMaxQueuedRecords) {
            c->queue.pop_front();
            ++m_dropped;
        }
        c->queue.push_back(record);
        flush(*c);
    }
    if (m_serial && m_serial->PortOpen()) {
        if (m_serial->OutBufferCount() + record.size() > kMaxSerialBytes)
            ++m_dropped;
        else
            m_serial->Output(QString::fromLatin1(record));
    }
}

void Link::publish(double readingTime)
{
    if (!m_on || (m_clients.empty() && !serialOpen()))
        return;
    sendRecord(RecordOfReading(readingTime, m_items));
}

QString Link::statusText() const
{
    if (!m_on)
        return {};
    QStringList where;
    if (listening())
        where << getmsg(QStringLiteral("listening on %1"), 26102).arg(listenAddress());
    if (serialOpen())
        where << getmsg(QStringLiteral("serial port %1"), 26103).arg(gWitsOutPortNumber);
    if (where.isEmpty())
        where << getmsg(QStringLiteral("nowhere to send"), 26104);
    return getmsg(QStringLiteral("WITS out: %1; %2 clients; %3 dropped"), 26105)
        .arg(where.join(QStringLiteral(", ")))
        .arg(clientCount())
        .arg(m_dropped);
}

QString Link::countsText() const
{
    return getmsg(QStringLiteral("%1 clients connected; %2 records sent, %3 dropped."), 26126)
        .arg(clientCount())
        .arg(m_sent)
        .arg(m_dropped);
}

} // namespace WitsOut
