#pragma once
// The alarm log a data file keeps beside its readings: one row per alarm, from its start to its
// end, with the worst value reached and when it was acknowledged. Files made before it have no
// such table and read as having no alarms.
//
//   AlarmLog "ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Parameter", "Units", "Kind" ('Low', 'High'
//            or 'Link'), "AlarmLimit" TEXT, "StartDate", "StartTime", "EndDate", "EndTime",
//            "AckDate", "AckTime" TEXT ('YYYY-MM-DD', 'HH:MM:SS'; NULL while not ended or not
//            acknowledged), "Extreme" REAL (NULL when no value was read)

#include "platform/database.h"

#include <QString>
#include <vector>

namespace AlarmTable {

inline const QString kTable = QStringLiteral("AlarmLog");

struct Row {
    qint64 id = 0; // 0 until written
    QString parameter, units;
    QString kind;  // "Low", "High" or "Link"
    QString limit; // the limit crossed, as the parameter holds it; empty for a link
    double start = 0, end = 0, acknowledged = 0; // date-times, 0 for none
    double extreme = 0;
    bool hasExtreme = false;
};

// The columns an alarm is shown and printed in.
enum Column { Parameter, Kind, Limit, Start, End, Worst, Acknowledged, ColumnCount };
// The text of a cell, as the windows show it and prints print it (dates with the month named in
// the user's language), and the column's title.
QString Text(const Row &row, int column);
QString Caption(int column);

// Writes the row: a new one when its id is 0 (the id is then set; the table is made first in a
// file that lacks it), else its end, acknowledgement and worst value into the row of that id
// (what it started with never changes).
void Write(db::Connection &con, Row &row);
// The alarms that were on at some time from `from` to `to` (date-times; both 0 for all), in the
// order they started. A file without the table gives none.
std::vector<Row> Read(db::Connection &con, double from = 0, double to = 0);

} // namespace AlarmTable
