#pragma once
// The outward link: each reading, as one record, to a serial port and to every client connected
// to a TCP port it listens on. The record is made once, on the reading's thread, which hands it
// to the TCP clients' own thread (TcpFanOut) and writes it to the serial port; nothing waits: a
// client has a queue of at most kMaxQueuedRecords records beyond what its socket holds; when the
// queue is full the oldest record is dropped and counted, so a client that reads again gets the
// newest readings. The serial port drops the newest record while its output holds kMaxSerialBytes.
// A client whose socket fails or closes is let go.

#include "settings/witsout.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MSComm;

namespace WitsOut {

class TcpFanOut;

// What the status bar says of the link.
struct Status {
    bool on = false;
    QString listening; // "127.0.0.1:5001" while listening, empty otherwise
    int serialPort = 0; // the serial port's number while it is open, 0 otherwise
    int clients = 0;
    std::int64_t sent = 0, dropped = 0;
    // Why it does not listen: the port another program listens on already, or another failure.
    quint16 portTaken = 0;
    QString listenHost;
    QString listenFailure;
    // The whole text: where it sends, how many clients, what is dropped; empty when off.
    QString whole() const;
    // The panel's short one: how many clients (or the serial port, or nowhere), and what is dropped
    // when anything is; the address is left to the whole text. Empty when off.
    QString shown() const;
    // The clients, the records sent and dropped, as a sentence.
    QString counts() const;
};

// The clients' caps the open-files limit leaves room for. The descriptors the program holds and
// kReservedFiles more (the window's talk with the display, the data files, the settings, the other
// links) are never given to clients: at the limit the window would wait on the display for ever.
struct Caps {
    static constexpr int kReservedFiles = 256;
    int clients = 0, perAddress = 0;
    // What the settings ask for, and whether the limit lowered it.
    int askedClients = 0, askedPerAddress = 0;
    long long limit = -1; // the soft limit of open files; -1: none
    bool lowered() const { return clients < askedClients || perAddress < askedPerAddress; }
    // What the settings dialog says when a cap is lowered; empty otherwise.
    QString note() const;
};
// `open`: the descriptors the program holds now. At least one client is always taken.
Caps CapsWithinLimit(int clients, int perAddress, long long limit, int open);

class Link : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueuedRecords = 256;
    // What a socket's own buffer and the system's are given before records wait in the queue.
    static constexpr qint64 kSocketBytes = 64 * 1024;
    static constexpr int kMaxSerialBytes = 64 * 1024;

    explicit Link(QObject *parent = nullptr);
    ~Link() override;

    // Takes the settings (gWitsOut…): opens or closes the server and the serial port and reads the
    // item map. Returns what could not be opened (empty when all is well); the rest still runs.
    QString apply();
    void stop();
    // The settings (gWitsOut…) differ from those it was last applied with.
    bool settingsChanged() const;

    // The hook: the reading now in gValues goes out, when on.
    void publish(double readingTime);
    // One record to every client and the serial port.
    void sendRecord(const QByteArray &record);

    bool on() const { return m_on; }
    // Everything the applied settings ask for is open (true when off).
    bool running() const;
    bool listening() const;
    quint16 listenPort() const;
    // "127.0.0.1:5001" while listening, empty otherwise.
    QString listenAddress() const;
    bool serialOpen() const;
    int clientCount() const;
    std::int64_t recordsSent() const { return m_sent; }
    // Dropped for all clients together, clients gone included, and on the serial port.
    std::int64_t recordsDropped() const;
    // The records handed to the clients' thread that it has not yet sent or queued.
    std::int64_t recordsWaiting() const;
    const std::vector<Mapping> &items() const { return m_items; }
    // The caps the clients were taken under at the last apply.
    const Caps &caps() const { return m_caps; }
    Status status() const;
    // The status bar's whole text (Status::whole).
    QString statusText() const { return status().whole(); }
    // The clients, the records sent and dropped, as a sentence.
    QString countsText() const { return status().counts(); }

private:
    struct Settings {
        bool on = false, serialOn = false, tcpOn = false;
        std::int16_t portNumber = 0;
        QString serialSettings, listenHost, items;
        std::int32_t listenPort = 0;
        std::int32_t maxClients = 0, maxPerAddress = 0;
        bool operator==(const Settings &) const = default;
    };
    static Settings settingsNow();

    Settings m_applied;
    std::unique_ptr<TcpFanOut> m_tcp; // while listening
    MSComm *m_serial = nullptr;
    std::vector<Mapping> m_items;
    Caps m_caps;
    bool m_on = false;
    // What the last apply could not listen on, and why.
    quint16 m_portTaken = 0;
    QString m_listenHost, m_listenFailure;
    std::atomic<std::int64_t> m_sent{0};
    // Dropped on the serial port, and by the clients' threads of earlier settings.
    std::atomic<std::int64_t> m_dropped{0};
};

} // namespace WitsOut
