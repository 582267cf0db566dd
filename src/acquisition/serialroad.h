#pragma once
// The serial roads that do not come through the data link: the polled protocols ("sent when
// requested", the loggers "Data Taker a" and "Data Taker b", "S&S DAS 104") and the intermittent
// lines. Their port is read on the reader thread (platform/readerthread.h), where nothing the
// window does (a box, a print, an export) holds up a read or a poll: a reader there owns the port,
// sends the requests of "sent when requested" itself on its own timer, frames what the device
// sends, stamps each record when its last byte (its last reply) arrived, and hands it to the
// window's thread as a value. The reader touches no global: its settings come in at Open, taken
// from the serial settings on the window's thread (OfSettings). What a record means (the
// protocol's checks, the reading processor) is the window's.
//
// Records framed before a Close are dropped on their way to the window.

#include "platform/clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace Acquisition {

class SerialRoad : public QObject {
    Q_OBJECT
public:
    enum class Framing {
        Requests,     // "sent when requested": each request's reply, up to its LF
        LineEnds,     // "Data Taker a": a line up to CR LF or LF CR
        Blocks,       // "Data Taker b": a block of lines up to CR LF CR LF
        CrLines,      // "S&S DAS 104": the text after a CR up to and with the next CR
        Intermittent, // "intermittent and by request": a line up to its terminator
    };
    struct Settings {
        int port = 1;
        qint32 baud = 9600;
        int dataBits = 8;
        QString parity = QStringLiteral("N"), stopBits = QStringLiteral("1");
        int handshaking = 0;
        Framing framing = Framing::CrLines;
        // Requests: each device parameter's request, sent as stored; a poll begins every pollMs
        // (never two at once), and each reply is waited for replyMs from its request.
        QStringList requests;
        qint64 pollMs = 1000;
        qint64 replyMs = 1000;
        // Text without its end for lineMs: a logger's or an S&S line is a fragment, dropped and
        // said; an intermittent line is cut (its rest is joined to it, and the line so made is
        // marked).
        qint64 lineMs = 2000;
        // Intermittent: the line's terminator; CR or LF alone takes any line end.
        QByteArray terminator = "\r";
    };
    // The settings of the protocol in use, from the serial and timing settings (the window's
    // thread).
    static Settings OfSettings();

    // One reply of a poll.
    struct Reply {
        QString text;          // as read (with its LF when answered)
        bool answered = false; // its LF came within the time-out
        bool waited = false;   // read just after a stall of the program: when it came is not known
        Clock::Moment at;      // when its LF came; when it was given up
    };
    struct Poll {
        std::vector<Reply> replies; // one for each request, in order
        Clock::Moment end;          // the poll ended
    };
    // A line of the intermittent device.
    struct Line {
        QString text; // without its line end
        Clock::Arrival arrival;
        bool cut = false; // it stayed without its end past lineMs before the rest came
    };

    // The most characters a logger's line or block takes before it is handed over without its
    // end; the longest text an S&S or intermittent line keeps.
    static constexpr int kLineReads = 2100;
    static constexpr int kBlockReads = 71000;
    static constexpr int kMaxLine = 4096;
    // The wait before each request.
    static constexpr int kRequestGapMs = 210;

    explicit SerialRoad(QObject *parent = nullptr);
    ~SerialRoad() override;

    // Takes the port with these settings; raises the serial control's errors (vb::VbError) when
    // it can't. Opening an open road takes the new settings. `polling`: as setPolling.
    void Open(const Settings &settings, bool polling = false);
    // Lets the port go at once; nothing framed before reaches the window.
    void Close();
    bool isOpen() const;
    // The port number and the settings it was last opened with.
    int CommPort() const { return m_settings.port; }
    const Settings &settings() const { return m_settings; }
    QString portPath() const;
    // Requests: polls run (the first at once) or not; a poll under way ends first.
    void setPolling(bool on);
    bool polling() const { return m_polling; }
    // Sends a text unchanged, between the polls' requests and replies; raises "port not open"
    // while closed.
    void Output(const QString &text);
    // Intermittent: the line begun has stayed without its end past lineMs.
    bool lineCut() const;

    class Reader;

signals:
    // A logger's line or block, or an S&S line, with its end as sent (without one when it grew
    // past its read limit).
    void RecordReady(const QString &record, const Clock::Arrival &arrival);
    void PollDone(const Acquisition::SerialRoad::Poll &poll);
    // The intermittent lines one read brought, in order.
    void LinesReady(const std::vector<Acquisition::SerialRoad::Line> &lines);
    // Text without its end, silent for lineMs or past the longest line, was dropped.
    void FragmentDropped();
    // The port went away under the road (unplugged, the far end hung up); it is closed already.
    void Lost(const QString &devicePath);

private:
    Reader *m_reader = nullptr; // lives on the reader thread
    Settings m_settings;
    bool m_polling = false;
};

} // namespace Acquisition
