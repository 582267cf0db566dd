// Comments on a graph page: a new one stored in the data file's summary table and drawn at the
// newest reading, and the stored ones drawn on their times whenever a page is drawn again.

#include "graphpage.h"

#include "pageparts.h"
#include "pagetrap.h"

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <cmath>

namespace Graph {

namespace {

// Twips below the top of a page whose top time is `top`.
double yOf(double t, double top)
{
    if (gSampleDays == 0)
        vb::Raise(vb::ErrDivisionByZero);
    return vb::CDbl(gPixelDivide) * (t - top) / gSampleDays;
}

// The text cut from its end, one character at a time, until 1.1 times its width fits `room`.
void cutToFit(const Canvas &c, QString &text, double room)
{
    while (!text.isEmpty() && 1.1 * c.TextWidth(text) > room)
        text.chop(1);
}

// Stored comments are drawn while a file is recorded or played.
bool commentsShown()
{
    // The table is looked for on every call; a playback without its file says so there.
    const bool ready = dbase::SummaryTableReady() == 0;
    return MainWindowLink::SaveData() && ready;
}

} // namespace

void GraphPage::AddTheComment(QString &CommentText)
{
    Trap trap(m_host, "AddTheComment");
    // A row that cannot be stored is reported there; the comment is drawn all the same. Without
    // a file being recorded there is none to keep it in (a played file is never changed): said
    // once, here, and drawn.
    trap([&] {
        if (CommentText.isEmpty())
            return;
        if (dbase::State().bAtPlayBack)
            Dialogs::MsgBox(getmsg(QStringLiteral("A played file is not changed, so this comment is shown on the graph but not kept in it."),
                                   29102),
                            Dialogs::vbInformation);
        else if (MainWindowLink::SaveData())
            General::WriteSummaryReportGuarded(CommentText);
        else
            Dialogs::MsgBox(getmsg(QStringLiteral("No data file is being recorded, so this comment is shown on the graph but not "
                                                  "kept. Switch recording on to keep comments."),
                                   23302),
                            Dialogs::vbInformation);
    });
    if (CommentText.isEmpty())
        return;
    trap([&] {
        const Canvas &pt = required(PlotTarget);
        cutToFit(pt, CommentText, pt.Width() - PlotLeft);
    });
    trap([&] {
        Canvas &pt = required(PlotTarget);
        pt.CurrentX = pt.Width() - 1.1 * pt.TextWidth(CommentText);
        pt.CurrentY = yOf(gReadingTime, FormUpdatedTime);
    });
    trap([&] { required(PlotTarget).Print(CommentText); });
}

void GraphPage::InsertComments(Canvas *&target, double fromTime, double toTime, double topTime)
{
    Trap trap(m_host, "InsertComments", m_quiet);
    bool shown = false;
    trap([&] { shown = commentsShown(); });
    if (!shown)
        return;
    db::Recordset rows;
    trap([&] { rows = dbase::CommentRowsBetween(mainConnection(), fromTime, toTime); });
    Canvas *on = nullptr;
    trap([&] { on = &required(target); });
    if (rows.isOpen() && on)
        printComments(&trap, rows, *on, toTime, false, topTime);
    trap([&] { rows.close(); });
}

void GraphPage::InsertCommentsFrom(Canvas &target, double fromTime, double toTime, double topTime)
{
    if (!commentsShown())
        return;
    db::Recordset rows = dbase::CommentRowsFrom(mainConnection(), fromTime);
    printComments(nullptr, rows, target, toTime, true, topTime);
}

void GraphPage::printComments(Trap *trap, db::Recordset &rows, Canvas &target, double toTime, bool openEnded,
                              double topTime)
{
    const auto run = [trap](const auto &step) {
        if (trap)
            (*trap)(step);
        else
            step();
    };
    bool more = false;
    run([&] { more = rows.next(); });
    if (!more)
        return;
    run([&] { target.ForeColor = 0; });
    int field = 0;
    run([&] { field = dbase::CommentField(rows); });
    while (more && !(trap && trap->cancelled())) {
        double t = 0;
        run([&] { t = dbase::RowDateTime(rows.value(QStringLiteral("Date")).toString(), rows.value(QStringLiteral("Time")).toString()); });
        // Read in the table's order: the first comment after the end ends the drawing.
        if (openEnded && secondsOf(t) > secondsOf(toTime))
            break;
        run([&] {
            QString text = rows.value(field).toString();
            target.CurrentY = yOf(t, topTime) - target.TextHeight(text) / 2;
            cutToFit(target, text, target.Width());
            target.CurrentX = target.Width() - 1.1 * target.TextWidth(text);
            target.Print(text);
        });
        run([&] {
            more = false;
            more = rows.next();
        });
    }
}

} // namespace Graph
