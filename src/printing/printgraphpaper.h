#pragma once
// The graph page on paper: one A4 portrait page on the printer given, never the system default
// unless the caller passes it.

class QPrinter;

namespace PrintGraph {

class PrintGraphPage;

// Draws the furniture, the curves and the report comments on one page of `printer` in the
// page's 210 × 297 scale over the printable area, and ends the document. False when the
// printer could not be opened (nothing is drawn then). mDestination is "Printer" meanwhile.
bool PrintPage(PrintGraphPage &page, QPrinter &printer);

} // namespace PrintGraph
