/*
 * Answers three questions about the rows of logData by comparing their stored Date and Time texts
 * in SQL, and turns results back into day-based doubles. Bounds go the other way, through
 * StoredDate and StoredTime, so comparisons work at the resolution of those texts. No state is
 * held between calls beyond the connection passed in.
 */
#include "timeline.h"

#include "history.h"

#include <QVariantList>

namespace dbase {

namespace {

double timelineRowTime(const db::Recordset &rows, int dateColumn)
{
    // The time is taken from the column right after the date, so each query must select the two
    // side by side.
    return RowDateTime(rows.value(dateColumn).toString(), rows.value(dateColumn + 1).toString());
}

} // namespace

std::optional<std::pair<double, double>> LogTimeSpan(db::Connection &con)
{
    // The least date's least time and the greatest date's greatest: each a step into the index.
    db::Recordset first = con.queryKept(QStringLiteral("SELECT \"Date\", min(\"Time\") FROM \"logData\" WHERE \"Date\" = "
                                                       "(SELECT min(\"Date\") FROM \"logData\")"));
    // An aggregate over no rows still returns one row, holding NULL, so an empty table is caught
    // by the null test.
    if (!first.next() || first.value(0).isNull())
        return std::nullopt;
    const double from = timelineRowTime(first, 0);
    first.close();
    db::Recordset last = con.queryKept(QStringLiteral("SELECT \"Date\", max(\"Time\") FROM \"logData\" WHERE \"Date\" = "
                                                      "(SELECT max(\"Date\") FROM \"logData\")"));
    if (!last.next() || last.value(0).isNull())
        return std::nullopt;
    return std::make_pair(from, timelineRowTime(last, 0));
}

std::vector<bool> RecordedParts(db::Connection &con, double from, double to, int parts)
{
    std::vector<bool> out(std::size_t(std::max(parts, 0)), false);
    // Written as a negation so that a NaN bound also ends here, with every part false.
    if (parts <= 0 || !(to > from))
        return out;
    const QString sql = QStringLiteral("SELECT 1 FROM \"logData\" WHERE (\"Date\", \"Time\") >= (?, ?) AND "
                                       "(\"Date\", \"Time\") < (?, ?) LIMIT 1");
    const double part = (to - from) / parts;
    QString lowDate = StoredDate(from), lowTime = StoredTime(from);
    for (int k = 0; k < parts; ++k) {
        // The upper bound is exclusive, so the last part runs one second (1/86400 day) past `to`;
        // otherwise a row exactly at `to` would be missed.
        const double end = k + 1 == parts ? to + 1.0 / 86400 : from + part * (k + 1);
        const QString highDate = StoredDate(end), highTime = StoredTime(end);
        // A part shorter than a second has the bounds of its neighbour.
        if (highDate != lowDate || highTime != lowTime) {
            db::Recordset any = con.queryKept(sql, {lowDate, lowTime, highDate, highTime});
            out[std::size_t(k)] = any.next();
        } else if (k > 0) {
            out[std::size_t(k)] = out[std::size_t(k - 1)];
        }
        // Each part starts at the very texts the last one ended with, so no row falls between two.
        lowDate = highDate;
        lowTime = highTime;
    }
    return out;
}

std::optional<RowPlace> FirstRowFrom(db::Connection &con, double when)
{
    db::Recordset row = con.queryKept(QStringLiteral("SELECT \"ID\", \"Date\", \"Time\" FROM \"logData\" WHERE "
                                                     "(\"Date\", \"Time\") >= (?, ?) ORDER BY \"Date\", \"Time\" LIMIT 1"),
                                      {StoredDate(when), StoredTime(when)});
    if (!row.next())
        return std::nullopt;
    return RowPlace{row.value(0).toLongLong(), timelineRowTime(row, 1)};
}

} // namespace dbase
