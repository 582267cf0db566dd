#pragma once
// The data file as the outbox of the broker link: its recorded rows read in ID order after the last
// one the broker acknowledged, and that row kept in a table of the file's own ("PublishState",
// one row per broker and topic prefix), so a restart goes on where the link stopped. Recording
// writes rows through its own connection; this one only reads them (the file is in WAL mode).

#include "platform/database.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace Mqtt {

class Outbox {
public:
    struct Row {
        qint64 id = 0;
        QByteArray payload; // the reading message
    };

    // Opens the data file; raises an error naming it when it is missing or not a data file.
    void open(const QString &path);
    void close();
    bool isOpen() const { return m_con != nullptr; }
    QString path() const { return m_path; }

    // Up to limit rows with an ID above `after`, in ID order.
    std::vector<Row> rowsAfter(qint64 after, int limit);
    // The highest recorded ID, 0 for none.
    qint64 lastRow();
    // The parameters as the file describes them (names, units, scale), a retained message.
    QByteArray description();

    // The last row acknowledged by the broker of `key`, 0 when none was.
    qint64 acknowledged(const QString &key);
    // False when the file was busy; the caller tries again later.
    bool setAcknowledged(const QString &key, qint64 row);

private:
    std::shared_ptr<db::Connection> m_con;
    std::optional<db::Statement> m_rows, m_last;
    QString m_path;
    QStringList m_names; // the name of each value column after ID, Date, Time
    std::vector<int> m_valueColumns;
};

// A local time as ISO 8601 with its UTC offset: "2026-12-16T01:12:41+03:00".
QString IsoTime(const QDateTime &local);

// A reading message: {"time": ISO 8601 with UTC offset, "row": id (omitted when 0), "values": {name: value}}.
QByteArray ReadingMessage(const QDateTime &local, qint64 row, const QStringList &names, const std::vector<double> &values,
                          const std::vector<bool> &present);

} // namespace Mqtt
