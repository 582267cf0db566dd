#include "serialroad.h"

#include "platform/arrivals.h"
#include "platform/messages.h"
#include "platform/mscomm.h"
#include "platform/readerthread.h"
#include "platform/vb.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <utility>

#include <poll.h>

namespace Acquisition {

namespace {
// How soon a pause is looked at again when bytes wait to be read.
constexpr int kLookAgainMs = 20;
} // namespace

// The port, its requests and its framing, on the reader thread. It touches no global; what it
// finds goes to the road on the window's thread as values.
class SerialRoad::Reader : public QObject {
public:
    explicit Reader(SerialRoad *road) : m_road(road)
    {
        for (QTimer **t : {&m_pollTimer, &m_gapTimer, &m_replyTimer, &m_lineTimer}) {
            *t = new QTimer(this);
            (*t)->setSingleShot(true);
            (*t)->setTimerType(Qt::PreciseTimer);
        }
        connect(m_pollTimer, &QTimer::timeout, this, [this] { startPoll(); });
        connect(m_gapTimer, &QTimer::timeout, this, [this] { ask(); });
        connect(m_replyTimer, &QTimer::timeout, this, [this] { replyTimeOver(); });
        connect(m_lineTimer, &QTimer::timeout, this, [this] { lineTimeOver(); });
    }
    ~Reader() override { close(); }

    void open(const Settings &s, bool polling)
    {
        close();
        auto port = std::make_unique<QSerialPort>();
        SerialLine::LineSettings line;
        line.baud = SerialLine::BaudChecked(s.baud);
        line.dataBits = SerialLine::DataBitsChecked(s.dataBits);
        line.parity = SerialLine::ParityFromLetter(s.parity);
        line.stopBits = SerialLine::StopBitsFromText(s.stopBits);
        SerialLine::OpenPort(*port, s.port, line, s.handshaking);
        m_port = std::move(port);
        m_s = s;
        m_requests.clear();
        for (const QString &r : s.requests)
            m_requests << r.toLatin1();
        m_anyLineEnd = s.terminator == "\r" || s.terminator == "\n";
        // The text before the first CR is the rest of a line begun before the port was taken.
        m_synced = s.framing != Framing::CrLines;
        m_stamps.open();
        {
            const std::lock_guard<std::mutex> hold(m_pathLock);
            m_path = m_port->portName();
        }
        m_open = true;
        connect(m_port.get(), &QSerialPort::readyRead, this, [this] { onReadyRead(); });
        connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
        setPolling(polling);
    }

    // `openToWindow`: a port lost under the reader stays open to the window until it learns of the
    // loss (never closed for a moment between).
    void close(bool openToWindow = false)
    {
        // Records framed before and not yet taken by the window go with the port.
        ++m_generation;
        for (QTimer *t : {m_pollTimer, m_gapTimer, m_replyTimer, m_lineTimer})
            t->stop();
        m_pending.clear();
        m_waitedBytes = 0;
        m_dropping = false;
        m_cut = false;
        m_step = Step::Idle;
        m_poll = Poll();
        m_reply.clear();
        m_queued.clear();
        m_polling = false;
        m_open = openToWindow;
        {
            const std::lock_guard<std::mutex> hold(m_pathLock);
            m_path.clear();
        }
        if (!m_port)
            return;
        disconnect(m_port.get(), nullptr, this, nullptr);
        if (m_port->isOpen())
            m_port->close();
        m_port.reset();
    }

    void setPolling(bool on)
    {
        const bool was = m_polling;
        m_polling = on && m_s.framing == Framing::Requests;
        if (!m_polling) {
            m_pollTimer->stop();
        } else if (!was && m_step == Step::Idle && portOpen()) {
            // The polls begin on a grid of the interval from now: a poll that overruns it (a
            // time-out) is followed by the next on the grid, so the replies keep their pace.
            m_grid.start();
            m_pollTimer->start(0);
        }
    }

    void output(const QByteArray &bytes)
    {
        // Never in the middle of a reply: the device answers its request first.
        if (m_step == Step::Await)
            m_queued += bytes;
        else if (portOpen())
            m_port->write(bytes);
    }

    bool isOpen() const { return m_open; }
    bool cut() const { return m_cut; }
    quint64 generation() const { return m_generation; }
    QString path() const
    {
        const std::lock_guard<std::mutex> hold(m_pathLock);
        return m_path;
    }

private:
    enum class Step { Idle, Gap, Await };
    struct Framed {
        QByteArray text;
        bool waited = false;
        bool cut = false;
    };

    bool portOpen() const { return m_port && m_port->isOpen(); }

    // Bytes wait at the port that the road has not taken in yet.
    bool bytesWaiting() const
    {
        if (!portOpen())
            return false;
        pollfd waiting{int(m_port->handle()), POLLIN, 0};
        return m_port->bytesAvailable() > 0 ||
               (waiting.fd >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0);
    }

    template <class F>
    void toRoad(F &&f)
    {
        QPointer<SerialRoad> road = m_road;
        const quint64 generation = m_generation;
        Arrivals::Sent();
        QMetaObject::invokeMethod(
            m_road,
            [road, generation, f = std::forward<F>(f)] {
                Arrivals::Taken();
                // Closed meanwhile: what the port held goes with it.
                if (road && road->m_reader && road->m_reader->generation() == generation)
                    f(road.data());
            },
            Qt::QueuedConnection);
    }

    // ------------------------------------------------------------ requests and replies

    void startPoll()
    {
        if (!portOpen() || !m_polling || m_step != Step::Idle)
            return;
        m_poll = Poll();
        m_next = 0;
        if (m_requests.isEmpty()) {
            endPoll();
            return;
        }
        m_step = Step::Gap;
        m_gapTimer->start(kRequestGapMs);
    }

    void ask()
    {
        if (!portOpen())
            return;
        // What came before the request (a late reply to the one before) is no reply to it.
        m_port->readAll();
        m_port->clear(QSerialPort::Input);
        m_reply.clear();
        m_replyWaited = false;
        m_port->write(m_requests[m_next]);
        m_step = Step::Await;
        m_asked.start();
        m_replyTimer->start(int(std::clamp<qint64>(m_s.replyMs, 1, INT_MAX)));
    }

    void takeReply(const QByteArray &in, bool stalled)
    {
        if (m_step != Step::Await)
            return; // no request is out: nothing to answer
        if (stalled)
            m_replyWaited = true;
        m_reply += in;
        const qsizetype lf = m_reply.indexOf('\n');
        if (lf < 0)
            return;
        replyEnds(Reply{QString::fromLatin1(m_reply.constData(), lf + 1), true, m_replyWaited, m_stamps.readAt()});
    }

    void replyTimeOver()
    {
        if (m_step != Step::Await)
            return;
        // What reached the port meanwhile is read first: it may end the reply. A device that
        // keeps sending without its LF is given up a second past the time-out all the same.
        if (bytesWaiting() && m_asked.elapsed() < m_s.replyMs + 1000) {
            m_replyTimer->start(kLookAgainMs);
            return;
        }
        replyEnds(Reply{QString::fromLatin1(m_reply), false, m_replyWaited, Clock::Stamp()});
    }

    void replyEnds(const Reply &reply)
    {
        m_replyTimer->stop();
        m_poll.replies.push_back(reply);
        m_reply.clear();
        m_step = Step::Idle;
        if (!m_queued.isEmpty() && portOpen())
            m_port->write(std::exchange(m_queued, QByteArray()));
        if (++m_next < m_requests.size()) {
            m_step = Step::Gap;
            m_gapTimer->start(kRequestGapMs);
            return;
        }
        endPoll();
    }

    void endPoll()
    {
        m_step = Step::Idle;
        m_poll.end = Clock::Stamp();
        toRoad([poll = std::exchange(m_poll, Poll())](SerialRoad *r) { emit r->PollDone(poll); });
        if (!m_polling)
            return;
        const qint64 period = std::max<qint64>(1, m_s.pollMs);
        if (!m_grid.isValid())
            m_grid.start();
        const qint64 now = m_grid.elapsed();
        m_pollTimer->start(int(std::clamp<qint64>((now / period + 1) * period - now, 0, INT_MAX)));
    }

    // ------------------------------------------------------------ what the device sends

    void onReadyRead()
    {
        if (!portOpen())
            return;
        const QByteArray in = m_port->readAll();
        const bool stalled = m_stamps.read();
        if (m_s.framing == Framing::Requests) {
            takeReply(in, stalled);
            return;
        }
        if (!in.isEmpty())
            m_sinceByte.start();
        // What a read after a stall finds waited in the line through it.
        if (stalled)
            m_waitedBytes = m_pending.size() + in.size();
        m_pending.append(in);
        std::vector<Framed> framed;
        switch (m_s.framing) {
        case Framing::LineEnds: frameLoggerLines(framed, "\r\n", "\n\r", kLineReads); break;
        case Framing::Blocks: frameLoggerLines(framed, "\r\n\r\n", nullptr, kBlockReads); break;
        case Framing::CrLines: frameCrLines(framed); break;
        case Framing::Intermittent: frameIntermittent(framed); break;
        case Framing::Requests: break;
        }
        deliver(framed);
        // A line begun is watched for its end.
        if (m_pending.isEmpty() && !m_dropping)
            m_lineTimer->stop();
        else if (!m_lineTimer->isActive())
            m_lineTimer->start(int(std::clamp<qint64>(m_s.lineMs, 1, INT_MAX)));
    }

    void take(qsizetype n)
    {
        // What waited through a stall goes with the bytes that held it.
        m_pending.remove(0, n);
        m_waitedBytes = std::max<qsizetype>(0, m_waitedBytes - n);
    }

    Framed framedOf(qsizetype n)
    {
        Framed f{m_pending.left(n), m_waitedBytes > 0, false};
        take(n);
        return f;
    }

    // Lines up to `end` (or `other`), at least as long as the end itself; a line that grows past
    // `reads` characters after its first ones without its end is handed over as it is.
    void frameLoggerLines(std::vector<Framed> &framed, const char *end, const char *other, int reads)
    {
        const QByteArray e(end);
        const QByteArray o = other ? QByteArray(other) : QByteArray();
        for (;;) {
            qsizetype at = m_pending.indexOf(e);
            if (!o.isEmpty()) {
                const qsizetype b = m_pending.indexOf(o);
                if (b >= 0 && (at < 0 || b < at))
                    at = b;
            }
            const qsizetype limit = e.size() + reads;
            if (at < 0) {
                if (m_pending.size() <= limit)
                    return;
                framed.push_back(framedOf(limit));
                continue;
            }
            const qsizetype len = at + e.size();
            // A line end alone is no line.
            if (at == 0) {
                take(len);
                continue;
            }
            framed.push_back(framedOf(std::min(len, limit)));
        }
    }

    void frameCrLines(std::vector<Framed> &framed)
    {
        for (;;) {
            const qsizetype at = m_pending.indexOf('\r');
            if (at < 0) {
                if (m_pending.size() > kMaxLine) {
                    const bool said = m_dropping || !m_synced;
                    take(m_pending.size());
                    m_dropping = true;
                    if (!said)
                        fragment();
                }
                return;
            }
            if (!m_synced || m_dropping || at == 0) {
                take(at + 1);
                m_synced = true;
                m_dropping = false;
                continue;
            }
            framed.push_back(framedOf(at + 1));
        }
    }

    void frameIntermittent(std::vector<Framed> &framed)
    {
        const QByteArray &t = m_s.terminator;
        for (;;) {
            qsizetype at = -1, endLen = 0;
            if (m_anyLineEnd) {
                for (qsizetype k = 0; k < m_pending.size(); ++k)
                    if (m_pending[k] == '\r' || m_pending[k] == '\n') {
                        at = k;
                        endLen = 1;
                        break;
                    }
            } else if (!t.isEmpty()) {
                at = m_pending.indexOf(t);
                endLen = t.size();
            }
            if (at < 0) {
                // A device that never ends its line: its latest text is kept, as a line cut.
                if (m_pending.size() > 2 * kMaxLine) {
                    take(m_pending.size() - kMaxLine);
                    m_cut = true;
                }
                return;
            }
            if (at == 0) {
                take(endLen);
                continue;
            }
            Framed f = framedOf(at);
            take(endLen);
            f.cut = m_cut;
            m_cut = false;
            framed.push_back(std::move(f));
        }
    }

    void fragment() { toRoad([](SerialRoad *r) { emit r->FragmentDropped(); }); }

    void lineTimeOver()
    {
        if (!portOpen() || (m_pending.isEmpty() && !m_dropping))
            return;
        // Bytes that reached the port meanwhile are read first: they may end the line.
        if (bytesWaiting()) {
            m_lineTimer->start(kLookAgainMs);
            return;
        }
        const qint64 quiet = m_sinceByte.isValid() ? m_sinceByte.elapsed() : m_s.lineMs;
        if (quiet < m_s.lineMs) {
            m_lineTimer->start(int(m_s.lineMs - quiet));
            return;
        }
        if (m_s.framing == Framing::Intermittent) {
            // Its rest may still come: it is joined to it, and the line so made is marked.
            m_cut = !m_pending.isEmpty();
            return;
        }
        // The device broke the line off: its text is no line, and what comes next begins one.
        const bool said = m_dropping || !m_synced || m_pending.isEmpty();
        m_pending.clear();
        m_waitedBytes = 0;
        m_dropping = false;
        m_synced = true;
        if (!said)
            fragment();
    }

    // The records framed in one read go over stamped together: they came in since the read
    // before.
    void deliver(const std::vector<Framed> &framed)
    {
        if (framed.empty())
            return;
        const bool anyWaited = std::any_of(framed.begin(), framed.end(), [](const Framed &f) { return f.waited; });
        const std::vector<Clock::Arrival> at = m_stamps.spread(int(framed.size()), anyWaited);
        if (m_s.framing == Framing::Intermittent) {
            std::vector<Line> lines;
            for (std::size_t k = 0; k < framed.size(); ++k) {
                Clock::Arrival a = at[k];
                a.waited = framed[k].waited;
                lines.push_back(Line{QString::fromLatin1(framed[k].text), a, framed[k].cut});
            }
            toRoad([lines = std::move(lines)](SerialRoad *r) { emit r->LinesReady(lines); });
            return;
        }
        for (std::size_t k = 0; k < framed.size(); ++k) {
            Clock::Arrival a = at[k];
            a.waited = framed[k].waited;
            toRoad([record = QString::fromLatin1(framed[k].text), a](SerialRoad *r) { emit r->RecordReady(record, a); });
        }
    }

    void onError(int error)
    {
        // A device that went away, a far end that hung up or an end of input: reads would return
        // nothing for ever. Release the port and say so; the window takes it again when the
        // device is back.
        if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && portOpen()) {
            const QString path = m_port->portName();
            close(true);
            // A window that closed or opened the port again meanwhile has a port this loss is not of.
            const quint64 generation = m_generation;
            QPointer<SerialRoad> road = m_road;
            QMetaObject::invokeMethod(
                m_road,
                [road, path, generation] {
                    if (!road || !road->m_reader || road->m_reader->generation() != generation)
                        return;
                    road->m_reader->m_open = false;
                    emit road->Lost(path);
                },
                Qt::QueuedConnection);
        }
    }

    SerialRoad *m_road;
    std::unique_ptr<QSerialPort> m_port;
    Settings m_s;
    QList<QByteArray> m_requests;
    bool m_anyLineEnd = false;
    bool m_polling = false;
    QTimer *m_pollTimer = nullptr, *m_gapTimer = nullptr, *m_replyTimer = nullptr, *m_lineTimer = nullptr;
    // The poll under way.
    Step m_step = Step::Idle;
    Poll m_poll;
    int m_next = 0;
    QElapsedTimer m_grid, m_asked;
    QByteArray m_reply;
    bool m_replyWaited = false;
    QByteArray m_queued; // to send once the reply awaited has come
    // What the device sends unasked.
    QByteArray m_pending;
    QElapsedTimer m_sinceByte;
    qsizetype m_waitedBytes = 0; // the first bytes of m_pending waited through a stall
    bool m_synced = true;        // the start of a line is known
    bool m_dropping = false;     // inside an overlong line: discard up to its end
    std::atomic<bool> m_cut{false};
    ArrivalStamps m_stamps;
    std::atomic<bool> m_open{false};
    std::atomic<quint64> m_generation{0};
    mutable std::mutex m_pathLock;
    QString m_path;
};

SerialRoad::SerialRoad(QObject *parent) : QObject(parent)
{
    ReaderThread::Run([this] { m_reader = new Reader(this); });
}

SerialRoad::~SerialRoad()
{
    Reader *r = m_reader;
    m_reader = nullptr;
    ReaderThread::Run([r] { delete r; });
}

void SerialRoad::Open(const Settings &settings, bool polling)
{
    m_settings = settings;
    m_polling = polling;
    ReaderThread::Run([this, &settings, polling] { m_reader->open(settings, polling); });
}

void SerialRoad::Close()
{
    m_polling = false;
    ReaderThread::Run([this] { m_reader->close(); });
}

bool SerialRoad::isOpen() const { return m_reader && m_reader->isOpen(); }

QString SerialRoad::portPath() const { return m_reader ? m_reader->path() : QString(); }

void SerialRoad::setPolling(bool on)
{
    m_polling = on;
    ReaderThread::Run([this, on] { m_reader->setPolling(on); });
}

void SerialRoad::Output(const QString &text)
{
    if (!isOpen())
        vb::Raise(MSComm::ErrPortNotOpen, Messages::text(QStringLiteral("Operation valid only when the port is open"), 20304));
    const QByteArray bytes = text.toLatin1();
    ReaderThread::Run([this, &bytes] { m_reader->output(bytes); });
}

bool SerialRoad::lineCut() const { return m_reader && m_reader->cut(); }

} // namespace Acquisition
