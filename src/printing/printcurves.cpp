#include "printgraphpage.h"

#include "printtrap.h"

#include "graph/globals.h"
#include "platform/canvas.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/graphslots.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace PrintGraph {

namespace {
constexpr double kSecondsPerDay = 86400.0;
// Rows this far apart or more are not joined.
constexpr long long kGapSeconds = 100;
// A curve on paper is a fortieth of an inch wide; on the preview 3 pixels, its wrapped copies 4.
constexpr double kPaperLineInches = 0.025;
constexpr int kPreviewLine = 3;
constexpr int kPreviewWrapLine = 4;
// A segment that crosses its scale more often than this draws the copies at both of its ends
// only: more could not be told apart on the page.
constexpr long long kMostWrapCopies = 200;
} // namespace

void PrintGraphPage::ClipLine(double &x0, double &x1, double &x2, double &y1, double &y2, double &xmax)
{
    if (x1 < x0 && x2 < x0) {
        x1 = x0;
        x2 = x0;
        return;
    }
    if (x1 > xmax && x2 > xmax) {
        x1 = xmax;
        x2 = xmax;
        return;
    }
    if (x1 < x0) {
        y1 = (y1 - y2) * (x2 - x0) / (x2 - x1) + y2;
        x1 = x0;
    }
    if (x2 < x0) {
        y2 = (y1 - y2) * (x2 - x0) / (x2 - x1) + y2;
        x2 = x0;
    }
    if (x1 > xmax) {
        y1 = (y1 - y2) * (x2 - xmax) / (x2 - x1) + y2;
        x1 = xmax;
    }
    if (x2 > xmax) {
        y2 = (y1 - y2) * (x2 - xmax) / (x2 - x1) + y2;
        x2 = xmax;
    }
}

namespace {

// Where the curves go on the destination: page units on paper and on the preview alike, widths
// in device pixels.
struct PlotArea {
    double x0 = kValueLeft, xmax = kValueRight;
    double top = 0, bottom = 0;
    double start = 0, span = 0;
    int width = kPreviewLine, wrapWidth = kPreviewWrapLine;
    // Device pixel rows per page unit down the time axis; 0 when the surface does not say.
    double rowsPerUnit = 0;

    double y(double t) const { return top + (bottom - top) * (t - start) / span; }
    std::int64_t row(double t) const
    {
        const double r = std::floor(y(t) * rowsPerUnit + 0.5);
        return std::isfinite(r) && std::fabs(r) < 1e15 ? std::int64_t(r) : 0;
    }
};

// A curve's scale on the value area.
struct CurveScale {
    double lo = 0, range = 0;
    bool flat = false;    // no width: the curve runs down the left edge
    bool wrapping = false; // and the scale has width
};

CurveScale curveScale(float MinV, float MaxV, bool Wrapping)
{
    CurveScale c;
    c.lo = MinV;
    c.range = double(MaxV) - double(MinV);
    c.flat = !(c.range > 0);
    c.wrapping = Wrapping && !c.flat;
    return c;
}

// The pieces that draw the step from (a, y1) to (b, y2): the step clipped to the value area, and
// for a wrapping curve its copies shifted by whole ranges that reach into the scale.
// `piece(x1, y1, x2, y2, copy)` receives each.
template <class Piece>
void stepPieces(const PlotArea &g, const CurveScale &c, double a, double b, double y1, double y2, Piece &&piece)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    auto xOf = [&](double v) { return c.flat ? g.x0 : g.x0 + (g.xmax - g.x0) * (v - c.lo) / c.range; };
    auto one = [&](double va, double vb, bool copy) {
        double x0 = g.x0, xmax = g.xmax;
        double x1 = xOf(va), x2 = xOf(vb), ya = y1, yb = y2;
        // Wholly beyond an edge, a wrapping curve is shown by its copies alone: the screen draws
        // such a step off its plot, not along the edge.
        if (c.wrapping && ((x1 > xmax && x2 > xmax) || (x1 < x0 && x2 < x0)))
            return;
        PrintGraphPage::ClipLine(x0, x1, x2, ya, yb, xmax);
        piece(x1, ya, x2, yb, copy);
    };
    one(a, b, false);
    if (!c.wrapping)
        return;
    const double hi = c.lo + c.range;
    const double least = std::min(a, b), most = std::max(a, b);
    const double kHigh = std::ceil((most - c.lo) / c.range) - 1; // a − k·range still above lo
    const double kLow = std::floor((least - hi) / c.range) + 1;  // and still below hi
    if (!(kHigh >= kLow))
        return;
    auto copy = [&](double k) {
        if (k != 0)
            one(a - k * c.range, b - k * c.range, true);
    };
    if (kHigh - kLow + 1 <= kMostWrapCopies) {
        for (double k = kLow; k <= kHigh; ++k)
            copy(k);
    } else {
        for (long long i = 0; i < kMostWrapCopies / 2; ++i) {
            copy(kLow + double(i));
            copy(kHigh - double(i));
        }
    }
}

// One curve of a walk, drawn at the device's resolution. Of the rows that fall on one device
// pixel row only two steps reach the canvas: the step into the row from the row before's last
// point to the row's first (kept exactly: where it is cut at an edge depends on both of its
// ends), and one step from the row's least to its greatest value, which inks along the row what
// all the steps inside it ink. The steps and their wrapped copies are gathered into two batches
// of lines that go to the canvas under one pen each.
class CurveTrace {
public:
    CurveTrace(const PlotArea &g, const PageCurve &c)
        : m_area(g), m_scale(curveScale(float(c.min), float(c.max), c.wrapping)), m_color(c.color)
    {
    }
    CurveTrace(const CurveTrace &) = delete;
    CurveTrace &operator=(const CurveTrace &) = delete;

    // The row at time t, on device pixel row `pixelRow` (the area's row(t), worked out once for
    // all curves): joined to the row before, or (the walk's first row) a step of no length.
    void Add(double t, std::int64_t pixelRow, float v, bool joined, bool firstRow)
    {
        if (!std::isfinite(v)) {
            endRun(); // nothing joins a value that is no number
            return;
        }
        const Point p{t, double(v)};
        const std::int64_t row = m_area.rowsPerUnit > 0 ? pixelRow : m_unreduced++;
        if (firstRow)
            step(p, p);
        if (!joined || firstRow || !m_inRun) {
            endRun();
            m_inRun = true;
            startRow(row, p);
            return;
        }
        if (row != m_row) {
            endRow();
            step(m_last, p);
            startRow(row, p);
            return;
        }
        ++m_count;
        if (p.v < m_least.v)
            m_least = p;
        if (p.v > m_most.v)
            m_most = p;
        m_last = p;
    }
    // Hands what is gathered to the canvas; `end` also ends the curve's last run first.
    void Flush(Canvas &dest, bool end)
    {
        if (end)
            endRun();
        draw(dest, m_lines, m_area.width);
        draw(dest, m_copies, m_area.wrapWidth);
    }
    bool Full() const { return m_lines.size() + m_copies.size() >= kBatch * 4; }

private:
    static constexpr std::size_t kBatch = 16384;
    struct Point {
        double t = 0, v = 0;
    };
    void startRow(std::int64_t row, const Point &p)
    {
        m_row = row;
        m_least = m_most = m_last = p;
        m_count = 1;
    }
    // The steps inside the row, as one along it.
    void endRow()
    {
        if (m_count > 1)
            m_least.t < m_most.t ? step(m_least, m_most, true) : step(m_most, m_least, true);
    }
    void endRun()
    {
        if (m_inRun)
            endRow();
        m_inRun = false;
    }
    // `along`: a step along one pixel row. Where it spans the whole value area and its copies
    // are as wide as it (on paper), they lie on what it inks and are left out.
    void step(const Point &a, const Point &b, bool along = false)
    {
        bool spans = false;
        stepPieces(m_area, m_scale, a.v, b.v, m_area.y(a.t), m_area.y(b.t),
                   [&](double x1, double y1, double x2, double y2, bool copy) {
                       if (!copy)
                           spans = along && m_area.wrapWidth == m_area.width && std::min(x1, x2) <= m_area.x0 &&
                                   std::max(x1, x2) >= m_area.xmax;
                       else if (spans)
                           return;
                       std::vector<double> &to = copy ? m_copies : m_lines;
                       to.insert(to.end(), {x1, y1, x2, y2});
                   });
    }
    void draw(Canvas &dest, std::vector<double> &lines, int width)
    {
        if (lines.empty())
            return;
        dest.DrawWidth = width;
        dest.Lines(lines.data(), lines.size() / 4, m_color);
        lines.clear();
    }

    PlotArea m_area;
    CurveScale m_scale;
    std::int32_t m_color;
    bool m_inRun = false;
    std::int64_t m_row = 0;
    int m_count = 0; // rows on the pixel row so far
    Point m_least, m_most, m_last;
    std::int64_t m_unreduced = 0; // rows of a surface that gives no resolution: one each
    std::vector<double> m_lines, m_copies;
};

// The value area and time axis of `page` on `dest`.
PlotArea plotArea(const PrintGraphPage &page, const Canvas &dest)
{
    PlotArea g;
    const bool paper = page.mDestination == kPrinter;
    // Paper keeps the page scale of the furniture; widths are device pixels either way.
    g.width = paper ? std::max(1, int(std::lround(dest.PixelsPerInch() * kPaperLineInches))) : kPreviewLine;
    g.wrapWidth = paper ? g.width : kPreviewWrapLine;
    g.bottom = page.Bottom();
    g.top = page.mPlotTop;
    g.start = page.PrintStartTime;
    g.span = page.PrintEndTime - page.PrintStartTime;
    const double units = std::fabs(dest.ScaleHeight());
    const double rows = dest.Height() * dest.PixelsPerInch() / 1440.0 / units;
    g.rowsPerUnit = std::isfinite(rows) && rows > 0 ? rows : 0;
    return g;
}

} // namespace

void PrintGraphPage::PlotLine(Canvas &dest, std::int32_t TheColor, float MinV, float MaxV, float NewV, float OldV,
                              const double &NewTime, const double &OldTime, bool Wrapping)
{
    Trap trap(*this, "PlotLine");
    trap([&] {
        const PlotArea g = plotArea(*this, dest);
        if (!(g.span > 0))
            return;
        if (std::llround((NewTime - OldTime) * kSecondsPerDay) >= kGapSeconds)
            return;
        stepPieces(g, curveScale(MinV, MaxV, Wrapping), OldV, NewV, g.y(OldTime), g.y(NewTime),
                   [&](double x1, double y1, double x2, double y2, bool copy) {
                       dest.DrawWidth = copy ? g.wrapWidth : g.width;
                       dest.Line(x1, y1, x2, y2, TheColor);
                   });
    });
}

void PrintGraphPage::formulaValue(int p, int n)
{
    const int f = p - n;
    // A name that matches no parameter: the value stays as it was.
    if (!Formula::FormulaResolves(gFormulae[f]))
        return;
    m_values[p] = float(Formula::FormulaValue(gFormulae[f], m_statistics[f], m_values));
}

std::vector<int> PrintGraphPage::ColumnsRead(const std::vector<PageCurve> &curves, int n, bool imported)
{
    std::vector<bool> read(std::size_t(n) + 1, false);
    for (const PageCurve &c : curves) {
        const int p = c.index;
        if (p >= 1 && p <= n)
            read[std::size_t(p)] = true;
        else if (!imported && p > n && p - n <= gFormulae.UBound() && Formula::FormulaResolves(gFormulae[p - n]))
            for (int slot : Formula::FormulaSlots(gFormulae[p - n]))
                if (slot >= 1 && slot <= n)
                    read[std::size_t(slot)] = true;
    }
    std::vector<int> columns;
    for (int i = 1; i <= n; ++i)
        if (read[std::size_t(i)])
            columns.push_back(i);
    return columns;
}

void PrintGraphPage::DrawCurves(Canvas &dest)
{
    Trap trap(*this, "DrawCurves");
    if (!m_source)
        return;
    const bool imported = gPrintImportedData;
    std::vector<PageCurve> curves;
    int n = 0;
    double t = 0;
    bool found = false;
    trap([&] {
        curves = Curves();
        n = m_source->ValueCount();
        if (n > kMaxParameters)
            vb::Raise(vb::ErrSubscript);
        // The working row starts from the live values; only the page's copy changes.
        m_values = gValues;
        if (m_values.LBound() != 0 || m_values.UBound() < kMaxParameters)
            m_values.ReDim(0, kMaxParameters);
        m_previous = m_values;
        // Formulas' running statistics start afresh for each walk, apart from acquisition's.
        m_statistics.ReDim(0, std::max(0, gFormulae.UBound()));
        for (int f = 1; f <= m_statistics.UBound(); ++f) {
            m_statistics[f] = gFormulaParameters.contains(f) ? gFormulaParameters[f] : ParameterDefinition();
            m_statistics[f].resetStatistics();
        }
    });
    if (trap.cancelled())
        return;
    // Only the columns the curves and their formulas read: a month's page walks millions of rows.
    std::vector<int> columns;
    // A source that could not seek would walk what an earlier walk left.
    bool sought = false;
    trap([&] {
        columns = ColumnsRead(curves, n, imported);
        m_source->SeekColumns(PrintStartTime, PrintEndTime, columns);
        sought = true;
    });
    if (!sought)
        return;
    // The next row whose time can be read into t; false at the end or on Cancel. Retry on a row
    // whose time cannot be read goes on with the row after it: a Next() that raises has moved
    // past its row or ended the source, so the walk still ends.
    auto nextRow = [&] {
        for (;;) {
            bool more = false, read = false;
            if (!trap([&] {
                    more = m_source->Next();
                    if (more)
                        t = m_source->RowTime();
                    read = true;
                }))
                return false;
            if (read)
                return more;
        }
    };
    while (nextRow()) {
        if (t >= PrintStartTime) {
            found = true;
            break;
        }
    }
    if (!found)
        return;

    // The working row stays 0..kMaxParameters through the walk, and n is no more: its slots
    // are read and written in place. An empty value keeps the one before.
    float *const values = &m_values[0];
    float *const previous = &m_previous[0];
    const int top = std::min(m_values.UBound(), m_previous.UBound());
    auto readRow = [&] { m_source->ValuesInto(columns, values); };
    trap([&] {
        readRow();
        for (int i = 1; i <= n; ++i)
            m_previous[i] = m_values[i];
    });
    if (trap.cancelled())
        return;

    // Each curve gathers its rows and goes to the canvas in batches under one pen.
    const PlotArea area = plotArea(*this, dest);
    const bool drawable = area.span > 0;
    std::vector<std::unique_ptr<CurveTrace>> traces;
    traces.reserve(curves.size());
    for (const PageCurve &c : curves)
        traces.push_back(std::make_unique<CurveTrace>(area, c));

    // Each formula curve's formula parsed once for the walk, with its statistics; a formula
    // number beyond the table is left to formulaValue, which raises for it row by row as before.
    struct CurveFormula {
        std::optional<Formula::PreparedFormula> formula;
        ParameterDefinition *statistics = nullptr;
    };
    std::vector<CurveFormula> formulas(curves.size());
    if (!trap([&] {
            for (std::size_t i = 0; i < curves.size(); ++i) {
                const int f = curves[i].index - n;
                if (!imported && f >= 1 && f <= gFormulae.UBound() && f <= m_statistics.UBound()) {
                    formulas[i].formula.emplace(gFormulae[f]);
                    formulas[i].statistics = &m_statistics[f];
                }
            }
        }))
        return;

    double t0 = t;
    bool first = true;
    bool stopped = false;
    while (!stopped && t < PrintEndTime) {
        if (!trap([&] { readRow(); }))
            break;
        // Rows this far apart or more are not joined.
        const bool joined = std::llround((t - t0) * kSecondsPerDay) < kGapSeconds;
        const std::int64_t pixelRow = drawable && area.rowsPerUnit > 0 ? area.row(t) : 0;
        for (std::size_t i = 0; i < curves.size() && !stopped; ++i) {
            const PageCurve &c = curves[i];
            const int p = c.index;
            const bool formula = !imported && p > n;
            stopped = !trap([&] {
                // A slot beyond the row raises as the row's own check does.
                const bool inRow = p >= 0 && p <= top;
                float &value = inRow ? values[p] : m_values[p];
                if (formula) {
                    const CurveFormula &cf = formulas[i];
                    if (!cf.formula)
                        formulaValue(p, n);
                    else if (cf.formula->Resolves()) // otherwise the value stays as it was
                        value = float(cf.formula->Value(*cf.statistics, m_values));
                }
                if (drawable)
                    traces[i]->Add(t, pixelRow, value, joined, first);
                (inRow ? previous[p] : m_previous[p]) = value;
            });
        }
        // All curves go out together, in their order, so that a later curve lies over an
        // earlier one down the whole page.
        if (std::any_of(traces.begin(), traces.end(), [](const auto &trace) { return trace->Full(); }))
            for (auto &trace : traces)
                trace->Flush(dest, false);
        if (stopped)
            break;
        t0 = t;
        first = false;
        bool more = false;
        while ((more = nextRow()))
            if (t > t0)
                break;
        if (!more)
            break;
    }
    // Whatever ended the walk, what was gathered is drawn.
    for (auto &trace : traces) {
        Trap last(*this, "DrawCurves");
        last([&] { trace->Flush(dest, true); });
    }
}

} // namespace PrintGraph
