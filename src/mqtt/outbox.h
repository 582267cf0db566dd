#pragma once
// The data file as the outbox of the broker link: its recorded rows read in ID order after the last
// one the broker acknowledged, and that row kept, so a restart goes on where the link stopped.
// The file being recorded keeps it in a table of its own ("PublishState", one row per broker and
// topic prefix); recording writes rows through its own connection and this one only reads them
// (the file is in WAL mode). Any other file (`kora --publish`) is only read, never written: its
// row is kept apart, in the user's state folder (PublishStateStore), starting from the file's own
// row when it has one. Every message names the file by its identity (datafile/fileidentity.h):
// row numbers count in their file only.

#include "platform/database.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace Mqtt {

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

    // Opens the data file; raises an error naming it when it is missing or not a data file. A file
    // whose row is kept apart is opened read-only.
    void open(const QString &path, State state = State::InFile);
    void close();
    bool isOpen() const { return m_con != nullptr; }
    QString path() const { return m_path; }

    // Up to limit rows with an ID above `after`, in ID order.
    std::vector<Row> rowsAfter(qint64 after, int limit);
    // The highest recorded ID, 0 for none.
    qint64 lastRow();
    // The parameters as the file describes them (names, units, scale), a retained message.
    QByteArray description();
    // The file's identity, as every reading message names it.
    QString identity() const { return m_identity; }

    // The last row acknowledged by the broker of `key`, 0 when none was.
    qint64 acknowledged(const QString &key);
    // False when the file (or the store) was busy or cannot be written, said by keptProblem();
    // the caller tries again later.
    bool setAcknowledged(const QString &key, qint64 row);
    QString keptProblem() const { return m_problem; }

private:
    qint64 ownRow(const QString &key);
    std::shared_ptr<db::Connection> m_con;
    std::unique_ptr<db::Connection> m_store; // the state store, for a row kept apart
    State m_state = State::InFile;
    qint64 m_fileRow = 0; // the file's own row when the acknowledged one was read
    QString m_problem;
    std::optional<db::Statement> m_rows, m_last;
    QString m_path;
    QStringList m_names; // the name of each value column after ID, Date, Time
    std::vector<int> m_valueColumns;
    QString m_identity;
};

// A reading's time twice: the local time as written ("2026-12-16T01:02:03", milliseconds when the
// source has them) and the instant in UTC ("2026-12-15T22:02:03Z"), which stays apart in the hour
// that repeats when summer time ends.
struct ReadingTime {
    QString local;
    QString utc;
};

// Local times in the order they were taken, into UTC. A local time that occurs twice (the hour
// that repeats when summer time ends) is the first occurrence unless the time before it was
// already past that one: then it is the second.
class LocalToUtc {
public:
    ReadingTime operator()(const QDate &date, const QTime &time, bool milliseconds);
    void reset() { m_previous.reset(); }

private:
    std::optional<qint64> m_previous; // ms since the epoch
};

// A reading time of the program's clock (days since 30 Dec 1899, local), to the millisecond.
ReadingTime TimeOfReading(double days);

// A reading message: {"file": identity, "row": id, "time": UTC, "local": as written, "values": {name: value}};
// "file" and "row" are left out for a reading that is not recorded.
QByteArray ReadingMessage(const ReadingTime &time, const QString &file, qint64 row, const QStringList &names,
                          const std::vector<double> &values, const std::vector<bool> &present);

} // namespace Mqtt
