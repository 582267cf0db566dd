#pragma once
// The well profile report without its window: the seven-column table of the result points, its
// output file, the table of the printed pages with their slices and positions, and the plain-text
// preview. The window fills the table from the survey state and calls these.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class Canvas;

namespace SurveyReport {

constexpr int kColumns = 7;
// Two heading rows and at least 16 data rows.
constexpr int kFixedRows = 2;
constexpr int kMinDataRows = 16;

using Row = std::array<QString, kColumns>;
// The grid: row 0 the column names, row 1 the units, row i + 1 result point i.
using Grid = std::vector<Row>;

// One result point as the calculation stores it (angles in radians, dog leg per 100 of the
// stations' unit).
struct ResultPoint {
    double depth = 0, tvd = 0, north = 0, east = 0, inc = 0, azi = 0, dogLeg = 0;
};

// The rows a table of n result points takes: n + 2, never fewer than 18.
int RowCount(int resultCount);
// The heading rows from the unit labels.
Row NamesRow();
Row UnitsRow(const QString &depthLabel, const QString &angleLabel);
// The texts of one result point: lengths times lengthFactor, angles in degrees, the dog leg
// divided by lengthFactor (per 100 of the shown unit) unless the factor is 0.
Row PointRow(const ResultPoint &p, double lengthFactor);
// A whole grid for `points`; rows after the last point are empty.
Grid FillGrid(const std::vector<ResultPoint> &points, double lengthFactor, const QString &depthLabel, const QString &angleLabel);

// The output file: one line per grid row, every cell followed by ",", CR LF; in the single-byte
// Cyrillic code page (windows-1251), which holds the English and Russian texts.
QByteArray OutFileBytes(const Grid &grid);
// Writes the file whole (created or truncated); an error raises a run-time error.
void WriteOutFile(const QString &path, const Grid &grid);

// The print table: column c (1..7) and line (1..grid rows + 2), as a list per column with
// entry 0 unused. Lines 1-3 the words of the column name, 4 the unit, 5.. the data rows.
using PrintTable = std::vector<std::vector<QString>>;
PrintTable BuildPrintTable(const Grid &grid);
// The lines of each page: (first, last) line numbers of the print table, page by page.
std::vector<std::pair<int, int>> PageSlices(int gridRows);

// The texts a page carries besides the table; the report has no source for the values, so they
// are empty. The heading says when the report is in another unit than the survey (empty else).
struct PageTexts {
    QString heading, client, well, job, project;
    QString title;
};
PageTexts ReportPageTexts(const QString &heading = QString());
// What the report says when it shows the survey in another unit system than the survey's own
// (UnitSystem values); empty when they are the same.
QString UnitNote(int surveySystem, int reportSystem);

// Draws one page on a canvas in millimetres: heading, labels and values, title, table head and
// units, and the data lines first..last. `setPageMillimetres` sets the page scale.
std::vector<std::function<void()>> PageSteps(Canvas &page, const PrintTable &table, int first, int last, const PageTexts &texts,
                                             const std::function<void()> &setPageMillimetres);
// Every page of the table as steps of one document: a page break between pages, the end of
// the document after the last. `between` runs between two pages (pending window events).
std::vector<std::function<void()>> PrintSteps(Canvas &page, const PrintTable &table, const PageTexts &texts,
                                              const std::function<void()> &setPageMillimetres,
                                              const std::function<void()> &between);

// The width the preview pads its cells to: 35 blanks, or the widest word of a cell when wider.
double PreviewColumnWidth(const Grid &grid, const std::function<double(const QString &)> &width);
// The preview box's text; `width` measures a text in the font the box shows. A cell wider than
// the column is broken at its blanks over as many lines as it needs.
QString PreviewText(const Grid &grid, const PageTexts &texts, const std::function<double(const QString &)> &width);

} // namespace SurveyReport

namespace Frontend {

// The text with blanks appended while it is narrower than the reference. Measures the text,
// the reference and a blank once each, and adds the blanks a one-at-a-time loop would add.
QString PadToWidth(const QString &reference, const QString &text, const std::function<double(const QString &)> &width);
// The same against a width measured already, with the width of one blank.
QString PadToTarget(double target, double blank, const QString &text, const std::function<double(const QString &)> &width);
// The blanks that padding adds to a text `have` wide.
int BlanksToTarget(double target, double blank, double have);
QString NewLines(int n);
QString Tabs(int n);
QString Spaces(int n);

} // namespace Frontend
