#pragma once
// The pages of a QPrinter (a real printer or a PDF file) as the table printing draws them: one
// canvas in twips over all pages, measuring text on the printer itself.

#include "printdatagrid.h"

#include <memory>

class QPrinter;

namespace PrintDataGrid {

class PagePrinter : public Printer {
public:
    // The printer must outlive this object; it is set up by the caller (name or output file).
    explicit PagePrinter(QPrinter &printer);
    ~PagePrinter() override;

    Canvas &page() override;
    void setOrientation(Orientation o) override;
    Orientation orientation() const override;
    double pageWidth() const override;
    double pageHeight() const override;
    int pageNumber() const override { return m_page; }
    void newPage() override;
    void endDoc() override;
    // True once the first output started the document.
    bool started() const;

private:
    class PageCanvas;
    QPrinter &m_printer;
    std::unique_ptr<PageCanvas> m_canvas;
    int m_page = 1;
};

} // namespace PrintDataGrid
