#pragma once
// The values of the display parameters in rows of the data file, as a reading gives them:
// Gain × stored value + Offset for a measured parameter, the formula for a computed one. They
// are worked out on copies, so that looking back at old rows leaves gValues and the formulas'
// running statistics of the live program as they are.

#include "platform/database.h"
#include "platform/vbarray.h"
#include "settings/formula.h"
#include "settings/parameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dbase {

class RowValues {
public:
    // Copies gValues and the formula records as they stand now; the formulas' running
    // statistics then go on in the copy, row after row.
    RowValues();

    // Called on each new row before its values are asked for.
    void nextRow() { ++m_row; }

    // The formulas' running statistics (count, sum, least, greatest) of formulas 1..n, to carry
    // a walk's state over to a later one; Restore takes what Save gave, Fresh starts them all
    // as at the first row of a file.
    struct Statistics {
        std::int32_t count = 0;
        double sum = 0, least = 0, most = 0;
    };
    std::vector<Statistics> SaveStatistics() const;
    void RestoreStatistics(const std::vector<Statistics> &saved);
    void FreshStatistics();

    // The value of display parameter p in the current row of `row` (a "SELECT *" of logData,
    // whose column p + 2 holds measured parameter p). A Null column is no value (NaN), and so is
    // a formula over one; a text that is no number raises. Each column is read once a row,
    // whichever curve or formula asks for it first.
    float value(const db::Recordset &row, int p)
    {
        // A column already read in this row (every curve asks after the first formula has had
        // the row's numbers read in one pass) costs its slot alone.
        if (p >= 1 && p <= gNumberOfParameters && std::size_t(p) < m_readInRow.size() && m_readInRow[std::size_t(p)] == m_row)
            return m_values[p];
        return valueRead(row, p);
    }

private:
    float valueRead(const db::Recordset &row, int p);
    float measured(const db::Recordset &row, int j);
    // Every measured column's number of the row in one pass, for rows whose formulas read them
    // all; a column that holds no number is left to measured, which says what is wrong when
    // (and only if) its value is asked for.
    void readNumbers(const db::Recordset &row);
    float formula(int k);

    // A formula's last values and result: a formula that keeps no running statistics gives the
    // same result for the same values, so a row whose values did not change is not worked out
    // again.
    struct Memo {
        bool known = false; // slots and keeps filled in
        bool keeps = true;  // may keep running statistics, or names slots not known: always worked out
        bool valid = false; // values and result hold the last evaluation
        std::vector<int> refSlots;
        std::vector<float> values;
        double result = 0;
        std::optional<Formula::PreparedFormula> held; // evaluates it
    };
    std::vector<Memo> m_memo;

    vb::VbArray<float> m_values;
    vb::VbArray<ParameterDefinition> m_statistics;
    // The row in which each measured column was last read into m_values.
    std::vector<unsigned> m_readInRow;
    unsigned m_row = 1;
    // The row in which every measured column was read: later formulas of the row skip the walk.
    unsigned m_allReadInRow = 0;
    // A formula was asked for: the rows after read their numbers in one pass.
    bool m_formulaAsked = false;
    unsigned m_numbersReadInRow = 0;
    std::vector<db::ColumnKind> m_kinds;
    std::vector<double> m_numbers;
};

} // namespace dbase
