#include "tdatacom.h"

#include "mscomm.h"

#include <QSerialPort>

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
    connect(m_port.get(), &QSerialPort::readyRead, this, &TDataCom::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

void TDataCom::Close()
{
    ++m_generation;
    m_pending.clear();
    if (!m_port->isOpen())
        return;
    disconnect(m_port.get(), nullptr, this, nullptr);
    m_port->close();
}

void TDataCom::onReadyRead()
{
    m_pending.append(m_port->readAll());
    deliver();
}

void TDataCom::deliver()
{
    // A handler may pump events; records that arrive meanwhile are delivered from here in order
    // by a nested call, each taken off the queue before it is raised, so none is lost or doubled.
    const quint64 generation = m_generation;
    if (m_terminator.isEmpty()) {
        if (m_pending.size() > kMaxPending)
            m_pending.remove(0, m_pending.size() - kMaxPending);
        return;
    }
    for (;;) {
        const qsizetype at = m_pending.indexOf(m_terminator);
        if (at < 0)
            break;
        const qsizetype len = at + m_terminator.size();
        const QString record = QString::fromLatin1(m_pending.constData(), len);
        m_pending.remove(0, len);
        emit DataReady(record);
        if (generation != m_generation)
            return; // closed (and maybe reopened) by the handler
    }
    if (m_pending.size() > kMaxPending)
        m_pending.remove(0, m_pending.size() - kMaxPending);
}

void TDataCom::onError(int error)
{
    if (error == QSerialPort::ResourceError && m_port->isOpen()) {
        // The device went away; release it so the watchdog's reopen can take it again.
        Close();
    }
}
