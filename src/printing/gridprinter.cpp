/*
 * Puts table output on a QPrinter through a drawing surface measured in twips, 1440 to the inch.
 * Lines, boxes, circles and text go through one painter, which opens the print job when first
 * needed, so layout can be measured and the orientation set beforehand. Callers draw on the canvas
 * that page() returns, break pages with newPage() and close the job with endDoc(). The printer is
 * held by reference and must outlive both objects, since destroying the canvas may still end the
 * job.
 */
#include "gridprinter.h"

#include "platform/vb.h"
#include "platform/vbcolor.h"
#include "settings/translation.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <optional>

namespace PrintDataGrid {

// Twips on the printer's device pixels; the painter opens at the first output.
class PagePrinter::PageCanvas : public Canvas {
public:
    explicit PageCanvas(QPrinter &printer) : m_printer(printer) {}
    ~PageCanvas() override { finish(); }

    // Width and Height span the whole sheet, while ScaleWidth and ScaleHeight span the area inside
    // the margins.
    double Width() const override { return m_printer.pageLayout().fullRect(QPageLayout::Inch).width() * 1440; }
    double Height() const override { return m_printer.pageLayout().fullRect(QPageLayout::Inch).height() * 1440; }
    void Resize(double, double) override {}
    Scale ScaleMode() const override { return Scale::Twips; }
    void SetScaleMode(Scale) override {}
    void SetUserScale(double, double, double, double) override {}
    double ScaleWidth() const override { return m_printer.pageLayout().paintRect(QPageLayout::Inch).width() * 1440; }
    double ScaleHeight() const override { return m_printer.pageLayout().paintRect(QPageLayout::Inch).height() * 1440; }
    void SetScaleHeight(double) override {}

    void Cls() override {}
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override
    {
        QPainter &p = painter();
        // DrawWidth goes to the pen unconverted, so it counts device pixels and the same value
        // gives a thinner line at a higher resolution.
        p.setPen(QPen(rgb(color), DrawWidth));
        p.drawLine(QPointF(dev(x1), dev(y1)), QPointF(dev(x2), dev(y2)));
        // The end point becomes the current position, where a following Print would start.
        CurrentX = x2;
        CurrentY = y2;
    }
    void Box(double x1, double y1, double x2, double y2, std::int32_t color, bool filled) override
    {
        QPainter &p = painter();
        const QRectF r(QPointF(dev(x1), dev(y1)), QPointF(dev(x2), dev(y2)));
        if (filled)
            p.fillRect(r, rgb(color));
        else {
            p.setPen(QPen(rgb(color), DrawWidth));
            p.drawRect(r);
        }
    }
    void Circle(double x, double y, double r, std::int32_t color) override
    {
        QPainter &p = painter();
        p.setPen(QPen(rgb(color), DrawWidth));
        p.drawEllipse(QPointF(dev(x), dev(y)), dev(r), dev(r));
    }
    void Print(const QString &text) override
    {
        QPainter &p = painter();
        if (p.font() != font())
            p.setFont(font());
        p.setPen(rgb(ForeColor));
        // CurrentY is the top of the text but drawText wants the baseline, hence the ascent, which
        // is already in device pixels and is added after the conversion.
        p.drawText(QPointF(dev(CurrentX), dev(CurrentY) + metrics().ascent()), text);
        // Acts like a carriage return and line feed: the next Print starts at the left edge, one
        // text height lower.
        CurrentX = 0;
        CurrentY += TextHeight(text);
    }
    double TextWidth(const QString &text) const override
    {
        return metrics().horizontalAdvance(text) * 1440.0 / m_printer.resolution();
    }
    double TextHeight(const QString &text) const override
    {
        // Each newline adds a line, so empty text still has the height of one and "a\nb" that of
        // two.
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        return lines * metrics().height() * 1440.0 / m_printer.resolution();
    }
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}

    bool started() const { return m_painter.isActive(); }
    void newPage()
    {
        // Opens the painter first because the printer can only change pages during a job; called
        // before any drawing, this leaves the first page blank.
        painter();
        if (!m_printer.newPage())
            vb::Raise(vb::ErrUserBase + 1, getmsg(QStringLiteral("The printer refused a new page."), 21611));
    }
    // Does nothing when no job is open, so endDoc() and the destructor can both call it. Drawing
    // afterwards opens a new job.
    void finish()
    {
        if (m_painter.isActive())
            m_painter.end();
    }

private:
    QPainter &painter()
    {
        if (!m_painter.isActive() && !m_painter.begin(&m_printer))
            vb::Raise(vb::ErrUserBase + 1, getmsg(QStringLiteral("The printer could not start printing: "), 21610) + m_printer.printerName() +
                                               m_printer.outputFileName());
        return m_painter;
    }
    // At 600 dots per inch, 720 twips become 720 * 600 / 1440 = 300 pixels; TextWidth and
    // TextHeight apply the inverse.
    double dev(double twips) const { return twips * m_printer.resolution() / 1440.0; }
    static QColor rgb(std::int32_t c) { return VbColor::ToQColor(c); }
    const QFont &font() const
    {
        // The font properties can change between calls, so they are compared here at each use; the
        // initial size of -1 forces a build the first time.
        if (m_fontName != FontName || m_fontSize != FontSize || m_font.bold() != FontBold || m_font.italic() != FontItalic) {
            m_font = QFont(FontName);
            m_font.setPointSizeF(FontSize);
            m_font.setBold(FontBold);
            m_font.setItalic(FontItalic);
            m_fontName = FontName;
            m_fontSize = FontSize;
            m_metrics.reset();
        }
        return m_font;
    }
    // Measured on the printer itself, kept while the font stays.
    const QFontMetricsF &metrics() const
    {
        // Must come before the test below, as font() discards the metrics when the font has
        // changed.
        const QFont &f = font();
        if (!m_metrics)
            m_metrics.emplace(f, &m_printer);
        return *m_metrics;
    }

    QPrinter &m_printer;
    QPainter m_painter;
    mutable QFont m_font;
    mutable QString m_fontName;
    mutable double m_fontSize = -1;
    mutable std::optional<QFontMetricsF> m_metrics;
};

PagePrinter::PagePrinter(QPrinter &printer) : m_printer(printer), m_canvas(std::make_unique<PageCanvas>(printer))
{
    // The table's font is a narrow one; where it is missing a narrow face stands in, so the
    // header line keeps its page number on the page.
    static const bool substituted = [] {
        // Substitutions apply to the whole application, so the static initializer registers them
        // just once, with the first PagePrinter.
        QFont::insertSubstitutions(kTableFont, {QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                                                QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")});
        return true;
    }();
    Q_UNUSED(substituted);
}

PagePrinter::~PagePrinter() = default;

Canvas &PagePrinter::page() { return *m_canvas; }

void PagePrinter::setOrientation(Orientation o)
{
    // Turning the page swaps its sides, so pageWidth() and pageHeight() need reading again
    // afterwards.
    m_printer.setPageOrientation(o == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

Printer::Orientation PagePrinter::orientation() const
{
    return m_printer.pageLayout().orientation() == QPageLayout::Landscape ? Orientation::Landscape : Orientation::Portrait;
}

double PagePrinter::pageWidth() const { return m_canvas->ScaleWidth(); }
double PagePrinter::pageHeight() const { return m_canvas->ScaleHeight(); }

void PagePrinter::newPage()
{
    m_canvas->newPage();
    ++m_page;
}

void PagePrinter::endDoc() { m_canvas->finish(); }

// True only while a job is open: false before the first output and again after endDoc().
bool PagePrinter::started() const { return m_canvas->started(); }

} // namespace PrintDataGrid
