#include "zoomview.h"

#include "pageparts.h"

#include "datafile/history.h"
#include "datafile/rowvalues.h"
#include "datafile/viewsummary.h"
#include "datafile/timeline.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Graph {

// The summary and the rows' values are the data file's.
namespace ViewSummary = dbase::ViewSummary;
using dbase::RowValues;

namespace {

constexpr std::int32_t kZoomGrey = 0xC0C0C0;
constexpr double kZoomDaySeconds = 86400.0;

// Label steps in seconds, the least that leaves room for a label being taken.
constexpr double kLabelSteps[] = {1,    2,    5,     10,    15,    30,    60,     120,    300,    600,
                                  900,  1800, 3600,  7200,  10800, 21600, 43200,  86400,  172800, 604800};

// The whole image of `from` onto `to`, `to` sized as `from` first.
void keepAside(Canvas &from, Canvas &to)
{
    to.Resize(from.Width(), from.Height());
    to.Cls();
    from.SetScaleMode(Canvas::Scale::Pixels);
    to.SetScaleMode(Canvas::Scale::Pixels);
    to.BlockCopy(0, 0, vb::CLng(from.ScaleWidth()), vb::CLng(from.ScaleHeight()), from, 0, 0);
    from.SetScaleMode(Canvas::Scale::Twips);
    to.SetScaleMode(Canvas::Scale::Twips);
}

double pageTimeUnit(const GraphPage &page) { return page.Style.timeUnitDays > 0 ? page.Style.timeUnitDays : gSampleDays; }

// The time a row's Date and Time give.
double zoomRowTime(const db::Recordset &rows, dbase::StoredDateTimes &times)
{
    std::string_view date, time;
    if (rows.textBytes(1, date) && rows.textBytes(2, time))
        if (const std::optional<double> t = times(date, time))
            return *t;
    return dbase::RowDateTime(rows.value(1).toString(), rows.value(2).toString());
}

// The columns the display parameters `params` read, each in its place in the file's order
// (parameter p in column p + 2, as for a whole row), the others held by no value: SQLite reads
// no column a walk does not ask for.
QStringList columnsFor(db::Connection &con, const std::vector<int> &params)
{
    std::vector<bool> needed(std::size_t(std::max<int>(gNumberOfParameters, 0)) + 1, false);
    const auto need = [&](int j) {
        if (j >= 1 && j <= gNumberOfParameters)
            needed[std::size_t(j)] = true;
    };
    for (int p : params) {
        if (p <= gNumberOfParameters) {
            need(p);
            continue;
        }
        const QString &text = gFormulae[p - gNumberOfParameters];
        if (!Formula::FormulaResolves(text)) {
            std::fill(needed.begin(), needed.end(), true);
            continue;
        }
        for (int slot : Formula::FormulaSlots(text)) {
            if (slot > gNumberOfParameters)
                std::fill(needed.begin(), needed.end(), true); // a formula over a formula
            need(slot);
        }
    }
    int wanted = 0;
    for (int j = 1; j < int(needed.size()); ++j)
        if (needed[std::size_t(j)])
            wanted = j;
    QStringList all;
    for (db::Recordset names = con.queryKept(QStringLiteral("SELECT \"name\" FROM pragma_table_info('logData')")); names.next();)
        all << names.value(0).toString();
    QStringList columns;
    for (int j = 1; j <= wanted && j + 2 < all.size(); ++j)
        columns << (needed[std::size_t(j)] ? all[j + 2] : QString());
    return columns;
}

// A display parameter whose value in a row depends on the row alone and the walk's start: a
// measured one, or a formula over measured ones. Others (a formula over a formula, one that does
// not resolve) read values the walk does not hold and are never kept.
bool keepable(int p)
{
    if (p < 1)
        return false;
    if (p <= gNumberOfParameters)
        return true;
    if (p - gNumberOfParameters > gFormulae.UBound())
        return false;
    const QString &text = gFormulae[p - gNumberOfParameters];
    if (!Formula::FormulaResolves(text))
        return false;
    const std::vector<int> named = Formula::FormulaSlots(text);
    return std::all_of(named.begin(), named.end(), [](int slot) { return slot >= 1 && slot <= gNumberOfParameters; });
}

// What the file and the definitions were when rows were read: a page reads kept rows only while
// they are the same.
struct FileState {
    ViewSummary::FileMark mark;
    QString definitions;
    bool operator==(const FileState &) const = default;
};

FileState fileState(db::Connection &con) { return {ViewSummary::MarkOf(con), ViewSummary::DefinitionsKey()}; }

// Rows a zoomed page read, with the values of display parameters, kept for the next page of
// the same range: graph windows of one file shown on one range read the file once, and a scale
// zoomed or a window resized reads nothing.
struct WalkedRows {
    FileState file;
    long long walkFrom = 0;     // where the formulas' statistics were taken up
    long long from = 0, to = 0; // the seconds held
    std::vector<int> params;    // ascending
    std::vector<long long> seconds;
    std::vector<float> values; // a row's values of params, row after row
};

// At most this many values are kept (4 bytes each); a longer walk is drawn as it is read.
constexpr std::size_t kKeptValues = std::size_t(1) << 20;

std::optional<WalkedRows> &keptRows()
{
    static std::optional<WalkedRows> kept;
    return kept;
}

} // namespace

TimeRange ZoomTime(TimeRange shown, double anchor, double factor, TimeRange limits)
{
    const double longest = std::max(limits.span(), kLeastZoomDays);
    double span = std::clamp(shown.span() * factor, kLeastZoomDays, std::max(longest, kLeastZoomDays));
    if (!(shown.span() > 0))
        span = kLeastZoomDays;
    // The anchor keeps its share of the range above it.
    const double share = shown.span() > 0 ? std::clamp((anchor - shown.from) / shown.span(), 0.0, 1.0) : 0.5;
    TimeRange r{anchor - share * span, anchor - share * span + span};
    return PanTime(r, 0, limits);
}

TimeRange PanTime(TimeRange shown, double days, TimeRange limits)
{
    TimeRange r{shown.from + days, shown.to + days};
    if (r.span() >= limits.span()) {
        // Longer than the file: its start at the top.
        if (r.from > limits.from || r.to < limits.to)
            r = {limits.from, limits.from + r.span()};
        return r;
    }
    if (r.from < limits.from)
        r = {limits.from, limits.from + shown.span()};
    if (r.to > limits.to)
        r = {limits.to - shown.span(), limits.to};
    return r;
}

std::pair<double, double> ZoomScale(double min, double max, double anchor, double factor)
{
    const double range = max - min;
    if (!(range != 0) || !std::isfinite(range) || !(factor > 0))
        return {min, max};
    const double share = (anchor - min) / range;
    const double wider = range * factor;
    const double lo = anchor - share * wider;
    return {lo, lo + wider};
}

RowPlaces::RowPlaces(TimeRange range, std::int64_t pixelRows)
    : m_from(std::round(range.from * kZoomDaySeconds * 1000) / 1000), m_span(std::round(range.span() * kZoomDaySeconds * 1000) / 1000),
      m_rows(std::max<std::int64_t>(pixelRows, 1))
{
    const double perRow = m_span / double(m_rows);
    const long long whole = std::llround(perRow);
    if (double(whole) * double(m_rows) == m_span && m_from == std::floor(m_from))
        for (int level : ViewSummary::kLevels)
            if (whole % level == 0 && std::llround(m_from) % level == 0)
                m_level = level;
    m_rowSeconds = m_level ? whole : 0;
}

std::int64_t RowPlaces::rowOf(long long second) const
{
    if (!(m_span > 0))
        return 0;
    return std::clamp<std::int64_t>(std::int64_t(std::floor((double(second) - m_from) * double(m_rows) / m_span)), 0, m_rows - 1);
}

TimeRange SnapToBuckets(TimeRange range, std::int64_t pixelRows, std::optional<double> anchor, std::optional<TimeRange> limits)
{
    if (pixelRows <= 0 || !(range.span() > 0))
        return range;
    const double perRow = range.span() * kZoomDaySeconds / double(pixelRows);
    if (perRow < ViewSummary::kMinute)
        return range;
    // Buckets of at most a third of a pixel row where longer ones are kept.
    const long long bucket = perRow >= 3 * ViewSummary::kHour ? ViewSummary::kHour
                             : perRow >= 3 * ViewSummary::kTenMinutes ? ViewSummary::kTenMinutes
                                                                       : ViewSummary::kMinute;
    const double g = double(bucket);
    const double fromS = range.from * kZoomDaySeconds, toS = range.to * kZoomDaySeconds;
    long long from = 0, rowSeconds = 0;
    if (limits && range.from <= limits->from && range.to >= limits->to) {
        // The whole of what it covered stays on the plot.
        from = static_cast<long long>(std::floor(fromS / g)) * bucket;
        rowSeconds = std::max<long long>(1, static_cast<long long>(std::ceil((toS - double(from)) / double(pixelRows) / g))) * bucket;
    } else {
        rowSeconds = std::max<long long>(1, std::llround(perRow / g)) * bucket;
        const double span = double(rowSeconds * pixelRows);
        // The anchor keeps its share of the range above it, to within a bucket.
        const double share = anchor ? (*anchor * kZoomDaySeconds - fromS) / (toS - fromS) : 0;
        const double start = anchor ? *anchor * kZoomDaySeconds - share * span : fromS;
        from = std::llround(start / g) * bucket;
    }
    return {double(from) / kZoomDaySeconds, double(from + rowSeconds * pixelRows) / kZoomDaySeconds};
}

namespace {
std::map<int, TimeRange> &zoomedRanges()
{
    static std::map<int, TimeRange> ranges;
    return ranges;
}
} // namespace

std::optional<TimeRange> ZoomedRange(int slot)
{
    const auto it = zoomedRanges().find(slot);
    return it == zoomedRanges().end() ? std::nullopt : std::optional<TimeRange>(it->second);
}

void SetZoomedRange(int slot, std::optional<TimeRange> range)
{
    if (range)
        zoomedRanges()[slot] = *range;
    else
        zoomedRanges().erase(slot);
}

void ForgetZoomedRanges()
{
    zoomedRanges().clear();
    ForgetKeptReads();
}

void ForgetKeptReads()
{
    keptRows().reset();
    ViewSummary::ForgetKeptReads();
}

std::optional<TimeRange> FileTimeRange(db::Connection &con)
{
    const auto span = dbase::LogTimeSpan(con);
    if (!span)
        return std::nullopt;
    return TimeRange{span->first, span->second};
}

ZoomView::~ZoomView()
{
    if (m_active)
        SetZoomedRange(m_slot, std::nullopt);
}

double ZoomView::plotHeight() const { return required(m_page.pictures().Pic2).Height(); }

std::int64_t ZoomView::pixelRows() const
{
    const Canvas &plot = required(m_page.pictures().Pic2);
    return std::int64_t(std::max(1.0, std::floor(plot.Height() * plot.PixelsPerInch() / 1440.0)));
}

TimeRange ZoomView::ShownRange() const
{
    if (m_active)
        return m_range;
    const double span = plotHeight() * pageTimeUnit(m_page) / vb::CDbl(gPixelDivide);
    double top = m_page.LiveView ? m_page.FormUpdatedTime : m_page.ReplotTopTime;
    if (top == 0)
        top = gGraphStartTime;
    return {top, top + span};
}

double ZoomView::TimeAt(double y) const
{
    const TimeRange r = ShownRange();
    const double h = plotHeight();
    return h > 0 ? r.from + y / h * r.span() : r.from;
}

double ZoomView::YOf(double t) const
{
    const TimeRange r = ShownRange();
    return r.span() > 0 ? (t - r.from) / r.span() * plotHeight() : 0;
}

void ZoomView::Show(TimeRange range)
{
    const PagePictures &pic = m_page.pictures();
    if (!m_active) {
        m_fromLive = m_page.LiveView;
        if (m_page.LiveView) {
            // The live page and its time column go on in the hidden pictures.
            keepAside(required(pic.Pic2), required(pic.Picture2));
            keepAside(required(pic.Picture3), required(pic.Pic3_Hidden));
            m_page.PlotTarget = pic.Picture2;
            m_page.TimeTarget = pic.Pic3_Hidden;
        }
        m_page.LiveView = false;
        m_active = true;
    }
    m_range = SnapToBuckets(range, pixelRows(), std::nullopt, FileTimeRange(mainConnection()));
    m_slot = m_page.formIndex;
    SetZoomedRange(m_slot, m_range);
    Draw(m_page, m_range, m_scales, m_rows);
    required(pic.Pic2).Refresh();
    required(pic.Picture3).Refresh();
}

void ZoomView::ZoomAt(double y, double factor)
{
    const std::optional<TimeRange> file = FileTimeRange(mainConnection());
    if (!file)
        return;
    const TimeRange shown = ShownRange();
    const double anchor = TimeAt(y);
    // A step the buckets would round back to where it was is taken further, so that each one
    // shows a change.
    TimeRange next = shown;
    double f = factor;
    for (int tries = 0; tries < 8 && next == shown; ++tries, f *= factor) {
        const TimeRange wanted = ZoomTime(shown, anchor, f, *file);
        next = SnapToBuckets(wanted, pixelRows(), anchor, *file);
        if (wanted == shown)
            break;
    }
    if (m_active && next == shown)
        return;
    Show(next);
}

void ZoomView::PanBy(double dy)
{
    const std::optional<TimeRange> file = FileTimeRange(mainConnection());
    const double h = plotHeight();
    if (!file || !(h > 0))
        return;
    const TimeRange shown = ShownRange();
    const TimeRange next = SnapToBuckets(PanTime(shown, dy / h * shown.span(), *file), pixelRows(), std::nullopt, *file);
    if (m_active && next == shown)
        return;
    Show(next);
}

std::pair<double, double> ZoomView::CurveScale(int curve) const
{
    if (const auto it = m_scales.find(curve); it != m_scales.end())
        return it->second;
    const ParameterDefinition &d = gDisplayParameters[gGraphParams(curve, m_page.formIndex)];
    return {d.min, d.max};
}

void ZoomView::ZoomCurveScale(int curve, double x, double factor)
{
    if (curve < 1 || curve > gNumberOfCurves(m_page.formIndex))
        return;
    const auto [min, max] = CurveScale(curve);
    const double width = required(m_page.pictures().Pic2).Width() - m_page.PlotLeft;
    if (!(width > 0))
        return;
    const double anchor = min + (x - m_page.PlotLeft) / width * (max - min);
    auto [lo, hi] = ZoomScale(min, max, anchor, factor);
    // Ends of three significant figures of the scale's width, as a header can show them.
    if (const double width = std::fabs(hi - lo); width > 0 && std::isfinite(width)) {
        const double step = std::pow(10.0, std::floor(std::log10(width)) - 2);
        const double a = std::round(lo / step) * step, b = std::round(hi / step) * step;
        if (a != b) {
            lo = a;
            hi = b;
        }
    }
    m_scales[curve] = {lo, hi};
    Show(ShownRange());
}

int ZoomView::CurveNear(double x, double y) const
{
    if (!m_active || m_rows.empty())
        return 0;
    const Canvas &plot = required(m_page.pictures().Pic2);
    const auto row = std::int64_t(std::floor(y * plot.PixelsPerInch() / 1440.0));
    const double width = plot.Width() - m_page.PlotLeft;
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < m_rows.size(); ++c) {
        if (row < 0 || row >= std::int64_t(m_rows[c].size()) || !m_rows[c][std::size_t(row)].any)
            continue;
        const PixelRowValues &v = m_rows[c][std::size_t(row)];
        const auto [min, max] = CurveScale(int(c) + 1);
        if (!(max != min))
            continue;
        const auto xOf = [&](double value) { return m_page.PlotLeft + (value - min) * width / (max - min); };
        const double a = std::min(xOf(v.least), xOf(v.most)), b = std::max(xOf(v.least), xOf(v.most));
        const double d = x < a ? a - x : x > b ? x - b : 0;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(c) + 1;
        }
    }
    return best;
}

void ZoomView::Forget()
{
    if (m_active)
        SetZoomedRange(m_slot, std::nullopt);
    m_active = false;
    m_scales.clear();
    m_rows.clear();
}

void ZoomView::Back()
{
    if (!m_active)
        return;
    const bool live = m_fromLive;
    Forget();
    if (live) {
        // The scroll bar's way back to the newest readings: the live page drawn again from the
        // file and its time column taken back from the hidden one.
        m_page.VScroll1.Value = m_page.VScroll1.Max;
    }
    m_page.VScroll1_Change();
}

void ZoomView::Draw(GraphPage &page, TimeRange range, const std::map<int, std::pair<double, double>> &scales,
                    std::vector<std::vector<PixelRowValues>> &out)
{
    Canvas &plot = required(page.pictures().Pic2);
    Canvas &times = required(page.pictures().Picture3);
    const double W = plot.Width(), H = plot.Height(), left = page.PlotLeft;
    const double pixelsPerTwip = plot.PixelsPerInch() / 1440.0;
    const auto pixelRows = std::int64_t(std::max(1.0, std::floor(H * pixelsPerTwip)));
    const double span = range.span();
    if (!(span > 0))
        vb::Raise(vb::ErrOverflow);

    plot.Cls();
    times.Cls();
    plot.DrawWidth = 1;
    plot.DrawStyle = Canvas::Style::Solid;
    for (int j = 1; j <= 9; ++j)
        plot.Line(left + j * (W - left) / 10, 0, left + j * (W - left) / 10, H, kZoomGrey);
    plot.Line(left, 0, left, H, 0);

    // Time labels on whole steps, as many as fit three lines apart.
    const double lineHeight = plot.TextHeight(QStringLiteral("0"));
    const double spanSeconds = span * kZoomDaySeconds;
    const double room = std::max(1.0, H / (3 * lineHeight));
    double step = kLabelSteps[std::size(kLabelSteps) - 1];
    for (double s : kLabelSteps)
        if (spanSeconds / s <= room) {
            step = s;
            break;
        }
    const bool withSeconds = step < 60;
    const double firstSecond = std::ceil(std::llround(range.from * kZoomDaySeconds) / step) * step;
    double shownDay = -1;
    for (double s = firstSecond; s <= range.to * kZoomDaySeconds + 0.5; s += step) {
        const double t = s / kZoomDaySeconds;
        const double y = (t - range.from) / span * H;
        plot.Line(left, y, W, y, std::fmod(s, step * 3) == 0 ? 0 : kZoomGrey);
        plot.Line(left - 100, y, left, y, 0);
        QString text = vb::FormatDate(t, withSeconds ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
        const double day = std::floor(t + 1e-9);
        const bool newDay = day != shownDay;
        shownDay = day;
        const double textLeft = std::max(0.0, left - 120 - 1.05 * plot.TextWidth(text));
        PrintCentredAt(times, text, textLeft, std::clamp(y, lineHeight / 2, H - lineHeight * (newDay ? 1.5 : 0.5)));
        if (newDay) {
            // Day and month as the program shows dates, in its language.
            const QString date = ShownDate(t).section(QLatin1Char('-'), 0, 1);
            PrintCentredAt(times, date, std::max(0.0, left - 120 - 1.05 * plot.TextWidth(date)),
                           std::clamp(y, lineHeight / 2, H - lineHeight * 1.5) + lineHeight);
        }
    }

    // Every curve's rows, reduced to the device pixel rows as they come.
    const int s = page.formIndex;
    const int curves = gNumberOfCurves(s);
    out.assign(std::size_t(std::max(curves, 0)), std::vector<PixelRowValues>(std::size_t(pixelRows)));
    if (curves <= 0)
        return;
    std::vector<int> params(static_cast<std::size_t>(curves));
    for (int c = 1; c <= curves; ++c)
        params[std::size_t(c - 1)] = gGraphParams(c, s);
    db::Connection &con = mainConnection();
    struct Track {
        long long lastSecond = 0;
        bool lastValid = false, broken = false;
    };
    std::vector<Track> track(static_cast<std::size_t>(curves));
    std::vector<bool> firstJoined(std::size_t(curves) * std::size_t(pixelRows), false);
    const double joinSeconds = page.Style.joinSeconds;
    const long long fromSecond = std::llround(range.from * kZoomDaySeconds);
    const long long toSecond = std::llround(range.to * kZoomDaySeconds);
    const RowPlaces places(range, pixelRows);

    // Pixel rows of whole minutes below the summary's end are read from it.
    ViewSummary::Reader summary(con);
    long long rawFrom = fromSecond;
    if (summary.usable() && places.summaryLevel()) {
        const long long d = places.rowSeconds();
        const long long covered = std::clamp<long long>((std::min(toSecond, summary.through()) - fromSecond) / d, 0, pixelRows);
        const auto take = [&](std::int64_t r, long long start, const ViewSummary::Cells &cells) {
            for (int c = 0; c < curves; ++c) {
                const int p = params[std::size_t(c)];
                if (p < 1 || p > cells.count())
                    continue;
                const ViewSummary::Cell cell = cells[p - 1];
                Track &k = track[std::size_t(c)];
                if (!cell.any()) {
                    if (cell.flags & ViewSummary::kGapBefore)
                        k.broken = true;
                    continue;
                }
                const long long first = start + cell.firstOffset, last = start + cell.lastOffset;
                PixelRowValues &b = out[std::size_t(c)][std::size_t(r)];
                if (!b.any) {
                    b = {cell.least, cell.most, cell.first, cell.last, first, last, true};
                    firstJoined[std::size_t(c) * std::size_t(pixelRows) + std::size_t(r)] =
                        k.lastValid && !k.broken && !(cell.flags & ViewSummary::kGapBefore) && double(first - k.lastSecond) < joinSeconds;
                } else {
                    b.least = std::min(b.least, cell.least);
                    b.most = std::max(b.most, cell.most);
                    b.last = cell.last;
                    b.lastSecond = last;
                }
                k.lastSecond = last;
                k.lastValid = true;
                k.broken = (cell.flags & ViewSummary::kGapAfter) != 0;
            }
        };
        // One read of the buckets the pixel rows hold, each bucket on its row.
        summary.Buckets(places.summaryLevel(), fromSecond, fromSecond + covered * d, [&](long long start, const ViewSummary::Cells &cells) {
            take(std::int64_t((start - fromSecond) / d), start, cells);
        });
        rawFrom = fromSecond + covered * d;
        // The pixel row the summary ends in: its whole buckets, the longest first, up to the
        // summary's end; only the rows after that are read.
        if (covered < pixelRows && rawFrom < std::min(toSecond, summary.through())) {
            const long long end = std::min(toSecond, summary.through());
            for (int k = int(std::size(ViewSummary::kLevels)) - 1; k >= 0; --k) {
                const int level = ViewSummary::kLevels[k];
                if (level > places.summaryLevel())
                    continue;
                const long long upTo = end / level * level;
                if (upTo <= rawFrom)
                    continue;
                summary.Buckets(level, rawFrom, upTo, [&](long long start, const ViewSummary::Cells &cells) { take(covered, start, cells); });
                rawFrom = upTo;
            }
        }
    }

    // The rest from the rows. With a summary the formulas' statistics start where it leaves
    // them at the minute the walk starts (the rows before the range only carry them on), so
    // a formula shows the same at any zoom.
    RowValues values;
    long long walkFrom = rawFrom;
    if (summary.usable()) {
        const long long minute = (rawFrom - ((rawFrom % 60) + 60) % 60);
        if (minute <= summary.through()) {
            values.RestoreStatistics(summary.StatisticsAt(minute));
            walkFrom = minute;
        } else if (minute - summary.through() <= ViewSummary::kHour) {
            values.RestoreStatistics(summary.StatisticsAt(summary.through()));
            walkFrom = summary.through();
        }
    }
    // A page of the same file and range read before may hold these rows already; the first
    // other page to miss it reads every graph window's parameters, so the rest find theirs.
    std::optional<WalkedRows> &kept = keptRows();
    const FileState file = fileState(con);
    const bool mine = std::all_of(params.begin(), params.end(), keepable);
    const auto holds = [&](const WalkedRows &w) {
        return file.mark.changes >= 0 && w.file == file && w.walkFrom == walkFrom && w.from <= rawFrom && w.to >= toSecond;
    };
    const auto hasAll = [&](const WalkedRows &w) {
        return std::all_of(params.begin(), params.end(), [&](int p) { return std::binary_search(w.params.begin(), w.params.end(), p); });
    };
    WalkedRows walked;
    const WalkedRows *from = nullptr;
    if (mine && kept && holds(*kept) && hasAll(*kept)) {
        from = &*kept;
    } else {
        std::vector<int> read = params;
        if (mine && kept && holds(*kept)) {
            read.insert(read.end(), kept->params.begin(), kept->params.end());
            for (int slot = 1; slot <= gNumberOfCurves.UBound() && slot <= gGraphParams.UBound2(); ++slot)
                for (int c = 1; c <= gNumberOfCurves(slot) && c <= gGraphParams.UBound1(); ++c)
                    if (keepable(gGraphParams(c, slot)))
                        read.push_back(gGraphParams(c, slot));
        }
        std::sort(read.begin(), read.end());
        read.erase(std::unique(read.begin(), read.end()), read.end());
        walked = {file, walkFrom, rawFrom, toSecond, read, {}, {}};
        from = &walked;
    }
    // Where each curve's values lie in a row of what is read.
    const std::size_t width = from->params.size();
    std::vector<std::size_t> place(static_cast<std::size_t>(curves));
    for (int c = 0; c < curves; ++c)
        place[std::size_t(c)] = std::size_t(std::lower_bound(from->params.begin(), from->params.end(), params[std::size_t(c)]) - from->params.begin());

    const auto takeRows = [&](const WalkedRows &w) {
        for (std::size_t i = 0; i < w.seconds.size(); ++i) {
            const long long second = w.seconds[i];
            if (second < rawFrom)
                continue;
            if (second > toSecond)
                break;
            const std::int64_t r = places.rowOf(second);
            const float *row = w.values.data() + i * width;
            for (int c = 0; c < curves; ++c) {
                const float v = row[place[std::size_t(c)]];
                Track &k = track[std::size_t(c)];
                if (std::isnan(v)) {
                    k.broken = true;
                    continue;
                }
                PixelRowValues &b = out[std::size_t(c)][std::size_t(r)];
                if (!b.any) {
                    b = {v, v, v, v, second, second, true};
                    firstJoined[std::size_t(c) * std::size_t(pixelRows) + std::size_t(r)] =
                        k.lastValid && !k.broken && double(second - k.lastSecond) < joinSeconds;
                } else {
                    b.least = std::min(b.least, v);
                    b.most = std::max(b.most, v);
                    b.last = v;
                    b.lastSecond = second;
                }
                k.lastSecond = second;
                k.lastValid = true;
                k.broken = false;
            }
        }
    };

    if (from == &walked) {
        bool keep = mine;
        db::Recordset rows = dbase::LogRowsFrom(con, double(walkFrom) / kZoomDaySeconds, range.to, columnsFor(con, walked.params));
        dbase::StoredDateTimes times2;
        while (rows.next()) {
            const double t = zoomRowTime(rows, times2);
            const long long second = std::llround(t * kZoomDaySeconds);
            if (second > toSecond)
                break;
            if (second < rawFrom) {
                if (second >= walkFrom && walkFrom != rawFrom) {
                    values.nextRow();
                    for (int p : walked.params)
                        if (p > gNumberOfParameters)
                            values.value(rows, p);
                }
                continue;
            }
            values.nextRow();
            walked.seconds.push_back(second);
            for (int p : walked.params)
                walked.values.push_back(values.value(rows, p));
            if (walked.values.size() >= kKeptValues) {
                // Too long to keep: drawn as it is read.
                takeRows(walked);
                walked.seconds.clear();
                walked.values.clear();
                keep = false;
            }
        }
        rows.close();
        takeRows(walked);
        if (keep)
            kept = std::move(walked);
        else if (kept && !(kept->file == file))
            kept.reset();
    } else {
        takeRows(*from);
    }

    plot.DrawWidth = 2;
    std::vector<double> lines;
    for (int c = 1; c <= curves; ++c) {
        const ParameterDefinition &d = gDisplayParameters[params[std::size_t(c - 1)]];
        const auto own = scales.find(c);
        const double min = own != scales.end() ? own->second.first : d.min;
        const double max = own != scales.end() ? own->second.second : d.max;
        if (!(max != min) || !std::isfinite(max - min))
            continue;
        const double perValue = (W - left) / (max - min);
        const auto xOf = [&](double v) { return left + (v - min) * perValue; };
        const std::vector<PixelRowValues> &curve = out[std::size_t(c - 1)];
        lines.clear();
        const PixelRowValues *previous = nullptr;
        double previousY = 0;
        for (std::int64_t r = 0; r < pixelRows; ++r) {
            const PixelRowValues &b = curve[std::size_t(r)];
            if (!b.any)
                continue;
            const double y = (double(r) + 0.5) / pixelsPerTwip;
            const bool joined = firstJoined[std::size_t(c - 1) * std::size_t(pixelRows) + std::size_t(r)] && previous;
            if (joined)
                lines.insert(lines.end(), {xOf(previous->last), previousY, xOf(b.first), y});
            if (b.least != b.most)
                lines.insert(lines.end(), {xOf(b.least), y, xOf(b.most), y});
            else if (!joined)
                plot.Circle(xOf(b.first), y, 3, d.color);
            previous = &b;
            previousY = y;
        }
        if (!lines.empty())
            plot.Lines(lines.data(), lines.size() / 4, d.color);
    }
}

} // namespace Graph
