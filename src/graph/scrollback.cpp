// The history view of a graph window: the scroll bar of minutes, a page drawn again from the
// data file's rows while live drawing goes on into the hidden pictures, and the way back.

#include "graphpage.h"

#include "globals.h"
#include "pageparts.h"
#include "pagetrap.h"
#include "datafile/rowvalues.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace Graph {

using dbase::RowValues;

namespace {

constexpr double kDaySeconds = 86400.0;

// The span of one page in days: as many seconds as a live page covers.
double pageSpan()
{
    if (gTimeDivisions == 0)
        gTimeDivisions = vb::CDbl(gMaximumTime) / (vb::CDbl(gPixelDivide) * vb::CDbl(gPixelsLength) * 2);
    return gSampleSeconds * vb::CDbl(gPixelsLength) * gTimeDivisions * 2 / kDaySeconds;
}

// `to` sized as `from`, cleared, and given its whole image.
void setAside(Canvas &from, Canvas &to)
{
    to.Resize(from.Width(), from.Height());
    to.Cls();
    CopyWholePicture(from, to);
}

} // namespace

void GraphPage::VScroll1_Change()
{
    Trap trap(m_host, "VScroll1_Change");
    bool active = false;
    trap([&] { active = MainWindowLink::SaveData() || dbase::State().bAtPlayBack; });
    if (!active || ScrollBySystem)
        return;
    double start = 0;
    trap([&] {
        const int v = VScroll1.Value;
        // Position 0 starts at the first time itself; the others on whole minutes after it.
        start = v > 0 ? dbase::WholeMinute(gFileStartTime) + v / 1440.0 : gFileStartTime;
    });
    trap([&] {
        scrolltoresize = start + pageSpan();
        scrollfromresize = start;
    });
    trap([&] { PlotScrolledGraph(start); });
}

void GraphPage::PlotScrolledGraph(double FromTime)
{
    Trap trap(m_host, "PlotScrolledGraph");
    if (VScroll1.Value < VScroll1.Max) {
        if (LiveView) {
            // The live page and its time column go on in the hidden pictures.
            trap([&] { setAside(required(m_pic.Pic2), required(m_pic.Picture2)); });
            trap([&] { setAside(required(m_pic.Picture3), required(m_pic.Pic3_Hidden)); });
            trap([&] {
                PlotTarget = m_pic.Picture2;
                TimeTarget = m_pic.Pic3_Hidden;
            });
        }
        trap([&] { LiveView = false; });
        double end = 0;
        trap([&] { end = FromTime + pageSpan(); });
        trap([&] { Picture2_Update2(FromTime, end); });
        trap([&] { PlotOldData(FromTime, end); });
        trap([&] { HistoryFrom = FromTime; });
        return;
    }
    if (!LiveView) {
        // The live page is drawn again from the file; only its time column is taken back.
        trap([&] { m_host.Form_Resize(); });
        trap([&] {
            Canvas &p3 = required(m_pic.Picture3);
            p3.Cls();
            CopyWholePicture(required(m_pic.Pic3_Hidden), p3);
        });
        trap([&] {
            PlotTarget = m_pic.Pic2;
            TimeTarget = m_pic.Picture3;
        });
        trap([&] { scrollToEndBySystem(); });
    }
    trap([&] { LiveView = true; });
}

void GraphPage::drawHistoryPage(Trap &trap)
{
    struct Quiet {
        bool &flag;
        bool was;
        ~Quiet() { flag = was; }
    } quiet{m_quiet, std::exchange(m_quiet, true)};
    double end = 0;
    trap([&] { end = HistoryFrom + pageSpan(); });
    trap([&] { Picture2_Update2(HistoryFrom, end); });
    trap([&] { PlotOldData(HistoryFrom, end); });
}

void GraphPage::PlotOldData(double FromTime, double ToTime)
{
    Trap trap(m_host, "PlotOldData", m_quiet);
    db::Recordset rows;
    trap([&] { rows = dbase::LogRowsBetween(mainConnection(), FromTime, ToTime); });
    if (rows.isOpen())
        replotRows(&trap, rows, FromTime, ToTime, false);
    trap([&] { rows.close(); });
}

void GraphPage::PlotOldDataFrom(double fromTime, double toTime)
{
    db::Recordset rows = dbase::LogRowsFrom(mainConnection(), fromTime, toTime);
    replotRows(nullptr, rows, fromTime, toTime, true);
}

void GraphPage::replotRows(Trap *trap, db::Recordset &rows, double FromTime, double ToTime, bool openEnded)
{
    const auto run = [trap](const auto &step) {
        if (trap)
            (*trap)(step);
        else
            step();
    };
    // Copies of gValues and of the formulas' statistics: a replot changes nothing of the live run.
    RowValues values;
    const long long end = secondsOf(ToTime);
    int curves = 0;
    run([&] { curves = gNumberOfCurves(formIndex); });
    // Each curve's rows are reduced to the picture's pixel rows as they come.
    std::vector<std::unique_ptr<ReplotCurve>> drawn;
    bool first = true;
    bool more = false;
    run([&] {
        more = false;
        more = rows.next();
    });
    while (more && !(trap && trap->cancelled())) {
        double t = 0;
        run([&] {
            std::string_view date, time;
            std::optional<double> stored;
            if (rows.textBytes(1, date) && rows.textBytes(2, time))
                stored = dbase::StoredDateTime(date, time);
            t = stored ? *stored : dbase::RowDateTime(rows.value(1).toString(), rows.value(2).toString());
        });
        // The open-ended replot does not start on a row after the window.
        if (first && openEnded && secondsOf(t) > end)
            break;
        run([&] {
            if (first) {
                ReplotTopTime = dbase::WholeMinute(FromTime);
                for (int k = 1; k <= curves; ++k) {
                    const ParameterDefinition &d = gDisplayParameters[gGraphParams(k, formIndex)];
                    drawn.push_back(std::make_unique<ReplotCurve>(*this, d.min, d.max, d.color, d.Wrapping));
                }
                first = false;
            }
            values.nextRow();
            const ReplotCurve::Place place = ReplotCurve::PlaceOf(*this, t);
            for (int k = 1; k <= curves && k <= int(drawn.size()); ++k)
                drawn[std::size_t(k - 1)]->Add(place, values.value(rows, gGraphParams(k, formIndex)));
        });
        // A row on the window's end is the last; events waiting meanwhile run once.
        if (secondsOf(t) == end) {
            for (auto &curve : drawn)
                curve->End();
            QCoreApplication::processEvents();
            return;
        }
        // The row after the window is drawn to, then the replot ends.
        if (secondsOf(t) > end)
            break;
        run([&] {
            more = false;
            more = rows.next();
        });
    }
    for (auto &curve : drawn)
        curve->End();
}

} // namespace Graph
