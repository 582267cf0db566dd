#pragma once
// The whole time of a data file for the playback timeline, from the (Date, Time) index alone: its
// first and last row times, where rows were recorded (at the bar's resolution), and the first row
// at or after a time to play on from. Each answer costs a few index steps, whatever the file holds.

#include "platform/database.h"

#include <optional>
#include <utility>
#include <vector>

namespace dbase {

// The first and last row times; nothing for a file without rows.
std::optional<std::pair<double, double>> LogTimeSpan(db::Connection &con);

// For each of `parts` equal parts of [from, to): whether a row was recorded in it.
std::vector<bool> RecordedParts(db::Connection &con, double from, double to, int parts);

// The ID and time of the first row at or after `when` in time order; nothing after the last row.
struct RowPlace {
    qint64 id = 0;
    double time = 0;
};
std::optional<RowPlace> FirstRowFrom(db::Connection &con, double when);

} // namespace dbase
