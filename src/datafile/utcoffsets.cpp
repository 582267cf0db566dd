#include "utcoffsets.h"

#include <cstdlib>
#include <limits>

namespace dbase {

const QString kUtcOffsetTable = QStringLiteral("UtcOffset");

namespace {

// No zone lies further than this from UTC; a value beyond it is not taken.
constexpr qint64 kFarthestOffsetS = 18 * 3600;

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
}

void RowInstants::readUpTo(qint64 id)
{
    if (id <= m_readUpTo || !m_con)
        return;
    // One statement: the offsets and the last row of one and the same state of the file, so a row
    // read is never taken for one without its offset (both are written in one transaction).
    const bool kept = m_con->tableExists(kUtcOffsetTable);
    db::Recordset rs = kept ? m_con->query(QStringLiteral("SELECT \"FromRow\", \"Seconds\" FROM \"UtcOffset\" WHERE \"FromRow\" > ? "
                                                          "UNION ALL SELECT NULL, MAX(\"ID\") FROM \"logData\""),
                                           {m_offsets.empty() ? std::numeric_limits<qint64>::min() : m_offsets.rbegin()->first})
                            : m_con->query(QStringLiteral("SELECT NULL, MAX(\"ID\") FROM \"logData\""));
    qint64 last = id;
    while (rs.next()) {
        if (rs.value(0).isNull()) {
            last = std::max(last, rs.value(1).toLongLong());
            continue;
        }
        const qint64 s = rs.value(1).toLongLong();
        if (rs.value(1).isNull() || std::llabs(s) > kFarthestOffsetS)
            continue;
        m_offsets[rs.value(0).toLongLong()] = s * 1000;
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
