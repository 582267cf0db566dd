#include "graphpage.h"

#include "globals.h"
#include "pageparts.h"
#include "pagetrap.h"
#include "pixelrows.h"

#include "datafile/dbase.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace Graph {

namespace {

constexpr std::int32_t kGrey = 0xC0C0C0;
constexpr std::int32_t kBlack = 0;
constexpr double kSecondsPerDay = 86400.0;
// Room above the time caption's first line, twips.
constexpr double kCaptionTop = 30;

// A division as the page's arithmetic has it: by zero it raises instead of giving infinity.
double divide(double a, double b)
{
    if (b == 0)
        vb::Raise(a == 0 ? vb::ErrOverflow : vb::ErrDivisionByZero);
    return a / b;
}

// A date-time in whole seconds, rounded as the date functions round it.
double wholeSeconds(double days) { return std::floor(days * kSecondsPerDay + 0.5); }

double cutToMinute(double days)
{
    const double s = wholeSeconds(days);
    const double day = std::floor(s / kSecondsPerDay);
    const double secs = s - day * kSecondsPerDay;
    return day + 60.0 * std::floor(secs / 60.0) / kSecondsPerDay;
}

double dayOf(double days) { return std::floor(wholeSeconds(days) / kSecondsPerDay); }

// The three time-axis settings are kept as their stored text; a reading uses them as numbers.
// The text is read again only when it changed, so a reading costs no parsing.
class NumberSetting {
public:
    explicit NumberSetting(const QString &source) : m_source(source) {}
    double value()
    {
        // The same storage is the same text: a change to the setting detaches it from the copy.
        const bool same = m_source.constData() == m_text.constData() && m_source.size() == m_text.size();
        if (!m_valid || (!same && m_source != m_text)) {
            m_valid = false;
            m_text = m_source;
            m_value = vb::CDbl(m_text); // raises for a text that is no number
            m_valid = true;
        }
        return m_value;
    }

private:
    const QString &m_source;
    QString m_text;
    double m_value = 0;
    bool m_valid = false;
};

NumberSetting &pixelDivide()
{
    static NumberSetting s(gPixelDivide);
    return s;
}
NumberSetting &pixelsLength()
{
    static NumberSetting s(gPixelsLength);
    return s;
}
NumberSetting &maximumTime()
{
    static NumberSetting s(gMaximumTime);
    return s;
}

double timeDivisions()
{
    return divide(maximumTime().value(), pixelDivide().value() * pixelsLength().value() * 2);
}

// A count taken from a number: rounded half to even, none for a value that is no count.
long long countOf(double n)
{
    const double r = vb::RoundHalfEven(n);
    return std::isfinite(r) && r > 0 ? static_cast<long long>(std::min(r, 1e9)) : 0;
}

bool finite(double a, double b, double c, double d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// A line or, for samples too far apart to be joined, a dot at the new point. Nothing is drawn
// where a value put a point at no finite place.
void drawPiece(Canvas &c, bool joined, double x1, double y1, double x2, double y2, std::int32_t color)
{
    if (joined) {
        if (finite(x1, y1, x2, y2))
            c.Line(x1, y1, x2, y2, color);
    } else if (std::isfinite(x2) && std::isfinite(y2)) {
        c.Circle(x2, y2, 3, color);
    }
}

} // namespace

double GraphPage::timeUnit() const { return Style.timeUnitDays > 0 ? Style.timeUnitDays : gSampleDays; }

void PageHost::SetValueNumber(int curve, double value, const QString &format)
{
    SetValueLabel(curve, std::isnan(value) ? QString() : vb::Format(value, format));
}

GraphPage::GraphPage(PagePictures pictures, PageHost &host)
    : PlotTarget(pictures.Pic2), TimeTarget(pictures.Picture3), m_pic(pictures), m_host(host)
{
}

// ---------------------------------------------------------------- curve segments

void GraphPage::PlotValue(double OldTime, double NewTime, double oldValue, double NewValue, double MinValue,
                          double MaxValue, std::int32_t TheColor, bool Wrapping)
{
    Trap trap(m_host, "PlotValue");
    trap([&] {
        if (FormUpdatedTime == 0)
            FormUpdatedTime = cutToMinute(OldTime);
    });
    Canvas *target = nullptr;
    trap([&] { target = &required(PlotTarget); });
    if (target)
        drawSegment(trap, *target, FormUpdatedTime, OldTime, NewTime, oldValue, NewValue, MinValue, MaxValue, TheColor,
                    Wrapping);
    // What is kept serves a later redraw alone: a failure to keep it is no failure of the plot.
    if (KeepPlotted) {
        try {
            keepPlotted({OldTime, NewTime, oldValue, NewValue, MinValue, MaxValue, TheColor, Wrapping,
                         plottedParameter(MinValue, MaxValue, TheColor, Wrapping)});
        } catch (...) {
        }
    }
    m_labelParameter = 0;
}

void GraphPage::PlotValue2(double OldTime, double NewTime, double oldValue, double NewValue, double MinValue,
                           double MaxValue, std::int32_t TheColor, bool Wrapping)
{
    Trap trap(m_host, "PlotValue2", m_quiet);
    Canvas *target = nullptr;
    trap([&] { target = &required(m_pic.Pic2); });
    if (target)
        drawSegment(trap, *target, ReplotTopTime, OldTime, NewTime, oldValue, NewValue, MinValue, MaxValue, TheColor,
                    Wrapping);
}

void GraphPage::drawSegment(Trap &trap, Canvas &c, double top, double OldTime, double NewTime, double oldValue,
                            double NewValue, double MinValue, double MaxValue, std::int32_t TheColor, bool Wrapping,
                            std::optional<bool> joinedGiven, const float *scale)
{
    float mn = 0, mx = 0;
    if (scale) {
        mn = scale[0];
        mx = scale[1];
    } else {
        trap([&] { mn = vb::CSng(MinValue); });
        trap([&] { mx = vb::CSng(MaxValue); });
    }
    const double Min = mn, Max = mx, R = Max - Min;

    double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    const double W = c.Width();
    trap([&] { y1 = divide(pixelDivide().value() * (OldTime - top), timeUnit()); });
    trap([&] { y2 = divide(pixelDivide().value() * (NewTime - top), timeUnit()); });
    // x of a value; raises for a curve whose minimum equals its maximum.
    const auto xOf = [&](double v) { return PlotLeft + divide((v - Min) * (W - PlotLeft), R); };
    trap([&] { x1 = xOf(oldValue); });
    trap([&] { x2 = xOf(NewValue); });

    const bool joined = joinedGiven ? *joinedGiven : wholeSeconds(NewTime) - wholeSeconds(OldTime) < Style.joinSeconds;
    trap([&] {
        c.DrawWidth = 2;
        drawPiece(c, joined, x1, y1, x2, y2, TheColor);
    });

    // Wrapping: a segment that leaves the range is repeated whole ranges lower (or higher), so
    // that the curve re-enters from the other side. The copies are those of repeatedly moving
    // both ends by R until neither lies above Max, then until neither lies below Min; their
    // number is computed, so a range that is not positive or a value far out costs nothing.
    if (!Wrapping || !(R > 0) || !std::isfinite(R) || !std::isfinite(oldValue) || !std::isfinite(NewValue))
        return;
    trap([&] {
        const double hi = std::max(oldValue, NewValue), lo = std::min(oldValue, NewValue);
        // Ranges to move down: the least k with hi − kR ≤ Max.
        double k1 = 0;
        if (hi > Max) {
            k1 = std::ceil((hi - Max) / R);
            if (hi - k1 * R > Max)
                ++k1;
            else if (k1 > 1 && hi - (k1 - 1) * R <= Max)
                --k1;
        }
        // Then ranges to move back up: the least k with lo − k1·R + kR ≥ Min.
        const double lo1 = lo - k1 * R;
        double k2 = 0;
        if (lo1 < Min) {
            k2 = std::ceil((Min - lo1) / R);
            if (lo1 + k2 * R < Min)
                ++k2;
            else if (k2 > 1 && lo1 + (k2 - 1) * R >= Min)
                --k2;
        }
        // Copy i lies i ranges below the segment: i = 1..k1 first, then k1 − 1 down to k1 − k2.
        const auto drawCopy = [&](double i) {
            drawPiece(c, joined, xOf(oldValue - i * R), y1, xOf(NewValue - i * R), y2, TheColor);
        };
        c.DrawWidth = 3;
        // Few copies are drawn as they come; many only where they reach the plot, at most about
        // one per pixel row of the segment, as more would only paint the same pixels again.
        constexpr double kPlainCopies = 64;
        if (k1 + k2 <= kPlainCopies) {
            for (double i = 1; i <= k1; ++i)
                drawCopy(i);
            for (double j = 1; j <= k2; ++j)
                drawCopy(k1 - j);
            return;
        }
        const double iMin = k1 >= 1 ? std::min(1.0, k1 - k2) : -k2, iMax = k1 >= 1 ? k1 : -1;
        const double first = std::max(iMin, std::ceil((lo - Max) / R) - 1);
        const double last = std::min(iMax, std::floor((hi - Min) / R) + 1);
        if (!(last >= first))
            return;
        const double sh = c.ScaleHeight();
        const double rows = sh == 0 ? 0 : std::fabs(y2 - y1) * std::fabs(c.Height() / sh) / Twips::kPerPixel;
        const double limit = kPlainCopies + std::min(rows, 1e5);
        const double span = last - first;
        const double step = std::max(1.0, std::ceil(span / limit));
        const auto n = static_cast<long long>(std::min(std::floor(span / step), limit));
        for (long long j = 0; j <= n; ++j)
            drawCopy(first + double(j) * step);
        if (first + double(n) * step < last)
            drawCopy(last);
    });
}

// ---------------------------------------------------------------- curves drawn again from rows

void GraphPage::ReplotCurve::Rows::Out::operator()(const Point &p, bool startsRun) const
{
    ReplotCurve &c = *curve;
    // The walk's first row only starts the curve; a row too far from the one before gets its
    // dot, drawn from that row as PlotValue2 draws it.
    if (c.m_started)
        c.step(c.m_last, p, !startsRun);
    else
        c.m_lastXKnown = false;
    c.m_started = true;
    c.m_last = p;
}

GraphPage::ReplotCurve::ReplotCurve(GraphPage &page, double MinValue, double MaxValue, std::int32_t TheColor,
                                    bool Wrapping)
    : m_page(page), m_min(MinValue), m_max(MaxValue), m_color(TheColor), m_wrapping(Wrapping)
{
    try {
        m_lo = vb::CSng(MinValue);
        m_hi = vb::CSng(MaxValue);
        m_scaleRead = true;
        m_scaleMin = m_lo;
        m_scaleRange = double(m_hi) - double(m_lo);
        m_plainScale = !m_wrapping && m_scaleRange != 0;
    } catch (...) {
        // The drawing reports it at each step; no row of such a curve is left out.
        m_lo = 1;
        m_hi = 0;
    }
}

GraphPage::ReplotCurve::~ReplotCurve() = default;

GraphPage::ReplotCurve::Place GraphPage::ReplotCurve::PlaceOf(GraphPage &page, double t)
{
    Place p;
    p.t = t;
    p.seconds = wholeSeconds(t);
    p.top = page.ReplotTopTime;
    Canvas *c = page.m_pic.Pic2;
    if (!c)
        return p;
    p.picture = true;
    try {
        // The step's own arithmetic, so that a step drawn from this y inks what it would.
        p.y = divide(pixelDivide().value() * (t - p.top), page.timeUnit());
        p.yKnown = true;
        const double perUnit = c->Height() * c->PixelsPerInch() / 1440.0 / std::fabs(c->ScaleHeight());
        const double r = std::floor(p.y * perUnit + 0.5);
        if (std::isfinite(r) && std::fabs(r) < 1e15) {
            p.row = std::int64_t(r);
            p.rowKnown = true;
        }
    } catch (...) {
    }
    return p;
}

void GraphPage::ReplotCurve::Add(const Place &place, double v)
{
    Rows &r = m_rows;
    const bool joined = r.any && place.seconds - r.previousSeconds < m_page.Style.joinSeconds;
    // Only a step inside a scale with width is drawn by its place alone: one beyond the scale
    // of a wrapping curve has copies that depend on both its ends.
    const bool plain = std::isfinite(v) && m_hi > m_lo && (!m_wrapping || (v >= m_lo && v <= m_hi));
    // A row with no pixel row of its own goes out unreduced.
    const std::int64_t row = place.rowKnown ? place.row : place.picture ? m_unreduced++ + (std::int64_t(1) << 62) : m_unreduced++;
    if (!m_topKnown) {
        m_top = place.top;
        m_topKnown = true;
    }
    r.rows.Add(row, Point{place.t, v, place.y, place.yKnown && place.top == m_top}, joined, plain);
    r.any = true;
    r.previousSeconds = place.seconds;
}

void GraphPage::ReplotCurve::End() { m_rows.rows.End(); }

double GraphPage::ReplotCurve::xOf(double v, double width) const
{
    // drawSegment's x of a value, on the scale as single precision.
    return m_page.PlotLeft + (v - m_scaleMin) * (width - m_page.PlotLeft) / m_scaleRange;
}

void GraphPage::ReplotCurve::step(const Point &from, const Point &to, bool joined)
{
    Trap trap(m_page.m_host, "PlotValue2", m_page.m_quiet);
    Canvas *target = m_page.m_pic.Pic2;
    // A plain curve on a scale with width, at places worked out for this top: the line (or
    // dot) alone, as drawSegment draws it, each point's x worked out once.
    if (m_plainScale && target && from.yKnown && to.yKnown && m_top == m_page.ReplotTopTime) {
        const double width = target->Width(), left = m_page.PlotLeft;
        const double x1 = m_lastXKnown && m_lastXWidth == width && m_lastXLeft == left ? m_lastX : xOf(from.v, width);
        // A value as it was in the row before lies where it lay (values often hold for rows on end).
        const double x2 = std::bit_cast<std::uint64_t>(to.v) == std::bit_cast<std::uint64_t>(from.v) ? x1 : xOf(to.v, width);
        m_lastX = x2;
        m_lastXWidth = width;
        m_lastXLeft = left;
        m_lastXKnown = true;
        trap([&] {
            target->DrawWidth = 2;
            drawPiece(*target, joined, x1, from.y, x2, to.y, m_color);
        });
        return;
    }
    m_lastXKnown = false;
    trap([&] { target = &required(m_page.m_pic.Pic2); });
    if (target) {
        const float scale[2] = {m_lo, m_hi};
        m_page.drawSegment(trap, *target, m_page.ReplotTopTime, from.t, to.t, from.v, to.v, m_min, m_max, m_color,
                           m_wrapping, joined, m_scaleRead ? scale : nullptr);
    }
}

// ---------------------------------------------------------------- labels, sections, scroll bar

void GraphPage::WriteValuesToLabels(int TheParameter, double NewValue)
{
    Trap trap(m_host, "WriteValuesToLabels");
    m_labelParameter = TheParameter;
    int n = 1;
    // The last curve is taken without comparing it.
    trap([&] {
        const int last = gNumberOfCurves(formIndex);
        while (n < last && gGraphParams(n, formIndex) != TheParameter)
            ++n;
    });
    // A reading without a value shows none.
    trap([&] {
        m_host.SetValueNumber(n, NewValue, gDisplayParameters(TheParameter).format);
    });
}

void GraphPage::printTimeLabel(Canvas &on, const QString &text, double left, double middle)
{
    // Sizes are measured with the plot's font, which the time column shares. A label centred on
    // the page's top or bottom edge is moved inside the column, so it shows whole.
    const double h = required(PlotTarget).TextHeight(text);
    on.CurrentX = left;
    on.CurrentY = std::max(0.0, std::min(middle - h / 2, on.ScaleHeight() - h));
    on.Print(text);
}

void GraphPage::Picture2_Update(double FromTime, double ToTime)
{
    Trap trap(m_host, "Picture2_Update");
    const auto yOf = [&](double t) {
        return double(float(divide(pixelDivide().value() * (t - FormUpdatedTime), timeUnit())));
    };
    const auto hhmmLeft = [&](const QString &text) {
        return PlotLeft - 100 - 1.05 * required(PlotTarget).TextWidth(text);
    };
    if (Style.ownTopTime) {
        trap([&] { FormUpdatedTime = SavedTopTime; });
    } else {
        trap([&] {
            if (gGraphStartTime == 0)
                gGraphStartTime = cutToMinute(FromTime);
        });
        trap([&] { FormUpdatedTime = gGraphStartTime; });
    }
    double y1 = 0, y2 = 0;
    trap([&] { y1 = yOf(FromTime); });
    trap([&] { y2 = yOf(ToTime); });

    bool scroll = false;
    trap([&] { scroll = y2 > required(PlotTarget).Height(); });
    if (scroll) {
        // Half-page scroll: the lower half of the page moves up through the scratch picture.
        double h = 0;
        trap([&] {
            required(PlotTarget).SetScaleMode(Canvas::Scale::Pixels);
            required(m_pic.Pic4).SetScaleMode(Canvas::Scale::Pixels);
        });
        trap([&] { h = required(PlotTarget).ScaleHeight() / 2; });
        trap([&] { required(m_pic.Pic4).Cls(); });
        trap([&] {
            Canvas &pt = required(PlotTarget);
            const int band = vb::CLng(h);
            required(m_pic.Pic4).BlockCopy(0, 0, vb::CLng(pt.ScaleWidth()), band, pt, 0, band);
        });
        trap([&] { required(PlotTarget).Cls(); });
        trap([&] {
            Canvas &p4 = required(m_pic.Pic4);
            required(PlotTarget).BlockCopy(0, 0, vb::CLng(p4.ScaleWidth()), vb::CLng(p4.ScaleHeight()), p4, 0, 0);
        });
        trap([&] {
            required(PlotTarget).SetScaleMode(Canvas::Scale::Twips);
            required(m_pic.Pic4).SetScaleMode(Canvas::Scale::Twips);
        });
        trap([&] { gridflg = false; });
        trap([&] { FormUpdatedTime = (FormUpdatedTime + FromTime) / 2; });
        trap([&] { y1 = yOf(FromTime); });
        trap([&] { y2 = yOf(ToTime); });
        trap([&] { required(TimeTarget).Cls(); });
        trap([&] { gTimeDivisions = timeDivisions(); });
        const double D = ToTime - FromTime, dy = y2 - y1;
        const double N = gTimeDivisions;
        // The labels of the upper half, on its section boundaries, FromTime's lowest.
        for (long long i = 1, n = countOf(N); i <= n && !trap.cancelled(); ++i) {
            trap([&] {
                const QString text = vb::FormatDate(FromTime - D * double(i - 1), QStringLiteral("hh:mm"));
                printTimeLabel(required(TimeTarget), text, hhmmLeft(text), dy * (N - double(i) + 1));
            });
        }
        trap([&] { WriteDate(FromTime, ToTime); });
    }

    trap([&] { required(PlotTarget).DrawWidth = 1; });
    trap([&] {
        Canvas &pt = required(PlotTarget);
        pt.Line(PlotLeft, y1, PlotLeft, y2, pt.ForeColor);
    });
    trap([&] {
        Canvas &pt = required(PlotTarget);
        pt.Line(PlotLeft - 100, y2, PlotLeft, y2, pt.ForeColor);
    });

    double G = 0;
    if (Style.gridByLineStyle) {
        // Quarters across, dotted; sixths down, dashed on the half and the ends.
        trap([&] {
            Canvas &pt = required(PlotTarget);
            pt.DrawStyle = Canvas::Style::Dot;
            G = (pt.Width() - PlotLeft) / 4;
        });
        for (int j = 1; j <= 3 && !trap.cancelled(); ++j)
            trap([&] {
                Canvas &pt = required(PlotTarget);
                pt.Line(PlotLeft + j * G, y1, PlotLeft + j * G, y2, pt.ForeColor);
            });
        for (int k = 0; k <= 6 && !trap.cancelled(); ++k) {
            trap([&] {
                Canvas &pt = required(PlotTarget);
                pt.DrawStyle = k % 3 == 0 ? Canvas::Style::Dash : Canvas::Style::DashDot;
                const double y = y1 + k * (y2 - y1) / 6;
                pt.Line(PlotLeft, y, pt.Width(), y, pt.ForeColor);
            });
        }
        trap([&] { required(PlotTarget).DrawStyle = Canvas::Style::Solid; });
    } else {
    trap([&] {
        Canvas &pt = required(PlotTarget);
        pt.ForeColor = kGrey;
        G = (pt.Width() - PlotLeft) / 10;
    });
    for (int j = 1; j <= 9 && !trap.cancelled(); ++j)
        trap([&] { required(PlotTarget).Line(PlotLeft + j * G, y1, PlotLeft + j * G, y2, kGrey); });
    trap([&] { required(PlotTarget).ForeColor = kBlack; });
    }

    if (!gridflg && !Style.gridByLineStyle) {
        for (int k = 0; k <= 6 && !trap.cancelled(); ++k) {
            trap([&] {
                Canvas &pt = required(PlotTarget);
                pt.ForeColor = k % 3 == 0 ? kBlack : kGrey;
                const double y = y1 + k * (y2 - y1) / 6;
                pt.Line(PlotLeft, y, pt.Width(), y, pt.ForeColor);
            });
        }
        trap([&] { required(PlotTarget).ForeColor = kBlack; });
    }

    trap([&] {
        Canvas &tt = required(TimeTarget);
        tt.Line(tt.Width() - 100, y2, tt.Width(), y2, tt.ForeColor);
    });
    trap([&] {
        const QString text = vb::FormatDate(ToTime, QStringLiteral("hh:mm"));
        printTimeLabel(required(TimeTarget), text, hhmmLeft(text), y2);
    });
    trap([&] {
        if (dayOf(ToTime) > dayOf(FromTime))
            WriteDate(FromTime, ToTime);
    });
    // Comments are placed from the page's top, not from the section's start.
    if (Style.comments)
        trap([&] { InsertComments(PlotTarget, FromTime, ToTime, FormUpdatedTime); });
    trap([&] { required(m_pic.Pic2).Refresh(); });
}

void GraphPage::WriteDate(double TheTime1, double TheTime2)
{
    Trap trap(m_host, "WriteDate");
    trap([&] {
        if (FormUpdatedTime == 0)
            FormUpdatedTime = Style.ownTopTime ? SavedTopTime : gGraphStartTime;
    });
    QString text;
    trap([&] { text = ShownDate(TheTime2); });
    double middle = 0;
    trap([&] {
        const double pd = pixelDivide().value();
        middle = (divide(pd * (TheTime1 - FormUpdatedTime), timeUnit()) +
                  divide(pd * (TheTime2 - FormUpdatedTime), timeUnit())) /
                 2;
    });
    trap([&] {
        printTimeLabel(required(TimeTarget), text, PlotLeft - 1.05 * required(PlotTarget).TextWidth(text), middle);
    });
}

void GraphPage::UpdateScroll(double dTime)
{
    Trap trap(m_host, "UpdateScroll");
    double minutes = 0;
    trap([&] {
        const double origin = Style.ownTopTime ? StartTime : gFileStartTime;
        const double start = std::floor(wholeSeconds(cutToMinute(origin)) / 60);
        minutes = std::floor(wholeSeconds(dTime) / 60) - start;
    });
    trap([&] { VScroll1.Min = 0; });
    // A window with its own clock is told by its caller when to update the bar.
    const bool shown =
        (Style.ownTopTime || MainWindowLink::SaveData() || dbase::State().bAtPlayBack) && minutes > 4;
    if (!shown) {
        trap([&] {
            VScroll1.Visible = false;
            m_host.ApplyScroll(VScroll1);
        });
        return;
    }
    trap([&] { VScroll1.Visible = true; });
    trap([&] { VScroll1.Max = int(std::min(minutes - 5, 2147483647.0)); });
    trap([&] {
        if (!LiveView) {
            m_host.ApplyScroll(VScroll1);
            return;
        }
        // The thumb follows the newest data; the scroll handler ignores a move made here.
        scrollToEndBySystem();
    });
}

void GraphPage::scrollToEndBySystem()
{
    ScrollBySystem = true;
    VScroll1.Value = VScroll1.Max;
    try {
        m_host.ApplyScroll(VScroll1);
    } catch (...) {
        ScrollBySystem = false;
        throw;
    }
    ScrollBySystem = false;
}

// ---------------------------------------------------------------- history page

void GraphPage::Picture2_Update2(double FromTime, double ToTime)
{
    Trap trap(m_host, "Picture2_Update2", m_quiet);
    // Worked out here when no page has scrolled by half yet.
    trap([&] {
        if (gTimeDivisions == 0)
            gTimeDivisions = timeDivisions();
    });
    const double N = gTimeDivisions;
    double H = 0, P = 0, Q = 0, G = 0, width = 0;
    trap([&] { H = required(m_pic.Pic2).Height(); });
    trap([&] { required(m_pic.Pic2).Cls(); });
    trap([&] { required(m_pic.Picture3).Cls(); });
    trap([&] { P = divide(H - 70, 2 * N); });
    for (long long i = 1, n = countOf(2 * N); i <= n && !trap.cancelled(); ++i) {
        trap([&] {
            const QString text =
                vb::FormatDate(FromTime + double(Style.historyLabelMinutes) * double(i) / 1440.0, QStringLiteral("hh:mm"));
            Canvas &p2 = required(m_pic.Pic2);
            Canvas &p3 = required(m_pic.Picture3);
            p3.CurrentX = PlotLeft - 100 - 1.05 * p2.TextWidth(text);
            p3.CurrentY = 35 + double(i) * P - p2.TextHeight(text) / 2;
            p3.Print(text);
        });
    }
    trap([&] {
        const QString text = ShownDate(FromTime + 1.0 / 1440.0);
        Canvas &p3 = required(m_pic.Picture3);
        p3.CurrentX = p3.Width() - 1.05 * p3.TextWidth(text);
        p3.CurrentY = 35 + P / 2 - p3.TextHeight(text) / 2;
        p3.Print(text);
    });
    trap([&] { required(m_pic.Pic2).DrawWidth = 1; });
    trap([&] {
        Canvas &p2 = required(m_pic.Pic2);
        p2.Line(PlotLeft, 35, PlotLeft, H, p2.ForeColor);
    });
    trap([&] {
        Canvas &p2 = required(m_pic.Pic2);
        p2.Line(PlotLeft - 100, H / 2, PlotLeft, H / 2, p2.ForeColor);
    });
    if (Style.gridByLineStyle) {
        trap([&] {
            Canvas &p2 = required(m_pic.Pic2);
            p2.DrawStyle = Canvas::Style::Dot;
            width = p2.Width();
            G = (width - PlotLeft) / 4;
        });
        for (int j = 1; j <= 3 && !trap.cancelled(); ++j)
            trap([&] {
                Canvas &p2 = required(m_pic.Pic2);
                p2.Line(PlotLeft + j * G, 35, PlotLeft + j * G, H, p2.ForeColor);
            });
        trap([&] { Q = divide(H - 35, 12 * N); });
        for (long long k = 0, n = countOf(12 * N); k <= n && !trap.cancelled(); ++k) {
            trap([&] {
                Canvas &p2 = required(m_pic.Pic2);
                p2.DrawStyle = k % 3 == 0 ? Canvas::Style::Dash : Canvas::Style::DashDot;
                const double y = 35 + double(k) * Q;
                p2.Line(PlotLeft, y, width, y, p2.ForeColor);
            });
        }
        trap([&] { required(m_pic.Pic2).DrawStyle = Canvas::Style::Solid; });
        return;
    }
    trap([&] {
        Canvas &p2 = required(m_pic.Pic2);
        p2.ForeColor = kGrey;
        width = p2.Width();
        G = (width - PlotLeft) / 10;
    });
    for (int j = 1; j <= 9 && !trap.cancelled(); ++j)
        trap([&] { required(m_pic.Pic2).Line(PlotLeft + j * G, 35, PlotLeft + j * G, H, kGrey); });
    trap([&] { required(m_pic.Pic2).ForeColor = kBlack; });
    trap([&] { Q = divide(H - 35, 12 * N); });
    for (long long k = 0, n = countOf(12 * N); k <= n && !trap.cancelled(); ++k) {
        trap([&] {
            Canvas &p2 = required(m_pic.Pic2);
            p2.ForeColor = k % 3 == 0 ? kBlack : kGrey;
            const double y = 35 + double(k) * Q;
            p2.Line(PlotLeft, y, width, y, p2.ForeColor);
        });
    }
    if (Style.comments)
        trap([&] {
            Canvas *target = m_pic.Pic2;
            InsertComments(target, FromTime, ToTime, cutToMinute(FromTime));
        });
    trap([&] { required(m_pic.Pic2).ForeColor = kBlack; });
}

// ---------------------------------------------------------------- header and labels

void GraphPage::InitialHeader()
{
    Trap trap(m_host, "InitialHeader");
    double W = 0;
    trap([&] { required(m_pic.Picture1).Cls(); });
    HeaderRows.clear();
    trap([&] { PlotLeft = 966; });
    trap([&] { W = vb::RoundHalfEven(required(m_pic.Pic2).Width()); });

    const std::optional<std::vector<CurveRow>> own = m_host.CurveRows();
    int curves = 0;
    trap([&] { curves = own ? int(own->size()) : gNumberOfCurves(formIndex); });
    trap([&] {
        // Rows of 250 twips, higher where the font needs it: a row holds a line of text, and the
        // rows together hold the two lines of the time caption beside them.
        const Canvas &p1 = required(m_pic.Picture1);
        const double line = p1.TextHeight(getmsg(QStringLiteral("(hh:mm)"), 169));
        const double caption = kCaptionTop + 2.1 * p1.TextHeight(getmsg(QStringLiteral("Time"), 164));
        HeaderRowHeight = std::ceil(std::max({250.0, line, curves > 0 ? caption / curves : 0.0}));
    });
    for (int n = 1; n <= curves && !trap.cancelled(); ++n) {
        const ParameterDefinition *r = nullptr;
        ParameterDefinition ownRow;
        if (own) {
            const CurveRow &c = (*own)[size_t(n - 1)];
            ownRow.name = c.name;
            ownRow.units = c.units;
            ownRow.min = c.min;
            ownRow.max = c.max;
            ownRow.color = c.color;
            r = &ownRow;
        } else {
            trap([&] { r = &gDisplayParameters(gGraphParams(n, formIndex)); });
        }
        if (!r) {
            // A curve without a record gets no row, but keeps its place.
            HeaderBottom = n * HeaderRowHeight;
            continue;
        }
        const auto printOnLine = [&](const QString &text, double left) {
            Canvas &p1 = required(m_pic.Picture1);
            p1.CurrentX = left;
            p1.CurrentY = HeaderBottom - p1.TextHeight(text);
            p1.Print(text);
        };
        trap([&] { required(m_pic.Picture1).ForeColor = r->color; });
        trap([&] { HeaderBottom = n * HeaderRowHeight; });
        trap([&] { required(m_pic.Picture1).Line(PlotLeft, HeaderBottom, W, HeaderBottom, r->color); });
        HeaderRowTexts row;
        trap([&] {
            const QString text = vb::CStr(r->min);
            row.minLeft = PlotLeft + 10;
            row.minRight = row.minLeft + required(m_pic.Picture1).TextWidth(text);
            printOnLine(text, row.minLeft);
        });
        constexpr double gap = 60;
        trap([&] {
            // A scale too narrow for both leaves the maximum out rather than print it over the
            // minimum.
            const QString text = vb::CStr(r->max);
            row.maxRight = W - 100;
            row.maxLeft = row.maxRight - required(m_pic.Picture1).TextWidth(text);
            if (row.maxLeft >= row.minRight + gap)
                printOnLine(text, row.maxLeft);
            else
                row.maxLeft = row.maxRight = std::max(row.minRight, W - 100);
        });
        trap([&] {
            // Centred, but never over the minimum or the maximum: in a narrow window the name
            // is cut to the room between them (the window's tool tip shows it whole).
            Canvas &p1 = required(m_pic.Picture1);
            const double from = row.minRight + gap, to = row.maxLeft - gap;
            row.name = row.shown = r->name + QStringLiteral(" (") + r->units + QLatin1Char(')');
            if (p1.TextWidth(row.shown) > to - from) {
                const QString ellipsis(QChar(0x2026));
                QString cut = row.name;
                while (!cut.isEmpty() && p1.TextWidth(cut.trimmed() + ellipsis) > to - from)
                    cut.chop(1);
                row.shown = p1.TextWidth(ellipsis) > to - from ? QString() : cut.trimmed() + ellipsis;
            }
            const double width = p1.TextWidth(row.shown);
            row.nameLeft = std::clamp(PlotLeft + (W - PlotLeft - width) / 2, from, std::max(from, to - width));
            row.nameRight = row.nameLeft + width;
            if (!row.shown.isEmpty())
                printOnLine(row.shown, row.nameLeft);
        });
        HeaderRows.push_back(row);
    }

    trap([&] { required(m_pic.Picture1).ForeColor = kBlack; });
    trap([&] { required(m_pic.Picture1).Line(0, HeaderBottom, PlotLeft, HeaderBottom, kBlack); });
    trap([&] { required(m_pic.Picture1).Line(W, 0, W, HeaderBottom + 150, kBlack); });

    // The time column covers the plot left of its area.
    trap([&] {
        const double h = required(m_pic.Pic2).Height();
        required(m_pic.Picture3).Resize(PlotLeft - 3, h);
        required(m_pic.Pic3_Hidden).Resize(PlotLeft - 3, h);
        m_host.TimeColumnChanged();
    });

    trap([&] {
        Canvas &p1 = required(m_pic.Picture1);
        const QString text = getmsg(QStringLiteral("Time"), 164);
        p1.CurrentX = PlotLeft - 1.05 * p1.TextWidth(text);
        p1.CurrentY = HeaderBottom - 2.1 * p1.TextHeight(text);
        p1.Print(text);
    });
    trap([&] {
        Canvas &p1 = required(m_pic.Picture1);
        const QString text = getmsg(QStringLiteral("(hh:mm)"), 169);
        p1.CurrentX = PlotLeft - 1.05 * p1.TextWidth(text);
        p1.CurrentY = HeaderBottom - p1.TextHeight(text);
        p1.Print(text);
    });
    trap([&] { required(m_pic.Picture1).Line(PlotLeft, 0, PlotLeft, HeaderBottom + 100, kBlack); });

    if (own)
        return;
    trap([&] { UpdateParametersDefs(); });
    // The graph settings go only to the file being recorded now: a played file is never
    // written, nor one left open by an earlier recording.
    trap([&] {
        const dbase::DataFileState &state = dbase::State();
        if (state.m_MainCon && MainWindowLink::SaveData() && !state.bAtPlayBack)
            dbase::WriteGraphSettings(true);
    });
}

void GraphPage::RefreshForm()
{
    Trap trap(m_host, "RefreshForm");
    trap([&] { InitialHeader(); });
    int curves = 0;
    trap([&] { curves = gNumberOfCurves(formIndex); });
    for (int n = 1; n <= curves && !trap.cancelled(); ++n) {
        trap([&] {
            const ParameterDefinition &r = gDisplayParameters(gGraphParams(n, formIndex));
            // The value restarts at zero until the next reading writes it.
            m_host.SetCurveLabels(n, r.name, vb::Format(0, r.format), r.units, r.color);
        });
    }
}

void GraphPage::UpdateParametersDefs()
{
    Trap trap(m_host, "UpdateParametersDefs");
    int curves = 0;
    trap([&] { curves = gNumberOfCurves(formIndex); });
    for (int i = 1; i <= curves && !trap.cancelled(); ++i) {
        trap([&] {
            const int p = gGraphParams(i, formIndex);
            const ParameterDefinition &r = gDisplayParameters(p);
            const int own = gLiveMode ? gNumberOfParameters : gFileParameterCount;
            if (p <= own)
                (gLiveMode ? gParameters(p) : gPlaybackParameters(p)) = r;
            else
                gFormulaParameters(p - own) = r;
        });
    }
}

// ---------------------------------------------------------------- page redraw

void GraphPage::RedrawPage()
{
    // A resize reports nothing: on an error it goes on with the next step.
    Trap trap(m_host, "Form_Resize", true);
    // A history page shown is drawn again as one: its grid and curves below its own time labels.
    // (The way back to the live page draws that page while the bar stands at its end.)
    if (!LiveView && VScroll1.Value < VScroll1.Max) {
        drawHistoryPage(trap);
        return;
    }
    double W = 0, H = 0, w = 0;
    trap([&] { required(m_pic.Pic2).Cls(); });
    trap([&] { required(m_pic.Pic2).DrawWidth = 1; });
    trap([&] {
        W = required(m_pic.Pic2).Width();
        H = required(m_pic.Pic2).Height();
    });
    // The page is drawn as far as its sections were prepared, as the windows not redrawn show it;
    // the sections still to come draw their own lines.
    double E = H;
    trap([&] { E = std::min(H, preparedDepth()); });
    trap([&] { gridflg = E >= H; });
    const bool frame = E > 0;
    trap([&] {
        Canvas &p2 = required(m_pic.Pic2);
        if (frame)
            p2.Line(PlotLeft, 0, PlotLeft, E, p2.ForeColor);
    });
    trap([&] {
        Canvas &p2 = required(m_pic.Pic2);
        if (frame && H / 2 <= E)
            p2.Line(PlotLeft - 100, H / 2, PlotLeft, H / 2, p2.ForeColor);
    });
    trap([&] { required(m_pic.Pic2).ForeColor = kGrey; });
    trap([&] { w = (W - PlotLeft) / 10; });
    for (int k = 1; k <= 9 && frame; ++k)
        trap([&] { required(m_pic.Pic2).Line(PlotLeft + k * w, 0, PlotLeft + k * w, E, kGrey); });
    trap([&] {
        if (gTimeDivisions == 0)
            gTimeDivisions = timeDivisions();
    });
    double N = 0, dy = 0;
    trap([&] { N = 12 * gTimeDivisions; });
    trap([&] { dy = divide(H, N); });
    for (long long k = 0, n = std::isfinite(N) && N >= 0 ? static_cast<long long>(std::min(std::floor(N), 1e9)) : -1;
         frame && k <= n && double(k) * dy <= E + 1; ++k) {
        trap([&] {
            Canvas &p2 = required(m_pic.Pic2);
            p2.ForeColor = k % 3 == 0 ? kBlack : kGrey;
            p2.Line(PlotLeft, double(k) * dy, W, double(k) * dy, p2.ForeColor);
        });
    }
    trap([&] { required(m_pic.Pic2).ForeColor = kBlack; });

    // The live page's readings: those it plotted when it kept every one since its top (or there
    // is no file to read them from), else the data file's up to the newest reading.
    bool kept = false;
    trap([&] { kept = KeepPlotted && (KeptFrom <= FormUpdatedTime || !fileShown()); });
    if (kept)
        drawPlotted(trap);
    else
        trap([&] { PlotOldDataFrom(gGraphStartTime, gReadingTime); });
    trap([&] { InsertCommentsFrom(required(m_pic.Pic2), gGraphStartTime, gReadingTime, cutToMinute(gGraphStartTime)); });
}

double GraphPage::preparedDepth() const
{
    // Sections are prepared as the readings reach them (Picture2_Update at gNextScrollTime, which
    // then moves on by one): the newest reading's section is the last one on the page.
    const double section = pixelsLength().value() * timeUnit();
    double end = gNextScrollTime;
    if (section > 0 && std::isfinite(section) && gReadingTime >= gNextScrollTime && gNextScrollTime > 0)
        end += section * (std::floor((gReadingTime - gNextScrollTime) / section) + 1);
    const double top = FormUpdatedTime != 0 ? FormUpdatedTime : gGraphStartTime;
    // In single precision, as the sections' own heights are taken.
    const double depth = double(float(divide(pixelDivide().value() * (end - top), timeUnit())));
    return std::isfinite(depth) ? std::max(0.0, depth) : 0.0;
}

// ---------------------------------------------------------------- what the live page plotted

bool GraphPage::fileShown()
{
    const dbase::DataFileState &f = dbase::State();
    return (MainWindowLink::SaveData() || f.bAtPlayBack) && f.m_MainCon && f.m_MainCon->isOpen();
}

int GraphPage::plottedParameter(double MinValue, double MaxValue, std::int32_t TheColor, bool Wrapping)
{
    if (Style.ownTopTime || !gNumberOfCurves.contains(formIndex))
        return 0;
    const auto drawnBy = [&](int p) {
        const ParameterDefinition &d = gDisplayParameters[p];
        return d.min == MinValue && d.max == MaxValue && d.color == TheColor && d.Wrapping == Wrapping;
    };
    int found = 0;
    for (int c = 1, n = gNumberOfCurves[formIndex]; c <= n; ++c) {
        const int p = gGraphParams(c, formIndex);
        if (p < gDisplayParameters.LBound() || p > gDisplayParameters.UBound() || !drawnBy(p))
            continue;
        if (p == m_labelParameter)
            return p;
        if (!found)
            found = p;
    }
    return found;
}

void GraphPage::keepPlotted(const PlottedSegment &segment)
{
    // Bounded by the page: what lies wholly above its top is gone from it. A page whose times do
    // not advance (a clock set back) keeps at most this many, the oldest dropped.
    constexpr std::size_t kMostKept = std::size_t(1) << 17;
    m_plotted.push_back(segment);
    while (!m_plotted.empty() && FormUpdatedTime != 0 && m_plotted.front().oldTime < FormUpdatedTime &&
           m_plotted.front().newTime < FormUpdatedTime)
        m_plotted.pop_front();
    while (m_plotted.size() > kMostKept) {
        KeptFrom = std::max(KeptFrom, std::max(m_plotted.front().oldTime, m_plotted.front().newTime));
        m_plotted.pop_front();
    }
}

void GraphPage::ForgetPlotted(double from)
{
    m_plotted.clear();
    m_labelParameter = 0;
    KeptFrom = from;
}

void GraphPage::TakePlotted(GraphPage &other, int parameter, bool onlyThis)
{
    std::deque<PlottedSegment> merged;
    auto a = m_plotted.begin(), b = other.m_plotted.begin();
    // Both in the order they were plotted; the other page's curve joins in time order.
    while (a != m_plotted.end() || b != other.m_plotted.end()) {
        if (b != other.m_plotted.end() && b->parameter != parameter) {
            ++b;
            continue;
        }
        if (b == other.m_plotted.end() || (a != m_plotted.end() && a->newTime <= b->newTime))
            merged.push_back(*a++);
        else
            merged.push_back(*b++);
    }
    std::erase_if(other.m_plotted, [&](const PlottedSegment &s) { return s.parameter == parameter; });
    m_plotted = std::move(merged);
    // Every reading is kept from where both pages kept them all.
    KeptFrom = onlyThis ? other.KeptFrom : std::max(KeptFrom, other.KeptFrom);
    if (!onlyThis)
        return;
    // A new page is the other's live page with this curve alone: the same top, and the same time
    // column, which every window's page shares.
    FormUpdatedTime = other.FormUpdatedTime;
    if (TimeTarget && other.TimeTarget) {
        TimeTarget->Cls();
        CopyWholePicture(*other.TimeTarget, *TimeTarget);
    }
}

void GraphPage::drawPlotted(Trap &trap)
{
    Canvas *pic = nullptr;
    trap([&] { pic = &required(m_pic.Pic2); });
    if (!pic || FormUpdatedTime == 0)
        return;
    // A curve as its record says now; a segment of a curve no longer on this window is not drawn.
    std::map<int, const ParameterDefinition *> curves;
    trap([&] {
        if (!gNumberOfCurves.contains(formIndex))
            return;
        for (int c = 1, n = gNumberOfCurves[formIndex]; c <= n; ++c)
            curves[gGraphParams(c, formIndex)] = &gDisplayParameters(gGraphParams(c, formIndex));
    });
    for (const PlottedSegment &s : m_plotted) {
        if (trap.cancelled())
            break;
        if (s.parameter == 0) {
            drawSegment(trap, *pic, FormUpdatedTime, s.oldTime, s.newTime, s.oldValue, s.newValue, s.minValue, s.maxValue,
                        s.color, s.wrapping);
            continue;
        }
        const auto c = curves.find(s.parameter);
        if (c == curves.end())
            continue;
        const ParameterDefinition &d = *c->second;
        drawSegment(trap, *pic, FormUpdatedTime, s.oldTime, s.newTime, s.oldValue, s.newValue, d.min, d.max, d.color,
                    d.Wrapping);
    }
    trap([&] { pic->Refresh(); });
}

} // namespace Graph
