#include "tdatacom.h"

#include "arrivals.h"
#include "clock.h"
#include "mscomm.h"
#include "readerthread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <vector>

#include <poll.h>

// The port and its framing, on the reader thread. It touches no global; what it finds goes to the
// control on the UI thread as values.
class TDataCom::Reader : public QObject {
public:
    struct Settings {
        qint32 baud = 9600;
        qint16 dataBits = 8;
        QString parity, stopBits;
        qint16 handshaking = 0;
        qint16 port = 1;
        QByteArray terminator;
    };

    explicit Reader(TDataCom *control) : m_control(control)
    {
        m_gap = new QTimer(this);
        m_gap->setSingleShot(true);
        connect(m_gap, &QTimer::timeout, this, [this] { gapOver(); });
    }
    ~Reader() override { close(); }

    void open(const Settings &s)
    {
        if (m_port && m_port->isOpen())
            return;
        m_port = std::make_unique<QSerialPort>();
        SerialLine::LineSettings line;
        line.baud = SerialLine::BaudChecked(s.baud);
        line.dataBits = SerialLine::DataBitsChecked(s.dataBits);
        line.parity = SerialLine::ParityFromLetter(s.parity);
        line.stopBits = SerialLine::StopBitsFromText(s.stopBits);
        SerialLine::OpenPort(*m_port, s.port, line, s.handshaking);
        m_terminator = s.terminator;
        m_lineEnds = !m_terminator.isEmpty() &&
                     std::all_of(m_terminator.begin(), m_terminator.end(), [](char c) { return c == '\r' || c == '\n'; });
        m_pending.clear();
        m_dropping = false;
        m_waitedBytes = 0;
        m_stamps.open();
        {
            const std::lock_guard<std::mutex> hold(m_pathLock);
            m_path = m_port->portName();
        }
        m_open = true;
        connect(m_port.get(), &QSerialPort::readyRead, this, [this] { onReadyRead(); });
        connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
    }

    // `openToWindow`: a port lost under the reader stays open to the window until it learns of the
    // loss (never closed for a moment between).
    void close(bool openToWindow = false)
    {
        // Records framed before and not yet taken by the window go with the port.
        ++m_generation;
        m_pending.clear();
        m_dropping = false;
        m_gap->stop();
        m_waitedBytes = 0;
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

    bool isOpen() const { return m_open; }
    quint64 generation() const { return m_generation; }
    QString path() const
    {
        const std::lock_guard<std::mutex> hold(m_pathLock);
        return m_path;
    }

private:
    struct Framed {
        QString record;
        bool waited = false;
    };

    void onReadyRead()
    {
        if (!m_port || !m_port->isOpen())
            return;
        const QByteArray in = m_port->readAll();
        if (!in.isEmpty())
            m_sinceByte.start();
        // What a read after a stall finds waited in the line through it.
        if (m_stamps.read())
            m_waitedBytes = m_pending.size() + in.size();
        m_pending.append(in);
        deliver();
        if (!m_port || !m_port->isOpen())
            return;
        // A line begun is watched for its end.
        if (m_pending.isEmpty() && !m_dropping)
            m_gap->stop();
        else if (!m_gap->isActive())
            m_gap->start(kFragmentMs);
    }

    void gapOver()
    {
        if (!m_port || !m_port->isOpen() || (m_pending.isEmpty() && !m_dropping))
            return;
        // Bytes that reached the port meanwhile are read first: they may end the line.
        pollfd waiting{int(m_port->handle()), POLLIN, 0};
        if (m_port->bytesAvailable() > 0 || (waiting.fd >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0)) {
            m_gap->start(kLookAgainMs);
            return;
        }
        const qint64 quiet = m_sinceByte.isValid() ? m_sinceByte.elapsed() : kFragmentMs;
        if (quiet < kFragmentMs) {
            m_gap->start(int(kFragmentMs - quiet));
            return;
        }
        // The device broke the line off: its text is no line, and what comes next begins one. (An
        // overlong record was said already.)
        const bool fragment = !m_dropping && !m_pending.isEmpty();
        m_pending.clear();
        m_dropping = false;
        if (fragment)
            toControl([](TDataCom *c) { emit c->FragmentDropped(); });
    }

    template <class F>
    void toControl(F &&f)
    {
        QPointer<TDataCom> c = m_control;
        QMetaObject::invokeMethod(
            m_control, [c, f = std::forward<F>(f)] {
                if (c)
                    f(c.data());
            },
            Qt::QueuedConnection);
    }

    void dropped() { toControl([](TDataCom *c) { emit c->RecordDropped(); }); }

    // The records framed in one read go over stamped together: they came in since the read before.
    void deliver()
    {
        std::vector<Framed> framed;
        if (m_terminator.isEmpty()) {
            if (m_pending.size() > kMaxRecord)
                m_pending.remove(0, m_pending.size() - kMaxRecord);
        } else if (m_lineEnds) {
            frameLines(framed);
        } else {
            frameAtTerminator(framed);
        }
        if (framed.empty())
            return;
        const bool anyWaited = std::any_of(framed.begin(), framed.end(), [](const Framed &f) { return f.waited; });
        const std::vector<Clock::Arrival> at = m_stamps.spread(int(framed.size()), anyWaited);
        for (std::size_t k = 0; k < framed.size(); ++k) {
            Clock::Arrival a = at[k];
            a.waited = framed[k].waited;
            Arrivals::Sent();
            QPointer<TDataCom> c = m_control;
            const quint64 generation = m_generation;
            QMetaObject::invokeMethod(
                m_control, [c, record = framed[k].record, a, generation] {
                    Arrivals::Taken();
                    // Closed meanwhile: what the port held goes with it.
                    if (c && c->m_reader && c->m_reader->generation() == generation)
                        emit c->DataReady(record, a);
                },
                Qt::QueuedConnection);
        }
    }

    void take(qsizetype n)
    {
        // What waited through a stall goes with the bytes that held it.
        m_pending.remove(0, n);
        m_waitedBytes = std::max<qsizetype>(0, m_waitedBytes - n);
    }

    void frameAtTerminator(std::vector<Framed> &framed)
    {
        for (;;) {
            const qsizetype at = m_pending.indexOf(m_terminator);
            const qsizetype len = at < 0 ? -1 : at + m_terminator.size();
            if (m_dropping) {
                if (at < 0) {
                    // Keep only what could be the start of a split terminator.
                    take(std::max<qsizetype>(0, m_pending.size() - (m_terminator.size() - 1)));
                    return;
                }
                take(len);
                m_dropping = false;
                continue;
            }
            if (at < 0 ? m_pending.size() > kMaxRecord : len > kMaxRecord) {
                m_dropping = true;
                dropped();
                continue;
            }
            if (at < 0)
                return;
            Framed f{QString::fromLatin1(m_pending.constData(), len), m_waitedBytes > 0};
            take(len);
            framed.push_back(std::move(f));
        }
    }

    void frameLines(std::vector<Framed> &framed)
    {
        for (;;) {
            qsizetype at = 0;
            const qsizetype n = m_pending.size();
            const char *data = m_pending.constData();
            while (at < n && data[at] != '\r' && data[at] != '\n')
                ++at;
            if (at == n) {
                if (m_dropping) {
                    take(n);
                } else if (n > kMaxRecord) {
                    take(n);
                    m_dropping = true;
                    dropped();
                }
                return;
            }
            if (m_dropping || at + m_terminator.size() > kMaxRecord) {
                // The end of an overlong record: its text goes with it.
                const bool said = m_dropping;
                take(at + 1);
                m_dropping = false;
                if (!said)
                    dropped();
                continue;
            }
            // The empty line between CR and LF, or a blank line, is no record.
            if (at == 0) {
                take(1);
                continue;
            }
            Framed f{QString::fromLatin1(data, at) + QString::fromLatin1(m_terminator), m_waitedBytes > 0};
            take(at + 1);
            framed.push_back(std::move(f));
        }
    }

    void onError(int error)
    {
        // A device that went away, a far end that hung up or an end of input: reads would return
        // nothing for ever (and the port's notifier would fire without pause). Release the port and
        // say so; the watchdog's reopen takes it again when the device is back.
        if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && m_port && m_port->isOpen()) {
            const QString path = m_port->portName();
            close(true);
            // A window that closed or opened the link again meanwhile has a port this loss is not of.
            const quint64 generation = m_generation;
            toControl([path, generation](TDataCom *c) {
                if (!c->m_reader || c->m_reader->generation() != generation)
                    return;
                c->m_reader->m_open = false;
                emit c->Lost(path);
            });
        }
    }

    TDataCom *m_control;
    std::unique_ptr<QSerialPort> m_port;
    QByteArray m_pending;
    QByteArray m_terminator; // as it was at Open
    bool m_lineEnds = false;  // the terminator is made of line ends: any line end ends a record
    QTimer *m_gap = nullptr;
    QElapsedTimer m_sinceByte;
    bool m_dropping = false; // inside an overlong record: discard up to its terminator
    qsizetype m_waitedBytes = 0; // the first bytes of m_pending waited through a stall
    ArrivalStamps m_stamps;
    std::atomic<bool> m_open{false};
    std::atomic<quint64> m_generation{0};
    mutable std::mutex m_pathLock;
    QString m_path;
};

TDataCom::TDataCom(QObject *parent) : QObject(parent)
{
    ReaderThread::Run([this] { m_reader = new Reader(this); });
}

TDataCom::~TDataCom()
{
    Reader *r = m_reader;
    m_reader = nullptr;
    ReaderThread::Run([r] { delete r; });
}

bool TDataCom::isOpen() const { return m_reader && m_reader->isOpen(); }

void TDataCom::Open()
{
    Reader::Settings s;
    s.baud = BaudRate;
    s.dataBits = DataBits;
    s.parity = Parity;
    s.stopBits = StopBits;
    s.handshaking = Handshaking;
    s.port = CommPort;
    s.terminator = Terminator.toLatin1();
    ReaderThread::Run([this, &s] { m_reader->open(s); });
}

QString TDataCom::portPath() const { return m_reader ? m_reader->path() : QString(); }

void TDataCom::Close()
{
    ReaderThread::Run([this] { m_reader->close(); });
}
