#include "rowvalues.h"

#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/translation.h"

namespace Graph {

RowValues::RowValues() : m_values(gValues), m_statistics(gFormulaParameters) {}

float RowValues::measured(const db::Recordset &row, int j) const
{
    const QVariant stored = row.value(j + 2);
    if (stored.isNull())
        vb::Raise(94, getmsg(QStringLiteral("The data file has no value in column %1"), 21150).arg(row.fieldName(j + 2)));
    const double v = stored.typeId() == QMetaType::QString ? vb::CDbl(stored.toString()) : stored.toDouble();
    const ParameterDefinition &p = gDisplayParameters[j];
    return float(v * p.Gain + p.Offset);
}

float RowValues::value(const db::Recordset &row, int p)
{
    if (p <= gNumberOfParameters)
        return measured(row, p);
    for (int j = 1; j <= gNumberOfParameters; ++j)
        m_values[j] = measured(row, j);
    const int k = p - gNumberOfParameters;
    return float(Formula::FormulaValue(gFormulae[k], m_statistics[k], m_values));
}

} // namespace Graph
