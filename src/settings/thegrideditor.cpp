#include "thegrideditor.h"

#include "platform/clock.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "platform/wait.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <climits>
#include <cmath>
#include <vector>

namespace TheGridEditor {

namespace {

const char *const kFixedRows = "FixedRows";
const char *const kFixedCols = "FixedCols";

void checkCell(const QTableWidget *grid, int row, int col)
{
    if (!grid || row < 0 || col < 0 || row >= grid->rowCount() || col >= grid->columnCount())
        vb::Raise(vb::ErrSubscript);
}

// The selected range that holds the current cell.
std::optional<QTableWidgetSelectionRange> currentRange(const QTableWidget *grid)
{
    const int row = grid->currentRow();
    const int col = grid->currentColumn();
    for (const QTableWidgetSelectionRange &r : grid->selectedRanges())
        if (row >= r.topRow() && row <= r.bottomRow() && col >= r.leftColumn() && col <= r.rightColumn())
            return r;
    return std::nullopt;
}

// The edit box's text for a typed character. Codes beyond the 16-bit range are code points;
// negative ones are 16-bit units as a signed key code carries them.
QString characterText(int keyAscii)
{
    if (keyAscii < 0)
        return QString(QChar(char16_t(keyAscii & 0xFFFF)));
    if (keyAscii > 0x10FFFF)
        vb::Raise(vb::ErrInvalidCall);
    const char32_t cp = char32_t(keyAscii);
    return QString::fromUcs4(&cp, 1);
}

// The cells of a clipboard block, line by line. Our own copies end every cell with a TAB and
// every line with LF; a spreadsheet's copies join the cells with TABs and end the lines with
// CR LF (or LF), the last line's end being optional. An empty line has no cells.
std::vector<QStringList> blockCells(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    bool spreadsheet = false;
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
            spreadsheet = true;
        } else if (!line.isEmpty() && !line.endsWith(QLatin1Char('\t')))
            spreadsheet = true;
    }
    std::vector<QStringList> block;
    for (QString &line : lines) {
        if (line.isEmpty()) {
            block.emplace_back();
            continue;
        }
        if (!spreadsheet)
            line.chop(1);
        block.push_back(line.split(QLatin1Char('\t')));
    }
    return block;
}

void storeInto(QTableWidget *grid, QLineEdit *editBox, int row, int col)
{
    if (editBox->isHidden())
        return;
    SetTextMatrix(grid, row, col, editBox->text());
    editBox->hide();
}

void moveTo(QTableWidget *grid, int row, int col) { grid->setCurrentCell(row, col); }

} // namespace

int FixedRows(const QTableWidget *grid) { return grid->property(kFixedRows).toInt(); }
int FixedCols(const QTableWidget *grid) { return grid->property(kFixedCols).toInt(); }
void SetFixedRows(QTableWidget *grid, int rows) { grid->setProperty(kFixedRows, rows); }
void SetFixedCols(QTableWidget *grid, int cols) { grid->setProperty(kFixedCols, cols); }

QString TextMatrix(const QTableWidget *grid, int row, int col)
{
    checkCell(grid, row, col);
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
}

void SetTextMatrix(QTableWidget *grid, int row, int col, const QString &text)
{
    checkCell(grid, row, col);
    if (QTableWidgetItem *item = grid->item(row, col))
        item->setText(text);
    else
        grid->setItem(row, col, new QTableWidgetItem(text));
}

int RowSel(const QTableWidget *grid)
{
    const int row = grid->currentRow();
    const auto r = currentRange(grid);
    if (!r)
        return row;
    return row == r->topRow() ? r->bottomRow() : r->topRow();
}

int ColSel(const QTableWidget *grid)
{
    const int col = grid->currentColumn();
    const auto r = currentRange(grid);
    if (!r)
        return col;
    return col == r->leftColumn() ? r->rightColumn() : r->leftColumn();
}

void ShowCellEditor(QTableWidget *grid, QLineEdit *editBox, int keyAscii)
{
    const int row = grid->currentRow();
    const int col = grid->currentColumn();
    if (keyAscii >= 0 && keyAscii <= 32) {
        const QString text = TextMatrix(grid, row, col);
        editBox->setText(text);
        editBox->setCursorPosition(std::min(1000, int(text.size())));
    } else {
        checkCell(grid, row, col);
        editBox->setText(characterText(keyAscii));
        editBox->setCursorPosition(int(editBox->text().size()));
    }
    const QRect cell = grid->visualRect(grid->model()->index(row, col));
    const QPoint global = grid->viewport()->mapToGlobal(cell.topLeft());
    QWidget *container = editBox->parentWidget();
    editBox->setGeometry(QRect(container ? container->mapFromGlobal(global) : global, cell.size()));
    editBox->show();
    editBox->raise();
    editBox->setFocus();
}

void EndCellEditOnFocus(QTableWidget *grid, QLineEdit *editBox)
{
    if (editBox->isHidden())
        return;
    storeInto(grid, editBox, grid->currentRow(), grid->currentColumn());
}

void EndCellEditOnLeave(QTableWidget *grid, QLineEdit *editBox) { EndCellEditOnFocus(grid, editBox); }

void GridEnterKey(QTableWidget *grid, int &keyAscii)
{
    if (keyAscii != 13)
        return;
    keyAscii = 0;
    const int row = grid->currentRow();
    const int col = grid->currentColumn();
    if (col < grid->columnCount() - 1)
        moveTo(grid, row, col + 1);
    else if (row < grid->rowCount() - 1)
        moveTo(grid, row + 1, FixedCols(grid));
}

void GridInsertRow(QTableWidget *grid)
{
    const int current = grid->currentRow();
    if (current < FixedRows(grid))
        return;
    grid->setRowCount(grid->rowCount() + 1);
    const int cols = grid->columnCount();
    for (int r = grid->rowCount() - 1; r > current; --r)
        for (int c = 0; c < cols; ++c)
            SetTextMatrix(grid, r, c, TextMatrix(grid, r - 1, c));
    for (int c = cols - 1; c >= 0; --c)
        SetTextMatrix(grid, current, c, QString());
    moveTo(grid, current, 0);
}

void CopyCellBlock(QTableWidget *grid, std::optional<int> firstRow, std::optional<int> lastRow, std::optional<int> firstCol,
                   std::optional<int> lastCol)
{
    if (!grid || grid->rowCount() < 1 || grid->columnCount() < 1)
        return;
    const int r1 = firstRow.value_or(grid->currentRow());
    const int r2 = lastRow.value_or(RowSel(grid));
    const int c1 = firstCol.value_or(grid->currentColumn());
    const int c2 = lastCol.value_or(ColSel(grid));
    QString text;
    for (int r = std::min(r1, r2); r <= std::max(r1, r2); ++r) {
        for (int c = std::min(c1, c2); c <= std::max(c1, c2); ++c) {
            text += TextMatrix(grid, r, c);
            text += QLatin1Char('\t');
        }
        text += QLatin1Char('\n');
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

bool PasteCellBlock(QTableWidget *grid, std::optional<int> startRow, std::optional<int> startCol, PasteStop *stop)
{
    if (!grid || grid->rowCount() < 1 || grid->columnCount() < 1)
        return false;
    try {
        const std::vector<QStringList> block = blockCells(QGuiApplication::clipboard()->text());
        const int firstRow = startRow.value_or(grid->currentRow());
        const int firstCol = startCol.value_or(grid->currentColumn());
        // The whole block is checked before a cell is written, so a paste that cannot be done
        // leaves the grid as it was.
        const auto refuse = [&](int line, int row, int col) {
            if (stop)
                *stop = {line + 1, int(block[std::size_t(line)].size()), row, col};
            return false;
        };
        if (block.empty())
            return true;
        if (firstRow < FixedRows(grid) || firstCol < FixedCols(grid) || firstRow < 0 || firstCol < 0)
            return refuse(0, firstRow, firstCol);
        for (std::size_t i = 0; i < block.size(); ++i)
            if (firstCol + block[i].size() > grid->columnCount())
                return refuse(int(i), firstRow + int(i), grid->columnCount());
        int row = firstRow;
        for (const QStringList &cells : block) {
            // One row more than the block needs whenever it reaches the end of the grid.
            if (row >= grid->rowCount() - 1)
                grid->setRowCount(row + 2);
            for (int c = 0; c < cells.size(); ++c)
                SetTextMatrix(grid, row, firstCol + c, cells[c]);
            ++row;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool WaitIsOver(double startDays, double nowDays, double milliseconds)
{
    // Whole seconds of the clock, read through milliseconds so that a reading on the second
    // does not fall just below it.
    const auto seconds = [](double days) { return std::floor(std::round(days * 86400000.0) / 1000.0); };
    return (seconds(nowDays) - seconds(startDays)) * 1000.0 >= milliseconds;
}

void WaitMilliseconds(double milliseconds)
{
    if (!(milliseconds > 0))
        return;
    const double start = Clock::Now();
    // The rule never needs longer than this; the limit ends the wait should the clock stand
    // still (a fixed test clock) or be turned back.
    const double limit = std::min(double(INT_MAX), std::ceil(milliseconds / 1000.0) * 1000.0 + 1000.0);
    Wait::Until([&] { return WaitIsOver(start, Clock::Now(), milliseconds); }, int(limit));
}

void WaitMilliseconds(const QString &milliseconds) { WaitMilliseconds(vb::Val(milliseconds)); }

namespace {

// Key codes of the edit box's keys as General::GridEditKeys takes them.
int keyCodeOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Up: return 38;
    case Qt::Key_Down: return 40;
    default: return 0;
    }
}

class CellEditorWiring : public QObject {
public:
    CellEditorWiring(QTableWidget *grid, QLineEdit *editBox, std::function<bool(int, int)> canEdit)
        : QObject(grid), m_gridObject(grid), m_viewport(grid->viewport()), m_editObject(editBox), m_canEdit(std::move(canEdit))
    {
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
        editBox->installEventFilter(this);
        // The signal comes after the move: the text belongs to the cell that was left.
        m_cellChanged = connect(grid, &QTableWidget::currentCellChanged, this, [this](int, int, int previousRow, int previousCol) {
            if (!attached() || m_edit->isHidden())
                return;
            guarded(m_grid, QStringLiteral("_LeaveCell"), [&] {
                if (previousRow >= 0 && previousCol >= 0 && previousRow < m_grid->rowCount() && previousCol < m_grid->columnCount())
                    storeInto(m_grid, m_edit, previousRow, previousCol);
                else
                    EndCellEditOnLeave(m_grid, m_edit);
            });
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Watched objects are compared as objects only: the grid or the box may be part way
        // through its destructor, where nothing of it but the object may be touched.
        if (!attached())
            return false;
        bool handled = false;
        if (watched == m_gridObject && event->type() == QEvent::FocusIn) {
            guarded(m_grid, QStringLiteral("_GotFocus"), [&] { EndCellEditOnFocus(m_grid, m_edit); });
        } else if (watched == m_gridObject && event->type() == QEvent::KeyPress) {
            guarded(m_grid, QStringLiteral("_KeyPress"), [&] { handled = gridKey(static_cast<QKeyEvent *>(event)); });
        } else if (watched == m_viewport && event->type() == QEvent::MouseButtonDblClick) {
            guarded(m_grid, QStringLiteral("_DblClick"), [&] {
                if (allowed())
                    ShowCellEditor(m_grid, m_edit, 32);
            });
        } else if (watched == m_editObject && event->type() == QEvent::KeyPress) {
            guarded(m_edit, QStringLiteral("_KeyPress"), [&] { handled = editKey(static_cast<QKeyEvent *>(event)); });
        }
        return handled;
    }

private:
    // Failures of the editing routines get the window's standard error report; nothing may
    // leave an event handler as an exception.
    void guarded(const QObject *control, const QString &event, const std::function<void()> &body) const
    {
        ErrorTrap::Run(m_grid->window()->windowTitle(), control->objectName() + event, body);
    }

    bool allowed() const
    {
        const int row = m_grid->currentRow();
        const int col = m_grid->currentColumn();
        if (row < 0 || col < 0)
            return false;
        return !m_canEdit || m_canEdit(row, col);
    }

    // A character typed in the grid opens the editor; navigation and shortcuts stay the grid's.
    bool gridKey(QKeyEvent *e)
    {
        // Tab moves the focus, Esc belongs to the window's Cancel button, Delete types nothing.
        if (e->text().isEmpty() || e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab || e->key() == Qt::Key_Delete ||
            e->key() == Qt::Key_Escape)
            return false;
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        if (allowed())
            ShowCellEditor(m_grid, m_edit, int(e->text().toUcs4().value(0)));
        return true;
    }

    bool editKey(QKeyEvent *e)
    {
        const int code = keyCodeOf(e->key());
        if (code == 0)
            return false;
        General::GridEditKeys(m_grid, m_edit, code);
        if (code == 13) {
            int ascii = 13;
            GridEnterKey(m_grid, ascii);
        }
        // Handled here, so a dialog holding the grid does not take Esc or Enter for itself.
        return true;
    }

    // True while the grid and the box are whole. Once either has begun to go (its destructor has
    // left the grid or line-edit part, so the cast fails), the filters come off before anything
    // calls into it.
    bool attached()
    {
        if (m_detached)
            return false;
        m_grid = qobject_cast<QTableWidget *>(m_gridObject.data());
        m_edit = qobject_cast<QLineEdit *>(m_editObject.data());
        if (m_grid && m_edit)
            return true;
        detach();
        return false;
    }

    void detach()
    {
        m_detached = true;
        m_grid = nullptr;
        m_edit = nullptr;
        disconnect(m_cellChanged);
        for (QObject *o : {m_gridObject.data(), m_viewport.data(), m_editObject.data()})
            if (o)
                o->removeEventFilter(this);
    }

    QPointer<QObject> m_gridObject;
    QPointer<QObject> m_viewport;
    QPointer<QObject> m_editObject;
    QTableWidget *m_grid = nullptr; // valid while attached()
    QLineEdit *m_edit = nullptr;
    QMetaObject::Connection m_cellChanged;
    bool m_detached = false;
    std::function<bool(int, int)> m_canEdit;
};

} // namespace

void AttachCellEditor(QTableWidget *grid, QLineEdit *editBox, std::function<bool(int row, int col)> canEdit)
{
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    editBox->hide();
    new CellEditorWiring(grid, editBox, std::move(canEdit));
}

} // namespace TheGridEditor

namespace General {

void GridEditKeys(QTableWidget *grid, QLineEdit *editBox, int keyCode)
{
    using namespace TheGridEditor;
    try {
        // Focus events only come to an active window, so the text is stored here as well.
        switch (keyCode) {
        case 27:
            editBox->hide();
            grid->setFocus();
            break;
        case 13:
            grid->setFocus();
            EndCellEditOnFocus(grid, editBox);
            break;
        case 38:
            grid->setFocus();
            EndCellEditOnFocus(grid, editBox);
            QCoreApplication::processEvents();
            if (grid->currentRow() > FixedRows(grid))
                grid->setCurrentCell(grid->currentRow() - 1, grid->currentColumn());
            break;
        case 40:
            grid->setFocus();
            EndCellEditOnFocus(grid, editBox);
            QCoreApplication::processEvents();
            if (grid->currentRow() < grid->rowCount() - 1)
                grid->setCurrentCell(grid->currentRow() + 1, grid->currentColumn());
            break;
        default:
            break;
        }
    } catch (...) {
        // Keys in the edit box never report.
    }
}

void GridDeleteRow(QTableWidget *grid)
{
    using namespace TheGridEditor;
    const int current = grid->currentRow();
    const int col = grid->currentColumn();
    const int fixed = FixedRows(grid);
    if (current < fixed || grid->rowCount() == fixed + 1)
        return;
    const int cols = grid->columnCount();
    for (int r = current; r <= grid->rowCount() - 2; ++r)
        for (int c = 0; c < cols; ++c)
            SetTextMatrix(grid, r, c, TextMatrix(grid, r + 1, c));
    grid->setRowCount(grid->rowCount() - 1);
    grid->setCurrentCell(std::min(current, grid->rowCount() - 1), std::max(col, 0));
}

} // namespace General
