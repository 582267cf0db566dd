// The grid editing helpers on a real QTableWidget with a floating edit box: editing keys, row
// insertion and deletion, blocks of cells through the clipboard, and the wait that pumps events.

#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/thegrideditor.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <tuple>

using namespace testing_kora;
using TheGridEditor::TextMatrix;

namespace {

// A window holding a grid with one fixed row and column and an edit box beside it.
class GridTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("frmGrid"));
        window->resize(600, 400);
        grid = new QTableWidget(window.get());
        grid->setObjectName(QStringLiteral("MSFlexGrid1"));
        grid->setGeometry(30, 40, 500, 300);
        edit = new QLineEdit(window.get());
        edit->setObjectName(QStringLiteral("txtEdit"));
        edit->hide();
        TheGridEditor::SetFixedRows(grid, 1);
        TheGridEditor::SetFixedCols(grid, 1);
    }
    void TearDown() override
    {
        window.reset();
        KoraTest::TearDown();
    }

    // rows of cells; "" leaves a cell empty.
    void fill(const std::vector<QStringList> &rows)
    {
        grid->setRowCount(int(rows.size()));
        grid->setColumnCount(int(rows.front().size()));
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[r].size()); ++c)
                TheGridEditor::SetTextMatrix(grid, r, c, rows[r][c]);
    }
    std::vector<QStringList> contents() const
    {
        std::vector<QStringList> rows;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < grid->columnCount(); ++c)
                row << TextMatrix(grid, r, c);
            rows.push_back(row);
        }
        return rows;
    }
    // Three data rows under a header row, a row-number column first.
    void fillSample()
    {
        fill({{"", "A", "B", "C"}, {"1", "a1", "b1", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}});
    }
    void select(int fromRow, int fromCol, int toRow, int toCol)
    {
        grid->clearSelection();
        grid->setCurrentCell(fromRow, fromCol);
        grid->setRangeSelected(QTableWidgetSelectionRange(std::min(fromRow, toRow), std::min(fromCol, toCol), std::max(fromRow, toRow),
                                                          std::max(fromCol, toCol)),
                               true);
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    static void setClipboard(const QString &t) { QGuiApplication::clipboard()->setText(t); }

    std::unique_ptr<QWidget> window;
    QTableWidget *grid = nullptr;
    QLineEdit *edit = nullptr;
};

} // namespace

TEST_F(GridTest, CellEditorStartsWithTheTypedCharacterOrTheCellText)
{
    fillSample();
    struct Case {
        int code;
        QString text;
        int caret;
    };
    const Case cases[] = {
        {int('x'), QStringLiteral("x"), 1}, {32, QStringLiteral("b2"), 2}, {13, QStringLiteral("b2"), 2},
        {0, QStringLiteral("b2"), 2},        {0x416, QStringLiteral("Ж"), 1},
    };
    for (const Case &c : cases) {
        edit->hide();
        grid->setCurrentCell(2, 2);
        TheGridEditor::ShowCellEditor(grid, edit, c.code);
        EXPECT_EQ(edit->text(), c.text) << c.code;
        EXPECT_EQ(edit->cursorPosition(), c.caret) << c.code;
        EXPECT_FALSE(edit->isHidden());
        EXPECT_EQ(TextMatrix(grid, 2, 2), QStringLiteral("b2")) << "nothing is stored while editing";
    }
    // The box lies over the current cell, in the grid's container.
    const QRect cell = grid->visualRect(grid->model()->index(2, 2));
    EXPECT_EQ(edit->geometry().topLeft(), grid->viewport()->mapTo(window.get(), cell.topLeft()));
    EXPECT_EQ(edit->size(), cell.size());
}

TEST_F(GridTest, CaretStopsAtPosition1000InALongText)
{
    fill({{"", ""}, {"1", QString(1500, u'z')}});
    grid->setCurrentCell(1, 1);
    TheGridEditor::ShowCellEditor(grid, edit, 32);
    EXPECT_EQ(edit->cursorPosition(), 1000);
}

TEST_F(GridTest, EndingAnEditStoresOnlyAnOpenBox)
{
    fillSample();
    grid->setCurrentCell(1, 1);
    TheGridEditor::ShowCellEditor(grid, edit, int('q'));
    TheGridEditor::EndCellEditOnLeave(grid, edit);
    EXPECT_EQ(TextMatrix(grid, 1, 1), QStringLiteral("q"));
    EXPECT_TRUE(edit->isHidden());

    // A hidden box stores nothing, whatever it holds.
    edit->setText(QStringLiteral("stale"));
    TheGridEditor::EndCellEditOnFocus(grid, edit);
    EXPECT_EQ(TextMatrix(grid, 1, 1), QStringLiteral("q"));
}

TEST_F(GridTest, EditKeysStoreDropAndMoveWithinTheDataRows)
{
    struct Case {
        const char *what;
        int startRow;
        int key;
        QString cellAfter; // the edited cell (startRow, 2)
        int rowAfter;
    };
    const Case cases[] = {
        {"Esc drops the text", 2, 27, QStringLiteral("b2"), 2},
        {"Enter stores", 2, 13, QStringLiteral("new"), 2},
        {"Up moves up", 2, 38, QStringLiteral("new"), 1},
        {"Up on the first data row stays", 1, 38, QStringLiteral("new"), 1},
        {"Down moves down", 2, 40, QStringLiteral("new"), 3},
        {"Down on the last row stays", 3, 40, QStringLiteral("new"), 3},
        {"other keys do nothing", 2, 65, QStringLiteral("b2"), 2},
    };
    for (const Case &c : cases) {
        fillSample();
        TheGridEditor::SetTextMatrix(grid, c.startRow, 2, QStringLiteral("b2"));
        grid->setCurrentCell(c.startRow, 2);
        TheGridEditor::ShowCellEditor(grid, edit, 32);
        edit->setText(QStringLiteral("new"));
        General::GridEditKeys(grid, edit, c.key);
        EXPECT_EQ(TextMatrix(grid, c.startRow, 2), c.cellAfter) << c.what;
        EXPECT_EQ(grid->currentRow(), c.rowAfter) << c.what;
        EXPECT_EQ(grid->currentColumn(), 2) << c.what;
        EXPECT_EQ(edit->isHidden(), c.key != 65) << c.what;
    }
}

TEST_F(GridTest, EnterMovesToTheNextCellAndWrapsToTheFirstDataColumn)
{
    fillSample();
    struct Case {
        int row, col, code;
        int codeAfter, rowAfter, colAfter;
    };
    const Case cases[] = {
        {1, 1, 13, 0, 1, 2}, // next column
        {1, 3, 13, 0, 2, 1}, // last column: next row, first data column
        {3, 3, 13, 0, 3, 3}, // bottom-right: stays
        {1, 1, 65, 65, 1, 1}, // other characters are left alone
    };
    for (const Case &c : cases) {
        grid->setCurrentCell(c.row, c.col);
        int code = c.code;
        TheGridEditor::GridEnterKey(grid, code);
        EXPECT_EQ(code, c.codeAfter);
        EXPECT_EQ(grid->currentRow(), c.rowAfter) << c.row << "," << c.col;
        EXPECT_EQ(grid->currentColumn(), c.colAfter) << c.row << "," << c.col;
    }
}

TEST_F(GridTest, WiredEditorTakesKeysFromTheGridAndTheBox)
{
    fillSample();
    TheGridEditor::AttachCellEditor(grid, edit, [](int, int col) { return col != 3; });
    window->show();
    QApplication::setActiveWindow(window.get());
    grid->setFocus();
    grid->setCurrentCell(1, 1);

    // A letter typed in the grid starts an edit holding that letter; typing goes on in the box.
    QTest::keyClick(grid, Qt::Key_Q);
    ASSERT_FALSE(edit->isHidden());
    QTest::keyClicks(edit, QStringLiteral("rs"));
    EXPECT_EQ(edit->text(), QStringLiteral("qrs"));
    // Enter stores and moves on.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(TextMatrix(grid, 1, 1), QStringLiteral("qrs"));
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(grid->currentColumn(), 2);

    // Space edits the existing text; Esc drops the change.
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->text(), QStringLiteral("b1"));
    QTest::keyClicks(edit, QStringLiteral("zz"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(TextMatrix(grid, 1, 2), QStringLiteral("b1"));

    // Down stores and moves one row down.
    QTest::keyClick(grid, Qt::Key_X);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(TextMatrix(grid, 1, 2), QStringLiteral("x"));
    EXPECT_EQ(grid->currentRow(), 2);

    // A double click edits the current cell's text.
    const QRect cell = grid->visualRect(grid->model()->index(2, 2));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->text(), QStringLiteral("b2"));
    // Moving the grid's current cell while the box is open stores the text into the cell left.
    edit->setText(QStringLiteral("left"));
    grid->setCurrentCell(3, 1);
    EXPECT_EQ(TextMatrix(grid, 2, 2), QStringLiteral("left"));
    EXPECT_TRUE(edit->isHidden());

    // A refused cell opens nothing, and Ctrl shortcuts stay the window's.
    grid->setCurrentCell(1, 3);
    QTest::keyClick(grid, Qt::Key_W);
    EXPECT_TRUE(edit->isHidden());
    grid->setCurrentCell(1, 1);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(edit->isHidden());
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_TRUE(dialogs->shown().empty());
}

// Events still reach a grid's filters while it is destroyed (children leaving, focus going; here
// one sent by a child as it goes), when the grid is no longer a table but a bare widget. The
// editor must let go of it before touching it: nothing is stored, nothing raised, the open edit
// is left alone. (Touching the grid there is undefined behaviour: the undefined-behaviour
// sanitizer reports it as a member call on an object that is no longer a scroll area.)
TEST_F(GridTest, WiredEditorLetsGoOfAGridBeingDestroyed)
{
    fillSample();
    TheGridEditor::AttachCellEditor(grid, edit);
    window->show();
    grid->setCurrentCell(1, 1);
    TheGridEditor::ShowCellEditor(grid, edit, int('q'));
    ASSERT_FALSE(edit->isHidden());

    static QString gridWas;
    class EventOnTheWayOut : public QObject {
    public:
        using QObject::QObject;
        ~EventOnTheWayOut() override
        {
            gridWas = QString::fromLatin1(parent()->metaObject()->className());
            QEvent e(QEvent::User);
            QCoreApplication::sendEvent(parent(), &e);
        }
    };
    new EventOnTheWayOut(grid);
    delete grid;
    grid = nullptr;
    EXPECT_EQ(gridWas, QStringLiteral("QWidget")) << "the event came while the grid was going";
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->text(), QStringLiteral("q"));
}

TEST_F(GridTest, InsertRowMovesRowsDownAndEmptiesTheCurrentOne)
{
    struct Case {
        const char *what;
        int row;
        std::vector<QStringList> after;
        int currentRow;
    };
    const std::vector<QStringList> before = {{"", "A", "B"}, {"1", "a1", "b1"}, {"2", "a2", "b2"}};
    const Case cases[] = {
        {"on a fixed row nothing happens", 0, before, 0},
        {"on the last row", 2, {{"", "A", "B"}, {"1", "a1", "b1"}, {"", "", ""}, {"2", "a2", "b2"}}, 2},
        {"on the first data row", 1, {{"", "A", "B"}, {"", "", ""}, {"1", "a1", "b1"}, {"2", "a2", "b2"}}, 1},
    };
    for (const Case &c : cases) {
        fill(before);
        grid->setCurrentCell(c.row, 2);
        TheGridEditor::GridInsertRow(grid);
        EXPECT_EQ(contents(), c.after) << c.what;
        EXPECT_EQ(grid->currentRow(), c.currentRow) << c.what;
        if (c.row != 0) {
            EXPECT_EQ(grid->currentColumn(), 0) << c.what;
        }
    }
}

TEST_F(GridTest, DeleteRowKeepsOneDataRowAndTheCurrentIndex)
{
    struct Case {
        const char *what;
        std::vector<QStringList> before;
        int row;
        std::vector<QStringList> after;
        int currentRow;
    };
    const std::vector<QStringList> three = {{"", "A"}, {"1", "a1"}, {"2", "a2"}, {"3", "a3"}};
    const Case cases[] = {
        {"a fixed row is never deleted", three, 0, three, 0},
        {"the only data row stays", {{"", "A"}, {"1", "a1"}}, 1, {{"", "A"}, {"1", "a1"}}, 1},
        {"a middle row", three, 2, {{"", "A"}, {"1", "a1"}, {"3", "a3"}}, 2},
        {"the last row: the new last row becomes current", three, 3, {{"", "A"}, {"1", "a1"}, {"2", "a2"}}, 2},
    };
    for (const Case &c : cases) {
        fill(c.before);
        grid->setCurrentCell(c.row, 1);
        General::GridDeleteRow(grid);
        EXPECT_EQ(contents(), c.after) << c.what;
        EXPECT_EQ(grid->currentRow(), c.currentRow) << c.what;
    }
}

TEST_F(GridTest, CopyGivesTabEndedCellsAndLfEndedRowsInAnyDirection)
{
    fillSample();
    const QString block = QStringLiteral("a1\tb1\t\na2\tb2\t\n");
    select(1, 1, 2, 2);
    TheGridEditor::CopyCellBlock(grid);
    EXPECT_EQ(clipboardText(), block);
    select(2, 2, 1, 1);
    TheGridEditor::CopyCellBlock(grid);
    EXPECT_EQ(clipboardText(), block) << "selected from bottom-right";
    select(1, 2, 2, 1);
    TheGridEditor::CopyCellBlock(grid);
    EXPECT_EQ(clipboardText(), block) << "selected from top-right";

    select(3, 3, 3, 3);
    TheGridEditor::CopyCellBlock(grid);
    EXPECT_EQ(clipboardText(), QStringLiteral("c3\t\n"));

    // Given corners replace the selection's, in any order.
    TheGridEditor::CopyCellBlock(grid, 3, 2, 0, 0);
    EXPECT_EQ(clipboardText(), QStringLiteral("2\t\n3\t\n"));

    // A grid without cells leaves the clipboard alone.
    setClipboard(QStringLiteral("kept"));
    QTableWidget empty;
    TheGridEditor::CopyCellBlock(&empty);
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
}

TEST_F(GridTest, PastedBlockRoundTripsAndGrowsTheGridByOneRow)
{
    fillSample();
    select(1, 1, 2, 3);
    TheGridEditor::CopyCellBlock(grid);
    // Pasting on the last row writes downwards, one row more each time the end is reached.
    grid->setCurrentCell(3, 1);
    EXPECT_TRUE(TheGridEditor::PasteCellBlock(grid));
    ASSERT_EQ(grid->rowCount(), 6);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(TextMatrix(grid, 3, c), TextMatrix(grid, 1, c));
        EXPECT_EQ(TextMatrix(grid, 4, c), TextMatrix(grid, 2, c));
        EXPECT_EQ(TextMatrix(grid, 5, c), QString());
    }
    EXPECT_EQ(TextMatrix(grid, 4, 0), QString()) << "the fixed column is not written";

    // A single cell on the last row adds one empty row below it.
    fillSample();
    setClipboard(QStringLiteral("x\t\n"));
    EXPECT_TRUE(TheGridEditor::PasteCellBlock(grid, 3, 2));
    EXPECT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(TextMatrix(grid, 3, 2), QStringLiteral("x"));
}

TEST_F(GridTest, PasteTakesOurBlocksAndSpreadsheetBlocks)
{
    // Our own form ends every cell with a TAB; a spreadsheet joins the cells with TABs and ends
    // its lines with CR LF or LF, the last line's end being optional.
    struct Case {
        const char *what;
        QString clip;
    };
    const Case cases[] = {
        {"ours", QStringLiteral("p\tq\t\nr\ts\t\n")},
        {"ours without the last LF", QStringLiteral("p\tq\t\nr\ts\t")},
        {"spreadsheet, CR LF", QStringLiteral("p\tq\r\nr\ts\r\n")},
        {"spreadsheet, CR LF, no last line end", QStringLiteral("p\tq\r\nr\ts")},
        {"spreadsheet, LF", QStringLiteral("p\tq\nr\ts\n")},
        {"spreadsheet, LF, no last line end", QStringLiteral("p\tq\nr\ts")},
    };
    for (const Case &c : cases) {
        fillSample();
        setClipboard(c.clip);
        grid->setCurrentCell(1, 2);
        EXPECT_TRUE(TheGridEditor::PasteCellBlock(grid)) << c.what;
        EXPECT_EQ(contents(), (std::vector<QStringList>{{"", "A", "B", "C"}, {"1", "a1", "p", "q"}, {"2", "a2", "r", "s"},
                                                        {"3", "a3", "b3", "c3"}}))
            << c.what;
    }

    // A spreadsheet's empty cells are written empty, the last one of a line too; a single cell
    // comes with or without its line end.
    const struct {
        const char *what;
        QString clip;
        std::vector<QStringList> after;
    } cells[] = {
        {"an empty last cell", QStringLiteral("p\t\r\n\tq\r\n"),
         {{"", "A", "B", "C"}, {"1", "a1", "p", ""}, {"2", "a2", "", "q"}, {"3", "a3", "b3", "c3"}}},
        {"one cell with CR LF", QStringLiteral("p\r\n"), {{"", "A", "B", "C"}, {"1", "a1", "p", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}}},
        {"one cell alone", QStringLiteral("p"), {{"", "A", "B", "C"}, {"1", "a1", "p", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}}},
        {"our empty cell", QStringLiteral("\t\n"), {{"", "A", "B", "C"}, {"1", "a1", "", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}}},
    };
    for (const auto &c : cells) {
        fillSample();
        setClipboard(c.clip);
        grid->setCurrentCell(1, 2);
        EXPECT_TRUE(TheGridEditor::PasteCellBlock(grid)) << c.what;
        EXPECT_EQ(contents(), c.after) << c.what;
    }
}

TEST_F(GridTest, PasteWritesTheWholeBlockOrNothing)
{
    struct Case {
        const char *what;
        QString clip;
        int row, col;
        bool result;
        std::vector<QStringList> after;
        TheGridEditor::PasteStop stop;
    };
    const std::vector<QStringList> sample = {{"", "A", "B", "C"}, {"1", "a1", "b1", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}};
    const Case cases[] = {
        {"a line wider than the columns to the right", QStringLiteral("p\t\nq\tr\tt\t\n"), 2, 2, false, sample, {2, 3, 3, 4}},
        {"a spreadsheet line wider than the columns", QStringLiteral("p\tq\r\nr\ts\tt\r\n"), 1, 2, false, sample, {2, 3, 2, 4}},
        {"a start on the header row", QStringLiteral("p\tq\r\n"), 0, 1, false, sample, {1, 2, 0, 1}},
        {"a start in the fixed column", QStringLiteral("p\t\n"), 1, 0, false, sample, {1, 1, 1, 0}},
        {"an empty line still uses a row", QStringLiteral("p\t\n\nq\t\n"), 1, 3, true,
         {{"", "A", "B", "C"}, {"1", "a1", "b1", "p"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "q"}, {"", "", "", ""}}, {}},
        {"nothing to paste", QString(), 1, 1, true, sample, {}},
    };
    for (const Case &c : cases) {
        fillSample();
        setClipboard(c.clip);
        grid->setCurrentCell(c.row, c.col);
        TheGridEditor::PasteStop stop;
        EXPECT_EQ(TheGridEditor::PasteCellBlock(grid, {}, {}, &stop), c.result) << c.what;
        EXPECT_EQ(contents(), c.after) << c.what;
        EXPECT_EQ(std::tie(stop.line, stop.cells, stop.row, stop.col), std::tie(c.stop.line, c.stop.cells, c.stop.row, c.stop.col))
            << c.what;
    }
    QTableWidget empty;
    setClipboard(QStringLiteral("x\t\n"));
    EXPECT_FALSE(TheGridEditor::PasteCellBlock(&empty));
}

TEST_F(GridTest, CellsOutsideTheGridAreSubscriptErrors)
{
    fillSample();
    for (const auto &[r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 4}}) {
        try {
            TextMatrix(grid, r, c);
            ADD_FAILURE() << r << "," << c;
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.number(), vb::ErrSubscript);
        }
    }
}

class WaitMilliseconds : public KoraTest {};

TEST_F(WaitMilliseconds, EndsWhenTheWholeSecondsSinceTheStartReachTheWait)
{
    const double day = 46000.0;
    const auto at = [day](double seconds) { return day + seconds / 86400.0; };
    struct Case {
        double start, now, ms;
        bool over;
    };
    const Case cases[] = {
        {0.6, 0.9, 500, false},  {0.6, 1.0, 500, true},   {0.6, 1.2, 210, true}, {0.0, 0.999, 1, false},
        {0.6, 1.9, 1500, false}, {0.6, 2.0, 1500, true}, {10.0, 11.0, 1000, true}, {10.0, 10.0, 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TheGridEditor::WaitIsOver(at(c.start), at(c.now), c.ms), c.over) << c.start << " " << c.now << " " << c.ms;
}

TEST_F(WaitMilliseconds, PumpsEventsUntilTheClockHasMovedOn)
{
    Clock::setNow(46000.0 + 0.6 / 86400.0);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        Clock::advanceMs(300);
    });
    timer.start(0);
    TheGridEditor::WaitMilliseconds(QStringLiteral("500 ms"));
    timer.stop();
    // At least 0.6 -> 0.9 -> 1.2: the wait needed the second to change.
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(TheGridEditor::WaitIsOver(46000.0 + 0.6 / 86400.0, Clock::Now(), 500));

    // Nothing to wait for: no events are pumped.
    ticks = 0;
    timer.start(0);
    TheGridEditor::WaitMilliseconds(0.0);
    TheGridEditor::WaitMilliseconds(QStringLiteral("-5"));
    TheGridEditor::WaitMilliseconds(QStringLiteral("abc"));
    timer.stop();
    EXPECT_EQ(ticks, 0);

    // A clock that stands still does not hold the wait for ever.
    TheGridEditor::WaitMilliseconds(200.0);
    Clock::useSystemClock();
}
