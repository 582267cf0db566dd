#pragma once
// The records of a text file from another program, as every reader of such files takes them: CSV
// files, survey and well files.
//
// A record is one line, or several when a quoted field holds line breaks. Lines end with CR LF,
// LF or CR. A field that begins with a quote runs to the next lone quote ("" inside is a quote)
// and may hold separators and line breaks; any other field runs to the next separator (a comma
// unless the reader is given ";" or TAB), quotes and all.
// Blank lines hold no record but count as lines. A UTF-8 byte-order mark at the start is skipped.
//
// The text is UTF-8 when the whole file is valid UTF-8, else Windows-1251, KOI8-R, IBM 866 or
// Windows-1252 as its bytes look (FileCodePage). A UTF-16 file, with or without its byte-order
// mark, is read through a UTF-8 copy of it (Utf8CopyOfUtf16).

#include "vb.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>

class QTemporaryFile;

namespace TextRecords {

class CsvRecordReader {
public:
    // Opens the file at its first record; raises "File not found" when it cannot be opened.
    // Every block read is also fed to `check` when one is given.
    // Fields are separated by `separator` (",", ";" or TAB as the file has it).
    explicit CsvRecordReader(const QString &path, class Utf8Check *check = nullptr, char separator = ',');

    qint64 size() const { return m_size; }
    // Goes to a record's start, found before, that begins on file line `line`.
    void seek(qint64 offset, qint64 line);

    // Reads the next record; false at the end of the file. With `bytes`, the record's bytes
    // without its line end are put there; without, the record is only passed over.
    bool next(QByteArray *bytes = nullptr);

    // Of the record last read: where it starts, the file line it starts on, its fields, whether
    // its last field is empty after a comma, whether a line end closed it, and whether the file
    // ended inside a quoted field.
    qint64 start() const { return m_start; }
    qint64 startLine() const { return m_startLine; }
    qint64 fields() const { return m_fields; }
    // The fields up to the last one that holds anything (0 when all are empty): separators at the
    // end of a record add none.
    qint64 filled() const { return m_filled; }
    bool endsWithComma() const { return m_endsWithComma; }
    bool ended() const { return m_ended; }
    bool unclosedQuote() const { return m_unclosed; }
    // With a bound set, a record's bytes end after that many; tooLong tells that the record
    // was longer (it is still passed over whole).
    void setMaxRecordBytes(qsizetype max) { m_maxBytes = max; }
    bool tooLong() const { return m_tooLong; }

    // The position after the record and its line end, and the line that begins there.
    qint64 pos() const { return m_bufferPos + m_at; }
    qint64 line() const { return m_line; }

private:
    bool fill();
    int peek();

    QFile m_file;
    Utf8Check *m_check = nullptr;
    char m_separator = ',';
    // The bytes that end a run of an unquoted field.
    bool m_plainStop[256] = {};
    qint64 m_size = 0;
    QByteArray m_buffer;
    qint64 m_bufferPos = 0; // file position of m_buffer[0]
    qsizetype m_at = 0;
    qsizetype m_length = 0;
    qint64 m_line = 1;

    qint64 m_start = 0;
    qint64 m_startLine = 1;
    qint64 m_fields = 0;
    qint64 m_filled = 0;
    bool m_endsWithComma = false;
    bool m_ended = false;
    bool m_unclosed = false;
    qsizetype m_maxBytes = -1;
    bool m_tooLong = false;
    void keep(QByteArray *bytes, const char *data, qsizetype n);
};

// True when every byte of the file is part of valid UTF-8. Reads the file in blocks.
bool IsUtf8File(const QString &path);
// The same test fed block by block.
class Utf8Check {
public:
    void feed(const char *data, qsizetype size);
    // Valid when the bytes fed so far end on a whole character.
    bool valid() const { return m_ok && m_need == 0; }
    bool failed() const { return !m_ok; }

private:
    bool m_ok = true;
    int m_need = 0;
    unsigned char m_low = 0x80, m_high = 0xBF;
};

// How a file's bytes are read as text: UTF-8, or one of the single-byte code pages Russian and
// Western users meet.
enum class CodePage : unsigned char { Utf8, Windows1251, Windows1252, Koi8R, Ibm866 };

// Which single-byte code page the bytes fed block by block look like. Each page's reading of the
// bytes above ASCII is scored: Russian and Ukrainian letters by how often they occur in words,
// lower case within words, capitals only at a word's start or in a word of capitals; Western
// accented letters by standing inside words of ASCII letters; box-drawing signs and control
// characters against. No letters at all keep the Western page.
class CodePageGuess {
public:
    CodePageGuess();
    void feed(const char *data, qsizetype size);
    CodePage result() const;
    // Enough letters seen to stop reading.
    bool sure() const { return m_high >= 4096; }

private:
    static constexpr int kPages = 4;
    struct Page {
        const char16_t *chars = nullptr;
        bool western = false;
        qint64 score = 0;
        unsigned char before = 0; // the kind of the last character
        int pending = 0;          // the weight of a capital that begins a word, counted once the word goes on
    };
    void step(Page &page, unsigned char b);
    Page m_pages[kPages];
    qint64 m_high = 0;
};

// What the bytes of a file say of its code page: the page taken, and where a file that is not
// UTF-8 throughout holds lines in UTF-8 beside lines in a single-byte code page, the first line
// of each (1-based; 0 for none) and its first bytes.
struct CodePageFinding {
    CodePage codePage = CodePage::Utf8;
    qint64 utf8Line = 0, otherLine = 0;
    QByteArray utf8Text, otherText;
    bool mixed() const { return utf8Line != 0 && otherLine != 0; }
    // Why such a file is not read: the first line in the other code page than the first line.
    QString mixedText(const QString &path) const;
};
CodePageFinding FindCodePage(const QString &path);

// UTF-8 when every byte of the file is part of valid UTF-8, else the single-byte code page its
// text looks like. Raises "File not found" when the file cannot be read, and refuses a file whose
// lines are in two code pages (mixedText).
CodePage FileCodePage(const QString &path);

// The name of a code page as shown and as Qt's decoder knows it.
const char *CodePageName(CodePage codePage);

// The text of a record's bytes in a code page. The single-byte code pages are Qt's.
QString DecodeCsvText(const QByteArray &bytes, CodePage codePage);

// For a file in UTF-16 (little or big end first), a UTF-8 copy of its text without the mark in the
// temporary folder ("/tmp" when TMPDIR names no folder), removed when the last holder lets it go and
// held (FileHold) until then; the file itself is left as it is. A file is UTF-16 when it begins with
// a byte-order mark, or, without one, when its first bytes hold NUL bytes on one side of each byte
// pair as UTF-16 text of ASCII characters does (pandas' "utf-16-le"). Null for any other file;
// `order` tells which order was read. Raises "File not found" when the file cannot be read, and
// says so when the copy cannot be written. `progress` gets the bytes read of the file's size; its
// false stops the copy with kErrCopyCancelled.
enum class Utf16Order : unsigned char { None, LittleEnd, BigEnd };
std::shared_ptr<QTemporaryFile> Utf8CopyOfUtf16(const QString &path, Utf16Order *order = nullptr,
                                                const std::function<bool(qint64 done, qint64 total)> &progress = {});
// The error of a copy stopped by its progress.
constexpr int kErrCopyCancelled = vb::ErrUserBase + 330;
// Removes the copies no program holds any more: those a program killed while it used them left.
// Run at the program's start, and before each new copy.
void RemoveLeftoverCopies();

// The first `max` fields of a record's text, quotes taken off.
QStringList SplitCsvFields(QStringView record, qsizetype max, QChar separator = u',');

} // namespace TextRecords
