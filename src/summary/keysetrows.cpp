/*
 * Reads the keys of a table's chosen rows in one query and then serves rows, fields, time
 * searches, edits and deletions by position in that key list. Until open() has run there are no
 * keys and no field names; open() and requery() rebuild both and drop the cached rows and kept
 * statements. The current position, the cache and every `pos` argument count along m_keys, so a
 * change to the list has to take the cache with it. seekTime() and FieldWalk query by Date and
 * Time instead and check the row they get against the keys. The three writing methods begin with
 * RefuseIfHeldElsewhere().
 */
#include "keysetrows.h"

#include "datafile/recordinghold.h"

#include "settings/translation.h"

#include <algorithm>

namespace Summary {

namespace {
// Rows kept fetched; a grid shows a few dozen, a walk looks at each once.
constexpr int kCacheRows = 512;

[[noreturn]] void raiseNoCurrent()
{
    vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
}

// The pairs compare Date first, and Time just where the dates are equal: day 2 00:10 lies after
// day 1 23:00. Both ends are included. The four values are bound as lower date, lower time, upper
// date, upper time, and the caller appends the order.
QString between() { return QStringLiteral(" WHERE (\"Date\", \"Time\") >= (?, ?) AND (\"Date\", \"Time\") <= (?, ?) ORDER BY "); }
} // namespace

// inTimeOrder() compares the order clause with this very text. Rows opened with the same order
// spelled differently lose seekTime() and the forward read of FieldWalk.
QString TimeOrderSql() { return QStringLiteral("\"Date\" ASC, \"Time\" ASC"); }

KeysetRows::KeysetRows(std::shared_ptr<db::Connection> con, QString table, QString keyColumn)
    : m_con(std::move(con)), m_table(std::move(table)), m_key(std::move(keyColumn))
{
}

void KeysetRows::open(const QString &where, const QVariantList &values, const QString &orderBy)
{
    m_where = where;
    m_values = values;
    m_order = orderBy;
    requery();
}

// m_open turns true after the last key is read, so a query that raises leaves isOpen() false.
void KeysetRows::requery()
{
    m_open = false;
    m_keys.clear();
    m_cache.clear();
    m_fetch.reset();
    // m_partFields may keep its old list: fields() prepares anew whenever m_partFetch is empty.
    m_partFetch.reset();
    m_seek[0].reset();
    m_seek[1].reset();
    m_pos = -1;
    m_fields = m_con->columnNames(m_table);
    QString sql = QStringLiteral("SELECT ") + db::quoteIdentifier(m_key) + QStringLiteral(" FROM ") + db::quoteIdentifier(m_table);
    if (!m_where.isEmpty())
        sql += QLatin1Char(' ') + m_where;
    if (!m_order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + m_order;
    db::Statement st = m_con->prepare(sql);
    st.bindAll(m_values);
    while (st.step())
        m_keys.push_back(st.value(0).toLongLong());
    // Decides how seekTime() finds a key: 4, 7, 9 can be halved, 9, 4, 7 has to be walked. An
    // empty list counts as rising.
    m_keysRising = std::is_sorted(m_keys.begin(), m_keys.end());
    m_open = true;
    // With no keys 0 equals count(), so bof() and eof() are both true.
    m_pos = 0;
}

// With 3 rows, 5 becomes 3 (EOF) and -4 becomes -1 (BOF).
void KeysetRows::setPosition(int pos) { m_pos = std::clamp(pos, -1, count()); }

// The reference points into m_cache. A later row() may clear or grow the cache, and requery(),
// deleteCurrent() and update() drop entries, so take what is needed before calling any of them.
const QVariantList &KeysetRows::row(int pos) const
{
    if (pos < 0 || pos >= count())
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    const auto hit = m_cache.constFind(pos);
    if (hit != m_cache.constEnd())
        return *hit;
    if (!m_fetch)
        m_fetch = m_con->prepare(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(m_table) + QStringLiteral(" WHERE ") +
                                 db::quoteIdentifier(m_key) + QStringLiteral(" = ?"));
    m_fetch->reset();
    m_fetch->bind(1, key(pos));
    QVariantList values;
    if (m_fetch->step()) {
        const int n = m_fetch->columnCount();
        values.reserve(n);
        for (int c = 0; c < n; ++c)
            values << m_fetch->value(c);
    }
    // Reset before the possible raise, so the kept statement does not stay in the middle of a
    // read.
    m_fetch->reset();
    if (values.isEmpty()) // deleted by someone else since the keys were read
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    // A full cache is emptied whole, not row by row; `values` is a local copy and survives it.
    if (m_cache.size() >= kCacheRows)
        m_cache.clear();
    return *m_cache.insert(pos, values);
}

// Neither reads nor fills m_cache. One statement is kept for the last field list: a walk that asks
// for the same fields prepares once, while calls alternating between two lists prepare each time.
QVariantList KeysetRows::fields(int pos, const std::vector<int> &fieldIndexes) const
{
    if (pos < 0 || pos >= count())
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    if (!m_partFetch || m_partFields != fieldIndexes) {
        QStringList names;
        for (int f : fieldIndexes) {
            if (f < 0 || f >= fieldCount())
                vb::Raise(vb::ErrSubscript);
            names << db::quoteIdentifier(m_fields[f]);
        }
        // Emptied before the prepare, with the field list stored after it: a prepare that raises
        // leaves m_partFetch empty, and the next call tries again.
        m_partFetch.reset();
        m_partFetch = m_con->prepare(QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                                     db::quoteIdentifier(m_table) + QStringLiteral(" WHERE ") + db::quoteIdentifier(m_key) +
                                     QStringLiteral(" = ?"));
        m_partFields = fieldIndexes;
    }
    m_partFetch->reset();
    m_partFetch->bind(1, key(pos));
    QVariantList values;
    if (m_partFetch->step()) {
        values.reserve(qsizetype(fieldIndexes.size()));
        for (int c = 0; c < int(fieldIndexes.size()); ++c)
            values << m_partFetch->value(c);
    }
    m_partFetch->reset();
    if (values.isEmpty())
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    return values;
}

QVariant KeysetRows::value(int field) const
{
    const QVariantList &r = row(m_pos);
    if (field < 0 || field >= r.size())
        vb::Raise(vb::ErrSubscript);
    return r[field];
}

// The name has to match in case too: "date" does not find "Date".
QVariant KeysetRows::value(const QString &field) const
{
    const int f = fieldIndex(field);
    if (f < 0)
        vb::Raise(3265, getmsg(QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."), 21601));
    return value(f);
}

// m_pos stays while the keys close up. With keys 5, 8, 9 and position 1, deleting 8 makes 9
// current; deleting 9 then leaves position 1 equal to count(), which is EOF.
void KeysetRows::deleteCurrent()
{
    dbase::RefuseIfHeldElsewhere(m_con->path());
    if (bof() || eof())
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    const int changed = m_con->execute(QStringLiteral("DELETE FROM ") + db::quoteIdentifier(m_table) + QStringLiteral(" WHERE ") +
                                           db::quoteIdentifier(m_key) + QStringLiteral(" = ?"),
                                       {key(m_pos)});
    // The row had already gone from the file. The raise comes before the erase, so its key stays
    // listed until requery().
    if (changed != 1)
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    m_keys.erase(m_keys.begin() + m_pos);
    // The cache is keyed by position, and the rows behind the deleted one have moved up by one.
    m_cache.clear();
}

// A field index out of range raises the same error as a missing row. The key list is not sorted
// again: a row whose sort column changes keeps its position until requery().
void KeysetRows::update(int pos, int field, const QVariant &value)
{
    dbase::RefuseIfHeldElsewhere(m_con->path());
    const auto gone = [] {
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    };
    if (pos < 0 || pos >= count() || field < 0 || field >= fieldCount())
        gone();
    const int changed = m_con->execute(QStringLiteral("UPDATE ") + db::quoteIdentifier(m_table) + QStringLiteral(" SET ") +
                                           db::quoteIdentifier(m_fields[field]) + QStringLiteral(" = ? WHERE ") +
                                           db::quoteIdentifier(m_key) + QStringLiteral(" = ?"),
                                       {value, key(pos)});
    // Dropped before the check, so the old values are not shown again whether the write succeeded
    // or the row was gone.
    m_cache.remove(pos);
    if (changed != 1)
        gone();
}

bool KeysetRows::inTimeOrder() const
{
    return m_order == TimeOrderSql() && fieldIndex(QStringLiteral("Date")) >= 0 && fieldIndex(QStringLiteral("Time")) >= 0;
}

// Both directions bind the lower end first. Forward takes the earliest row from the moment up to
// the last row, backward the latest row from the first row up to the moment.
QString KeysetRows::seekSql(bool forward) const
{
    return QStringLiteral("SELECT ") + db::quoteIdentifier(m_key) + QStringLiteral(" FROM ") + db::quoteIdentifier(m_table) + between() +
           (forward ? TimeOrderSql() : QStringLiteral("\"Date\" DESC, \"Time\" DESC")) + QStringLiteral(" LIMIT 1");
}

QString KeysetRows::walkSql(const std::vector<int> &fields) const
{
    QStringList names{db::quoteIdentifier(m_key)};
    for (int f : fields) {
        if (f < 0 || f >= fieldCount())
            vb::Raise(vb::ErrSubscript);
        names << db::quoteIdentifier(m_fields[f]);
    }
    return QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + db::quoteIdentifier(m_table) +
           between() + TimeOrderSql();
}

// With rows at 10:00, 10:05 and 10:10, 10:03 gives 1 forward and 0 backward; 10:12 forward gives
// 3, which is count(). An empty result differs from count() or -1: it means the position could not
// be determined, not that no row qualifies. The query itself ignores `from`, so a row found on its
// wrong side also gives none.
std::optional<int> KeysetRows::seekTime(const QString &date, const QString &time, bool forward, int from) const
{
    if (!inTimeOrder() || m_keys.empty() || from < 0 || from >= count())
        return std::nullopt;
    // The rows' other end bounds the read, so it stays inside the time window.
    const QVariantList end = fields(forward ? count() - 1 : 0, {fieldIndex(QStringLiteral("Date")), fieldIndex(QStringLiteral("Time"))});
    std::optional<db::Statement> &st = m_seek[forward ? 1 : 0];
    if (!st)
        st = m_con->prepare(seekSql(forward));
    st->reset();
    if (forward)
        st->bindAll({date, time, end[0], end[1]});
    else
        st->bindAll({end[0], end[1], date, time});
    const bool found = st->step();
    const qint64 key = found ? st->value(0).toLongLong() : 0;
    st->reset();
    if (!found)
        return forward ? count() : -1;
    // lower_bound stops at the first key not below the one sought, hence the test for equality:
    // with keys 4, 7, 9 a key 8 added since the list was read stops at 9 and gives none.
    if (m_keysRising) {
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        const int p = int(it - m_keys.begin());
        if (it != m_keys.end() && *it == key && (forward ? p >= from : p <= from))
            return p;
    } else if (forward) {
        const auto it = std::find(m_keys.begin() + from, m_keys.end(), key);
        if (it != m_keys.end())
            return int(it - m_keys.begin());
    } else {
        for (int p = from; p >= 0; --p)
            if (m_keys[std::size_t(p)] == key)
                return p;
    }
    return std::nullopt;
}

KeysetRows::ReadTransaction::ReadTransaction(db::Connection &con) : m_con(con)
{
    if (!con.inTransaction()) {
        con.exec(QStringLiteral("BEGIN")); // deferred: a read lock only, taken by the first read
        m_own = true;
    }
}

KeysetRows::ReadTransaction::~ReadTransaction()
{
    // A transaction begun elsewhere is left to its owner, and one that was ended inside the scope
    // is not ended twice.
    if (!m_own || !m_con.inTransaction())
        return;
    // An exception leaving a destructor would end the program. A failed commit is followed by a
    // rollback so that the transaction does not stay open.
    try {
        m_con.commit();
    } catch (...) {
        try {
            m_con.rollback();
        } catch (...) {
        }
    }
}

KeysetRows::FieldWalk::FieldWalk(const KeysetRows &rows, std::vector<int> fields) : m_rows(rows), m_fields(std::move(fields)) {}

// On true the statement stands on row `pos` with its values ready to read. On false m_st is empty,
// and as at() calls this just once, the whole walk then reads by key.
bool KeysetRows::FieldWalk::start(int pos)
{
    if (!m_rows.inTimeOrder())
        return false;
    const std::vector<int> dateTime{m_rows.fieldIndex(QStringLiteral("Date")), m_rows.fieldIndex(QStringLiteral("Time"))};
    const QVariantList first = m_rows.fields(pos, dateTime);
    const QVariantList last = m_rows.fields(m_rows.count() - 1, dateTime);
    m_st = m_rows.m_con->prepare(m_rows.walkSql(m_fields));
    m_st->bindAll({first[0], first[1], last[0], last[1]});
    // Rows of the same moment before the starting one come first.
    const qint64 key = m_rows.key(pos);
    // With keys 11, 12, 13 at one moment and a start at 13, two rows are stepped over. The search
    // gives up after 1002 rows without a match.
    for (int skipped = 0; m_st->step(); ++skipped) {
        if (m_st->value(0).toLongLong() == key) {
            m_pos = pos;
            return true;
        }
        if (skipped > 1000) // a long run of equal moments: read by key instead
            break;
    }
    m_st.reset();
    return false;
}

// The forward read goes on just while `pos` rises by one; asking for the same row again returns
// the held values. A jump, a step back or a key that does not match ends it for the rest of the
// walk.
const QVariantList &KeysetRows::FieldWalk::at(int pos)
{
    if (pos < 0 || pos >= m_rows.count())
        raiseNoCurrent();
    bool onRow = false;
    if (!m_started) {
        m_started = true;
        onRow = start(pos);
    } else if (m_st && pos == m_pos + 1) {
        // A row added or deleted by others shows here as a different key. The read by key below
        // then fetches the right row, or raises if it is the listed row that has gone.
        onRow = m_st->step() && m_st->value(0).toLongLong() == m_rows.key(pos);
        m_pos = pos;
    } else if (m_st && pos == m_pos) {
        return m_values;
    }
    if (!onRow) {
        m_st.reset();
        m_values = m_rows.fields(pos, m_fields);
        return m_values;
    }
    m_values.resize(qsizetype(m_fields.size()));
    // Column 0 of the statement is the key, so the fields start at 1.
    for (int c = 1; c <= int(m_fields.size()); ++c)
        m_values[c - 1] = m_st->value(c);
    return m_values;
}

// Values go to the leading columns by position: three values for a five-column table name the
// first three and leave the other two to their defaults, and surplus values are dropped. The key
// list does not change, so the new row shows after requery().
void KeysetRows::insert(const QVariantList &values) const
{
    // A file another program records into is only read here.
    dbase::RefuseIfHeldElsewhere(m_con->path());
    QStringList names, marks;
    for (int c = 0; c < values.size() && c < m_fields.size(); ++c) {
        names << db::quoteIdentifier(m_fields[c]);
        marks << QStringLiteral("?");
    }
    m_con->execute(QStringLiteral("INSERT INTO ") + db::quoteIdentifier(m_table) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                       QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                   values.mid(0, names.size()));
}

} // namespace Summary
