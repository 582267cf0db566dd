// Reading a played-back file's definitions and writing the graph settings.

#include "fixture.h"

#include "platform/settingsstore.h"

namespace testing_kora {
namespace {

using dbase::State;

// Adds two things to the base fixture: a record of what the grouping hook was called with, and
// helpers that open a file for playback and answer the include dialog that reading its definitions
// opens. A test queues its dialog answers before it calls ReadDataFileDefinitions, because the
// dialog runs modally inside that call.
class DefinitionsTest : public DataFileTest {
protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        dbase::Hooks hooks = dbase::DialogHooks();
        // Replaces the grouping hook alone, the others stay as DialogHooks supplies them. The
        // lambda holds this, so the hook may be called only while the fixture is alive.
        hooks.GroupGraphParameters = [this](std::int16_t n) { grouped.push_back(n); };
        dbase::Install(std::move(hooks));
    }

    // Answers the include dialog with Close, noting its layout in twips.
    void answerIncludeDialog(std::function<void(dbase::frmIncParams &)> look = {})
    {
        // The callback is copied into the lambda because it runs later, when the dialog opens and
        // this helper has returned. The cast to a reference throws std::bad_cast if a different
        // dialog turns up, so a wrong dialog cannot pass for the expected one.
        dialogs->answerModal([look](QDialog &d) {
            auto &dlg = dynamic_cast<dbase::frmIncParams &>(d);
            if (look)
                look(dlg);
            // Close is clicked after the look, so the callback sees the dialog still open. The
            // click also writes the boxes back to GraphVisible, which the tests below count on.
            dlg.cmdClose->click();
            return int(QDialog::Accepted);
        });
    }

    // Sets the playback flag after the file is open. The reading that follows replaces
    // gDisplayParameters and gFileParameterCount with what the file holds.
    void openForPlayback(const QString &path)
    {
        dbase::OpenDataFile(path);
        State().bAtPlayBack = true;
    }

    std::vector<int> grouped;
};

TEST_F(DefinitionsTest, GraphSettingsBecomeTheDisplayParameters)
{
    setParameters({"Depth.", "WOB", "BLANK", "Flow"});
    // Box b stands for parameter b + 1. With box 0 alone ticked, 'Depth.' is the one parameter
    // that gets a column in the summary table, which the InSummary checks below rely on.
    createFile(file("play.mdb"), [](dbase::frmIncParamInSum &dlg) {
        for (int b = 0; b < dlg.chkCount(); ++b)
            dlg.chk(b)->setChecked(b == 0);
    });
    // Drops the connection left by the creation, so that what is read below comes from the file
    // opened anew.
    State().m_MainCon.reset();
    // What the stored playback definitions held before: the file's values replace them.
    for (int j = 1; j <= 64; ++j) {
        gDisplayParameters[j] = ParameterDefinition();
        gDisplayParameters[j].name = "old";
        gDisplayParameters[j].CommandString = QString("cmd%1").arg(j);
        gDisplayParameters[j].GraphVisible = false;
    }
    openForPlayback(file("play.mdb"));
    answerIncludeDialog();
    dbase::ReadDataFileDefinitions();
    EXPECT_EQ(gFileParameterCount, 4);
    for (int j = 1; j <= 4; ++j) {
        const ParameterDefinition &p = gDisplayParameters[j];
        EXPECT_EQ(p.units, QString("u%1").arg(j));
        EXPECT_EQ(p.min, j);
        EXPECT_EQ(p.max, 100 * j);
        EXPECT_EQ(p.color, 1000 + j);
        EXPECT_EQ(p.format, "#0.00");
        // Four parameters share a form: j = 1 to 4 give 1 + 0 = 1, and a fifth would give 1 + 4 /
        // 4 = 2.
        EXPECT_EQ(p.FormIndex, 1 + (j - 1) / 4);
        EXPECT_EQ(p.CommandString, QString("cmd%1").arg(j)); // not taken from the file
        // Every flag was set to false above, and the dialog shows a false flag as an unticked box.
        // True here therefore means the reading switched the flags on before the dialog opened.
        EXPECT_EQ(p.GraphVisible, j != 3);                    // BLANK unticked by the dialog
    }
    EXPECT_EQ(gDisplayParameters[1].name, "Depth.");
    EXPECT_TRUE(gDisplayParameters[1].InSummary); // summary column 'Depth'
    EXPECT_FALSE(gDisplayParameters[2].InSummary);
    // The hook ran once, with the file's parameter count. A second call would add another element
    // and fail the comparison.
    EXPECT_EQ(grouped, std::vector<int>{4});
}

TEST_F(DefinitionsTest, GraphSettingsExistAnswersFalseWithItsMessage)
{
    // One answer is queued, for the call without an open file. The later call that finds the
    // settings shows no message, so the list checked below still holds a single text.
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_FALSE(dbase::GraphSettingsExist()); // no file open
    setParameters({"Depth"});
    createFile(file("g.mdb"));
    EXPECT_TRUE(dbase::GraphSettingsExist());
    EXPECT_EQ(dialogs->messages(), QStringList{"Graph settings does not exist"});
    State().m_MainCon.reset();
    EXPECT_THROW(dbase::ReadDataFileDefinitions(), vb::VbError); // nothing to read from
}

TEST_F(DefinitionsTest, IncludeDialogStandsInColumnsOfTwelve)
{
    // Twelve boxes fill a column: 12 still make one column, 13 make a second with one box, and 20
    // split into 12 and 8.
    const struct {
        int count;
        int columns;
        int lastColumnBoxes;
    } cases[] = {{5, 1, 5}, {12, 1, 12}, {13, 2, 1}, {20, 2, 8}};
    for (const auto &c : cases) {
        QStringList names;
        for (int j = 1; j <= c.count; ++j)
            names << QString("P%1").arg(j);
        setParameters(names);
        const QString path = file(QString("n%1.mdb").arg(c.count));
        createFile(path);
        State().m_MainCon.reset();
        openForPlayback(path);
        answerIncludeDialog([&](dbase::frmIncParams &dlg) {
            // A failed ASSERT returns from this callback only. The helper still clicks Close
            // afterwards, so the modal dialog ends and the test does not hang.
            ASSERT_EQ(dlg.chkCount(), c.count);
            const auto box0 = dbase::twips::of(dlg.chk(0));
            const auto pic = dbase::twips::of(dlg.Picture1);
            EXPECT_EQ(box0.top, pic.top + pic.height + 20);
            EXPECT_EQ(box0.left, 100);
            std::map<int, int> perColumn;
            for (int b = 0; b < c.count; ++b) {
                const auto r = dbase::twips::of(dlg.chk(b));
                EXPECT_EQ(dlg.chk(b)->text(), QString("P%1").arg(b + 1));
                EXPECT_TRUE(dlg.chk(b)->isVisible());
                // Integer division gives the column and the remainder the row. Box 13 stands in
                // column 1, row 1: one box width plus 100 from the left, and one box height plus
                // 20 below the first box.
                EXPECT_EQ(r.left, (b / 12) * box0.width + 100);
                EXPECT_EQ(r.top, box0.top + (b % 12) * (box0.height + 20));
                ++perColumn[b / 12];
            }
            EXPECT_EQ(int(perColumn.size()), c.columns);
            EXPECT_EQ(perColumn.rbegin()->second, c.lastColumnBoxes);
            const auto last = dbase::twips::of(dlg.chk(c.count - 1));
            const auto form = dbase::twips::of(&dlg);
            // The width follows the last box, which stands in the rightmost column, with the same
            // margin of 100 that the first box has on the left.
            EXPECT_EQ(form.width, last.right() + 100);
            const auto close = dbase::twips::of(dlg.cmdClose);
            // One row is left empty above the button. Five boxes fill rows 0 to 4 and the button
            // stands at row 6; from twelve boxes on it stays at row 13, since further boxes go
            // into new columns and not further down.
            EXPECT_EQ(close.top, box0.top + (box0.height + 20) * std::min(c.count + 1, 13));
            EXPECT_EQ(close.left, (form.width - close.width) / 2);
            EXPECT_EQ(form.height, close.bottom() + 550);
        });
        dbase::ReadDataFileDefinitions();
        // The next round creates a file again, which must not happen with the playback flag still
        // set.
        State().bAtPlayBack = false;
    }
}

TEST_F(DefinitionsTest, FileWithoutGraphSettingsIsReadFromItsLogColumns)
{
    const QString path = file("old.mdb");
    {
        // The connection lives in its own block, so it is closed before the file is opened for
        // playback.
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        // Eleven columns less ID, Date and Time leave eight parameters, which is the count
        // expected below.
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT, Depth REAL, WOB REAL, "
                 "C3 REAL, C4 REAL, C5 REAL, C6 REAL, C7 REAL, C8 REAL)");
        con.exec("CREATE TABLE SummaryReport (Date TEXT, Time TEXT, Depth REAL, WOB REAL, \"Mud Temp\" REAL, Comments TEXT)");
    }
    // Ten stored definitions against eight columns: the first eight lend their units, limits and
    // visibility to the file's parameters, and the last two must come through untouched.
    for (int j = 1; j <= 10; ++j) {
        gDisplayParameters[j].name = "stored";
        gDisplayParameters[j].units = QString("s%1").arg(j);
        gDisplayParameters[j].max = 50;
        gDisplayParameters[j].GraphVisible = j % 2 == 1;
    }
    openForPlayback(path);
    // The missing settings table brings up a message first and the include dialog after it, so
    // both need an answer waiting.
    dialogs->answerMsgBox(Dialogs::vbOK);
    answerIncludeDialog();
    dbase::ReadDataFileDefinitions();
    EXPECT_EQ(dialogs->messages(), QStringList{"Graph settings does not exist"});
    EXPECT_EQ(gFileParameterCount, 8);
    const QStringList names{"Depth", "WOB", "C3", "C4", "C5", "C6", "C7", "C8"};
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(gDisplayParameters[k].name, names[k - 1]);
        EXPECT_EQ(gDisplayParameters[k].units, QString("s%1").arg(k)); // from the stored definitions
        EXPECT_EQ(gDisplayParameters[k].max, 50);
        // The odd parameters were stored as visible. The dialog shows the flags as they are and
        // writes them back, and none of these names is blank, so the pattern survives.
        EXPECT_EQ(gDisplayParameters[k].GraphVisible, k % 2 == 1);
    }
    EXPECT_TRUE(gDisplayParameters[1].InSummary);
    EXPECT_TRUE(gDisplayParameters[2].InSummary);
    EXPECT_FALSE(gDisplayParameters[3].InSummary); // 'Mud Temp' matches no parameter
    EXPECT_EQ(gDisplayParameters[9].name, "stored");
    EXPECT_EQ(grouped, std::vector<int>{8});
}

TEST_F(DefinitionsTest, MoreThan64ParametersAreRefusedWithoutTouchingTheTables)
{
    // The limit is tested on both sources of the count: 'wide' has 65 parameter columns and no
    // settings table, 'tall' has 65 settings rows and no parameter column.
    const QString wide = file("wide.mdb");
    const QString tall = file("tall.mdb");
    {
        db::Connection con;
        con.open(wide, db::OpenMode::Create);
        QStringList cols{"ID INTEGER PRIMARY KEY", "Date TEXT", "Time TEXT"};
        for (int c = 1; c <= 65; ++c)
            cols << QString("P%1 REAL").arg(c);
        con.exec("CREATE TABLE logData (" + cols.join(", ") + ")");
        con.exec("CREATE TABLE SummaryReport (Date TEXT, Time TEXT, Comments TEXT)");
        db::Connection con2;
        con2.open(tall, db::OpenMode::Create);
        con2.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT)");
        con2.exec("CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, "
                  "NumberFormat TEXT, GraphNumber INTEGER, CurveColor INTEGER)");
        for (int r = 1; r <= 65; ++r)
            con2.execute("INSERT INTO GraphSettings (ParameterName) VALUES (?)", {QString("G%1").arg(r)});
    }
    for (int j = 1; j <= 64; ++j)
        gDisplayParameters[j].name = "kept";
    // A count that neither file could produce, so any assignment made before the refusal would
    // show.
    gFileParameterCount = 3;
    for (const QString &path : {wide, tall}) {
        openForPlayback(path);
        if (path == wide)
            dialogs->answerMsgBox(Dialogs::vbOK); // no graph settings
        // No include dialog answer is queued, because the refusal has to come before the dialog
        // would open.
        try {
            dbase::ReadDataFileDefinitions();
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const vb::VbError &e) {
            EXPECT_TRUE(e.description().startsWith("The data file has more than 64 parameters")) << e.description().toStdString();
        }
        EXPECT_EQ(gFileParameterCount, 3);
        // The last slot would be the first 64 entries' final victim if the reading filled the
        // table until it ran over. Finding it unchanged shows the count is checked before anything
        // is stored.
        EXPECT_EQ(gDisplayParameters[64].name, "kept");
    }
    EXPECT_TRUE(grouped.empty());
}

TEST_F(DefinitionsTest, RewriteChangesOnlyTheRowThatChanged)
{
    setParameters({"Depth", "WOB", "RPM", "Torque"});
    createFile(file("g.mdb"));
    // Note every row the database rewrites.
    State().m_MainCon->exec("CREATE TABLE touched (r INTEGER); "
                            "CREATE TRIGGER t AFTER UPDATE ON GraphSettings BEGIN INSERT INTO touched VALUES (old.rowid); END");
    gDisplayParameters[3].min = -5;
    gDisplayParameters[3].max = 250.5;
    // Moves the clock on by 61 seconds, so the time stored by the rewrite, 10:21:31, differs from
    // the 10:20:30 at which the clock stood before.
    Clock::advanceMs(61000);
    dbase::WriteGraphSettings(true);
    auto con = inspect(file("g.mdb"));
    // Row 3 alone was rewritten; rewriting every row would give four numbers here.
    EXPECT_EQ(con->scalar("SELECT group_concat(r) FROM touched").toString(), "3");
    db::Recordset rs = con->query("SELECT Minimum, Maximum, ParameterName FROM GraphSettings ORDER BY rowid");
    for (int j = 1; j <= 4; ++j) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value(0).toDouble(), j == 3 ? -5 : j);
        EXPECT_EQ(rs.value(1).toDouble(), j == 3 ? 250.5 : 100 * j);
        EXPECT_EQ(rs.value(2).toString(), gDisplayParameters[j].name);
    }
    EXPECT_EQ(SettingsStore::GetSetting("CurrentKora", "DBase", "LastUpdated"), "05-Mar-2024 10:21:31");

    // Nothing changed: nothing rewritten.
    dbase::WriteGraphSettings(true);
    // Still the single entry from the first rewrite.
    EXPECT_EQ(con->scalar("SELECT count(*) FROM touched").toInt(), 1);
}

TEST_F(DefinitionsTest, RewriteRefusesLongTextsAndMissingRows)
{
    setParameters({"Depth", "WOB"});
    createFile(file("g.mdb"));
    // One character over the limit of 50. The same field with exactly 50 is accepted just below
    // and read back whole.
    gDisplayParameters[2].units = QString(51, QChar('x'));
    EXPECT_THROW(dbase::WriteGraphSettings(true), vb::VbError);
    gDisplayParameters[2].units = QString(50, QChar('x'));
    dbase::WriteGraphSettings(true);
    EXPECT_EQ(inspect(file("g.mdb"))->scalar("SELECT units FROM GraphSettings WHERE rowid = 2").toString(), QString(50, QChar('x')));
    // The database itself keeps the limit too.
    EXPECT_THROW(State().m_MainCon->execute("UPDATE GraphSettings SET NumberFormat = ?", {QString(51, QChar('#'))}), db::DbError);

    // A parameter without a column of its own: refused, nothing written.
    setParameters({"Depth", "WOB", "RPM"});
    EXPECT_THROW(dbase::WriteGraphSettings(true), vb::VbError);
    EXPECT_EQ(inspect(file("g.mdb"))->scalar("SELECT ParameterName FROM GraphSettings WHERE rowid = 1").toString(), "Depth");
}

// Row k of GraphSettings describes logData column k + 3, whatever order the parameters now have.
TEST_F(DefinitionsTest, RewriteOfAnAppendedFileFollowsItsColumns)
{
    const QString path = file("a.mdb");
    // These become logData columns 4 to 7 and settings rows 1 to 4, the unnamed parameter
    // included.
    setParameters({"Depth", "WOB", "", "RPM"});
    createFile(path);
    State().m_MainCon.reset();

    // Later the parameters stand in another order, one is gone, and their settings changed.
    setParameters({"RPM", "", "Depth."});
    for (int j = 1; j <= 3; ++j) {
        gDisplayParameters[j].units = "new " + gDisplayParameters[j].name;
        gDisplayParameters[j].color = 2000 + j;
    }
    // The file still counts as a match although the order differs and WOB is missing: each present
    // parameter has a column.
    ASSERT_TRUE(dbase::DataFileMatches(path));
    dbase::OpenDataFile(path);
    dbase::OpenLogTable();
    // The values 10, 20 and 30 follow the present order, so RPM gets 10, the unnamed parameter 20
    // and 'Depth.' 30. The playback check at the end looks for them under those names.
    for (int j = 1; j <= 3; ++j)
        gValues[j] = float(10 * j);
    dbase::AppendLogRow();
    dbase::WriteGraphSettings(true);

    const struct {
        const char *name;
        const char *units;
        int color;
    } rows[] = {
        {"Depth.", "new Depth.", 2003},
        {"WOB", "u2", 1002}, // no parameter uses the column: its row stays as it was
        {"", "new ", 2002},
        {"RPM", "new RPM", 2001},
    };
    {
        auto con = inspect(path);
        db::Recordset rs = con->query("SELECT ParameterName, units, CurveColor FROM GraphSettings ORDER BY rowid");
        for (const auto &r : rows) {
            ASSERT_TRUE(rs.next());
            EXPECT_EQ(rs.value(0).toString(), r.name);
            EXPECT_EQ(rs.value(1).toString(), r.units);
            EXPECT_EQ(rs.value(2).toInt(), r.color);
        }
        EXPECT_FALSE(rs.next());
    }

    // Renamed while recording: the column keeps its values and the row takes the new name.
    gDisplayParameters[1].name = "Rotary";
    dbase::WriteGraphSettings(true);
    EXPECT_EQ(inspect(path)->scalar("SELECT ParameterName FROM GraphSettings WHERE rowid = 4").toString(), "Rotary");

    // Played back, every value stands under the name of the parameter that wrote it.
    dbase::CloseLogTable();
    State().m_MainCon.reset();
    openForPlayback(path);
    answerIncludeDialog();
    dbase::ReadDataFileDefinitions();
    ASSERT_EQ(gFileParameterCount, 4);
    auto con = inspect(path);
    db::Recordset log = con->query("SELECT * FROM logData");
    ASSERT_TRUE(log.next());
    const std::map<QString, double> written{{"Depth.", 30}, {"", 20}, {"Rotary", 10}};
    for (int k = 1; k <= 4; ++k) {
        // Field indexes start at 0 and the first three are ID, Date and Time, so parameter k is
        // field k + 2: parameter 1 is field 3 and parameter 4 is field 6.
        const auto w = written.find(gDisplayParameters[k].name);
        if (w != written.end()) {
            EXPECT_EQ(log.value(k + 2).toDouble(), w->second) << k;
        } else {
            // WOB had no parameter when the row was appended, so its column holds null and not
            // zero.
            EXPECT_TRUE(log.value(k + 2).isNull()) << k;
        }
    }
}

TEST_F(DefinitionsTest, RewriteFillsTheRowsOfColumnsThatHaveNone)
{
    // A file whose rows were written in the wrong order and one short.
    const QString path = file("short.mdb");
    {
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT, Depth REAL, Extra REAL, WOB REAL, Torque REAL)");
        con.exec("CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, "
                 "NumberFormat TEXT, GraphNumber INTEGER, CurveColor INTEGER)");
        // The rows stand in the reverse of the column order and Extra has none. They must be
        // matched by name: Torque's row is first here but belongs at position 4.
        con.execute("INSERT INTO GraphSettings VALUES ('Torque', 'kNm', 0, 40, '#0.0', 3, 77)");
        con.execute("INSERT INTO GraphSettings VALUES ('WOB', 't', 0, 30, '#0.0', 2, 66)");
        con.execute("INSERT INTO GraphSettings VALUES ('Depth', 'm', 0, 20, '#0.0', 1, 55)");
    }
    // WOB is the only live parameter, so its row takes the live settings. Depth and Torque keep
    // what the file had for them, moved to their column's row.
    setParameters({"WOB"});
    dbase::OpenDataFile(path);
    dbase::WriteGraphSettings(true);
    auto con = inspect(path);
    const struct {
        QString name;
        QString units;
        double max;
        int graph;
        int color;
    } rows[] = {
        {"Depth", "m", 20, 1, 55},
        {"Extra", "", 100, 0, 0}, // named after its column, with no graph window
        {"WOB", "u1", 100, 1, 1001},
        {"Torque", "kNm", 40, 3, 77},
    };
    db::Recordset rs = con->query("SELECT ParameterName, units, Maximum, GraphNumber, CurveColor FROM GraphSettings ORDER BY rowid");
    for (const auto &r : rows) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value(0).toString(), r.name);
        EXPECT_EQ(rs.value(1).toString(), r.units);
        EXPECT_EQ(rs.value(2).toDouble(), r.max);
        EXPECT_EQ(rs.value(3).toInt(), r.graph);
        EXPECT_EQ(rs.value(4).toInt(), r.color);
    }
    EXPECT_FALSE(rs.next());
}

TEST_F(DefinitionsTest, DuringPlaybackTheFilesOwnRowsAreRewritten)
{
    setParameters({"Depth", "WOB"});
    createFile(file("p.mdb"));
    State().m_MainCon.reset();
    // Live parameters outnumber the played file's.
    setParameters({"A", "B", "C", "D", "E"});
    openForPlayback(file("p.mdb"));
    answerIncludeDialog();
    dbase::ReadDataFileDefinitions();
    ASSERT_EQ(gFileParameterCount, 2);
    // Changed after the reading, so this value can reach row 2 only through the played file's own
    // definitions.
    gDisplayParameters[2].max = 999;
    dbase::WriteGraphSettings(true);
    auto con = inspect(file("p.mdb"));
    EXPECT_EQ(con->scalar("SELECT count(*) FROM GraphSettings").toInt(), 2);
    EXPECT_EQ(con->scalar("SELECT Maximum FROM GraphSettings WHERE rowid = 2").toDouble(), 999);
}

} // namespace
} // namespace testing_kora
