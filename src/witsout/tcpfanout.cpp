#include "tcpfanout.h"

#include "platform/tcplistener.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace WitsOut {

struct TcpFanOut::Shared {
    std::mutex mutex;
    std::deque<QByteArray> inbox; // under mutex
    Worker *worker = nullptr;     // under mutex; null while nothing takes records
    std::atomic<int> clients{0};
    std::atomic<std::int64_t> dropped{0};
    std::atomic<std::int64_t> waiting{0};
    std::atomic<std::int64_t> refused{0};
};

// Lives on the sending thread: the server, the clients and their queues.
class TcpFanOut::Worker : public QObject {
public:
    Worker(std::shared_ptr<Shared> shared, int maxQueued, qint64 socketBytes, int maxClients, int maxPerAddress)
        : m_shared(std::move(shared)), m_maxQueued(maxQueued), m_socketBytes(socketBytes), m_maxClients(std::max(1, maxClients)),
          m_maxPerAddress(std::max(1, maxPerAddress))
    {
    }
    ~Worker() override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->worker == this)
                m_shared->worker = nullptr;
        }
        for (auto &c : m_clients) {
            c->socket->disconnect(this);
            c->socket->abort();
            delete c->socket;
        }
        m_clients.clear();
        m_shared->clients = 0;
    }

    // On the sending thread.
    QString listen(const QHostAddress &host, quint16 port, bool &inUse)
    {
        // What each client has acknowledged is looked at after every write and once a second,
        // which keeps the record ends held to those still on their way.
        auto *look = new QTimer(this);
        connect(look, &QTimer::timeout, this, [this] {
            for (auto &c : m_clients)
                measure(*c);
        });
        look->start(1000);
        m_server = new TcpListener(this);
        // Out of descriptors, the listener takes connections again a moment later: they wait.
        connect(m_server, &TcpListener::newConnection, this, [this] { accept(); });
        if (!m_server->listen(host, port)) {
            inUse = m_server->serverError() == QAbstractSocket::AddressInUseError;
            return m_server->errorString();
        }
        return {};
    }
    quint16 serverPort() const { return m_server ? m_server->serverPort() : 0; }
    QHostAddress serverAddress() const { return m_server ? m_server->serverAddress() : QHostAddress(); }

    // Takes all that the inbox holds. A client already backed up can take none of it now: its
    // oldest records beyond the bound go at once, counted before any client gets the new ones.
    // Then each client is written to, and what it could not take beyond the bound goes too; so a
    // backlog taken at once (this thread kept from running) is not lost by a client that keeps up.
    void drain()
    {
        std::deque<QByteArray> batch;
        {
            std::lock_guard lock(m_shared->mutex);
            batch.swap(m_shared->inbox);
        }
        if (batch.empty())
            return;
        for (auto &c : m_clients) {
            c->queue.insert(c->queue.end(), batch.begin(), batch.end());
            if (c->socket->bytesToWrite() >= m_socketBytes)
                trim(*c);
        }
        for (auto &c : m_clients) {
            flush(*c);
            trim(*c);
        }
        m_shared->waiting -= std::int64_t(batch.size());
    }

private:
    struct Client {
        QTcpSocket *socket = nullptr;
        QHostAddress peer;
        std::deque<QByteArray> queue;
        // Bytes of records handed to the socket, and how many of them the client has acknowledged;
        // the end of each record handed and not known to be acknowledged.
        qint64 handed = 0;
        qint64 delivered = 0;
        std::deque<qint64> ends;
    };

    // What the client's side has acknowledged: the system counts it per connection, and keeps
    // the count after a reset. Known only while the socket has its descriptor.
    void measure(Client &c)
    {
        const qintptr fd = c.socket->socketDescriptor();
        tcp_info info{};
        socklen_t size = sizeof info;
        if (fd < 0 || ::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            size < socklen_t(offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked))
            return;
        c.delivered = std::max(c.delivered, qint64(info.tcpi_bytes_acked));
        while (!c.ends.empty() && c.ends.front() <= c.delivered)
            c.ends.pop_front();
    }

    void handed(Client &c, qsizetype bytes)
    {
        c.handed += bytes;
        c.ends.push_back(c.handed);
    }

    void accept()
    {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            const QHostAddress peer = s->peerAddress();
            const auto same = std::count_if(m_clients.begin(), m_clients.end(), [&](const auto &c) { return c->peer == peer; });
            if (int(m_clients.size()) >= m_maxClients || same >= m_maxPerAddress) {
                // Closed at once: its descriptor is free again before the next is taken.
                ++m_shared->refused;
                s->abort();
                delete s;
                continue;
            }
            // The system's buffer is bounded too, so a client that stops reading fills its queue
            // after a known amount rather than after megabytes.
            s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(m_socketBytes));
            // The worker, not the server, owns its clients.
            s->setParent(this);
            auto c = std::make_unique<Client>();
            c->socket = s;
            c->peer = peer;
            connect(s, &QTcpSocket::bytesWritten, this, [this, s] {
                if (Client *c = clientOf(s)) {
                    flush(*c);
                    measure(*c);
                }
            });
            connect(s, &QTcpSocket::disconnected, this, [this, s] { drop(s); });
            connect(s, &QTcpSocket::errorOccurred, this, [this, s] { drop(s); });
            // What a client sends is not read: it is thrown away so it cannot pile up.
            connect(s, &QTcpSocket::readyRead, this, [s] { s->readAll(); });
            m_clients.push_back(std::move(c));
        }
        m_shared->clients = int(m_clients.size());
    }

    Client *clientOf(QTcpSocket *socket)
    {
        for (auto &c : m_clients)
            if (c->socket == socket)
                return c.get();
        return nullptr;
    }

    void drop(QTcpSocket *socket)
    {
        const auto it = std::find_if(m_clients.begin(), m_clients.end(), [socket](const auto &c) { return c->socket == socket; });
        if (it == m_clients.end())
            return;
        // Its queue, and the records the socket and the system held for it, never reached it.
        measure(**it);
        m_shared->dropped += std::int64_t((*it)->queue.size() + (*it)->ends.size());
        socket->disconnect(this);
        socket->deleteLater();
        m_clients.erase(it);
        m_shared->clients = int(m_clients.size());
    }

    void trim(Client &c)
    {
        while (int(c.queue.size()) > m_maxQueued) {
            c.queue.pop_front();
            ++m_shared->dropped;
        }
    }

    void flush(Client &c)
    {
        // While the socket's own buffer is empty, what waits goes straight to the system in one
        // call: that spares the event loop a write turn per client and record, and records that
        // piled up take one of the system's buffers, not one each. What the system cannot take
        // now, and a failure, are left to the socket, which reports them from the loop.
        if (!c.queue.empty() && c.socket->bytesToWrite() == 0) {
            QByteArray joined;
            std::size_t count = 1;
            if (c.queue.size() > 1) {
                for (count = 0; count < c.queue.size() && joined.size() < m_socketBytes; ++count)
                    joined += c.queue[count];
            }
            const QByteArray &data = count == 1 ? c.queue.front() : joined;
            const ssize_t n = ::send(int(c.socket->socketDescriptor()), data.constData(), std::size_t(data.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            qsizetype done = n > 0 ? qsizetype(n) : 0;
            for (std::size_t k = 0; k < count; ++k) {
                const QByteArray &record = c.queue.front();
                if (done < record.size())
                    c.socket->write(record.constData() + done, record.size() - done);
                done = std::max<qsizetype>(0, done - record.size());
                handed(c, record.size());
                c.queue.pop_front();
            }
        }
        while (!c.queue.empty() && c.socket->bytesToWrite() < m_socketBytes) {
            c.socket->write(c.queue.front());
            handed(c, c.queue.front().size());
            c.queue.pop_front();
        }
        measure(c);
    }

    std::shared_ptr<Shared> m_shared;
    const int m_maxQueued;
    const qint64 m_socketBytes;
    const int m_maxClients;
    const int m_maxPerAddress;
    TcpListener *m_server = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
};

TcpFanOut::TcpFanOut(int maxQueued, qint64 socketBytes, int maxClients, int maxPerAddress) : m_shared(std::make_shared<Shared>())
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("WITS out"));
    auto *worker = new Worker(m_shared, maxQueued, socketBytes, maxClients, maxPerAddress);
    worker->moveToThread(m_thread);
    // The worker and its sockets go on their own thread, as it ends.
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
    std::lock_guard lock(m_shared->mutex);
    m_shared->worker = worker;
}

TcpFanOut::~TcpFanOut()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->worker = nullptr;
        m_shared->inbox.clear();
    }
    m_thread->quit();
    // Its loop never waits on a client, so it ends at once; should it not, it is left running
    // rather than destroyed under its own feet.
    if (!m_thread->wait(QDeadlineTimer(10000))) {
        qWarning("WITS out: the sending thread did not end");
        return;
    }
    delete m_thread;
}

QString TcpFanOut::listen(const QHostAddress &host, quint16 port, bool *inUse)
{
    bool taken = false;
    Worker *worker = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        worker = m_shared->worker;
    }
    if (!worker || listening())
        return {};
    QString error;
    QMetaObject::invokeMethod(
        worker,
        [&] {
            error = worker->listen(host, port, taken);
            m_port = error.isEmpty() ? worker->serverPort() : 0;
            m_address = worker->serverAddress();
        },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->worker = nullptr;
    }
    if (inUse)
        *inUse = taken;
    return error;
}

void TcpFanOut::post(const QByteArray &record)
{
    Shared &s = *m_shared;
    std::lock_guard lock(s.mutex);
    if (!s.worker)
        return;
    if (int(s.inbox.size()) >= kMaxInbox) {
        s.inbox.pop_front();
        --s.waiting;
        s.dropped += s.clients.load();
    }
    s.inbox.push_back(record);
    ++s.waiting;
    // One wake-up while the inbox fills: the worker takes all it holds at once.
    if (s.inbox.size() == 1) {
        Worker *worker = s.worker;
        QMetaObject::invokeMethod(worker, [worker] { worker->drain(); }, Qt::QueuedConnection);
    }
}

int TcpFanOut::clientCount() const { return m_shared->clients.load(); }

std::int64_t TcpFanOut::dropped() const { return m_shared->dropped.load(); }

std::int64_t TcpFanOut::refused() const { return m_shared->refused.load(); }

std::int64_t TcpFanOut::waiting() const { return m_shared->waiting.load(); }

} // namespace WitsOut
