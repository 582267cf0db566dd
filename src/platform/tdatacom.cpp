#include "tdatacom.h"

#include "clock.h"
#include "mscomm.h"

#include <QSerialPort>
#include <algorithm>

TDataCom::TDataCom(QObject *parent) : QObject(parent), m_port(std::make_unique<QSerialPort>()) {}

TDataCom::~TDataCom()
{
    if (m_port->isOpen())
        m_port->close();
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
        // The first read after a stall takes what waited in the line through it.
        if (Clock::MayDateFromStall(m_lastReadMs))
            m_waitedBytes = m_pending.size() + in.size();
        m_lastReadMs = Clock::PulseMs();
        m_pending.append(in);
        deliver();
    } while (generation == m_generation && m_port->isOpen() && m_port->bytesAvailable() > 0);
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
