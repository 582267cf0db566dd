/*
 * Keeps the one survey printer, runs the printer and font dialogs on it and sets the page scale. A
 * cancel comes back in two ways: ShowPrinterSetup sets a flag, ChooseFont raises an error.
 */
#include "printsetup.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/printercanvas.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace Frontend {

QPrinter &SurveyPrinter()
{
    // Built at the first call, not at program load, because QPrinter needs the application object
    // to exist.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

void ShowPrinterSetup(QPrinter &printer, PrinterCanvas &page, bool &cancelled)
{
    cancelled = false;
    if (!Dialogs::PrinterSetup(printer)) {
        cancelled = true;
        return;
    }
    // These steps run after the dialog, so A4 portrait replaces the paper and orientation picked
    // there.
    ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [&] { printer.setFullPage(true); },
        [&] { printer.setPageSize(QPageSize(QPageSize::A4)); },
        [&] { printer.setPageOrientation(QPageLayout::Portrait); },
        [&] { page.SetUserCorners(0, 0, 210, 297); },
    });
}

QString ChooseFont(const QString &current)
{
    const std::optional<QFont> f = Dialogs::ChooseFont(QFont(current));
    if (!f)
        vb::Raise(kCancelError, getmsg(QStringLiteral("Cancel was selected."), 22111));
    // Only the family name is kept; a size or style picked in the dialog is dropped.
    return f->family();
}

void SetPrinterPageMillimetres(QPrinter &printer, PrinterCanvas &page)
{
    if (printer.pageLayout().orientation() == QPageLayout::Landscape)
        page.SetUserScale(0, 0, 297, 210);
    else
        page.SetUserScale(0, 0, 210, 297);
}

} // namespace Frontend
