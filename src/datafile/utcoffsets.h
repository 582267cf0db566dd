#pragma once
// The UTC offset of the recorder's clock, kept with the data file: logData holds local clock texts
// only, which in the hour that repeats when summer time ends stand for two instants. The recorder
// keeps the offset at its first row and at each change (table "UtcOffset": "FromRow", the logData
// ID from which it holds, and "Seconds", east of UTC), written in the transaction of that row. The
// file's other readers never look at the table.
//
// A table that does not hold whole seconds from a row number on (no such column, a text, a
// fraction, an offset no zone has) is refused, naming the file and the table's row: a time read by
// a guess would be hours off without a word.

#include "history.h"
#include "platform/database.h"

#include <map>
#include <optional>

namespace dbase {

extern const QString kUtcOffsetTable;

// The recorder's side: the offset from row `fromRow` on, written beside that row.
void KeepUtcOffset(db::Connection &con, qint64 fromRow, int seconds);

// The instants of a data file's rows: a row from which the file keeps an offset stands for the one
// instant that offset gives; any other row is read in the local zone (WallClock), the rows' order
// telling the repeated hour's second pass from its first. The table is read as far as the rows
// asked for, again when a later row is asked for (a file being recorded), on the connection the
// rows come from.
class RowInstants {
public:
    explicit RowInstants(db::Connection *con = nullptr) : m_con(con) {}
    void attach(db::Connection *con);
    // Reads the table as far as the file goes, raising on one that cannot be read.
    void check();
    // The offset in ms east of UTC that the file keeps for row `id`; none when it keeps none.
    std::optional<qint64> keptOffsetMs(qint64 id);
    // Whether the row's clock reading (its figures as if UTC, ms) stands for one instant only.
    bool certain(qint64 id, qint64 wallMs);
    // The instant it stands for (WallClock::instant when the file keeps no offset for it).
    qint64 instant(qint64 id, qint64 wallMs, std::optional<qint64> previous);

private:
    void readUpTo(qint64 id);
    void checkColumns();
    // Takes one row of the table, raising when it holds no whole row number and seconds.
    void take(const QVariant &fromRow, const QVariant &seconds);
    [[noreturn]] void refuse(const QString &why) const;
    db::Connection *m_con = nullptr;
    WallClock m_zone;
    std::map<qint64, qint64> m_offsets; // ms, by the row they hold from
    qint64 m_readUpTo = 0;              // rows up to this ID have their offsets read
    bool m_checked = false;             // the whole table was read once
    bool m_columnsChecked = false;      // the table is there with its columns
};

} // namespace dbase
