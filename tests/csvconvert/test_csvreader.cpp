// The CSV reader: what the header analysis refuses, line ends and a last line cut short, quoted
// fields and the program's own export read back, the text encoding, where each grid row stands
// in the file, and the wizard's refusals.

#include "csvconvert/dataexport.h"
#include "csvconvert/wizard.h"
#include "csvwizardfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

class CsvReaderTest : public CsvTest {
protected:
    void TearDown() override
    {
        DeleteDialogs();
        CsvTest::TearDown();
    }

    // The data rows of every page, each as its cells joined by "|".
    QStringList gridRows() const
    {
        QStringList out;
        for (int p = 0; p < grid.pageCount(); ++p)
            for (int r = 0; r < grid.rowCount(p); ++r)
                out << grid.row(p, r).join(QLatin1Char('|'));
        return out;
    }

    QList<qint64> gridLines() const
    {
        QList<qint64> out;
        for (int p = 0; p < grid.pageCount(); ++p)
            for (int r = 0; r < grid.rowCount(p); ++r)
                out << grid.fileLine(p, r);
        return out;
    }

    QStringList names() const
    {
        QStringList out;
        for (int k = 1; k <= gCSVColumnCount; ++k)
            out << gCSVColumnNames[k];
        return out;
    }

    // The error AnalyseHeader raises on the file, or none.
    std::optional<vb::VbError> analysisError(const QString &path)
    {
        gCSVFileName = path;
        try {
            AnalyseHeader();
        } catch (const vb::VbError &e) {
            return e;
        }
        return std::nullopt;
    }
};

QByteArray manyNames(int n)
{
    QByteArray header("Date,Time");
    for (int k = 1; k <= n; ++k)
        header += ",P" + QByteArray::number(k);
    return header;
}

// Files that cannot be converted are refused at the analysis, with a message that says why;
// files that can are not.
TEST_F(CsvReaderTest, AnalysisRefusesWhatCannotConvert)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *says; // part of the message; nullptr: accepted
    };
    const Case cases[] = {
        {"empty file", "", "The CSV file is empty"},
        {"blank first line", "\r\n05-Mar-2024,10:00:00,1\r\n", "Line 1 of the CSV file is empty"},
        // The separator is the one that gives every line the same fields; none here but the line.
        {"fields split on ;", "Date;Time;A;B\r\n05-Mar-2024;10:00:00;1;2\r\n", nullptr},
        {"fields split on |", "Date|Time|A|B\r\n05-Mar-2024|10:00:00|1|2\r\n", "no parameter column"},
        {"a time and nothing else", "10:00:00\r\n10:00:01\r\n", "no parameter column"},
        {"date and time only", "Date,Time,\r\n05-Mar-2024,10:00:00,\r\n", "no parameter column"},
        {"a time header", "Time,P1,P2\r\n10:00:00,1,2\r\n", "line 1 begins with \"Time\""},
        {"a date without a time", "Date,P1,P2\r\n05-Mar-2024,1,2\r\n", "but not \"Time\" in column 2: it has \"P1\""},
        // Names that clash can be renamed in step 3: they are refused when the data file is written.
        {"a name twice, case aside", "Date,Time,Temp,temp,Press\r\n", nullptr},
        {"two names alike after the naming rule", "Date,Time,Hook.Load,HookLoad\r\n", nullptr},
        {"the key column's name", "Date,Time,A,ID\r\n", nullptr},
        {"the time column's name again", "Date,Time,A,TIME,B\r\n", nullptr},
        {"an empty name beside its default", "Date,Time,,Parameter 1\r\n", nullptr},
        // The program's own export begins with its key column.
        {"the export's ID before Date and Time", "ID,Date,Time,A\r\n1,05-Mar-2024,10:00:00,1\r\n", nullptr},
        {"an ID column not followed by Date and Time", "ID,A,B\r\n1,2,3\r\n", "line 1 begins with \"ID\""},
        {"a header quote never closed", "Date,Time,\"A,B\r\n05-Mar-2024,10:00:00,1,2\r\n", "not closed"},
        {"more columns than a data file takes", manyNames(1998) + "\r\n", "1998 parameter columns; a data file takes at most 1997"},
        {"the most a data file takes, and a comment", manyNames(1997) + ",TheComment\r\n", nullptr},
        {"names that stay apart", "Date,Time,A,B,ID2,Dates,TheComment\r\n", nullptr},
        {"a name longer than a data-file column takes", "Date,Time,A," + QByteArray(256, 'x') + "\r\n",
         "Column 4 of the CSV file, \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\", has a name of 256 characters"},
        {"a name as long as a data-file column takes", "Date,Time,A," + QByteArray(255, 'x') + "\r\n", nullptr},
        // Without a header the first line's values are no names.
        {"repeated values in a headerless first line", "12:00:05,1.5,1.5\r\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<vb::VbError> error = analysisError(writeBytes(QStringLiteral("refused.csv"), c.bytes));
        if (!c.says) {
            EXPECT_FALSE(error) << error->description().toStdString();
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), kErrCsvRefused) << error->description().toStdString();
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.says))) << error->description().toStdString();
    }
}

// The field count is known from the commas, so a header of a million commas is refused at once
// without a name being split off.
TEST_F(CsvReaderTest, HugeHeaderOverflowsBeforeItIsSplit)
{
    const std::optional<vb::VbError> error =
        analysisError(writeBytes(QStringLiteral("commas.csv"), "Date,Time," + QByteArray(1 << 20, ',') + "A\r\n"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), vb::ErrOverflow);
    EXPECT_EQ(gCSVColumnCount, 0);
}

// Lines end with CR LF, LF or CR, mixed or not; blank lines count as lines but hold no row; the
// last line needs no line end.
TEST_F(CsvReaderTest, LinesSplitOnEveryLineEnd)
{
    const QByteArray lines[] = {"Date,Time,A,B", "05-Mar-2024,10:00:00,1,2", "", "05-Mar-2024,10:00:01,3,4"};
    struct Case {
        const char *what;
        std::vector<QByteArray> ends; // after lines 1 to 4
    };
    const Case cases[] = {
        {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n"}},
        {"LF", {"\n", "\n", "\n", "\n"}},
        {"CR", {"\r", "\r", "\r", "\r"}},
        {"mixed", {"\r", "\n", "\r\n", "\r"}},
        {"no end after the last line", {"\r", "\r", "\r", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes;
        for (int i = 0; i < 4; ++i)
            bytes += lines[i] + c.ends[std::size_t(i)];
        grid.clear();
        loadCsv(writeBytes(QStringLiteral("ends.csv"), bytes));
        EXPECT_EQ(names(), (QStringList{"A", "B"}));
        EXPECT_EQ(gridRows(), (QStringList{"05-Mar-2024|10:00:00|1|2", "05-Mar-2024|10:00:01|3|4"}));
        EXPECT_EQ(gridLines(), (QList<qint64>{2, 4}));
        EXPECT_TRUE(grid.leftOut().isEmpty());
    }

    // A file without a header, CR only: the first line is one reading, not the whole file.
    grid.clear();
    loadCsv(writeBytes(QStringLiteral("headerless.csv"), "10:00:00,1\r10:00:01,2\r"));
    EXPECT_EQ(gCSVColumnCount, 1);
    EXPECT_EQ(gridRows(), (QStringList{"10:00:00|1", "10:00:01|2"}));

    // The job start date is the first data line's date, also with CR alone.
    gCSVFileName = copyFixture("cr-only.csv");
    AnalyseHeader();
    EXPECT_EQ(FirstDataField(), QStringLiteral("05-Mar-2024"));
    grid.clear();
    ASSERT_TRUE(grid.load());
    EXPECT_EQ(gridLines(), (QList<qint64>{2, 4}));
}

// Records read alike wherever they fall against the reader's blocks of 256 KiB: every line end,
// quoted fields that hold separators and line breaks, blank lines, empty fields at the end, a last
// separator, and a CR LF split between two blocks. What each record must give comes from how the
// file was written.
TEST_F(CsvReaderTest, RecordsReadAlikeAcrossTheReadersBlocks)
{
    struct Expected {
        QByteArray bytes;
        qint64 fields = 0, startLine = 0;
        bool endsWithComma = false;
        qint64 filled = 0; // fields up to the last that holds anything
    };
    std::vector<Expected> want;
    QByteArray file;
    qint64 line = 1;
    const auto add = [&](const QByteArray &bytes, qint64 fields, qint64 filled, qint64 breaksInside, const QByteArray &end) {
        want.push_back({bytes, fields, line, bytes.endsWith(',') && fields > 1, filled});
        file += bytes + end;
        line += breaksInside + 1;
    };
    // A CR at the last byte of the first block and its LF at the first of the second.
    add(QByteArray(256 * 1024 - 1, 'x'), 1, 1, 0, "\r\n");
    QRandomGenerator rng(20261216);
    const char *const ends[] = {"\r\n", "\n", "\r"};
    while (file.size() < 900 * 1024) {
        QByteArray bytes;
        qint64 fields = 1 + qint64(rng.bounded(30)), breaks = 0, filled = 0;
        // A run of empty fields at the end of some records, as spreadsheets write a row shorter than the sheet.
        const qint64 emptyTail = rng.bounded(4) == 0 ? qint64(rng.bounded(int(fields))) : 0;
        for (qint64 f = 0; f < fields; ++f) {
            if (f > 0)
                bytes += ',';
            const int kind = f >= fields - emptyTail ? 1 : int(rng.bounded(12));
            if (kind == 0) {
                bytes += "\"a,b\r\nc\"\"d\"";
                ++breaks;
            } else if (kind > 1) {
                bytes += QByteArray::number(rng.bounded(100000) * 0.125, 'f', int(rng.bounded(4)));
            }
            if (kind != 1)
                filled = f + 1;
        }
        if (bytes.isEmpty()) {
            bytes = "0"; // an empty line is no record
            filled = 1;
        }
        const char *end = ends[rng.bounded(3)];
        add(bytes, fields, filled, breaks, end);
        // A blank line: the same line end again.
        if (rng.bounded(20) == 0) {
            file += end;
            ++line;
        }
    }
    TextRecords::CsvRecordReader reader(writeBytes(QStringLiteral("blocks.csv"), file));
    QByteArray got;
    for (const Expected &w : want) {
        SCOPED_TRACE(w.startLine);
        ASSERT_TRUE(reader.next(&got));
        ASSERT_EQ(got, w.bytes);
        EXPECT_EQ(reader.fields(), w.fields);
        EXPECT_EQ(reader.startLine(), w.startLine);
        EXPECT_EQ(reader.endsWithComma(), w.endsWithComma);
        EXPECT_EQ(reader.filled(), w.filled);
        EXPECT_TRUE(reader.ended());
        EXPECT_FALSE(reader.unclosedQuote());
    }
    EXPECT_FALSE(reader.next(&got));
    EXPECT_EQ(reader.line(), line);
}

// A last line without a line end that is short of fields was cut off while the file was being
// written: it is left out and said so, not stored with a guessed time and zeros.
TEST_F(CsvReaderTest, LastLineCutShortIsLeftOutAndTold)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList rows;
        const char *told; // part of leftOut(); "" when nothing is left out
    };
    const Case cases[] = {
        {"a time cut short", "Date,Time,A,B\r\n05-Mar-2024,10:00:00,1,2\r\n05-Mar-2024,10:00:0", {"05-Mar-2024|10:00:00|1|2"},
         "Line 3 of the CSV file, the last, ends early: it has 2 of the 4 fields"},
        {"without a header", "10:00:00,1,2\n10:00:01,1", {"10:00:00|1|2"}, "Line 2 of the CSV file"},
        {"a whole last line without its end", "10:00:00,1,2\n10:00:01,1,2", {"10:00:00|1|2", "10:00:01|1|2"}, ""},
        {"a short line with its end", "10:00:00,1,2\n10:00:01,1\n", {"10:00:00|1|2", "10:00:01|1|"}, ""},
        {"a quote never closed", "Date,Time,A,B\r\n05-Mar-2024,10:00:00,1,2\r\n05-Mar-2024,10:00:01,\"3,4\r\n05-Mar-2024,10:00:02,5,6\r\n",
         {"05-Mar-2024|10:00:00|1|2"}, "A quoted field on line 3 of the CSV file is not closed before the end of the file: lines 3 to 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.clear();
        loadCsv(writeBytes(QStringLiteral("cut.csv"), c.bytes));
        EXPECT_EQ(gridRows(), c.rows);
        if (*c.told)
            EXPECT_TRUE(grid.leftOut().contains(QString::fromUtf8(c.told))) << grid.leftOut().toStdString();
        else
            EXPECT_TRUE(grid.leftOut().isEmpty()) << grid.leftOut().toStdString();
    }

    // Nothing of the cut line reaches the data file.
    grid.clear();
    loadCsv(copyFixture("cut-last.csv"));
    writeAll(file(QStringLiteral("cut.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time, A, B FROM logData ORDER BY ID")),
              QStringList{"2024-03-05|10:00:00|1|2"});
}

// A field in quotes is one field: commas, doubled quotes and line breaks inside it are its text.
TEST_F(CsvReaderTest, QuotedFieldsAreReadWhole)
{
    loadCsv(copyFixture("quoted.csv"));
    EXPECT_EQ(names(), (QStringList{"Flow, in", "Out", "TheComment"}));
    EXPECT_EQ(gridRows(), (QStringList{"05-Mar-2024|10:00:00|1|2|tripped, then pulled", "05-Mar-2024|10:00:01|3|4|the \"new\" bit",
                                       "05-Mar-2024|10:00:02|5|6|first line\r\nsecond line\r\nthird, last",
                                       "05-Mar-2024|10:00:03|7|8|plain \"as is\""}));
    // The row after the three-line comment begins on line 7.
    EXPECT_EQ(gridLines(), (QList<qint64>{2, 3, 4, 7}));
    writeAll(file(QStringLiteral("quoted.mdb")));
    EXPECT_EQ(columns(gMDBFileName, QStringLiteral("logData")), (QStringList{"ID", "Date", "Time", "Flow, in", "Out"}));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Comments FROM SummaryReport ORDER BY rowid")),
              (QStringList{"tripped, then pulled", "the \"new\" bit", "first line\r\nsecond line\r\nthird, last", "plain \"as is\""}));
}

// Pages begin at a record, never inside a quoted field's line break: with 1,000 columns a page
// holds 298 rows, each here two lines long.
TEST_F(CsvReaderTest, PagesStartAtRecordsNotInsideQuotes)
{
    QByteArray bytes = manyNames(1000) + "\r\n";
    for (int i = 0; i < 300; ++i)
        bytes += "05-Mar-2024,10:00:00,\"row " + QByteArray::number(i) + "\r\nnext line\"\r\n";
    loadCsv(writeBytes(QStringLiteral("pages.csv"), bytes));
    ASSERT_EQ(RowsPerPage(1000), 298);
    ASSERT_EQ(grid.pageCount(), 2);
    EXPECT_EQ(grid.rowCount(0), 298);
    EXPECT_EQ(grid.rowCount(1), 2);
    EXPECT_EQ(grid.row(1, 0).value(2), QStringLiteral("row 298\r\nnext line"));
    EXPECT_EQ(grid.fileLine(1, 0), 2 + 2 * 298);
    EXPECT_EQ(grid.fileLine(0, 297), 2 + 2 * 297);
}

// The program's own export reads back: a comment with a comma, a quote and a line break comes
// back whole once the exported comment column is named the comment column again.
TEST_F(CsvReaderTest, OwnExportConvertsBack)
{
    loadCsv(writeCsv(QStringLiteral("orig.csv"), {"Date,Time,A,TheComment", "05-Mar-2024,10:00:00,1.5,x", "05-Mar-2024,10:00:01,2.5,y"}));
    const QString original = file(QStringLiteral("orig.mdb"));
    writeAll(original);
    const QString comment = QStringLiteral("pulled, then \"reamed\"\nback to bottom");
    {
        db::Connection con;
        con.open(original, db::OpenMode::ReadWrite);
        con.execute(QStringLiteral("UPDATE SummaryReport SET Comments = ? WHERE Time = '10:00:01'"), {comment});
    }
    const QString exported = file(QStringLiteral("exported.csv"));
    {
        db::Connection con;
        con.open(original, db::OpenMode::ReadOnly);
        ASSERT_TRUE(DataExport::WriteCsv(con, DataExport::QueryOf(DataExport::kModeSummaryToCsv),
                                         {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("A"), QStringLiteral("Comments")},
                                         exported));
    }
    grid.clear();
    loadCsv(exported);
    ASSERT_EQ(names(), (QStringList{"A", "Comments"}));
    gCSVColumnNames[2] = kCommentHeader;
    grid.RefreshHeader();
    writeAll(file(QStringLiteral("back.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time, A, Comments FROM SummaryReport ORDER BY rowid")),
              rows(original, QStringLiteral("SELECT Date, Time, A, Comments FROM SummaryReport ORDER BY rowid")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Comments FROM SummaryReport WHERE Time = '10:00:01'")), QStringList{comment});
}

// A file that is not valid UTF-8 is read as Windows-1252, its header and every page alike, even
// when the first byte that is not UTF-8 lies far down the file.
TEST_F(CsvReaderTest, TextIsUtf8OrElseWindows1252)
{
    struct Case {
        const char *what;
        QString path;
    };
    QByteArray late = "Date,Time,Temp \xB0" "C,TheComment\r\n";
    for (int i = 0; i < 20000; ++i)
        late += "05-Mar-2024,10:00:00,21.5,filler to push the last line past the first blocks\r\n";
    late += "05-Mar-2024,10:00:01,21.6,R\xFChrwerk an\r\n";
    const Case cases[] = {
        {"Windows-1252", copyFixture("cp1252.csv")},
        {"UTF-8 with its byte-order mark",
         writeBytes(QStringLiteral("utf8.csv"), "\xEF\xBB\xBF" + QStringLiteral("Date,Time,Temp °C,Druck,TheComment\r\n"
                                                                                 "05-Mar-2024,10:00:00,21.5,1.2,Rührwerk an\r\n"
                                                                                 "05-Mar-2024,10:00:01,21.6,1.3,Preis 5 €\r\n")
                                                                      .toUtf8())},
        {"a byte that is not UTF-8 far down", writeBytes(QStringLiteral("late.csv"), late)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.clear();
        loadCsv(c.path);
        EXPECT_EQ(names().value(0), QStringLiteral("Temp °C"));
        const int lastPage = grid.pageCount() - 1;
        const QStringList &first = grid.row(0, 0);
        const QStringList &last = grid.row(lastPage, grid.rowCount(lastPage) - 1);
        if (names().size() == 3) {
            EXPECT_EQ(first.last(), QStringLiteral("Rührwerk an"));
            EXPECT_EQ(last.last(), QStringLiteral("Preis 5 €"));
        } else {
            EXPECT_EQ(last.last(), QStringLiteral("Rührwerk an"));
        }
    }

    // The comment reaches the data file as read.
    grid.clear();
    loadCsv(copyFixture("cp1252.csv"));
    writeAll(file(QStringLiteral("cp1252.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Comments FROM SummaryReport ORDER BY rowid")),
              (QStringList{"Rührwerk an", "Preis 5 €"}));
}

// Every grid row knows the file line it came from: the header is line 1, blank lines count, and
// deleting a row moves the rows after it up without changing their lines.
TEST_F(CsvReaderTest, RowsKnowTheirFileLine)
{
    loadCsv(writeCsv(QStringLiteral("lines.csv"),
                     {"Date,Time,A", "05-Mar-2024,10:00:00,1", "", "05-Mar-2024,10:00:01,2", "05-Mar-2024,10:00:02,3"}));
    ASSERT_EQ(grid.rowCount(0), 3);
    EXPECT_EQ(gridLines(), (QList<qint64>{2, 4, 5}));
    ASSERT_TRUE(grid.deleteRow(0, 1));
    EXPECT_EQ(grid.fileLine(0, 1), 5);
    ASSERT_TRUE(grid.deleteRow(0, 0));
    EXPECT_EQ(grid.fileLine(0, 0), 5);

    // Without a header the first line is line 1.
    grid.clear();
    loadCsv(writeCsv(QStringLiteral("nohead.csv"), {"10:00:00,1", "10:00:01,2"}));
    EXPECT_EQ(gridLines(), (QList<qint64>{1, 2}));
}

// Step 2 tells why a file cannot be converted and goes no further; a file that can, goes on.
TEST_F(CsvReaderTest, StepTwoRefusesWithAMessageAndNoNext)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *says; // nullptr: no message, "Next >>" enabled
    };
    const Case cases[] = {
        {"empty file", "", "The CSV file is empty"},
        {"a time header", "Time,P1,P2\r\n10:00:00,1,2\r\n", "line 1 begins with \"Time\""},
        {"a name twice, mended in step 3", "Date,Time,Temp,temp,Press\r\n05-Mar-2024,10:00:00,1,2,3\r\n", nullptr},
        {"a good file", "Date,Time,Temp,Press\r\n05-Mar-2024,10:00:00,1,2\r\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        gCSVFileName = writeBytes(QStringLiteral("step2.csv"), c.bytes);
        if (c.says)
            dialogs->answerMsgBox(Dialogs::vbOK);
        DataFileInfo info;
        EXPECT_EQ(info.Command2->isEnabled(), c.says == nullptr);
        if (c.says) {
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_TRUE(dialogs->messages()[0].contains(QString::fromUtf8(c.says))) << dialogs->messages()[0].toStdString();
            EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbExclamation);
        } else {
            EXPECT_TRUE(dialogs->messages().isEmpty());
        }
    }
}

// Step 3: a last line cut short is told before the grid shows; renaming refuses names that
// would share a data-file column and keeps the dialog open until they are mended.
TEST_F(CsvReaderTest, StepThreeTellsWhatIsLeftOutAndRefusesClashingNames)
{
    gCSVFileName = copyFixture("cut-last.csv");
    AnalyseHeader();
    dialogs->answerMsgBox(Dialogs::vbOK);
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("Line 3 of the CSV file, the last, ends early")));
    EXPECT_EQ(view->model->rowCount(), 1);
    EXPECT_EQ(view->Text1->text(), QStringLiteral("05-Mar-2024"));

    dialogs->clear();
    view->cmdRename_Click();
    RenameFields *rename = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *r = qobject_cast<RenameFields *>(w); r && r->isVisible())
            rename = r;
    ASSERT_NE(rename, nullptr);
    QPointer<RenameFields> alive(rename);
    struct Case {
        const char *first;
        const char *second;
        const char *says; // nullptr: taken
    };
    const Case cases[] = {
        {"Hook.Load", "HookLoad", "Columns 3 and 4 of the CSV file, \"Hook.Load\" and \"HookLoad\""},
        {"time", "B", "Column 3 of the CSV file, \"time\""},
        {"Hook.Load", "Torque", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        dialogs->clear();
        rename->Text1[0]->setText(QString::fromUtf8(c.first));
        rename->Text1[1]->setText(QString::fromUtf8(c.second));
        if (c.says)
            dialogs->answerMsgBox(Dialogs::vbOK);
        rename->Command1_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.says) {
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_TRUE(dialogs->messages()[0].contains(QString::fromUtf8(c.says))) << dialogs->messages()[0].toStdString();
            EXPECT_TRUE(alive && alive->isVisible());
            EXPECT_EQ(names(), (QStringList{"A", "B"}));
        } else {
            EXPECT_TRUE(dialogs->messages().isEmpty());
            EXPECT_TRUE(!alive || !alive->isVisible());
            EXPECT_EQ(names(), (QStringList{"Hook.Load", "Torque"}));
        }
    }
    delete view;
}

} // namespace
