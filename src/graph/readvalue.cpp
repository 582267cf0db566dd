#include "readvalue.h"
#include "datafile/storednull.h"

#include "graphpage.h"

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <cmath>
#include <limits>
#include <utility>

namespace Graph {

namespace {

// A recorded field as a Single; an empty (NULL) field is no value (NaN), as a live reading without one.
float fieldSingle(const QVariant &v)
{
    // Another program's NULL value (-999.25) is no value too.
    if (dbase::IsNoValue(v))
        return std::numeric_limits<float>::quiet_NaN();
    if (v.typeId() == QMetaType::QString)
        return vb::CSng(v.toString());
    return vb::CSng(v.toDouble());
}

// The newest values as they were when the scope began, whatever happens inside it.
class ScratchValues {
public:
    ScratchValues() : m_saved(gValues) {}
    ~ScratchValues() { gValues = std::move(m_saved); }
    ScratchValues(const ScratchValues &) = delete;
    ScratchValues &operator=(const ScratchValues &) = delete;

private:
    vb::VbArray<float> m_saved;
};

} // namespace

std::optional<double> ReadBackTime(const GraphPage &page, double y)
{
    const double r = std::floor(y / vb::CDbl(gPixelDivide));
    if (!page.LiveView)
        return page.HistoryFrom + r * gSampleDays;
    if (page.FormUpdatedTime == 0)
        return std::nullopt;
    const double t = page.FormUpdatedTime + r * gSampleDays;
    // Compared in whole seconds, as the times are shown and stored.
    if (std::floor(t * 86400.0 + 0.5) > std::floor(Clock::Now() * 86400.0 + 0.5))
        return std::nullopt;
    return t;
}

std::optional<double> RecordedValue(db::Connection &con, double t, int p)
{
    db::Recordset rs = con.query(
        QStringLiteral("SELECT * FROM \"logData\" WHERE \"Date\" = ? AND \"Time\" = ? ORDER BY \"ID\" ASC LIMIT 1"),
        {vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(t, QStringLiteral("hh:mm:ss"))});
    if (!rs.next())
        return std::nullopt;
    const int n = gNumberOfParameters;
    if (p <= n)
        return fieldSingle(rs.value(p + 2));

    // A formula over this row's measured values, evaluated without touching the live ones.
    const ScratchValues keep;
    for (int j = 1; j <= n; ++j)
        gValues[j] = fieldSingle(rs.value(j + 2));
    if (Formula::ReadsNoValue(gFormulae[p - n], gValues))
        return std::numeric_limits<double>::quiet_NaN();
    ParameterDefinition statistics = gFormulaParameters[p - n];
    return Formula::FormulaValue(gFormulae[p - n], statistics);
}

ReadBackTip ReadValueAt(const GraphPage &page, double y, int p)
{
    const std::optional<double> t = ReadBackTime(page, y);
    const std::shared_ptr<db::Connection> con = dbase::State().m_MainCon;
    if (!t || !con)
        return {ReadBackTip::Action::Clear, QString()};
    const std::optional<double> v = RecordedValue(*con, *t, p);
    if (!v)
        return {};
    const ParameterDefinition &r = gDisplayParameters[p];
    // A row without a value shows none, as the value label does.
    return {ReadBackTip::Action::Show, r.name + getmsg(QStringLiteral(" at "), 188) + vb::FormatDate(*t, QStringLiteral("hh:mm:ss")) +
                                           QStringLiteral(" : ") + (std::isnan(*v) ? QString() : vb::Format(*v, r.format))};
}

} // namespace Graph
