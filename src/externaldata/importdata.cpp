#include "importdata.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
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

// 1 Jan of the year 1 as a Julian day: a number from here on in a date cell is a Julian day, one
// below it days since 30 Dec 1899 (which reach the year 6612 only at this number).
constexpr double kFirstJulianDay = 1721425.5;
constexpr double kSecondsPerDay = 86400.0;

double wholeSeconds(double days) { return std::floor(days * kSecondsPerDay + 0.5) / kSecondsPerDay; }

// The forms of a date or time cell, told apart by kTimeFormFunction: 0 a text taken as written
// (or no cell), 1 a time that counts in UTC (a text ending in a UTC offset such as "+01:00" or in
// "Z", as pandas and ISO writers put them, or a Julian day number as SQLite's julianday() gives
// it), 2 a number of days since 30 Dec 1899. One call a cell: the reads compute it for every row.
const char *const kTimeFormFunction = "kora_time_form";

void timeForm(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_int(ctx, sqlite3_value_double(v) >= kFirstJulianDay ? 1 : 2);
        return;
    case SQLITE_TEXT: {
        const unsigned char *t = sqlite3_value_text(v);
        const int n = sqlite3_value_bytes(v);
        const auto digit = [&](int i) { return i >= 0 && t[i] >= '0' && t[i] <= '9'; };
        const bool z = n >= 2 && (t[n - 1] == 'Z' || t[n - 1] == 'z') && digit(n - 2);
        const bool offset = n >= 7 && (t[n - 6] == '+' || t[n - 6] == '-') && digit(n - 5) && digit(n - 4) && t[n - 3] == ':' &&
                            digit(n - 2) && digit(n - 1) && digit(n - 7);
        sqlite3_result_int(ctx, z || offset ? 1 : 0);
        return;
    }
    default:
        sqlite3_result_int(ctx, 0);
    }
}

// A cell as SQLite's date functions take it, in this computer's local time (the clock the window
// compares with): a time that counts in UTC is turned into local time, days since 1899 into a
// Julian day, and any other text is taken as written.
QString asJulian(const QString &c)
{
    return QStringLiteral("(CASE %2(%1) WHEN 0 THEN %1 WHEN 2 THEN %1 + 2415018.5 ELSE julianday(%1, 'localtime') END)")
        .arg(c, QLatin1String(kTimeFormFunction));
}

// The day of a date cell, in days since 30 Dec 1899.
QString dayOf(const QString &dateCell) { return QStringLiteral("(julianday(date(%1)) - 2415018.5)").arg(asJulian(dateCell)); }

// The row time in days: the date part of the date cell plus the time of day of the time cell. A
// time cell apart from the date cell must hold a time of day: a text with ":", or a number on the
// zero date or the row's day.
QString momentSql(const QString &dateColumn, const QString &timeColumn)
{
    const QString d = db::quoteIdentifier(dateColumn), t = db::quoteIdentifier(timeColumn);
    const QString moment = QStringLiteral("julianday(date(%1) || ' ' || time(%2)) - 2415018.5").arg(asJulian(d), asJulian(t));
    if (dateColumn == timeColumn)
        return QStringLiteral("(%1)").arg(moment);
    const QString days = QStringLiteral("(%1 - 2415018.5)").arg(asJulian(t));
    return QStringLiteral("(CASE WHEN typeof(%1) = 'text' AND instr(%1, ':') = 0 THEN NULL "
                          "WHEN typeof(%1) IN ('integer','real') AND (%4 < 0 OR (%4 >= 1 AND coalesce(CAST(%4 AS INTEGER) <> %2, 0))) THEN NULL "
                          "ELSE %3 END)")
        .arg(t, dayOf(d), moment, days);
}

bool present(const QVariant &cell) { return !cell.isNull() && !cell.toString().trimmed().isEmpty(); }

[[noreturn]] void raiseMissing(const QString &text, int number, const QString &name)
{
    throw db::DbError(0, getmsg(text, number) + name);
}

} // namespace

void OpenReadOnly(db::Connection &con, const QString &path)
{
    con.open(path, db::OpenMode::ReadOnly);
    con.setBusyTimeout(kBusyTimeoutMs);
    const int rc = sqlite3_create_function_v2(con.handle(), kTimeFormFunction, 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, timeForm,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw db::DbError(rc, QString::fromUtf8(sqlite3_errmsg(con.handle())));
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

// What the text of a column's first row (the first that holds a cell) reads as: a date and time
// (135), a date (133), a time of day (134), or none of these (0), as the reader reads it.
int firstCellType(db::Connection &con, const QString &table, const QString &column)
{
    const QString c = db::quoteIdentifier(column);
    db::Recordset rs = con.query(
        QStringLiteral("SELECT typeof(%1) = 'text' AND %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND date(%2) IS NOT NULL, "
                       "typeof(%1) = 'text' AND instr(%1, ':') > 0 AND time(%2) IS NOT NULL FROM %3 WHERE %1 IS NOT NULL LIMIT 1")
            .arg(c, asJulian(c), db::quoteIdentifier(table)));
    if (!rs.next())
        return 0;
    const bool date = rs.value(0).toBool(), time = rs.value(1).toBool();
    return date && time ? 135 : date ? 133 : time ? 134 : 0;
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
    auto fields = std::make_unique<FieldList>();
    for (const auto &[name, type] : columns) {
        int ado = AdoTypeOf(type);
        if (ado == 129 || ado == 202 || ado == 203 || type.trimmed().isEmpty())
            ado = firstCellType(con, strTableName, name);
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
            impl->poll = impl->con.prepare(head + QStringLiteral("%2 > ?1 AND %2 <= ?2 AND %1 >= ?3 ORDER BY 2, 1").arg(m, rowid));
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

void clsImportData::restart()
{
    ++m_restarts;
    m_init = false;
    m_retry = true;
    d = std::make_unique<Impl>();
    ensureReady();
}

// A read in one transaction of the file, after a look at whether the table is still the one read
// before; when it is not, the reader starts again first.
template <class Read>
bool clsImportData::guarded(Read &&read)
{
    for (bool checked = false;; checked = true) {
        if (!ensureReady())
            return true;
        std::optional<ReadLock> lock(std::in_place, d->con);
        if (!checked && tableChanged()) {
            lock.reset();
            restart();
            continue;
        }
        const bool result = read();
        rememberLastRow();
        return result;
    }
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
    return {d->keys.sql(), d->probe.sql(), d->range.sql()};
}

// Rows are read only once the index is built; a read runs one slice of the build first.
bool clsImportData::readyForReads()
{
    constexpr int kReadSliceMs = 10;
    return sliceLocked(kReadSliceMs);
}

// In (time, rowid) order, the rows from the first at or after `from` on: up to and including the
// first one after `to`, or only one.
std::vector<ExtRow> clsImportData::fetchFrom(double from, double to, bool one)
{
    Impl &s = *d;
    const double x = wholeSeconds(from);
    // The first row of a run at or after x, searched by rowid: the rows of a run before it are
    // earlier than x. Steps alternate between a guess from the times at the ends (a row a second
    // lands next to the row at once) and halving (so a run of uneven times costs at most twice a
    // binary search).
    const auto firstAtOrAfter = [&](const Impl::Run &run) -> std::optional<std::pair<qint64, double>> {
        qint64 lo = run.first, hi = run.last + 1; // the row is in [lo, hi), none when hi is past the run
        double tLo = run.firstTime, tHi = run.lastTime; // about the times at lo and at hi - 1
        std::optional<std::pair<qint64, double>> best;
        for (bool guess = true; lo < hi; guess = !guess) {
            qint64 mid = lo + (hi - lo) / 2;
            if (guess && tHi > tLo) {
                const double f = std::clamp((x - tLo) / (tHi - tLo), 0.0, 1.0);
                mid = std::clamp(lo + qint64(std::floor(f * double(hi - 1 - lo))), lo, hi - 1);
            }
            StatementReset reset{s.probe};
            s.probe.bind(1, mid);
            s.probe.bind(2, run.last);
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
    };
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

ExtRecordset clsImportData::snapshot(std::vector<ExtRow> rows)
{
    return ExtRecordset(d->names, std::make_shared<const std::vector<ExtRow>>(std::move(rows)));
}

bool clsImportData::ReadData(double AfterDate, double AfterTime)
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
                // The first read: every row at or after the moment, found in the index.
                fresh = fetchFrom(after, std::numeric_limits<double>::infinity(), false);
                s.polled = true;
            } else if (hi > s.lastRowId) {
                s.poll.bind(1, s.lastRowId);
                s.poll.bind(2, hi);
                s.poll.bind(3, lowerBound(after));
                fresh = collect(s.poll);
            }
            s.lastRowId = std::max(s.lastRowId, hi);
            // Rows kept from earlier polls that are still at or after the moment, merged in order.
            std::vector<ExtRow> kept;
            kept.reserve(s.pending.size() + fresh.size());
            for (ExtRow &r : s.pending)
                if (r.time >= wholeSeconds(after))
                    kept.push_back(std::move(r));
            const auto mid = kept.size();
            std::move(fresh.begin(), fresh.end(), std::back_inserter(kept));
            std::inplace_merge(kept.begin(), kept.begin() + std::ptrdiff_t(mid), kept.end(), earlier);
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
