#pragma once
// The TCP side of the outward link, on a thread of its own. Sending to a client over loopback or a
// network costs the system's time, which it charges to the thread that sends; so the reading's
// thread only hands the record over (shared, never copied per client) and this thread owns the
// server and the clients and does every send. Each client has a queue of at most maxQueued records
// beyond what its socket holds; when it is full the oldest record is dropped and counted, so a
// client that reads again gets the newest readings. Records handed over while this thread is kept
// from running wait in an inbox of at most kMaxInbox; past that the oldest is dropped for every
// client and counted. A client let go (it closed, failed or was reset) counts as dropped what it
// had not received: its queue, and what its socket and the system still held for it. The clients
// are capped in all and per address: one more is closed at once, so a flood of connections never
// runs the program out of descriptors; a failed accept pauses the server for a moment only, the
// connections waiting meanwhile.
// Nothing here ever waits on a client.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QThread;

namespace WitsOut {

class TcpFanOut {
public:
    static constexpr int kMaxInbox = 4096;

    // Starts the sending thread.
    TcpFanOut(int maxQueued, qint64 socketBytes, int maxClients = 32, int maxPerAddress = 16);
    // Lets every client go, closes the server and ends the thread.
    ~TcpFanOut();
    TcpFanOut(const TcpFanOut &) = delete;
    TcpFanOut &operator=(const TcpFanOut &) = delete;

    // Listens on host:port (0: any free port) on the sending thread and waits for it; empty when it
    // listens, else the system's reason, and nothing is sent. `inUse` tells whether another
    // program listens there already.
    QString listen(const QHostAddress &host, quint16 port, bool *inUse = nullptr);
    bool listening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QHostAddress address() const { return m_address; }

    // Any thread: the record goes to every client connected when the sending thread takes it.
    void post(const QByteArray &record);

    // These may be read from any thread.
    int clientCount() const;
    std::int64_t dropped() const;
    // Connections closed at once for the caps.
    std::int64_t refused() const;
    // The records posted that the sending thread has not yet queued for its clients.
    std::int64_t waiting() const;

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> m_shared;
    QThread *m_thread = nullptr;
    quint16 m_port = 0;
    QHostAddress m_address;
};

} // namespace WitsOut
