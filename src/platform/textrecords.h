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
// The text is UTF-8 when the whole file is valid UTF-8, else Windows-1251 or Windows-1252 as its
// bytes look (FileCodePage). A file that begins with a UTF-16 byte-order mark is read through a
// UTF-8 copy of it (Utf8CopyOfUtf16).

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
    bool endsWithComma() const { return m_endsWithComma; }
    bool ended() const { return m_ended; }
    bool unclosedQuote() const { return m_unclosed; }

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
    bool m_endsWithComma = false;
    bool m_ended = false;
    bool m_unclosed = false;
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

// How a file's bytes are read as text.
enum class CodePage : unsigned char { Utf8, Windows1251, Windows1252 };

// Which of the two single-byte code pages the bytes fed block by block look like.
class CodePageGuess {
public:
    void feed(const char *data, qsizetype size);
    CodePage result() const { return m_cyrillic > m_latin ? CodePage::Windows1251 : CodePage::Windows1252; }
    // Enough letters seen to stop reading.
    bool sure() const { return m_cyrillic + m_latin >= 4096; }

private:
    unsigned char m_before = 0; // the kind of the last byte fed
    qint64 m_cyrillic = 0;
    qint64 m_latin = 0;
};

// UTF-8 when every byte of the file is part of valid UTF-8, else the single-byte code page its
// text looks like. Raises "File not found" when the file cannot be read.
CodePage FileCodePage(const QString &path);

// The text of a record's bytes in a code page. The single-byte code pages are Qt's.
QString DecodeCsvText(const QByteArray &bytes, CodePage codePage);

// For a file that begins with a UTF-16 byte-order mark (little or big end first), a UTF-8 copy of
// its text without the mark in the temporary folder ("/tmp" when TMPDIR names no folder), removed
// when the last holder lets it go and held (FileHold) until then; the file itself is left as it
// is. Null for any other file. Raises "File not found" when the file cannot be read, and says so
// when the copy cannot be written. `progress` gets the bytes read of the file's size; its false
// stops the copy with kErrCopyCancelled.
std::shared_ptr<QTemporaryFile> Utf8CopyOfUtf16(const QString &path, const std::function<bool(qint64 done, qint64 total)> &progress = {});
// The error of a copy stopped by its progress.
constexpr int kErrCopyCancelled = vb::ErrUserBase + 330;
// Removes the copies no program holds any more: those a program killed while it used them left.
// Run at the program's start, and before each new copy.
void RemoveLeftoverCopies();

// The first `max` fields of a record's text, quotes taken off.
QStringList SplitCsvFields(QStringView record, qsizetype max, QChar separator = u',');

} // namespace TextRecords
