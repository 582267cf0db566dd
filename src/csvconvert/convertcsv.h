#pragma once
// Turning a CSV file of timed readings into a data file: the wizard's shared state, the analysis
// of the file's first line, the file held as grid pages, and the writer of the data file.
//
// Accepted layouts (fields split on ",", a field in quotes may hold commas, quotes and line
// breaks; see csvrecords.h for how records and their text are read):
//   with a date column:    a header "date,time,<names>[,]" then "date,time,<values>[,]" lines;
//                          the header may name the first two columns otherwise ("Дата", "Datum")
//                          when the line after it holds a date and a time there, or be left out
//   without a date column: no header, every line "time,<values>"
// The last named column "TheComment" (date layout) holds comments that become summary rows.
//
// The grid pages keep only where each page starts in the file; a page's cells are read when they
// are needed, so memory is bounded by one page, not by the file.

#include "csvcells.h"
#include "platform/vb.h"
#include "platform/vbarray.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Wizard state, kept for the whole run of the program.
extern QString gCSVFileName;
extern QString gCSVDateHeader;
extern QString gCSVTimeHeader;
extern std::int16_t gCSVColumnCount;
extern vb::VbArray<QString> gCSVColumnNames; // 1..gCSVColumnCount
extern QString gJobStartDate;
extern QString gMDBFileName;
extern QString gGraphSettingsSource;
extern std::int16_t gGraphSettingsCompatible;

namespace ConvertCSVtoMDB {

// Long work reports done/total; the answer false means the user cancelled.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The name of the comment column.
inline const QString kCommentHeader = QStringLiteral("TheComment");

// A page holds at most this many cells, counted as rows (with the header row and the row being
// filled) times gCSVColumnCount + 1.
constexpr qint64 kPageCells = 300000;

// A CSV file the reader refuses raises this error; its description says why and where.
constexpr int kErrCsvRefused = vb::ErrUserBase + 320;

// Parameter columns a data file takes: SQLite's 2,000 columns less ID, Date and Time.
constexpr int kMaxDataColumns = 1997;
// The longest column name the conversion takes.
constexpr int kMaxColumnName = 255;

// The byte between the fields of gCSVFileName as the header analysis found it: ",", ";" or TAB.
char FieldSeparator();
// Whether the header analysis left out pandas' row index: a first column under an empty header.
bool LeavesOutRowIndex();
// Whether gCSVFileName is read as UTF-16, and in which order of bytes.
TextRecords::Utf16Order Utf16Source();

// True when the CSV has a date column: gCSVDateHeader is "date" in any case, or the analysis found
// dates and times in the first two columns under headings of other names or under none.
bool HasDateColumn();
// True when line 1 is the header of a file with a date column.
bool HasHeaderLine();
// True when the CSV has no header and its first column holds a date and a time on every line.
bool FirstColumnHoldsDateAndTime();
// Every row brings its own date: a date column, or a first column of dates and times.
bool RowsCarryDates();
// The parameter columns that get a data-file column (the comment column does not).
int ValueColumnCount();

// ---------------------------------------------------------------- first step: the header

struct HeaderAnalysis {
    qint64 records = 0; // the data records of the file (a last one cut short, which the grid leaves out, aside)
    // Records with values beyond the columns the header names: with a comment column last, the
    // comment's text after a separator, which is left out; else values that take unnamed columns.
    qint64 beyondLines = 0;
    qint64 firstBeyondLine = 0; // the file line of the first of them
    int named = 0;              // parameter columns the header names
    // What the user must know of it before going on (empty when nothing).
    QString note;
};
// Sets gCSVColumnCount, gCSVColumnNames, gCSVDateHeader and gCSVTimeHeader from the first line
// of gCSVFileName and the records after it (every column that holds a value on any line counts,
// named or not; a comment column last takes no more), counts the records, and decides how its
// text is read: UTF-8, UTF-16 (with or without its
// byte-order mark), or the single-byte code page its bytes look like, unless `codePage` is given
// for a file that is not UTF-8; a file with lines in UTF-8 and lines in another code page is
// refused. A first line "sep=;" names the separator and is no record. A header "ID,Date,Time,..." (the program's
// own export) is read as "Date,Time,..." with the ID column left out of every line. An
// unreadable file raises "File not found"; a file that cannot be converted raises
// kErrCsvRefused: an empty file or first line, no parameter column, first columns that hold
// neither dates and times (under any header) nor a time or a date and time without a header, or
// more columns than a data file takes.
// Names that would give the same data-file column pass here: they can be renamed in step 3.
// A UTF-16 file's copy and the pass over the records report their progress to `progress`; its
// Cancel refuses the file.
HeaderAnalysis AnalyseHeader(std::optional<CodePage> codePage = std::nullopt, const Progress &progress = {});

// Why the parameter columns named `names` (1.. in order; an empty name stands for "Parameter k")
// cannot all be data-file columns: two give the same column, or one gives ID, Date or Time (case
// aside, after the column-naming rule). Empty when they can.
QString ColumnNameClash(const QStringList &names);
// The same for the names in gCSVColumnNames.
QString ColumnNameClash();

// The first field of the first data line of gCSVFileName (after a left-out ID), as written;
// empty when there is none.
QString FirstDataField();

// The data file proposed for gCSVFileName: the same path with the file name's suffix replaced
// by "mdb" ("mdb" added when the name has none).
QString DefaultDataFileName(const QString &csvPath);

// gMDBFileName for the file in gCSVFileName: the name chosen for that file earlier in the run, else
// DefaultDataFileName of it; never a name proposed or chosen for another CSV file.
void ProposeDataFileName();
// The data file `chosen` for gCSVFileName becomes gMDBFileName.
void DataFileNameChosen(const QString &chosen);

// Data rows a page holds for a number of parameter columns.
int RowsPerPage(int columnCount);

// ---------------------------------------------------------------- the file as grid pages

class CsvGrid {
public:
    // Reads gCSVFileName once to find where each page begins; the columns are gCSVColumnCount
    // parameter columns after the fixed ones. Returns false when cancelled (the pages found so far
    // stay). Decides the order of day and month from the dates (SetNumericDateOrder); a file whose
    // dates read day first on one line and month first on another raises kErrCsvRefused.
    bool load(const Progress &progress = {});
    void clear();
    // What load left out of the pages, for the user: a last line cut short or a quoted field
    // never closed. Empty when the whole file is in the pages.
    const QString &leftOut() const { return m_leftOut; }

    int pageCount() const { return int(m_pages.size()); }
    int fixedColumns() const { return m_fixed; }
    int columnCount() const { return m_fixed + m_paramColumns; }
    // Data rows of a page (rows 1.. of the page's grid).
    int rowCount(int page) const;
    qint64 totalRows() const;

    // The header row of a page; page 0's changes on a rename, the others keep theirs.
    const QStringList &header(int page) const { return m_pages.at(std::size_t(page)).header; }
    void setHeader(int page, const QStringList &header) { m_pages.at(std::size_t(page)).header = header; }
    // Rewrites page 0's header from gCSVColumnNames, an empty name becoming "Parameter k".
    void RefreshHeader();

    // Data row `row` (0-based) of a page, one text per column.
    const QStringList &row(int page, int row) const;
    // The line of the file on which data row `row` of a page begins, counting the header as line 1
    // (the first data line is line 1 when the file has no header); blank lines count too.
    qint64 fileLine(int page, int row) const;
    // Deletes a data row, except the only one of its page. Returns whether it was deleted.
    bool deleteRow(int page, int row);

    // The cells of one record's text, as the grid holds them.
    QStringList cellsOfLine(const QString &line) const;
    // Forgets the cells read, which show dates in the order of day and month then in use.
    void dropCells() const;

    // What load found in the date and time columns.
    using Survey = CellSurvey::Found;
    const Survey &survey() const { return m_survey; }
    // Fields before the first column the grid shows: the ID of the program's own export.
    int leadingFields() const { return m_leading; }
    bool firstHoldsDateAndTime() const { return m_dateTimeFirst; }

    // The data rows of a page as their records' bytes, read from the file without making cells,
    // for the writer. `fn` gets the row, the file line it begins on and the bytes (valid for the
    // call only) and answers false to stop. Raises when the file no longer holds the page.
    using RecordVisitor = std::function<bool(int row, qint64 line, const QByteArray &record)>;
    void forEachRecord(int page, const RecordVisitor &fn) const;
    // How the records' bytes are read as text.
    CodePage codePage() const { return m_codePage; }
    // The byte between fields.
    char separator() const { return m_separator; }
    // The number form the values are read in: the file's, or the other one the user chose.
    const NumberForm &numberForm() const { return m_numberForm; }
    void setDecimalComma(bool comma) { m_numberForm = comma ? m_survey.commaForm : m_survey.pointForm; }

private:
    struct Page {
        qint64 offset = 0;        // file position of the page's first record
        qint64 firstLine = 1;     // file line at that position
        int lines = 0;            // records of the file in the page
        std::vector<int> deleted; // deleted records, ascending, within the page
        QStringList header;
    };
    void loadPage(int page) const;

    QString m_path;     // the file, as messages name it
    QString m_readPath; // what is read: the file, or the UTF-8 copy of a UTF-16 file
    std::shared_ptr<QTemporaryFile> m_copy;
    CodePage m_codePage = CodePage::Utf8;
    char m_separator = ',';
    NumberForm m_numberForm;
    QString m_leftOut;
    Survey m_survey;
    bool m_hasDate = false;
    bool m_dateTimeFirst = false;
    int m_leading = 0;
    int m_fixed = 1;
    int m_paramColumns = 0;
    std::vector<Page> m_pages;
    // The one page whose cells are in memory.
    mutable int m_cachedPage = -1;
    mutable std::vector<QStringList> m_cache;
    mutable std::vector<qint64> m_cacheLines; // file line of each cached row
};

// ---------------------------------------------------------------- the writer

// Carried from one page to the next; WriteLogDataFromGrid and WriteSummaryFromComments each keep
// their own and start afresh on page 0.
struct RunningDate {
    QString date;
    QString previousTime;
    bool started = false;
};

// A data row whose date or time cannot be read. The handler gets the error's description, which
// names the row's file line and column, and answers true to pass over the row and go on, false to
// stop (the rows written before it stay).
using BadRow = std::function<bool(const QString &description)>;

// Rows of the log table written and passed over, counted over the pages given the same counts.
struct RowCounts {
    qint64 written = 0;
    qint64 skipped = 0;
    int stopRow = -1; // the row of the page at which the last call stopped; -1 when it went through
};

// Raises, with a message, when the CSV has more value columns than a data file's tables take.
void CheckColumnLimit();
// Makes the file for gMDBFileName, which must not exist, with its three empty tables in one
// transaction. The file is made under a name of its own beside gMDBFileName (WrittenFile), which
// the writers below write to, and FinishDataFile puts it in place: a kill part-way leaves nothing
// at gMDBFileName, and the next creation in that folder removes what it left. A failing step shows
// " Line " and its number with the error; Retry goes on. False, with nothing left, when the tables
// were not all made.
bool CreateMDBSchema();
// Puts the file CreateMDBSchema made in place at gMDBFileName, as far as it was written. False
// when no file is being made for gMDBFileName (an append writes into the file itself). Raises,
// keeping nothing of this conversion, when another program made gMDBFileName meanwhile.
bool FinishDataFile();
// The file the writers write to: the file being made for gMDBFileName, else gMDBFileName.
QString WrittenFile();
void WriteDefaultGraphSettings();
// Returns false when cancelled or stopped by `badRow`; the rows written before stay. Without
// `badRow` a row that cannot be read raises, naming its file line and column.
bool WriteLogDataFromGrid(const CsvGrid &grid, int page, const Progress &progress = {}, const BadRow &badRow = {},
                          RowCounts *counts = nullptr);
// The comment rows among the page's data rows before `endRow` (all of them when -1). A row whose
// date or time cannot be read is passed over: the log writer has told of it.
void WriteSummaryFromComments(const CsvGrid &grid, int page, int endRow = -1);
QString NextDateIfTimeWrapped(const QString &time, const QString &previousTime, const QString &runningDate);
bool CanAppendToMDB();
void CheckGraphSettingsSource();
void CopyGraphSettings();

// The column each CSV column 1..gCSVColumnCount gets (empty for the comment column).
QStringList DataColumnNames();

// Module state back to the start of the program.
void resetGlobals();

} // namespace ConvertCSVtoMDB
