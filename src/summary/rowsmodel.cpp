#include "rowsmodel.h"

#include "editorlogic.h"

#include <QTableView>

namespace Summary {

void RowsModel::setRows(KeysetRows *rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void RowsModel::setFormat(int column, const QString &format)
{
    while (m_formats.size() <= column)
        m_formats << QString();
    m_formats[column] = format;
    if (m_rows && m_rows->count() > 0)
        emit dataChanged(index(0, column), index(m_rows->count() - 1, column), {Qt::DisplayRole});
}

void RowsModel::reload()
{
    beginResetModel();
    endResetModel();
}

void RowsModel::removed(int pos)
{
    // The key list has already lost the row: tell the view after the fact.
    beginResetModel();
    endResetModel();
    Q_UNUSED(pos);
}

int RowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() || !m_rows ? 0 : m_rows->count(); }

int RowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() || !m_rows ? 0 : m_rows->fieldCount(); }

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!m_rows || !index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        const QString f = m_formats.value(index.column());
        return f.contains(QLatin1Char('#')) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    }
    if (role != Qt::DisplayRole)
        return {};
    try {
        const QVariantList &r = m_rows->row(index.row());
        return CellText(r.value(index.column()), m_formats.value(index.column()));
    } catch (...) {
        return {}; // a row deleted by another window shows empty until the next requery
    }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_rows ? m_rows->fieldNames().value(section) : QVariant();
    return QVariant();
}

void ShowCurrentRow(QTableView &view, const KeysetRows &rows)
{
    if (!view.selectionModel())
        return;
    if (rows.bof() || rows.eof()) {
        view.selectionModel()->clearCurrentIndex();
        view.clearSelection();
        return;
    }
    int column = view.currentIndex().isValid() ? view.currentIndex().column() : 0;
    while (column < view.model()->columnCount() - 1 && view.isColumnHidden(column))
        ++column;
    const QModelIndex at = view.model()->index(rows.position(), column);
    view.selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.scrollTo(at);
}

GridPrintSource::GridPrintSource(QTableView &view, RowsModel &model) : m_view(view), m_model(model), m_rows(*model.rows()) {}

std::vector<PrintDataGrid::GridSource::Column> GridPrintSource::columns() const
{
    std::vector<Column> cols;
    for (int c = 0; c < m_model.columnCount(); ++c)
        cols.push_back({c, !m_view.isColumnHidden(c), m_model.format(c), m_model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()});
    return cols;
}

bool GridPrintSource::bof() const { return m_rows.bof(); }
bool GridPrintSource::eof() const { return m_rows.eof(); }
void GridPrintSource::moveFirst() { m_rows.moveFirst(); }
void GridPrintSource::moveLast() { m_rows.moveLast(); }
void GridPrintSource::moveNext() { m_rows.moveNext(); }

double GridPrintSource::moment() const
{
    return RowMoment(m_rows.value(QStringLiteral("Date")), m_rows.value(QStringLiteral("Time")));
}

QString GridPrintSource::text(int columnIndex)
{
    m_column = columnIndex;
    return CellText(m_rows.value(columnIndex), m_model.format(columnIndex));
}

} // namespace Summary
