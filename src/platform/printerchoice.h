#pragma once
// The program's printer. Every print goes to it: the printer last chosen in "Select Printer" for
// the rest of the run, else the system's default printer. The system default itself is never
// changed, so the end of the run has nothing to restore.

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

namespace PrinterChoice {

// Where the printers come from: the system's print queues, or a list a test gives.
class Source {
public:
    virtual ~Source() = default;
    // Names of the installed printers, in the system's order.
    virtual QStringList printerNames() const = 0;
    virtual QString defaultPrinter() const = 0;
    // A file that printing to `printer` writes as PDF instead of sending it to a device; empty
    // for the device itself.
    virtual QString outputFile(const QString &printer) const
    {
        Q_UNUSED(printer);
        return QString();
    }
};
// The system's print queues.
Source &systemSource();
// Another source (nullptr goes back to the system's).
void setSource(Source *source);
Source &source();

QStringList PrinterNames();
// The printer prints go to: the one chosen, else the system's default; PdfEntry() while prints go
// to a PDF file, which they do when chosen so or when there is no printer to go to.
QString CurrentPrinter();
// Makes `name` the program's printer: true at once when it is that already, false when no
// installed printer has that name (the printer stays as it was).
bool SetPrinterAsDefault(const QString &name);

// Printing to a PDF file, offered after the printers: its entry's text, whether prints go to a
// file now, choosing it, and the file the next print writes (named when OK is pressed).
QString PdfEntry();
bool PdfChosen();
void ChoosePdf();
void SetPdfFile(const QString &file);

// Shows "Select Printer" modally over `parent`; true when the user pressed OK (OKToPrint).
bool Choose(QWidget *parent = nullptr);

// Aims `printer` at the program's printer, or at the PDF file named for this print. Raises when
// there is neither.
void Aim(QPrinter &printer);

// Back to process start: the system's printers, nothing chosen.
void resetGlobals();

} // namespace PrinterChoice
