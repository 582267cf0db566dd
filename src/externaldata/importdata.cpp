#include "importdata.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

constexpr double kOleEpochJulian = 2415018.5; // 30 Dec 1899 00:00 as a julian day
constexpr double kSecondsPerDay = 86400.0;

double wholeSeconds(double days) { return std::floor(days * kSecondsPerDay + 0.5) / kSecondsPerDay; }

// The row time in days: the date part of the date cell plus the time of day of the time cell.
// A number in either cell is taken as days since 30 Dec 1899.
QString momentSql(const QString &dateColumn, const QString &timeColumn)
{
    const auto asJulian = [](const QString &c) {
        return QStringLiteral("CASE WHEN typeof(%1) IN ('integer','real') THEN %1 + 2415018.5 ELSE %1 END").arg(c);
    };
    return QStringLiteral("(julianday(date(%1) || ' ' || time(%2)) - 2415018.5)")
        .arg(asJulian(db::quoteIdentifier(dateColumn)), asJulian(db::quoteIdentifier(timeColumn)));
}

[[noreturn]] void raiseMissing(const QString &text, int number, const QString &name)
{
    throw db::DbError(0, getmsg(text, number) + name);
}

} // namespace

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

float ExtRecordset::Number(const QString &column) const
{
    const QVariant v = Value(column);
    if (v.isNull())
        vb::Raise(94); // invalid use of Null
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return vb::CSng(v.toDouble());
    default:
        return vb::CSng(v.toString());
    }
}

} // namespace ExternalData

using namespace ExternalData;

// ---------------------------------------------------------------- lister

namespace {

void openReadOnly(db::Connection &con, const QString &path)
{
    con.open(path, db::OpenMode::ReadOnly);
    con.setBusyTimeout(kBusyTimeoutMs);
}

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
        raiseMissing(QStringLiteral("The table is not in the database: "), 21800, table);
    std::vector<std::pair<QString, QString>> out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table}); rs.next();)
        out.emplace_back(rs.value(0).toString(), rs.value(1).toString());
    return out;
}

} // namespace

void clsReadImportData::GetTablesName(const QString &DataBaseName)
{
    objTables = std::make_unique<QStringList>();
    if (DataBaseName.isEmpty())
        return;
    db::Connection con;
    openReadOnly(con, DataBaseName);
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
    openReadOnly(con, DataBaseName);
    const auto columns = columnsOf(con, strTableName);
    auto fields = std::make_unique<FieldList>();
    for (const auto &[name, type] : columns) {
        const int ado = AdoTypeOf(type);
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

struct clsImportData::Impl {
    db::Connection con;
    QString table;
    bool hasRowId = true;
    db::Statement maxRowId, poll, window, windowNext, at, keys, byRowId;
    std::shared_ptr<const QStringList> names;
    qint64 lastRowId = 0;
    std::vector<ExtRow> pending; // rows of earlier polls not yet passed, by time then rowid
    // Time and rowid of every row seen, by time then rowid: history and value reads look rows up
    // here and fetch them by rowid, so they cost the rows they show, not the table.
    struct Key {
        double time;
        qint64 rowid;
        bool operator<(const Key &o) const { return time < o.time || (time == o.time && rowid < o.rowid); }
    };
    std::vector<Key> index;
    qint64 indexedRowId = 0;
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
    auto impl = std::make_unique<Impl>();
    openReadOnly(impl->con, DBaseName);
    bool view = false;
    const auto columns = columnsOf(impl->con, TableName, &view);
    const auto has = [&](const QString &n) {
        return std::any_of(columns.begin(), columns.end(), [&](const auto &c) { return c.first == n; });
    };
    for (const QString &c : {DateFieldName, TimeFieldName})
        if (!has(c))
            raiseMissing(QStringLiteral("The column is not in the table: "), 21801, c);
    auto names = std::make_shared<QStringList>();
    for (const auto &c : columns)
        names->append(c.first);
    impl->names = std::move(names);
    impl->table = TableName;

    const QString t = db::quoteIdentifier(TableName);
    const QString m = momentSql(DateFieldName, TimeFieldName);
    // A view (or a table without rowid) is read whole at each poll.
    impl->hasRowId = !view;
    if (!view) {
        try {
            db::Statement probe(impl->con, QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(t));
        } catch (const db::DbError &) {
            impl->hasRowId = false;
        }
    }
    const QString rowid = impl->hasRowId ? QStringLiteral("rowid") : QStringLiteral("0");
    const QString head = QStringLiteral("SELECT %1, %2, * FROM %3 WHERE ").arg(rowid, m, t);
    if (impl->hasRowId) {
        impl->maxRowId = impl->con.prepare(QStringLiteral("SELECT max(rowid) FROM %1").arg(t));
        impl->poll = impl->con.prepare(head + QStringLiteral("rowid > ?1 AND rowid <= ?2 AND %1 >= ?3 ORDER BY 2, 1").arg(m));
    } else {
        impl->poll = impl->con.prepare(head + QStringLiteral("%1 >= ?3 ORDER BY 2, 1").arg(m));
    }
    if (impl->hasRowId) {
        impl->keys = impl->con.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ?1 AND rowid <= ?2").arg(m, t));
        impl->byRowId = impl->con.prepare(head + QStringLiteral("rowid = ?1"));
        m_prepared += 2;
    }
    impl->window = impl->con.prepare(head + QStringLiteral("%1 >= ?1 AND %1 <= ?2 ORDER BY 2, 1").arg(m));
    impl->windowNext = impl->con.prepare(head + QStringLiteral("%1 > ?2 ORDER BY 2, 1 LIMIT 1").arg(m));
    impl->at = impl->con.prepare(head + QStringLiteral("%1 >= ?1 ORDER BY 2, 1 LIMIT 1").arg(m));
    m_prepared += impl->hasRowId ? 5 : 4;
    d = std::move(impl);
    oData = ExtRecordset();
    m_init = true;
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
struct StatementReset {
    db::Statement &s;
    ~StatementReset() { s.reset(); }
};

qint64 maxRowIdOf(db::Statement &st)
{
    StatementReset reset{st};
    return st.step() ? st.value(0).toLongLong() : 0;
}
} // namespace

void clsImportData::updateIndex(qint64 hi)
{
    Impl &s = *d;
    if (hi <= s.indexedRowId)
        return;
    std::vector<Impl::Key> fresh;
    {
        StatementReset reset{s.keys};
        s.keys.bind(1, s.indexedRowId);
        s.keys.bind(2, hi);
        while (s.keys.step()) {
            const QVariant m = s.keys.value(1);
            if (!m.isNull())
                fresh.push_back({wholeSeconds(m.toDouble()), s.keys.value(0).toLongLong()});
        }
    }
    std::sort(fresh.begin(), fresh.end());
    const auto mid = s.index.size();
    const bool inOrder = s.index.empty() || fresh.empty() || !(fresh.front() < s.index.back());
    s.index.insert(s.index.end(), fresh.begin(), fresh.end());
    // Rows usually come in time order and only append; a late row is merged in.
    if (!inOrder)
        std::inplace_merge(s.index.begin(), s.index.begin() + std::ptrdiff_t(mid), s.index.end());
    s.indexedRowId = hi;
}

// The rows of the keys from `first` on: up to and including the first one after `to`, or only one.
std::vector<ExtRow> clsImportData::fetchFrom(double from, double to, bool one)
{
    Impl &s = *d;
    std::vector<ExtRow> rows;
    auto it = std::lower_bound(s.index.begin(), s.index.end(), Impl::Key{lowerBound(from), 0});
    for (; it != s.index.end(); ++it) {
        StatementReset reset{s.byRowId};
        s.byRowId.bind(1, it->rowid);
        std::vector<ExtRow> got = collect(s.byRowId);
        if (got.empty()) // deleted by the other program since
            continue;
        const bool past = it->time > to;
        rows.push_back(std::move(got.front()));
        if (one || past)
            break;
    }
    return rows;
}

ExtRecordset clsImportData::snapshot(std::vector<ExtRow> rows)
{
    return ExtRecordset(d->names, std::make_shared<const std::vector<ExtRow>>(std::move(rows)));
}

bool clsImportData::ReadData(double AfterDate, double AfterTime)
{
    if (!m_init)
        return true;
    const double day = std::floor(wholeSeconds(AfterDate));
    const double tod = wholeSeconds(AfterTime) - std::floor(wholeSeconds(AfterTime));
    const double after = day + tod;
    Impl &s = *d;
    std::vector<ExtRow> fresh;
    if (s.hasRowId) {
        const qint64 hi = maxRowIdOf(s.maxRowId);
        updateIndex(hi);
        if (hi > s.lastRowId) {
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
    }
    oData.MoveFirst();
    return false;
}

bool clsImportData::ReadWindow(double from, double to)
{
    if (!m_init)
        return true;
    Impl &s = *d;
    if (s.hasRowId) {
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
}

bool clsImportData::ReadAt(double at)
{
    if (!m_init)
        return true;
    Impl &s = *d;
    if (s.hasRowId) {
        updateIndex(maxRowIdOf(s.maxRowId));
        oData = snapshot(fetchFrom(at, 0, true));
        oData.MoveFirst();
        return false;
    }
    s.at.bind(1, lowerBound(at));
    oData = snapshot(collect(s.at));
    oData.MoveFirst();
    return false;
}
