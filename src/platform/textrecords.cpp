#include "textrecords.h"

#include "filehold.h"
#include "messages.h"
#include "vb.h"

#include <algorithm>
#include <bit>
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

// Past the plain ASCII bytes from `p`, eight at a time: it stops at the first byte above 127 (at
// the start of its word on a big-endian machine), or before the last few bytes.
const unsigned char *pastAscii(const unsigned char *p, const unsigned char *end)
{
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (const quint64 high = word & 0x8080808080808080ULL) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(high) / 8;
            break;
        }
        p += 8;
    }
    return p;
}

// How many of the bytes are `byte`, eight at a time: a byte of the word XOR `byte` is 0 exactly
// where it was `byte`, and each such byte leaves 1 in its place of the mask. The masks are added
// up bytewise, and the eight sums added at most 31 words apart (8 x 31 < 256).
qint64 countByte(const char *p, qsizetype n, char byte)
{
    constexpr quint64 kLow7 = 0x7F7F7F7F7F7F7F7FULL, kOnes = 0x0101010101010101ULL;
    const quint64 pattern = kOnes * static_cast<unsigned char>(byte);
    qint64 count = 0;
    qsizetype i = 0;
    while (i + 8 <= n) {
        quint64 sums = 0;
        for (int w = 0; w < 31 && i + 8 <= n; ++w, i += 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            const quint64 x = word ^ pattern;
            sums += (~(((x & kLow7) + kLow7) | x | kLow7)) >> 7;
        }
        count += qint64((sums * kOnes) >> 56);
    }
    for (; i < n; ++i)
        count += p[i] == byte;
    return count;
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

void CsvRecordReader::keep(QByteArray *bytes, const char *data, qsizetype n)
{
    if (!bytes)
        return;
    if (m_maxBytes >= 0 && bytes->size() + n > m_maxBytes) {
        m_tooLong = true;
        n = std::max<qsizetype>(0, m_maxBytes - bytes->size());
    }
    bytes->append(data, n);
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
    m_filled = 0;
    m_endsWithComma = false;
    m_ended = false;
    m_unclosed = false;
    m_tooLong = false;

    // Most records hold no quote and end inside the block read: the line end is found by one
    // search and the fields are the separators counted.
    {
        const char *data = m_buffer.constData() + m_at;
        const qsizetype avail = m_length - m_at;
        const void *lf = std::memchr(data, '\n', std::size_t(avail));
        const qsizetype upTo = lf ? static_cast<const char *>(lf) - data : avail;
        const void *cr = std::memchr(data, '\r', std::size_t(upTo));
        const char *eol = static_cast<const char *>(cr ? cr : lf);
        if (eol && !std::memchr(data, '"', std::size_t(eol - data))) {
            const qsizetype length = eol - data;
            m_fields = 1 + countByte(data, length, m_separator);
            qsizetype last = length;
            while (last > 0 && data[last - 1] == m_separator)
                --last;
            m_filled = last == 0 ? 0 : m_fields - (length - last);
            if (bytes)
                keep(bytes, data, length);
            m_endsWithComma = length > 0 && data[length - 1] == m_separator && m_fields > 1;
            m_ended = true;
            const bool crFirst = *eol == '\r';
            // The block may be read anew from here on.
            m_at += length + 1;
            ++m_line;
            if (crFirst && peek() == '\n')
                ++m_at;
            return true;
        }
    }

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
                m_filled = m_fields;
                state = State::Quoted;
                afterCR = false;
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < end && !m_plainStop[static_cast<unsigned char>(data[j])])
                ++j;
            if (j > i) {
                state = State::Plain;
                m_filled = m_fields;
            }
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
                keep(bytes, data + m_at, i - m_at);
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
            keep(bytes, data + m_at, i - m_at);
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
            // Two bytes whole in the block, such as a no-break space, at once.
            if (p < end && *p >= 0x80 && *p <= 0xBF) {
                ++p;
                continue;
            }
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
    switch (codePage) {
    case CodePage::Windows1251: {
        static const ByteChars cyrillic = byteChars("windows-1251");
        return cyrillic.at;
    }
    case CodePage::Koi8R: {
        static const ByteChars koi8 = byteChars("KOI8-R");
        return koi8.at;
    }
    case CodePage::Ibm866: {
        static const ByteChars dos = byteChars("IBM866");
        return dos.at;
    }
    case CodePage::Utf8:
    case CodePage::Windows1252:
        break;
    }
    static const ByteChars western = byteChars("windows-1252");
    return western.at;
}

// What a character is for telling the single-byte code pages apart.
enum : unsigned char { kOther, kAsciiLetter, kLower, kUpper };

// How often a Russian or Ukrainian letter occurs in words, per thousand letters; 0 for no letter
// of these languages.
int letterWeight(char16_t lower)
{
    // а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я
    static constexpr unsigned char russian[32] = {80, 16, 45, 17, 30, 85, 9,  16, 74, 12, 35, 44, 32, 67, 110, 28,
                                                  47, 55, 63, 26, 3,  10, 5,  14, 7,  4,  1,  19, 17, 3,  6,   20};
    if (lower >= u'а' && lower <= u'я')
        return russian[lower - u'а'];
    switch (lower) {
    case u'ё':
    case u'ї':
        return 4;
    case u'є':
        return 8;
    case u'і':
        return 50;
    case u'ґ':
        return 1;
    default:
        return 0;
    }
}

// The page orders ties are settled in: the Western page when nothing tells, then the Cyrillic
// pages from the commonest.
constexpr CodePage kGuessed[] = {CodePage::Windows1252, CodePage::Windows1251, CodePage::Koi8R, CodePage::Ibm866};

} // namespace

CodePageGuess::CodePageGuess()
{
    for (int k = 0; k < kPages; ++k) {
        m_pages[k].chars = charsOf(kGuessed[k]);
        m_pages[k].western = kGuessed[k] == CodePage::Windows1252;
    }
}

void CodePageGuess::step(Page &page, unsigned char b)
{
    const unsigned char before = page.before;
    if (b < 0x80) {
        const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
        // An ASCII letter right after a letter above ASCII: a Western word, or no Cyrillic one.
        if (letter && (before == kLower || before == kUpper))
            page.score += page.western ? 60 : -50;
        page.before = letter ? kAsciiLetter : kOther;
        page.pending = 0;
        return;
    }
    const QChar ch(page.chars[b]);
    if (!ch.isLetter()) {
        const char16_t u = ch.unicode();
        if (ch.category() == QChar::Other_Control || (u >= 0x2500 && u <= 0x25FF))
            page.score -= 30;
        page.before = kOther;
        page.pending = 0;
        return;
    }
    const bool upper = ch.isUpper();
    if (page.western) {
        if (before == kAsciiLetter)
            page.score += 60;
    } else {
        const int weight = letterWeight(ch.toLower().unicode());
        if (before == kAsciiLetter)
            page.score -= 50;
        if (upper && before == kLower) {
            page.score -= 100; // a capital inside a word
        } else if (upper && before != kUpper) {
            page.pending = weight; // a capital alone tells nothing
        } else {
            page.score += weight + page.pending;
        }
        if (!upper || before == kUpper)
            page.pending = 0;
    }
    page.before = upper ? kUpper : kLower;
}

void CodePageGuess::feed(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        // ASCII after ASCII tells nothing.
        if (m_pages[0].before != kLower && m_pages[0].before != kUpper && m_pages[1].before != kLower &&
            m_pages[1].before != kUpper && m_pages[2].before != kLower && m_pages[2].before != kUpper &&
            m_pages[3].before != kLower && m_pages[3].before != kUpper) {
            const auto *from = p;
            p = pastAscii(p, end);
            if (p != from)
                for (Page &page : m_pages)
                    step(page, p[-1]);
            if (p == end)
                break;
        }
        const unsigned char b = *p++;
        if (b >= 0x80)
            ++m_high;
        for (Page &page : m_pages)
            step(page, b);
    }
}

CodePage CodePageGuess::result() const
{
    int best = 0;
    for (int k = 1; k < kPages; ++k)
        if (m_pages[k].score > m_pages[best].score)
            best = k;
    return kGuessed[best];
}

const char *CodePageName(CodePage codePage)
{
    switch (codePage) {
    case CodePage::Utf8:
        return "UTF-8";
    case CodePage::Windows1251:
        return "Windows-1251";
    case CodePage::Windows1252:
        return "Windows-1252";
    case CodePage::Koi8R:
        return "KOI8-R";
    case CodePage::Ibm866:
        return "IBM 866";
    }
    return "";
}

namespace {

// The lines of a file that is not UTF-8 throughout, as UTF-8 or not: a line with bytes above
// ASCII is UTF-8 when they all make UTF-8 characters.
class LineCodes {
public:
    void feed(const char *data, qsizetype size)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(data);
        qsizetype i = 0;
        while (i < size) {
            // The run up to the next line end, looked at whole.
            qsizetype j = i;
            while (j < size && p[j] != '\n' && p[j] != '\r')
                ++j;
            if (j > i) {
                m_afterCR = false;
                if (m_text.size() < kKept)
                    m_text.append(data + i, std::min(j - i, kKept - m_text.size()));
                if (!m_high && pastAscii(p + i, p + j) != p + j) {
                    for (qsizetype k = i; k < j && !m_high; ++k)
                        m_high = p[k] >= 0x80;
                }
                m_check.feed(data + i, j - i);
            }
            if (j == size)
                break;
            if (!(p[j] == '\n' && m_afterCR))
                endLine();
            m_afterCR = p[j] == '\r';
            i = j + 1;
        }
    }
    void finish() { endLine(); }
    void into(CodePageFinding &finding) const
    {
        finding.utf8Line = m_utf8Line;
        finding.utf8Text = m_utf8Text;
        finding.otherLine = m_otherLine;
        finding.otherText = m_otherText;
    }
    bool bothSeen() const { return m_utf8Line != 0 && m_otherLine != 0; }

private:
    static constexpr qsizetype kKept = 200;
    void endLine()
    {
        if (m_high) {
            if (m_check.valid()) {
                if (m_utf8Line == 0) {
                    m_utf8Line = m_line;
                    m_utf8Text = m_text;
                }
            } else if (m_otherLine == 0) {
                m_otherLine = m_line;
                m_otherText = m_text;
            }
        }
        ++m_line;
        m_text.clear();
        m_high = false;
        m_check = Utf8Check();
    }
    qint64 m_line = 1;
    bool m_afterCR = false;
    bool m_high = false;
    QByteArray m_text;
    Utf8Check m_check;
    qint64 m_utf8Line = 0, m_otherLine = 0;
    QByteArray m_utf8Text, m_otherText;
};

} // namespace

CodePageFinding FindCodePage(const QString &path)
{
    CodePageFinding finding;
    if (IsUtf8File(path))
        return finding;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(path);
    QByteArray block(kBlock * 4, Qt::Uninitialized);
    CodePageGuess guess;
    LineCodes lines;
    while (!guess.sure() && !lines.bothSeen()) {
        const qint64 n = file.read(block.data(), block.size());
        if (n <= 0)
            break;
        guess.feed(block.constData(), qsizetype(n));
        lines.feed(block.constData(), qsizetype(n));
    }
    lines.finish();
    lines.into(finding);
    finding.codePage = guess.result();
    return finding;
}

QString CodePageFinding::mixedText(const QString &path) const
{
    const bool utf8First = utf8Line < otherLine;
    const qint64 line = utf8First ? otherLine : utf8Line;
    QString text = utf8First ? DecodeCsvText(otherText, codePage) : QString::fromUtf8(utf8Text);
    constexpr qsizetype kShown = 40;
    if (text.size() > kShown)
        text = text.left(kShown) + QStringLiteral("...");
    const QString first = utf8First ? QStringLiteral("UTF-8") : QLatin1String(CodePageName(codePage));
    const QString other = utf8First ? QLatin1String(CodePageName(codePage)) : QStringLiteral("UTF-8");
    return Messages::text(QStringLiteral("The file %1 is written in two code pages: line %2 is in %3, but line %4 is in %5: \"%6\". "
                                         "Save the whole file again in one code page."),
                          25450)
        .arg(path, QString::number(std::min(utf8Line, otherLine)), first, QString::number(line), other, text);
}

CodePage FileCodePage(const QString &path)
{
    const CodePageFinding finding = FindCodePage(path);
    if (finding.mixed())
        vb::Raise(vb::ErrInvalidCall, finding.mixedText(path));
    return finding.codePage;
}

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

namespace {

// The order of UTF-16 text without a byte-order mark from its first bytes: text files of other
// kinds hold no NUL bytes, while ASCII characters in UTF-16 have one in each pair, on the high
// byte's side.
Utf16Order unmarkedUtf16(QFile &file)
{
    constexpr qint64 kLooked = 4096;
    const QByteArray head = file.peek(kLooked);
    qsizetype evenNul = 0, oddNul = 0;
    for (qsizetype i = 0; i + 1 < head.size(); i += 2) {
        evenNul += head[i] == '\0';
        oddNul += head[i + 1] == '\0';
    }
    const qsizetype pairs = head.size() / 2;
    if (pairs < 2)
        return Utf16Order::None;
    if (oddNul * 4 >= pairs && evenNul * 8 < oddNul)
        return Utf16Order::LittleEnd;
    if (evenNul * 4 >= pairs && oddNul * 8 < evenNul)
        return Utf16Order::BigEnd;
    return Utf16Order::None;
}

} // namespace

std::shared_ptr<QTemporaryFile> Utf8CopyOfUtf16(const QString &path, Utf16Order *order,
                                                const std::function<bool(qint64, qint64)> &progress)
{
    if (order)
        *order = Utf16Order::None;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotRead(path);
    char mark[2];
    if (file.peek(mark, 2) != 2)
        return {};
    Utf16Order found = Utf16Order::None;
    if (mark[0] == '\xFF' && mark[1] == '\xFE')
        found = Utf16Order::LittleEnd;
    else if (mark[0] == '\xFE' && mark[1] == '\xFF')
        found = Utf16Order::BigEnd;
    if (found != Utf16Order::None)
        file.skip(2);
    else
        found = unmarkedUtf16(file);
    if (found == Utf16Order::None)
        return {};
    if (order)
        *order = found;
    const QStringConverter::Encoding encoding = found == Utf16Order::LittleEnd ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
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
