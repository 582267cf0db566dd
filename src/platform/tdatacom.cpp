#include "tdatacom.h"

#include "clock.h"
#include "mscomm.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>

#include <poll.h>

TDataCom::TDataCom(QObject *parent)
    : QObject(parent), m_port(std::make_unique<QSerialPort>()), m_gap(new QTimer(this)), m_sinceByte(new QElapsedTimer)
{
    m_gap->setSingleShot(true);
    connect(m_gap, &QTimer::timeout, this, [this] { gapOver(); });
}

TDataCom::~TDataCom()
{
    if (m_port->isOpen())
        m_port->close();
    delete m_sinceByte;
}

bool TDataCom::isOpen() const { return m_port->isOpen(); }

void TDataCom::Open()
{
    if (m_port->isOpen())
        return;
    SerialLine::LineSettings s;
    s.baud = SerialLine::BaudChecked(BaudRate);
    s.dataBits = SerialLine::DataBitsChecked(DataBits);
    s.parity = SerialLine::ParityFromLetter(Parity);
    s.stopBits = SerialLine::StopBitsFromText(StopBits);
    SerialLine::OpenPort(*m_port, CommPort, s, Handshaking);
    m_terminator = Terminator.toLatin1();
    m_lineEnds = !m_terminator.isEmpty() &&
                 std::all_of(m_terminator.begin(), m_terminator.end(), [](char c) { return c == '\r' || c == '\n'; });
    m_pending.clear();
    m_dropping = false;
    m_waitedBytes = 0;
    m_lastReadMs = Clock::PulseMs();
    connect(m_port.get(), &QSerialPort::readyRead, this, &TDataCom::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

QString TDataCom::portPath() const { return m_port->isOpen() ? m_port->portName() : QString(); }

void TDataCom::Close()
{
    ++m_generation;
    m_pending.clear();
    m_dropping = false;
    m_gap->stop();
    m_waitedBytes = 0;
    if (!m_port->isOpen())
        return;
    disconnect(m_port.get(), nullptr, this, nullptr);
    m_port->close();
}

void TDataCom::onReadyRead()
{
    // The port does not signal again while this slot runs, so bytes that came in while a handler
    // pumped events are taken here; otherwise they would wait for the device's next bytes.
    const quint64 generation = m_generation;
    do {
        const QByteArray in = m_port->readAll();
        if (!in.isEmpty())
            m_sinceByte->start();
        // The first read after a stall takes what waited in the line through it.
        if (Clock::MayDateFromStall(m_lastReadMs))
            m_waitedBytes = m_pending.size() + in.size();
        m_lastReadMs = Clock::PulseMs();
        m_pending.append(in);
        deliver();
    } while (generation == m_generation && m_port->isOpen() && m_port->bytesAvailable() > 0);
    if (generation != m_generation || !m_port->isOpen())
        return;
    // A line begun is watched for its end.
    if (m_pending.isEmpty() && !m_dropping)
        m_gap->stop();
    else if (!m_gap->isActive())
        m_gap->start(kFragmentMs);
}

void TDataCom::gapOver()
{
    if (!m_port->isOpen() || (m_pending.isEmpty() && !m_dropping))
        return;
    // Bytes that reached the port meanwhile are read first: they may end the line.
    pollfd waiting{int(m_port->handle()), POLLIN, 0};
    if (m_port->bytesAvailable() > 0 || (waiting.fd >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0)) {
        m_gap->start(kLookAgainMs);
        return;
    }
    const qint64 quiet = m_sinceByte->isValid() ? m_sinceByte->elapsed() : kFragmentMs;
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
        emit FragmentDropped();
}

void TDataCom::deliver()
{
    // A handler may pump events; records that arrive meanwhile are delivered from here in order
    // by a nested call, each taken off the queue before it is raised, so none is lost or doubled.
    const quint64 generation = m_generation;
    if (m_terminator.isEmpty()) {
        if (m_pending.size() > kMaxRecord)
            m_pending.remove(0, m_pending.size() - kMaxRecord);
        return;
    }
    if (m_lineEnds) {
        deliverLines();
        return;
    }
    for (;;) {
        const qsizetype at = m_pending.indexOf(m_terminator);
        const qsizetype len = at < 0 ? -1 : at + m_terminator.size();
        if (m_dropping) {
            if (at < 0) {
                // Keep only what could be the start of a split terminator.
                const qsizetype cut = std::max<qsizetype>(0, m_pending.size() - (m_terminator.size() - 1));
                m_pending.remove(0, cut);
                m_waitedBytes = std::max<qsizetype>(0, m_waitedBytes - cut);
                return;
            }
            m_pending.remove(0, len);
            m_waitedBytes = std::max<qsizetype>(0, m_waitedBytes - len);
            m_dropping = false;
            continue;
        }
        if (at < 0 ? m_pending.size() > kMaxRecord : len > kMaxRecord) {
            m_dropping = true;
            emit RecordDropped();
            if (generation != m_generation)
                return;
            continue;
        }
        if (at < 0)
            return;
        const QString record = QString::fromLatin1(m_pending.constData(), len);
        const bool waited = m_waitedBytes > 0;
        m_pending.remove(0, len);
        m_waitedBytes = std::max<qsizetype>(0, m_waitedBytes - len);
        emit DataReady(record, waited);
        if (generation != m_generation)
            return; // closed (and maybe reopened) by the handler
    }
}

void TDataCom::take(qsizetype n)
{
    // What waited through a stall goes with the bytes that held it.
    m_pending.remove(0, n);
    m_waitedBytes = std::max<qsizetype>(0, m_waitedBytes - n);
}

void TDataCom::deliverLines()
{
    const quint64 generation = m_generation;
    for (;;) {
        qsizetype at = 0;
        const qsizetype n = m_pending.size();
        const char *data = m_pending.constData();
        while (at < n && data[at] != '\r' && data[at] != '\n')
            ++at;
        if (at == n) {
            if (m_dropping)
                take(n);
            else if (n > kMaxRecord) {
                take(n);
                m_dropping = true;
                emit RecordDropped();
                if (generation != m_generation)
                    return;
            }
            return;
        }
        if (m_dropping || at + m_terminator.size() > kMaxRecord) {
            // The end of an overlong record: its text goes with it.
            const bool said = m_dropping;
            take(at + 1);
            m_dropping = false;
            if (!said) {
                emit RecordDropped();
                if (generation != m_generation)
                    return;
            }
            continue;
        }
        // The empty line between CR and LF, or a blank line, is no record.
        if (at == 0) {
            take(1);
            continue;
        }
        const QString record = QString::fromLatin1(data, at) + QString::fromLatin1(m_terminator);
        const bool waited = m_waitedBytes > 0;
        take(at + 1);
        emit DataReady(record, waited);
        if (generation != m_generation)
            return; // closed (and maybe reopened) by the handler
    }
}

void TDataCom::onError(int error)
{
    // A device that went away, a far end that hung up or an end of input: reads would return
    // nothing for ever (and the port's notifier would fire without pause). Release the port and
    // say so; the watchdog's reopen takes it again when the device is back.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && m_port->isOpen()) {
        const QString path = m_port->portName();
        Close();
        emit Lost(path);
    }
}
