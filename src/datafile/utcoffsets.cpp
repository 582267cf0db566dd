#include "utcoffsets.h"

#include "filedamage.h"
#include "settings/translation.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace dbase {

const QString kUtcOffsetTable = QStringLiteral("UtcOffset");

namespace {

// No zone lies further than this from UTC; a value beyond it is not taken.
constexpr qint64 kFarthestOffsetS = 18 * 3600;

// A stored value as a whole number: an integer, or a real without a fraction; nothing for a text,
// a fraction or NULL.
std::optional<qint64> wholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

void KeepUtcOffset(db::Connection &con, qint64 fromRow, int seconds)
{
    con.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"UtcOffset\" (\"FromRow\" INTEGER PRIMARY KEY, \"Seconds\" INTEGER NOT NULL)"));
    con.execute(QStringLiteral("INSERT OR REPLACE INTO \"UtcOffset\" (\"FromRow\", \"Seconds\") VALUES (?, ?)"), {fromRow, seconds});
}

void RowInstants::attach(db::Connection *con)
{
    m_con = con;
    m_offsets.clear();
    m_readUpTo = 0;
    m_checked = m_columnsChecked = false;
}

void RowInstants::refuse(const QString &why) const
{
    vb::Raise(vb::ErrUserBase + 340,
              getmsg(QStringLiteral("The data file %1 keeps its clock's UTC offsets in a table UtcOffset that cannot be read: %2. No time is "
                                    "read by a guess: mend the table, or remove it to have the file read in the local time zone."),
                     33710)
                  .arg(m_con ? m_con->path() : QString(), why));
}

void RowInstants::take(const QVariant &fromRow, const QVariant &seconds)
{
    const std::optional<qint64> from = wholeNumber(fromRow);
    if (!from || *from < 1)
        refuse(getmsg(QStringLiteral("a row holds %1 as FromRow, not a row number of logData"), 33712).arg(StoredValueText(fromRow)));
    const std::optional<qint64> s = wholeNumber(seconds);
    if (!s)
        refuse(getmsg(QStringLiteral("the offset from row %1 holds %2 as Seconds, not a whole number of seconds"), 33713)
                   .arg(QString::number(*from), StoredValueText(seconds)));
    if (std::llabs(*s) > kFarthestOffsetS)
        refuse(getmsg(QStringLiteral("the offset from row %1 holds %2 seconds, further from UTC than any time zone (18 hours)"), 33714)
                   .arg(QString::number(*from), QString::number(*s)));
    const auto [at, added] = m_offsets.try_emplace(*from, *s * 1000);
    if (!added && at->second != *s * 1000)
        refuse(getmsg(QStringLiteral("two offsets hold from row %1"), 33715).arg(QString::number(*from)));
}

void RowInstants::checkColumns()
{
    if (m_columnsChecked || !m_con->tableExists(kUtcOffsetTable))
        return;
    // A name SQLite does not find as a column it reads as a text: the columns are looked up first.
    const QStringList columns = m_con->columnNames(kUtcOffsetTable);
    for (const QString &c : {QStringLiteral("FromRow"), QStringLiteral("Seconds")})
        if (!columns.contains(c))
            refuse(getmsg(QStringLiteral("it has no column %1"), 33711).arg(c));
    m_columnsChecked = true;
}

void RowInstants::check()
{
    if (!m_con || m_checked)
        return;
    checkColumns();
    if (m_columnsChecked) {
        // Every row once, those without a row number too; later only the rows added after them.
        db::Recordset rs = m_con->query(QStringLiteral("SELECT \"FromRow\", \"Seconds\" FROM \"UtcOffset\""));
        while (rs.next())
            take(rs.value(0), rs.value(1));
    }
    m_checked = true;
}

void RowInstants::readUpTo(qint64 id)
{
    if (!m_con)
        return;
    check();
    if (id <= m_readUpTo)
        return;
    // One statement: the offsets and the last row of one and the same state of the file, so a row
    // read is never taken for one without its offset (both are written in one transaction).
    checkColumns();
    db::Recordset rs = m_columnsChecked
                           ? m_con->query(QStringLiteral("SELECT \"FromRow\", \"Seconds\", 0 FROM \"UtcOffset\" WHERE \"FromRow\" > ? "
                                                         "UNION ALL SELECT NULL, MAX(\"ID\"), 1 FROM \"logData\""),
                                          {m_offsets.empty() ? std::numeric_limits<qint64>::min() : m_offsets.rbegin()->first})
                           : m_con->query(QStringLiteral("SELECT NULL, MAX(\"ID\"), 1 FROM \"logData\""));
    qint64 last = id;
    while (rs.next()) {
        if (rs.value(2).toInt() == 1) {
            last = std::max(last, rs.value(1).toLongLong());
            continue;
        }
        take(rs.value(0), rs.value(1));
    }
    m_readUpTo = last;
}

std::optional<qint64> RowInstants::keptOffsetMs(qint64 id)
{
    readUpTo(id);
    auto it = m_offsets.upper_bound(id);
    if (it == m_offsets.begin())
        return std::nullopt;
    return std::prev(it)->second;
}

bool RowInstants::certain(qint64 id, qint64 wallMs) { return keptOffsetMs(id) || m_zone.instants(wallMs).size() <= 1; }

qint64 RowInstants::instant(qint64 id, qint64 wallMs, std::optional<qint64> previous)
{
    if (const std::optional<qint64> offset = keptOffsetMs(id))
        return wallMs - *offset;
    return m_zone.instant(wallMs, previous);
}

} // namespace dbase
