/*
 * Prints one page by running the page's drawing steps in order on a canvas over the caller's
 * printer.
 */
#include "printgraphpaper.h"

#include "printgraphpage.h"

#include "platform/printercanvas.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace PrintGraph {

bool PrintPage(PrintGraphPage &page, QPrinter &printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    PrinterCanvas paper(printer);
    if (!paper.Begin())
        return false;
    const QString before = page.mDestination;
    // Set before any drawing, since Bottom() depends on it: 257 for paper, 277 for the preview.
    page.mDestination = kPrinter;
    page.PrintHeader(paper);
    page.DrawCurves(paper);
    page.InsertReportComments(paper);
    page.PrintAlarms(paper);
    paper.EndDoc();
    page.mDestination = before;
    return true;
}

} // namespace PrintGraph
