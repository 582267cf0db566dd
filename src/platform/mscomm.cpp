/*
 * Drives a serial port through QSerialPort and reports failures as numbered errors through
 * vb::Raise, which the code relies on not to return. The setters check and store values;
 * setPortOpen(true) hands them to SerialLine::OpenPort and then connects the port's signals.
 * Incoming bytes stay buffered until Input or setInBufferCount(0) takes them, and OnComm only
 * tells that enough have come. When the device is lost, onError closes the port and emits Lost,
 * after which the calls guarded by requireOpen raise an error until the port is opened again.
 */
#include "mscomm.h"

#include "clock.h"

#include "messages.h"
#include "serialpaths.h"
#include "vb.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSerialPort>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace SerialLine {

int ParityFromLetter(const QString &letter)
{
    // Spaces and case don't matter, so " e" is even parity. The result is the QSerialPort value as
    // an int.
    const QString l = letter.trimmed().toUpper();
    if (l == QLatin1String("N"))
        return QSerialPort::NoParity;
    if (l == QLatin1String("E"))
        return QSerialPort::EvenParity;
    if (l == QLatin1String("O"))
        return QSerialPort::OddParity;
    if (l == QLatin1String("M"))
        return QSerialPort::MarkParity;
    if (l == QLatin1String("S"))
        return QSerialPort::SpaceParity;
    vb::Raise(MSComm::ErrInvalidProperty, Messages::text(QStringLiteral("Invalid parity: "), 20307) + letter);
}

int StopBitsFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("1"))
        return QSerialPort::OneStop;
    if (t == QLatin1String("2"))
        return QSerialPort::TwoStop;
    // Raises the same error number as other bad text, but with a message that says the value is
    // known and unsupported.
    if (t == QLatin1String("1.5"))
        vb::Raise(MSComm::ErrInvalidProperty,
                  Messages::text(QStringLiteral("1.5 stop bits are not supported on this system."), 20305));
    vb::Raise(MSComm::ErrInvalidProperty, Messages::text(QStringLiteral("Invalid stop bits: "), 20308) + text);
}

int DataBitsChecked(int bits)
{
    if (bits < 5 || bits > 8)
        vb::Raise(MSComm::ErrInvalidProperty, Messages::text(QStringLiteral("Invalid data bits: "), 20309) + QString::number(bits));
    return bits;
}

qint32 BaudChecked(qint64 baud)
{
    // The value comes in as 64 bits so that a huge number is refused here, before the cast to 32
    // bits could change it.
    if (baud <= 0 || baud > 4000000)
        vb::Raise(MSComm::ErrInvalidProperty, Messages::text(QStringLiteral("Invalid baud rate: "), 20310) + QString::number(baud));
    return qint32(baud);
}

// Turns a handshaking value into Qt's flow control, or raises. setHandshaking calls it for the
// check alone and drops the result.
int FlowFromHandshaking(int handshaking)
{
    switch (handshaking) {
    case MSComm::comNone:
        return QSerialPort::NoFlowControl;
    case MSComm::comXOnXoff:
        return QSerialPort::SoftwareControl;
    case MSComm::comRTS:
        return QSerialPort::HardwareControl;
    case MSComm::comRTSXOnXOff:
        vb::Raise(MSComm::ErrInvalidProperty,
                  Messages::text(QStringLiteral("Handshaking 3 (RTS/CTS together with XON/XOFF) is not supported on this system."), 20306));
    default:
        vb::Raise(MSComm::ErrInvalidProperty, Messages::text(QStringLiteral("Invalid handshaking: "), 20311) + QString::number(handshaking));
    }
}

// Returns with the port open and the whole line set, or raises with it closed. The port must be
// closed on entry. Number, handshaking and device are checked before anything is opened.
void OpenPort(QSerialPort &port, int portNumber, const LineSettings &s, int handshaking)
{
    if (portNumber < 1 || portNumber > 16)
        vb::Raise(MSComm::ErrInvalidPort, Messages::text(QStringLiteral("Invalid port number"), 20301));
    const int flow = FlowFromHandshaking(handshaking);
    const QString path = SerialPaths::DevicePath(portNumber);
    // Tested apart from opening, so a missing device raises ErrInvalidPort, while one that is
    // there but can't be opened raises ErrPortUnavailable.
    if (!QFileInfo::exists(path))
        vb::Raise(MSComm::ErrInvalidPort, Messages::text(QStringLiteral("No such serial device: "), 20312) + path);
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite)) {
        QString text = Messages::text(QStringLiteral("The serial port can't be opened: "), 20303) + path + QStringLiteral(" (") +
                       port.errorString() + u')';
        // Qt says the same of a port another program holds for itself (its exclusive mode, EBUSY,
        // or its lock) as of one the user may not open: the device's mode tells them apart.
        const bool mayUse = ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0;
        // AT_EACCESS makes the test use the effective user and group, the ones that opening the
        // device goes by; without it the real ones would count.
        if (port.error() == QSerialPort::PermissionError && mayUse) {
            text += QStringLiteral("\n\n") +
                    Messages::text(QStringLiteral("%1 is in use by another program, which holds it for itself. Close that program, or end "
                                                  "its use of the port, then try again; or choose another port."),
                                   34410)
                        .arg(path);
        } else if (port.error() == QSerialPort::PermissionError) {
            // The usual cause for an ordinary user: not a member of the group that owns the device.
            // A device of root's group, or of a group without a name, is no group to join.
            const QString group = QFileInfo(path).group();
            text += QStringLiteral("\n\n");
            if (group.isEmpty() || group == QLatin1String("root"))
                text += Messages::text(QStringLiteral("You may not open %1. Ask the computer's administrator for access."), 28501).arg(path);
            else
                text += Messages::text(QStringLiteral("This user may not use %1. Ask for the user to be made a member of the group "
                                                      "\"%2\" that owns it (on Debian: the dialout group), then log out and log "
                                                      "in again for the membership to take effect."),
                                       25150)
                            .arg(path, group);
        }
        vb::Raise(MSComm::ErrPortUnavailable, text);
    }
    // The chain stops at the first setting refused, so the error text read below belongs to that
    // setting.
    const bool ok = port.setBaudRate(s.baud) && port.setDataBits(QSerialPort::DataBits(s.dataBits))
        && port.setParity(QSerialPort::Parity(s.parity)) && port.setStopBits(QSerialPort::StopBits(s.stopBits))
        && port.setFlowControl(QSerialPort::FlowControl(flow));
    if (!ok) {
        // Closing a QIODevice resets its error text, so it is copied first.
        const QString why = port.errorString();
        port.close();
        vb::Raise(MSComm::ErrPortUnavailable,
                  Messages::text(QStringLiteral("The serial port can't be opened: "), 20303) + path + QStringLiteral(" (") + why + u')');
    }
    // Drops what had arrived before the line was fully set, so the first read doesn't return old
    // bytes or ones received at another speed.
    port.clear(QSerialPort::Input);
}

// Asks the system whether the line still stands, without waiting or reading. A closed port counts
// as gone.
bool LineGone(const QSerialPort &port)
{
    const qintptr fd = port.handle();
    if (!port.isOpen() || fd < 0)
        return true;
    pollfd p{int(fd), POLLIN, 0};
    int rc = 0;
    // A timeout of 0 returns at once, and a call broken off by a signal is repeated. poll reports
    // hang-up, error and a bad descriptor though only POLLIN was asked for; a quiet line gives 0
    // and counts as standing.
    do
        rc = ::poll(&p, 1, 0);
    while (rc < 0 && errno == EINTR);
    return rc < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace SerialLine

MSComm::MSComm(QObject *parent) : QObject(parent), m_port(std::make_unique<QSerialPort>()) {}

MSComm::~MSComm()
{
    if (m_port->isOpen())
        m_port->close();
}

void MSComm::setCommPort(int port)
{
    // devicePath() is worked out from m_commPort, so a change while open would name a device other
    // than the one in use, in Lost as well.
    if (PortOpen())
        vb::Raise(ErrPortAlreadyOpen, Messages::text(QStringLiteral("Port already open"), 20302));
    if (port < 1 || port > 16)
        vb::Raise(ErrInvalidPort, Messages::text(QStringLiteral("Invalid port number"), 20301));
    m_commPort = port;
}

void MSComm::setSettings(const QString &settings)
{
    // Four fields in the order baud, parity, data bits, stop bits: "9600,N,8,1" is 9600 baud, no
    // parity, 8 data bits and 1 stop bit.
    const QStringList parts = settings.split(u',');
    if (parts.size() != 4)
        vb::Raise(ErrInvalidProperty, Messages::text(QStringLiteral("Invalid settings text: "), 20313) + settings);
    bool okBaud = false, okBits = false;
    const qint64 baud = parts[0].trimmed().toLongLong(&okBaud);
    const int bits = parts[2].trimmed().toInt(&okBits);
    if (!okBaud || !okBits)
        vb::Raise(ErrInvalidProperty, Messages::text(QStringLiteral("Invalid settings text: "), 20313) + settings);
    // Check everything before changing anything.
    const qint32 b = SerialLine::BaudChecked(baud);
    const int parity = SerialLine::ParityFromLetter(parts[1]);
    const int dataBits = SerialLine::DataBitsChecked(bits);
    const int stopBits = SerialLine::StopBitsFromText(parts[3]);
    m_baud = b;
    m_parity = parity;
    m_dataBits = dataBits;
    m_stopBits = stopBits;
    m_settings = settings;
    if (PortOpen())
        applySettings();
}

void MSComm::setHandshaking(int value)
{
    SerialLine::FlowFromHandshaking(value); // refuses what the platform can't do
    m_handshaking = value;
    if (PortOpen())
        applySettings();
}

void MSComm::setInBufferSize(int size)
{
    // Qt reads a buffer size of 0 as unlimited, so it is refused. The value reaches the port in
    // setPortOpen, so a port already open keeps its size until it is opened again.
    if (size < 1)
        vb::Raise(ErrInvalidProperty, Messages::text(QStringLiteral("Invalid property value"), 20300));
    m_inBufferSize = size;
}

bool MSComm::PortOpen() const { return m_port->isOpen(); }

void MSComm::setPortOpen(bool open)
{
    if (!open) {
        if (m_port->isOpen()) {
            // Cutting the connections first keeps closing from calling back into this object. It
            // also keeps the next opening from connecting the handlers twice, which would emit
            // OnComm twice for one arrival.
            disconnect(m_port.get(), nullptr, this, nullptr);
            m_port->close();
        }
        return;
    }
    if (m_port->isOpen())
        vb::Raise(ErrPortAlreadyOpen, Messages::text(QStringLiteral("Port already open"), 20302));
    SerialLine::LineSettings s;
    s.baud = m_baud;
    s.parity = m_parity;
    s.dataBits = m_dataBits;
    s.stopBits = m_stopBits;
    SerialLine::OpenPort(*m_port, m_commPort, s, m_handshaking);
    // Characters beyond the receive buffer wait in the system's queue instead of being read in.
    m_port->setReadBufferSize(m_inBufferSize);
    // Connected only once the port is open: a failed opening reaches the caller as a raised error
    // and not through onError as well.
    connect(m_port.get(), &QSerialPort::readyRead, this, &MSComm::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

// Passes the stored values to the port; both callers make sure first that it is open.
void MSComm::applySettings()
{
    m_port->setBaudRate(m_baud);
    m_port->setDataBits(QSerialPort::DataBits(m_dataBits));
    m_port->setParity(QSerialPort::Parity(m_parity));
    m_port->setStopBits(QSerialPort::StopBits(m_stopBits));
    m_port->setFlowControl(QSerialPort::FlowControl(SerialLine::FlowFromHandshaking(m_handshaking)));
}

void MSComm::requireOpen() const
{
    if (!m_port->isOpen())
        vb::Raise(ErrPortNotOpen, Messages::text(QStringLiteral("Operation valid only when the port is open"), 20304));
}

QString MSComm::Input()
{
    requireOpen();
    // An m_inputLen of 0 takes everything. Otherwise at most that many bytes are taken, and fewer
    // are returned without waiting when fewer are there.
    const QByteArray bytes = m_inputLen > 0 ? m_port->read(m_inputLen) : m_port->readAll();
    // Latin-1 maps each byte to the character of the same code, so binary data survives: byte 0xFF
    // becomes U+00FF.
    return QString::fromLatin1(bytes);
}

int MSComm::InBufferCount() const
{
    requireOpen();
    return int(m_port->bytesAvailable());
}

// Returns true as soon as a byte is there, and false when the time runs out or the port closes
// meanwhile. The bytes stay in the buffer for Input.
bool MSComm::WaitForInput(int ms)
{
    requireOpen();
    if (m_port->bytesAvailable() > 0)
        return true;
    // With 0 it only takes in what the system holds already.
    if (ms <= 0) {
        m_port->waitForReadyRead(0);
        // onError can close the port during the wait, so isOpen is asked again before the count.
        return m_port->isOpen() && m_port->bytesAvailable() > 0;
    }
    // The program runs while it waits for its device, however long: its pulse beats on (a wait
    // is no stall).
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Clock::Beat();
        const qint64 left = ms - waited.elapsed();
        if (left <= 0)
            break;
        // Waits in slices so that the pulse beats between them. With ms = 1000 and 400 elapsed,
        // 600 are left, and the slice is the smaller of 600 and Clock::kPulseMs.
        m_port->waitForReadyRead(int(std::min<qint64>(left, Clock::kPulseMs)));
        if (!m_port->isOpen() || m_port->bytesAvailable() > 0)
            break;
    }
    Clock::Beat();
    return m_port->isOpen() && m_port->bytesAvailable() > 0;
}

QString MSComm::PeekInput() const
{
    requireOpen();
    // Unlike Input, this leaves the bytes in the buffer, so a later read returns them again.
    return QString::fromLatin1(m_port->peek(m_port->bytesAvailable()));
}

void MSComm::setInBufferCount(int count)
{
    requireOpen();
    // Only 0 can be set, and it means discarding the input.
    if (count != 0)
        vb::Raise(ErrInvalidProperty, Messages::text(QStringLiteral("Invalid property value"), 20300));
    // Input waits in two places, the port's own buffer and the system's queue, and both have to be
    // emptied.
    m_port->readAll();
    m_port->clear(QSerialPort::Input);
}

void MSComm::Output(const QString &text)
{
    requireOpen();
    // The write only queues the bytes, and OutBufferCount shows how many still wait. Characters
    // above U+00FF have no Latin-1 byte and don't come through unchanged.
    m_port->write(text.toLatin1());
}

int MSComm::OutBufferCount() const
{
    requireOpen();
    return int(m_port->bytesToWrite());
}

QString MSComm::devicePath() const { return SerialPaths::DevicePath(m_commPort); }

void MSComm::onReadyRead()
{
    // A threshold of 0 turns the event off. With 10, a first 4 bytes give nothing and 7 more make
    // 11 and emit OnComm; bytes left unread count again at the next arrival.
    if (m_rThreshold > 0 && m_port->bytesAvailable() >= m_rThreshold) {
        // Set before the signal, so that a slot can already read which event it was.
        m_commEvent = comEvReceive;
        emit OnComm();
    }
}

void MSComm::onError(int error)
{
    // A device that went away (cable or adapter pulled) or a far end that hung up leaves nothing
    // to talk to: release it so later reads and writes fail at once instead of waiting on a dead
    // line, and the port's notifier stops firing on reads that return nothing.
    if (!m_port->isOpen() || (error != QSerialPort::ResourceError && error != QSerialPort::ReadError))
        return;
    // A read that found nothing on a line that stands: the bytes it was told of were taken by an
    // earlier read (a wait for input took them first). The port reads on.
    if (error == QSerialPort::ReadError && !SerialLine::LineGone(*m_port)) {
        // Otherwise the port would go on reporting this harmless error.
        m_port->clearError();
        return;
    }
    const QString path = devicePath();
    disconnect(m_port.get(), nullptr, this, nullptr);
    m_port->close();
    // Sent last, when the port is closed and disconnected, so a slot may choose another port or
    // open this one again.
    emit Lost(path);
}
