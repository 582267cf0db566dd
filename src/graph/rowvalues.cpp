#include "rowvalues.h"

#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/translation.h"

#include <algorithm>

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
    switch (row.kind(j + 2)) {
    case db::ColumnKind::Null:
        vb::Raise(94, getmsg(QStringLiteral("The data file has no value in column %1"), 21150).arg(row.fieldName(j + 2)));
    case db::ColumnKind::Number: v = row.number(j + 2); break;
    case db::ColumnKind::Text: {
        const QVariant stored = row.value(j + 2);
        v = stored.typeId() == QMetaType::QString ? vb::CDbl(stored.toString()) : stored.toDouble();
        break;
    }
    }
    const ParameterDefinition &p = gDisplayParameters[j];
    slot = float(v * p.Gain + p.Offset);
    m_readInRow[std::size_t(j)] = m_row;
    return slot;
}

float RowValues::value(const db::Recordset &row, int p)
{
    if (p <= gNumberOfParameters)
        return measured(row, p);
    for (int j = 1; j <= gNumberOfParameters; ++j)
        measured(row, j);
    const int k = p - gNumberOfParameters;
    return float(Formula::FormulaValue(gFormulae[k], m_statistics[k], m_values));
}

} // namespace Graph
