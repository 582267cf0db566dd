#pragma once
// A TCP server that takes its connections itself. Out of descriptors, an accept fails while the
// connection waits in the system's queue and the listening socket stays readable: a server that
// looks again at once spins a core for as long as that lasts. Here a failed accept pauses the
// taking for a moment; the connections that come meanwhile wait in the queue, and are taken once
// descriptors are free again. Lives on the thread that made it.

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <deque>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

class TcpListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 500;

    explicit TcpListener(QObject *parent = nullptr);
    ~TcpListener() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    bool isListening() const;
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;
    // The oldest connection taken and not yet handed over, a child of the listener until the
    // caller gives it another parent or deletes it; null when none waits.
    QTcpSocket *nextPendingConnection();

signals:
    void newConnection();

private:
    void takeWaiting();

    QTcpServer *m_server = nullptr;
    QSocketNotifier *m_ready = nullptr;
    QTimer *m_retry = nullptr;
    std::deque<QPointer<QTcpSocket>> m_pending;
};

// A connection whose peer is gone without a word (a cable pulled, a machine off) is noticed by
// the system: after idleS seconds without traffic it asks the peer `count` times, intervalS
// seconds apart, and data sent meanwhile wait no longer than that; then the socket reports an
// error. False when the system refuses a setting.
bool SetKeepAlive(QAbstractSocket &socket, int idleS, int intervalS, int count);
