/*
 * Prints the alarms of the page's time range as a table at the foot of the sheet. One guarded step
 * reads the rows; a second picks a font size, settles the column widths and draws title, captions
 * and rows from the top down. The measuring and the drawing share the widths, the gap and the line
 * height, so the font must not change size between them.
 */
#include "printgraphpage.h"

#include "printtrap.h"

#include "datafile/alarmtable.h"
#include "datafile/dbase.h"
#include "platform/canvas.h"
#include "platform/database.h"
#include "settings/translation.h"

#include <algorithm>

namespace PrintGraph {

namespace {
// The foot of the paper below the frame: a title, the column titles and as many alarms as fit.
constexpr double kAlarmsTop = kPaperBottom + 2;
constexpr double kAlarmsBottom = kPageHeight - 1;
constexpr double kAlarmsWidth = kValueRight - kFrameLeft;
} // namespace

void PrintGraphPage::PrintAlarms(Canvas &paper)
{
    Trap trap(*this, "PrintAlarms");
    std::vector<AlarmTable::Row> rows;
    trap([&] {
        // Without an open database or a range of positive length the rows stay empty, and nothing
        // is drawn.
        const std::shared_ptr<db::Connection> &con = dbase::State().m_MainCon;
        if (con && con->isOpen() && PrintEndTime > PrintStartTime)
            rows = AlarmTable::Read(*con, PrintStartTime, PrintEndTime);
    });
    if (trap.cancelled() || rows.empty())
        return;
    trap([&] {
        paper.SetUserScale(0, 0, kPageWidth, kPageHeight);
        paper.ForeColor = 0;
        paper.FontBold = false;
        const double fontBefore = paper.FontSize;
        // Each column as wide as its widest text, at the largest size from 8 to 6 points that
        // fits across the frame; the parameter column gives way when none does.
        std::vector<double> widths(AlarmTable::ColumnCount);
        double gap = 0;
        // Returns the table's width with the first `shown` rows and leaves the column widths and
        // the gap behind for the drawing, so the last call decides what is used. Rows that will
        // not be printed do not widen a column.
        const auto measure = [&](std::size_t shown) {
            gap = paper.TextWidth(QStringLiteral("  "));
            double total = 0;
            for (int k = 0; k < AlarmTable::ColumnCount; ++k) {
                // The titles are printed bold.
                paper.FontBold = true;
                double w = paper.TextWidth(AlarmTable::Caption(k));
                paper.FontBold = false;
                for (std::size_t r = 0; r < shown; ++r)
                    w = std::max(w, paper.TextWidth(AlarmTable::Text(rows[r], k)));
                widths[std::size_t(k)] = w;
                total += w + gap;
            }
            return total;
        };
        std::size_t shown = rows.size();
        double line = 0;
        bool fits = false;
        for (int size = 8; size >= 6 && !fits; --size) {
            paper.FontSize = size;
            line = paper.TextHeight(QStringLiteral("Xg"));
            // Two lines go to the title and the captions: space for 10.6 lines leaves room for 8
            // rows. The floor at zero keeps a negative number out of the unsigned conversion.
            const std::size_t room = std::size_t(std::max(0.0, (kAlarmsBottom - kAlarmsTop) / line - 2));
            // The last line says how many more there are when they do not all fit.
            shown = rows.size() <= room ? rows.size() : (room > 0 ? room - 1 : 0);
            fits = measure(shown) <= kAlarmsWidth;
        }
        // The font is at 6 points here. The parameter column gives up the whole excess, but keeps
        // at least the width of five X's.
        if (!fits) {
            const double over = measure(shown) - kAlarmsWidth;
            widths[AlarmTable::Parameter] = std::max(paper.TextWidth(QStringLiteral("XXXXX")), widths[AlarmTable::Parameter] - over);
        }
        // Drops characters from the end until the text fits; it may end up empty.
        const auto cut = [&](QString text, double width) {
            while (!text.isEmpty() && paper.TextWidth(text) > width)
                text.chop(1);
            return text;
        };
        double y = kAlarmsTop;
        paper.FontBold = true;
        paper.PrintAt(kFrameLeft, y, getmsg(QStringLiteral("Alarms"), 28816));
        y += line;
        double x = kFrameLeft;
        for (int k = 0; k < AlarmTable::ColumnCount; ++k) {
            // Cut while the font is bold, as the captions were measured.
            paper.PrintAt(x, y, cut(AlarmTable::Caption(k), widths[std::size_t(k)]));
            x += widths[std::size_t(k)] + gap;
        }
        paper.FontBold = false;
        y += line;
        for (std::size_t r = 0; r < shown; ++r, y += line) {
            x = kFrameLeft;
            for (int k = 0; k < AlarmTable::ColumnCount; ++k) {
                const QString text = cut(AlarmTable::Text(rows[r], k), widths[std::size_t(k)]);
                // These two columns end at their right edge: a text 4 wide in a column 10 wide
                // starts at x + 6.
                const bool right = k == AlarmTable::Limit || k == AlarmTable::Worst;
                paper.PrintAt(right ? x + widths[std::size_t(k)] - paper.TextWidth(text) : x, y, text);
                x += widths[std::size_t(k)] + gap;
            }
        }
        // After the loop y is on the line kept free for this: 7 shown of 12 prints 5.
        if (shown < rows.size())
            paper.PrintAt(kFrameLeft, y,
                          getmsg(QStringLiteral("and %1 more: the alarm log lists them all"), 28817).arg(rows.size() - shown));
        paper.FontSize = fontBefore;
    });
}

} // namespace PrintGraph
