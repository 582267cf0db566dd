#pragma once
// Reading a time window back from the data file: the logData rows and the stored comments
// between two times. Rows are selected on the (Date, Time) index with the bounds bound as the
// file's own texts, so a window costs the rows it holds, not the length of the file.

#include "platform/database.h"

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbase {

// The stored texts of a date-time: Date "YYYY-MM-DD" and Time "HH:MM:SS".
QString StoredDate(double when);
QString StoredTime(double when);
// Local wall-clock readings into instants, the zone's offsets looked up once a minute of the clock
// (a change of offset takes effect at a whole minute).
class WallClock {
public:
    // The instants (ms since the epoch) a reading of the wall clock (its figures as if UTC, ms) may
    // stand for, earliest first: one; two in the hour that repeats when summer time ends; none in
    // the hour skipped when it starts.
    const std::vector<qint64> &instants(qint64 wallMs);
    // The instant it stands for: when it has two, the first that does not lie before the reading
    // before it (`previous`, allowing for a clock set back by hand a little), so the rows' order
    // tells the repeated hour's second pass from its first.
    qint64 instant(qint64 wallMs, std::optional<qint64> previous);

private:
    qint64 m_minute = std::numeric_limits<qint64>::min();
    std::vector<qint64> m_offsets; // ms, of the minute looked up last
    std::vector<qint64> m_instants;
};

// A row's Date and Time as one date-time, to the second. Dates of files converted from older
// ones may read "dd-mmm-yyyy"; a text that is no date or time raises type mismatch.
double RowDateTime(const QString &date, const QString &time);
// The same read from the texts' bytes when they are the stored forms exactly ("YYYY-MM-DD",
// "HH:MM:SS", digits where digits go) and a real date and time; nothing otherwise, and the caller
// reads them as RowDateTime does. A month's page reads millions of rows.
std::optional<double> StoredDateTime(std::string_view date, std::string_view time);
// StoredDateTime over the rows of one walk, which hold the same date for a day's rows: the day
// of the last date read is kept and only the time is read while the date stays the same.
class StoredDateTimes {
public:
    std::optional<double> operator()(std::string_view date, std::string_view time);

private:
    char m_date[10] = {};
    double m_day = 0;
    bool m_known = false;
};
// Readings the data file keeps within one second (it keeps whole seconds) are spaced evenly
// through it in the order recorded: reading k (from 0) of the n sharing a second lies k/n s into
// it. Its place as written after the second: "" for a reading alone in its second, else "." and
// the decimals that tell n readings apart (at least 3), rounded half to even.
std::string SecondFraction(qint64 k, qint64 n);
// The date-time cut down to its whole minute (seconds 00).
double WholeMinute(double when);

// logData rows, all columns, in ID order, from the minute of `from` to the minute of `to`, both
// included.
db::Recordset LogRowsBetween(db::Connection &con, double from, double to);
// logData rows for a walk from the minute of `from` that ends on its first row after `to` (to the
// second): every row at or after that minute, in ID order, from the lowest ID whose time lies
// between the two up to the first row after the highest one. Up to its first row past `to` a walk
// sees the rows a read of every row from `from` on gave, equal times and a clock set back alike;
// only where rows recorded before the window hold a later time than `to` (the clock set back
// across a gap) does it start on the window's own first row instead of ending on such a row.
// The window is found on the (Date, Time) index (one holding the file's first and last rows takes
// their IDs without reading it) and the rows read by ID: it costs its own rows.
db::Recordset LogRowsFrom(db::Connection &con, double from, double to);
// The same rows holding only ID, Date and Time and then the named columns: SQLite takes apart
// only what the walk reads. An empty name holds its place with no value.
db::Recordset LogRowsFrom(db::Connection &con, double from, double to, const QStringList &columns);

// SummaryReport rows, all columns, in the order the table keeps them, with the same bounds.
db::Recordset CommentRowsBetween(db::Connection &con, double from, double to);
db::Recordset CommentRowsFrom(db::Connection &con, double from);
// The column of a summary row that holds its comment: the one named "Comments" in the current
// language, or else the last one, which is where a comment is written.
int CommentField(const db::Recordset &rows);

} // namespace dbase
