// The parameter table: its columns, the cells it shows, editing and block paste in the window,
// and writing the cells back into the display parameters when it closes.

#include "datafile/dbase.h"
#include "mainwindow/mainform.h"
#include "parameters/parameterstable.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "platform/database.h"
#include "parameters/tablecells.h"
#include "platform/dialogs.h"
#include "settings/wits.h"
#include "settings/graphslots.h"
#include "settings/listinputbox.h"
#include "settings/mainwindowlink.h"
#include "settings/thegrideditor.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace testing_kora;
using ParameterTable::Cells;
using ParameterTable::Columns;
using TheGridEditor::SetTextMatrix;
using TheGridEditor::TextMatrix;

namespace {

// The exact text of the box about unsound scales. The write-back tests and the window tests both
// compare whole messages with it, so a change of wording in the table has to be made here too.
const QString kScaleMessage = QStringLiteral("Graph maximum scales must be greater than minimum scales");

// Fixture for the tests that work on cells alone and, through WindowTest, for those that open the
// window. All of them start from the global display parameters: entry i appears in row i, because
// row 0 of the cells holds the headers.
class TableTest : public KoraTest {
protected:
    // n named entries with sound scales, each on its own graph.
    void entries(int n)
    {
        // Only the display parameters are filled here. A test that depends on the device's own
        // parameters sets gNumberOfParameters and gParameters itself.
        gDisplayParameterCount = std::int16_t(n);
        for (int i = 1; i <= n; ++i) {
            ParameterDefinition &p = gDisplayParameters(i);
            // Start from a blank record, because several tests call this once per case and an
            // earlier case's edits must not carry over.
            p = ParameterDefinition{};
            p.name = QStringLiteral("P%1").arg(i);
            p.units = QStringLiteral("u");
            p.min = 0;
            p.max = 100;
            p.color = 255;
            p.format = QStringLiteral("#0.00");
            // A different graph for each entry, so a test that moves an entry to another graph can
            // see the grouping change.
            p.FormIndex = std::int16_t(i);
            p.GraphVisible = true;
            p.loweralarm = QStringLiteral("None");
            p.upperalarm = QStringLiteral("None");
            p.Gain = 1;
            p.Offset = 0;
        }
    }
};

TEST_F(TableTest, ColumnsFollowLiveModeAndTheProtocol)
{
    // Expected layout for one mode and protocol: the number of columns and the zero-based places
    // of four fields. Those four are enough to show how far the optional columns push the others
    // to the right.
    struct Case {
        bool live;
        QString protocol;
        int count;
        int name, graph, gain, offset;
    };
    // Playback with no leading column has 9 columns. Live mode adds the two alarm columns ahead of
    // Graph, and OPC, WITS and Modbus each add one column at the left. So live OPC has 9 + 2 + 1 =
    // 12 columns, and Graph moves from 6 to 6 + 2 + 1 = 9.
    const Case cases[] = {
        {true, ProtocolName::Formatted, 11, 0, 8, 9, 10},
        {false, ProtocolName::Formatted, 9, 0, 6, 7, 8},
        {true, ProtocolName::OpcServer, 12, 1, 9, 10, 11},
        {false, ProtocolName::OpcServer, 10, 1, 7, 8, 9},
        {true, ProtocolName::WitsLevel0, 12, 1, 9, 10, 11},
        {false, ProtocolName::WitsLevel0, 10, 1, 7, 8, 9},
        {true, ProtocolName::ModbusTcp, 12, 1, 9, 10, 11},
        {false, ProtocolName::ModbusRtu, 10, 1, 7, 8, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol.toStdString() + (c.live ? " live" : " playback"));
        gLiveMode = c.live;
        gProtocol = c.protocol;
        // Columns::Current reads the mode and the protocol from the globals, so both must be set
        // before it is called.
        const Columns cols = Columns::Current();
        EXPECT_EQ(cols.count(), c.count);
        const QStringList headers = ParameterTable::Headers(cols);
        ASSERT_EQ(headers.size(), c.count);
        EXPECT_EQ(headers[c.name], QStringLiteral("Name"));
        EXPECT_EQ(headers[c.graph], QStringLiteral("Graph"));
        EXPECT_EQ(headers[c.gain], QStringLiteral("Gain"));
        EXPECT_EQ(headers[c.offset], QStringLiteral("Offset"));
        EXPECT_EQ(headers.contains(QStringLiteral("Lower Alarm")), c.live);
        // Each of these three checks compares two truth values, so it also fails when a leading
        // header turns up under the wrong protocol. With Formatted all three must be false, as
        // column 0 is then Name.
        EXPECT_EQ(headers[0] == QStringLiteral("Tag"), c.protocol == ProtocolName::OpcServer);
        EXPECT_EQ(headers[0] == QStringLiteral("WITS item"), c.protocol == ProtocolName::WitsLevel0);
        EXPECT_EQ(headers[0] == QStringLiteral("Register"), ProtocolName::IsModbus(c.protocol));
    }
}

TEST_F(TableTest, WithModbusEachDeviceParameterShowsItsRegister)
{
    entries(3);
    // This count marks where the device's parameters end. Row 3 lies beyond it, so its register
    // cell must stay empty.
    gNumberOfParameters = 2; // the third entry is a formula
    // The register text comes from gParameters, while the name beside it comes from the display
    // parameters that entries() filled.
    gParameters(1).CommandString = QStringLiteral("HR 100 float32 BA");
    gParameters(2).CommandString = QStringLiteral("CO 7");
    gProtocol = ProtocolName::ModbusTcp;
    gLiveMode = true;
    const Cells cells = ParameterTable::Build(Columns::Current());
    // Three entries and the header row.
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[1][0], QStringLiteral("HR 100 float32 BA"));
    EXPECT_EQ(cells[2][0], QStringLiteral("CO 7"));
    EXPECT_EQ(cells[3][0], QString());
    EXPECT_EQ(cells[1][1], QStringLiteral("P1"));
}

TEST_F(TableTest, FormatCellShowsTheSampleAndTurnsBackIntoItsPattern)
{
    // One round trip: the stored pattern, the sample the cell shows for it, and the pattern that
    // sample gives when the table is written back.
    struct Case {
        const char *pattern;
        const char *sample;
        const char *back; // the pattern the sample is stored as
    };
    // The round trip is not always exact. "0000.0000" and "#0.0000" both show 123456.1235, and
    // that sample is stored as "#0.0000", so a record with the first pattern comes back with the
    // second.
    const Case cases[] = {
        {"#0", "123456", "#0"},
        {"#0.0", "123456.1", "#0.0"},
        {"#0.00", "123456.12", "#0.00"},
        {"#0.000", "123456.123", "#0.000"},
        {"#0.0000", "123456.1235", "#0.0000"},
        {"#0.00000", "123456.12346", "#0.00000"},
        {"0.00e+00", "1.23e+05", "0.00e+00"},
        {"0000.0000", "123456.1235", "#0.0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ParameterTable::FormatSample(QString::fromLatin1(c.pattern)), QString::fromLatin1(c.sample));
        EXPECT_EQ(ParameterTable::FormatOfSample(QString::fromLatin1(c.sample)), QString::fromLatin1(c.back));
    }
    // Text that matches none of the samples falls back to three decimals.
    EXPECT_EQ(ParameterTable::FormatOfSample(QStringLiteral("12,34")), QStringLiteral("#0.000"));
}

TEST_F(TableTest, EmptyFormatBecomesTheDefaultInTheRecordWhenTheTableOpens)
{
    entries(2);
    // Building the cells is not a pure read: an entry without a format gets the default put into
    // its record at once, before anything is written back.
    gDisplayParameters(2).format.clear();
    const Cells cells = ParameterTable::Build(Columns::Current());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(gDisplayParameters(2).format, QStringLiteral("0000.0000"));
    // The cell shows the sample of the default, not the pattern itself.
    EXPECT_EQ(cells[2][Columns::Current().format()], QStringLiteral("123456.1235"));
}

// Each case edits cells of row 1 of a live table (or an OPC one) and looks at entry 1 afterwards.
TEST_F(TableTest, WriteBackTurnsCellsIntoTheRecord)
{
    // One edit of row 1 and its outcome. `before` changes the record ahead of building the cells,
    // `edits` then changes the cells, and `check` looks at the record after the write-back.
    // `messages` gives the boxes expected, and its length also decides how many answers are
    // queued.
    struct Case {
        const char *what;
        bool opc;
        std::vector<std::pair<const char *, QString>> edits; // field -> cell text
        std::function<void(ParameterDefinition &)> before;
        std::function<void(const ParameterDefinition &)> check;
        QStringList messages;
    };
    const std::vector<Case> cases = {
        {"empty name is BLANK and hidden", false, {{"name", ""}}, {},
         [](const ParameterDefinition &p) {
             EXPECT_EQ(p.name, QStringLiteral("BLANK"));
             EXPECT_FALSE(p.GraphVisible);
         },
         {}},
        {"blank in any case", false, {{"name", "blank"}}, {},
         [](const ParameterDefinition &p) {
             EXPECT_EQ(p.name, QStringLiteral("BLANK"));
             EXPECT_FALSE(p.GraphVisible);
         },
         {}},
        {"BLANK row keeps its minimum; empty maximum gives minimum + 100", false,
         {{"name", "BLANK"}, {"min", "10"}, {"max", ""}},
         [](ParameterDefinition &p) { p.min = 50; },
         [](const ParameterDefinition &p) {
             // The minimum typed into a BLANK row is ignored, so 50 stays and not 10. The empty
             // maximum is then worked out from the minimum that was kept: 50 + 100 = 150. The box
             // about the scales appears, yet the write-back still succeeds.
             EXPECT_EQ(p.min, 50);
             EXPECT_EQ(p.max, 150);
         },
         {kScaleMessage}},
        {"a format that matches no sample", false, {{"format", "whatever"}}, {},
         [](const ParameterDefinition &p) { EXPECT_EQ(p.format, QStringLiteral("#0.000")); }, {}},
        {"empty alarms are None", false, {{"lower", ""}, {"upper", ""}},
         [](ParameterDefinition &p) { p.loweralarm = p.upperalarm = QStringLiteral("5"); },
         [](const ParameterDefinition &p) {
             // An emptied alarm cell replaces the old "5" with the word None; it neither keeps the
             // old value nor stores an empty text.
             EXPECT_EQ(p.loweralarm, QStringLiteral("None"));
             EXPECT_EQ(p.upperalarm, QStringLiteral("None"));
         },
         {}},
        {"numbers and texts", false,
         {{"units", "bar"}, {"min", "-5.5"}, {"max", "250"}, {"color", "65280"}, {"lower", "3"}, {"graph", "2.5"}, {"gain", "0.1"}, {"offset", "-10"}},
         {},
         [](const ParameterDefinition &p) {
             EXPECT_EQ(p.units, QStringLiteral("bar"));
             EXPECT_EQ(p.min, -5.5);
             EXPECT_EQ(p.max, 250);
             // 65280 is 255 x 256, so only the second lowest byte of the colour is set. The cell
             // holds the colour as a plain decimal number.
             EXPECT_EQ(p.color, 65280);
             EXPECT_EQ(p.loweralarm, QStringLiteral("3"));
             EXPECT_EQ(p.FormIndex, 2); // halves to even
             EXPECT_EQ(p.Gain, 0.1);
             EXPECT_EQ(p.Offset, -10);
         },
         {}},
        {"with OPC every field sits one column further right", true,
         {{"name", "Depth"}, {"gain", "2"}, {"offset", "3"}}, {},
         [](const ParameterDefinition &p) {
             EXPECT_EQ(p.name, QStringLiteral("Depth"));
             EXPECT_EQ(p.Gain, 2);
             EXPECT_EQ(p.Offset, 3);
         },
         {}},
    };
    // Each case sets the globals first, then lets `before` change the record, then takes the
    // columns and builds the cells. In another order the cells would show values from before the
    // change or stand in the wrong columns.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        entries(2);
        gLiveMode = true;
        gProtocol = c.opc ? ProtocolName::OpcServer : ProtocolName::Formatted;
        if (c.before)
            c.before(gDisplayParameters(1));
        const Columns cols = Columns::Current();
        Cells cells = ParameterTable::Build(cols);
        if (c.opc)
            cells[1][0] = QStringLiteral("srv\\grp\\item");
        for (const auto &[field, text] : c.edits) {
            const std::string f = field;
            // Turns the field's short name into its column in the current layout, so that one list
            // of cases serves tables with and without a leading column. A name not listed here
            // lands in the offset column.
            const int col = f == "name"     ? cols.name()
                            : f == "units"  ? cols.units()
                            : f == "min"    ? cols.minimum()
                            : f == "max"    ? cols.maximum()
                            : f == "color"  ? cols.color()
                            : f == "format" ? cols.format()
                            : f == "lower"  ? cols.lowerAlarm()
                            : f == "upper"  ? cols.upperAlarm()
                            : f == "graph"  ? cols.graph()
                            : f == "gain"   ? cols.gain()
                                            : cols.offset();
            cells[1][col] = text;
        }
        // The answers have to be queued beforehand, because the boxes open and are answered inside
        // WriteBack.
        for (int i = 0; i < c.messages.size(); ++i)
            dialogs->answerMsgBox(Dialogs::vbOK);
        EXPECT_TRUE(ParameterTable::WriteBack(cells, cols));
        c.check(gDisplayParameters(1));
        EXPECT_EQ(dialogs->messages(), c.messages);
        // The other row is written back unchanged.
        EXPECT_EQ(gDisplayParameters(2).name, QStringLiteral("P2"));
        // Entry 2 had no edits, so its cells must bring back the values they were built from.
        EXPECT_EQ(gDisplayParameters(2).max, 100);
    }
}

TEST_F(TableTest, PlaybackLeavesTheAlarmsAlone)
{
    // A playback table has no alarm columns, so there is no cell to take an alarm from. The stored
    // "7" must survive; treating the absent cell as an empty one would turn it into None.
    entries(1);
    gLiveMode = false;
    gDisplayParameters(1).loweralarm = QStringLiteral("7");
    const Columns cols = Columns::Current();
    EXPECT_TRUE(ParameterTable::WriteBack(ParameterTable::Build(cols), cols));
    EXPECT_EQ(gDisplayParameters(1).loweralarm, QStringLiteral("7"));
}

TEST_F(TableTest, ANumberThatDoesNotConvertKeepsTheOldValueOnRetryAndCancelStopsTheRest)
{
    entries(2);
    gLiveMode = true;
    const Columns cols = Columns::Current();
    Cells cells = ParameterTable::Build(cols);
    // The minimum comes before the gain in the row, so the gain shows whether the write-back went
    // on after the failure.
    cells[1][cols.minimum()] = QStringLiteral("abc");
    cells[1][cols.gain()] = QStringLiteral("2");
    // Retry here means carry on: the failing field keeps its old value, the fields after it are
    // stored and WriteBack returns true.
    dialogs->answerMsgBox(Dialogs::vbRetry);
    EXPECT_TRUE(ParameterTable::WriteBack(cells, cols));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    // The low four bits of the flags hold the choice of buttons. The mask drops the higher bits,
    // such as the icon, which this check leaves open.
    EXPECT_EQ(dialogs->shown()[0].buttons & 0xF, int(Dialogs::vbRetryCancel));
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Edit Parameters - Form_Unload"));
    EXPECT_EQ(gDisplayParameters(1).min, 0);
    EXPECT_EQ(gDisplayParameters(1).Gain, 2); // the fields after it still went in

    // Cancel: nothing after the failing field is stored, and the graphs are not regrouped.
    dialogs->clear();
    entries(2);
    // Cleared so that any regrouping would show: the entries sit on graphs 1 and 2, and grouping
    // them would make the count nonzero.
    gGraphFormCount = 0;
    cells = ParameterTable::Build(cols);
    cells[1][cols.graph()] = QStringLiteral("x");
    cells[1][cols.gain()] = QStringLiteral("3");
    cells[2][cols.name()] = QStringLiteral("Later");
    dialogs->answerMsgBox(Dialogs::vbCancel);
    // Cancel makes WriteBack return false. It stops the rest of row 1, where the gain follows the
    // graph, and also the whole of row 2.
    EXPECT_FALSE(ParameterTable::WriteBack(cells, cols));
    EXPECT_EQ(gDisplayParameters(1).FormIndex, 1);
    EXPECT_EQ(gDisplayParameters(1).Gain, 1);
    EXPECT_EQ(gDisplayParameters(2).name, QStringLiteral("P2"));
    EXPECT_EQ(gGraphFormCount, 0);
}

TEST_F(TableTest, AGraphOutsideTheSlotsIsReportedAndNotStored)
{
    entries(1);
    const Columns cols = Columns::Current();
    Cells cells = ParameterTable::Build(cols);
    // 65 is a sound number, so this case reaches the check of the graph's range and not the
    // failure to convert. The outcome after Retry is the same: the old graph 1 stays and WriteBack
    // returns true.
    cells[1][cols.graph()] = QStringLiteral("65");
    dialogs->answerMsgBox(Dialogs::vbRetry);
    EXPECT_TRUE(ParameterTable::WriteBack(cells, cols));
    EXPECT_EQ(gDisplayParameters(1).FormIndex, 1);
    EXPECT_EQ(dialogs->messages().size(), qsizetype(1));
}

TEST_F(TableTest, GraphColumnChangeRegroupsTheGraphs)
{
    entries(3);
    const Columns cols = Columns::Current();
    Cells cells = ParameterTable::Build(cols);
    // Entries 1 and 2 move to graph 3 and entry 3 goes to 0, which is no graph. One graph is left
    // in use, number 3, and it has two curves.
    cells[1][cols.graph()] = QStringLiteral("3");
    cells[2][cols.graph()] = QStringLiteral("3");
    cells[3][cols.graph()] = QStringLiteral("0");
    EXPECT_TRUE(ParameterTable::WriteBack(cells, cols));
    EXPECT_EQ(gGraphFormCount, 1);
    EXPECT_EQ(gGraphFormIndex(1), 3);
    EXPECT_EQ(gNumberOfCurves(3), 2);
}

// The new scales reach the data file only while it is being recorded; a played file (recording's
// switch stands on while a file plays) and one still open from before are left as they were.
TEST_F(TableTest, GraphSettingsAreRewrittenOnlyInTheFileInUse)
{
    // The two switches that decide whether the open file may be changed, and the minimum the file
    // must hold after the table's minimum goes from 0 to 7. Only recording without playback lets
    // the 7 through.
    struct Case {
        const char *what;
        bool recording, playback;
        double minimum; // what the file holds afterwards
    } cases[] = {
        {"left open from an earlier playback", false, false, 0},
        {"being recorded", true, false, 7},
        {"being played back: never written", true, true, 0},
    };
    QTemporaryDir dir;
    int fileNo = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The entry must be in place before the file is created, so that the file starts with its
        // minimum of 0. A file left alone can then be told from one that was rewritten with 7.
        entries(1);
        gDisplayParameters(1).FormIndex = 0;
        gLiveMode = true;
        gNumberOfParameters = 1;
        // A new file for each case, so no case reads a row that an earlier one wrote.
        const QString path = dir.filePath(QStringLiteral("run%1.mdb").arg(++fileNo));
        dbase::CreateDataFile(path);
        ASSERT_TRUE(dbase::State().m_MainCon);
        MainWindowLink::Hooks hooks;
        // The hook answers for the recording switch. It captures a copy of the flag, so it does
        // not depend on the loop's variable after it has been installed.
        hooks.saveData = [r = c.recording] { return r; };
        MainWindowLink::Install(hooks);
        dbase::State().bAtPlayBack = c.playback;
        // A played file also turns live mode off and brings its own parameter count. This comes
        // before the columns are taken, because playback has two columns fewer.
        if (c.playback) {
            gLiveMode = false;
            gFileParameterCount = 1;
        }
        const Columns cols = Columns::Current();
        Cells cells = ParameterTable::Build(cols);
        cells[1][cols.minimum()] = QStringLiteral("7");
        EXPECT_TRUE(ParameterTable::WriteBack(cells, cols));

        // The result is read through a second, read-only connection, so the check sees what the
        // file holds and not what the program's globals say.
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        db::Recordset rs = con.query(QStringLiteral("SELECT \"Minimum\" FROM \"GraphSettings\" ORDER BY rowid"));
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value(0).toDouble(), c.minimum);
        // These globals outlive the pass, so they are put back before the next case.
        dbase::State().bAtPlayBack = false;
        gFileParameterCount = 0;
    }
    dbase::resetGlobals(); // closed before the folder goes
}

TEST_F(TableTest, ScaleCheckFindsTheFirstRowWhoseMaximumIsNotAboveItsMinimum)
{
    entries(3);
    const Columns cols = Columns::Current();
    Cells cells = ParameterTable::Build(cols);
    // Row 0 is the header row, so 0 is free to mean that no row is wrong.
    EXPECT_EQ(ParameterTable::FirstBadScaleRow(cells, cols), 0);
    cells[3][cols.minimum()] = QStringLiteral("10");
    cells[3][cols.maximum()] = QStringLiteral("5");
    EXPECT_EQ(ParameterTable::FirstBadScaleRow(cells, cols), 3);
    // Text that is no number counts as 0 in the check.
    cells[3][cols.minimum()] = QStringLiteral("abc");
    // With the minimum counted as 0, the maximum of 5 is above it and row 3 passes. Such text is
    // left for the write-back to report.
    EXPECT_EQ(ParameterTable::FirstBadScaleRow(cells, cols), 0);
}

// The window itself.
class WindowTest : public TableTest {
protected:
    // Opens the window on n fresh entries in live mode. The window takes its cells and columns
    // from the globals, so a test that needs another protocol, registers or WITS items must set
    // them before calling this. The grid gets the focus so that keys sent to it act as the user's
    // would.
    void open(int n)
    {
        entries(n);
        gLiveMode = true;
        window = std::make_unique<ParametersTable>();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(WaitLaidOut(*window));
        window->Grid1->setFocus();
    }
    void TearDown() override
    {
        // The window goes first, while everything the base fixture provides is still in place.
        window.reset();
        TableTest::TearDown();
    }
    std::unique_ptr<ParametersTable> window;
};

TEST_F(WindowTest, ABlockPastedOnTheLastRowKeepsOnlyItsFirstRow)
{
    open(3);
    QTableWidget *grid = window->Grid1;
    ASSERT_EQ(grid->rowCount(), 4);
    ASSERT_EQ(grid->columnCount(), 11);
    // The block has three rows but starts on the last row of the grid. Only "A" has a row to go
    // into; the paste adds no rows, so B and C are dropped without a message.
    QApplication::clipboard()->setText(QStringLiteral("A\tu1\t\nB\tu2\t\nC\tu3\t\n"));
    grid->setCurrentCell(3, 0);
    window->mnuPaste_Click();
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(TextMatrix(grid, 3, 0), QStringLiteral("A"));
    EXPECT_EQ(TextMatrix(grid, 3, 1), QStringLiteral("u1"));
    EXPECT_EQ(TextMatrix(grid, 2, 0), QStringLiteral("P2"));
}

TEST_F(WindowTest, CopiedBlockPastesCellByCell)
{
    open(3);
    QTableWidget *grid = window->Grid1;
    grid->setCurrentCell(1, 2);
    // The range is given as top, left, bottom, right: rows 1 and 2 of the minimum and maximum
    // columns.
    grid->setRangeSelected(QTableWidgetSelectionRange(1, 2, 2, 3), true);
    window->mnuCopy_Click();
    // The table's own copy puts a tab after each cell, the last one included, and a line feed
    // after each row. The paste has to read this form back.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0\t100\t\n0\t100\t\n"));
    QApplication::clipboard()->setText(QStringLiteral("1\t2\t\n3\t4\t\n"));
    // Without a selection the paste is anchored by the current cell alone, here row 2 of the
    // minimum column.
    grid->clearSelection();
    grid->setCurrentCell(2, 2);
    window->mnuPaste_Click();
    EXPECT_EQ(TextMatrix(grid, 2, 2), QStringLiteral("1"));
    EXPECT_EQ(TextMatrix(grid, 2, 3), QStringLiteral("2"));
    EXPECT_EQ(TextMatrix(grid, 3, 2), QStringLiteral("3"));
    EXPECT_EQ(TextMatrix(grid, 3, 3), QStringLiteral("4"));
}

// Ctrl+V on the grid, as the user pastes.
TEST_F(WindowTest, ABlockFromASpreadsheetOrFromTheTablePastesCellByCell)
{
    struct Case {
        const char *what;
        QString clip;
    };
    // The same two by two block in the forms it can arrive in. The table's copy ends each line
    // with a tab and a spreadsheet's does not, lines end with LF or CR LF, and the last line end
    // may be absent. None of these may count as an extra cell or an extra row.
    const Case cases[] = {
        {"the table's own copy", QStringLiteral("10\t20\t\n30\t40\t\n")},
        {"the table's own copy without the last LF", QStringLiteral("10\t20\t\n30\t40\t")},
        {"spreadsheet, CR LF", QStringLiteral("10\t20\r\n30\t40\r\n")},
        {"spreadsheet, CR LF, no last line end", QStringLiteral("10\t20\r\n30\t40")},
        {"spreadsheet, LF", QStringLiteral("10\t20\n30\t40\n")},
        {"spreadsheet, LF, no last line end", QStringLiteral("10\t20\n30\t40")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open(3);
        QTableWidget *grid = window->Grid1;
        const int minimum = window->columns().minimum();
        QApplication::clipboard()->setText(c.clip);
        grid->setCurrentCell(1, minimum);
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(grid->rowCount(), 4);
        EXPECT_EQ(TextMatrix(grid, 1, minimum), QStringLiteral("10"));
        EXPECT_EQ(TextMatrix(grid, 1, minimum + 1), QStringLiteral("20"));
        EXPECT_EQ(TextMatrix(grid, 2, minimum), QStringLiteral("30"));
        EXPECT_EQ(TextMatrix(grid, 2, minimum + 1), QStringLiteral("40"));
        // A last line end taken as one more row would have emptied this cell.
        EXPECT_EQ(TextMatrix(grid, 3, minimum), QStringLiteral("0"));
        // A tab at the end of a line taken as one more cell would have emptied the colour.
        EXPECT_EQ(TextMatrix(grid, 1, minimum + 2), QStringLiteral("255")) << "the colour beside the block";
        EXPECT_TRUE(dialogs->shown().empty());
        // Closing writes the pasted scales back.
        window->close();
        EXPECT_EQ(gDisplayParameters(1).min, 10);
        EXPECT_EQ(gDisplayParameters(1).max, 20);
        EXPECT_EQ(gDisplayParameters(2).min, 30);
        EXPECT_EQ(gDisplayParameters(2).max, 40);
        EXPECT_EQ(gDisplayParameters(3).max, 100);
        window.reset();
    }
}

TEST_F(WindowTest, APasteThatDoesNotFitChangesNothingAndSaysWhere)
{
    open(3);
    QTableWidget *grid = window->Grid1;
    // A copy of all the cells, so that the comparison after the refused paste catches a change
    // anywhere in the table.
    const Cells before = window->cells();
    const int offset = window->columns().count() - 1;
    struct Case {
        const char *what;
        QString clip;
        int row, col;
        QString message;
    };
    const Case cases[] = {
        {"the header row current", QStringLiteral("Depth\tm\r\nWOB\tt\r\n"), 0, 0,
         QStringLiteral("Nothing was pasted: the header row takes no pasted cells. Choose the cell where the block is to start.")},
        {"a second line reaching past the last column", QStringLiteral("1\r\n2\t3\r\n"), 2, offset,
         QStringLiteral("Nothing was pasted: line 2 of the copied block has 2 cells, more than fit in row 3 from column "
                        "\"Offset\" to the last column.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        QApplication::clipboard()->setText(c.clip);
        grid->setCurrentCell(c.row, c.col);
        dialogs->answerMsgBox(Dialogs::vbOK);
        // The context menu's command, as the right button offers it.
        window->mnuPaste->trigger();
        EXPECT_EQ(dialogs->messages(), QStringList{c.message});
        EXPECT_EQ(window->cells(), before);
        EXPECT_EQ(grid->rowCount(), 4);
    }
}

TEST_F(WindowTest, EscInTheEditorRestoresTheCell)
{
    open(2);
    QTableWidget *grid = window->Grid1;
    grid->setCurrentCell(1, 1);
    // Typing on a cell opens the editor with that character already in it, so the editor holds
    // more than the cell's own "u" when Esc discards it.
    QTest::keyClick(grid, Qt::Key_K);
    ASSERT_FALSE(window->Text1->isHidden());
    QTest::keyClicks(window->Text1, QStringLiteral("pa"));
    QTest::keyClick(window->Text1, Qt::Key_Escape);
    EXPECT_TRUE(window->Text1->isHidden());
    EXPECT_EQ(TextMatrix(grid, 1, 1), QStringLiteral("u"));
    EXPECT_TRUE(window->isVisible()); // Esc in the editor does not close the window
}

TEST_F(WindowTest, ClosingChecksTheScalesThenWritesBack)
{
    open(2);
    QTableWidget *grid = window->Grid1;
    // A wrong scale keeps the window open.
    SetTextMatrix(grid, 2, 2, QStringLiteral("10"));
    SetTextMatrix(grid, 2, 3, QStringLiteral("5"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    // A maximum of 5 under a minimum of 10 stops the close, and the window stays open after the
    // box is answered.
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs->messages(), QStringList{kScaleMessage});

    // A pasted minimum that is no number passes the check and is caught by the write-back.
    SetTextMatrix(grid, 2, 2, QStringLiteral("0"));
    // In the check of the scales "abc" counts as 0, and 0 is below the maximum of 100, so closing
    // goes on. Row 2 now runs from 0 to 5 and passes as well.
    QApplication::clipboard()->setText(QStringLiteral("abc\t\n"));
    grid->setCurrentCell(1, 2);
    window->mnuPaste_Click();
    SetTextMatrix(grid, 1, 0, QStringLiteral("Depth"));
    dialogs->clear();
    // Retry skips only the bad minimum, so the window closes, the old 0 stays and the new name is
    // stored.
    dialogs->answerMsgBox(Dialogs::vbRetry);
    window->close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Edit Parameters - Form_Unload"));
    EXPECT_EQ(gDisplayParameters(1).min, 0);
    EXPECT_EQ(gDisplayParameters(1).name, QStringLiteral("Depth"));
}

// Each way out of the window. The close box and O.K. check the scales and keep every edit; Cancel
// and Esc leave at once and keep none.
TEST_F(WindowTest, CancelLeavesWithoutKeepingAnEditTheCloseBoxAndOkKeepIt)
{
    // One way of leaving the window and whether the edits are expected to reach the display
    // parameters.
    struct Way {
        const char *name;
        std::function<void(ParametersTable &)> leave;
        bool keeps;
    };
    const Way ways[] = {
        {"close box", [](ParametersTable &w) { w.close(); }, true},
        {"O.K.", [](ParametersTable &w) { QTest::mouseClick(w.Command1, Qt::LeftButton); }, true},
        {"Cancel", [](ParametersTable &w) { QTest::mouseClick(w.Command2, Qt::LeftButton); }, false},
        {"Esc", [](ParametersTable &w) { QTest::keyClick(w.Grid1, Qt::Key_Escape); }, false},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        dialogs->clear();
        open(2);
        QTableWidget *grid = window->Grid1;
        grid->setCurrentCell(1, 0);
        // The first key opens the editor and becomes its first letter; the rest of the word is
        // typed into the editor, and Enter stores it in the cell.
        QTest::keyClick(grid, 'D');
        QTest::keyClicks(window->Text1, QStringLiteral("epth"));
        QTest::keyClick(window->Text1, Qt::Key_Return);
        ASSERT_EQ(TextMatrix(grid, 1, 0), QStringLiteral("Depth"));
        // A scale that is wrong: the ways that keep the edits refuse to close until it is mended.
        SetTextMatrix(grid, 2, 2, QStringLiteral("10"));
        SetTextMatrix(grid, 2, 3, QStringLiteral("5"));
        // The ways that keep the edits are tried twice: refused at first with 10 over 5, then
        // accepted once the maximum is 50. Cancel and Esc must leave at the first try with the
        // wrong scale still there, so no answer is queued for them.
        if (way.keeps) {
            dialogs->answerMsgBox(Dialogs::vbOK);
            way.leave(*window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(dialogs->messages(), QStringList{kScaleMessage});
            SetTextMatrix(grid, 2, 3, QStringLiteral("50"));
        }
        way.leave(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->Cancelled(), !way.keeps);
        // The one message is that of the refused first try; the second try and the ways that drop
        // the edits show none.
        EXPECT_EQ(dialogs->messages().size(), way.keeps ? 1 : 0);
        EXPECT_EQ(gDisplayParameters(1).name, way.keeps ? QStringLiteral("Depth") : QStringLiteral("P1"));
        EXPECT_EQ(gDisplayParameters(2).min, way.keeps ? 10 : 0);
        EXPECT_EQ(gDisplayParameters(2).max, way.keeps ? 50 : 100);
    }
}

// From the Edit Settings menu: an edit reaches the settings file when the window is closed with
// its close box, and Cancel leaves the file and the parameters as they were.
TEST_F(TableTest, TheSettingsFileTakesAnEditOnlyWhenTheTableKeepsIt)
{
    // Stored before the main form loads, so that the protocol is in the settings when MDIForm_Load
    // runs.
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::SentWhenRequested);
    MainForm form;
    ParametersTable::InstallCommand(form);
    ASSERT_TRUE(form.MDIForm_Load());
    // The test's own parameters go in after the load, so they are what SaveSettings writes as the
    // starting point.
    gLiveMode = true;
    gNumberOfParameters = 2;
    entries(2);
    for (int i = 1; i <= 2; ++i)
        gParameters[i] = gDisplayParameters(i);
    General::SaveSettings();
    // Resets the settings store before each read, so that the name has to come from what was saved
    // and not from what the program still holds.
    const auto stored = [] {
        SettingsStore::Reset();
        return SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Parameter1"), QStringLiteral("name"));
    };
    ASSERT_EQ(stored(), QStringLiteral("P1"));
    struct Way {
        const char *name;
        bool cancel;
        // Cancel goes first because it must leave everything at P1, which gives the close box the
        // same starting point.
        QString kept;
    } ways[] = {{"Cancel", true, QStringLiteral("P1")}, {"close box", false, QStringLiteral("Depth")}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // Queued before the menu command, since the table is modal: the edit and the closing
        // happen inside mnuEditTable_Click, and the checks follow once it has returned.
        dialogs->answerModal([&](QDialog &d) {
            auto &table = dynamic_cast<ParametersTable &>(d);
            SetTextMatrix(table.Grid1, 1, table.columns().name(), QStringLiteral("Depth"));
            if (way.cancel)
                table.Command2->click();
            else
                table.close();
            return table.result();
        });
        form.mnuEditTable_Click();
        EXPECT_EQ(gDisplayParameters(1).name, way.kept);
        // A kept edit has to reach three places: the display parameters, the device's parameters
        // and the settings file.
        EXPECT_EQ(gParameters[1].name, way.kept);
        EXPECT_EQ(stored(), way.kept);
    }
}

// The window opens showing every row whole, and its two buttons below the grid.
TEST_F(WindowTest, OpensShowingEveryRowAndItsButtons)
{
    for (const int n : {1, 3, 12}) {
        SCOPED_TRACE(n);
        open(n);
        QTableWidget *grid = window->Grid1;
        const int last = grid->rowCount() - 1;
        // The bottom edge of the last row, measured in the viewport, must not lie below the
        // viewport's own height. With the first row at 0 the grid is not scrolled, so all the rows
        // are in view at once.
        EXPECT_LE(grid->rowViewportPosition(last) + grid->rowHeight(last), grid->viewport()->height());
        EXPECT_EQ(grid->rowViewportPosition(0), 0);
        for (QPushButton *b : {window->Command1, window->Command2}) {
            EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(window->rect().contains(b->geometry()));
            EXPECT_GT(b->y(), grid->geometry().bottom());
            // In a dialog an auto-default button answers the Enter key, which would take Enter
            // away from the editing of cells.
            EXPECT_FALSE(b->autoDefault()) << "Enter belongs to the grid";
        }
        EXPECT_LT(window->Command1->geometry().right(), window->Command2->x());
        window.reset();
    }
}

TEST_F(WindowTest, WithOpcTheTagColumnTakesNoTypingAndIsNeverCopied)
{
    // Set before opening, because the window's columns follow the protocol in force when it is
    // built.
    gProtocol = ProtocolName::OpcServer;
    open(2);
    QTableWidget *grid = window->Grid1;
    ASSERT_EQ(grid->columnCount(), 12);
    EXPECT_EQ(TextMatrix(grid, 0, 0), QStringLiteral("Tag"));
    EXPECT_EQ(TextMatrix(grid, 1, 1), QStringLiteral("P1"));
    grid->setCurrentCell(1, 0);
    QTest::keyClick(grid, Qt::Key_K);
    EXPECT_TRUE(window->Text1->isHidden());
    // A block anchored in the "Tag" column is copied from the names on.
    grid->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 2), true);
    window->mnuCopy_Click();
    // The selection covers columns 0 to 2, but the copy starts at column 1, so only the name and
    // the units are on the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("P1\tu\t\n"));
}

TEST_F(WindowTest, WithWitsEachParameterShowsItsItemInALeadingColumnThatTakesNoTyping)
{
    gProtocol = ProtocolName::WitsLevel0;
    // Items are held by parameter number, counted from 1. The cells show three outcomes: 0108 with
    // its description, 0801 as the bare code, and an empty cell for parameter 3, which is given no
    // item here.
    gWitsItem[1] = QStringLiteral("0108");
    gWitsItem[2] = QStringLiteral("0801");
    gNumberOfParameters = 3;
    open(3);
    QTableWidget *grid = window->Grid1;
    ASSERT_EQ(grid->columnCount(), 12);
    EXPECT_EQ(TextMatrix(grid, 0, 0), QStringLiteral("WITS item"));
    EXPECT_EQ(TextMatrix(grid, 1, 0), QStringLiteral("0108 Depth Bit (meas)"));
    EXPECT_EQ(TextMatrix(grid, 2, 0), QStringLiteral("0801"));
    EXPECT_EQ(TextMatrix(grid, 3, 0), QString());
    EXPECT_EQ(TextMatrix(grid, 1, 1), QStringLiteral("P1"));
    grid->setCurrentCell(1, 0);
    QTest::keyClick(grid, Qt::Key_K);
    EXPECT_TRUE(window->Text1->isHidden());
}

TEST_F(WindowTest, WithModbusTheRegisterColumnShowsEachRegisterAndTakesNoTyping)
{
    for (const char *language : {"English", "Russian"}) {
        SCOPED_TRACE(language);
        // Held for the whole pass, so that the window is built and pictured with this language's
        // texts.
        const BuiltTexts texts(QString::fromLatin1(language));
        gProtocol = ProtocolName::ModbusRtu;
        gNumberOfParameters = 2;
        gParameters(1).CommandString = QStringLiteral("HR 100 float32 BA");
        gParameters(2).CommandString = QStringLiteral("DI 7");
        open(2);
        QTableWidget *grid = window->Grid1;
        ASSERT_EQ(grid->columnCount(), 12);
        EXPECT_EQ(TextMatrix(grid, 1, 0), QStringLiteral("HR 100 float32 BA"));
        EXPECT_EQ(TextMatrix(grid, 2, 0), QStringLiteral("DI 7"));
        EXPECT_TRUE(KeepPicture(*window, QString::fromLatin1(language), QStringLiteral("EditParameters-modbus")));
        grid->setCurrentCell(1, 0);
        QTest::keyClick(grid, Qt::Key_K);
        EXPECT_TRUE(window->Text1->isHidden());
        // The key must neither open the editor nor change the cell.
        EXPECT_EQ(TextMatrix(grid, 1, 0), QStringLiteral("HR 100 float32 BA"));
        window.reset();
    }
}

TEST_F(WindowTest, DoubleClickOnAHeaderSizesTheColumnToItsLongestText)
{
    open(2);
    QTableWidget *grid = window->Grid1;
    // Much longer than the other units, so the column has to grow to show it.
    SetTextMatrix(grid, 2, 1, QStringLiteral("a rather long unit name"));
    const int before = grid->columnWidth(1);
    grid->setCurrentCell(0, 1);
    // The mouse event goes to the viewport, so the header cell's place is asked for in the
    // viewport's coordinates.
    const QRect header = grid->visualRect(grid->model()->index(0, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_TRUE(window->Text1->isHidden());
    EXPECT_GT(grid->columnWidth(1), before);
    // The current cell moves from the header to row 2, where the long text is.
    EXPECT_EQ(grid->currentRow(), 2);
}

TEST_F(WindowTest, ColourAndFormatPickersWriteTheirCells)
{
    open(1);
    QTableWidget *grid = window->Grid1;
    const Columns cols = window->columns();
    grid->setCurrentCell(1, cols.color());
    dialogs->answerColor(QColor(255, 0, 0));
    window->Grid1_Click();
    // The red part of a colour sits in the lowest byte, so pure red is stored as 255 and not as
    // 16711680.
    EXPECT_EQ(TextMatrix(grid, 1, cols.color()), QStringLiteral("255"));
    // Black has the value 0 and is treated as if nothing had been chosen, so the cell keeps the
    // red from before.
    dialogs->answerColor(QColor(0, 0, 0)); // black is no choice
    window->Grid1_Click();
    EXPECT_EQ(TextMatrix(grid, 1, cols.color()), QStringLiteral("255"));
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Select a color for P1"));

    grid->setCurrentCell(1, cols.format());
    // Stands in for the user's choice in the list. The index counts from 0, so 6 is the seventh
    // sample, the one with an exponent, and the cell takes the sample text and not the pattern.
    dialogs->answerModal([](QDialog &d) {
        static_cast<ListInputBox &>(d).TheListIndex = 6;
        return int(QDialog::Accepted);
    });
    window->Grid1_Click();
    EXPECT_EQ(TextMatrix(grid, 1, cols.format()), QStringLiteral("1.23e+05"));
}

} // namespace
