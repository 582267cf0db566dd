#pragma once
// A small layer over the SQLite C API for the program's database files (data files, translation
// databases, converted files).
//
// Rules it keeps for its callers:
//  - Values never go into SQL text: every value is bound to a "?" placeholder (Statement::bind,
//    or the value lists of Connection::execute / Connection::query).
//  - Identifiers (table and column names) go into SQL text only through quoteIdentifier(); a name
//    that comes from outside the program (a file, the user) should first be looked up with
//    tableExists() / columnNames().
//  - Every failure raises db::DbError (a vb::VbError, so the error trap shows its description).
//
// Typical use:
//   auto con = std::make_shared<db::Connection>();
//   con->open(path, db::OpenMode::ReadWrite);
//   db::Transaction tr(*con);
//   con->execute("INSERT INTO " + db::quoteIdentifier(table) + " (\"A\") VALUES (?)", {42.0});
//   tr.commit();
//   for (db::Recordset rs = con->query("SELECT * FROM " + db::quoteIdentifier(table)); rs.next();)
//       use(rs.value(0), rs.value("A"));
//
// Everything runs on the calling thread; a Connection and its statements belong to one thread.
// A Statement or Recordset must not outlive the Connection object that made it (hold the
// connection in a shared_ptr beside long-lived readers).

#include "vb.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// Error number the layer raises with (the SQLite result code is kept beside it).
constexpr int kDbErrorNumber = 3000;

class DbError : public vb::VbError {
public:
    DbError(int sqliteCode, const QString &description);
    // The SQLite (extended) result code, or 0 for a failure found by this layer.
    int sqliteCode() const { return m_code; }
    // Another connection kept the file locked past the busy wait (SQLITE_BUSY).
    bool busy() const;
    // The file could not grow: its disk is full, or it reached its page limit (SQLITE_FULL).
    bool full() const;
    // A failure of the file system under the database (SQLITE_IOERR).
    bool ioError() const;
    // SQLite's words for a result code.
    static QString describe(int sqliteCode);

private:
    int m_code;
};

// "name" with any '"' doubled, ready to stand in SQL text as a table or column name.
QString quoteIdentifier(const QString &name);

// The database whose side file (its rollback journal "-journal", write-ahead log "-wal" or its
// index "-shm") a file at `path` would be taken for: the path without the suffix when a file is
// there, else empty. The next open of that database deletes or reads such a file as its own.
QString DatabaseOfSideFile(const QString &path);

enum class OpenMode {
    ReadOnly,  // the file must exist; nothing is ever written
    ReadWrite, // the file must exist
    Create,    // read-write, the file is made when it does not exist
    // Read-only, the file as it lies on disk: its journal, write-ahead log and locks are not
    // looked at, so a journal left by a killed writer is not rolled back by the read.
    AsStored,
};

class Statement;
class Recordset;
struct StatementShelf;

// One open database file.
class Connection {
public:
    Connection();
    ~Connection(); // closes
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens path. A file that exists but is not a SQLite database raises an error here, before
    // anything is written to it. ReadOnly takes back first what a writer stopped part-way left
    // unfinished (its hot journal), through a read-write open, and says so when it cannot.
    // `busyMs` is the busy timeout (setBusyTimeout) from the open's own first read on: a file
    // another program is writing is waited for rather than refused.
    void open(const QString &path, OpenMode mode, int busyMs = 0);
    // Statements still alive keep the file until they are destroyed; closing twice is harmless.
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString &path() const { return m_path; }

    // Runs one or more statements without values (DDL, pragmas).
    void exec(const QString &sql);
    // Runs one statement with its values bound in order; returns the number of rows changed.
    int execute(const QString &sql, const QVariantList &values = {});
    // A forward-only reader of the rows of one statement with its values bound.
    Recordset query(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    Statement prepare(const QString &sql);
    // A statement compiled once per open of the file: the kept one of the same text when there is
    // one, and handed back (reset, its values cleared) when destroyed, even after a failed step.
    // For statements run again and again, whose compiling would cost more than their running.
    Statement prepareKept(const QString &sql);
    // The same as query, but the compiled statement goes back to the connection when its rows
    // are done with, for the next query of the same text: for reads run again and again (a
    // window's rows at every redraw), which then cost their rows and not their compiling.
    Recordset queryKept(const QString &sql, const QVariantList &values = {});

    // Transactions: begin raises when one is already open.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Write-ahead journal: a crash loses at most the transaction in progress, and readers do not
    // block the writer. fullSync also makes each commit survive a power loss.
    void useWriteAheadLog(bool fullSync);
    // Copies what the write-ahead log holds into the database file itself, so that the file
    // alone (copied without its log) holds every committed row. Waits for no one: a reader in
    // another connection may keep the newest rows in the log until the next one. True when
    // everything was copied; nothing is lost either way, and it never raises.
    bool checkpoint();
    // The same, waiting up to `waitMs` for the readers of other programs, and the log emptied
    // once no one reads it. Whole when every frame of the log is in the file: a reader of
    // another program on the newest rows only keeps the log from being emptied. Never raises.
    struct Checkpoint {
        bool whole = false;
        int code = 0;                  // SQLite's result
        int logFrames = 0, copied = 0; // -1 when the file has no write-ahead log
    };
    Checkpoint checkpointAll(int waitMs);
    // How long a statement waits for a file locked by another process before it fails.
    void setBusyTimeout(int ms);
    // Ends this connection's reads: statements stepped part-way are reset (a Recordset on one
    // raises at its next use) and a transaction that has only read is ended. Returns how many.
    int letGoOfReads();
    // Whether the connection is open on the file at `path` (the same device and inode).
    bool isOn(const QString &path) const;
    // The file is no longer at its path (renamed, moved, removed), or is back there: its write-ahead
    // log and index follow it, so that no file made later at the path takes them for its own. Moved
    // (found under another name), the log is first copied whole into it where it can be, and the
    // two go beside it under its new name; removed, they are removed with it; out of reach (its
    // disk taken away), they stay where they are. Back at its path, they come back with it. While
    // the file is away, no connection of this program to it removes them by the old name when it
    // closes; one that closes beside the file moved, with its log empty, removes them there.
    // Never raises.
    void followFile();
    // Where the file is now: its path, another name it bears now (renamed or moved on the same
    // disk), or empty when it was removed or is out of reach; `removed` when it has no name left.
    struct Whereabouts {
        QString path;
        bool removed = false;
    };
    Whereabouts whereabouts() const;
    // The database as this connection reads it (its write-ahead log's rows with it) copied into
    // `to`, whose contents it replaces (SQLite's backup): a file whose path is gone is still read
    // through this connection's descriptors. Raises when it cannot be read or written.
    void copyInto(Connection &to);

    qint64 lastInsertRowId() const;

    // Schema.
    QStringList tableNames();                   // user tables, in creation order
    bool tableExists(const QString &table);     // exact name, case-sensitive
    QStringList columnNames(const QString &table); // in column order; raises when no such table
    // "ok" when the file is sound, otherwise SQLite's list of problems.
    QString integrityCheck();

    sqlite3 *handle() const { return m_db; }
    // Which open of any connection this is, counted from 1 in the process (0 while closed):
    // what was read from one open is never taken for another's.
    std::uint64_t openSerial() const { return m_openSerial; }
    // The error of the last call on this connection, as SQLite words it.
    QString lastError() const;
    [[noreturn]] void raise(int code, const QString &what) const;

    // A file by its device and inode.
    struct FileKey {
        std::uint64_t device = 0, inode = 0;
        auto operator<=>(const FileKey &) const = default;
    };

private:
    void openFile(const QString &path, OpenMode mode, bool mayTakeBack);
    void foldLog(const FileKey &key) const;
    // The write-ahead log and index of the file as this connection opened them, and the name of
    // the file they bear now (its path, until the file moves).
    void rememberSideFiles();
    void keepSideFilesAtClose(bool keep);
    // They go where the file is (beside it, under its name), or away with it; they stay where
    // they are when it is out of reach. True when they went beside it.
    bool moveSideFiles(const Whereabouts &where);
    std::optional<FileKey> m_sideKeys[2];
    QString m_sideAt;
    bool m_foldDue = false; // moved inside a transaction: its log is copied into it at the close
    sqlite3 *m_db = nullptr;
    QString m_path;
    std::uint64_t m_device = 0, m_inode = 0;
    int m_busyMs = 0;
    std::uint64_t m_openSerial = 0;
    std::shared_ptr<StatementShelf> m_shelf; // the kept statements, while the file is open
};

// A text or a blob is Text.
enum class ColumnKind { Null, Number, Text };

// A compiled statement. Values are bound by position (from 1, as "?" placeholders count).
class Statement {
public:
    Statement() = default;
    Statement(Connection &con, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    // Stepped to a row and not yet reset: a read of the file is held.
    bool busy() const;
    int parameterCount() const;
    // Null, bool, integers, double/float, QString and QByteArray are kept as such; anything else
    // is bound as its text.
    void bind(int index, const QVariant &value);
    // A number, without making a QVariant of it (a row of 64 values is bound at every reading).
    void bindDouble(int index, double value);
    void bindAll(const QVariantList &values);
    // A text without a QVariant, for writers of millions of rows; UTF-8, copied.
    void bindText(int index, std::string_view utf8);
    // `count` numbers bound to the parameters from `first` on, in one call.
    void bindDoubles(int first, const double *values, int count);
    // A text that is not copied: its bytes must stay as they are until the statement has run
    // and its values are bound anew or it is destroyed.
    void bindStaticText(int index, std::string_view utf8);
    void clearBindings();

    // Runs to the next row: true when a row is there, false when done.
    bool step();
    // Runs a statement that returns no rows and makes it ready to run again.
    int execute();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QVariant value(int column) const; // of the current row, 0-based
    // What a column of the current row holds, and a number column's value as a double, without
    // a QVariant: for readers that walk millions of rows.
    ColumnKind kind(int column) const;
    double number(int column) const;
    // The two at once: what the column holds, and its value in `value` when that is a number.
    ColumnKind kindAndNumber(int column, double &value) const;
    // The same for `count` columns from `first` (all of them there), into `kinds` and `values`.
    void kindsAndNumbers(int first, int count, ColumnKind *kinds, double *values) const;
    // A text column's bytes (UTF-8) as SQLite holds them, valid until the next step; nothing
    // when the column holds no text.
    std::optional<std::string_view> utf8(int column) const;
    // A text column's bytes (UTF-8) without a QString, valid until the next step; false, with
    // nothing read, for a column that holds no text.
    bool textBytes(int column, std::string_view &bytes) const;
    // A blob column's bytes without a copy, valid until the next step; false for any other.
    bool blobBytes(int column, std::string_view &bytes) const;
    QString sql() const;

private:
    friend class Recordset;
    friend class Connection;
    void check(int code, const char *what) const;
    // Finalizes the statement, or hands a kept one back to its connection's shelf.
    void release();
    sqlite3_stmt *m_stmt = nullptr;
    Connection *m_con = nullptr;
    std::shared_ptr<StatementShelf> m_shelf; // a kept statement's way back
    QString m_key;                           // and its text
};

// The rows of one query, read once from first to last.
//   for (Recordset rs = con.query(...); rs.next();) ...
class Recordset {
public:
    Recordset() = default;
    explicit Recordset(Statement &&stmt);
    Recordset(Recordset &&) noexcept = default;
    Recordset &operator=(Recordset &&) noexcept = default;

    bool isOpen() const { return m_stmt.isValid(); }
    // Moves to the next row (the first on the first call); false after the last one.
    bool next();
    // True once next() has passed the last row.
    bool eof() const { return m_done; }
    // True while next() stands on a row.
    bool onRow() const { return m_onRow; }
    void close();

    // Fields of the query, known before the first row is read.
    int fieldCount() const { return m_names.size(); }
    const QStringList &fieldNames() const { return m_names; }
    QString fieldName(int index) const;
    // Index of the field named exactly name, or -1.
    int fieldIndex(const QString &name) const;

    QVariant value(int index) const;
    ColumnKind kind(int index) const;
    double number(int index) const;
    ColumnKind kindAndNumber(int index, double &value) const;
    void kindsAndNumbers(int first, int count, ColumnKind *kinds, double *values) const;
    std::optional<std::string_view> utf8(int index) const;
    bool textBytes(int index, std::string_view &bytes) const;
    bool blobBytes(int index, std::string_view &bytes) const;
    // Raises when the query has no such field.
    QVariant value(const QString &name) const;

private:
    void requireRow() const;
    Statement m_stmt;
    QStringList m_names;
    bool m_done = false;
    bool m_onRow = false;
};

// Ends every read this process holds on the file at `path`, in every connection open on it
// (Connection::letGoOfReads), so that a checkpoint can copy every row into the file itself.
// Returns how many reads were ended.
int LetGoOfReads(const QString &path);

// Rolls back on destruction unless committed, so an error leaves the file as it was.
class Transaction {
public:
    explicit Transaction(Connection &con);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_con;
    bool m_done = false;
};

} // namespace db
