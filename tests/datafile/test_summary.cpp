// The summary report table: testing, adding, reading the flags back and writing rows.

#include "fixture.h"

#include "settings/translation.h"

namespace testing_kora {
namespace {

using dbase::State;

class SummaryTest : public DataFileTest {
protected:
    // Six parameters, flags for 2 and 5, additional fields 'Casing' and 'Mud Weight'.
    void makeSixParameterFile()
    {
        setParameters({"Depth", "WOB", "RPM", "Torque", "Pump Press.", "Flow"});
        createFile(file("sum.mdb"), [](dbase::frmIncParamInSum &dlg) {
            for (int b = 0; b < dlg.chkCount(); ++b)
                dlg.chk(b)->setChecked(b == 1 || b == 4);
            dlg.Text1[0]->setText("Casing");
            dlg.Text1[2]->setText("Mud Weight");
        });
        gDataFileName = file("sum.mdb");
    }
};

TEST_F(SummaryTest, RowHoldsRoundedValuesZerosAndTheComment)
{
    makeSixParameterFile();
    auto con = inspect(file("sum.mdb"));
    EXPECT_EQ(con->columnNames("SummaryReport"),
              (QStringList{"Date", "Time", "WOB", "Pump Press", "Casing", "Mud Weight", "Comments"}));

    const struct {
        float wob;
        float press;
        double storedWob;
        double storedPress;
    } cases[] = {
        {12.3456f, 7.0f, 12.346, 7.0},
        {-0.0004f, 1234.5678f, 0.0, 1234.568},
        {0.0005f, 99.9996f, 0.001, 100.0},
    };
    for (const auto &c : cases) {
        for (int j = 1; j <= 6; ++j)
            gValues[j] = 555;
        gValues[2] = c.wob;
        gValues[5] = c.press;
        General::WriteSummaryReportGuarded("Bit change");
    }
    db::Recordset rs = con->query("SELECT * FROM SummaryReport ORDER BY rowid");
    for (const auto &c : cases) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value("Date").toString(), "2024-03-05");
        EXPECT_EQ(rs.value("Time").toString(), "10:20:30");
        EXPECT_DOUBLE_EQ(rs.value("WOB").toDouble(), c.storedWob);
        EXPECT_DOUBLE_EQ(rs.value("Pump Press").toDouble(), c.storedPress);
        EXPECT_EQ(rs.value("Casing").toDouble(), 0);
        EXPECT_EQ(rs.value("Mud Weight").toDouble(), 0);
        EXPECT_EQ(rs.value("Comments").toString(), "Bit change");
    }
    EXPECT_FALSE(rs.next());

    // An empty comment from a graph window writes nothing.
    General::WriteSummaryReportGuarded(QString());
    EXPECT_EQ(con->scalar("SELECT count(*) FROM SummaryReport").toInt(), 3);
}

TEST_F(SummaryTest, ValuesFindTheirColumnsByNameAndTheCommentTheLastColumn)
{
    makeSixParameterFile();
    // The user switched to Russian after the file was made: the comment column keeps its name.
    clstranslation russian;
    russian.add("154", {true, "Comments", "Комментарии"});
    // The flags now differ from those the table was made with.
    for (int j = 1; j <= 6; ++j) {
        gDisplayParameters[j].InSummary = (j == 1 || j == 5);
        gValues[j] = float(j * 1.5);
    }
    dbase::WriteSummaryRow("Trip out");
    EXPECT_TRUE(dialogs->messages().isEmpty());
    auto con = inspect(file("sum.mdb"));
    db::Recordset rs = con->query("SELECT * FROM SummaryReport");
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value("WOB").toDouble(), 0);           // flag cleared since
    EXPECT_EQ(rs.value("Pump Press").toDouble(), 7.5);  // parameter 5 in its own column
    EXPECT_EQ(rs.value("Casing").toDouble(), 0);        // parameter 1 has no column: not written elsewhere
    EXPECT_EQ(rs.value("Comments").toString(), "Trip out");
}

TEST_F(SummaryTest, FailingStepsAskRetryOrCancel)
{
    setParameters({"Depth"});
    // No file open: every step fails; Cancel at the first leaves at once.
    dialogs->answerMsgBox(Dialogs::vbCancel);
    dbase::WriteSummaryRow("x");
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, "Summary report ... error");
    EXPECT_EQ(dialogs->shown()[0].buttons & 7, Dialogs::vbRetryCancel);
}

TEST_F(SummaryTest, RetryAfterAFailedStepIsSafeOnAnyTableShape)
{
    setParameters({"Depth", "WOB"});
    gDisplayParameters[1].InSummary = true;
    gDisplayParameters[2].InSummary = true;
    gValues[1] = 1.5f;
    gValues[2] = 2.5f;
    const struct {
        const char *table;   // the SummaryReport made by hand; null for none, "-" for no file open
        bool stored;         // a row is there afterwards
        const char *date;    // what the columns hold, null where the table has no such column
        const char *time;
        const char *comment; // "-": neither the date nor the time
        double depth;
    } cases[] = {
        {"-", false, nullptr, nullptr, nullptr, 0},
        {nullptr, false, nullptr, nullptr, nullptr, 0},
        {"Comments TEXT", true, nullptr, nullptr, "-", 0},
        {"Date TEXT", true, "2024-03-05", nullptr, nullptr, 0},
        {"Date TEXT, Time TEXT", true, "2024-03-05", "10:20:30", nullptr, 0},
        {"Time TEXT, Date TEXT, Comments TEXT", true, "2024-03-05", "10:20:30", "note", 0},
        {"Date TEXT, Time TEXT, Comments TEXT", true, "2024-03-05", "10:20:30", "note", 0},
        {"Date TEXT, Time TEXT, Depth REAL, Comments TEXT", true, "2024-03-05", "10:20:30", "note", 1.5},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table ? c.table : "no table");
        const QString path = file(QString("shape%1.mdb").arg(++n));
        State().m_MainCon.reset();
        if (QByteArray(c.table ? c.table : "") != "-") {
            {
                db::Connection con;
                con.open(path, db::OpenMode::Create);
                con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT)");
                if (c.table)
                    con.exec(QString("CREATE TABLE SummaryReport (%1)").arg(c.table));
            }
            dbase::OpenDataFile(path);
        }
        dialogs->clear();
        dialogs->allowAnyMsgBox(Dialogs::vbRetry);
        dbase::WriteSummaryRow("note");
        for (const QString &m : dialogs->messages())
            EXPECT_FALSE(m.contains("syntax error") || m.contains("near \"")) << m.toStdString();
        if (!State().m_MainCon)
            continue;
        auto con = inspect(path);
        if (!c.table) {
            EXPECT_FALSE(con->tableExists("SummaryReport"));
            continue;
        }
        db::Recordset rs = con->query("SELECT * FROM SummaryReport");
        ASSERT_EQ(rs.next(), c.stored);
        const auto check = [&](const char *column, const char *want) {
            if (want) {
                EXPECT_EQ(rs.value(column).toString(), want) << column;
            }
        };
        check("Date", c.date);
        check("Time", c.time);
        if (c.comment && QByteArray(c.comment) == "-") {
            EXPECT_NE(rs.value("Comments").toString(), "2024-03-05");
            EXPECT_NE(rs.value("Comments").toString(), "10:20:30");
        } else {
            check("Comments", c.comment);
        }
        if (rs.fieldIndex("Depth") >= 0) {
            EXPECT_EQ(rs.value("Depth").toDouble(), c.depth);
        }
        EXPECT_FALSE(rs.next());
    }
}

// A table with fewer columns than Date, Time and a parameter still takes the comment text in
// its comment column, whatever the column's place.
TEST_F(SummaryTest, TheCommentGoesIntoTheCommentColumnOfAShortTable)
{
    setParameters({"Depth"});
    gDisplayParameters[1].InSummary = true;
    gValues[1] = 1.5f;
    const struct {
        const char *table;
        bool retried; // the table lacks Date or Time: that step fails and Retry goes on
    } cases[] = {
        {"Comments TEXT", true},
        {"Depth REAL, Comments TEXT", true},
        {"Date TEXT, Comments TEXT", true},
        {"Time TEXT, Date TEXT, Comments TEXT", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const QString path = file(QString("short%1.mdb").arg(++n));
        State().m_MainCon.reset();
        {
            db::Connection con;
            con.open(path, db::OpenMode::Create);
            con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT)");
            con.exec(QString("CREATE TABLE SummaryReport (%1)").arg(c.table));
        }
        dbase::OpenDataFile(path);
        dialogs->clear();
        if (c.retried)
            dialogs->answerMsgBox(Dialogs::vbRetry);
        dbase::WriteSummaryRow("Bit change");
        EXPECT_TRUE(dialogs->allAnswered());
        auto con = inspect(path);
        db::Recordset rs = con->query("SELECT Comments, typeof(Comments) FROM SummaryReport");
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value(0).toString(), "Bit change");
        EXPECT_EQ(rs.value(1).toString(), "text");
        EXPECT_FALSE(rs.next());
    }
}

TEST_F(SummaryTest, TableReadyAnswersInItsThreeCases)
{
    // Playing back with no file open.
    State().bAtPlayBack = true;
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_EQ(dbase::SummaryTableReady(), -1);
    EXPECT_EQ(dialogs->messages(), QStringList{"Play data before you read it"});
    // Not playing back and no file: -2 without a message.
    State().bAtPlayBack = false;
    EXPECT_EQ(dbase::SummaryTableReady(), -2);

    // A file without the table: -2, the table is added with a column for every parameter, then 0.
    setParameters({"Depth", "", "WOB."});
    const QString path = file("old.mdb");
    {
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT, Depth REAL, BLANK2 REAL, WOB REAL)");
    }
    dbase::OpenDataFile(path);
    gDataFileName = path;
    EXPECT_EQ(dbase::SummaryTableReady(), -2);
    dbase::AddSummaryTable();
    EXPECT_EQ(dbase::SummaryTableReady(), 0);
    EXPECT_EQ(inspect(path)->columnNames("SummaryReport"), (QStringList{"Date", "Time", "Depth", "BLANK2", "WOB", "Comments"}));
    EXPECT_THROW(dbase::AddSummaryTable(), vb::VbError); // it is there now
    EXPECT_EQ(dialogs->messages().size(), 1);
}

TEST_F(SummaryTest, FlagsAreReadBackFromTheColumns)
{
    setParameters({"Depth.", "WOB", "RPM"});
    const QString path = file("flags.mdb");
    {
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT)");
        con.exec("CREATE TABLE SummaryReport (Date TEXT, Time TEXT, Depth REAL, RPM REAL, Comments TEXT, WOB TEXT)");
    }
    dbase::OpenDataFile(path);
    gDisplayParameters[2].InSummary = true;
    dbase::ReadSummaryFlags();
    EXPECT_TRUE(gDisplayParameters[1].InSummary);  // 'Depth.' is matched by 'Depth'
    EXPECT_TRUE(gDisplayParameters[2].InSummary);  // kept as it was: the last column is the comment
    EXPECT_TRUE(gDisplayParameters[3].InSummary);

    gDisplayParameters[2].InSummary = false;
    dbase::ReadSummaryFlags();
    EXPECT_FALSE(gDisplayParameters[2].InSummary);
}

} // namespace
} // namespace testing_kora
