/*
 * Lays out one page of curves against a time column that runs downwards, on a preview canvas or on
 * paper. FilesAndTime opens the rows and settles the start time and the length of a quarter page.
 * DrawHeader and PrintHeader prepare their canvas and share drawFurniture for the frame, legend,
 * grid and labels. The start time and TimeDivision must be set before drawing, since the labels
 * are computed from them. Drawing the preview also moves PrintEndTime to the last label, while
 * drawing on paper leaves it alone.
 */
#include "printgraphpage.h"

#include "printscale.h"
#include "printtrap.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "graph/globals.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/translation.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace PrintGraph {

namespace {
constexpr double kDaySeconds = 86400.0;
constexpr double kFrameRight = kValueRight;
constexpr double kLegendRow = 6;
constexpr double kLegendGap = 2;
constexpr double kFurnitureGap = 10;
constexpr double kLabelLeft = 22;
constexpr double kTickLeft = 38;
constexpr int kHeavy = 2;
constexpr int kThin = 1;

// A label of the time column, its left edge at kLabelLeft and its middle at y. A text wider than
// the room left of the label ticks (a wide font, or the paper's size) is printed smaller until it
// fits, so that neither the tick nor the column's divider runs through it; the size is put back.
void printLabel(Canvas &c, const QString &text, double y)
{
    constexpr double room = kTickLeft - kLabelLeft;
    const double size = c.FontSize;
    for (int i = 0; i < 4; ++i) {
        const double w = c.TextWidth(text);
        if (!(w > room) || c.FontSize <= 1)
            break;
        // Text 20 units wide at 10 points, with 16 units of room, goes to 10 * 16 / 20 * 0.98 =
        // 7.84 points. The 0.98 leaves a little slack, and the loop measures again because width
        // need not shrink in exact proportion to size. It stops after four tries or at 1 point.
        c.FontSize = std::max(1.0, c.FontSize * room / w * 0.98);
    }
    PrintCentredAt(c, text, kLabelLeft, y);
    c.FontSize = size;
}

// A text with its bottom at y.
void printBottomAt(Canvas &c, const QString &text, double x, double y)
{
    c.CurrentX = x;
    c.CurrentY = y - c.TextHeight(text);
    c.Print(text);
}
} // namespace

// Both arrays reach up to kMaxParameters, the same limit FilesAndTime holds the parameter count to
// before opening a log.
PrintGraphPage::PrintGraphPage() : m_values(0, kMaxParameters), m_previous(0, kMaxParameters) {}

PrintGraphPage::~PrintGraphPage() = default;

// The source and its flag change together. FilesAndTime calls this before opening, so an open that
// raises leaves no old source behind and the flag false.
void PrintGraphPage::CloseSource()
{
    m_source.reset();
    mRecordsetOpen = false;
}

// The order of the result is the order of the legend rows, and its size decides where the plot
// begins. The last member is the field's position counted from 1 for imported data, otherwise the
// parameter's index in gDisplayParameters.
std::vector<PageCurve> PrintGraphPage::Curves() const
{
    std::vector<PageCurve> out;
    if (gPrintImportedData) {
        const ExternalTable t = ImportedData();
        for (int i = 0; i < t.Fields.size(); ++i) {
            const ExternalField &f = t.Fields[i];
            out.push_back({f.Colour, f.Min, f.max, f.DisplayName + QStringLiteral(" (") + f.Unit + u')', f.Wrapping, i + 1});
        }
        return out;
    }
    const int slot = gPrintFormIndex;
    const int n = gNumberOfCurves[slot];
    for (int c = 1; c <= n; ++c) {
        const int p = gGraphParams(c, slot);
        const ParameterDefinition &d = gDisplayParameters[p];
        out.push_back({d.color, d.min, d.max, d.name + QStringLiteral(" (") + d.units + u')', d.Wrapping, p});
    }
    return out;
}

// When mSelectingTime is set, the open source and the chosen start and end are kept and just the
// division is worked out again. The flag serves for one call and is cleared here.
void PrintGraphPage::FilesAndTime()
{
    Trap trap(*this, "FilesAndTime");
    if (!mSelectingTime) {
        // Starts as true so that a source that could not be read is not reported as an empty one.
        bool hasRows = true;
        trap([&] {
            CloseSource();
            if (gPrintImportedData) {
                m_source = OpenExternalTable(ImportedData());
            } else {
                const int n = dbase::State().bAtPlayBack ? gFileParameterCount : gNumberOfParameters;
                if (n < 0 || n > kMaxParameters)
                    vb::Raise(vb::ErrSubscript);
                m_source = OpenLogData(gDataFileName, n);
            }
            mRecordsetOpen = true;
        });
        trap([&] {
            if (!m_source)
                return;
            double first = 0, last = 0;
            hasRows = m_source->FirstAndLast(first, last);
            if (hasRows) {
                mFirstRowTime = PrintStartTime = first;
                mLastRowTime = PrintEndTime = last;
            }
        });
        if (trap.cancelled())
            return;
        if (m_source && !hasRows) {
            // Nothing to draw: an empty page of the present moment.
            Dialogs::MsgBox(getmsg(QStringLiteral("There are no readings to print."), 21700));
            // Rounded to a whole second, as the labels show nothing finer. Start and end are equal
            // here, so the division falls through to one second below.
            const double now = std::round(Clock::Now() * kDaySeconds) / kDaySeconds;
            mFirstRowTime = mLastRowTime = PrintStartTime = PrintEndTime = now;
        }
    }
    mSelectingTime = false;

    trap([&] {
        const double span = PrintEndTime - PrintStartTime;
        mSpanDays = std::int32_t(std::floor(span));
        // The remainder is carried down unit by unit: 1.5 days gives 1 day, then 0.5 * 24 = 12
        // hours, 0 minutes and 0 seconds.
        double r = span - mSpanDays;
        mSpanHours = std::int32_t(std::floor(r * 24));
        r = r * 24 - mSpanHours;
        mSpanMinutes = std::int32_t(std::floor(r * 60));
        r = r * 60 - mSpanMinutes;
        // Rounded, not floored: a fraction of a day is rarely exact in binary, and 29.9999 seconds
        // must count as 30.
        mSpanSeconds = std::int32_t(vb::RoundHalfEven(r * 60));

        if (gAutoTimeScale) {
            // The largest unit that is not zero sets the scale, and a remainder in the next
            // smaller unit rounds it up, so that 1 day 12 hours is scaled as 2 days.
            if (mSpanDays > 0) {
                if (mSpanHours > 0)
                    ++mSpanDays;
                Scale::ChooseTimeDivision(mSpanDays, QStringLiteral("d"), TimeDivision);
            } else if (mSpanHours > 0) {
                if (mSpanMinutes > 0)
                    ++mSpanHours;
                Scale::ChooseTimeDivision(mSpanHours, QStringLiteral("h"), TimeDivision);
            } else if (mSpanMinutes > 0) {
                if (mSpanSeconds > 0)
                    ++mSpanMinutes;
                Scale::ChooseTimeDivision(mSpanMinutes, QStringLiteral("n"), TimeDivision);
            } else {
                Scale::ChooseTimeDivision(mSpanSeconds, QStringLiteral("s"), TimeDivision);
            }
        } else {
            // The page is four divisions long, so a quarter of the range fills it exactly.
            TimeDivision = span / 4;
        }
        if (TimeDivision == 0)
            TimeDivision = span / 4;
        // A range of no length: a page of four seconds, as automatic scaling gives.
        if (!(TimeDivision > 0))
            TimeDivision = 1 / kDaySeconds;
    });
}

void PrintGraphPage::DrawHeader(Canvas &picture1)
{
    Trap trap(*this, "DrawHeader");
    trap([&] {
        picture1.Cls();
        picture1.SetUserScale(0, 0, kPageWidth, kPageHeight);
        picture1.FontName = gCurrentFont;
        picture1.FontBold = false;
        picture1.FontItalic = false;
        // The text follows the zoom: 100 gives 10 points, 50 gives 5, and anything below 20 stays
        // at 1 point.
        const double s = std::floor(double(Zoom) * 5 / 50);
        picture1.FontSize = s > 1 ? s : 1;
    });
    if (!trap.cancelled())
        drawFurniture(picture1, false);
}

void PrintGraphPage::PrintHeader(Canvas &printer)
{
    Trap trap(*this, "PrintHeader");
    trap([&] {
        printer.FontName = gCurrentFont;
        printer.FontBold = false;
        printer.FontItalic = false;
        printer.FontSize = 10;
        printer.SetUserScale(0, 0, kPageWidth, kPageHeight);
        printer.ForeColor = 0;
        printer.DrawStyle = Canvas::Style::Solid;
    });
    if (!trap.cancelled())
        drawFurniture(printer, true);
}

// T is the top of the frame, B its bottom. The legend rows hang from T, and the plot fills what is
// left between them and B.
void PrintGraphPage::drawFurniture(Canvas &c, bool paper)
{
    Trap trap(*this, paper ? "PrintHeader" : "DrawHeader");
    const double B = paper ? kPaperBottom : kPreviewBottom;
    c.DrawStyle = Canvas::Style::Solid;

    // The frame top: below the lower of the logo and the header box.
    double T = 20;
    trap([&] {
        const bool logo = Image1.Visible, box = Picture4.Visible;
        if (logo)
            T = double(Image1.Top) + Image1.Height + kFurnitureGap;
        // A logo ending at 30 puts the frame at 40, and a box ending at 35 moves it to 45. Without
        // a logo the box alone decides, even when the result is less than 20.
        if (box) {
            const double b = double(Picture4.Top) + Picture4.Height + kFurnitureGap;
            if (!logo || b > T)
                T = b;
        }
    });

    if (paper) {
        trap([&] {
            if (Image1.Visible && Image1.Picture)
                c.PaintPicture(*Image1.Picture, Image1.Left, Image1.Top, Image1.Width, Image1.Height);
        });
        trap([&] {
            if (!Picture4.Visible)
                return;
            const double h = c.TextHeight(QStringLiteral("W"));
            const QStringList lines = gHeaderText.split(QStringLiteral("\r\n"));
            // The first line starts one text height below the top of the box.
            double top = double(Picture4.Top) + h;
            for (const QString &line : lines) {
                c.ForeColor = 0;
                c.CurrentX = Picture4.Left;
                c.CurrentY = top;
                c.Print(line);
                top += h;
            }
        });
    }

    trap([&] {
        c.ForeColor = 0;
        c.DrawWidth = kHeavy;
        c.Box(kFrameLeft, T, kFrameRight, B, 0, false);
        c.Line(kValueLeft, T, kValueLeft, B, 0);
    });

    std::vector<PageCurve> curves;
    trap([&] {
        curves = Curves();
        // With T at 40 and three curves the plot starts at 40 + 18 + 2 = 60.
        mPlotTop = float(T + kLegendRow * double(curves.size()) + kLegendGap);
    });
    const double top = mPlotTop;

    trap([&] {
        const QString heading = getmsg(QStringLiteral("Time"), 164);
        printBottomAt(c, heading, 30 - c.TextWidth(heading) / 2, T + kLegendRow);
    });

    trap([&] {
        c.DrawWidth = kThin;
        for (int i = 1; i <= 9; ++i) {
            // Nine lines cut the width into tenths. They start at the bottom line of the legend,
            // kLegendGap above the plot.
            const double x = kValueLeft + (kValueRight - kValueLeft) * i / 10;
            if (paper && i == 5)
                c.Box(114.9, top - kLegendGap, 115.1, B, 0, false);
            else
                c.Line(x, top - kLegendGap, x, B, 0);
        }
    });

    trap([&] {
        c.DrawWidth = kThin;
        for (int j = 0; j <= 16; ++j) {
            const double y = top + (B - top) * j / 16;
            c.Line(kValueLeft, y, kValueRight, y, 0);
            // Every fourth line lies at the height of a time label; on paper it is thickened with
            // a box 0.2 high.
            if (paper && j % 4 == 0)
                c.Box(kValueLeft, y - 0.1, kValueRight, y + 0.1, 0, false);
        }
    });

    QString lastDateKey, lastTimeText;
    trap([&] {
        c.DrawWidth = kHeavy;
        QString remembered;
        for (int k = 0; k <= 4; ++k) {
            const double t = PrintStartTime + k * TimeDivision;
            const QString timeText = vb::FormatDate(t, QStringLiteral("hh:mm:ss"));
            const QString dateKey = vb::FormatDate(t, QStringLiteral("dd-mmm-yyyy"));
            const QString dateText = ShownFormat(t, QStringLiteral("dd-mmm-yy"));
            double y = top + (B - top) * k / 4;
            c.Line(kTickLeft, y, kValueRight, y, 0);
            // Nothing is remembered at first, so the first label carries its date. With a start at
            // 23:00 and half-hour divisions, the date appears again at 00:00, the third label.
            const bool newDay = dateKey != remembered;
            if (newDay) {
                // The last label sits on the frame's bottom, so its texts move up: the date to B -
                // 10 and the time to B - 4. The tick is already drawn at the true height.
                if (k == 4)
                    y -= 10;
                printLabel(c, dateText, y);
                y += 6;
            }
            if (k == 4 && !newDay)
                y -= 4;
            printLabel(c, timeText, y);
            remembered = dateKey;
            lastDateKey = dateKey;
            lastTimeText = timeText;
        }
    });

    // A start at 10:00 with divisions of 20 minutes ends the page at 11:20, even if the rows stop
    // at 11:05.
    if (!paper) {
        trap([&] {
            // The end of the page is the moment the fifth label shows.
            PrintEndTime = dbase::RowDateTime(lastDateKey, lastTimeText);
        });
    }

    trap([&] {
        c.DrawWidth = kHeavy;
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const PageCurve &cv = curves[i];
            c.ForeColor = cv.color;
            // The curve's line is the bottom of its row, and the minimum, maximum and caption
            // stand on it.
            const double y = T + kLegendRow * double(i + 1);
            c.Line(kValueLeft, y, kValueRight, y, cv.color);
            const QString lo = vb::CStr(cv.min), hi = vb::CStr(cv.max);
            printBottomAt(c, lo, kValueLeft + 0.09 * c.TextWidth(lo), y);
            printBottomAt(c, hi, kValueRight - c.TextWidth(hi + QStringLiteral("  ")), y);
            printBottomAt(c, cv.caption, kValueLeft + ((kValueRight - kValueLeft) - c.TextWidth(cv.caption)) / 2, y);
        }
        c.ForeColor = 0;
    });
}

// With automatic scaling off, FilesAndTime takes a quarter of the range as the division.
void resetGlobals()
{
    gHeaderText.clear();
    gAutoTimeScale = false;
    Reset();
}

} // namespace PrintGraph
