#pragma once
// The rows of one table of a data file as a grid shows them: the keys of the chosen rows are read
// at once, in the chosen order; a row's values are fetched when it is looked at. A current row
// moves over the keys and may stand before the first (BOF) or past the last (EOF).
//
// Rows deleted through this object leave the key list at once; rows that others add or delete
// show after the next open or requery.

#include "platform/database.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace Summary {

// "Either BOF or EOF is True, or the current record has been deleted."
constexpr int ErrNoCurrentRecord = 3021;

// The order of rows not sorted by a header click: that of the (Date, Time) index.
QString TimeOrderSql();

class KeysetRows {
public:
    // keyColumn: "ID" for logData, "rowid" for a table without a key column of its own.
    KeysetRows(std::shared_ptr<db::Connection> con, QString table, QString keyColumn);

    // Selects the rows: `where` is empty or a WHERE clause with "?" for `values`; `orderBy` the
    // text after ORDER BY. The first row becomes current (EOF when there is none).
    void open(const QString &where, const QVariantList &values, const QString &orderBy);
    // The same selection read again; the first row becomes current.
    void requery();
    bool isOpen() const { return m_open; }

    const QString &table() const { return m_table; }
    const QStringList &fieldNames() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(const QString &name) const { return int(m_fields.indexOf(name)); }

    int count() const { return int(m_keys.size()); }
    // 0-based position of the current row; -1 is BOF, count() is EOF.
    int position() const { return m_pos; }
    bool bof() const { return m_pos < 0 || m_keys.empty(); }
    bool eof() const { return m_pos >= count() || m_keys.empty(); }
    void setPosition(int pos); // clamped to -1 .. count()
    void moveFirst() { setPosition(0); }
    void moveLast() { setPosition(count() - 1); }
    void moveNext() { setPosition(m_pos + 1); }
    void movePrevious() { setPosition(m_pos - 1); }

    // Values of the current row; raises ErrNoCurrentRecord at BOF or EOF.
    QVariant value(int field) const;
    QVariant value(const QString &field) const;
    // All values of row `pos` (0-based), fetched once and kept while it is looked at.
    const QVariantList &row(int pos) const;
    // Some fields of row `pos`, in the order asked, read with a query of their own (the walks
    // over many rows read only what they test).
    QVariantList fields(int pos, const std::vector<int> &fieldIndexes) const;
    // The key of row `pos`.
    qint64 key(int pos) const { return m_keys.at(std::size_t(pos)); }

    // Deletes the current row from the file; the row after it becomes current (EOF after the last).
    void deleteCurrent();
    // Raises the data file's error when a row of the table cannot be inserted.
    void insert(const QVariantList &values) const;
    // Writes one field of row `pos` to the file; raises ErrNoCurrentRecord when the row is gone.
    void update(int pos, int field, const QVariant &value);

    const std::shared_ptr<db::Connection> &connection() const { return m_con; }

    // True when the rows are in Date, Time order, as the (Date, Time) index gives them (equal
    // times by rowid).
    bool inTimeOrder() const;

    // In time order: the row at a stored date and time, found with one query on the index
    // between that moment and the rows' other end. Forward: the first row at or after it
    // (count() when none); backward: the last row at or before it (-1 when none). The position is
    // searched from `from` in that direction; none when the keys no longer hold the row found.
    std::optional<int> seekTime(const QString &date, const QString &time, bool forward, int from) const;
    QString seekSql(bool forward) const;
    // The forward read of FieldWalk: the key and `fields` of the rows between two (Date, Time)
    // pairs, in index order.
    QString walkSql(const std::vector<int> &fields) const;

    // One read transaction on the connection while it lives (none when one is open already): a
    // walk over many rows takes the file's lock once, not once per row.
    class ReadTransaction {
    public:
        explicit ReadTransaction(db::Connection &con);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction &) = delete;
        ReadTransaction &operator=(const ReadTransaction &) = delete;

    private:
        db::Connection &m_con;
        bool m_own = false;
    };

    // Some fields of the rows from a position on, one row after the other. In time order they
    // come from one forward read on the index, checked key by key against the rows; otherwise,
    // or from where the file no longer matches the keys, each row is read by its key.
    class FieldWalk {
    public:
        FieldWalk(const KeysetRows &rows, std::vector<int> fields);
        // The fields of row `pos`, valid until the next call; raises ErrNoCurrentRecord as
        // fields() does.
        const QVariantList &at(int pos);
        // True while the rows come from the forward read.
        bool forward() const { return m_st.has_value(); }

    private:
        bool start(int pos);
        const KeysetRows &m_rows;
        std::vector<int> m_fields;
        std::optional<db::Statement> m_st;
        bool m_started = false;
        int m_pos = -1; // the row the statement stands on
        QVariantList m_values;
    };

private:
    std::shared_ptr<db::Connection> m_con;
    QString m_table, m_key;
    QStringList m_fields;
    QString m_where, m_order;
    QVariantList m_values;
    std::vector<qint64> m_keys;
    bool m_keysRising = false; // as in a file whose clock was never set back: found by halving
    int m_pos = -1;
    bool m_open = false;
    mutable std::optional<db::Statement> m_fetch;
    mutable QHash<int, QVariantList> m_cache;
    mutable std::vector<int> m_partFields;
    mutable std::optional<db::Statement> m_partFetch;
    mutable std::optional<db::Statement> m_seek[2]; // backward, forward
};

} // namespace Summary
