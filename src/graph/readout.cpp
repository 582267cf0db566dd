/*
 * Finds the latest stored row at or before a time and turns it into one text line for each curve
 * of a graph slot. Read picks the row and must run before Lines, which otherwise gives every curve
 * the no-value text. Lines works out a parameter when a slot first asks for it and keeps it by
 * parameter number, so graphs sharing a parameter share the result until the next Read.
 */
#include "readout.h"

#include "datafile/rowvalues.h"

#include "datafile/history.h"
#include "platform/vb.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <cmath>

namespace Graph {

using dbase::RowValues;

QString NoValueText() { return getmsg(QStringLiteral("no value"), 28700); }

bool Readout::Read(db::Connection &con, double t, double joinSeconds)
{
    m_have = false;
    m_rowTime.reset();
    // Only the flags are cleared; old numbers stay in m_values but are not used until worked out
    // again.
    m_known.assign(m_known.size(), false);
    // One step back along the (Date, Time) index from t.
    m_row = con.query(QStringLiteral("SELECT * FROM \"logData\" WHERE (\"Date\", \"Time\") <= (?, ?) "
                                     "ORDER BY \"Date\" DESC, \"Time\" DESC LIMIT 1"),
                      {dbase::StoredDate(t), dbase::StoredTime(t)});
    if (!m_row.next())
        return false;
    const double at = dbase::RowDateTime(m_row.value(1).toString(), m_row.value(2).toString());
    // Ages are compared in whole seconds: with joinSeconds 10, a row 9 s old is used and one 10 s
    // old is refused.
    if (std::llround((t - at) * 86400.0) >= std::llround(joinSeconds))
        return false;
    m_rowTime = at;
    m_have = true;
    return true;
}

std::vector<ReadoutLine> Readout::Lines(int slot)
{
    std::vector<ReadoutLine> out;
    const int curves = gNumberOfCurves(slot);
    std::optional<RowValues> values;
    for (int c = 1; c <= curves; ++c) {
        const int p = gGraphParams(c, slot);
        const ParameterDefinition &d = gDisplayParameters[p];
        ReadoutLine line{d.name, QString(), d.units, d.color, true, 0, QString()};
        if (m_have) {
            if (std::size_t(p) >= m_values.size()) {
                m_values.resize(std::size_t(p) + 1);
                m_known.resize(std::size_t(p) + 1, false);
            }
            if (!m_known[std::size_t(p)]) {
                // Built at the first parameter not yet known, so a call answered wholly from kept
                // values builds none.
                if (!values)
                    values.emplace();
                float v = std::nanf("");
                try {
                    v = values->value(m_row, p);
                } catch (...) {
                    // A column that holds no number shows no value here; the page says what is wrong.
                }
                m_values[std::size_t(p)] = v;
                // Set after a failed conversion too, so the NaN is kept and the column is not
                // tried again for this row.
                m_known[std::size_t(p)] = true;
            }
            const float v = m_values[std::size_t(p)];
            if (!std::isnan(v)) {
                line.value = vb::Format(v, d.format);
                line.noValue = false;
                line.number = v;
                line.format = d.format;
            }
        }
        if (line.noValue)
            line.value = NoValueText();
        out.push_back(line);
    }
    return out;
}

} // namespace Graph
