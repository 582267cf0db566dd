#pragma once
// A grid's rows printed as a paginated text table: a header line with the title, today's date,
// the first and last row's moment and the page number on every page, the column titles, then one
// line per printed row (two when a cell is too wide for its column). The font size (10 down to 6
// points) and the orientation are chosen so that the visible columns fit across the page.
//
// Everything is measured on the surface printed on, in twips. Nothing here traps errors: a
// failure of the printer or of the rows ends the printing and reaches the caller.

#include "platform/canvas.h"
#include "platform/vbarray.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace PrintDataGrid {

// The grid as printing reads it: its columns and the rows behind it with a current row.
class GridSource {
public:
    struct Column {
        int index = 0;      // among the grid's columns, from 0
        bool visible = true;
        QString format;     // the column's number or date format
        QString caption;
    };
    virtual ~GridSource() = default;
    virtual std::vector<Column> columns() const = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    virtual void moveNext() = 0;
    // Date + Time of the current row; raises when the rows have no Date or Time.
    virtual double moment() const = 0;
    // Makes the column the grid's current one and returns the text it shows for the current row.
    virtual QString text(int columnIndex) = 0;
};

// The printer's pages. The document starts with the first output; the canvas is the current page.
class Printer {
public:
    enum class Orientation { Portrait, Landscape };
    virtual ~Printer() = default;
    virtual Canvas &page() = 0;
    virtual void setOrientation(Orientation o) = 0;
    virtual Orientation orientation() const = 0;
    // The printable area in the current orientation, twips.
    virtual double pageWidth() const = 0;
    virtual double pageHeight() const = 0;
    virtual int pageNumber() const = 0; // 1 on the first page
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
};

// One printed column.
struct clsDataItem {
    std::int16_t Index = 0;
    std::int16_t Position = 0; // left edge, twips
    QString Format;
    QString Name;
};

// The font the table is printed in.
inline const QString kTableFont = QStringLiteral("Small Fonts");

// Prints the rows of `grid` (skip rows left out after each printed one; 0 or less prints all)
// and ends the document. An empty grid prints nothing and starts no document.
void PrintGrid(GridSource &grid, Printer &printer, const QString &title, std::int16_t skip);

// Today's date in the header: in the short form of the user's locale when that locale speaks the
// program's language (`language` as the settings name it, "Russian" or English), else as the
// windows show dates in that language ("05-мар-2024").
QString HeaderDate(double day, const QLocale &user, const QString &language);

// The number pattern for a value's magnitude: "#0.000" up to 10, "#0.00" up to 100, "#0.0" up to
// 1000, else "#0,000".
QString NumberFormatFor(double value);
// The text printed for a cell the grid shows as `shown` in a column of format `format`.
QString CellText(const QString &shown, const QString &format);
// Splits line 1 of gColumnTitles(i) in two when it is too wide for its column; true when split.
bool SplitColumnTitle(Printer &printer, int i, int m);
// Every column's whole caption on the current line.
void PrintColumnTitles(Printer &printer, const std::vector<clsDataItem> &columns);

// The printed columns and the font size the fitting chose (6 when nothing fitted at 7).
struct Fit {
    std::vector<clsDataItem> columns;
    int fontSize = 10;
    double tableWidth = 0;
};
Fit FitColumns(GridSource &grid, Printer &printer);

} // namespace PrintDataGrid

// Left edges of the printed columns (1..m) and the two lines printed in each (column 1..m,
// line 1..2).
extern vb::VbArray<float> gColumnPositions;
extern vb::VbArray2<QString> gColumnTitles;
