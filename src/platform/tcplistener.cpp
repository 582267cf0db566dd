/*
 * Lets QTcpServer bind and listen, but accepts connections with its own loop. A read notifier on
 * the listening descriptor runs takeWaiting, which empties the system's queue into m_pending and
 * emits newConnection; callers then fetch the sockets with nextPendingConnection. When accepting
 * fails for lack of resources, the notifier is switched off and the single-shot timer switches it
 * on again. SetKeepAlive stands apart and sets TCP options on a connected socket.
 */
#include "tcplistener.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

TcpListener::TcpListener(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_ready)
            m_ready->setEnabled(true);
    });
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listen(const QHostAddress &address, quint16 port)
{
    // An earlier listen ends here even if the new one fails, and its untaken connections are
    // dropped.
    close();
    if (!m_server->listen(address, port))
        return false;
    // The server binds and listens; the taking is done here.
    m_server->pauseAccepting();
    m_ready = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_ready, &QSocketNotifier::activated, this, [this] { takeWaiting(); });
    return true;
}

void TcpListener::close()
{
    m_retry->stop();
    delete m_ready;
    m_ready = nullptr;
    m_server->close();
    // Sockets already handed over have left the queue and survive; a queued one goes only while
    // the listener is still its parent.
    for (const QPointer<QTcpSocket> &s : m_pending)
        if (s && s->parent() == this)
            delete s.data();
    m_pending.clear();
}

bool TcpListener::isListening() const { return m_server->isListening(); }

quint16 TcpListener::serverPort() const { return m_server->serverPort(); }

QHostAddress TcpListener::serverAddress() const { return m_server->serverAddress(); }

QAbstractSocket::SocketError TcpListener::serverError() const { return m_server->serverError(); }

QString TcpListener::errorString() const { return m_server->errorString(); }

QTcpSocket *TcpListener::nextPendingConnection()
{
    while (!m_pending.empty()) {
        QPointer<QTcpSocket> s = m_pending.front();
        m_pending.pop_front();
        // The pointer is null when the socket was deleted while it waited, so the next one is
        // tried.
        if (s)
            return s.data();
    }
    return nullptr;
}

void TcpListener::takeWaiting()
{
    const int listening = int(m_server->socketDescriptor());
    bool failed = false;
    bool taken = false;
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            auto *s = new QTcpSocket(this);
            // A refused descriptor still belongs to this function and would leak unless closed
            // here.
            if (!s->setSocketDescriptor(fd)) {
                ::close(fd);
                delete s;
                continue;
            }
            m_pending.emplace_back(s);
            taken = true;
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        // Anything else but an empty queue (out of descriptors, of memory): looking again at
        // once would fail again, without end.
        failed = errno != EAGAIN && errno != EWOULDBLOCK;
        break;
    }
    if (failed) {
        m_ready->setEnabled(false);
        m_retry->start();
    }
    // One signal covers the whole batch, so a receiver must call nextPendingConnection until it
    // returns null.
    if (taken)
        emit newConnection();
}

bool SetKeepAlive(QAbstractSocket &socket, int idleS, int intervalS, int count)
{
    const int fd = int(socket.socketDescriptor());
    if (fd < 0)
        return false;
    const int on = 1;
    // Unacknowledged data gets the same limit as the probes: 60 s idle and 3 probes 10 s apart
    // give 90000 ms.
    const unsigned int userTimeoutMs = unsigned(idleS + intervalS * count) * 1000u;
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs) == 0;
}
