#pragma once
// The readout across graphs: the values every curve had at one time, read from the data file's
// row at that time (the latest at or before it, if no older than the gap that breaks a curve).

#include "platform/database.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Graph {

struct ReadoutLine {
    QString name, value, units; // value "no value" where the reading had none
    std::int32_t color = 0;
    bool noValue = false;
    // The value and its format, for a box that fits value into its width.
    double number = 0;
    QString format;
};

class Readout {
public:
    // Reads the row for time t. False where the file holds no row from `joinSeconds` before t up
    // to t (a gap in the recording): every curve then shows no value.
    bool Read(db::Connection &con, double t, double joinSeconds);
    // The time of the row read.
    std::optional<double> RowTime() const { return m_rowTime; }
    // The lines of graph slot s's curves, curve 1 first.
    std::vector<ReadoutLine> Lines(int slot);

private:
    db::Recordset m_row;
    bool m_have = false;
    std::optional<double> m_rowTime;
    std::vector<float> m_values; // by display parameter, worked out on demand
    std::vector<bool> m_known;
};

// The text a readout shows for a curve without a value.
QString NoValueText();

} // namespace Graph
