#pragma once
// Editing helpers for the program's grids (QTableWidget): a one-line edit box floating over the
// current cell, row insertion and deletion, blocks of cells on the clipboard as text, and a wait
// that keeps the windows alive. The routines keep no state; each gets the grid (and the edit box)
// from its window.
//
// The grid's own editing stays off (NoEditTriggers); its fixed header rows and columns, when the
// window keeps them inside the table, are counted by SetFixedRows/SetFixedCols and come first.
// Clipboard block: every cell's text followed by TAB, every row ended by LF, nothing quoted.
// A paste also takes a spreadsheet's block: cells joined by TAB, lines ended by CR LF or LF.

#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QTableWidget;

namespace TheGridEditor {

// The grid's properties as the routines use them.
int FixedRows(const QTableWidget *grid);
int FixedCols(const QTableWidget *grid);
void SetFixedRows(QTableWidget *grid, int rows);
void SetFixedCols(QTableWidget *grid, int cols);
// Text of a cell; a cell outside the grid raises subscript out of range.
QString TextMatrix(const QTableWidget *grid, int row, int col);
void SetTextMatrix(QTableWidget *grid, int row, int col, const QString &text);
// The far corner of the selection made from the current cell (the current cell when none).
int RowSel(const QTableWidget *grid);
int ColSel(const QTableWidget *grid);

// Opens the edit box over the current cell: codes 0 to 32 edit the cell's text with the caret at
// its end, any other code starts the text with that character.
void ShowCellEditor(QTableWidget *grid, QLineEdit *editBox, int keyAscii);
// Stores the open edit box's text into the current cell and hides the box.
void EndCellEditOnFocus(QTableWidget *grid, QLineEdit *editBox);
void EndCellEditOnLeave(QTableWidget *grid, QLineEdit *editBox);
// CR in the edit box: the code becomes 0 (swallowed) and the current cell moves on.
void GridEnterKey(QTableWidget *grid, int &keyAscii);
// Inserts an empty row at the current row.
void GridInsertRow(QTableWidget *grid);
// Puts a block of cells on the clipboard; the corners default to the selection.
void CopyCellBlock(QTableWidget *grid, std::optional<int> firstRow = {}, std::optional<int> lastRow = {},
                   std::optional<int> firstCol = {}, std::optional<int> lastCol = {});
// Why a paste wrote nothing: line `line` (from 1) of the block has `cells` cells and would put
// one into the grid cell (row, col), which is a fixed cell or lies beyond the last column.
struct PasteStop {
    int line = 0;
    int cells = 0;
    int row = -1;
    int col = -1;
};
// Writes the clipboard's block into the grid from the current cell (or the given one), adding
// rows as needed. When the block does not fit (it would start in a fixed row or column, or a
// line reaches beyond the last column) nothing is written, the result is false and `stop`, when
// given, says where.
bool PasteCellBlock(QTableWidget *grid, std::optional<int> startRow = {}, std::optional<int> startCol = {},
                    PasteStop *stop = nullptr);

// Waits while pumping events until the wall clock, counted in whole seconds, has moved on by at
// least the leading number of `milliseconds`.
void WaitMilliseconds(const QString &milliseconds);
void WaitMilliseconds(double milliseconds);
// The rule that ends the wait: clock readings are days, counted here in whole seconds.
bool WaitIsOver(double startDays, double nowDays, double milliseconds);

// Wires the cell editor of a window: a key typed or a double click in the grid opens the box,
// the grid taking the focus or leaving its cell stores it, and the box's keys go to
// General::GridEditKeys and GridEnterKey. canEdit, when given, refuses cells before an edit.
void AttachCellEditor(QTableWidget *grid, QLineEdit *editBox, std::function<bool(int row, int col)> canEdit = {});

} // namespace TheGridEditor

namespace General {

// Esc (27), Enter (13), Up (38) and Down (40) in the edit box; other keys do nothing.
void GridEditKeys(QTableWidget *grid, QLineEdit *editBox, int keyCode);
// Deletes the current row, keeping at least one row below the fixed rows.
void GridDeleteRow(QTableWidget *grid);

} // namespace General
