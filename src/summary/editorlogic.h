#pragma once
// What the summary report windows compute: the moments the time boxes accept, the selection of a
// time window, the sort order of a header click, the layout in twips, the column widths, the
// walks of the go-to search and the spike filter, and a summary row made from a reading.

#include "keysetrows.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>

namespace Summary {

// ---------------------------------------------------------------- moments and texts

// The moment in a time box. Besides the program's own "dd-mmm-yyyy hh:mm:ss" (month names in
// English or the user's language, any letter case, day of one or two digits) a box accepts the dates "yyyy-mm-dd",
// "dd/mm/yyyy" and "dd.mm.yyyy", each alone (midnight) or followed by a time "h:mm" or "h:mm:ss".
// Anything else, a time alone included, is no moment.
std::optional<double> ParseMoment(const QString &text);
// "dd-mmm-yyyy hh:mm:ss", the month named in the user's language.
QString MomentText(double moment);
// A row's moment from its Date and Time values.
double RowMoment(const QVariant &date, const QVariant &time);

// The text a grid shows for a stored value in a column of format `format` ("dd-mmm-yyyy",
// "hh:mm:ss", a number pattern, or empty for the value as it is).
QString CellText(const QVariant &value, const QString &format);

// The summary columns filled in by hand: those between Time and the comment that no reading
// column fills (the additional fields of the file's summary table).
QSet<int> ManualFieldColumns(const QStringList &summaryFields, const QStringList &logFields);
// A text typed into a manual-entry cell as the value to store: a number with "." as its decimal
// mark, or Null for an empty text; none for anything else.
std::optional<QVariant> ManualFieldValue(const QString &text);

// ---------------------------------------------------------------- selection and order

// The rows between two moments, both included, as a WHERE clause on the (Date, Time) pair with
// the limits bound as the file stores them.
struct RowFilter {
    QString where;
    QVariantList values;
};
RowFilter WindowFilter(double begin, double end);

// The order of a grid: by Date and Time ascending until a header is clicked.
struct SortOrder {
    QString column; // empty: Date, Time
    bool descending = false;
};
QString OrderSql(const SortOrder &order);
// A header click: descending when any modifier key was held at the last mouse-button release
// (the stored modifier state is then cleared), else ascending.
SortOrder HeaderClickOrder(const QString &column, std::int16_t &shift);

// ---------------------------------------------------------------- layout (twips)

// The places that the editor's resize changes. A negative size is refused by the control: the
// control keeps its last valid value, and later steps read that.
struct EditorGeometry {
    double logGridLeft = 0, logGridTop = 960, logGridWidth = 10335, logGridHeight = 2775;
    double rowButtonsTop = 3840;                            // cmdAddRow, cmdRemoveRow
    double printSummaryLeft = 4080, printSummaryTop = 3840; // cmdPrintSummary
    double removeRowLeft = 6360;
    double label1Top = 4320, label1Width = 10335;
    double summaryLeft = 0, summaryTop = 4800, summaryWidth = 10335, summaryHeight = 2055;
    double panelLeft = 10440; // Label5, Text2, Combo1, cmdFilter, cmdDelete, Command1
};
// The layout for an outer size W x H, starting from the places the controls hold now.
EditorGeometry EditorResize(double W, double H, const EditorGeometry &current);

// Fixed sizes of the layout.
constexpr double kLabel5Width = 1575, kAddRowHeight = 495, kLabel1Height = 480;
constexpr double kPrintSummaryWidth = 1335, kRemoveRowWidth = 3975;
// Tops of the filter panel's controls below the top of the readings grid.
constexpr double kPanelOffsets[6] = {0, 480, 960, 1440, 1920, 2400};

struct ColumnWidths {
    double date = 0, time = 0; // the date and time columns
    double other = 0;          // every column after the time column
    double minimum = 0;
};
// Column widths of a grid with `visibleParameters` shown parameter columns and `fixedColumns`
// (2 for the readings: date and time; 3 for the summary: date, time and comment) in a window W
// twips wide; textWidth measures in the window's font.
ColumnWidths EditorColumnWidths(double W, int fixedColumns, int visibleParameters, const std::function<double(const QString &)> &textWidth);

// The live window: widths of its columns (n = count of fields), with the comment column at
// `minColWidth` when it is set (there are rows), and the grid's height for a window height.
std::vector<double> LiveColumnWidths(const QStringList &headings, double now, std::optional<float> minColWidth,
                                     const std::function<double(const QString &)> &textWidth);
std::optional<double> LiveGridHeight(double windowHeight);
// The running maximum of the comment column's width: 1.5 x the newest comment's width.
float GrowMinColWidth(float current, double commentTextWidth);

// ---------------------------------------------------------------- columns

// Whether the readings column `field` (3 up) is shown: display parameter field - 2's GraphVisible.
bool LogColumnVisible(int field);
// Whether a summary parameter column is shown: the GraphVisible of the device parameter whose
// column it names; a column that names none (an extra field) is shown.
bool SummaryColumnVisible(const QString &column);

// ---------------------------------------------------------------- commands

// Moves the current row to the moment `target` from wherever it is: forward to the first row at
// or after it (past the end when none), backward to the first row at or before it (before the
// start when none). Raises when there is no current row to start from.
void GoToMoment(KeysetRows &rows, double target);

// The spike filter's factor from the box: its leading number, 2 when that is 0.
double FilterFactor(const QString &text);

enum class FilterEnd { Spike, End, Stopped, Empty };
// One run of the spike filter from the current row; column 0 tests every parameter column,
// column n only the n-th. `pump` lets waiting events run and says whether STOP was pressed; it is
// called every few milliseconds, not for every row. Raises when fewer than two rows remain for
// the priming or a value is no number.
FilterEnd RunSpikeFilter(KeysetRows &rows, int column, double factor, const std::function<bool()> &pump, int pumpEveryMs = 5);

// A summary row for the current reading: Date and Time of the reading, each parameter column
// the reading's column of the same name (exact, letter case included) or 0, and last the comment.
QVariantList SummaryRowFrom(const QStringList &summaryFields, const QStringList &readingFields, const QVariantList &reading,
                            const QString &comment);

// The skip count of the readings print from the answer: its leading number rounded down; 0 for
// no answer. Raises overflow outside -32768..32767.
std::int16_t SkipCount(const std::optional<QString> &answer);

} // namespace Summary
