#include "printgraphpage.h"

#include "printtrap.h"

#include "graph/globals.h"
#include "platform/canvas.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/graphslots.h"

#include <algorithm>
#include <cmath>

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

void PrintGraphPage::PlotLine(Canvas &dest, std::int32_t TheColor, float MinV, float MaxV, float NewV, float OldV,
                              const double &NewTime, const double &OldTime, bool Wrapping)
{
    Trap trap(*this, "PlotLine");
    trap([&] {
        const bool paper = mDestination == kPrinter;
        // Paper keeps the page scale of the furniture; widths are device pixels either way.
        const int width = paper ? std::max(1, int(std::lround(dest.PixelsPerInch() * kPaperLineInches))) : kPreviewLine;
        const int wrapWidth = paper ? width : kPreviewWrapLine;
        double x0 = kValueLeft, xmax = kValueRight;
        const double B = Bottom(), top = mPlotTop;
        const double span = PrintEndTime - PrintStartTime;
        if (!(span > 0))
            return;
        const double yOld = top + (B - top) * (OldTime - PrintStartTime) / span;
        const double yNew = top + (B - top) * (NewTime - PrintStartTime) / span;
        if (std::llround((NewTime - OldTime) * kSecondsPerDay) >= kGapSeconds)
            return;
        const double lo = MinV, hi = MaxV;
        const double range = hi - lo;
        // A scale without width has no place for a value: such a curve runs down the left edge.
        const bool flat = !(range > 0);
        auto xOf = [&](double v) { return flat ? x0 : x0 + (xmax - x0) * (v - lo) / range; };
        auto draw = [&](double a, double b, int w) {
            if (!std::isfinite(a) || !std::isfinite(b))
                return;
            double x1 = xOf(a), x2 = xOf(b), y1 = yOld, y2 = yNew;
            ClipLine(x0, x1, x2, y1, y2, xmax);
            dest.DrawWidth = w;
            dest.Line(x1, y1, x2, y2, TheColor);
        };
        draw(OldV, NewV, width);
        if (!Wrapping || flat)
            return;
        // The copies shifted by whole ranges that reach into the scale.
        const double a = OldV, b = NewV;
        if (!std::isfinite(a) || !std::isfinite(b))
            return;
        const double least = std::min(a, b), most = std::max(a, b);
        const double kHigh = std::ceil((most - lo) / range) - 1;  // a − k·range still above lo
        const double kLow = std::floor((least - hi) / range) + 1; // and still below hi
        if (!(kHigh >= kLow))
            return;
        auto copy = [&](double k) {
            if (k != 0)
                draw(a - k * range, b - k * range, wrapWidth);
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
    });
}

void PrintGraphPage::formulaValue(int p, int n)
{
    const int f = p - n;
    QString text;
    int closing = 0;
    General::SubstituteParameterValues(gFormulae[f], text, closing, m_values);
    // A name that matches no parameter: the value stays as it was.
    if (text.contains(u'{'))
        return;
    Formula::EvaluateFormula(text, closing, m_statistics[f]);
    m_values[p] = float(vb::Val(text));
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
    // A source that could not seek would walk what an earlier walk left.
    bool sought = false;
    trap([&] {
        m_source->Seek(PrintStartTime, PrintEndTime);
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

    auto readRow = [&] {
        for (int i = 1; i <= n; ++i)
            if (const auto v = m_source->Value(i))
                m_values[i] = float(*v); // an empty value keeps the one before
    };
    trap([&] {
        readRow();
        for (int i = 1; i <= n; ++i)
            m_previous[i] = m_values[i];
    });
    if (trap.cancelled())
        return;

    double t0 = t;
    bool first = true;
    while (t < PrintEndTime) {
        if (!trap([&] { readRow(); }))
            return;
        for (const PageCurve &c : curves) {
            const int p = c.index;
            const bool formula = !imported && p > n;
            const bool ok = trap([&] {
                if (formula) {
                    formulaValue(p, n);
                    // A formula curve starts at its own first value.
                    if (first)
                        m_previous[p] = m_values[p];
                }
                PlotLine(dest, c.color, float(c.min), float(c.max), m_values[p], m_previous[p], t, t0, c.wrapping);
                m_previous[p] = m_values[p];
            });
            if (!ok)
                return;
        }
        t0 = t;
        first = false;
        bool more = false;
        while ((more = nextRow()))
            if (t > t0)
                break;
        if (!more)
            break;
    }
}

} // namespace PrintGraph
