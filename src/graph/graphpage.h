#pragma once
// The page of one graph window, without widgets: the scale header, the live page drawn one
// section and one segment at a time, the history frame and the full redraw after a resize. It
// draws on the window's pictures through the canvas, so the same code serves a window on screen
// and a recording canvas in tests. All positions are in twips; times are days.

#include "pixelrows.h"
#include "platform/canvas.h"
#include "platform/database.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace Graph {

// How a page measures time and draws its grid. The defaults are the live graph windows'; another
// window built on the page (the external-data graph) sets its own.
struct PageStyle {
    double timeUnitDays = 0;      // gPixelDivide twips of height stand for this; 0: the sampling interval
    double joinSeconds = 15;      // samples closer than this are joined by a line, others get a dot
    bool gridByLineStyle = false; // grid in the fore colour told apart by dots and dashes, quarters across
    bool ownTopTime = false;      // top time restored from SavedTopTime; scroll range counted from StartTime
    bool comments = true;         // stored comments are drawn on the page
    int historyLabelMinutes = 2;  // minutes between the time labels of a history page
};

// One row of the scale header when the curves are not the parameters of a graph slot.
struct CurveRow {
    QString name;
    QString units;
    double min = 0;
    double max = 100;
    std::int32_t color = 0;
};

// The pictures of a graph window. Picture1 is the header; Pic2 the plot with Picture3 (the time
// column) over its left edge; Pic4 the scratch copy for the half-page scroll; Picture2 and
// Pic3_Hidden keep the live page and its time column while a history page is shown.
struct PagePictures {
    Canvas *Picture1 = nullptr;
    Canvas *Pic2 = nullptr;
    Canvas *Picture3 = nullptr;
    Canvas *Pic4 = nullptr;
    Canvas *Picture2 = nullptr;
    Canvas *Pic3_Hidden = nullptr;
};

// The history scroll bar, in minutes.
struct ScrollBarState {
    bool Visible = false;
    int Min = 0;
    int Max = 100; // the design maximum: a bar still at 100 was never given a range
    int Value = 0;
    int SmallChange = 1;
    int LargeChange = 10;
};

// What the page needs of the window that shows it.
class PageHost {
public:
    virtual ~PageHost() = default;
    // The window caption, for the titles of error boxes.
    virtual QString Caption() const = 0;
    // The mouse pointer back to the default arrow (before an error box).
    virtual void DefaultPointer() = 0;
    // Label sets of curve n (1-based): name, value and units captions in the curve's colour.
    virtual void SetCurveLabels(int curve, const QString &name, const QString &value, const QString &units,
                                std::int32_t color) = 0;
    // Caption of the value label of curve n.
    virtual void SetValueLabel(int curve, const QString &text) = 0;
    // The value label of curve n shows the value in the format (nothing for NaN); a window fits it
    // into the label's width.
    virtual void SetValueNumber(int curve, double value, const QString &format);
    // The scroll bar takes this state (visible, range, value).
    virtual void ApplyScroll(const ScrollBarState &state) = 0;
    // The time column's place and size changed (twips, inside Pic2).
    virtual void TimeColumnChanged() = 0;
    // The window's resize handler: lays the window out again and, once started, redraws the
    // page from the data file (RedrawPage).
    virtual void Form_Resize() {}
    // The curves of a window that does not show a graph slot; none for the graph windows.
    virtual std::optional<std::vector<CurveRow>> CurveRows() const { return std::nullopt; }
};

class GraphPage {
public:
    GraphPage(PagePictures pictures, PageHost &host);

    // The window's slot, 1..64; set before the window loads.
    int formIndex = 0;

    // Public members of the window.
    double FormUpdatedTime = 0; // top time of the live page; 0 = not yet set
    double scrolltoresize = 0;  // the history window last chosen with the scroll bar
    double scrollfromresize = 0;
    bool gridflg = false;       // the page carries a horizontal grid over its whole height

    // Geometry set by InitialHeader.
    double HeaderRowHeight = 0;
    double PlotLeft = 0;
    double HeaderBottom = 0;
    // The texts of each header row as drawn (x in twips): a name and units that do not fit
    // between the minimum and the maximum are cut with "…".
    struct HeaderRowTexts {
        QString name;  // name and units in full
        QString shown; // as drawn; empty when not even "…" fits
        double minLeft = 0, minRight = 0, nameLeft = 0, nameRight = 0, maxLeft = 0, maxRight = 0;
    };
    std::vector<HeaderRowTexts> HeaderRows;

    // Where live drawing goes: Pic2/Picture3 while the live page is shown, Picture2/Pic3_Hidden
    // while a history page is.
    Canvas *PlotTarget = nullptr;
    Canvas *TimeTarget = nullptr;
    bool LiveView = false;
    bool ScrollBySystem = false; // the page itself is moving the scroll bar's thumb
    double ReplotTopTime = 0;    // top time of a history page being drawn
    double HistoryFrom = 0;      // start of the history page shown

    ScrollBarState VScroll1;

    PageStyle Style;
    // With Style.ownTopTime: the top time kept between the window's updates, and the window's
    // start (the origin of the scroll range).
    double SavedTopTime = 0;
    double StartTime = 0;

    const PagePictures &pictures() const { return m_pic; }

    // The live page.
    void PlotValue(double OldTime, double NewTime, double oldValue, double NewValue, double MinValue,
                   double MaxValue, std::int32_t TheColor, bool Wrapping);
    void WriteValuesToLabels(int TheParameter, double NewValue);
    void Picture2_Update(double FromTime, double ToTime);
    void UpdateScroll(double dTime);
    void WriteDate(double TheTime1, double TheTime2);

    // A history page.
    void Picture2_Update2(double FromTime, double ToTime);
    void PlotValue2(double OldTime, double NewTime, double oldValue, double NewValue, double MinValue,
                    double MaxValue, std::int32_t TheColor, bool Wrapping);

    // One curve of a history page (or of the page a resize draws again) from rows in time order:
    // each step drawn on Pic2 below ReplotTopTime as PlotValue2 draws it, but the rows reduced to
    // the picture's pixel rows wherever that inks the same pixels. The first row only starts the
    // curve; End draws what its last pixel row holds.
    class ReplotCurve {
    public:
        // Where a row's time lies on Pic2, the same for every curve of the row: worked out once a
        // row by whoever draws many curves.
        struct Place {
            double t = 0;
            double seconds = 0;   // t in whole seconds, for joining rows
            double top = 0;       // ReplotTopTime that y is below
            double y = 0;         // in Pic2's scale, as a step draws it (when yKnown)
            std::int64_t row = 0; // Pic2's device pixel row (when rowKnown)
            bool yKnown = false;  // false where working y out raised: the step then reports it
            bool rowKnown = false;
            bool picture = false; // Pic2 was there
        };
        static Place PlaceOf(GraphPage &page, double t);

        ReplotCurve(GraphPage &page, double MinValue, double MaxValue, std::int32_t TheColor, bool Wrapping);
        ~ReplotCurve();
        ReplotCurve(const ReplotCurve &) = delete;
        ReplotCurve &operator=(const ReplotCurve &) = delete;
        void Add(double t, double v) { Add(PlaceOf(m_page, t), v); }
        void Add(const Place &place, double v);
        void End();

    private:
        struct Point {
            double t = 0, v = 0, y = 0;
            bool yKnown = false; // y worked out, below m_top
        };
        // The curve's rows reduced to pixel rows, kept inside the curve: a replot reaches each
        // curve once a row.
        struct Rows {
            struct Out {
                ReplotCurve *curve;
                void operator()(const Point &p, bool startsRun) const;
            };
            explicit Rows(ReplotCurve *c) : rows(Out{c}) {}
            PixelRows<Out, Point> rows;
            bool any = false;           // a row was added
            double previousSeconds = 0; // the row added before, in whole seconds
        };
        void step(const Point &from, const Point &to, bool joined);
        double xOf(double v, double width) const;

        GraphPage &m_page;
        double m_min, m_max;
        std::int32_t m_color;
        bool m_wrapping;
        float m_lo = 0, m_hi = 0; // the scale as the drawing takes it
        bool m_scaleRead = false; // m_lo and m_hi are the scale's own (not a scale that raised)
        bool m_plainScale = false; // read, with width, not wrapping: a step is its line alone
        double m_scaleMin = 0, m_scaleRange = 0; // m_lo and m_hi - m_lo in double, as drawSegment takes them
        bool m_started = false;   // a row was added
        bool m_topKnown = false;  // the top time of the points' y, the first place's
        double m_top = 0;
        Point m_last;             // the point drawn to last
        // Its x, worked out by the step to it for a canvas this wide and this PlotLeft.
        bool m_lastXKnown = false;
        double m_lastX = 0, m_lastXWidth = 0, m_lastXLeft = 0;
        std::int64_t m_unreduced = 0;
        Rows m_rows{this};
    };

    // The scale header and the label sets.
    void InitialHeader();
    void RefreshForm();

    // The page redraw of a resize, once acquisition or playback has started: the live page gets
    // its grid over the whole page and the readings it shows (those it plotted when it kept them
    // all, else the data file's), a history page is drawn again as one.
    void RedrawPage();

    // The live page keeps the segments it plotted, for the span of the page, so that a resize
    // draws it again from the readings it showed, with no data file, or one that does not hold
    // them all (recording switched on or a new file started on the page, rows waiting for the
    // disk). Off for pages drawn again otherwise.
    bool KeepPlotted = false;
    // Every segment plotted from this time on is kept.
    double KeptFrom = -std::numeric_limits<double>::infinity();
    // Drops what was kept; what is plotted from `from` on is kept.
    void ForgetPlotted(double from = -std::numeric_limits<double>::infinity());
    // The curve of `parameter` moved here from `other`'s page: what that page kept of it comes
    // too. `onlyThis`: this page is new and shows that curve alone.
    void TakePlotted(GraphPage &other, int parameter, bool onlyThis);

    // The records of the window's curves back into their source tables.
    void UpdateParametersDefs();

    // The scroll bar of minutes was moved to VScroll1.Value: a history window from the data file
    // on Pic2 while live drawing goes on into the hidden pictures, or back to the live page.
    void VScroll1_Change();
    // Every curve of the window drawn again on Pic2 from the data file's rows from FromTime to
    // ToTime (both cut to the minute), with ReplotTopTime at the top.
    void PlotOldData(double FromTime, double ToTime);
    // Stores a new comment and draws it on PlotTarget at the newest reading time; CommentText is
    // cut to what was drawn.
    void AddTheComment(QString &CommentText);

private:
    class Trap;

    // One curve segment and its wrapped copies on `target`, whose top time is `top`.
    // `joined` is worked out from the two times unless given; `scale`, when given, holds MinValue
    // and MaxValue as single precision already (a replot converts them once a curve).
    void drawSegment(Trap &trap, Canvas &target, double top, double OldTime, double NewTime, double oldValue,
                     double NewValue, double MinValue, double MaxValue, std::int32_t TheColor, bool Wrapping,
                     std::optional<bool> joined = std::nullopt, const float *scale = nullptr);
    void printTimeLabel(Canvas &on, const QString &text, double left, double middle);
    // Days that gPixelDivide twips of height stand for.
    double timeUnit() const;
    // The thumb to the bar's end, a move the scroll handler knows to be the page's own.
    void scrollToEndBySystem();

    // The history window from FromTime, or the live page again when the bar is at its end.
    void PlotScrolledGraph(double FromTime);
    // The replot of a resize: the curves from `fromTime` on, ending with the first row after
    // `toTime`. Errors are the caller's.
    void PlotOldDataFrom(double fromTime, double toTime);
    // The rows of a replot, drawn with PlotValue2; each row runs under `trap`, or raises its
    // error to the caller without one.
    void replotRows(Trap *trap, db::Recordset &rows, double FromTime, double ToTime, bool openEnded);
    // The stored comments from `fromTime` to `toTime` on `target`, whose top time is `topTime`.
    // InsertCommentsFrom ends at the first comment after `toTime`; its errors are the caller's.
    void InsertComments(Canvas *&target, double fromTime, double toTime, double topTime);
    void InsertCommentsFrom(Canvas &target, double fromTime, double toTime, double topTime);
    void printComments(Trap *trap, db::Recordset &rows, Canvas &target, double toTime, bool openEnded, double topTime);

    // A segment of the live page as it was plotted, and the display entry it belongs to (0 when
    // that could not be told: it is then drawn again as it was).
    struct PlottedSegment {
        double oldTime = 0, newTime = 0, oldValue = 0, newValue = 0, minValue = 0, maxValue = 0;
        std::int32_t color = 0;
        bool wrapping = false;
        int parameter = 0;
    };
    // The display entry a PlotValue draws: the one whose label was just written when its record
    // is that of the segment, else the window's curve whose record it is.
    int plottedParameter(double MinValue, double MaxValue, std::int32_t TheColor, bool Wrapping);
    void keepPlotted(const PlottedSegment &segment);
    // The kept segments on Pic2 below FormUpdatedTime, each curve as its record now says.
    void drawPlotted(Trap &trap);
    // A data file holds rows the page can be drawn from.
    static bool fileShown();
    // The history page shown (from HistoryFrom) drawn again on Pic2.
    void drawHistoryPage(Trap &trap);
    // How far down the live page its sections are prepared, in twips from its top.
    double preparedDepth() const;

    PagePictures m_pic;
    PageHost &m_host;
    std::deque<PlottedSegment> m_plotted;
    // A resize draws the history page again without a box: its errors are skipped.
    bool m_quiet = false;
    int m_labelParameter = 0; // the parameter whose value label was written last
};

} // namespace Graph
