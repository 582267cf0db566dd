#pragma once
// A grid's model over a keyset row source: one column per field headed by its name, each cell the
// stored value in its column's format. Rows are fetched as the view shows them. Data changes
// through the windows' commands, and in the columns made editable through the window's `edit`.

#include "keysetrows.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

#include <functional>

#include "printing/printdatagrid.h"

class QTableView;

namespace Summary {

// The stored number of a cell shown in a number format (Qt::UserRole); nothing for other cells.
inline constexpr int kNumberRole = Qt::UserRole + 1;

// Shows the grid's numbers as far as a cell's width takes them: a number too wide for its cell
// shows in a shorter form (vb::FitNumber), never a part of its digits. Set on the view.
void FitNumbersInCells(QTableView *view);

class RowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowsModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // The rows shown (nullptr for none); the model is reset.
    void setRows(KeysetRows *rows);
    KeysetRows *rows() const { return m_rows; }
    void setFormat(int column, const QString &format);
    QString format(int column) const { return m_formats.value(column); }
    // Columns whose cells the user may type into; each typed text goes to `edit`.
    void setEditable(const QSet<int> &columns) { m_editable = columns; }
    bool isEditable(int column) const { return m_editable.contains(column); }
    // Takes the text typed into a cell of row `row`, column `column`: stores it and returns true,
    // or says why not and returns false, changing nothing.
    std::function<bool(int row, int column, const QString &text)> edit;
    // The rows were read again.
    void reload();
    // Row `pos` left the rows.
    void removed(int pos);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Told, after the view's painting, the error of a row whose values cannot be fetched; the row
    // shows empty cells. A row is told once until the rows are read again, and the rows that fail
    // while one is waiting to be told go with it. Unset: the failure is not reported.
    std::function<void(int number, const QString &description)> fetchFailed;

private:
    void reportFailure(int row, int number, const QString &description) const;

    KeysetRows *m_rows = nullptr;
    QStringList m_formats;
    QSet<int> m_editable;
    mutable QSet<int> m_failed; // rows already reported since the rows were last read
    mutable bool m_reportWaiting = false;
};

// Puts the view's current row where the rows' current row is (none at BOF or EOF), in `column`
// (-1: the view's current column, kept over a time with no current row).
void ShowCurrentRow(QTableView &view, const KeysetRows &rows, int column = -1);
// The view's current column, also while it has no current row.
int CurrentColumn(const QTableView &view);

// A grid as the table printing reads it: the view's columns and the rows behind it.
class GridPrintSource : public PrintDataGrid::GridSource {
public:
    GridPrintSource(QTableView &view, RowsModel &model);
    std::vector<Column> columns() const override;
    bool bof() const override;
    bool eof() const override;
    void moveFirst() override;
    void moveLast() override;
    void moveNext() override;
    double moment() const override;
    QString text(int columnIndex) override;
    // The grid's current column after printing: the last column printed (-1: none was).
    int currentColumn() const { return m_column; }

private:
    QTableView &m_view;
    RowsModel &m_model;
    KeysetRows &m_rows;
    int m_column = -1;
};

} // namespace Summary
