#pragma once
// The data file as the outbox of the broker link: its recorded rows read in ID order after the last
// one the broker acknowledged, and that row kept, so a restart goes on where the link stopped.
// The file being recorded keeps it in a table of its own ("PublishState", one row per broker and
// topic prefix); recording writes rows through its own connection and this one only reads them
// (the file is in WAL mode). Any other file (`kora --publish`) is only read, never written: its
// row is kept apart, in the user's state folder (PublishStateStore), starting from the file's own
// row when it has one. Every message names the file by its identity (datafile/fileidentity.h):
// row numbers count in their file only.
//
// A store keyed by time keeps every reading: each row's `time` lies after the one before it. A row
// is read at the UTC offset the recorder kept with the file; in a file that keeps none for it, the
// rows' order tells the second pass of the hour that repeats when summer time ends from the first;
// rows the file keeps within one second are spaced evenly through it as the LAS export spaces them
// (the first at the second itself, so it goes out at once, the rest once the second is whole); a
// row whose time would not lie after the one before (the clock set back) is given 1 ms after it.
//
// Nothing is sent by a guess: a row whose date and time cannot be read, a UtcOffset table that
// cannot be read, a file cut short or a read that fails stop the rows there, with an error that
// names the file and the row (TimeUnreadable); the rows before it go out. A read that another
// connection holds up for a moment raises db::DbError, and is tried again.

#include "datafile/history.h"
#include "datafile/utcoffsets.h"
#include "platform/database.h"
#include "platform/vb.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Mqtt {

// The error a read of the outbox raises when the rows stop at one that cannot be sent.
constexpr int kRowsStopped = vb::ErrUserBase + 341;

// Rows as text ("8-12,14") and back; a text that is not such a list gives none.
QString RowRanges(const std::set<qint64> &rows);
std::set<qint64> RowsOfRanges(const QString &text);

// Where the row the broker acknowledged is kept: $XDG_STATE_HOME/kora/publish.sqlite (default
// ~/.local/state/kora/publish.sqlite), table "PublishState" ("File" the file's identity, "Broker"
// the broker and topic prefix, "LastRow", "FileRow" the file's own row for that broker when
// "LastRow" was written, "Path" the file's path then). A file's own row that has changed since
// (lowered by hand, or moved on by the link of the program recording it) is taken again.
QString PublishStateStore();

class Outbox {
public:
    struct Row {
        qint64 id = 0;
        QByteArray payload; // the reading message
    };

    // Where the acknowledged row is kept.
    enum class State { InFile, Apart };

    // Opens the data file; raises an error naming it when it is missing, not a data file or cannot
    // be read (the database's own words). A file whose row is kept apart is opened read-only.
    void open(const QString &path, State state = State::InFile);
    // Raises when the file's UtcOffset table cannot be read.
    void checkOffsets() { m_instants.check(); }
    void close();
    bool isOpen() const { return m_con != nullptr; }
    QString path() const { return m_path; }

    // Up to limit rows with an ID above `after`, in ID order. `clockSecond`: the second the clock
    // of a recording into the file reads now (local, seconds since 1970 as if UTC), rows of which
    // may still come; none for a file not being recorded, whose last row ends its second.
    std::vector<Row> rowsAfter(qint64 after, int limit, std::optional<qint64> clockSecond = std::nullopt);
    // Whether the last rowsAfter kept rows back: the rest of a second still being recorded, whose
    // rows are spaced once it is whole.
    bool holding() const { return m_holding; }
    // The highest recorded ID, 0 for none.
    qint64 lastRow();
    // The parameters as the file describes them (names, units, scale), a retained message.
    QByteArray description();
    // The file's identity, as every reading message names it.
    QString identity() const { return m_identity; }

    // The last row acknowledged by the broker of `key`, 0 when none was; `taken` receives the rows
    // after it that the broker took (out of their order, behind a row it refused).
    qint64 acknowledged(const QString &key, std::set<qint64> *taken = nullptr);
    // False when the file (or the store) was busy or cannot be written, said by keptProblem();
    // the caller tries again later.
    bool setAcknowledged(const QString &key, qint64 row, const std::set<qint64> &taken = {});
    QString keptProblem() const { return m_problem; }

private:
    // Where the walk over the rows' times stands after a row.
    struct Walk {
        std::optional<qint64> clockMs; // the row's clock as an instant
        std::optional<qint64> runWallMs; // the whole second it shares with the rows before it, as written
        qint64 runMs = 0;              // that second's instant
        qint64 runLength = 0;          // its rows so far
        qint64 lastUs = std::numeric_limits<qint64>::min(); // the time given last, µs since the epoch
    };
    qint64 ownRow(const QString &key, std::set<qint64> *taken);
    std::vector<Row> walkRows(qint64 after, int limit, std::optional<qint64> clockSecond);
    // A row at or before `after` from which the walk needs no row before it: one whose clock reading
    // has one instant and that starts its second. 0 for the first row of the file.
    qint64 walkStart(qint64 after);
    std::shared_ptr<db::Connection> m_con;
    std::unique_ptr<db::Connection> m_store; // the state store, for a row kept apart
    State m_state = State::InFile;
    qint64 m_fileRow = 0; // the file's own row when the acknowledged one was read
    QString m_problem;
    std::optional<db::Statement> m_rows, m_back, m_last;
    QString m_path;
    QStringList m_names; // the name of each value column after ID, Date, Time
    std::vector<int> m_valueColumns;
    QString m_identity;
    dbase::RowInstants m_instants;
    std::map<qint64, Walk> m_walked; // after each row handed out lately, so a row sent again keeps its time
    bool m_holding = false;
};

// A reading's time twice: the local time as written ("2026-12-16T01:02:03", milliseconds when the
// source has them) and the instant in UTC ("2026-12-15T22:02:03Z"), which stays apart in the hour
// that repeats when summer time ends.
struct ReadingTime {
    QString local;
    QString utc;
};

// A reading time of the program's clock (days since 30 Dec 1899, local), to the millisecond.
ReadingTime TimeOfReading(double days);

// A reading message: {"file": identity, "row": id, "time": UTC, "local": as written, "values": {name: value}};
// "file" and "row" are left out for a reading that is not recorded.
QByteArray ReadingMessage(const ReadingTime &time, const QString &file, qint64 row, const QStringList &names,
                          const std::vector<double> &values, const std::vector<bool> &present);

} // namespace Mqtt
