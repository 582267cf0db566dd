#pragma once
// A graph page zoomed or panned over the data file: any time range drawn on the plot (time runs
// down), each curve reduced to the least and greatest value of every device pixel row, and the
// curves' scales narrowed or widened for the view alone. While live, the live page goes on in
// the hidden pictures as it does for a history page; going back draws it again.

#include "graph/graphpage.h"
#include "platform/database.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Graph {

// A time range in days, from the top of the plot to its bottom.
struct TimeRange {
    double from = 0, to = 0;
    double span() const { return to - from; }
    bool operator==(const TimeRange &) const = default;
};

// The shortest range a zoom shows.
inline constexpr double kLeastZoomDays = 60.0 / 86400.0;

// The range zoomed by `factor` (above 1 shows more time) about `anchor`, which stays where it is
// on the plot; never shorter than a minute nor longer than `limits` (the file's first to last
// row), and kept inside them where it fits.
TimeRange ZoomTime(TimeRange shown, double anchor, double factor, TimeRange limits);
// The range moved by `days` (later for positive), kept inside `limits` where it fits.
TimeRange PanTime(TimeRange shown, double days, TimeRange limits);
// A scale zoomed by `factor` about the value `anchor`, which keeps its place on the scale.
std::pair<double, double> ZoomScale(double min, double max, double anchor, double factor);

// The range graph slot `slot`'s window shows zoomed, none while it shows its own page: the print
// preview offers it when a time range is asked for.
std::optional<TimeRange> ZoomedRange(int slot);
void SetZoomedRange(int slot, std::optional<TimeRange> range);
void ForgetZoomedRanges();
// Drops what zoomed pages read and kept for the next page of the same range.
void ForgetKeptReads();

// Where rows fall on a range drawn on `pixelRows` device pixel rows: pixel row r holds the
// seconds from `from` + r × span / pixelRows on, and a row at the range's end the last one. The
// ends are taken to the millisecond, so that a range on whole seconds maps them exactly.
class RowPlaces {
public:
    RowPlaces(TimeRange range, std::int64_t pixelRows);
    std::int64_t rowOf(long long second) const;
    // Each pixel row holds whole buckets of the summary, from a bucket's start on: the longest
    // such bucket (seconds), 0 when none.
    int summaryLevel() const { return m_level; }
    long long rowSeconds() const { return m_rowSeconds; }

private:
    double m_from = 0, m_span = 1;
    std::int64_t m_rows = 1;
    long long m_rowSeconds = 0;
    int m_level = 0;
};

// The range as a page of `pixelRows` device pixel rows shows it: where a pixel row would hold a
// minute or more, its start and each pixel row on whole buckets of the file's summary (minutes;
// ten minutes from 30 minutes a pixel row; hours from 3 hours), so that it draws from the
// summary. The `anchor` (a time) keeps its place on the plot to within a bucket; a range that
// covers all of `limits` (the file) still covers it. Shorter ranges are kept as they are.
TimeRange SnapToBuckets(TimeRange range, std::int64_t pixelRows, std::optional<double> anchor = std::nullopt,
                        std::optional<TimeRange> limits = std::nullopt);

// The first and last row times of the open data file, from the (Date, Time) index; nothing
// without a row.
std::optional<TimeRange> FileTimeRange(db::Connection &con);

// What a curve shows in one device pixel row of a zoomed page.
struct PixelRowValues {
    float least = 0, most = 0, first = 0, last = 0;
    long long firstSecond = 0, lastSecond = 0;
    bool any = false;
};

// The zoom of one graph page.
class ZoomView {
public:
    explicit ZoomView(GraphPage &page) : m_page(page) {}
    // Touches only the registry of zoomed ranges: the page may be gone already.
    ~ZoomView();
    ZoomView(const ZoomView &) = delete;
    ZoomView &operator=(const ZoomView &) = delete;

    bool active() const { return m_active; }
    const TimeRange &range() const { return m_range; }
    // The page showed the live page when the zoom began (going back returns to it).
    bool fromLive() const { return m_fromLive; }

    // The range the page shows now: the zoom's, a history page's or the live page's.
    TimeRange ShownRange() const;
    // The time at y (twips from the plot's top) and back, on the range shown.
    double TimeAt(double y) const;
    double YOf(double t) const;

    // Shows `range` on the plot from the open data file: the first call keeps the live page
    // aside in the hidden pictures. Raises what reading the file raised.
    void Show(TimeRange range);
    // Zooms the time axis about y (twips) by `factor`; pans by `dy` twips of the plot.
    void ZoomAt(double y, double factor);
    void PanBy(double dy);
    // Zooms curve c's scale (1-based) about the value at x (twips); the view is drawn again.
    void ZoomCurveScale(int curve, double x, double factor);
    // The curve whose drawing at y lies nearest x, 0 for none.
    int CurveNear(double x, double y) const;
    // The scale curve c is drawn on: the view's own when zoomed, else its parameter's.
    std::pair<double, double> CurveScale(int curve) const;
    bool ScaleZoomed() const { return !m_scales.empty(); }
    // Drops the zoom: the page returns to what it showed before it (the live page drawn again).
    void Back();
    // Forgets the zoom without drawing, when the page's own way (the scroll bar) took the plot.
    void Forget();

    // Each curve's pixel rows of the last drawing, curve 1 first.
    const std::vector<std::vector<PixelRowValues>> &PixelRows() const { return m_rows; }

    // Draws the range on the plot and the time column from the data file: the grid, the time
    // labels, and every curve reduced to its pixel rows. Usable on any page (a benchmark's).
    static void Draw(GraphPage &page, TimeRange range, const std::map<int, std::pair<double, double>> &scales,
                     std::vector<std::vector<PixelRowValues>> &rows);

private:
    double plotHeight() const;
    std::int64_t pixelRows() const;
    GraphPage &m_page;
    int m_slot = 0; // the slot the zoomed range was registered for
    bool m_active = false;
    bool m_fromLive = false;
    TimeRange m_range;
    std::map<int, std::pair<double, double>> m_scales; // curve -> (min, max)
    std::vector<std::vector<PixelRowValues>> m_rows;
};

} // namespace Graph
