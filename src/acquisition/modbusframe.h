#pragma once
// The bytes of Modbus read requests and replies, over TCP (the MBAP header) and RTU (unit, PDU,
// CRC). Every reply is held against the request it answers: its transaction, unit, function,
// byte count and length. Logic only, no I/O.

#include <QByteArray>
#include <QString>

#include <vector>

namespace Modbus {

// The function code of a read of registers or bits of one kind (1..4).
int FunctionOf(int kind);

// One read as it goes out: kind (the Kind as int), the first address and the count.
struct ReadPdu {
    int kind = 0;
    int start = 0;
    int count = 0;
};

QByteArray TcpRequest(quint16 transaction, quint8 unit, const ReadPdu &q);
QByteArray RtuRequest(quint8 unit, const ReadPdu &q);
quint16 Crc16(const QByteArray &bytes);

// What the bytes at the front of a receive buffer are, held against the request in flight.
struct Answer {
    enum Status {
        Incomplete, // not all of the frame is there yet; over RTU, `fault` names what the bytes
                    // hold instead (empty: nothing from the unit), for when no reply comes
        Words,      // the values asked for: `words` (bits as 0/1)
        Exception,  // the device's exception `code`
        Stale,      // a whole, well-formed reply of another transaction: a late or repeated one
        Fault,      // the bytes break the framing or do not answer the request: `fault` says how
    };
    Status status = Incomplete;
    std::vector<quint16> words;
    int code = 0;
    QString fault;
    qsizetype used = 0; // bytes the frame took from the front of the buffer
};

Answer TakeTcpReply(const QByteArray &buffer, quint16 transaction, quint8 unit, const ReadPdu &q);
// Over RTU the reply is looked for wherever it starts in the bytes, by its unit, function, byte
// count and CRC; `used` then takes in the bytes before it too.
Answer TakeRtuReply(const QByteArray &buffer, quint8 unit, const ReadPdu &q);

// A whole, CRC-checked frame of a read request or reply (functions 1..4, or an exception) in the
// bytes of an RTU line, from any unit.
struct RtuFrame {
    qsizetype at = 0;
    qsizetype size = 0;
    bool request = false;
};
// The frames in the bytes, in order, each found where the last one ends; bytes that are none of
// them are noise, and a frame not yet whole is not one yet.
std::vector<RtuFrame> RtuFrames(const QByteArray &buffer);

} // namespace Modbus
