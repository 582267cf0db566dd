#include "textrecords.h"

#include "vb.h"

#include <cstring>

namespace TextRecords {

namespace {

constexpr qsizetype kBlock = 256 * 1024;

[[noreturn]] void cannotRead(const QString &path)
{
    vb::Raise(vb::ErrFileNotFound, vb::ErrorText(vb::ErrFileNotFound) + QStringLiteral(": ") + path);
}

} // namespace

CsvRecordReader::CsvRecordReader(const QString &path, Utf8Check *check, char separator)
    : m_file(path), m_check(check), m_separator(separator)
{
    m_plainStop[static_cast<unsigned char>(separator)] = m_plainStop['\r'] = m_plainStop['\n'] = true;
    if (!m_file.open(QIODevice::ReadOnly))
        cannotRead(path);
    m_size = m_file.size();
    m_buffer.resize(kBlock);
    seek(0, 1);
}

void CsvRecordReader::seek(qint64 offset, qint64 line)
{
    if (!m_file.seek(offset))
        cannotRead(m_file.fileName());
    m_bufferPos = offset;
    m_at = 0;
    m_length = 0;
    m_line = line;
    // Spreadsheet programs begin their UTF-8 files with a byte-order mark.
    if (offset == 0 && fill() && m_length >= 3 && std::memcmp(m_buffer.constData(), "\xEF\xBB\xBF", 3) == 0)
        m_at = 3;
}

bool CsvRecordReader::fill()
{
    m_bufferPos += m_length;
    m_at = 0;
    const qint64 n = m_file.read(m_buffer.data(), kBlock);
    m_length = n > 0 ? qsizetype(n) : 0;
    if (m_check)
        m_check->feed(m_buffer.constData(), m_length);
    return m_length > 0;
}

int CsvRecordReader::peek()
{
    if (m_at == m_length && !fill())
        return -1;
    return static_cast<unsigned char>(m_buffer.at(m_at));
}

bool CsvRecordReader::next(QByteArray *bytes)
{
    // Kept allocated: the caller reads record after record into the same bytes.
    if (bytes)
        bytes->resize(0);
    for (;;) {
        const int c = peek();
        if (c < 0)
            return false;
        if (c != '\r' && c != '\n')
            break;
        ++m_at;
        ++m_line;
        if (c == '\r' && peek() == '\n')
            ++m_at;
    }
    m_start = pos();
    m_startLine = m_line;
    m_fields = 1;
    m_endsWithComma = false;
    m_ended = false;
    m_unclosed = false;

    enum class State { FieldStart, Plain, Quoted, QuoteSeen };
    State state = State::FieldStart;
    bool afterCR = false; // inside quotes, so that CR LF counts as one line
    for (;;) {
        if (m_at == m_length && !fill()) {
            m_unclosed = state == State::Quoted;
            m_endsWithComma = state == State::FieldStart && m_fields > 1;
            return true;
        }
        const char *data = m_buffer.constData();
        const qsizetype end = m_length;
        qsizetype i = m_at;
        while (i < end) {
            if (state == State::Quoted) {
                qsizetype j = i;
                while (j < end && data[j] != '"' && data[j] != '\r' && data[j] != '\n')
                    ++j;
                if (j > i)
                    afterCR = false;
                i = j;
                if (i == end)
                    break;
                if (data[i] == '"') {
                    state = State::QuoteSeen;
                } else if (data[i] == '\r') {
                    ++m_line;
                    afterCR = true;
                } else {
                    if (!afterCR)
                        ++m_line;
                    afterCR = false;
                }
                ++i;
                continue;
            }
            if (state == State::QuoteSeen) {
                if (data[i] == '"') {
                    state = State::Quoted;
                    afterCR = false;
                    ++i;
                    continue;
                }
                // The closing quote: what follows up to the comma is plain text of the field.
                state = State::Plain;
            }
            if (state == State::FieldStart && data[i] == '"') {
                state = State::Quoted;
                afterCR = false;
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < end && !m_plainStop[static_cast<unsigned char>(data[j])])
                ++j;
            if (j > i)
                state = State::Plain;
            i = j;
            if (i == end)
                break;
            if (data[i] == m_separator) {
                ++m_fields;
                state = State::FieldStart;
                ++i;
                continue;
            }
            // A line end closes the record.
            if (bytes)
                bytes->append(data + m_at, i - m_at);
            const bool cr = data[i] == '\r';
            m_at = i + 1;
            ++m_line;
            if (cr && peek() == '\n')
                ++m_at;
            m_ended = true;
            m_endsWithComma = state == State::FieldStart && m_fields > 1;
            return true;
        }
        if (bytes)
            bytes->append(data + m_at, i - m_at);
        m_at = i;
    }
}

void Utf8Check::feed(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end && m_ok) {
        if (m_need > 0) {
            const unsigned char b = *p++;
            if (b < m_low || b > m_high) {
                m_ok = false;
                break;
            }
            m_low = 0x80;
            m_high = 0xBF;
            --m_need;
            continue;
        }
        // Plain ASCII eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char b = *p++;
        if (b < 0x80)
            continue;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b == 0xE0) {
            m_need = 2;
            m_low = 0xA0;
        } else if (b == 0xED) {
            m_need = 2; // no surrogates
            m_high = 0x9F;
        } else if (b >= 0xE1 && b <= 0xEF) {
            m_need = 2;
        } else if (b == 0xF0) {
            m_need = 3;
            m_low = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            m_need = 3;
        } else if (b == 0xF4) {
            m_need = 3;
            m_high = 0x8F;
        } else {
            m_ok = false;
        }
    }
}

bool IsUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(path);
    QByteArray block(kBlock * 4, Qt::Uninitialized);
    Utf8Check check;
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n <= 0)
            break;
        check.feed(block.constData(), qsizetype(n));
        if (check.failed())
            break;
    }
    return check.valid();
}

QString DecodeCsvText(const QByteArray &bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    // Windows-1252: Latin-1 but for 0x80..0x9F; its five unused places keep their C1 codes.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar((b >= 0x80 && b < 0xA0) ? high[b - 0x80] : char16_t(b));
    }
    return text;
}

QStringList SplitCsvFields(QStringView record, qsizetype max, QChar separator)
{
    QStringList fields;
    const qsizetype n = record.size();
    qsizetype i = 0;
    while (fields.size() < max) {
        QString field;
        if (i < n && record[i] == u'"') {
            ++i;
            for (;;) {
                const qsizetype q = record.indexOf(u'"', i);
                if (q < 0) {
                    field += record.mid(i);
                    i = n;
                    break;
                }
                field += record.mid(i, q - i);
                if (q + 1 < n && record[q + 1] == u'"') {
                    field += u'"';
                    i = q + 2;
                    continue;
                }
                i = q + 1;
                break;
            }
        }
        // Up to the comma: the whole of an unquoted field, what follows a closing quote.
        const qsizetype comma = record.indexOf(separator, i);
        field += record.mid(i, (comma < 0 ? n : comma) - i);
        fields << field;
        if (comma < 0)
            break;
        i = comma + 1;
    }
    return fields;
}

} // namespace TextRecords
