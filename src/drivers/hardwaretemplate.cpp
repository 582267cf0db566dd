/*
 * Converts between channel records and their 44-byte stored form, and reads or writes a whole
 * template file. Read checks every slot before it hands out records and reports wrong content as
 * text in the result, while Write goes slot by slot over the existing file. Failures of the file
 * itself leave both through raiseAccess.
 */
#include "hardwaretemplate.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QFile>
#include <QtEndian>

namespace HardwareTemplate {

namespace {

// The widths add up to 42, which with the 2 channel bytes makes kRecordLength. Encode and Decode
// list their texts in this same order.
constexpr int kWidths[5] = {8, 10, 8, 8, 8};
constexpr int kMaxChannel = 64;
constexpr int kErrFileAccess = 75;

QByteArray field(const QString &text, int width)
{
    QByteArray bytes = text.toLatin1().left(width);
    return bytes + QByteArray(width - bytes.size(), ' ');
}

[[noreturn]] void raiseAccess(const QString &path)
{
    vb::Raise(kErrFileAccess, getmsg(QStringLiteral("Path/File access error: "), 20606) + path);
}

} // namespace

QByteArray Encode(const HardwareTemplateRecord &record)
{
    QByteArray out(2, '\0');
    qToLittleEndian<qint16>(record.channel, out.data());
    const QString *texts[5] = {&record.offset, &record.gain, &record.format, &record.upper, &record.lower};
    for (int i = 0; i < 5; ++i)
        out += field(*texts[i], kWidths[i]);
    return out;
}

HardwareTemplateRecord Decode(const QByteArray &bytes)
{
    HardwareTemplateRecord r;
    r.channel = qFromLittleEndian<qint16>(bytes.constData());
    QString *texts[5] = {&r.offset, &r.gain, &r.format, &r.upper, &r.lower};
    int at = 2;
    for (int i = 0; i < 5; ++i) {
        *texts[i] = QString::fromLatin1(bytes.mid(at, kWidths[i]));
        at += kWidths[i];
    }
    return r;
}

ReadResult Read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseAccess(path);
    // Asking for one byte beyond a template makes a longer file show up as 793 bytes without
    // loading all of it.
    const QByteArray all = file.read(kFileLength + 1);
    if (file.error() != QFileDevice::NoError)
        raiseAccess(path);
    ReadResult result;
    if (all.size() != kFileLength) {
        result.problem = getmsg(QStringLiteral("The file is not a board settings template: it holds %1 bytes where a template holds %2."), 20601)
                             .arg(file.size())
                             .arg(kFileLength);
        return result;
    }
    for (int k = 0; k < kRecords; ++k) {
        const QByteArray bytes = all.mid(k * kRecordLength, kRecordLength);
        bool textOk = true;
        // The check starts after the two channel bytes, which are binary and may well be zero.
        for (int i = 2; i < kRecordLength; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            textOk = textOk && c >= 0x20 && c != 0x7F;
        }
        const HardwareTemplateRecord r = Decode(bytes);
        if (!textOk || r.channel < 0 || r.channel > kMaxChannel) {
            result.problem = getmsg(QStringLiteral("The file is not a board settings template: record %1 does not hold a channel."), 20602).arg(k + 1);
            // Records accepted so far are dropped, so a refused file gives none.
            result.records.clear();
            return result;
        }
        result.records.push_back(r);
    }
    return result;
}

void Write(const QString &path, const std::vector<std::optional<HardwareTemplateRecord>> &rows)
{
    QFile file(path);
    // ReadWrite does not truncate, so slots without a new row keep their bytes.
    if (!file.open(QIODevice::ReadWrite))
        raiseAccess(path);
    for (int k = 1; k <= kRecords; ++k) {
        // With a 100-byte file and no rows, slot 2 ends at 88 and is kept; slot 3 would end at 132
        // and is filled with a blank record.
        const qint64 at = qint64(k - 1) * kRecordLength;
        QByteArray bytes;
        if (k <= int(rows.size()) && rows[k - 1])
            bytes = Encode(*rows[k - 1]);
        else if (file.size() < at + kRecordLength)
            bytes = Encode(HardwareTemplateRecord{std::int16_t(k), {}, {}, {}, {}, {}});
        else
            continue;
        if (!file.seek(at) || file.write(bytes) != bytes.size())
            raiseAccess(path);
    }
    // A longer file's tail would make the result no template at all.
    if (file.size() != kFileLength && !file.resize(kFileLength))
        raiseAccess(path);
    // Closing flushes buffered bytes, so a full disk may show only in the error read afterwards.
    file.close();
    if (file.error() != QFileDevice::NoError)
        raiseAccess(path);
}

} // namespace HardwareTemplate
