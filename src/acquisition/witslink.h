#pragma once
// The link that brings records of the wellsite transfer format in: the serial port of the port
// settings, or TCP as client of a host and port (reconnecting) or as server on a port. As server
// it holds every connection that comes, each read on its own, and takes the records of one of
// them, the sender, as SenderRule chooses: a connection that sends no whole record never takes
// the link, a sender that hangs with its socket open never locks out the next, and what is set
// aside or replaced is counted. A silence gives a reading without values; it is no reason to let
// a connection go. A connection is let go when it is dead: closed, reset, or its peer no longer
// answers the system's keepalive; the client then connects again. A serial device that goes away
// is said and opened again when back.
//
// The sockets, the listener and the serial port are read on the reader thread (readerthread.h) by
// the link's inner part, which nothing the window does holds up: each whole record is stamped
// when its last byte arrived and handed to this side as a value, where the hook takes the records
// one at a time, in order. The settings are taken at start; the inner part reads no global later.

#include "witsrecords.h"

#include "platform/clock.h"

#include <QObject>

#include <deque>
#include <functional>
#include <vector>

class QTimer;

namespace Wits {

class Link : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The processor record of each reading, with the moment its record's last byte arrived.
        std::function<void(QString &record, const Clock::Arrival &arrival)> record;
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

    // As of the last record or report handed over (and taken whole at Stop).
    Counts counts() const { return m_counts; }
    // Time without a record before a silence is counted.
    void setSilenceMs(int ms);
    // Takes the records of what has reached the line or the socket and not yet been read: the
    // silence is judged after it. Unless a record is being taken, they are taken on return.
    void takeWaiting();

    // Runs `look` on the reader thread with the part that lives there (its sockets, listener and
    // serial port are its children), and waits: a look from outside, as a test takes.
    void lookAtReaderSide(const std::function<void(QObject &readerSide)> &look) const;

    class Inner;
    // What the inner part hands over.
    struct Handed {
        enum class Kind { Reading, Counts, Status, SerialLost, Connection };
        Kind kind = Kind::Counts;
        std::vector<double> values; // a reading's, NaN where none
        Clock::Arrival arrival;     // a reading's moment; a connection's change
        bool flag = false;          // a connection up; a lost serial port to be said
        QString path;               // the serial port's device
        Counts counts;
        quint64 run = 0;
    };

private:
    void arrive(Handed handed);
    // The handed-over values in order, one at a time: what comes while the hook runs waits.
    void deliver();
    void reopenSerial();

    Hooks m_hooks;
    Inner *m_inner = nullptr; // lives on the reader thread
    Counts m_counts;
    std::deque<Handed> m_waiting;
    QTimer *m_reopen = nullptr;
    quint64 m_run = 0; // counts the starts and stops: what an earlier run handed over is dropped
    bool m_running = false;
    bool m_delivering = false;
    bool m_ending = false;
};

} // namespace Wits
