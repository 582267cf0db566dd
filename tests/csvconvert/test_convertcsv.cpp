// The CSV analysis, the grid pages and the data-file writer on real files.

#include "csvfixture.h"
#include "datafile/dbase.h"
#include "settings/parameters.h"

#include <QDir>
#include <ostream>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

struct HeaderCase {
    const char *firstLine;
    int count;
    const char *names; // joined by "|"
    const char *dateHeader;
    const char *timeHeader;
};

// The case as its first line, so that a test's name is the same from one build to the next (the
// default shows the bytes of its pointers).
void PrintTo(const HeaderCase &c, std::ostream *os)
{
    for (const char *p = c.firstLine; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b < 0x7F)
            *os << *p;
        else
            *os << "\\x" << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
    }
}

class HeaderTest : public CsvTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, CountsNamesAndHeaders)
{
    const HeaderCase c = GetParam();
    gCSVFileName = writeCsv(QStringLiteral("h.csv"), {QString::fromUtf8(c.firstLine)});
    AnalyseHeader();
    EXPECT_EQ(gCSVColumnCount, c.count);
    QStringList names;
    for (int k = 1; k <= gCSVColumnCount; ++k)
        names << gCSVColumnNames[k];
    EXPECT_EQ(names.join(QLatin1Char('|')), QString::fromUtf8(c.names));
    EXPECT_EQ(gCSVDateHeader, QString::fromUtf8(c.dateHeader));
    EXPECT_EQ(gCSVTimeHeader, QString::fromUtf8(c.timeHeader));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HeaderTest,
    ::testing::Values(HeaderCase{"Date,Time,P1,P2,P3", 3, "P1|P2|P3", "Date", "Time"},
                      HeaderCase{"Date,Time,P1,P2,P3,", 3, "P1|P2|P3", "Date", "Time"},
                      HeaderCase{"DATE,TIME,a", 1, "a", "DATE", "TIME"},
                      // Without a header the first line counts the values after the time.
                      HeaderCase{"12:00:05,1.5,2.5", 2, "12:00:05|1.5", "", ""},
                      HeaderCase{"date,time,Hook Load,TheComment,", 2, "Hook Load|TheComment", "date", "time"},
                      // A spreadsheet's byte-order mark is not part of the first name.
                      HeaderCase{"\xEF\xBB\xBF" "Date,Time,P1", 1, "P1", "Date", "Time"}));

// The records step 2 counts are the data records the grid holds: not a header, a "sep=" line or a
// blank line, one record for a quoted field across lines, and no last line cut short (which the
// grid leaves out). Before, the count was the file's length over the first line's.
TEST_F(CsvTest, RecordsAreCountedAsTheGridHoldsThem)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        qint64 records;
    };
    const Case cases[] = {
        {"no header, a blank line", "12:00:00,1.5,2.5\r\n\r\n12:00:01,1.5,2.5\r\n12:00:02,1.5,2.5\r\n", 3},
        {"a header, a comment across lines",
         "Date,Time,A,TheComment\r\n05-Mar-2024,10:00:00,1,\"tripped\r\nthen pulled\"\r\n05-Mar-2024,10:00:01,2,\r\n", 2},
        {"a separator line", "sep=;\nDate;Time;A\n05.03.2024;10:00:00;1,5\n05.03.2024;10:00:01;2,5\n", 2},
        {"the last line cut short", "Date,Time,A,B\n05-Mar-2024,10:00:00,1,2\n05-Mar-2024,10:00:01,1,2\n05-Mar-2024,10:0", 2},
        {"the last line whole without its line end", "Date,Time,A\n05-Mar-2024,10:00:00,1\n05-Mar-2024,10:00:01,2", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gCSVFileName = writeBytes(QStringLiteral("count.csv"), c.bytes);
        EXPECT_EQ(AnalyseHeader().records, c.records);
        ASSERT_TRUE(grid.load());
        EXPECT_EQ(grid.totalRows(), c.records);
    }
}

TEST_F(CsvTest, EmptyFirstLineIsAnError)
{
    gCSVFileName = writeCsv(QStringLiteral("empty.csv"), {QString(), QStringLiteral("1,2")});
    EXPECT_THROW(AnalyseHeader(), vb::VbError);
}

TEST_F(CsvTest, DefaultDataFileReplacesOnlyTheSuffixOfTheName)
{
    EXPECT_EQ(DefaultDataFileName(QStringLiteral("/runs/well7.csv")), QStringLiteral("/runs/well7.mdb"));
    // A dotted folder name stays whole.
    EXPECT_EQ(DefaultDataFileName(QStringLiteral("/runs.2004/well7.csv")), QStringLiteral("/runs.2004/well7.mdb"));
    EXPECT_EQ(DefaultDataFileName(QStringLiteral("/runs.2004/well")), QStringLiteral("/runs.2004/well.mdb"));
}

TEST_F(CsvTest, HeaderlessFileNamesColumnsAndWritesTimes)
{
    loadCsv(writeCsv(QStringLiteral("t.csv"), {QStringLiteral("\uFEFF12:00,1.5,2.5"), QStringLiteral("12:00:05,1.6,2.6")}));
    EXPECT_EQ(gCSVTimeHeader, QStringLiteral("Time"));
    EXPECT_EQ(grid.header(0), (QStringList{QStringLiteral("Time"), QStringLiteral("Parameter 1"), QStringLiteral("Parameter 2")}));
    ASSERT_EQ(grid.rowCount(0), 2);
    EXPECT_EQ(grid.row(0, 0), (QStringList{QStringLiteral("12:00:00"), QStringLiteral("1.5"), QStringLiteral("2.5")}));
}

TEST_F(CsvTest, DateFileCellsAsTheGridHoldsThem)
{
    loadCsv(writeCsv(QStringLiteral("d.csv"), {
                                                  QStringLiteral("Date,Time,A,B,TheComment"),
                                                  QStringLiteral("2024-02-28,7:05,1,2,x"),
                                                  // A short line leaves the missing cells empty.
                                                  QStringLiteral("d,t,1"),
                                                  QStringLiteral("28/02/2024,t,1,2,3,4,5"),
                                                  QStringLiteral("28-Feb-2024,10:00:00,1,2,tripped, then pulled"),
                                              }));
    ASSERT_EQ(grid.rowCount(0), 4);
    EXPECT_EQ(grid.row(0, 0), (QStringList{"28-Feb-2024", "7:05", "1", "2", "x"}));
    EXPECT_EQ(grid.row(0, 1), (QStringList{"d", "t", "1", "", ""}));
    EXPECT_EQ(grid.row(0, 2), (QStringList{"28-Feb-2024", "t", "1", "2", "3"}));
    EXPECT_EQ(grid.row(0, 3).last(), QStringLiteral("tripped"));
}

TEST_F(CsvTest, DeletingRowsKeepsTheLastOneOfAPage)
{
    loadCsv(writeCsv(QStringLiteral("del.csv"), {"10:00:00,1", "10:00:01,2", "10:00:02,3"}));
    EXPECT_TRUE(grid.deleteRow(0, 1));
    EXPECT_EQ(grid.row(0, 1).value(1), QStringLiteral("3"));
    EXPECT_TRUE(grid.deleteRow(0, 0));
    EXPECT_FALSE(grid.deleteRow(0, 0));
    ASSERT_EQ(grid.rowCount(0), 1);
    EXPECT_EQ(grid.row(0, 0).value(1), QStringLiteral("3"));
}

// Nine columns: 29,999 rows on page 0, the 30,000th line first on page 1, and the running date
// moving on across the page boundary.
TEST_F(CsvTest, PagesHoldTheirShareAndTheDateRollsOverAcrossThem)
{
    EXPECT_EQ(RowsPerPage(9), 29999);
    QStringList lines;
    const int start = 86399 - 29998; // line 29,999 at 23:59:59
    for (int i = 0; i < 29999; ++i)
        lines << vb::TimeText(double(start + i) / 86400.0) + QStringLiteral(",1,2,3,4,5,6,7,8,%1").arg(i);
    lines << QStringLiteral("00:00:01,1,2,3,4,5,6,7,8,last");
    loadCsv(writeCsv(QStringLiteral("big.csv"), lines));
    gJobStartDate = QStringLiteral("28-Feb-2024");
    ASSERT_EQ(grid.pageCount(), 2);
    EXPECT_EQ(grid.rowCount(0), 29999);
    EXPECT_EQ(grid.rowCount(1), 1);
    EXPECT_EQ(grid.row(1, 0).value(9), QStringLiteral("last"));
    EXPECT_EQ(grid.header(1), grid.header(0));
    writeAll(file(QStringLiteral("big.mdb")));
    const QStringList last =
        rows(gMDBFileName, QStringLiteral("SELECT Date, Time FROM logData ORDER BY ID DESC LIMIT 2"));
    EXPECT_EQ(last, (QStringList{"2024-02-29|00:00:01", "2024-02-28|23:59:59"}));
}

TEST_F(CsvTest, HeaderlessDatesStartAtTheJobDateAndRollOverAtMidnight)
{
    loadCsv(writeCsv(QStringLiteral("roll.csv"), {"23:59:50,1", "23:59:55,2", "00:00:05,3", "00:00:05,4"}));
    gJobStartDate = QStringLiteral("28-Feb-2024");
    writeAll(file(QStringLiteral("roll.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time FROM logData ORDER BY ID")),
              (QStringList{"2024-02-28|23:59:50", "2024-02-28|23:59:55", "2024-02-29|00:00:05", "2024-02-29|00:00:05"}));
}

TEST_F(CsvTest, DateColumnDatesEveryRowWithoutRollOver)
{
    loadCsv(writeCsv(QStringLiteral("dated.csv"),
                     {"Date,Time,A", "05-Mar-2024,23:00:00,1", "05-Mar-2024,01:00:00,2", "2024-03-07,02:00:00,3"}));
    gJobStartDate = QStringLiteral("01-Jan-2000");
    writeAll(file(QStringLiteral("dated.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time, A FROM logData ORDER BY ID")),
              (QStringList{"2024-03-05|23:00:00|1", "2024-03-05|01:00:00|2", "2024-03-07|02:00:00|3"}));
}

TEST_F(CsvTest, CellsGiveTheirLeadingNumber)
{
    loadCsv(writeCsv(QStringLiteral("cells.csv"), {"Date,Time,A,B,C,D", "05-Mar-2024,10:00:00,12.5 bar, 7,abc,"}));
    writeAll(file(QStringLiteral("cells.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT A, B, C, D FROM logData")), QStringList{"12.5|7|0|0"});
}

TEST_F(CsvTest, ColumnNamesFollowTheNamingRule)
{
    loadCsv(writeCsv(QStringLiteral("names.csv"), {"Date,Time,Hook.Load,BLANK,[],TheComment", "05-Mar-2024,10:00:00,1,2,3,c"}));
    writeAll(file(QStringLiteral("names.mdb")));
    EXPECT_EQ(columns(gMDBFileName, QStringLiteral("logData")),
              (QStringList{"ID", "Date", "Time", "HookLoad", "BLANK2", "BLANK3"}));
    EXPECT_EQ(columns(gMDBFileName, QStringLiteral("SummaryReport")),
              (QStringList{"Date", "Time", "HookLoad", "BLANK2", "BLANK3", "Comments"}));
    // The graph settings keep the names as written.
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT ParameterName FROM GraphSettings ORDER BY rowid")),
              (QStringList{"Hook.Load", "BLANK", "[]"}));
}

TEST_F(CsvTest, CommentsBecomeSummaryRowsWhenTheyChange)
{
    const QString longComment = QString(120, QLatin1Char('w'));
    loadCsv(writeCsv(QStringLiteral("comments.csv"), {
                                                         "Date,Time,A,TheComment",
                                                         "05-Mar-2024,10:00:00,1,Trip",
                                                         "05-Mar-2024,10:00:01,2,Trip",
                                                         "05-Mar-2024,10:00:02,3,",
                                                         "05-Mar-2024,10:00:03,4,  ",
                                                         "05-Mar-2024,10:00:04,5,Trip",
                                                         "05-Mar-2024,10:00:05,6,Circ",
                                                         "05-Mar-2024,10:00:06,7," + longComment,
                                                     }));
    writeAll(file(QStringLiteral("comments.mdb")));
    EXPECT_FALSE(columns(gMDBFileName, QStringLiteral("logData")).contains(QStringLiteral("TheComment")));
    // A long comment is kept whole.
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time, A, Comments FROM SummaryReport ORDER BY rowid")),
              (QStringList{"2024-03-05|10:00:00|1|Trip", "2024-03-05|10:00:05|6|Circ", "2024-03-05|10:00:06|7|" + longComment}));
}

// A headerless file whose last column was renamed into the comment column: each summary row takes
// the date of its reading, also when the comments are more than a day apart.
TEST_F(CsvTest, SummaryRowsKeepTheDateOfTheirReading)
{
    loadCsv(writeCsv(QStringLiteral("days.csv"), {"10:00:00,1,Trip", "11:00:00,2,", "09:00:00,3,", "12:00:00,4,Circ"}));
    gCSVColumnNames[2] = kCommentHeader;
    grid.RefreshHeader();
    gJobStartDate = QStringLiteral("28-Feb-2024");
    writeAll(file(QStringLiteral("days.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time, Comments FROM SummaryReport ORDER BY rowid")),
              (QStringList{"2024-02-28|10:00:00|Trip", "2024-02-29|12:00:00|Circ"}));
}

TEST_F(CsvTest, AFailedSummaryWriteIsReported)
{
    loadCsv(writeCsv(QStringLiteral("fail.csv"), {"Date,Time,A,TheComment", "05-Mar-2024,10:00:00,1,Trip"}));
    gMDBFileName = file(QStringLiteral("fail.mdb"));
    CreateMDBSchema();
    {
        db::Connection con;
        con.open(WrittenFile(), db::OpenMode::ReadWrite);
        con.exec(QStringLiteral("DROP TABLE SummaryReport"));
    }
    ASSERT_TRUE(WriteLogDataFromGrid(grid, 0));
    EXPECT_THROW(WriteSummaryFromComments(grid, 0), vb::VbError);
}

// Every row read before the failing one is in the file, however many rows a statement writes,
// whether the row is refused by the reading of its cells or by the database.
TEST_F(CsvTest, AFailedRowKeepsTheRowsBeforeIt)
{
    struct Case {
        int goodRows; // before the bad row
        const char *badRow;
        bool refusedByFile; // the file's own trigger refuses a value of 666
    };
    const Case cases[] = {
        {1, "05-Mar-2024,25:61:00,2", false},
        {200, "05-Mar-2024,25:61:00,2", false},
        {130, "05-Mar-2024,10:59:59,1e400", false},
        {100, "05-Mar-2024,10:59:59,666", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.goodRows);
        QStringList lines{"Date,Time,A"};
        for (int r = 0; r < c.goodRows; ++r)
            lines << QStringLiteral("05-Mar-2024,10:%1:%2,%3").arg(r / 60, 2, 10, QLatin1Char('0')).arg(r % 60, 2, 10, QLatin1Char('0')).arg(r + 1);
        lines << QString::fromLatin1(c.badRow);
        // Enough rows after it that the bad row is in the middle of a many-row statement.
        for (int r = 0; r < 100; ++r)
            lines << QStringLiteral("05-Mar-2024,11:00:%1,3").arg(r % 60, 2, 10, QLatin1Char('0'));
        loadCsv(writeCsv(QStringLiteral("bad%1.csv").arg(n), lines));
        gMDBFileName = file(QStringLiteral("bad%1.mdb").arg(n++));
        CreateMDBSchema();
        if (c.refusedByFile) {
            db::Connection con;
            con.open(WrittenFile(), db::OpenMode::ReadWrite);
            con.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON logData WHEN NEW.A = 666 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        EXPECT_THROW(WriteLogDataFromGrid(grid, 0), vb::VbError);
        ASSERT_TRUE(FinishDataFile());
        EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT COUNT(*), SUM(A), MAX(Time) FROM logData")),
                  QStringList{QStringLiteral("%1|%2|10:%3:%4")
                                  .arg(c.goodRows)
                                  .arg(c.goodRows * (c.goodRows + 1) / 2)
                                  .arg((c.goodRows - 1) / 60, 2, 10, QLatin1Char('0'))
                                  .arg((c.goodRows - 1) % 60, 2, 10, QLatin1Char('0'))});
    }
}

TEST_F(CsvTest, AppendCheckComparesTheColumns)
{
    loadCsv(writeCsv(QStringLiteral("a.csv"), {"Date,Time,Hook.Load,B,TheComment", "05-Mar-2024,10:00:00,1,2,x"}));
    writeAll(file(QStringLiteral("a.mdb")));
    struct Case {
        QString header;
        bool canAppend;
    };
    const Case cases[] = {
        {QStringLiteral("Date,Time,Hook.Load,B,TheComment"), true},
        {QStringLiteral("Date,Time,HookLoad,B"), true},
        {QStringLiteral("Date,Time,Hook.Load"), true},
        {QStringLiteral("Date,Time,Hook.Load,B,C"), false},
        {QStringLiteral("Date,Time,B,Hook.Load"), false},
    };
    for (const Case &c : cases) {
        gCSVFileName = writeCsv(QStringLiteral("b.csv"), {c.header});
        AnalyseHeader();
        gMDBFileName = file(QStringLiteral("a.mdb"));
        EXPECT_EQ(CanAppendToMDB(), c.canAppend) << c.header.toStdString();
    }
    // A file that is not a database cannot take rows.
    gMDBFileName = writeCsv(QStringLiteral("not.mdb"), {QStringLiteral("hello")});
    EXPECT_FALSE(CanAppendToMDB());
}

TEST_F(CsvTest, DefaultGraphSettingsComeFromTheDisplayParameters)
{
    loadCsv(writeCsv(QStringLiteral("g.csv"), {"Date,Time,A,B", "05-Mar-2024,10:00:00,1,2"}));
    ParameterDefinition &second = gDisplayParameters[2];
    second = ParameterDefinition();
    second.units = QStringLiteral("kN");
    second.min = 5;
    second.max = 9;
    second.format = QStringLiteral("#0.0");
    second.FormIndex = 3;
    second.color = 255;
    writeAll(file(QStringLiteral("g.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT * FROM GraphSettings ORDER BY rowid")),
              (QStringList{"A|Units|0|100|#0.000|1|0", "B|kN|5|9|#0.0|3|255"}));
    EXPECT_EQ(gDisplayParameters[1].max, 100);
    EXPECT_EQ(gDisplayParameters[1].FormIndex, 1);
}

TEST_F(CsvTest, SchemaStepFailureNamesItsLineAndRetryGoesOn)
{
    // The analysis refuses a header with the same name twice: the clash comes in after it.
    loadCsv(writeCsv(QStringLiteral("dup.csv"), {"Date,Time,A,X,B", "05-Mar-2024,10:00:00,1,2,3"}));
    gCSVColumnNames[2] = QStringLiteral("a");
    gMDBFileName = file(QStringLiteral("dup.mdb"));
    dialogs->answerMsgBox(Dialogs::vbRetry); // logData's "a"
    dialogs->answerMsgBox(Dialogs::vbRetry); // logData's index
    dialogs->answerMsgBox(Dialogs::vbRetry); // SummaryReport's "a"
    // Each table is made whole in one statement, so the clash fails the table and the box says why.
    EXPECT_FALSE(CreateMDBSchema());
    const QStringList seen = dialogs->messages();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral(" Line 80\n")) && seen[0].contains(QStringLiteral("duplicate column name: a")))
        << seen[0].toStdString();
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral(" Line 200\n"))) << seen[1].toStdString();
    EXPECT_TRUE(seen[2].startsWith(QStringLiteral(" Line 450\n")) && seen[2].contains(QStringLiteral("duplicate column name: a")))
        << seen[2].toStdString();
    // Retry went on with the steps after them; a file without all its tables is not kept, neither
    // at its name nor beside it.
    EXPECT_FALSE(FinishDataFile());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.mdb*")}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(CsvTest, GraphSettingsCopyFromACompatibleFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("O'Neil's well")));
    loadCsv(writeCsv(QStringLiteral("src.csv"), {"Date,Time,A,B", "05-Mar-2024,10:00:00,1,2"}));
    const QString source = file(QStringLiteral("O'Neil's well/source.mdb"));
    writeAll(source);
    {
        db::Connection con;
        con.open(source, db::OpenMode::ReadWrite);
        con.exec(QStringLiteral("UPDATE GraphSettings SET units = 'bar', CurveColor = 77"));
    }
    const QString target = file(QStringLiteral("target.mdb"));
    writeAll(target);
    gGraphSettingsSource = source;
    CheckGraphSettingsSource();
    ASSERT_EQ(gGraphSettingsCompatible, 1);
    CopyGraphSettings();
    EXPECT_EQ(rows(target, QStringLiteral("SELECT ParameterName, units, CurveColor FROM GraphSettings ORDER BY rowid")),
              (QStringList{"A|bar|77", "B|bar|77"}));

    // The file itself as the source keeps its settings.
    gGraphSettingsSource = target;
    CheckGraphSettingsSource();
    CopyGraphSettings();
    EXPECT_EQ(rows(target, QStringLiteral("SELECT count(*) FROM GraphSettings")), QStringList{"2"});
}

TEST_F(CsvTest, GraphSettingsOfAnIncompatibleFileAreRefused)
{
    loadCsv(writeCsv(QStringLiteral("x.csv"), {"Date,Time,X,Y", "05-Mar-2024,10:00:00,1,2"}));
    const QString source = file(QStringLiteral("x.mdb"));
    writeAll(source);
    loadCsv(writeCsv(QStringLiteral("y.csv"), {"Date,Time,A,B", "05-Mar-2024,10:00:00,1,2"}));
    const QString target = file(QStringLiteral("y.mdb"));
    writeAll(target);
    gGraphSettingsSource = source;
    CheckGraphSettingsSource();
    EXPECT_EQ(gGraphSettingsCompatible, 0);
    dialogs->answerMsgBox(Dialogs::vbOK);
    CopyGraphSettings();
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("File not compatable ")});
    EXPECT_EQ(rows(target, QStringLiteral("SELECT ParameterName FROM GraphSettings ORDER BY rowid")), (QStringList{"A", "B"}));
}

TEST_F(CsvTest, WrittenFileOpensAsADataFile)
{
    loadCsv(writeCsv(QStringLiteral("open.csv"), {"Date,Time,A,B", "05-Mar-2024,10:00:00,1,2"}));
    writeAll(file(QStringLiteral("open.mdb")));
    dbase::OpenDataFile(gMDBFileName);
    EXPECT_TRUE(dbase::State().m_MainCon->isOpen());
}

TEST(DateTexts, ReadAsTheWizardReadsThem)
{
    struct Case {
        const char *text;
        const char *shown; // "dd-mmm-yyyy hh:mm:ss", or "" for unreadable
    };
    const Case cases[] = {
        {"28-Feb-2024", "28-Feb-2024 00:00:00"}, {"2024-02-29", "29-Feb-2024 00:00:00"},
        {"28/02/2024", "28-Feb-2024 00:00:00"},  {"28.02.24", "28-Feb-2024 00:00:00"},
        {"5 March 2024", "05-Mar-2024 00:00:00"}, {"12:00", "30-Dec-1899 12:00:00"},
        {"1:05:00 PM", "30-Dec-1899 13:05:00"},  {"2024-02-28T23:59:59", "28-Feb-2024 23:59:59"},
        {"2023-02-29", ""},                      {"25:00:00", ""},
        {"abc", ""},                             {"", ""},
    };
    for (const Case &c : cases) {
        const auto v = ReadDateTime(QString::fromUtf8(c.text));
        EXPECT_EQ(v ? vb::FormatDate(*v, QStringLiteral("dd-mmm-yyyy hh:mm:ss")) : QString(), QString::fromUtf8(c.shown)) << c.text;
    }
}

} // namespace
