#include "rowvalues.h"
#include "storednull.h"

#include "platform/vb.h"
#include "settings/formula.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dbase {

RowValues::RowValues() : m_values(gValues), m_statistics(gFormulaParameters), m_readInRow(std::size_t(std::max(m_values.UBound(), 0)) + 1, 0)
{
}

std::vector<RowValues::Statistics> RowValues::SaveStatistics() const
{
    std::vector<Statistics> out;
    for (int k = 1; k <= m_statistics.UBound(); ++k) {
        const ParameterDefinition &d = m_statistics[k];
        out.push_back({d.StatCount, d.StatSum, d.StatMin, d.StatMax});
    }
    return out;
}

void RowValues::RestoreStatistics(const std::vector<Statistics> &saved)
{
    for (int k = 1; k <= m_statistics.UBound(); ++k) {
        ParameterDefinition &d = m_statistics[k];
        if (std::size_t(k) > saved.size()) {
            d.resetStatistics();
            continue;
        }
        const Statistics &s = saved[std::size_t(k - 1)];
        d.StatCount = s.count;
        d.StatSum = s.sum;
        d.StatMin = s.least;
        d.StatMax = s.most;
    }
}

void RowValues::FreshStatistics()
{
    for (int k = 1; k <= m_statistics.UBound(); ++k)
        m_statistics[k].resetStatistics();
}

namespace {

// A column that holds no number: its text read as a number, or no value (NaN, as a live reading
// without one). Kept apart so that reading a number (every column of every row) costs no room
// for these.
[[gnu::noinline, gnu::cold]] double notNumber(const db::Recordset &row, int column, db::ColumnKind kind)
{
    if (kind == db::ColumnKind::Null)
        return std::numeric_limits<double>::quiet_NaN();
    const QVariant stored = row.value(column);
    return stored.typeId() == QMetaType::QString ? vb::CDbl(stored.toString()) : stored.toDouble();
}

} // namespace

float RowValues::measured(const db::Recordset &row, int j)
{
    float &slot = m_values[j]; // an index out of the table raises here
    if (m_readInRow[std::size_t(j)] == m_row)
        return slot;
    double v = 0;
    const db::ColumnKind kind = row.kindAndNumber(j + 2, v);
    if (kind != db::ColumnKind::Number)
        v = notNumber(row, j + 2, kind);
    // Another program's NULL value is no value.
    if (IsStoredNull(v))
        v = std::numeric_limits<double>::quiet_NaN();
    const ParameterDefinition &p = gDisplayParameters[j];
    slot = float(v * p.Gain + p.Offset);
    m_readInRow[std::size_t(j)] = m_row;
    return slot;
}

void RowValues::readNumbers(const db::Recordset &row)
{
    m_numbersReadInRow = m_row;
    // The columns there are, of parameters the table holds; any others raise when asked for.
    const int n = std::min({int(gNumberOfParameters), row.fieldCount() - 3, m_values.UBound(), int(m_readInRow.size()) - 1,
                            gDisplayParameters.UBound()});
    if (n <= 0 || m_values.LBound() > 1 || gDisplayParameters.LBound() > 1)
        return;
    m_kinds.resize(std::size_t(n));
    m_numbers.resize(std::size_t(n));
    row.kindsAndNumbers(3, n, m_kinds.data(), m_numbers.data());
    // Another program's NULL value is left to measured, which reads it as no value.
    ReadingKinds(n, m_kinds.data(), m_numbers.data());
    for (int j = 1; j <= n; ++j) {
        if (m_kinds[std::size_t(j - 1)] != db::ColumnKind::Number || m_readInRow[std::size_t(j)] == m_row)
            continue;
        const ParameterDefinition &p = gDisplayParameters[j];
        m_values[j] = float(m_numbers[std::size_t(j - 1)] * p.Gain + p.Offset);
        m_readInRow[std::size_t(j)] = m_row;
    }
}

float RowValues::valueRead(const db::Recordset &row, int p)
{
    if (m_formulaAsked && m_numbersReadInRow != m_row)
        readNumbers(row);
    if (p <= gNumberOfParameters)
        return measured(row, p);
    m_formulaAsked = true;
    if (m_allReadInRow != m_row) {
        const std::size_t read = m_readInRow.size();
        // A walk may select only the columns its formulas name.
        const int held = std::min(int(gNumberOfParameters), row.fieldCount() - 3);
        for (int j = 1; j <= held; ++j)
            if (std::size_t(j) >= read || m_readInRow[std::size_t(j)] != m_row)
                measured(row, j);
        m_allReadInRow = m_row;
    }
    return formula(p - gNumberOfParameters);
}

float RowValues::formula(int k)
{
    if (k < 0)
        return float(Formula::FormulaValue(gFormulae[k], m_statistics[k], m_values)); // raises as it did
    if (std::size_t(k) >= m_memo.size())
        m_memo.resize(std::size_t(k) + 1);
    Memo &memo = m_memo[std::size_t(k)];
    const QString &text = gFormulae[k];
    if (!memo.known) {
        // Only average, maximum and minimum keep statistics; values add digits, signs and "E"
        // to the text but none of these names.
        const QString lower = text.toLower();
        memo.keeps = lower.contains(QLatin1String("avg")) || lower.contains(QLatin1String("max")) ||
                     lower.contains(QLatin1String("min")) || !Formula::FormulaResolves(text);
        memo.refSlots = Formula::FormulaSlots(text);
        memo.values.assign(memo.refSlots.size(), 0.0f);
        memo.held.emplace(text);
        memo.known = true;
    }
    // A formula over a value the row does not hold has none itself (a slot beyond the values,
    // which only a formula that keeps statistics may name here, holds none to miss).
    const bool noValue = memo.keeps ? std::any_of(memo.refSlots.begin(), memo.refSlots.end(),
                                                  [&](int s) { return m_values.contains(s) && std::isnan(m_values[s]); })
                                    : std::any_of(memo.refSlots.begin(), memo.refSlots.end(), [&](int s) { return std::isnan(m_values[s]); });
    if (noValue)
        return std::numeric_limits<float>::quiet_NaN();
    if (memo.keeps)
        return float(memo.held->Value(m_statistics[k], m_values));
    bool same = memo.valid;
    for (std::size_t i = 0; same && i < memo.refSlots.size(); ++i)
        same = std::bit_cast<std::uint32_t>(m_values[memo.refSlots[i]]) == std::bit_cast<std::uint32_t>(memo.values[i]);
    if (same)
        return float(memo.result);
    memo.valid = false;
    const double r = memo.held->Value(m_statistics[k], m_values);
    bool finite = true;
    for (std::size_t i = 0; i < memo.refSlots.size(); ++i) {
        memo.values[i] = m_values[memo.refSlots[i]];
        finite = finite && std::isfinite(memo.values[i]);
    }
    memo.result = r;
    memo.valid = finite;
    return float(r);
}

} // namespace dbase
