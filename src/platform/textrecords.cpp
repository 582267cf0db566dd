#include "textrecords.h"

#include "filehold.h"
#include "messages.h"
#include "vb.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cstring>

namespace TextRecords {

namespace {

constexpr qsizetype kBlock = 256 * 1024;

[[noreturn]] void cannotRead(const QString &path)
{
    vb::Raise(vb::ErrFileNotFound, vb::ErrorText(vb::ErrFileNotFound) + QStringLiteral(": ") + path);
}

// Past the plain ASCII bytes from `p`, eight at a time: the first whole word that holds a byte
// above 127, or the last few bytes, is where it stops.
const unsigned char *pastAscii(const unsigned char *p, const unsigned char *end)
{
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
        p += 8;
    }
    return p;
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
        p = pastAscii(p, end);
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

namespace {

// What a byte is for telling the single-byte code pages apart.
enum : unsigned char { kOther, kAsciiLetter, kHighLetter };

unsigned char kindOf(unsigned char b)
{
    if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')
        return kAsciiLetter;
    // Letters in both code pages: А..я or À..ÿ, and Ё ё.
    if (b >= 0xC0 || b == 0xA8 || b == 0xB8)
        return kHighLetter;
    return kOther;
}

} // namespace

// Russian words in Windows-1251 are runs of high letters, one after another; Western text in
// Windows-1252 has an accented letter here and there inside words of ASCII letters. So a high
// letter after a high letter counts for Cyrillic, a high letter beside an ASCII letter for the
// Western page; a tie (no letters at all, or only signs such as "°") keeps the Western page.
void CodePageGuess::feed(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    unsigned char before = m_before;
    while (p < end) {
        if (before != kHighLetter) {
            // ASCII after ASCII tells nothing.
            const auto *from = p;
            p = pastAscii(p, end);
            if (p != from)
                before = kindOf(p[-1]);
            if (p == end)
                break;
        }
        const unsigned char now = kindOf(*p++);
        if (now == kHighLetter && before == kHighLetter)
            ++m_cyrillic;
        else if ((now == kHighLetter && before == kAsciiLetter) || (now == kAsciiLetter && before == kHighLetter))
            ++m_latin;
        before = now;
    }
    m_before = before;
}

CodePage FileCodePage(const QString &path)
{
    if (IsUtf8File(path))
        return CodePage::Utf8;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(path);
    QByteArray block(kBlock * 4, Qt::Uninitialized);
    CodePageGuess guess;
    while (!guess.sure()) {
        const qint64 n = file.read(block.data(), block.size());
        if (n <= 0)
            break;
        guess.feed(block.constData(), qsizetype(n));
    }
    return guess.result();
}

namespace {

// The characters of the 256 bytes of a single-byte code page, asked of Qt's decoder once.
struct ByteChars {
    char16_t at[256];
};

ByteChars byteChars(const char *name)
{
    char bytes[256];
    for (int b = 0; b < 256; ++b)
        bytes[b] = char(b);
    QStringDecoder decoder(name);
    const QString text = decoder.isValid() ? decoder(QByteArrayView(bytes, 256)) : QString();
    if (text.size() != 256)
        vb::Raise(vb::ErrInvalidCall,
                  Messages::text(QStringLiteral("This computer cannot read text in the code page "), 25000) + QLatin1String(name));
    ByteChars chars;
    std::memcpy(chars.at, text.utf16(), sizeof chars.at);
    return chars;
}

const char16_t *charsOf(CodePage codePage)
{
    if (codePage == CodePage::Windows1251) {
        static const ByteChars cyrillic = byteChars("windows-1251");
        return cyrillic.at;
    }
    static const ByteChars western = byteChars("windows-1252");
    return western.at;
}

} // namespace

QString DecodeCsvText(const QByteArray &bytes, CodePage codePage)
{
    if (codePage == CodePage::Utf8)
        return QString::fromUtf8(bytes);
    const char16_t *chars = charsOf(codePage);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(chars[in[i]]);
    return text;
}

namespace {

const QString kCopyGlob = QStringLiteral("kora-utf16-*.csv");

// The folder of the copies: the system's temporary folder, or "/tmp" when TMPDIR names no folder
// (Qt gives no folder then, and a relative name would put the copy in the current folder).
QDir copyFolder()
{
    const QString temp = QDir::tempPath();
    return QDir(!temp.isEmpty() && QFileInfo(temp).isDir() ? temp : QStringLiteral("/tmp"));
}

} // namespace

void RemoveLeftoverCopies()
{
    static const QRegularExpression kName(QStringLiteral("^kora-utf16-[A-Za-z0-9]+\\.csv$"));
    RemoveUnheldFiles(copyFolder(), kCopyGlob, kName);
}

std::shared_ptr<QTemporaryFile> Utf8CopyOfUtf16(const QString &path, const std::function<bool(qint64, qint64)> &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(path);
    char mark[2];
    if (file.read(mark, 2) != 2)
        return {};
    QStringConverter::Encoding encoding;
    if (mark[0] == '\xFF' && mark[1] == '\xFE')
        encoding = QStringConverter::Utf16LE;
    else if (mark[0] == '\xFE' && mark[1] == '\xFF')
        encoding = QStringConverter::Utf16BE;
    else
        return {};
    // Copies a killed program left are removed: no one holds them.
    RemoveLeftoverCopies();
    const QDir folder = copyFolder();
    std::shared_ptr<QTemporaryFile> copy;
    const auto failed = [&] {
        vb::Raise(vb::ErrPathNotFound, Messages::text(QStringLiteral("The UTF-16 file %1 could not be copied as UTF-8 to %2: %3"), 25001)
                                           .arg(path, !copy || copy->fileName().isEmpty() ? folder.path() : copy->fileName(),
                                                copy ? copy->errorString() : QString()));
    };
    // Held while it is used, so that the next program's start knows it from a copy a kill left.
    for (int attempt = 0; !copy; ++attempt) {
        copy = std::make_shared<QTemporaryFile>(folder.filePath(QStringLiteral("kora-utf16-XXXXXX.csv")));
        if (!copy->open())
            failed();
        if (!FileHold::lockMade(int(copy->handle()), copy->fileName())) {
            if (attempt >= 100)
                failed();
            copy.reset();
        }
    }
    const qint64 total = file.size();
    // Stateful: a character split between two blocks is joined.
    QStringDecoder decoder(encoding);
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
        const QByteArray text = QString(decoder(QByteArrayView(block.constData(), n))).toUtf8();
        if (copy->write(text) != text.size())
            failed();
        if (progress && !progress(file.pos(), total))
            vb::Raise(kErrCopyCancelled, Messages::text(QStringLiteral("Reading the UTF-16 file %1 was cancelled."), 25403).arg(path));
    }
    if (file.error() != QFileDevice::NoError)
        cannotRead(path);
    if (!copy->flush())
        failed();
    return copy;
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
