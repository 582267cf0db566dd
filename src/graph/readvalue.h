#pragma once
// Reading a curve's value back from the data file for the time under the mouse on a graph page:
// the row recorded in that second (the oldest when there are several), the parameter's field as
// recorded, or its formula evaluated over the row's measured values.

#include <QString>

#include <optional>

namespace db {
class Connection;
}

namespace Graph {

class GraphPage;

// What the plot's tool tip does after a mouse move.
struct ReadBackTip {
    enum class Action {
        Clear, // no time to read (past the present, nothing plotted yet, no data file)
        Keep,  // no row in that second: the last tip stays
        Show,
    };
    Action action = Action::Keep;
    QString text;
};

// The time of the sample row under y (the plot's vertical units) on the page: from the live
// page's top, or from the history window's start. Empty for a live page with nothing plotted
// yet or a row later than the present.
std::optional<double> ReadBackTime(const GraphPage &page, double y);

// The value display parameter p had in the second of t, read on `con`; empty when no row was
// recorded in that second. A formula parameter is evaluated over the row's measured values on
// a scratch copy: the newest values (gValues) and the formula's running statistics are left as
// they were. Query and evaluation errors are raised.
std::optional<double> RecordedValue(db::Connection &con, double t, int p);

// The whole read-back for a mouse at y over the page, for display parameter p, on the open
// data file: "name at hh:mm:ss : value" in the parameter's number format.
ReadBackTip ReadValueAt(const GraphPage &page, double y, int p);

} // namespace Graph
