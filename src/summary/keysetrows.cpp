#include "keysetrows.h"

#include "settings/translation.h"

#include <algorithm>

namespace Summary {

namespace {
// Rows kept fetched; a grid shows a few dozen, a walk looks at each once.
constexpr int kCacheRows = 512;
} // namespace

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

void KeysetRows::requery()
{
    m_open = false;
    m_keys.clear();
    m_cache.clear();
    m_fetch.reset();
    m_partFetch.reset();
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
    m_open = true;
    m_pos = 0;
}

void KeysetRows::setPosition(int pos) { m_pos = std::clamp(pos, -1, count()); }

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
    m_fetch->reset();
    if (values.isEmpty()) // deleted by someone else since the keys were read
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    if (m_cache.size() >= kCacheRows)
        m_cache.clear();
    return *m_cache.insert(pos, values);
}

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

QVariant KeysetRows::value(const QString &field) const
{
    const int f = fieldIndex(field);
    if (f < 0)
        vb::Raise(3265, getmsg(QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."), 21601));
    return value(f);
}

void KeysetRows::deleteCurrent()
{
    if (bof() || eof())
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    const int changed = m_con->execute(QStringLiteral("DELETE FROM ") + db::quoteIdentifier(m_table) + QStringLiteral(" WHERE ") +
                                           db::quoteIdentifier(m_key) + QStringLiteral(" = ?"),
                                       {key(m_pos)});
    if (changed != 1)
        vb::Raise(ErrNoCurrentRecord, getmsg(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."), 21600));
    m_keys.erase(m_keys.begin() + m_pos);
    m_cache.clear();
}

void KeysetRows::insert(const QVariantList &values) const
{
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
