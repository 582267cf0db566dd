#pragma once
// Access to another program's database: what it offers (tables, columns), and the reader of the
// watched table. Both open the file read-only and never create it; no statement stays open between
// calls, so the other program can always write.
//
// Column types are reported as ADO type numbers (see AdoTypeOf). Date and time cells are ISO text
// ("YYYY-MM-DD", "HH:MM:SS", or a full "YYYY-MM-DD HH:MM:SS" in either column, the date part or the
// time of day being taken), a number of days since 30 Dec 1899, a Julian day number of the years
// 1900 to 2200, or seconds or milliseconds since 1970 of the years 1973 to 2200 (a text that is
// such a number too); a row whose cells are none of these has no time and is never read. Times are
// this computer's local time: a text with a UTC offset or a final "Z" (after a blank or not), a
// Julian day and a Unix time (which count in UTC) are turned into it. A time of day with an offset
// in a time column of its own is read on the day the date cell writes, as the two texts in one
// cell. A time cell apart from the date cell must carry a time of day: a text without ":", or a
// number of days whose date is neither 30 Dec 1899 nor the row's own day (seconds of the day, say),
// is not read as a time. A file in WAL mode that this user may not write, left without its log, is
// read as it lies on disk.

#include "settings/importlivedata.h"

#include "platform/database.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ExternalData {

// Error raised by clsImportData::Initialize for missing arguments.
constexpr int kInvalidParameters = int(0x80040002u);

// How long a statement waits on the other program's lock before the read gives up.
constexpr int kBusyTimeoutMs = 50;

// Opens a file of the other program read-only, with what the reader's statements call.
void OpenReadOnly(db::Connection &con, const QString &path);

// The other program's lock: a read that meets it reads nothing this time.
bool IsLockError(const db::DbError &e);

// The watched table is not in the file: the other program may be making it again.
class MissingTable : public db::DbError {
public:
    using db::DbError::DbError;
};

// The file could not be read because the other program was writing it (it changed since the last
// read, or it is empty or without its whole header): nothing is read this time, and the next
// read tries again. A file that stays unreadable, unchanged, raises its own error at that read.
class FileBeingWritten : public db::DbError {
public:
    using db::DbError::DbError;
};

// A column whose cells could not be read as dates (or times of day): its rows have no time.
struct UnreadableColumn {
    QString column;
    bool time = false; // the time column, else the date column
    QString sample;    // one of its cells as text
};

// ADO number of a declared SQLite column type (0 when the type is not known).
int AdoTypeOf(const QString &declaredType);
// The types offered as curves or as date and time columns, and the date and time ones among them.
bool IsOfferedType(int adoType);
bool IsDateTimeType(int adoType);

// One row of a read: its rowid, its time (days, whole seconds) and the table's cells.
struct ExtRow {
    qint64 rowid = 0;
    double time = 0;
    std::vector<QVariant> cells;
};

// The rows of one read, held in memory: moving through them touches no file. Copies share the
// rows, so a walk over a copy is not disturbed when the reader's result is replaced.
class ExtRecordset {
public:
    ExtRecordset() = default;
    ExtRecordset(std::shared_ptr<const QStringList> names, std::shared_ptr<const std::vector<ExtRow>> rows);

    bool isOpen() const { return m_rows != nullptr; }
    bool BOF() const { return !m_rows || m_pos < 0 || m_rows->empty(); }
    bool EOFs() const { return !m_rows || m_pos >= int(m_rows->size()); }
    int RecordCount() const { return m_rows ? int(m_rows->size()) : 0; }
    void MoveFirst() { m_pos = 0; }
    void MoveNext() { ++m_pos; }
    // The current row's time, in days.
    double Time() const;
    qint64 RowId() const;
    // The current row's cell in the named column; raises for a column the table lacks.
    QVariant Value(const QString &column) const;
    // The cell as a single-precision number; raises for an empty cell (NULL or blanks) or one
    // that is no number, naming the column and the row's time.
    float Number(const QString &column) const;
    // The same without raising for the cell: no value, and what Number would say, for an empty
    // cell or one that is no number.
    struct CellNumber {
        std::optional<float> value;
        bool empty = false;
        QString problem;
    };
    CellNumber ReadNumber(const QString &column) const;

private:
    const ExtRow &row() const;
    std::shared_ptr<const QStringList> m_names;
    std::shared_ptr<const std::vector<ExtRow>> m_rows;
    int m_pos = 0;
};

} // namespace ExternalData

// Lists the tables and the offered columns of a database.
class clsReadImportData {
public:
    std::unique_ptr<FieldList> m_TableFields; // absent until the first successful GetFieldsName
    std::unique_ptr<QStringList> objTables;   // absent until the first GetTablesName

    // Tables and views in catalog order, without "MSys…" (case-sensitive) and SQLite's own.
    void GetTablesName(const QString &DataBaseName);
    // The columns of one table whose type is offered, each a new field with default settings. SQLite
    // has no date type: a text column (or one of no declared type) whose first row reads as a date
    // or a time of day is offered as a date (133), time (134) or date and time (135) column, and a
    // column whose first value is a Julian day or a Unix time as a date and time column (7). A
    // table with no row yet offers its text columns as date and time columns (135).
    void GetFieldsName(const QString &DataBaseName, const QString &strTableName);
};

// The reader of the watched table.
class clsImportData {
public:
    clsImportData();
    ~clsImportData();

    // The last result.
    ExternalData::ExtRecordset oData;

    // Checks the names against the catalog and opens the file read-only. Failing on the other
    // program's lock, it raises that error and tries again at each later read until it succeeds.
    void Initialize(const QString &DBaseName, const QString &TableName, const QString &DateFieldName,
                    const QString &TimeFieldName, const FieldList *oFields);
    bool initialised() const { return m_init; }

    // The rows in the order they were written (rowid), whatever their times do: the first read
    // takes those whose date plus time of day is at or after the moment; later ones keep the rows from the one the caller counted last (AfterRowId; without it, from
    // the first at or after the moment) and add the rows written since. Returns true (nothing
    // read, oData unchanged) when the reader is not initialised, or while its index is not built
    // yet (see IndexSlice). The first read finds its rows through the index; later ones read from
    // the file only the rows past the last rowid seen, and rows not yet passed stay in memory.
    // A table whose rows have no rowid (a view, a table WITHOUT ROWID, or a table whose columns
    // take the names rowid, _rowid_ and oid) has no order of writing: it is read whole each time,
    // its rows at or after the moment in time order. A table that was emptied,
    // lost its last rows or was made again since the last read starts the reader again, so rowids
    // the other program gives anew are read and none is taken stale.
    bool ReadData(double AfterDate, double AfterTime, qint64 AfterRowId = 0);
    // The rows from `from` on up to and including the first one after `to`.
    bool ReadWindow(double from, double to);
    // The first row at or after `at` (none when there is none).
    bool ReadAt(double at);
    // Reads find their rows through an index of the table's rowid order: the stretches of rowids
    // in which the time never goes back (one stretch while the other program's clock rises), each
    // searched by rowid. It is built by one scan of the table in slices and extended by the rows
    // past the last rowid indexed.

    // One slice of the index's first scan, of about `budgetMs` (the window runs them between its
    // events); true once the index is built. Every read runs one slice first while it is not.
    bool IndexSlice(int budgetMs);
    bool indexReady() const;
    // Stretches of the index (its memory is 32 bytes a stretch).
    int indexRuns() const;
    // The statements the index is built and read with, and the poll's.
    QStringList indexSql() const;

    // Statements prepared so far (a test sees that no read prepares again).
    int preparedCount() const { return m_prepared; }
    // Times the reader started again on a table the other program emptied or made again.
    int restarts() const { return m_restarts; }
    // Times the reader opened the file again because another file took its place or it was
    // rewritten in place (every read looks); whether that happened since the last call.
    int replacements() const { return m_replaced; }
    bool TakeReplaced();

    // The date and time columns found so far with cells that could not be read, each given once.
    std::vector<ExternalData::UnreadableColumn> TakeUnreadable();

private:
    struct Impl;
    struct Args {
        QString db, table, date, time;
    };
    bool ensureReady();
    template <class Read>
    bool guarded(Read &&read);
    bool tableChanged();
    bool fileReplaced();
    // After a failure that a file being written gives (malformed, not a database, no table in an
    // empty file): FileBeingWritten unless the file is as it was at the last such failure (then
    // it stays unreadable), else the failure itself.
    [[noreturn]] void unreadable(std::exception_ptr failure);
    void rememberLastRow();
    void restart();
    void reopen();
    void noteNoTime(const QVariant &date, const QVariant &time);
    bool sliceLocked(int budgetMs);
    ExternalData::ExtRecordset snapshot(std::vector<ExternalData::ExtRow> rows);
    std::vector<ExternalData::ExtRow> collect(db::Statement &st);
    bool scanKeys(qint64 hi, int budgetMs);
    void updateIndex(qint64 hi);
    bool readyForReads();
    std::vector<ExternalData::ExtRow> fetchFrom(double from, double to, bool one);
    // The rows at or after the moment, in rowid order (the first read).
    std::vector<ExternalData::ExtRow> rowsSince(double moment, qint64 hi);
    std::optional<std::pair<qint64, double>> firstInRun(qint64 first, qint64 last, double firstTime, double lastTime, double x);

    std::unique_ptr<Impl> d;
    bool m_init = false;
    int m_prepared = 0;
    int m_restarts = 0;
    int m_replaced = 0;
    bool m_replacedNote = false;
    Args m_args;
    bool m_retry = false; // Initialize is run again at the next read
    // The file as it was at the last failure of unreadable(); cleared by a good read.
    struct Seen {
        bool ok = false;
        qint64 dev = 0, ino = 0, size = 0, mtimeNs = 0;
        bool operator==(const Seen &) const = default;
    };
    Seen m_failedAt;
    bool m_saidDate = false, m_saidTime = false;
    std::vector<ExternalData::UnreadableColumn> m_unreadable;
};
