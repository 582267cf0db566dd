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

namespace {

// The length of a CRC-checked frame of a read reply (functions 1..4, or an exception) at `at`;
// 0 when the bytes there are none, or not all of it has come.
qsizetype rtuFrameAt(const QByteArray &b, qsizetype at)
{
    if (b.size() - at < 5)
        return 0;
    const int function = quint8(b[at + 1]);
    qsizetype whole = 0;
    if (function >= 0x81 && function <= 0x84)
        whole = 5;
    else if (function >= 1 && function <= 4)
        whole = 5 + quint8(b[at + 2]);
    if (whole == 0 || b.size() - at < whole)
        return 0;
    const quint16 crc = quint16(quint8(b[at + whole - 2]) | quint8(b[at + whole - 1]) << 8);
    return crc == Crc16(b.mid(at, whole - 2)) ? whole : 0;
}

// The length of a CRC-checked read request at `at` (8 bytes), or 0.
qsizetype rtuRequestAt(const QByteArray &b, qsizetype at)
{
    if (b.size() - at < 8)
        return 0;
    const int function = quint8(b[at + 1]);
    if (function < 1 || function > 4)
        return 0;
    const quint16 crc = quint16(quint8(b[at + 6]) | quint8(b[at + 7]) << 8);
    return crc == Crc16(b.mid(at, 6)) ? 8 : 0;
}

} // namespace

std::vector<RtuFrame> RtuFrames(const QByteArray &b)
{
    std::vector<RtuFrame> out;
    for (qsizetype i = 0; i < b.size();) {
        if (const qsizetype reply = rtuFrameAt(b, i)) {
            out.push_back({i, reply, false});
            i += reply;
        } else if (const qsizetype request = rtuRequestAt(b, i)) {
            out.push_back({i, request, true});
            i += request;
        } else {
            ++i;
        }
    }
    return out;
}

Answer TakeRtuReply(const QByteArray &b, quint8 unit, const ReadPdu &q)
{
    // A serial line may carry noise, an echo of the request or another master's frames: the reply
    // is the frame from the unit asked, of the function asked, with the byte count asked and a
    // right CRC, wherever it starts. What else the bytes hold only names the fault should no
    // reply come in time.
    const int asked = FunctionOf(q.kind);
    const int want = expectedBytes(q);
    QString wrongCrc, wrongFrame, incomplete;
    for (qsizetype i = 0; i + 1 < b.size(); ++i) {
        if (quint8(b[i]) != unit)
            continue;
        const int function = quint8(b[i + 1]);
        qsizetype whole = 0;
        if (function == (asked | 0x80))
            whole = 5;
        else if (function == asked && i + 2 < b.size() && quint8(b[i + 2]) == want)
            whole = 5 + want;
        if (whole == 0) {
            if (wrongFrame.isEmpty() && rtuFrameAt(b, i) > 0)
                wrongFrame = function == asked
                                 ? getmsg(QStringLiteral("byte count %1 in the reply, %2 expected"), 28105).arg(quint8(b[i + 2])).arg(want)
                                 : getmsg(QStringLiteral("function %1 in the reply to function %2"), 28104).arg(function).arg(asked);
            else if (incomplete.isEmpty() && function == asked && i + 2 >= b.size())
                incomplete = getmsg(QStringLiteral("an incomplete reply (%1 bytes) when the time ran out"), 28108).arg(b.size() - i);
            continue;
        }
        if (b.size() - i < whole) {
            if (incomplete.isEmpty())
                incomplete = getmsg(QStringLiteral("an incomplete reply (%1 bytes) when the time ran out"), 28108).arg(b.size() - i);
            continue;
        }
        const quint16 crc = quint16(quint8(b[i + whole - 2]) | quint8(b[i + whole - 1]) << 8);
        if (crc == Crc16(b.mid(i, whole - 2)))
            return takePdu(b, i + 1, whole - 3, q, i + whole);
        if (wrongCrc.isEmpty())
            wrongCrc = getmsg(QStringLiteral("a reply with a wrong CRC"), 28106);
    }
    Answer a;
    a.fault = !wrongCrc.isEmpty() ? wrongCrc : !wrongFrame.isEmpty() ? wrongFrame : incomplete;
    return a;
}

} // namespace Modbus
