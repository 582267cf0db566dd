/*
 * Shows a KeysetRows object in a table view, marks its current row there and hands the same rows
 * to the grid printing. The view asks RowsModel::data(), which fetches the row and formats the
 * value with CellText(); FittingDelegate then asks for the bare number and fits the text to the
 * cell. Edits leave through the `edit` callback and failed fetches through `fetchFailed`. The
 * model does not notice changes to the key list: after a requery or a deletion, reload() or
 * removed() has to run, and then ShowCurrentRow(), since a model reset clears the view's
 * selection.
 */
#include "rowsmodel.h"

#include "editorlogic.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace Summary {

namespace {
// The view's current column while it has no current index.
const char *const kColumnProperty = "koraCurrentColumn";
} // namespace

namespace {

// Fitting is done here because the cell's width and font are known at painting; a column made
// wider needs no word from the model.
class FittingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant number = index.data(kNumberRole);
        if (!number.isValid())
            return;
        const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
        // Qt's styles keep this margin on both sides of the text. With a frame margin of 2 it is
        // 3, and a cell 60 pixels wide leaves 54 for the number.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        const int room = option->rect.width() - 2 * margin;
        const QFontMetrics &fm = option->fontMetrics;
        option->text = vb::FitNumber(number.toDouble(), option->text, [&](const QString &t) { return fm.horizontalAdvance(t) <= room; });
    }
};

} // namespace

// The view does not own its delegate; being its parent is what destroys the delegate with it.
void FitNumbersInCells(QTableView *view) { view->setItemDelegate(new FittingDelegate(view)); }

// Just the pointer is stored, so the rows have to outlive their use here. Null gives an empty
// grid.
void RowsModel::setRows(KeysetRows *rows)
{
    beginResetModel();
    m_rows = rows;
    m_failed.clear();
    endResetModel();
}

// Formats may be set before there are rows. The list is padded with empty ones: column 4 on an
// empty list makes five entries. Without rows nothing is announced, as the last index would be row
// -1.
void RowsModel::setFormat(int column, const QString &format)
{
    while (m_formats.size() <= column)
        m_formats << QString();
    m_formats[column] = format;
    if (m_rows && m_rows->count() > 0)
        emit dataChanged(index(0, column), index(m_rows->count() - 1, column), {Qt::DisplayRole});
}

// Forgetting the failed rows lets one that still cannot be read be reported again.
void RowsModel::reload()
{
    beginResetModel();
    m_failed.clear();
    endResetModel();
}

void RowsModel::removed(int pos)
{
    // The key list has already lost the row: tell the view after the fact.
    beginResetModel();
    m_failed.clear();
    endResetModel();
    Q_UNUSED(pos);
}

int RowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() || !m_rows ? 0 : m_rows->count(); }

int RowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() || !m_rows ? 0 : m_rows->fieldCount(); }

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!m_rows || !index.isValid())
        return {};
    // '#' in the format decides the alignment. A format such as 0.00 keeps the default alignment,
    // though kNumberRole answers for it.
    if (role == Qt::TextAlignmentRole) {
        const QString f = m_formats.value(index.column());
        return f.contains(QLatin1Char('#')) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    }
    // Answers just for a numeric format and a value stored as a number; text made of digits is
    // left as it is.
    if (role == kNumberRole) {
        if (!m_formats.value(index.column()).contains(QLatin1Char('#')) && !m_formats.value(index.column()).contains(QLatin1Char('0')))
            return {};
        // A failed fetch stays silent here, because asking for the same cell's text reports it.
        try {
            const QVariant v = m_rows->row(index.row()).value(index.column());
            const bool number = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Int ||
                                v.typeId() == QMetaType::LongLong;
            return number ? QVariant(v.toDouble()) : QVariant();
        } catch (const std::exception &) {
            return {};
        }
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    try {
        const QVariantList &r = m_rows->row(index.row());
        // A cell being typed into starts from the stored number as it is, without groups.
        if (role == Qt::EditRole)
            return CellText(r.value(index.column()), QString());
        return CellText(r.value(index.column()), m_formats.value(index.column()));
    } catch (const vb::VbError &e) {
        // e.g. a row deleted or a table changed by another connection: empty until the next requery
        reportFailure(index.row(), e.number(), e.description());
        return {};
    } catch (const std::exception &e) {
        reportFailure(index.row(), 0, QString::fromLocal8Bit(e.what()));
        return {};
    }
}

Qt::ItemFlags RowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && m_editable.contains(index.column()) && edit)
        f |= Qt::ItemIsEditable;
    return f;
}

// The model holds no copy of the value: `edit` has to store it and return true, and dataChanged
// then makes the view fetch it again. A refusal leaves the cell as it was.
bool RowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_editable.contains(index.column()) || !edit)
        return false;
    if (!edit(index.row(), index.column(), value.toString()))
        return false;
    m_failed.remove(index.row());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

// Ten rows failing in one paint give one call, with the error of the first. The other nine are
// marked as well and stay unreported until their marks are cleared.
void RowsModel::reportFailure(int row, int number, const QString &description) const
{
    if (!fetchFailed || m_failed.contains(row))
        return;
    m_failed.insert(row);
    if (m_reportWaiting)
        return;
    m_reportWaiting = true;
    // The view asks while painting; a box shown from there would paint into the same paint.
    QTimer::singleShot(0, this, [this, number, description] {
        // Cleared before the callback: a message box opened there lets painting go on, and a new
        // failure can then queue its own report. The timer is bound to the model, so the call is
        // dropped if the model is destroyed first.
        m_reportWaiting = false;
        if (fetchFailed)
            fetchFailed(number, description);
    });
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && m_editable.contains(section) && edit)
        return getmsg(QStringLiteral("Filled in by hand: double-click a cell of this column, or type into it, and press Enter."), 28601);
    if (role != Qt::DisplayRole)
        return {};
    if (orientation != Qt::Horizontal || !m_rows)
        return QVariant();
    // The file's own column names stay as stored; the program's columns are headed in the
    // user's language.
    const QString name = m_rows->fieldNames().value(section);
    if (name == QLatin1String("Date"))
        return getmsg(name, 600);
    if (name == QLatin1String("Time"))
        return getmsg(name, 164);
    if (name == QLatin1String("Comments"))
        return getmsg(name, 154);
    return name;
}

// The remembered column serves after a model reset or at BOF and EOF, when the view has no current
// index.
int CurrentColumn(const QTableView &view)
{
    if (view.currentIndex().isValid())
        return view.currentIndex().column();
    return view.property(kColumnProperty).toInt(); // 0 when never set
}

// A negative column keeps the one in use. The position goes from the rows to the view, not back.
void ShowCurrentRow(QTableView &view, const KeysetRows &rows, int column)
{
    if (!view.selectionModel())
        return;
    if (column < 0)
        column = CurrentColumn(view);
    view.setProperty(kColumnProperty, column);
    if (rows.bof() || rows.eof()) {
        view.selectionModel()->clearCurrentIndex();
        view.clearSelection();
        return;
    }
    // With columns 0 and 1 hidden, 0 becomes 2. The search stops at the last column even if that
    // is hidden.
    while (column < view.model()->columnCount() - 1 && view.isColumnHidden(column))
        ++column;
    const QModelIndex at = view.model()->index(rows.position(), column);
    view.selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.scrollTo(at);
}

// The model must already have rows. They are bound here once; a later setRows() is not followed.
GridPrintSource::GridPrintSource(QTableView &view, RowsModel &model) : m_view(view), m_model(model), m_rows(*model.rows()) {}

// Hidden columns are listed too, marked as not visible, so entry c stays column c of the table.
std::vector<PrintDataGrid::GridSource::Column> GridPrintSource::columns() const
{
    std::vector<Column> cols;
    for (int c = 0; c < m_model.columnCount(); ++c)
        cols.push_back({c, !m_view.isColumnHidden(c), m_model.format(c), m_model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()});
    return cols;
}

bool GridPrintSource::bof() const { return m_rows.bof(); }
bool GridPrintSource::eof() const { return m_rows.eof(); }
// The moves act on the rows' own position, the one ShowCurrentRow() shows. A caller that wants the
// current row back after printing has to save and restore it.
void GridPrintSource::moveFirst() { m_rows.moveFirst(); }
void GridPrintSource::moveLast() { m_rows.moveLast(); }
void GridPrintSource::moveNext() { m_rows.moveNext(); }

// Raises at BOF and EOF, and for a table without a Date or Time column.
double GridPrintSource::moment() const
{
    return RowMoment(m_rows.value(QStringLiteral("Date")), m_rows.value(QStringLiteral("Time")));
}

// Uses the grid's format but not its fitting to the cell width, which happens in the delegate.
QString GridPrintSource::text(int columnIndex)
{
    m_column = columnIndex;
    return CellText(m_rows.value(columnIndex), m_model.format(columnIndex));
}

} // namespace Summary
