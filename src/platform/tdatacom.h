#pragma once
// The data-communication control: reads the serial port for the pushed protocols and hands over
// one record at a time, each ending with its terminator, on the UI thread. The port is read on the
// reader thread (readerthread.h), which stamps each record when its last byte arrives, so nothing
// the window does delays that moment. Settings are written while it is closed; Open takes the
// port, Close releases it at once so the serial-port control can take the same port next.
//
// A terminator of line ends (CR, LF, CR LF or LF CR) ends a record at any of them, whatever the
// device sends: CR, LF and CR LF each end a line, an empty line is none, and each record is
// handed over with the terminator of the settings. Any other terminator ends a record where it
// stands. Text that stays without its end for kFragmentMs after its last byte came is a fragment
// of a line the device broke off: it is dropped and said (FragmentDropped), so that it never
// joins the next line.

#include "clock.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class TDataCom : public QObject {
    Q_OBJECT
public:
    explicit TDataCom(QObject *parent = nullptr);
    ~TDataCom() override;

    qint32 BaudRate = 9600;
    qint16 DataBits = 8;
    QString Parity = QStringLiteral("N");
    QString StopBits = QStringLiteral("1");
    qint16 Handshaking = 0;
    qint16 CommPort = 1;
    qint16 FixedSetting = 1000; // kept for the callers; framing needs no fixed length
    QString Terminator = QStringLiteral("\r");
    qint16 TimeOut = 0; // kept for the callers; the watchdog handles silence

    // Opening an open control, or closing a closed one, does nothing. Open raises the serial
    // control's errors (vb::VbError) when the port can't be taken or a setting is not possible.
    void Open();
    void Close();
    bool isOpen() const;

    // The longest record taken: a few times the longest line any protocol here sends (the PLC
    // line of 64 parameters, 14 x 64 + 8 = 904 characters and its terminator). The text of a
    // longer one is dropped up to and with its terminator, so a wrong terminator setting or
    // line noise can neither grow memory nor hand the window a huge record.
    static constexpr int kMaxRecord = 4096;
    // Longer than any pause inside a line of a device at work, shorter than its interval.
    static constexpr int kFragmentMs = 1000;
    // How soon a pause is looked at again when bytes wait to be read.
    static constexpr int kLookAgainMs = 20;

    // The device path of the open port; empty while closed.
    QString portPath() const;

    class Reader;

signals:
    // `arrival`: when the record's last byte came in; its `waited`: the record was in the line's
    // buffer when a stall of the program ended (Clock), so the moment it was sent is not known.
    void DataReady(const QString &record, const Clock::Arrival &arrival = {});
    // The port went away under the control (unplugged, the far end hung up, end of input); the
    // control is closed already.
    void Lost(const QString &devicePath);
    // A record grew beyond kMaxRecord; its text is being dropped up to the next terminator.
    void RecordDropped();
    // Text without its line end, silent for kFragmentMs, was dropped.
    void FragmentDropped();

private:
    Reader *m_reader = nullptr; // lives on the reader thread
};
