/*
 * Works out display parameters from recorded rows: measured ones from their column, formulas from
 * the row's measured values. The row number m_row guards the converted values, so a column is
 * converted once per row however many curves use it. Formula results can outlast a row, being
 * reused while their inputs stay the same.
 */
#include "rowvalues.h"

#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/translation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Graph {

RowValues::RowValues() : m_values(gValues), m_statistics(gFormulaParameters), m_readInRow(std::size_t(std::max(m_values.UBound(), 0)) + 1, 0)
{
}

float RowValues::measured(const db::Recordset &row, int j)
{
    float &slot = m_values[j]; // an index out of the table raises here
    if (m_readInRow[std::size_t(j)] == m_row)
        return slot;
    double v = 0;
    // Parameter j is in column j + 2, so parameter 1 is read from column 3.
    switch (row.kindAndNumber(j + 2, v)) {
    case db::ColumnKind::Null:
        vb::Raise(94, getmsg(QStringLiteral("The data file has no value in column %1"), 21150).arg(row.fieldName(j + 2)));
    case db::ColumnKind::Number: break;
    case db::ColumnKind::Text: {
        const QVariant stored = row.value(j + 2);
        v = stored.typeId() == QMetaType::QString ? vb::CDbl(stored.toString()) : stored.toDouble();
        break;
    }
    }
    const ParameterDefinition &p = gDisplayParameters[j];
    // Scaled as double, then narrowed: a stored 3.5 with Gain 2 and Offset 1 gives 8.
    slot = float(v * p.Gain + p.Offset);
    // Marked only after the conversion succeeded, so a column that raises is not taken as read.
    m_readInRow[std::size_t(j)] = m_row;
    return slot;
}

float RowValues::value(const db::Recordset &row, int p)
{
    if (p <= gNumberOfParameters)
        return measured(row, p);
    // Every measured column is converted before a formula runs, so an empty one raises even if the
    // formula does not use it.
    if (m_allReadInRow != m_row) {
        for (int j = 1; j <= gNumberOfParameters; ++j)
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
        // Formulas with running statistics must see each evaluation, so their results are never
        // reused; nor are those of text that does not resolve.
        memo.keeps = lower.contains(QLatin1String("avg")) || lower.contains(QLatin1String("max")) ||
                     lower.contains(QLatin1String("min")) || !Formula::FormulaResolves(text);
        if (!memo.keeps)
            memo.refSlots = Formula::FormulaSlots(text);
        memo.values.assign(memo.refSlots.size(), 0.0f);
        memo.known = true;
    }
    if (memo.keeps)
        return float(Formula::FormulaValue(text, m_statistics[k], m_values));
    bool same = memo.valid;
    // Bits are compared, so 0 and -0 count as different inputs. A formula without inputs matches
    // once it has a valid result.
    for (std::size_t i = 0; same && i < memo.refSlots.size(); ++i)
        same = std::bit_cast<std::uint32_t>(m_values[memo.refSlots[i]]) == std::bit_cast<std::uint32_t>(memo.values[i]);
    if (same)
        return float(memo.result);
    // Cleared first, so an evaluation that raises leaves no result to reuse.
    memo.valid = false;
    const double r = Formula::FormulaValue(text, m_statistics[k], m_values);
    bool finite = true;
    for (std::size_t i = 0; i < memo.refSlots.size(); ++i) {
        memo.values[i] = m_values[memo.refSlots[i]];
        finite = finite && std::isfinite(memo.values[i]);
    }
    memo.result = r;
    // With a NaN or infinite input the result is returned but not reused.
    memo.valid = finite;
    return float(r);
}

} // namespace Graph
