#include "importdata.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace ExternalData {

namespace {

// Declared type (its first word or two, upper case, without a size) to ADO number. Types not
// listed are 0: neither offered nor accepted as date or time.
struct TypeName {
    const char *name;
    int ado;
};
constexpr TypeName kTypes[] = {
    {"SMALLINT", 2},  {"SHORT", 2},          {"INT", 3},           {"INTEGER", 3},     {"LONG", 3},
    {"MEDIUMINT", 3}, {"SINGLE", 4},         {"REAL", 5},          {"DOUBLE", 5},      {"DOUBLE PRECISION", 5},
    {"FLOAT", 5},     {"DATETIME", 7},       {"TINYINT", 16},      {"BIGINT", 20},     {"INT8", 20},
    {"DATE", 133},    {"TIME", 134},         {"TIMESTAMP", 135},   {"FILETIME", 137},  {"BYTE", 17},
    {"UNSIGNED TINYINT", 17}, {"CURRENCY", 6}, {"MONEY", 6},       {"NUMERIC", 131},   {"DECIMAL", 131},
    {"BOOLEAN", 11},  {"BOOL", 11},          {"BIT", 11},          {"YESNO", 11},      {"CHAR", 129},
    {"VARCHAR", 202}, {"NVARCHAR", 202},     {"TEXT", 203},        {"CLOB", 203},      {"MEMO", 203},
    {"BLOB", 205},
};

// Numbers in a date or time cell: below the first of these a number of days since 30 Dec 1899;
// Julian days only within the years 1900 to 2200, and seconds since 1970 (Unix time) or
// milliseconds (13 digits) only from March 1973 to 2200, so that none can be taken for another
// (nor a date written as the number YYYYMMDD for a Unix time); a number between these ranges is
// no date.
constexpr double kFirstJulianDay = 1721425.5; // 1 Jan of the year 1: days since 1899 reach 6612
constexpr double kJulian1900 = 2415020.5;     // 1 Jan 1900
constexpr double kJulian2201 = 2524958.5;     // 1 Jan 2201
constexpr double kFirstUnixSeconds = 1e8;     // March 1973
constexpr double kUnixSeconds2201 = 7289654400.0;
constexpr double kFirstUnixMs = 1e11; // March 1973
constexpr double kUnixMs2201 = kUnixSeconds2201 * 1000.0;
constexpr double kJulianOfUnixEpoch = 2440587.5;
constexpr double kSecondsPerDay = 86400.0;

double wholeSeconds(double days) { return std::floor(days * kSecondsPerDay + 0.5) / kSecondsPerDay; }

// The forms of a date or time cell, told apart by kTimeFormFunction: 0 a text taken as written
// (or no cell), 1 a text that counts in UTC (one ending in a UTC offset such as "+01:00" or in
// "Z", after a blank or not, as pandas and ISO writers put them), 2 a number of days since
// 30 Dec 1899, 3 a number that counts in UTC (a Julian day as SQLite's julianday() gives it, or
// seconds or milliseconds since 1970 as strftime('%s') and many loggers give them), 4 a number
// that is no date. A text that is a number is read as that number. One call a cell: the reads
// compute it for every row.
const char *const kTimeFormFunction = "kora_time_form";
// The Julian day (UTC) of a cell of form 3.
const char *const kUtcJulianFunction = "kora_utc_julian";

enum TimeForm { AsWritten = 0, TextInUtc = 1, DaysSince1899 = 2, NumberInUtc = 3, NoDate = 4 };

// A number cell, or a text that is a number alone (blanks around it, a sign, one decimal point);
// the value is not changed in place, so the statement still sees a text where it tests for one.
std::optional<double> numberOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        break;
    default:
        return std::nullopt;
    }
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    int i = 0, end = n;
    while (i < end && t[i] == ' ')
        ++i;
    while (end > i && t[end - 1] == ' ')
        --end;
    int digits = 0, points = 0;
    for (int k = i; k < end; ++k) {
        const char c = t[k];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (!((c == '-' || c == '+') && k == i))
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    return std::strtod(std::string(t + i, size_t(end - i)).c_str(), nullptr);
}

TimeForm numberForm(double x)
{
    if (x < kFirstJulianDay)
        return DaysSince1899;
    if ((x >= kJulian1900 && x < kJulian2201) || (x >= kFirstUnixSeconds && x < kUnixSeconds2201) ||
        (x >= kFirstUnixMs && x < kUnixMs2201))
        return NumberInUtc;
    return NoDate;
}

void timeForm(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    if (const auto x = numberOf(v)) {
        sqlite3_result_int(ctx, numberForm(*x));
        return;
    }
    if (sqlite3_value_type(v) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, AsWritten);
        return;
    }
    const unsigned char *t = sqlite3_value_text(v);
    const int n = sqlite3_value_bytes(v);
    const auto digit = [&](int i) { return i >= 0 && t[i] >= '0' && t[i] <= '9'; };
    // The zone follows the time's last digit, after blanks or not.
    const auto afterDigit = [&](int i) {
        while (i >= 0 && t[i] == ' ')
            --i;
        return digit(i);
    };
    const bool z = n >= 2 && (t[n - 1] == 'Z' || t[n - 1] == 'z') && afterDigit(n - 2);
    const bool offset = n >= 7 && (t[n - 6] == '+' || t[n - 6] == '-') && digit(n - 5) && digit(n - 4) && t[n - 3] == ':' &&
                        digit(n - 2) && digit(n - 1) && afterDigit(n - 7);
    sqlite3_result_int(ctx, z || offset ? TextInUtc : AsWritten);
}

void utcJulian(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto x = numberOf(argv[0]);
    if (!x || numberForm(*x) != NumberInUtc) {
        sqlite3_result_null(ctx);
        return;
    }
    if (*x < kJulian2201)
        sqlite3_result_double(ctx, *x);
    else if (*x < kUnixSeconds2201)
        sqlite3_result_double(ctx, *x / kSecondsPerDay + kJulianOfUnixEpoch);
    else
        sqlite3_result_double(ctx, *x / (kSecondsPerDay * 1000.0) + kJulianOfUnixEpoch);
}

// A cell as SQLite's date functions take it, in this computer's local time (the clock the window
// compares with): a time that counts in UTC is turned into local time, days since 1899 into a
// Julian day, a number that is no date into none, and any other text is taken as written.
QString asJulian(const QString &c)
{
    return QStringLiteral("(CASE %2(%1) WHEN 0 THEN %1 WHEN 1 THEN julianday(%1, 'localtime') WHEN 2 THEN %1 + 2415018.5 "
                          "WHEN 3 THEN julianday(%3(%1), 'localtime') END)")
        .arg(c, QLatin1String(kTimeFormFunction), QLatin1String(kUtcJulianFunction));
}

// The day of a date cell, in days since 30 Dec 1899.
QString dayOf(const QString &dateCell) { return QStringLiteral("(julianday(date(%1)) - 2415018.5)").arg(asJulian(dateCell)); }

// The row time in days: the date part of the date cell plus the time of day of the time cell. A
// time cell apart from the date cell must hold a time of day: a text with ":", or a number on the
// zero date or the row's day. A time text with a UTC offset or "Z" is read on the date as the date
// cell writes it, as the two texts in one cell would be, and then turned into local time: read
// alone it would stand on 1 Jan 2000, a day early or late after the turn and in winter's offset.
QString momentSql(const QString &dateColumn, const QString &timeColumn)
{
    const QString d = db::quoteIdentifier(dateColumn), t = db::quoteIdentifier(timeColumn);
    const QString moment = QStringLiteral("julianday(date(%1) || ' ' || time(%2)) - 2415018.5").arg(asJulian(d), asJulian(t));
    if (dateColumn == timeColumn)
        return QStringLiteral("(%1)").arg(moment);
    const QString days = QStringLiteral("(%1 - 2415018.5)").arg(asJulian(t));
    const QString isoDate = QStringLiteral("'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'");
    const QString writtenDay = QStringLiteral("(CASE WHEN typeof(%1) = 'text' AND %1 GLOB %2 || '*' THEN substr(%1, 1, 10) ELSE date(%3) END)")
                                   .arg(d, isoDate, asJulian(d));
    const QString timeText = QStringLiteral("(CASE WHEN %1 GLOB %2 || '[ T]*' THEN substr(%1, 12) ELSE %1 END)").arg(t, isoDate);
    const QString zoned = QStringLiteral("julianday(%1 || ' ' || %2, 'localtime') - 2415018.5").arg(writtenDay, timeText);
    return QStringLiteral("(CASE WHEN typeof(%1) = 'text' AND instr(%1, ':') = 0 THEN NULL "
                          "WHEN typeof(%1) IN ('integer','real') AND (%4 < 0 OR (%4 >= 1 AND coalesce(CAST(%4 AS INTEGER) <> %2, 0))) THEN NULL "
                          "WHEN typeof(%1) = 'text' AND %6(%1) = 1 THEN %5 "
                          "ELSE %3 END)")
        .arg(t, dayOf(d), moment, days, zoned, QLatin1String(kTimeFormFunction));
}

bool present(const QVariant &cell) { return !cell.isNull() && !cell.toString().trimmed().isEmpty(); }

[[noreturn]] void raiseMissing(const QString &text, int number, const QString &name)
{
    throw db::DbError(0, getmsg(text, number) + name);
}

} // namespace

namespace {
// A file in WAL mode whose write-ahead log holds nothing: read as it lies on disk, it misses no
// row.
bool walWithoutLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    if (header.size() < 20 || !header.startsWith("SQLite format 3") || header[18] != 2)
        return false;
    const QFileInfo log(path + QStringLiteral("-wal"));
    return !log.exists() || log.size() == 0;
}
} // namespace

void OpenReadOnly(db::Connection &con, const QString &path)
{
    try {
        con.open(path, db::OpenMode::ReadOnly);
    } catch (const db::DbError &e) {
        // A file in WAL mode in a folder this user may not write (an archive on a read-only
        // share): SQLite cannot make the shared-memory file a reader of WAL needs. Nobody can
        // write such a file, so it is read as it lies on disk.
        if ((e.sqliteCode() & 0xFF) != SQLITE_READONLY || !walWithoutLog(path))
            throw;
        con.open(path, db::OpenMode::AsStored);
    }
    con.setBusyTimeout(kBusyTimeoutMs);
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    using Function = void (*)(sqlite3_context *, int, sqlite3_value **);
    for (const auto &[name, f] : {std::pair<const char *, Function>{kTimeFormFunction, timeForm}, {kUtcJulianFunction, utcJulian}}) {
        const int rc = sqlite3_create_function_v2(con.handle(), name, 1, flags, nullptr, f, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw db::DbError(rc, QString::fromUtf8(sqlite3_errmsg(con.handle())));
    }
}

bool IsLockError(const db::DbError &e)
{
    const int primary = e.sqliteCode() & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

int AdoTypeOf(const QString &declaredType)
{
    QString t = declaredType.trimmed().toUpper();
    const int paren = t.indexOf(QLatin1Char('('));
    if (paren >= 0)
        t = t.left(paren).trimmed();
    t = t.simplified();
    for (const TypeName &n : kTypes)
        if (t == QLatin1String(n.name))
            return n.ado;
    return 0;
}

bool IsOfferedType(int t)
{
    switch (t) {
    case 2: case 3: case 4: case 5: case 7: case 16: case 20: case 133: case 134: case 135: case 137:
        return true;
    default:
        return false;
    }
}

bool IsDateTimeType(int t) { return t == 7 || t == 133 || t == 134 || t == 135 || t == 137; }

ExtRecordset::ExtRecordset(std::shared_ptr<const QStringList> names, std::shared_ptr<const std::vector<ExtRow>> rows)
    : m_names(std::move(names)), m_rows(std::move(rows))
{
}

const ExtRow &ExtRecordset::row() const
{
    if (!m_rows || m_pos < 0 || m_pos >= int(m_rows->size()))
        vb::Raise(3021); // no current record
    return (*m_rows)[size_t(m_pos)];
}

double ExtRecordset::Time() const { return row().time; }
qint64 ExtRecordset::RowId() const { return row().rowid; }

QVariant ExtRecordset::Value(const QString &column) const
{
    const ExtRow &r = row();
    const int i = m_names ? int(m_names->indexOf(column)) : -1;
    if (i < 0 || size_t(i) >= r.cells.size())
        throw db::DbError(0, getmsg(QStringLiteral("The column is not in the table: "), 21801) + column);
    return r.cells[size_t(i)];
}

ExtRecordset::CellNumber ExtRecordset::ReadNumber(const QString &column) const
{
    const QVariant v = Value(column);
    const auto when = [&] { return ShownFormat(Time(), QStringLiteral("dd-mmm-yyyy hh:mm:ss")); };
    CellNumber out;
    const auto empty = [&] {
        out.empty = true;
        out.problem = getmsg(QStringLiteral("The column %1 is empty in the row of %2."), 23100).arg(column, when());
        return out;
    };
    if (v.isNull())
        return empty();
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        out.value = vb::CSng(v.toDouble());
        return out;
    default:
        break;
    }
    const QString text = v.toString();
    if (text.trimmed().isEmpty())
        return empty();
    try {
        out.value = vb::CSng(text);
    } catch (const vb::VbError &) {
        out.problem = getmsg(QStringLiteral("The column %1 holds \"%2\" in the row of %3, which is not a number."), 23101)
                          .arg(column, text, when());
    }
    return out;
}

float ExtRecordset::Number(const QString &column) const
{
    const CellNumber n = ReadNumber(column);
    if (!n.value)
        vb::Raise(n.empty ? vb::ErrInvalidUseOfNull : vb::ErrTypeMismatch, n.problem);
    return *n.value;
}

} // namespace ExternalData

using namespace ExternalData;

// ---------------------------------------------------------------- lister

namespace {

struct CatalogEntry {
    QString name;
    bool view = false;
};

std::vector<CatalogEntry> catalog(db::Connection &con)
{
    std::vector<CatalogEntry> out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT name, type FROM sqlite_master WHERE type IN ('table','view') ORDER BY rowid"));
         rs.next();) {
        const QString name = rs.value(0).toString();
        if (name.startsWith(QLatin1String("MSys")) || name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        out.push_back({name, rs.value(1).toString() == QLatin1String("view")});
    }
    return out;
}

// Column names and declared types, in column order; raises for a table the catalog lacks.
std::vector<std::pair<QString, QString>> columnsOf(db::Connection &con, const QString &table, bool *isView = nullptr)
{
    bool found = false;
    for (const CatalogEntry &e : catalog(con))
        if (e.name == table) {
            found = true;
            if (isView)
                *isView = e.view;
        }
    if (!found)
        throw MissingTable(0, getmsg(QStringLiteral("The table is not in the database: "), 21800) + table);
    std::vector<std::pair<QString, QString>> out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table}); rs.next();)
        out.emplace_back(rs.value(0).toString(), rs.value(1).toString());
    return out;
}

// What a column's first cell (in the first row that holds one) reads as: a date and time (135),
// a date (133) or a time of day (134) written as text, a number that counts in UTC, a Julian day
// or a Unix time (7), or none of these (0), as the reader reads it.
int firstCellType(db::Connection &con, const QString &table, const QString &column)
{
    const QString c = db::quoteIdentifier(column);
    db::Recordset rs = con.query(
        QStringLiteral("SELECT typeof(%1) = 'text' AND %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND date(%2) IS NOT NULL, "
                       "typeof(%1) = 'text' AND instr(%1, ':') > 0 AND time(%2) IS NOT NULL, %4(%1) = 3 "
                       "FROM %3 WHERE %1 IS NOT NULL LIMIT 1")
            .arg(c, asJulian(c), db::quoteIdentifier(table), QLatin1String(kTimeFormFunction)));
    if (!rs.next())
        return 0;
    const bool date = rs.value(0).toBool(), time = rs.value(1).toBool();
    if (rs.value(2).toBool())
        return 7;
    return date && time ? 135 : date ? 133 : time ? 134 : 0;
}

bool isTextType(int ado) { return ado == 129 || ado == 202 || ado == 203; }
bool isNumberType(int ado) { return ado == 2 || ado == 3 || ado == 4 || ado == 5 || ado == 16 || ado == 20; }

bool hasRows(db::Connection &con, const QString &table)
{
    db::Recordset rs = con.query(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(db::quoteIdentifier(table)));
    return rs.next() && rs.value(0).toBool();
}

} // namespace

void clsReadImportData::GetTablesName(const QString &DataBaseName)
{
    objTables = std::make_unique<QStringList>();
    if (DataBaseName.isEmpty())
        return;
    db::Connection con;
    OpenReadOnly(con, DataBaseName);
    auto tables = std::make_unique<QStringList>();
    for (const CatalogEntry &e : catalog(con))
        tables->append(e.name);
    objTables = std::move(tables);
}

void clsReadImportData::GetFieldsName(const QString &DataBaseName, const QString &strTableName)
{
    if (DataBaseName.isEmpty())
        return;
    db::Connection con;
    OpenReadOnly(con, DataBaseName);
    const auto columns = columnsOf(con, strTableName);
    // A table with no row yet (a logger's, before its first reading) offers its text columns as
    // date and time columns by their declared type; its cells are looked at once rows come.
    const bool rows = hasRows(con, strTableName);
    auto fields = std::make_unique<FieldList>();
    for (const auto &[name, type] : columns) {
        int ado = AdoTypeOf(type);
        if (isTextType(ado) || type.trimmed().isEmpty()) {
            ado = rows ? firstCellType(con, strTableName, name) : isTextType(ado) ? 135 : 0;
        } else if (isNumberType(ado) && rows && firstCellType(con, strTableName, name) == 7) {
            // Julian days or Unix times in a number column: a date and time column, and a curve too.
            ado = 7;
        }
        if (!IsOfferedType(ado))
            continue;
        auto f = std::make_shared<clsField>();
        f->Name = name;
        f->eType = ado;
        fields->append(f);
    }
    m_TableFields = std::move(fields);
}

// ---------------------------------------------------------------- reader

namespace {
struct StatementReset {
    db::Statement &s;
    ~StatementReset() { s.reset(); }
};

// One read transaction for the statements of one call: the file is locked, checked and its header
// read once, not once a statement; it ends with the call, so the other program can write.
class ReadLock {
public:
    explicit ReadLock(db::Connection &con) : m_con(con)
    {
        if (!con.inTransaction()) {
            con.exec(QStringLiteral("BEGIN"));
            m_own = true;
        }
    }
    ~ReadLock()
    {
        if (!m_own || !m_con.inTransaction())
            return;
        try {
            m_con.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            try {
                m_con.exec(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
        }
    }
    ReadLock(const ReadLock &) = delete;
    ReadLock &operator=(const ReadLock &) = delete;

private:
    db::Connection &m_con;
    bool m_own = false;
};

} // namespace

namespace {
// What tells one file from another at a path, and a file rewritten from one left as it was: its
// device and inode, size and modification time, and SQLite's change counter in its header, which
// every commit of SQLite in rollback-journal mode moves (in WAL mode it need not).
struct FileStamp {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint32 counter = 0;
    bool wal = false;
};

// With `known`, a file whose device, inode, size and time are the ones known is not opened: most
// reads find it so.
FileStamp stampOf(const QString &path, const FileStamp *known = nullptr)
{
    FileStamp s;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (known && known->ok && known->dev == s.dev && known->ino == s.ino && known->size == s.size && known->mtimeNs == s.mtimeNs)
        return *known;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    unsigned char header[100] = {};
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    // A header not yet written whole (a writer that truncates and writes) is looked at next time.
    if (got != ssize_t(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
        return s;
    s.counter = quint32(header[24]) << 24 | quint32(header[25]) << 16 | quint32(header[26]) << 8 | quint32(header[27]);
    s.wal = header[18] == 2 || header[19] == 2;
    s.ok = true;
    return s;
}
} // namespace

namespace {
// Whether a failure is one that a file caught while the other program writes it gives.
bool halfWritten(const std::exception_ptr &failure, bool tableToo)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MissingTable &) {
        return tableToo;
    } catch (const db::DbError &e) {
        const int primary = e.sqliteCode() & 0xFF;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    } catch (...) {
        return false;
    }
}
} // namespace

struct clsImportData::Impl {
    db::Connection con;
    QString table;
    bool hasRowId = true;
    db::Statement maxRowId, poll, window, windowNext, at, keys, probe, range;
    // What tells that the other program emptied or made the table again: the table's definition
    // (looked at when the file's schema version moves), and the time of the last row seen, which
    // stays while rows are only added.
    db::Statement schema, definition, lastRow;
    qint64 schemaVersion = 0;
    QVariant tableSql;
    qint64 lastRowSeen = 0; // 0: none yet
    QVariant lastRowTime;
    // The date and time cells of a row without a time, whether a date cell can be read, and, for
    // a view, a row whose date or whose time cannot be.
    db::Statement dateReadable, cells, viewBadDate, viewBadTime;
    std::shared_ptr<const QStringList> names;
    qint64 lastRowId = 0;
    bool polled = false;
    std::vector<ExtRow> pending; // rows of earlier polls not yet passed, by time then rowid
    // The index: the table in rowid order cut where the time goes back, each stretch in time
    // order, so that a moment is found in a stretch by a binary search on rowid and the rows
    // from there on are read in rowid order. History and value reads cost the rows they show.
    struct Run {
        qint64 first, last;
        double firstTime, lastTime;
    };
    std::vector<Run> runs;
    FileStamp file; // the file as it was opened, or last seen changed by SQLite
    qint64 indexedRowId = 0; // rows up to here are in the runs
    qint64 buildEnd = -1;    // the last rowid when the first scan began; -1 before it
    bool indexed = false;    // the first scan is done
};

clsImportData::clsImportData() : d(std::make_unique<Impl>()) {}
clsImportData::~clsImportData()
{
    oData = ExtRecordset();
    d.reset();
}

void clsImportData::Initialize(const QString &DBaseName, const QString &TableName, const QString &DateFieldName,
                               const QString &TimeFieldName, const FieldList *oFields)
{
    if (DBaseName.isEmpty() || TableName.isEmpty() || DateFieldName.isEmpty() || TimeFieldName.isEmpty() || !oFields)
        throw vb::VbError(kInvalidParameters, getmsg(QStringLiteral("Invalid parameters are supplied"), 106),
                          getmsg(QStringLiteral("clsImporData - Initialize"), 105));
    m_args = {DBaseName, TableName, DateFieldName, TimeFieldName};
    auto impl = std::make_unique<Impl>();
    int prepared = 0;
    try {
        // Taken before the file is opened: a file put in its place meanwhile is noticed at a read.
        impl->file = stampOf(DBaseName);
        OpenReadOnly(impl->con, DBaseName);
        impl->schema = impl->con.prepare(QStringLiteral("PRAGMA schema_version"));
        impl->definition = impl->con.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?1 AND type IN ('table','view')"));
        {
            const ReadLock lock(impl->con);
            StatementReset reset{impl->schema};
            impl->schemaVersion = impl->schema.step() ? impl->schema.value(0).toLongLong() : 0;
            StatementReset resetDefinition{impl->definition};
            impl->definition.bind(1, TableName);
            impl->tableSql = impl->definition.step() ? impl->definition.value(0) : QVariant();
        }
        bool view = false;
        const auto columns = columnsOf(impl->con, TableName, &view);
        const auto has = [&](const QString &n, Qt::CaseSensitivity cs) {
            return std::any_of(columns.begin(), columns.end(), [&](const auto &c) { return c.first.compare(n, cs) == 0; });
        };
        for (const QString &c : {DateFieldName, TimeFieldName})
            if (!has(c, Qt::CaseSensitive))
                raiseMissing(QStringLiteral("The column is not in the table: "), 21801, c);
        auto names = std::make_shared<QStringList>();
        for (const auto &c : columns)
            names->append(c.first);
        impl->names = std::move(names);
        impl->table = TableName;

        const QString t = db::quoteIdentifier(TableName);
        const QString m = momentSql(DateFieldName, TimeFieldName);
        // The rows are numbered by the first of SQLite's names for the rowid that no column of
        // the other program takes (names are told apart without case). A view, a table without
        // rowid or one whose columns take all three names is read whole at each poll.
        QString rowid;
        for (const char *name : {"rowid", "_rowid_", "oid"})
            if (!has(QString::fromLatin1(name), Qt::CaseInsensitive)) {
                rowid = QString::fromLatin1(name);
                break;
            }
        impl->hasRowId = !view && !rowid.isEmpty();
        if (impl->hasRowId) {
            try {
                db::Statement probe(impl->con, QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(rowid, t));
            } catch (const db::DbError &e) {
                if (IsLockError(e))
                    throw;
                impl->hasRowId = false;
            }
        }
        if (!impl->hasRowId)
            rowid = QStringLiteral("0");
        const QString head = QStringLiteral("SELECT %1, %2, * FROM %3 WHERE ").arg(rowid, m, t);
        if (impl->hasRowId) {
            impl->maxRowId = impl->con.prepare(QStringLiteral("SELECT max(%1) FROM %2").arg(rowid, t));
            // New rows in the order they were written, whatever their times do.
            impl->poll = impl->con.prepare(head + QStringLiteral("%1 > ?1 AND %1 <= ?2 ORDER BY %1").arg(rowid));
            impl->lastRow = impl->con.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(m, t, rowid));
        } else {
            impl->poll = impl->con.prepare(head + QStringLiteral("%1 >= ?3 ORDER BY 2, 1").arg(m));
            const QString dc = db::quoteIdentifier(DateFieldName), tc = db::quoteIdentifier(TimeFieldName);
            const QString dateBad = QStringLiteral("(%1 IS NOT NULL AND trim(%1) <> '' AND date(%2) IS NULL)").arg(dc, asJulian(dc));
            impl->viewBadDate = impl->con.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 1").arg(dc, t, dateBad));
            impl->viewBadTime = impl->con.prepare(
                QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL AND %4 IS NOT NULL AND trim(%4) <> '' AND NOT %5 AND "
                               "%1 IS NOT NULL AND trim(%1) <> '' LIMIT 1")
                    .arg(tc, t, m, dc, dateBad));
            prepared += 2;
        }
        impl->dateReadable = impl->con.prepare(QStringLiteral("SELECT date(%1) IS NOT NULL").arg(asJulian(QStringLiteral("?1"))));
        if (impl->hasRowId) {
            impl->keys = impl->con.prepare(QStringLiteral("SELECT %3, %1 FROM %2 WHERE %3 > ?1 AND %3 <= ?2 ORDER BY %3").arg(m, t, rowid));
            impl->cells = impl->con.prepare(QStringLiteral("SELECT %3, %4 FROM %1 WHERE %2 = ?1")
                                                .arg(t, rowid, db::quoteIdentifier(DateFieldName), db::quoteIdentifier(TimeFieldName)));
            impl->probe = impl->con.prepare(
                QStringLiteral("SELECT %3, %1 FROM %2 WHERE %3 >= ?1 AND %3 <= ?2 AND %1 IS NOT NULL ORDER BY %3 LIMIT 1").arg(m, t, rowid));
            impl->range = impl->con.prepare(head + QStringLiteral("%1 >= ?1 AND %1 <= ?2 ORDER BY %1").arg(rowid));
            prepared += 4;
        }
        impl->window = impl->con.prepare(head + QStringLiteral("%1 >= ?1 AND %1 <= ?2 ORDER BY 2, 1").arg(m));
        impl->windowNext = impl->con.prepare(head + QStringLiteral("%1 > ?2 ORDER BY 2, 1 LIMIT 1").arg(m));
        impl->at = impl->con.prepare(head + QStringLiteral("%1 >= ?1 ORDER BY 2, 1 LIMIT 1").arg(m));
        prepared += impl->hasRowId ? 9 : 7;
    } catch (const db::DbError &e) {
        // The other program's lock: tried again at the next read. A table being made again
        // stays to be tried again too.
        if (IsLockError(e))
            m_retry = true;
        // A file without its whole header when looked at (an in-place writer has just emptied
        // it) that then fails as a half-written file: tried again at the next read.
        if (!impl->file.ok && halfWritten(std::current_exception(), true) && QFileInfo::exists(DBaseName)) {
            m_retry = true;
            unreadable(std::current_exception());
        }
        throw;
    }
    m_prepared += prepared;
    d = std::move(impl);
    oData = ExtRecordset();
    m_init = true;
    m_retry = false;
}

namespace {
// Rows are compared by time in whole seconds; a bound half a second early admits its own second.
double lowerBound(double days) { return wholeSeconds(days) - 0.5 / kSecondsPerDay; }
double upperBound(double days) { return wholeSeconds(days) + 0.5 / kSecondsPerDay; }

bool earlier(const ExtRow &a, const ExtRow &b) { return a.time < b.time || (a.time == b.time && a.rowid < b.rowid); }
} // namespace

std::vector<ExtRow> clsImportData::collect(db::Statement &st)
{
    std::vector<ExtRow> rows;
    // The statement is reset on every way out, so no lock outlives the read.
    struct Reset {
        db::Statement &s;
        ~Reset() { s.reset(); }
    } reset{st};
    const int n = st.columnCount();
    while (st.step()) {
        ExtRow r;
        r.rowid = st.value(0).toLongLong();
        const QVariant m = st.value(1);
        if (m.isNull())
            continue;
        r.time = wholeSeconds(m.toDouble());
        r.cells.reserve(size_t(std::max(0, n - 2)));
        for (int c = 2; c < n; ++c)
            r.cells.push_back(st.value(c));
        rows.push_back(std::move(r));
    }
    return rows;
}

namespace {
qint64 maxRowIdOf(db::Statement &st)
{
    StatementReset reset{st};
    return st.step() ? st.value(0).toLongLong() : 0;
}
} // namespace

// Adds the rows past the last one indexed, up to rowid `hi`, to the runs; with a budget it stops
// after about that many milliseconds. True when it reached `hi`.
bool clsImportData::scanKeys(qint64 hi, int budgetMs)
{
    Impl &s = *d;
    if (hi <= s.indexedRowId)
        return true;
    QElapsedTimer clock;
    clock.start();
    StatementReset reset{s.keys};
    s.keys.bind(1, s.indexedRowId);
    s.keys.bind(2, hi);
    for (int n = 1; s.keys.step(); ++n) {
        const qint64 rowid = s.keys.value(0).toLongLong();
        const QVariant m = s.keys.value(1);
        if (m.isNull() && !(m_saidDate && m_saidTime)) {
            StatementReset resetCells{s.cells};
            s.cells.bind(1, rowid);
            if (s.cells.step())
                noteNoTime(s.cells.value(0), s.cells.value(1));
        }
        if (!m.isNull()) {
            const double t = wholeSeconds(m.toDouble());
            if (!s.runs.empty() && t >= s.runs.back().lastTime) {
                s.runs.back().last = rowid;
                s.runs.back().lastTime = t;
            } else {
                s.runs.push_back({rowid, rowid, t, t});
            }
        }
        s.indexedRowId = rowid;
        if (budgetMs >= 0 && n % 256 == 0 && clock.elapsed() >= budgetMs)
            return false;
    }
    s.indexedRowId = hi;
    return true;
}

void clsImportData::updateIndex(qint64 hi) { scanKeys(hi, -1); }

// Runs Initialize again when it is due (after the other program's lock, or on a table made
// again); false when the reader is not initialised and nothing is due.
bool clsImportData::ensureReady()
{
    if (m_init)
        return true;
    if (!m_retry)
        return false;
    static const FieldList none;
    Initialize(m_args.db, m_args.table, m_args.date, m_args.time, &none);
    return true;
}

// Within the read's transaction: the schema changed, the table has fewer rows than seen, or the
// last row seen is gone or holds another time.
bool clsImportData::tableChanged()
{
    Impl &s = *d;
    qint64 version = s.schemaVersion;
    {
        StatementReset reset{s.schema};
        if (s.schema.step())
            version = s.schema.value(0).toLongLong();
    }
    if (version != s.schemaVersion) {
        // Another table or an index of the file leaves the reader as it is.
        StatementReset reset{s.definition};
        s.definition.bind(1, s.table);
        if (!s.definition.step() || s.definition.value(0) != s.tableSql)
            return true;
        s.schemaVersion = version;
    }
    if (!s.hasRowId)
        return false;
    const qint64 hi = maxRowIdOf(s.maxRowId);
    if (hi < std::max({s.lastRowId, s.indexedRowId, s.buildEnd}))
        return true;
    if (s.lastRowSeen <= 0)
        return false;
    StatementReset reset{s.lastRow};
    s.lastRow.bind(1, s.lastRowSeen);
    if (!s.lastRow.step())
        return true;
    const QVariant m = s.lastRow.value(0);
    if (m.isNull() || s.lastRowTime.isNull())
        return m.isNull() != s.lastRowTime.isNull();
    return wholeSeconds(m.toDouble()) != wholeSeconds(s.lastRowTime.toDouble());
}

void clsImportData::rememberLastRow()
{
    Impl &s = *d;
    if (!s.hasRowId)
        return;
    const qint64 last = std::max(s.lastRowId, s.indexedRowId);
    if (last <= 0 || last == s.lastRowSeen)
        return;
    StatementReset reset{s.lastRow};
    s.lastRow.bind(1, last);
    if (!s.lastRow.step())
        return;
    s.lastRowSeen = last;
    s.lastRowTime = s.lastRow.value(0);
}

// The path names another file than the one open (put in its place by a rename, or deleted and
// made again), or the file was rewritten in place by a writer that is not SQLite (its change
// counter stayed while its size or time moved): SQLite would go on reading the old file, or its
// pages kept from before. A file missing for a moment is not looked at this time.
bool clsImportData::fileReplaced()
{
    FileStamp &was = d->file;
    const FileStamp now = stampOf(m_args.db, &was);
    // The look taken when the file was opened failed (the file was being written): what the
    // connection read then cannot be vouched for, so it is opened again once a look succeeds.
    if (!was.ok)
        return now.ok;
    if (!now.ok)
        return false;
    if (now.dev != was.dev || now.ino != was.ino)
        return true;
    if (now.size == was.size && now.mtimeNs == was.mtimeNs)
        return false;
    if (!now.wal && !was.wal && now.counter == was.counter)
        return true;
    was = now;
    return false;
}

bool clsImportData::TakeReplaced() { return std::exchange(m_replacedNote, false); }

// The file is opened again and what was read of the table is kept: the look at the table that
// every read makes first (tableChanged) then starts the reader again unless the new file holds
// the table as read so far, as a writer that writes the whole file anew at each commit leaves it.
void clsImportData::reopen()
{
    std::unique_ptr<Impl> old = std::move(d);
    m_init = false;
    m_retry = true;
    d = std::make_unique<Impl>();
    ensureReady();
    Impl &s = *d;
    s.schemaVersion = old->schemaVersion;
    s.tableSql = old->tableSql;
    if (s.hasRowId != old->hasRowId || *s.names != *old->names)
        return;
    s.runs = std::move(old->runs);
    s.indexedRowId = old->indexedRowId;
    s.buildEnd = old->buildEnd;
    s.indexed = old->indexed;
    s.lastRowId = old->lastRowId;
    s.polled = old->polled;
    s.pending = std::move(old->pending);
    s.lastRowSeen = old->lastRowSeen;
    s.lastRowTime = old->lastRowTime;
}

void clsImportData::restart()
{
    ++m_restarts;
    m_init = false;
    m_retry = true;
    d = std::make_unique<Impl>();
    ensureReady();
}

// A read in one transaction of the file, after a look at whether the file and the table are still
// the ones read before: another file is opened again, another table starts the reader again.
template <class Read>
bool clsImportData::guarded(Read &&read)
{
    bool fileLooked = false, tableLooked = false;
    for (;;) {
        if (!ensureReady())
            return true;
        try {
            std::optional<ReadLock> lock(std::in_place, d->con);
            if (!fileLooked) {
                fileLooked = true;
                // Looked at under the file's read lock, which the first statement takes: no
                // commit of a SQLite writer is then half written.
                {
                    StatementReset reset{d->schema};
                    d->schema.step();
                }
                if (fileReplaced()) {
                    lock.reset();
                    ++m_replaced;
                    m_replacedNote = true;
                    reopen();
                    continue;
                }
            }
            if (!tableLooked) {
                tableLooked = true;
                if (tableChanged()) {
                    lock.reset();
                    restart();
                    continue;
                }
            }
            const bool result = read();
            rememberLastRow();
            m_failedAt = {};
            return result;
        } catch (const db::DbError &) {
            // A file caught half written by a writer that is not SQLite (malformed, or not yet a
            // database): no read this time.
            if (!halfWritten(std::current_exception(), false))
                throw;
            unreadable(std::current_exception());
        }
    }
}

void clsImportData::unreadable(std::exception_ptr failure)
{
    Seen now;
    struct stat st {};
    if (::stat(QFile::encodeName(m_args.db).constData(), &st) == 0)
        now = {true, qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
               qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    // The same file, unchanged, failing again is damaged, not being written.
    const bool changed = !(m_failedAt == now);
    m_failedAt = now;
    if (now.ok && changed)
        throw FileBeingWritten(0, getmsg(QStringLiteral("The file %1 is being written: it is read again at the next poll."), 25520)
                                      .arg(m_args.db));
    std::rethrow_exception(failure);
}

void clsImportData::noteNoTime(const QVariant &date, const QVariant &time)
{
    if ((m_saidDate && m_saidTime) || !present(date))
        return;
    Impl &s = *d;
    bool dateReadable = false;
    {
        StatementReset reset{s.dateReadable};
        s.dateReadable.bind(1, date);
        dateReadable = s.dateReadable.step() && s.dateReadable.value(0).toBool();
    }
    if (!dateReadable && !m_saidDate) {
        m_saidDate = true;
        m_unreadable.push_back({m_args.date, false, date.toString()});
    } else if (dateReadable && present(time) && !m_saidTime) {
        m_saidTime = true;
        m_unreadable.push_back({m_args.time, true, time.toString()});
    }
}

std::vector<UnreadableColumn> clsImportData::TakeUnreadable() { return std::exchange(m_unreadable, {}); }

bool clsImportData::sliceLocked(int budgetMs)
{
    Impl &s = *d;
    if (!m_init || !s.hasRowId || s.indexed)
        return true;
    if (s.buildEnd < 0)
        s.buildEnd = maxRowIdOf(s.maxRowId);
    s.indexed = scanKeys(s.buildEnd, budgetMs);
    return s.indexed;
}

bool clsImportData::IndexSlice(int budgetMs)
{
    if (m_init && (!d->hasRowId || d->indexed))
        return true;
    return guarded([&] { return sliceLocked(budgetMs); });
}

bool clsImportData::indexReady() const { return m_init ? !d->hasRowId || d->indexed : !m_retry; }
int clsImportData::indexRuns() const { return d ? int(d->runs.size()) : 0; }

QStringList clsImportData::indexSql() const
{
    if (!m_init || !d->hasRowId)
        return {};
    return {d->keys.sql(), d->probe.sql(), d->range.sql(), d->poll.sql()};
}

// Rows are read only once the index is built; a read runs one slice of the build first.
bool clsImportData::readyForReads()
{
    constexpr int kReadSliceMs = 10;
    return sliceLocked(kReadSliceMs);
}

// In a stretch of the index (rows first to last, times firstTime to lastTime), the first row at
// or after x and its time, searched by rowid: the rows of the stretch before it are earlier than x.
// Steps alternate between a guess from the times at the ends (a row a second lands next to the row
// at once) and halving (so a stretch of uneven times costs at most twice a binary search).
std::optional<std::pair<qint64, double>> clsImportData::firstInRun(qint64 first, qint64 last, double firstTime, double lastTime, double x)
{
    Impl &s = *d;
    qint64 lo = first, hi = last + 1; // the row is in [lo, hi), none when hi is past the stretch
    double tLo = firstTime, tHi = lastTime; // about the times at lo and at hi - 1
    std::optional<std::pair<qint64, double>> best;
    for (bool guess = true; lo < hi; guess = !guess) {
        qint64 mid = lo + (hi - lo) / 2;
        if (guess && tHi > tLo) {
            const double f = std::clamp((x - tLo) / (tHi - tLo), 0.0, 1.0);
            mid = std::clamp(lo + qint64(std::floor(f * double(hi - 1 - lo))), lo, hi - 1);
        }
        StatementReset reset{s.probe};
        s.probe.bind(1, mid);
        s.probe.bind(2, last);
        if (!s.probe.step()) {
            hi = mid;
            continue;
        }
        const qint64 rowid = s.probe.value(0).toLongLong();
        const double t = wholeSeconds(s.probe.value(1).toDouble());
        if (t >= x) {
            best = std::make_pair(rowid, t);
            hi = mid;
            tHi = t;
        } else {
            lo = rowid + 1;
            tLo = t;
        }
    }
    return best;
}

// In (time, rowid) order, the rows from the first at or after `from` on: up to and including the
// first one after `to`, or only one.
std::vector<ExtRow> clsImportData::fetchFrom(double from, double to, bool one)
{
    Impl &s = *d;
    const double x = wholeSeconds(from);
    const auto firstAtOrAfter = [&](const Impl::Run &run) { return firstInRun(run.first, run.last, run.firstTime, run.lastTime, x); };
    struct Start {
        qint64 rowid, last;
        double time; // no row of the run from here on is earlier
    };
    std::vector<Start> starts;
    for (const Impl::Run &run : s.runs) {
        if (run.lastTime < x)
            continue;
        if (run.firstTime >= x) {
            starts.push_back({run.first, run.last, run.firstTime});
        } else if (const auto f = firstAtOrAfter(run)) {
            starts.push_back({f->first, run.last, f->second});
        }
    }
    std::sort(starts.begin(), starts.end(), [](const Start &a, const Start &b) { return a.time < b.time || (a.time == b.time && a.rowid < b.rowid); });
    std::vector<ExtRow> rows;
    std::optional<ExtRow> after; // the earliest row found past `to` (with one: the earliest row)
    for (const Start &st : starts) {
        if (after && st.time > after->time)
            break; // this run and the later ones start past it
        s.range.bind(1, st.rowid);
        s.range.bind(2, st.last);
        StatementReset reset{s.range};
        const int n = s.range.columnCount();
        while (s.range.step()) {
            const QVariant m = s.range.value(1);
            if (m.isNull())
                continue;
            ExtRow r;
            r.rowid = s.range.value(0).toLongLong();
            r.time = wholeSeconds(m.toDouble());
            if (r.time < x)
                continue; // not where the index put it
            r.cells.reserve(size_t(std::max(0, n - 2)));
            for (int c = 2; c < n; ++c)
                r.cells.push_back(s.range.value(c));
            const bool past = one || r.time > to;
            if (!past) {
                rows.push_back(std::move(r));
                continue;
            }
            if (!after || earlier(r, *after))
                after = std::move(r);
            break;
        }
    }
    std::sort(rows.begin(), rows.end(), earlier);
    if (after)
        rows.push_back(std::move(*after));
    return rows;
}

// The rows at or after the moment, in rowid order, up to rowid `hi`: in each stretch of the index
// that reaches the moment, those from its first row at or after it to its end, the stretches one
// after the other. Rows past the index are read whole.
std::vector<ExtRow> clsImportData::rowsSince(double moment, qint64 hi)
{
    Impl &s = *d;
    const double x = wholeSeconds(moment);
    std::vector<ExtRow> rows;
    const auto read = [&](qint64 from, qint64 to) {
        s.range.bind(1, from);
        s.range.bind(2, to);
        for (ExtRow &r : collect(s.range))
            if (r.time >= x)
                rows.push_back(std::move(r));
    };
    for (const Impl::Run &run : s.runs) {
        if (run.lastTime < x)
            continue;
        const auto f = run.firstTime >= x ? std::make_optional(std::make_pair(run.first, run.firstTime))
                                          : firstInRun(run.first, run.last, run.firstTime, run.lastTime, x);
        if (f)
            read(f->first, std::min(run.last, hi));
    }
    if (hi > s.indexedRowId)
        read(s.indexedRowId + 1, hi);
    return rows;
}

ExtRecordset clsImportData::snapshot(std::vector<ExtRow> rows)
{
    return ExtRecordset(d->names, std::make_shared<const std::vector<ExtRow>>(std::move(rows)));
}

bool clsImportData::ReadData(double AfterDate, double AfterTime, qint64 AfterRowId)
{
    const double day = std::floor(wholeSeconds(AfterDate));
    const double tod = wholeSeconds(AfterTime) - std::floor(wholeSeconds(AfterTime));
    const double after = day + tod;
    return guarded([&] {
        Impl &s = *d;
        std::vector<ExtRow> fresh;
        if (s.hasRowId) {
            if (!readyForReads())
                return true;
            const qint64 hi = maxRowIdOf(s.maxRowId);
            updateIndex(hi);
            if (!s.polled) {
                // The first read: the rows at or after the moment, in the order they were written.
                fresh = rowsSince(after, hi);
                s.polled = true;
            } else if (hi > s.lastRowId) {
                s.poll.bind(1, s.lastRowId);
                s.poll.bind(2, hi);
                fresh = collect(s.poll);
            }
            s.lastRowId = std::max(s.lastRowId, hi);
            // Rows kept from earlier reads that the caller has not passed: from the one it
            // counted last on, or, without it, from the first at or after the moment; the new
            // rows follow them, all in the order they were written.
            auto from = s.pending.end();
            if (AfterRowId > 0)
                from = std::find_if(s.pending.begin(), s.pending.end(), [&](const ExtRow &r) { return r.rowid == AfterRowId; });
            if (from == s.pending.end())
                from = std::find_if(s.pending.begin(), s.pending.end(), [&](const ExtRow &r) { return r.time >= wholeSeconds(after); });
            std::vector<ExtRow> kept(std::make_move_iterator(from), std::make_move_iterator(s.pending.end()));
            kept.reserve(kept.size() + fresh.size());
            std::move(fresh.begin(), fresh.end(), std::back_inserter(kept));
            s.pending = kept;
            oData = snapshot(std::move(kept));
        } else {
            s.poll.bind(3, lowerBound(after));
            oData = snapshot(collect(s.poll));
            // A view has no rowids to scan by: it is searched for a cell of each kind not yet named.
            if (!m_saidDate) {
                StatementReset reset{s.viewBadDate};
                if (s.viewBadDate.step())
                    noteNoTime(s.viewBadDate.value(0), QVariant());
            }
            if (!m_saidTime) {
                StatementReset reset{s.viewBadTime};
                if (s.viewBadTime.step()) {
                    m_saidTime = true;
                    m_unreadable.push_back({m_args.time, true, s.viewBadTime.value(0).toString()});
                }
            }
        }
        oData.MoveFirst();
        return false;
    });
}

bool clsImportData::ReadWindow(double from, double to)
{
    return guarded([&] {
        Impl &s = *d;
        if (s.hasRowId) {
            if (!readyForReads())
                return true;
            updateIndex(maxRowIdOf(s.maxRowId));
            oData = snapshot(fetchFrom(from, wholeSeconds(std::max(from, to)), false));
            oData.MoveFirst();
            return false;
        }
        s.window.bind(1, lowerBound(from));
        s.window.bind(2, upperBound(to));
        std::vector<ExtRow> rows = collect(s.window);
        s.windowNext.bind(2, upperBound(std::max(from, to)));
        std::vector<ExtRow> next = collect(s.windowNext);
        std::move(next.begin(), next.end(), std::back_inserter(rows));
        oData = snapshot(std::move(rows));
        oData.MoveFirst();
        return false;
    });
}

bool clsImportData::ReadAt(double at)
{
    return guarded([&] {
        Impl &s = *d;
        if (s.hasRowId) {
            if (!readyForReads())
                return true;
            updateIndex(maxRowIdOf(s.maxRowId));
            oData = snapshot(fetchFrom(at, 0, true));
            oData.MoveFirst();
            return false;
        }
        s.at.bind(1, lowerBound(at));
        oData = snapshot(collect(s.at));
        oData.MoveFirst();
        return false;
    });
}
