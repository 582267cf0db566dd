#include "database.h"

#include "messages.h"
#include "sqlitelocks.h"
#include "wholecheckpoint.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <sys/stat.h>

namespace db {

namespace {

QString fromUtf8(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

// The connections open in this process, so that every reader of one file can be asked to let go.
// Never destroyed: a connection held by a global closes after the program's statics go.
std::mutex &openConnectionsLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}
std::vector<Connection *> &openConnections()
{
    static auto *open = new std::vector<Connection *>;
    return *open;
}

using FileKey = Connection::FileKey;

// How long the copy of a log, once the program lets go of its file, waits for another program's
// reader.
constexpr int kFoldWaitMs = 500;

// Files a connection of this program wrote into whose log still holds rows a reader of this
// program kept from being copied: copied once the program lets go of the file.
std::set<FileKey> &owedFiles()
{
    static auto *owed = new std::set<FileKey>;
    return *owed;
}

bool fileIdOf(const QString &path, std::uint64_t &device, std::uint64_t &inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = std::uint64_t(st.st_dev);
    inode = std::uint64_t(st.st_ino);
    return true;
}

} // namespace

DbError::DbError(int sqliteCode, const QString &description)
    : vb::VbError(kDbErrorNumber, description, QStringLiteral("database")), m_code(sqliteCode)
{
}

bool DbError::busy() const { return (m_code & 0xff) == SQLITE_BUSY; }
bool DbError::full() const { return (m_code & 0xff) == SQLITE_FULL; }
bool DbError::ioError() const { return (m_code & 0xff) == SQLITE_IOERR; }
QString DbError::describe(int sqliteCode) { return fromUtf8(sqlite3_errstr(sqliteCode)); }

QString quoteIdentifier(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString DatabaseOfSideFile(const QString &path)
{
    for (const QLatin1String suffix : {QLatin1String("-journal"), QLatin1String("-wal"), QLatin1String("-shm")})
        if (path.endsWith(suffix) && QFileInfo(path.chopped(suffix.size())).isFile())
            return path.chopped(suffix.size());
    return QString();
}

// ---------------------------------------------------------------- Connection

// Statements kept for their next query, by text; a statement in use is not on the shelf, so two
// readers of one text at once each have their own.
struct StatementShelf {
    bool open = true;
    std::vector<std::pair<QString, sqlite3_stmt *>> kept;
};

namespace {
// Enough for the reads a page or a view repeats; the one handed back longest ago goes first.
constexpr std::size_t kShelfSize = 32;
} // namespace

namespace {

// The system's words for why a file could not be opened (too many open files, no leave to read
// it), which SQLite's own ("unable to open database file") leave out; empty when it has none.
QString systemWords(sqlite3 *handle)
{
    const int e = handle ? sqlite3_system_errno(handle) : 0;
    return e > 0 ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)) : QString();
}

} // namespace

Connection::Connection() = default;

Connection::~Connection() { close(); }

void Connection::open(const QString &path, OpenMode mode, int busyMs)
{
    close();
    m_busyMs = std::max(busyMs, 0);
    openFile(path, mode, true);
}

void Connection::openFile(const QString &path, OpenMode mode, bool mayTakeBack)
{
    close();
    // Done at the program's load already; here for a program that opens a file before that.
    KeepLocksByOpenFile();
    CheckpointWholeOrNothing();
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::AsStored: flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI; break;
    }
    // A folder would open as an empty database that can never be written.
    if (QFileInfo(path).isDir())
        throw DbError(SQLITE_CANTOPEN,
                      Messages::text(QStringLiteral("The database file could not be opened: "), 20200) + path);
    sqlite3 *handle = nullptr;
    const QByteArray name = mode == OpenMode::AsStored
                                ? "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1"
                                : path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = (handle ? fromUtf8(sqlite3_errmsg(handle)) : fromUtf8(sqlite3_errstr(rc))) + systemWords(handle);
        sqlite3_close_v2(handle);
        throw DbError(rc, Messages::text(QStringLiteral("The database file could not be opened: "), 20200) + path +
                              QStringLiteral(" (") + why + QLatin1Char(')'));
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, m_busyMs);
    m_db = handle;
    m_path = path;
    if (!fileIdOf(path, m_device, m_inode))
        m_device = m_inode = 0;
    static std::atomic<std::uint64_t> opens{0};
    m_openSerial = ++opens;
    {
        const std::lock_guard<std::mutex> hold(openConnectionsLock());
        openConnections().push_back(this);
    }
    // SQLite reads the header lazily; read it now so a file of another kind fails here, untouched.
    char *err = nullptr;
    int check = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    if (check == SQLITE_READONLY_ROLLBACK && mode == OpenMode::ReadOnly && mayTakeBack) {
        // A writer stopped part-way left its journal: a read-write open takes the unfinished
        // writing back, as any writer would, and the file is then read as its last commit left it.
        sqlite3_free(err);
        err = nullptr;
        close();
        try {
            Connection writer;
            writer.open(path, OpenMode::ReadWrite);
        } catch (const DbError &e) {
            throw DbError(SQLITE_READONLY_ROLLBACK,
                          Messages::text(QStringLiteral("The database file %1 was left unfinished by a writing that stopped part-way, "
                                                        "and it cannot be read here until that writing is taken back, which needs "
                                                        "leave to write to the file and its folder (%2)."),
                                         25402)
                              .arg(path, e.description()));
        }
        openFile(path, mode, false);
        return;
    }
    const int primary = check & 0xff;
    if (mode == OpenMode::ReadOnly && mayTakeBack && (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY)) {
        // A file in write-ahead mode in a folder the user may not write: the log's shared memory
        // cannot be made. With no log beside it (or an empty one) the file itself holds every
        // row, and it is read as it lies.
        const QFileInfo log(path + QStringLiteral("-wal"));
        const QString why = fromUtf8(err);
        sqlite3_free(err);
        err = nullptr;
        close();
        if (!log.exists() || log.size() == 0) {
            openFile(path, OpenMode::AsStored, false);
            return;
        }
        throw DbError(check, Messages::text(QStringLiteral("The database file %1 has rows in its write-ahead log %2 that can be read only "
                                                           "with leave to write to its folder (%3)."),
                                            28305)
                                 .arg(path, log.filePath(), why));
    }
    if (check != SQLITE_OK) {
        const QString why = fromUtf8(err) + systemWords(m_db);
        sqlite3_free(err);
        close();
        throw DbError(check, Messages::text(QStringLiteral("The database file could not be opened: "), 20200) + path +
                                 QStringLiteral(" (") + why + QLatin1Char(')'));
    }
}

void Connection::close()
{
    if (!m_db)
        return;
    // What this connection wrote goes into the file itself now; a reader of this program on an
    // older snapshot (the played file's rows) may keep some of it in the log until the program
    // lets go of the file altogether.
    bool owed = false;
    // Only a connection that wrote: one that merely read a played file leaves its log as it was.
    // A file no longer at its path (its folder removed, its disk taken away) is let go as it is:
    // what is at the path now is another file's.
    const bool atItsPath = (m_device == 0 && m_inode == 0) || isOn(m_path);
    if (atItsPath && sqlite3_db_readonly(m_db, "main") == 0 && sqlite3_total_changes(m_db) > 0) {
        int logFrames = 0, copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
        owed = logFrames > 0 && (rc != SQLITE_OK || copied < logFrames);
    }
    const FileKey key{m_device, m_inode};
    bool last = true;
    {
        const std::lock_guard<std::mutex> hold(openConnectionsLock());
        std::erase(openConnections(), this);
        if (owed && (m_device || m_inode))
            owedFiles().insert(key);
        for (const Connection *c : openConnections())
            last = last && !(c->m_device == m_device && c->m_inode == m_inode);
        owed = last && owedFiles().erase(key) > 0;
    }
    if (m_shelf) {
        for (auto &[sql, stmt] : m_shelf->kept)
            sqlite3_finalize(stmt);
        m_shelf->kept.clear();
        m_shelf->open = false; // statements kept and still in use finalize themselves
        m_shelf.reset();
    }
    // close_v2 waits for statements still alive before it lets the file go.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_openSerial = 0;
    if (owed)
        foldLog(key);
}

void Connection::foldLog(const FileKey &key) const
{
    // Nothing of this program reads the file any more: a connection of its own copies the log
    // into it, waiting a little for another program's reader, and its close empties the log.
    try {
        Connection folder;
        folder.open(m_path, OpenMode::ReadWrite);
        if (folder.m_device == key.device && folder.m_inode == key.inode)
            folder.checkpointAll(kFoldWaitMs);
    } catch (const DbError &) {
        // The rows stay in the log, where they are safe; the next writer copies them.
    }
}

QString Connection::lastError() const { return m_db ? fromUtf8(sqlite3_errmsg(m_db)) : QString(); }

void Connection::raise(int code, const QString &what) const
{
    QString text = m_db ? lastError() : fromUtf8(sqlite3_errstr(code));
    if (!what.isEmpty())
        text += QStringLiteral(" [") + what + QLatin1Char(']');
    throw DbError(code, text);
}

static void requireOpen(const Connection &con)
{
    if (!con.isOpen())
        throw DbError(SQLITE_MISUSE, Messages::text(QStringLiteral("The database is not open."), 20201));
}

void Connection::exec(const QString &sql)
{
    requireOpen(*this);
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString why = fromUtf8(err);
        sqlite3_free(err);
        throw DbError(rc, why + QStringLiteral(" [") + sql + QLatin1Char(']'));
    }
}

int Connection::execute(const QString &sql, const QVariantList &values)
{
    Statement st = prepare(sql);
    st.bindAll(values);
    return st.execute();
}

Recordset Connection::query(const QString &sql, const QVariantList &values)
{
    Statement st = prepare(sql);
    st.bindAll(values);
    return Recordset(std::move(st));
}

QVariant Connection::scalar(const QString &sql, const QVariantList &values)
{
    Statement st = prepare(sql);
    st.bindAll(values);
    return st.step() ? st.value(0) : QVariant();
}

Statement Connection::prepare(const QString &sql)
{
    requireOpen(*this);
    return Statement(*this, sql);
}

Statement Connection::prepareKept(const QString &sql)
{
    requireOpen(*this);
    if (!m_shelf) {
        m_shelf = std::make_shared<StatementShelf>();
        m_shelf->kept.reserve(kShelfSize); // handing a statement back allocates nothing
    }
    Statement st;
    auto &kept = m_shelf->kept;
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return k.first == sql; });
    if (found != kept.end()) {
        st.m_stmt = found->second;
        st.m_con = this;
        kept.erase(found);
    } else {
        st = Statement(*this, sql);
    }
    st.m_shelf = m_shelf;
    st.m_key = sql;
    return st;
}

Recordset Connection::queryKept(const QString &sql, const QVariantList &values)
{
    Statement st = prepareKept(sql);
    st.bindAll(values);
    return Recordset(std::move(st));
}

// Kept: a recording begins and commits a transaction at many of its readings.
void Connection::begin() { prepareKept(QStringLiteral("BEGIN IMMEDIATE")).execute(); }
void Connection::commit() { prepareKept(QStringLiteral("COMMIT")).execute(); }
void Connection::rollback() { exec(QStringLiteral("ROLLBACK")); }
bool Connection::inTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }

void Connection::useWriteAheadLog(bool fullSync)
{
    requireOpen(*this);
    const QVariant mode = scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw DbError(SQLITE_ERROR, Messages::text(QStringLiteral("The database could not be switched to its write-ahead journal: "), 20202) +
                                        m_path);
    exec(fullSync ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"));
}

bool Connection::checkpoint()
{
    requireOpen(*this);
    int logFrames = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    // A failure (busy, a full disk) leaves the rows in the log, where they were safe already.
    return rc == SQLITE_OK && logFrames >= 0 && copied == logFrames;
}

Connection::Checkpoint Connection::checkpointAll(int waitMs)
{
    Checkpoint c;
    if (!m_db)
        return c;
    sqlite3_busy_timeout(m_db, std::max(waitMs, 0));
    c.code = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &c.logFrames, &c.copied);
    sqlite3_busy_timeout(m_db, m_busyMs);
    // Busy after every frame was copied: another program still reads the log, which only keeps
    // it from being emptied.
    const int primary = c.code & 0xff;
    c.whole = (primary == SQLITE_OK || primary == SQLITE_BUSY) && c.copied == c.logFrames;
    return c;
}

void Connection::setBusyTimeout(int ms)
{
    requireOpen(*this);
    m_busyMs = ms;
    sqlite3_busy_timeout(m_db, ms);
}

int Connection::letGoOfReads()
{
    if (!m_db)
        return 0;
    int ended = 0;
    for (sqlite3_stmt *st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
        if (sqlite3_stmt_busy(st)) {
            sqlite3_reset(st);
            ++ended;
        }
    // A transaction begun by a reader that has written nothing: ended as it stands.
    if (!sqlite3_get_autocommit(m_db) && sqlite3_txn_state(m_db, nullptr) != SQLITE_TXN_WRITE &&
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        ++ended;
    return ended;
}

bool Connection::isOn(const QString &path) const
{
    std::uint64_t device = 0, inode = 0;
    return m_db && fileIdOf(path, device, inode) && device == m_device && inode == m_inode && (m_device || m_inode);
}

void Connection::copyInto(Connection &to)
{
    requireOpen(*this);
    requireOpen(to);
    sqlite3_backup *backup = sqlite3_backup_init(to.m_db, "main", m_db, "main");
    if (!backup)
        to.raise(sqlite3_errcode(to.m_db), QStringLiteral("backup"));
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw DbError(rc, fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(" [backup]"));
}

int LetGoOfReads(const QString &path)
{
    std::vector<Connection *> on;
    {
        const std::lock_guard<std::mutex> hold(openConnectionsLock());
        for (Connection *c : openConnections())
            if (c->isOn(path))
                on.push_back(c);
    }
    int ended = 0;
    for (Connection *c : on)
        ended += c->letGoOfReads();
    return ended;
}

qint64 Connection::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

QStringList Connection::tableNames()
{
    QStringList out;
    for (Recordset rs = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
                                             "ESCAPE '\\' ORDER BY rowid"));
         rs.next();)
        out << rs.value(0).toString();
    return out;
}

bool Connection::tableExists(const QString &table) { return tableNames().contains(table, Qt::CaseSensitive); }

QStringList Connection::columnNames(const QString &table)
{
    if (!tableExists(table))
        throw DbError(SQLITE_ERROR, Messages::text(QStringLiteral("The database has no table "), 20203) + table);
    QStringList out;
    for (Recordset rs = query(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table}); rs.next();)
        out << rs.value(0).toString();
    return out;
}

QString Connection::integrityCheck()
{
    QStringList lines;
    for (Recordset rs = query(QStringLiteral("PRAGMA integrity_check")); rs.next();)
        lines << rs.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection &con, const QString &sql) : m_con(&con)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(con.handle(), text.constData(), int(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        m_stmt = nullptr;
        con.raise(rc, sql);
    }
    if (!m_stmt) // only blanks or a comment
        throw DbError(SQLITE_MISUSE, Messages::text(QStringLiteral("The database statement is empty."), 20204));
    // Whatever follows must hold no further statement (blanks, ";" and comments may).
    while (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        const char *after = nullptr;
        const int more = sqlite3_prepare_v2(con.handle(), tail, -1, &next, &after);
        if (next)
            sqlite3_finalize(next);
        if (more != SQLITE_OK || next) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DbError(SQLITE_MISUSE, Messages::text(QStringLiteral("Only one database statement can be run at a time: "), 20205) + sql);
        }
        if (after == tail)
            break;
        tail = after;
    }
}

Statement::~Statement() { release(); }

void Statement::release()
{
    if (!m_stmt)
        return;
    if (m_shelf && m_shelf->open) {
        // Ready for the next query: no row held (no read left open on the file), no values bound.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        auto &kept = m_shelf->kept;
        if (kept.size() >= kShelfSize) {
            sqlite3_finalize(kept.front().second);
            kept.erase(kept.begin());
        }
        kept.emplace_back(std::move(m_key), m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
    m_stmt = nullptr;
    m_shelf.reset();
}

Statement::Statement(Statement &&other) noexcept
    : m_stmt(other.m_stmt), m_con(other.m_con), m_shelf(std::move(other.m_shelf)), m_key(std::move(other.m_key))
{
    other.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        release();
        m_stmt = other.m_stmt;
        m_con = other.m_con;
        m_shelf = std::move(other.m_shelf);
        m_key = std::move(other.m_key);
        other.m_stmt = nullptr;
    }
    return *this;
}

void Statement::check(int code, const char *what) const
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    if (m_con && m_con->isOpen())
        m_con->raise(code, sql());
    throw DbError(code, fromUtf8(sqlite3_errstr(code)) + QStringLiteral(" [") + QString::fromLatin1(what) + QLatin1Char(']'));
}

static void requireValid(const Statement &st)
{
    if (!st.isValid())
        throw DbError(SQLITE_MISUSE, Messages::text(QStringLiteral("The database statement is not prepared."), 20206));
}

bool Statement::busy() const { return m_stmt && sqlite3_stmt_busy(m_stmt); }

int Statement::parameterCount() const { return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0; }

void Statement::bind(int index, const QVariant &value)
{
    requireValid(*this);
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(m_stmt, index, value.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    check(rc, "bind");
}

void Statement::bindDouble(int index, double value)
{
    requireValid(*this);
    check(sqlite3_bind_double(m_stmt, index, value), "bind");
}

void Statement::bindText(int index, std::string_view utf8)
{
    requireValid(*this);
    check(sqlite3_bind_text64(m_stmt, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
}

void Statement::bindDoubles(int first, const double *values, int count)
{
    requireValid(*this);
    for (int k = 0; k < count; ++k)
        if (const int rc = sqlite3_bind_double(m_stmt, first + k, values[k]); rc != SQLITE_OK)
            check(rc, "bind");
}

void Statement::bindStaticText(int index, std::string_view utf8)
{
    requireValid(*this);
    check(sqlite3_bind_text64(m_stmt, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8), "bind");
}

void Statement::bindAll(const QVariantList &values)
{
    requireValid(*this);
    if (values.size() != parameterCount())
        throw DbError(SQLITE_RANGE, Messages::text(QStringLiteral("The number of values does not match the statement: "), 20207) + sql());
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

void Statement::clearBindings()
{
    requireValid(*this);
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::step()
{
    requireValid(*this);
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // A failed step leaves the statement to be reset before it can run again.
    sqlite3_reset(m_stmt);
    check(rc, "step");
    return false;
}

int Statement::execute()
{
    step();
    const int changed = m_con ? sqlite3_changes(m_con->handle()) : 0;
    reset();
    return changed;
}

void Statement::reset()
{
    requireValid(*this);
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

QString Statement::columnName(int column) const
{
    requireValid(*this);
    return fromUtf8(sqlite3_column_name(m_stmt, column));
}

QVariant Statement::value(int column) const
{
    requireValid(*this);
    if (column < 0 || column >= columnCount())
        vb::Raise(vb::ErrSubscript);
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                          sqlite3_column_bytes(m_stmt, column)));
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(m_stmt, column);
        return QVariant(QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, column)));
    }
    default: return QVariant();
    }
}

ColumnKind Statement::kind(int column) const
{
    requireValid(*this);
    if (column < 0 || column >= columnCount())
        vb::Raise(vb::ErrSubscript);
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return ColumnKind::Null;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return ColumnKind::Number;
    default: return ColumnKind::Text;
    }
}

double Statement::number(int column) const
{
    requireValid(*this);
    if (column < 0 || column >= columnCount())
        vb::Raise(vb::ErrSubscript);
    return sqlite3_column_double(m_stmt, column);
}

ColumnKind Statement::kindAndNumber(int column, double &value) const
{
    requireValid(*this);
    if (column < 0 || column >= columnCount())
        vb::Raise(vb::ErrSubscript);
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return ColumnKind::Null;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: value = sqlite3_column_double(m_stmt, column); return ColumnKind::Number;
    default: return ColumnKind::Text;
    }
}

void Statement::kindsAndNumbers(int first, int count, ColumnKind *kinds, double *values) const
{
    requireValid(*this);
    if (count <= 0)
        return;
    if (first < 0 || first + count > columnCount())
        vb::Raise(vb::ErrSubscript);
    // Each column's value found once, then its type and number read from it.
    for (int i = 0; i < count; ++i) {
        sqlite3_value *v = sqlite3_column_value(m_stmt, first + i);
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: kinds[i] = ColumnKind::Null; break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            kinds[i] = ColumnKind::Number;
            values[i] = sqlite3_value_double(v);
            break;
        default: kinds[i] = ColumnKind::Text; break;
        }
    }
}

std::optional<std::string_view> Statement::utf8(int column) const
{
    requireValid(*this);
    if (column < 0 || column >= columnCount())
        vb::Raise(vb::ErrSubscript);
    // The column's value found once, then its type, text and length read from it: a walk
    // reads a date and a time from every row.
    sqlite3_value *v = sqlite3_column_value(m_stmt, column);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
    if (!text)
        return std::string_view();
    return std::string_view(text, std::size_t(sqlite3_value_bytes(v)));
}

bool Statement::textBytes(int column, std::string_view &bytes) const
{
    const std::optional<std::string_view> text = utf8(column);
    if (!text || !text->data())
        return false;
    bytes = *text;
    return true;
}

bool Statement::blobBytes(int column, std::string_view &bytes) const
{
    requireValid(*this);
    if (column < 0 || column >= columnCount())
        vb::Raise(vb::ErrSubscript);
    if (sqlite3_column_type(m_stmt, column) != SQLITE_BLOB)
        return false;
    const void *p = sqlite3_column_blob(m_stmt, column);
    bytes = std::string_view(static_cast<const char *>(p), p ? std::size_t(sqlite3_column_bytes(m_stmt, column)) : 0);
    return true;
}

QString Statement::sql() const { return m_stmt ? fromUtf8(sqlite3_sql(m_stmt)) : QString(); }

// ---------------------------------------------------------------- Recordset

Recordset::Recordset(Statement &&stmt) : m_stmt(std::move(stmt))
{
    for (int i = 0; i < m_stmt.columnCount(); ++i)
        m_names << m_stmt.columnName(i);
}

// The row a Recordset stood on is gone when its read was ended under it (LetGoOfReads): said,
// rather than read as no value or the walk begun again from its first row.
[[noreturn]] static void raiseReadEnded()
{
    throw DbError(SQLITE_ABORT, Messages::text(QStringLiteral("The reading of the data file was ended so that its rows could be copied into the "
                                                              "file itself; read it again."),
                                               29100));
}

bool Recordset::next()
{
    if (m_done || !m_stmt.isValid())
        return false;
    if (m_onRow && !m_stmt.busy())
        raiseReadEnded();
    m_onRow = m_stmt.step();
    m_done = !m_onRow;
    return m_onRow;
}

void Recordset::close()
{
    m_stmt = Statement();
    m_onRow = false;
    m_done = true;
}

QString Recordset::fieldName(int index) const
{
    if (index < 0 || index >= m_names.size())
        vb::Raise(vb::ErrSubscript);
    return m_names[index];
}

int Recordset::fieldIndex(const QString &name) const { return int(m_names.indexOf(name)); }

QVariant Recordset::value(int index) const
{
    requireRow();
    return m_stmt.value(index);
}

void Recordset::requireRow() const
{
    if (!m_onRow)
        throw DbError(SQLITE_MISUSE, Messages::text(QStringLiteral("There is no current row."), 20208));
    if (!m_stmt.busy())
        raiseReadEnded();
}

ColumnKind Recordset::kind(int index) const
{
    requireRow();
    return m_stmt.kind(index);
}

double Recordset::number(int index) const
{
    requireRow();
    return m_stmt.number(index);
}

ColumnKind Recordset::kindAndNumber(int index, double &value) const
{
    requireRow();
    return m_stmt.kindAndNumber(index, value);
}

void Recordset::kindsAndNumbers(int first, int count, ColumnKind *kinds, double *values) const
{
    requireRow();
    m_stmt.kindsAndNumbers(first, count, kinds, values);
}

std::optional<std::string_view> Recordset::utf8(int index) const
{
    requireRow();
    return m_stmt.utf8(index);
}

bool Recordset::textBytes(int index, std::string_view &bytes) const
{
    requireRow();
    return m_stmt.textBytes(index, bytes);
}

bool Recordset::blobBytes(int index, std::string_view &bytes) const
{
    requireRow();
    return m_stmt.blobBytes(index, bytes);
}

QVariant Recordset::value(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(SQLITE_ERROR, Messages::text(QStringLiteral("The query has no field "), 20209) + name);
    return value(i);
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection &con) : m_con(con) { m_con.begin(); }

Transaction::~Transaction()
{
    if (!m_done && m_con.inTransaction()) {
        try {
            m_con.rollback();
        } catch (...) {
            // Nothing more can be done while unwinding.
        }
    }
}

void Transaction::commit()
{
    m_con.commit();
    m_done = true;
}

} // namespace db
