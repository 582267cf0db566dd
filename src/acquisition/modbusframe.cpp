#include "modbusframe.h"

#include "settings/translation.h"

namespace Modbus {

namespace {

// The largest PDU a device may send, and so the largest MBAP length (unit id + PDU).
constexpr int kMaxPdu = 253;

quint16 word(const QByteArray &b, qsizetype at) { return quint16(quint8(b[at]) << 8 | quint8(b[at + 1])); }

void putWord(QByteArray &b, int v)
{
    b.append(char(quint8(v >> 8)));
    b.append(char(quint8(v)));
}

QByteArray pdu(const ReadPdu &q)
{
    QByteArray b;
    b.append(char(FunctionOf(q.kind)));
    putWord(b, q.start);
    putWord(b, q.count);
    return b;
}

bool isBits(const ReadPdu &q) { return FunctionOf(q.kind) <= 2; }
int expectedBytes(const ReadPdu &q) { return isBits(q) ? (q.count + 7) / 8 : q.count * 2; }

Answer fault(const QString &text, qsizetype used)
{
    Answer a;
    a.status = Answer::Fault;
    a.fault = text;
    a.used = used;
    return a;
}

// The values of a checked data part (after the byte count).
std::vector<quint16> valuesOf(const QByteArray &b, qsizetype at, const ReadPdu &q)
{
    std::vector<quint16> out;
    out.reserve(std::size_t(q.count));
    for (int i = 0; i < q.count; ++i) {
        if (isBits(q))
            out.push_back(quint16((quint8(b[at + i / 8]) >> (i % 8)) & 1));
        else
            out.push_back(word(b, at + 2 * i));
    }
    return out;
}

// The PDU of a reply (function code first, `size` bytes) checked against the request.
Answer takePdu(const QByteArray &b, qsizetype at, qsizetype size, const ReadPdu &q, qsizetype used)
{
    const int asked = FunctionOf(q.kind);
    const int function = quint8(b[at]);
    if (function == (asked | 0x80)) {
        if (size != 2)
            return fault(getmsg(QStringLiteral("an exception reply of %1 bytes"), 28107).arg(size), used);
        Answer a;
        a.status = Answer::Exception;
        a.code = quint8(b[at + 1]);
        a.used = used;
        return a;
    }
    if (function != asked)
        return fault(getmsg(QStringLiteral("function %1 in the reply to function %2"), 28104).arg(function).arg(asked), used);
    const int want = expectedBytes(q);
    const int count = size >= 2 ? quint8(b[at + 1]) : -1;
    if (count != want)
        return fault(getmsg(QStringLiteral("byte count %1 in the reply, %2 expected"), 28105).arg(count).arg(want), used);
    if (size != 2 + count)
        return fault(getmsg(QStringLiteral("a reply of %1 bytes for a byte count of %2"), 28102).arg(size).arg(count), used);
    Answer a;
    a.status = Answer::Words;
    a.words = valuesOf(b, at + 2, q);
    a.used = used;
    return a;
}

} // namespace

int FunctionOf(int kind)
{
    // Kind: holding, input, coil, discrete input.
    static constexpr int kCodes[] = {3, 4, 1, 2};
    return kind >= 0 && kind < 4 ? kCodes[kind] : 3;
}

QByteArray TcpRequest(quint16 transaction, quint8 unit, const ReadPdu &q)
{
    QByteArray b;
    putWord(b, transaction);
    putWord(b, 0);
    putWord(b, 6);
    b.append(char(unit));
    return b + pdu(q);
}

quint16 Crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray RtuRequest(quint8 unit, const ReadPdu &q)
{
    QByteArray b;
    b.append(char(unit));
    b += pdu(q);
    const quint16 crc = Crc16(b);
    b.append(char(quint8(crc & 0xFF)));
    b.append(char(quint8(crc >> 8)));
    return b;
}

Answer TakeTcpReply(const QByteArray &b, quint16 transaction, quint8 unit, const ReadPdu &q)
{
    if (b.size() < 7)
        return {};
    const int protocol = word(b, 2);
    const int length = word(b, 4);
    if (protocol != 0)
        return fault(getmsg(QStringLiteral("protocol id %1 in the reply"), 28100).arg(protocol), b.size());
    // The unit id and at least a function code and one more byte; never more than a PDU holds.
    if (length < 3 || length > kMaxPdu + 1)
        return fault(getmsg(QStringLiteral("a reply length of %1 in its header"), 28101).arg(length), b.size());
    const qsizetype whole = 6 + length;
    if (b.size() < whole)
        return {};
    if (word(b, 0) != transaction) {
        Answer a;
        a.status = Answer::Stale;
        a.code = word(b, 0);
        a.used = whole;
        return a;
    }
    if (quint8(b[6]) != unit)
        return fault(getmsg(QStringLiteral("a reply from unit %1 to a request to unit %2"), 28103).arg(quint8(b[6])).arg(unit),
                     whole);
    return takePdu(b, 7, length - 1, q, whole);
}

Answer TakeRtuReply(const QByteArray &b, quint8 unit, const ReadPdu &q)
{
    if (b.size() < 5)
        return {};
    const int asked = FunctionOf(q.kind);
    const int function = quint8(b[1]);
    qsizetype whole = 0;
    if (function == (asked | 0x80))
        whole = 5;
    else if (function == asked)
        whole = 3 + quint8(b[2]) + 2;
    else
        return fault(getmsg(QStringLiteral("function %1 in the reply to function %2"), 28104).arg(function).arg(asked), b.size());
    if (whole > 3 + kMaxPdu)
        return fault(getmsg(QStringLiteral("byte count %1 in the reply, %2 expected"), 28105).arg(quint8(b[2])).arg(expectedBytes(q)),
                     b.size());
    if (b.size() < whole)
        return {};
    const quint16 crc = quint16(quint8(b[whole - 2]) | quint8(b[whole - 1]) << 8);
    if (crc != Crc16(b.left(whole - 2)))
        return fault(getmsg(QStringLiteral("a reply with a wrong CRC"), 28106), b.size());
    if (quint8(b[0]) != unit)
        return fault(getmsg(QStringLiteral("a reply from unit %1 to a request to unit %2"), 28103).arg(quint8(b[0])).arg(unit),
                     whole);
    return takePdu(b, 1, whole - 3, q, whole);
}

} // namespace Modbus
