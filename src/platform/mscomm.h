#pragma once
// The serial-port control: a port driven through its properties by name, as the reading roads,
// the board driver and the board tools use it. Port numbers 1..16 map to device paths through
// SerialPaths. Errors are vb::VbError with the numbers below, so a caller's error trap shows them
// and the port probe can tell them apart.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSerialPort;

class MSComm : public QObject {
    Q_OBJECT
public:
    // Error numbers the control raises.
    enum : int {
        ErrInvalidProperty = 380,  // a property value the control or the platform can't take
        ErrInvalidPort = 8002,     // port number outside 1..16, or no such device
        ErrPortAlreadyOpen = 8005, // the port number can't change while open; opening an open port
        ErrPortUnavailable = 8010, // the device exists but can't be taken (in use, no access)
        ErrPortNotOpen = 8018,     // reading or writing while the port is closed
    };
    // Handshaking values.
    enum : int { comNone = 0, comXOnXoff = 1, comRTS = 2, comRTSXOnXOff = 3 };
    // CommEvent values.
    enum : int { comEvReceive = 2 };

    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    int CommPort() const { return m_commPort; }
    void setCommPort(int port);
    // "9600,N,8,1": baud rate, parity letter (N E O M S), data bits (5..8), stop bits (1, 2).
    QString Settings() const { return m_settings; }
    void setSettings(const QString &settings);
    int Handshaking() const { return m_handshaking; }
    void setHandshaking(int value);
    int InBufferSize() const { return m_inBufferSize; }
    void setInBufferSize(int size);

    bool PortOpen() const;
    void setPortOpen(bool open);

    int RThreshold() const { return m_rThreshold; }
    void setRThreshold(int value) { m_rThreshold = value < 0 ? 0 : value; }
    int InputLen() const { return m_inputLen; }
    void setInputLen(int value) { m_inputLen = value < 0 ? 0 : value; }
    int CommEvent() const { return m_commEvent; }

    // Removes and returns what has arrived (at most InputLen characters when that is not 0);
    // empty when nothing waits. Characters are bytes taken one to one (Latin-1).
    QString Input();
    int InBufferCount() const;
    // Waits up to ms (0: not at all) for characters to arrive, without letting window events run;
    // true when some wait to be read. Raises 8018 while the port is closed.
    bool WaitForInput(int ms);
    // What has arrived and not been read, left in place for the next Input.
    QString PeekInput() const;
    // Only 0 is meaningful: discards everything received and not yet read.
    void setInBufferCount(int count);
    // Queues the text for sending, unchanged.
    void Output(const QString &text);
    int OutBufferCount() const;

    // The device path the control opens (or would open) for its port number.
    QString devicePath() const;

signals:
    // Raised on the UI thread when characters arrive and RThreshold is above 0 and reached.
    void OnComm();
    // The device went away under the control (unplugged, the far end hung up); the port is
    // closed already and may be opened again once the device is back.
    void Lost(const QString &devicePath);

private:
    void requireOpen() const;
    void applySettings();
    void onReadyRead();
    void onError(int error);

    std::unique_ptr<QSerialPort> m_port;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    qint32 m_baud = 9600;
    int m_parity = 0, m_dataBits = 8, m_stopBits = 1; // QSerialPort enum values
    int m_handshaking = comNone;
    int m_inBufferSize = 1024;
    int m_rThreshold = 0;
    int m_inputLen = 0;
    int m_commEvent = 0;
};

// Parsed serial line settings, shared by both serial controls.
namespace SerialLine {
struct LineSettings {
    qint32 baud = 9600;
    int parity = 0;   // QSerialPort::Parity
    int dataBits = 8; // QSerialPort::DataBits
    int stopBits = 1; // QSerialPort::StopBits
};
// Parity letter into QSerialPort::Parity; raises 380 for anything else.
int ParityFromLetter(const QString &letter);
// "1" or "2" into QSerialPort::StopBits; "1.5" and anything else raise 380 (the platform has
// no 1.5 stop bits).
int StopBitsFromText(const QString &text);
int DataBitsChecked(int bits);
qint32 BaudChecked(qint64 baud);
// Handshaking 0..2 into QSerialPort::FlowControl; 3 (RTS and XON/XOFF together) raises 380.
int FlowFromHandshaking(int handshaking);
// Opens a QSerialPort on the device of port n, raising the control errors on failure. What the
// system held for the device before it was opened is discarded: it is older than this opening.
void OpenPort(QSerialPort &port, int portNumber, const LineSettings &s, int handshaking);
// Whether the open port's line is gone (the far end hung up, the device was removed). A read
// error alone does not say so: a read notice whose bytes another read already took reads nothing
// and is reported as a read error while the line stands.
bool LineGone(const QSerialPort &port);
} // namespace SerialLine
