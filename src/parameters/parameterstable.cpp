/*
 * Shows the parameters as an editable grid, one row for each under a header row, and stores the
 * edits when the window closes. Form_Load takes the column layout into m_cols, fills the grid from
 * ParameterTable and fits the window to it; until closing, edits live only in the grid's texts.
 * closeEvent reads them back through cells(), has the scales checked and then has them written,
 * unless m_cancelled is set. The event filter sees keys and mouse presses ahead of the cell
 * editor, to guard the "Tag" column and handle the header and the right button.
 */
#include "parameterstable.h"

#include "mainwindow/mainform.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/vbcolor.h"
#include "settings/formtranslation.h"
#include "settings/listinputbox.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <optional>

using TheGridEditor::SetTextMatrix;
using TheGridEditor::TextMatrix;

namespace {

const QString kCaption = QStringLiteral("Edit Parameters");
constexpr int kHelpContext = 1440;

// In twips, to be converted by the caller: 10 rows give 3650.
int MinimumHeight(int rows) { return rows * 265 + 1000; }

// Around the grid: the margin above it and at the sides, and between it, the buttons and the edge.
int Margin() { return Twips::ToPx(120); }

// The "Tag" texts lose their start, not the item's name at their end, when the column is narrowed.
class TagDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the item and the view, so it has to run before the
        // two changes below or it would overwrite them.
        QStyledItemDelegate::initStyleOption(option, index);
        // Wrapped, a tag would break at its dots and show only its first piece.
        option->features &= ~QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideLeft;
    }
};

} // namespace

ParametersTable::ParametersTable(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ParametersTable"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    Grid1 = new QTableWidget(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Grid1->verticalHeader()->setDefaultSectionSize(Twips::ToPx(255));
    Grid1->move(Twips::ToPx(120), Twips::ToPx(120));
    // The grid makes no context menu of its own; eventFilter opens the copy and paste menu on the
    // right button's press.
    Grid1->setContextMenuPolicy(Qt::PreventContextMenu);
    // The header is the grid's own row 0, as Qt's headers are hidden above. Data rows therefore
    // start at 1, the same number as their parameter.
    TheGridEditor::SetFixedRows(Grid1, 1);
    TheGridEditor::SetFixedCols(Grid1, 0);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFrame(false);
    Text1->hide();
    // Row 0 is refused to the editor, so the column titles cannot be typed over.
    TheGridEditor::AttachCellEditor(Grid1, Text1, [](int row, int) { return row >= 1; });
    // Installed after the editor's wiring so these see the events first.
    Grid1->installEventFilter(this);
    // Key presses arrive at the grid itself but mouse events at its viewport, so the filter is
    // needed on both.
    Grid1->viewport()->installEventFilter(this);

    mnuGridCopyPaste = new QMenu(this);
    mnuGridCopyPaste->setObjectName(QStringLiteral("mnuGridCopyPaste"));
    mnuGridCopyPaste->setTitle(QStringLiteral("Copy and Paste"));
    mnuCopy = mnuGridCopyPaste->addAction(QStringLiteral("Copy"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    mnuPaste = mnuGridCopyPaste->addAction(QStringLiteral("Paste"));
    mnuPaste->setObjectName(QStringLiteral("mnuPaste"));
    mnuPaste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    // The shortcuts work on the grid without the menu being shown.
    addAction(mnuCopy);
    addAction(mnuPaste);
    connect(mnuCopy, &QAction::triggered, this, [this] { mnuCopy_Click(); });
    connect(mnuPaste, &QAction::triggered, this, [this] { mnuPaste_Click(); });
    connect(Grid1, &QTableWidget::cellClicked, this, [this](int, int) { Grid1_Click(); });

    // Neither button takes Enter: Enter belongs to the grid and its editor.
    const auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    Command1 = button(QStringLiteral("Command1"), QStringLiteral("O.K."));
    Command2 = button(QStringLiteral("Command2"), QStringLiteral("Cancel"));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    Help::InstallF1(this, kHelpContext);
    // Comes last because it measures the buttons and lays out widgets that must exist by then.
    Form_Load();
}

void ParametersTable::Form_Load()
{
    // The steps run in this order because the later ones build on the earlier: the layout gives
    // the cells, the cells give the column widths, and the widths give the window's size.
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"), {
        [&] { m_cols = ParameterTable::Columns::Current(); },
        [&] {
            const ParameterTable::Cells cells = ParameterTable::Build(m_cols);
            // The grid gets its size before its texts, so that the cells set below lie inside it.
            Grid1->setColumnCount(m_cols.count());
            Grid1->setRowCount(int(cells.size()));
            for (int r = 0; r < int(cells.size()); ++r)
                for (int c = 0; c < cells[r].size(); ++c)
                    SetTextMatrix(Grid1, r, c, cells[r][c]);
            // Row 0 is an ordinary row, so it is painted in the button colour to look like a
            // header.
            for (int c = 0; c < Grid1->columnCount(); ++c)
                if (QTableWidgetItem *item = Grid1->item(0, c))
                    item->setBackground(palette().button());
        },
        // Every column at least as wide as its texts, so no header is cut in any language.
        [&] {
            Grid1->resizeColumnsToContents();
            // The fitted width gets 120 twips of air, and a column of short texts still gets 960
            // twips.
            for (int c = 0; c < Grid1->columnCount(); ++c)
                Grid1->setColumnWidth(c, std::max(Grid1->columnWidth(c) + Twips::ToPx(120), Twips::ToPx(960)));
        },
        [&] {
            // As wide and high as the grid's columns and rows need, so it is read without
            // scrolling, within the screen's free area (the grid scrolls past that).
            int columns = 0;
            // Hidden columns take no room and must not widen the window.
            for (int c = 0; c < Grid1->columnCount(); ++c)
                columns += Grid1->isColumnHidden(c) ? 0 : Grid1->columnWidth(c);
            const int scrollBar = Grid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid1);
            // What the window needs beside the columns. The 345 twips are the same that layOut
            // leaves free next to the grid; if the two differed, the grid would come out too
            // narrow or too wide for its columns.
            const int around = Grid1->verticalHeader()->width() + 2 * Grid1->frameWidth() + scrollBar + Twips::ToPx(345);
            const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
            // Without a screen a square of 32768 pixels stands in, large enough for the limits
            // below to have no practical effect.
            const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
            // What the window system adds around a dialog: its title bar and borders.
            const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
            // The long "Tag" texts give way first: the other columns stay whole, each tag shows its
            // end (the item) and names its whole source in its tip.
            if (m_cols.o == 1 && columns + around > free.width() - 8) {
                // Takes from the tags just what is too much, down to 960 twips. With columns of
                // 1500, 100 around them and a free width of 1288, the excess is 1600 - 1280 = 320,
                // so a tag column of 500 becomes 180.
                const int tag = std::max(Twips::ToPx(960), Grid1->columnWidth(0) - (columns + around - (free.width() - 8)));
                // Lowers the sum by what the column really gave up, which is less than the excess
                // when the 960 twips stopped it. In the example above 1500 becomes 1180.
                columns -= Grid1->columnWidth(0) - tag;
                Grid1->setColumnWidth(0, tag);
                // The grid does not take ownership of a column's delegate; making the grid its
                // parent gets it deleted.
                Grid1->setItemDelegateForColumn(0, new TagDelegate(Grid1));
                // Starts at 1, as the header cell needs no tip.
                for (int r = 1; r < Grid1->rowCount(); ++r)
                    if (QTableWidgetItem *item = Grid1->item(r, 0))
                        item->setToolTip(item->text());
            }
            const int need = columns + around;
            // The screen's limit is applied last, so it wins over the least width of 7200 twips on
            // a small screen.
            const int width = std::min(std::max(Twips::ToPx(7200), need), free.width() - 8);
            // High enough for every row as this font draws it and for the buttons below, and never
            // lower than the table's least height; the grid scrolls past the screen's free area.
            const int below = 2 * Margin() + Command1->sizeHint().height();
            // A window narrower than its need gets a horizontal scroll bar, whose height would
            // otherwise hide part of the last row.
            const int frame = 2 * Grid1->frameWidth() + (need > width ? scrollBar : 0);
            int rows = 0;
            for (int r = 0; r < Grid1->rowCount(); ++r)
                rows += Grid1->rowHeight(r);
            // The larger of the table's formula and the room for the header, one data row, the
            // frame and the buttons, so that a few rows with a big font do not shrink the grid to
            // nothing.
            const int least = std::max(Twips::ToPx(MinimumHeight(Grid1->rowCount())),
                                       Margin() + frame + Grid1->rowHeight(0) * std::min(2, Grid1->rowCount()) + below);
            const int cap = free.height() - title;
            const int height = std::min(std::max(least, Margin() + frame + rows + below), cap);
            // The least size is held to the size about to be set. A larger minimum would make Qt
            // enlarge the window past the screen's free area.
            setMinimumSize(std::min(Twips::ToPx(7200), width), std::min(least, cap));
            resize(width, height);
        },
        [&] { TranslateForm(this); },
        // The buttons take the width of their translated texts.
        [&] { layOut(); },
    });
}

// Reads the whole grid as text, header included, so that an index into the result is the same as
// the grid's row. The check and the write-back both take it in this form.
ParameterTable::Cells ParametersTable::cells() const
{
    ParameterTable::Cells out;
    for (int r = 0; r < Grid1->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < Grid1->columnCount(); ++c)
            row << TextMatrix(Grid1, r, c);
        out.push_back(row);
    }
    return out;
}

void ParametersTable::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOut();
}

// Places the grid and the two buttons from the window's present size. It works from the bottom up:
// the buttons keep their height and the grid gets what is left.
void ParametersTable::layOut()
{
    // Both buttons take the width of the wider one, so a long translation of either keeps them
    // alike.
    const int buttonWidth = std::max(Command1->sizeHint().width(), Command2->sizeHint().width());
    const int buttonHeight = Command1->sizeHint().height();
    const int gridWidth = std::max(0, width() - Twips::ToPx(345));
    const int buttonsTop = height() - Margin() - buttonHeight;
    // In a very low window the remainder can fall below 0, and the grid is then given no height.
    Grid1->resize(gridWidth, std::max(0, buttonsTop - Margin() - Grid1->y()));
    // At the right, under the grid's right edge: O.K., then Cancel.
    const int right = Grid1->x() + gridWidth;
    Command2->setGeometry(right - buttonWidth, buttonsTop, buttonWidth, buttonHeight);
    // Two button widths and one margin back from the right edge leave exactly a margin between the
    // buttons.
    Command1->setGeometry(right - 2 * buttonWidth - Margin(), buttonsTop, buttonWidth, buttonHeight);
}

// Opens the colour or the number format choice when a cell of that column is clicked; clicks in
// other columns do nothing here.
void ParametersTable::Grid1_Click()
{
    // The header is row 0, and -1 stands for no current cell; neither has a parameter to edit.
    if (Grid1->currentRow() < 1)
        return;
    if (Grid1->currentColumn() == m_cols.color())
        colourCell();
    else if (Grid1->currentColumn() == m_cols.format())
        formatCell();
}

void ParametersTable::colourCell()
{
    // Row and column are noted before the colour box opens, so the answer goes to the cell that
    // was clicked.
    const int row = Grid1->currentRow();
    const int col = Grid1->currentColumn();
    QString title;
    std::optional<QColor> chosen;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Grid1_Click"), {
        [&] { title = getmsg(QStringLiteral("Select a color for "), 183) + gDisplayParameters(row).name; },
        [&] {
            // The cell holds the colour as a decimal number, and that colour is offered as the
            // starting one.
            const std::int32_t rgb = std::int32_t(vb::Val(TextMatrix(Grid1, row, col)));
            chosen = Dialogs::ChooseColor(VbColor::ToQColor(rgb), title);
        },
        [&] {
            // No colour was picked, so the cell keeps its text.
            if (!chosen)
                return;
            // Red goes in the lowest byte, then green, then blue: red 255, green 128 and blue 0
            // give 255 + 128 × 256 = 33023.
            const std::int32_t rgb = chosen->red() | (chosen->green() << 8) | (chosen->blue() << 16);
            // Black is taken as no choice.
            if (rgb != 0)
                SetTextMatrix(Grid1, row, col, QString::number(rgb));
        },
    });
}

// Lets the user pick a number format from a list and puts a sample of it in the cell, not the
// format itself.
void ParametersTable::formatCell()
{
    if (m_listShowing)
        return;
    const int row = Grid1->currentRow();
    const int col = Grid1->currentColumn();
    // The modal list runs its own event loop, in which another click could arrive; this flag keeps
    // a second list from opening.
    m_listShowing = true;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Grid1_Click"), [&] {
        ListInputBox box(this);
        box.setWindowTitle(getmsg(QStringLiteral("Number Format"), 173));
        box.Label1->setText(getmsg(QStringLiteral("Select Number Format"), 174));
        box.List1->clear();
        // The list shows samples while the result is looked up in OfferedFormats, so both have to
        // keep the same order.
        box.List1->addItems(ParameterTable::OfferedFormatSamples());
        Dialogs::ShowModal(box);
        const int index = box.TheListIndex;
        // An index outside the offered formats, such as a negative one, leaves the cell as it was.
        if (index >= 0 && index < ParameterTable::OfferedFormats().size())
            SetTextMatrix(Grid1, row, col, ParameterTable::FormatSample(ParameterTable::OfferedFormats()[index]));
    });
    m_listShowing = false;
}

// Fits one column to its longest text, header included, measured in twips. A column holding no
// text keeps its width.
void ParametersTable::SizeColumn(int col)
{
    const QFontMetrics fm(font());
    double w = 0;
    for (int r = 0; r < Grid1->rowCount(); ++r) {
        // Moves the current cell down the column as it measures, so the current row is the last
        // one afterwards.
        Grid1->setCurrentCell(r, col);
        const double t = Twips::FromPx(fm.horizontalAdvance(TextMatrix(Grid1, r, col)));
        // A text widens the column when it would have less than a tenth to spare, and then gets 15
        // percent. A text of 1000 sets 1150; one of 1040 needs 1144 and changes nothing; one of
        // 1100 needs 1210 and sets 1265.
        if (t * 1.1 > w)
            w = t * 1.15;
    }
    if (w > 10)
        Grid1->setColumnWidth(col, Twips::ToPx(int(std::lround(w))));
}

void ParametersTable::mnuCopy_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuCopy_Click"), [&] {
        int col = Grid1->currentColumn();
        const int colSel = TheGridEditor::ColSel(Grid1);
        const int rowSel = TheGridEditor::RowSel(Grid1);
        const int row = Grid1->currentRow();
        // The "Tag" texts are never copied: a block anchored there starts at the names.
        if (m_cols.o == 1 && col == 0)
            col = 1;
        // A selection may be dragged upwards or to the left, so its ends are put in order: from
        // row 5 up to row 2 copies rows 2 to 5.
        TheGridEditor::CopyCellBlock(Grid1, std::min(row, rowSel), std::max(row, rowSel), std::min(col, colSel),
                                     std::max(col, colSel));
    });
}

void ParametersTable::mnuPaste_Click()
{
    // Noted before the paste so that rows it adds can be cut off afterwards.
    const int rows = Grid1->rowCount();
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuPaste_Click"), {
        [&] {
            // A paste started in the "Tag" column is moved to the names beside it, so the tags are
            // not overwritten.
            if (m_cols.o == 1 && Grid1->currentColumn() == 0)
                Grid1->setCurrentCell(Grid1->currentRow(), 1);
        },
        [&] {
            TheGridEditor::PasteStop stop;
            // stop tells where the block did not fit, and the user is told the reason from it.
            if (!TheGridEditor::PasteCellBlock(Grid1, {}, {}, &stop))
                tellPasteStop(stop);
        },
        // Rows the block would add are dropped: the table has one row per parameter.
        [&] { Grid1->setRowCount(rows); },
    });
}

// Explains a refused paste: either it began in the header, or a line has more cells than the row
// can take.
void ParametersTable::tellPasteStop(const TheGridEditor::PasteStop &stop)
{
    // Lines of the block are counted from 1, so a smaller number names no line and there is
    // nothing to tell.
    if (stop.line < 1)
        return;
    if (stop.row < TheGridEditor::FixedRows(Grid1)) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Nothing was pasted: the header row takes no pasted cells. Choose the cell where the "
                                              "block is to start."),
                               22500),
                        Dialogs::vbExclamation, windowTitle());
        return;
    }
    // The column is named by its header text, read from row 0 at the current cell.
    Dialogs::MsgBox(getmsg(QStringLiteral("Nothing was pasted: line %1 of the copied block has %2 cells, more than fit in row %3 "
                                          "from column \"%4\" to the last column."),
                           22501)
                        .arg(stop.line)
                        .arg(stop.cells)
                        .arg(stop.row)
                        .arg(TextMatrix(Grid1, 0, Grid1->currentColumn())),
                    Dialogs::vbExclamation, windowTitle());
}

// Returning true ends an event here, before the cell editor or the grid sees it; what is not
// handled goes on as usual.
bool ParametersTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Grid1 && event->type() == QEvent::KeyPress) {
        // A key that produces text would open the editor. Arrow keys have no text and pass, as do
        // Ctrl, Alt and Meta combinations, Esc and Tab, so moving about and the shortcuts still
        // work in the "Tag" column.
        auto *key = static_cast<QKeyEvent *>(event);
        // Nothing is typed into the "Tag" column.
        if (m_cols.o == 1 && Grid1->currentColumn() == 0 && !key->text().isEmpty() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && key->key() != Qt::Key_Escape &&
            key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return true;
    } else if (watched == Grid1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The first press of a double-click has already made the cell current. In the header this
        // fits the column; in a data row the event goes on to the editor.
        if (Grid1->currentRow() == 0) {
            // Taken before SizeColumn, which moves the current cell.
            const int col = Grid1->currentColumn();
            ErrorTrap::Run(windowTitle(), QStringLiteral("Grid1_DblClick"), [&] { SizeColumn(col); });
            return true;
        }
    } else if (watched == Grid1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            mnuGridCopyPaste->popup(mouse->globalPosition().toPoint());
            // The press is kept from the grid, so the selected block is still there when Copy is
            // chosen from the menu.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Tells whether the window may close; false keeps it open with the edits in place.
bool ParametersTable::Form_QueryUnload()
{
    // 0 can mean that no row is bad because row 0 is the header and never a parameter.
    const int bad = ParameterTable::FirstBadScaleRow(cells(), m_cols);
    if (bad == 0)
        return true;
    Dialogs::MsgBox(getmsg(QStringLiteral("Graph maximum scales must be greater than minimum scales"), 538), Dialogs::vbCritical);
    return false;
}

void ParametersTable::Form_Unload()
{
    if (m_unloaded)
        return;
    // Set before the writing, so a second close during or after it does not write the table again.
    m_unloaded = true;
    ParameterTable::WriteBack(cells(), m_cols);
}

// Checking and storing are left to closeEvent, so O.K. and the close box behave alike.
void ParametersTable::Command1_Click() { close(); }

void ParametersTable::Command2_Click()
{
    // Has to be set before close(), which runs closeEvent at once and looks at this flag there.
    m_cancelled = true;
    close();
}

void ParametersTable::closeEvent(QCloseEvent *event)
{
    // Text still being typed is not part of the table.
    Text1->hide();
    // Cancelling skips the scale check as well as the writing, so a table with bad scales can
    // still be left.
    if (m_cancelled) {
        event->accept();
        // Ends the modal call with its result; accepting the event alone would not set one.
        done(QDialog::Rejected);
        return;
    }
    if (!Form_QueryUnload()) {
        event->ignore();
        return;
    }
    // The table is stored before done() lets the modal caller go on, so the caller finds the new
    // values.
    Form_Unload();
    event->accept();
    done(QDialog::Accepted);
}

void ParametersTable::reject()
{
    // Esc is the Cancel button's, as in the program's other dialogs; the close box keeps the edits.
    Command2_Click();
}

void ParametersTable::InstallCommand(MainForm &form)
{
    form.setCommand(QStringLiteral("ParametersTable.Show"), [&form] {
        // The window is local to the command, so its cancelled state is copied to the main form
        // before it is destroyed.
        ParametersTable window(&form);
        Dialogs::ShowModal(window);
        form.parametersTableCancelled = window.Cancelled();
    });
}
