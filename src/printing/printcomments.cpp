#include "printgraphpage.h"

#include "printtrap.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/canvas.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "settings/translation.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace PrintGraph {

namespace {
constexpr double kWidthFactor = 1.1;
constexpr double kWidestComment = 150;

// A comment as it is printed: its longest beginning whose widened width fits, and the width and
// height of that.
struct Fitted {
    QString text;
    double width = 0;
    double height = 0;
};

// Widths grow with the length, so the cut is found by halving.
Fitted cutToFit(const Canvas &c, const QString &comment)
{
    Fitted f{comment, c.TextWidth(comment)};
    if (kWidthFactor * f.width > kWidestComment) {
        qsizetype fits = 0, over = comment.size();
        double fitsWidth = 0;
        while (over - fits > 1) {
            const qsizetype mid = (fits + over) / 2;
            const double w = c.TextWidth(comment.left(mid));
            if (kWidthFactor * w <= kWidestComment)
                fits = mid, fitsWidth = w;
            else
                over = mid;
        }
        f = {comment.left(fits), fits > 0 ? fitsWidth : c.TextWidth(QString())};
    }
    f.height = c.TextHeight(f.text);
    return f;
}
} // namespace

void PrintGraphPage::InsertReportComments(Canvas &surface)
{
    Trap trap(*this, "InsertReportComments");
    bool ready = false;
    trap([&] { ready = dbase::SummaryTableReady() == 0; });
    if (trap.cancelled())
        return;
    if (!ready) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Summary Report does not exist"), 273));
        return;
    }
    const double bottom = Bottom();
    if (mDestination == kPrinter)
        surface.SetUserScale(0, 0, kPageWidth, kPageHeight);
    const double span = PrintEndTime - PrintStartTime;
    surface.ForeColor = 0;
    if (!(span > 0))
        return;

    db::Recordset rows;
    int commentColumn = -1;
    trap([&] {
        // The range's rows in time order, whatever order they were stored in. The bounds are
        // the stored texts, a minute wide of the range; the exact times are tested below.
        const double from = dbase::WholeMinute(PrintStartTime);
        const double to = dbase::WholeMinute(PrintEndTime) + 60.0 / 86400.0;
        rows = dbase::State().m_MainCon->query(
            QStringLiteral("SELECT * FROM \"SummaryReport\" WHERE (\"Date\", \"Time\") >= (?, ?) AND "
                           "(\"Date\", \"Time\") <= (?, ?) ORDER BY \"Date\", \"Time\""),
            {dbase::StoredDate(from), dbase::StoredTime(from), dbase::StoredDate(to), dbase::StoredTime(to)});
        // A comment is written to the table's last column, whatever the language named it.
        commentColumn = rows.fieldCount() - 1;
    });
    if (trap.cancelled() || commentColumn < 2)
        return;

    const double top = mPlotTop;
    // Measuring shapes the text: each distinct comment is cut and measured once a page, in the
    // surface's font, which stays the same throughout.
    QHash<QString, Fitted> fitted;
    bool more = true;
    while (more) {
        const bool ok = trap([&] {
            more = rows.next();
            if (!more)
                return;
            const double t = dbase::RowDateTime(rows.value(0).toString(), rows.value(1).toString());
            if (t < PrintStartTime)
                return;
            if (t >= PrintEndTime) {
                more = false;
                return;
            }
            const QVariant v = rows.value(commentColumn);
            if (v.isNull())
                return; // no comment, nothing printed
            const QString comment = v.toString();
            auto f = fitted.constFind(comment);
            if (f == fitted.constEnd())
                f = fitted.insert(comment, cutToFit(surface, comment));
            const double y = top + (t - PrintStartTime) * (bottom - top) / span;
            // Centred on its time, but inside the plot: a comment near the start stays under the
            // rule at the plot's top, one near the end above the bottom line.
            surface.CurrentY = std::max(top, std::min(y - f->height / 2, bottom - f->height));
            surface.CurrentX = kValueRight - kWidthFactor * f->width;
            surface.Print(f->text);
        });
        if (!ok)
            break;
    }
}

} // namespace PrintGraph
