#pragma once
// The printer set-up shared by the survey's two printouts (the profile report and the 3D page):
// the printer dialog with a portrait A4 page in millimetres from the paper's edge, the font
// dialog, and the page size by orientation.

#include <QString>

class QPrinter;
class PrinterCanvas;

namespace Frontend {

// The program's one printer for the survey printouts; its settings stay between print runs.
QPrinter &SurveyPrinter();

// The dialog's cancel error number, as the printer and font dialogs report it.
constexpr int kCancelError = 32755;

// Shows the printer dialog on `printer`, then sets a portrait A4 page and the scale (0, 0) to
// (210, 297) millimetres on `page`. A cancel sets `cancelled` and returns at once; any other
// error shows the Retry/Cancel box (Retry goes on, Cancel returns with `cancelled` false).
void ShowPrinterSetup(QPrinter &printer, PrinterCanvas &page, bool &cancelled);
// The font dialog: the chosen font's name, or empty. A cancel raises error kCancelError.
QString ChooseFont(const QString &current);
// The page scale: 297 by 210 in landscape, else 210 by 297; the origin stays.
void SetPrinterPageMillimetres(QPrinter &printer, PrinterCanvas &page);

} // namespace Frontend
