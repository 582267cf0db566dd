#pragma once
// One reading as a record of the wellsite transfer format (Level 0): "&&", the date "0105YYMMDD"
// and time "0106HHMMSS" of the second the reading fell in (cut, as its row bears it), one line
// per mapped parameter in code order (the code in four digits, then the value as the parameter
// shows it, C locale), then "!!"; every line ends in CR LF. A parameter without a value is left
// out of the record: a receiver keeps its own rule for a missing item, and no number stands for a
// reading that was not there.

#include "settings/witsout.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace WitsOut {

struct Line {
    int code = 0;
    QString value; // empty: no value, the item is left out
};

// The record of lines already in code order.
QByteArray MakeRecord(double readingTime, const std::vector<Line> &lines);

// The value text of a number in the format (vb::Format) without thousands separators; empty for
// NaN.
QString ValueText(double value, const QString &format);

// The record of the reading now in gValues, formatted as gDisplayParameters shows each entry.
// An entry past gDisplayParameterCount is left out.
QByteArray RecordOfReading(double readingTime, const std::vector<Mapping> &items);

} // namespace WitsOut
