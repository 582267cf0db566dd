#include "printerchoice.h"

#include "frmprinterselect.h"

#include "dialogs.h"
#include "messages.h"
#include "vb.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace PrinterChoice {

namespace {

class SystemSource : public Source {
public:
    QStringList printerNames() const override { return QPrinterInfo::availablePrinterNames(); }
    QString defaultPrinter() const override { return QPrinterInfo::defaultPrinterName(); }
};

Source *g_source = nullptr;
QString g_chosen; // empty until a printer is chosen

} // namespace

Source &systemSource()
{
    static SystemSource s;
    return s;
}

void setSource(Source *s) { g_source = s; }

Source &source() { return g_source ? *g_source : systemSource(); }

QStringList PrinterNames() { return source().printerNames(); }

QString CurrentPrinter() { return g_chosen.isEmpty() ? source().defaultPrinter() : g_chosen; }

bool SetPrinterAsDefault(const QString &name)
{
    if (name == CurrentPrinter())
        return true;
    if (name.isEmpty() || !PrinterNames().contains(name))
        return false;
    g_chosen = name;
    return true;
}

bool Choose(QWidget *parent)
{
    frmPrinterSelect form(parent);
    Dialogs::ShowModal(form);
    return form.OKToPrint;
}

void Aim(QPrinter &printer)
{
    const QString name = CurrentPrinter();
    if (name.isEmpty())
        vb::Raise(vb::ErrUserBase + 2, Messages::text(QStringLiteral("There is no printer to print on."), 21620));
    const QString file = source().outputFile(name);
    if (!file.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return;
    }
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    if (!printer.isValid())
        vb::Raise(vb::ErrUserBase + 2, Messages::text(QStringLiteral("This printer cannot be used: "), 21621) + name);
}

void resetGlobals()
{
    g_source = nullptr;
    g_chosen.clear();
}

} // namespace PrinterChoice
