/*
 * Holds the program-wide choice of where printing goes, a named printer or a PDF file, and applies
 * it to a QPrinter in Aim. Printer names come from a replaceable source, the system's unless
 * setSource names another. Choosing a printer and choosing PDF cancel each other.
 */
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
bool g_pdf = false; // a PDF file was chosen, after any printer
QString g_pdfFile;

} // namespace

Source &systemSource()
{
    static SystemSource s;
    return s;
}

// The source is not owned: it must live as long as it is set. Null brings back the system's
// printers.
void setSource(Source *s) { g_source = s; }

Source &source() { return g_source ? *g_source : systemSource(); }

QStringList PrinterNames() { return source().printerNames(); }

QString PdfEntry() { return Messages::text(QStringLiteral("PDF file"), 23401); }

// PDF also applies when no printer was chosen and the source has no default one.
bool PdfChosen() { return g_pdf || (g_chosen.isEmpty() && source().defaultPrinter().isEmpty()); }

void ChoosePdf()
{
    g_pdf = true;
    g_chosen.clear();
}

void SetPdfFile(const QString &file) { g_pdfFile = file; }

QString CurrentPrinter()
{
    if (PdfChosen())
        return PdfEntry();
    return g_chosen.isEmpty() ? source().defaultPrinter() : g_chosen;
}

bool SetPrinterAsDefault(const QString &name)
{
    // The current printer is accepted without a look at the list. If it is current only as the
    // default, g_chosen stays empty and goes on following the default.
    if (!PdfChosen() && name == CurrentPrinter())
        return true;
    // A refused name leaves the earlier choice in force.
    if (name.isEmpty() || !PrinterNames().contains(name))
        return false;
    g_chosen = name;
    g_pdf = false;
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
    if (PdfChosen()) {
        // The file must have been set with SetPdfFile beforehand; without one there is nowhere to
        // print.
        if (g_pdfFile.isEmpty())
            vb::Raise(vb::ErrUserBase + 2, Messages::text(QStringLiteral("There is no printer to print on."), 21620));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(g_pdfFile);
        return;
    }
    const QString name = CurrentPrinter();
    // The source can send a named printer's output to a file, which is then written as PDF.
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
    g_pdf = false;
    g_pdfFile.clear();
}

} // namespace PrinterChoice
