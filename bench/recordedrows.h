#pragma once
// The rows a recording benchmark appended, read back from its data file on a connection of their
// own, against what should be there.

#include "platform/database.h"

#include <QString>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

// `rows` rows in logData; row n (from 1) dated from dates(n).first to dates(n).second, as stored
// ("YYYY-MM-DD HH:MM:SS" texts sort as the moments do), and holding value(n, j) in the column of
// device parameter j = 1..parameters (to a millionth). Only the rows `looked(n)` takes are read
// for their dates and values (all when none is given). Empty when so, else the first difference.
inline std::string RecordedRowsFault(const QString &path, int rows, int parameters,
                                     const std::function<std::pair<QString, QString>(int n)> &dates,
                                     const std::function<double(int n, int j)> &value, const std::function<bool(int n)> &looked = {})
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    const int count = con.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt();
    if (count != rows)
        return "the data file holds " + std::to_string(count) + " rows, not " + std::to_string(rows);
    int n = 0;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
        if (++n; looked && !looked(n))
            continue;
        const auto [from, to] = dates(n);
        const QString when = rs.value(1).toString() + u' ' + rs.value(2).toString();
        if (when < from || when > to)
            return "row " + std::to_string(n) + " is dated " + when.toStdString() + ", not " + from.toStdString();
        for (int j = 1; j <= parameters; ++j) {
            const double want = value(n, j);
            if (rs.value(j + 2).isNull() || std::fabs(rs.value(j + 2).toDouble() - want) > 1e-6 * std::fabs(want))
                return "row " + std::to_string(n) + ", parameter " + std::to_string(j) + ": " +
                       rs.value(j + 2).toString().toStdString() + " recorded, " + std::to_string(want) + " expected";
        }
    }
    return {};
}
