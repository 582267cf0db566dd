// Writing the data file from the wizard's grid: a target that is the CSV file itself, rows that
// cannot be read (where they are, Retry and Cancel), the schema, and the first step's window
// going away with the focus in its path box.

#include "csvconvert/wizard.h"
#include "csvwizardfixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <unistd.h>

// Texts in failure reports as text.
using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


QString endedWithErrors(bool stopped, int written, int skipped)
{
    return (stopped ? QStringLiteral("The conversion ended with errors: the data file holds the rows written before them.")
                    : QStringLiteral("The conversion ended with errors.")) +
           QStringLiteral("\nRows written: %1. Rows skipped: %2.").arg(written).arg(skipped);
}

class CsvWriterTest : public CsvWizardTest {
protected:
    // The box asked about a row that cannot be read.
    static QString badRowBox(const QString &description)
    {
        return description + QStringLiteral("\n\nStop writing: the writing ends at this row. Skip this row: it is left out and "
                                            "the writing goes on. Skip every such row: this row and every further row that cannot "
                                            "be read are left out without asking.");
    }

    static QString badCell(const QString &text, int line, int column, const QString &header)
    {
        const bool date = header.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0;
        return QStringLiteral("Line %1 of the CSV file, column %2 (%3): \"%4\" cannot be read as a %5.")
            .arg(line)
            .arg(column)
            .arg(header, text, date ? QStringLiteral("date") : QStringLiteral("time"));
    }
};

// Writing over the CSV would delete it and then read its next page from the new data file.
TEST_F(CsvWriterTest, TheCsvFileIsNeverTheDataFile)
{
    struct Case {
        const char *what;
        const char *csvName;
        std::function<QString(const QString &csv)> target; // made by the case, beside the CSV
    };
    const Case cases[] = {
        {"the file itself", "self.csv", [](const QString &csv) { return csv; }},
        {"another spelling of its path", "spelt.csv",
         [](const QString &csv) { return QFileInfo(csv).path() + QStringLiteral("/./") + QFileInfo(csv).fileName(); }},
        {"a symbolic link to it", "sym.csv",
         [this](const QString &csv) {
             const QString link = file(QStringLiteral("sym.mdb"));
             EXPECT_TRUE(QFile::link(csv, link));
             return link;
         }},
        {"a hard link to it", "hard.csv",
         [this](const QString &csv) {
             const QString link = file(QStringLiteral("hard.mdb"));
             EXPECT_EQ(::link(QFile::encodeName(csv).constData(), QFile::encodeName(link).constData()), 0);
             return link;
         }},
        {"the data file whose journal it would be", "j.mdb-journal",
         [this](const QString &) { return file(QStringLiteral("j.mdb")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString csv = writeCsv(QString::fromLatin1(c.csvName),
                                     {"Date,Time,A", "05-Mar-2024,10:00:00,1", "05-Mar-2024,10:00:01,2"});
        const QByteArray before = bytesOf(csv);
        ViewData *view = openWizardOn(csv);
        ASSERT_NE(view, nullptr);
        const QString proposed = gMDBFileName;
        const QString target = c.target(csv);
        dialogs->clear();
        dialogs->answerSave(target);
        dialogs->answerMsgBox(Dialogs::vbOK);
        view->cmdCreate_Click();
        EXPECT_EQ(dialogs->messages(), QStringList{"The data file cannot be the CSV file being converted: " + target});
        EXPECT_EQ(bytesOf(csv), before);
        EXPECT_EQ(gMDBFileName, proposed);
        EXPECT_FALSE(QApplication::overrideCursor());
        delete view;
        gMDBFileName.clear();
    }
}

// A data file named as the journal or write-ahead log of a file there would be deleted or misread
// by that database's next open: it is refused, and nothing is made.
TEST_F(CsvWriterTest, ADataFileNamedAsAnotherDatabasesJournalIsRefused)
{
    const QString csv = writeCsv(QStringLiteral("side.csv"), {"Date,Time,A", "05-Mar-2024,10:00:00,1"});
    const QString rig = file(QStringLiteral("rig.mdb"));
    {
        QFile f(rig);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept as it is");
    }
    for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        SCOPED_TRACE(suffix.toStdString());
        ViewData *view = openWizardOn(csv);
        ASSERT_NE(view, nullptr);
        const QString target = rig + suffix;
        dialogs->clear();
        dialogs->answerSave(target);
        dialogs->answerMsgBox(Dialogs::vbOK);
        view->cmdCreate_Click();
        EXPECT_EQ(dialogs->messages(),
                  QStringList{QStringLiteral("%1 has the name of a file SQLite keeps beside %2 (its journal or write-ahead log): the next "
                                             "open of %2 would delete it or read it as its own. Choose another name.")
                                  .arg(target, rig)});
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(bytesOf(rig), QByteArray("kept as it is"));
        delete view;
        gMDBFileName.clear();
    }
}

// A cell that cannot be read names the file line (the header and blank lines counted) and the
// column it is in.
TEST_F(CsvWriterTest, ABadCellNamesItsLineAndColumn)
{
    struct Case {
        const char *what;
        QStringList lines;
        int deleteRow; // a grid row deleted before writing, or -1
        QString description;
    };
    const Case cases[] = {
        {"a time out of range", {"Date,Time,A", "05-Mar-2024,10:00:00,1", "05-Mar-2024,10:61:00,2"}, -1,
         badCell(QStringLiteral("10:61:00"), 3, 2, QStringLiteral("Time"))},
        {"a date that does not exist, after a blank line",
         {"DATE,TIME,A", "05-Mar-2024,10:00:00,1", "", "31-Feb-2024,10:00:01,2"}, -1,
         badCell(QStringLiteral("31-Feb-2024"), 4, 1, QStringLiteral("DATE"))},
        {"a header line repeated in the data", {"Date,Time,A", "05-Mar-2024,10:00:00,1", "Date,Time,A"}, -1,
         badCell(QStringLiteral("Date"), 3, 1, QStringLiteral("Date"))},
        {"a time that is not one, without a date column", {"10:00:00,1", "10:00:01,2", "ab:cd:ef,3"}, -1,
         badCell(QStringLiteral("ab:cd:ef"), 3, 1, QStringLiteral("Time"))},
        {"a long cell, cut in the message", {"Date,Time,A", "05-Mar-2024," + QString(60, QLatin1Char('x')) + ",1"}, -1,
         badCell(QString(40, QLatin1Char('x')) + QStringLiteral("..."), 2, 2, QStringLiteral("Time"))},
        {"a row deleted before it", {"Date,Time,A", "05-Mar-2024,10:00:00,1", "05-Mar-2024,10:00:01,2", "05-Mar-2024,9:99,3"}, 1,
         badCell(QStringLiteral("9:99"), 4, 2, QStringLiteral("Time"))},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.clear();
        loadCsv(writeCsv(QStringLiteral("cell%1.csv").arg(n), c.lines));
        if (c.deleteRow >= 0) {
            ASSERT_TRUE(grid.deleteRow(0, c.deleteRow));
        }
        gJobStartDate = QStringLiteral("05-Mar-2024");
        gMDBFileName = file(QStringLiteral("cell%1.mdb").arg(n++));
        ASSERT_TRUE(CreateMDBSchema());
        QString seen;
        try {
            WriteLogDataFromGrid(grid, 0);
        } catch (const vb::VbError &e) {
            seen = e.description();
            EXPECT_EQ(e.number(), vb::ErrTypeMismatch);
        }
        EXPECT_EQ(seen, c.description);
    }
}

// Retry passes over the bad row alone and the rest of its page is written; Abort stops at it and
// the file holds the rows (and comments) before it; Ignore passes over it and every later bad row
// without asking again. The closing box counts them.
TEST_F(CsvWriterTest, RetrySkipsTheBadRowIgnoreSkipsAllAbortStops)
{
    const QStringList dated{
        "Date,Time,A,TheComment",
        "05-Mar-2024,10:00:00,1,Trip",
        "05-Mar-2024,10:00:01,2,",
        "Date,Time,A,TheComment", // line 4: a second header
        "05-Mar-2024,10:00:03,4,Circ",
        "05-Mar-2024,10:61:00,5,Ream", // line 6
        "05-Mar-2024,10:00:05,6,Pull",
    };
    const QString bad4 = badCell(QStringLiteral("Date"), 4, 1, QStringLiteral("Date"));
    const QString bad6 = badCell(QStringLiteral("10:61:00"), 6, 2, QStringLiteral("Time"));
    struct Case {
        const char *what;
        QStringList lines;
        QList<int> answers; // to the bad rows' boxes
        QStringList messages;
        QStringList logRows;     // Date|Time|value
        QStringList commentRows; // Date|Time|Comments
    };
    const Case cases[] = {
        {"Retry at both",
         dated,
         {Dialogs::vbRetry, Dialogs::vbRetry},
         {badRowBox(bad4), badRowBox(bad6), kGraphQuestion, endedWithErrors(false, 4, 2)},
         {"2024-03-05|10:00:00|1", "2024-03-05|10:00:01|2", "2024-03-05|10:00:03|4", "2024-03-05|10:00:05|6"},
         {"2024-03-05|10:00:00|Trip", "2024-03-05|10:00:03|Circ", "2024-03-05|10:00:05|Pull"}},
        {"Ignore at the first",
         dated,
         {Dialogs::vbIgnore},
         {badRowBox(bad4), kGraphQuestion, endedWithErrors(false, 4, 2)},
         {"2024-03-05|10:00:00|1", "2024-03-05|10:00:01|2", "2024-03-05|10:00:03|4", "2024-03-05|10:00:05|6"},
         {"2024-03-05|10:00:00|Trip", "2024-03-05|10:00:03|Circ", "2024-03-05|10:00:05|Pull"}},
        {"Abort at the first",
         dated,
         {Dialogs::vbAbort},
         {badRowBox(bad4), endedWithErrors(true, 2, 0)},
         {"2024-03-05|10:00:00|1", "2024-03-05|10:00:01|2"},
         {"2024-03-05|10:00:00|Trip"}},
        {"the box closed without a choice",
         dated,
         {Dialogs::ClosedAnswer(Dialogs::vbAbortRetryIgnore)},
         {badRowBox(bad4), endedWithErrors(true, 2, 0)},
         {"2024-03-05|10:00:00|1", "2024-03-05|10:00:01|2"},
         {"2024-03-05|10:00:00|Trip"}},
        {"Retry, then Abort",
         dated,
         {Dialogs::vbRetry, Dialogs::vbAbort},
         {badRowBox(bad4), badRowBox(bad6), endedWithErrors(true, 3, 1)},
         {"2024-03-05|10:00:00|1", "2024-03-05|10:00:01|2", "2024-03-05|10:00:03|4"},
         {"2024-03-05|10:00:00|Trip", "2024-03-05|10:00:03|Circ"}},
        // The row passed over does not move the running date: 00:00:01 follows 23:59:58.
        {"Retry without a date column",
         {"23:59:58,1", "99:99:99,2", "00:00:01,3"},
         {Dialogs::vbRetry},
         {badRowBox(badCell(QStringLiteral("99:99:99"), 2, 1, QStringLiteral("Time"))), kGraphQuestion, endedWithErrors(false, 2, 1)},
         {"2024-02-28|23:59:58|1", "2024-02-29|00:00:01|3"},
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewData *view = openWizardOn(writeCsv(QStringLiteral("rows%1.csv").arg(n), c.lines));
        ASSERT_NE(view, nullptr);
        if (view->Text1->isEnabled())
            view->Text1->setText(QStringLiteral("28-Feb-2024"));
        const QString mdb = file(QStringLiteral("rows%1.mdb").arg(n++));
        dialogs->clear();
        dialogs->answerSave(mdb);
        for (int a : c.answers)
            dialogs->answerMsgBox(a);
        if (c.messages.contains(kGraphQuestion))
            dialogs->answerMsgBox(Dialogs::vbNo);
        dialogs->answerMsgBox(Dialogs::vbOK);
        view->cmdCreate_Click();
        EXPECT_EQ(dialogs->messages(), c.messages);
        const QString value = columns(mdb, QStringLiteral("logData")).value(3);
        EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time, \"%1\" FROM logData ORDER BY ID").arg(value)), c.logRows);
        EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time, Comments FROM SummaryReport ORDER BY rowid")), c.commentRows);
        // The (Date, Time) index, built after the rows, is there however the writing ended.
        EXPECT_EQ(rows(mdb, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'logData'")),
                  QStringList{QStringLiteral("CREATE INDEX \"logDataDateTime\" ON \"logData\" (\"Date\", \"Time\")")});
        EXPECT_FALSE(QApplication::overrideCursor());
        delete view;
        gMDBFileName.clear();
    }
}

// The tables are made whole, up to SQLite's 2,000 columns; more are refused before a file is made,
// and a failing step says what failed.
TEST_F(CsvWriterTest, SchemaTakesAllColumnsAtOnceOrRefusesBeforeMakingTheFile)
{
    const auto setColumns = [](int count, bool comment) {
        gCSVDateHeader = QStringLiteral("Date");
        gCSVTimeHeader = QStringLiteral("Time");
        gCSVColumnCount = std::int16_t(count);
        gCSVColumnNames.ReDim(0, count);
        for (int k = 1; k <= count; ++k)
            gCSVColumnNames[k] = QStringLiteral("P%1").arg(k);
        if (comment)
            gCSVColumnNames[count] = kCommentHeader;
    };
    const QString tooMany = QStringLiteral("The CSV file has 1998 parameter columns; a data file takes at most 1997.");
    struct Case {
        const char *what;
        int columns;
        bool comment;
        bool exists; // the data file is there before
        bool made;
        QStringList messages;
        int logColumns; // of the file afterwards, -1 when there is no file
    };
    const Case cases[] = {
        {"1,309 columns", 1309, false, false, true, {}, 1312},
        {"the most a table takes, and a comment column", 1998, true, false, true, {}, 2000},
        {"one column too many", 1998, false, false, false, {" Line 10\n" + tooMany}, -1},
        {"a file that exists already", 2, false, true, false, {" Line 40\nThe data file exists already: "}, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setColumns(c.columns, c.comment);
        gMDBFileName = file(QStringLiteral("schema%1.mdb").arg(n++));
        if (c.exists)
            writeCsv(QFileInfo(gMDBFileName).fileName(), {QStringLiteral("kept")});
        const QByteArray before = bytesOf(gMDBFileName);
        dialogs->clear();
        // Retry cannot go on without the file.
        for (int i = 0; i < c.messages.size(); ++i)
            dialogs->answerMsgBox(Dialogs::vbRetry);
        EXPECT_EQ(CreateMDBSchema(), c.made);
        EXPECT_EQ(FinishDataFile(), c.made);
        QStringList seen = dialogs->messages();
        if (c.exists && !seen.isEmpty())
            seen[0].remove(gMDBFileName);
        EXPECT_EQ(seen, c.messages);
        if (c.exists) {
            EXPECT_EQ(bytesOf(gMDBFileName), before);
        } else if (c.logColumns < 0) {
            EXPECT_FALSE(QFile::exists(gMDBFileName));
        } else {
            EXPECT_EQ(columns(gMDBFileName, QStringLiteral("logData")).size(), c.logColumns);
            EXPECT_EQ(columns(gMDBFileName, QStringLiteral("SummaryReport")).size(), c.logColumns);
        }
    }

    // The wizard refuses such a CSV before it asks for the data file.
    ViewData *view = openWizardOn(writeCsv(QStringLiteral("wide.csv"), {"Date,Time,A", "05-Mar-2024,10:00:00,1"}));
    ASSERT_NE(view, nullptr);
    setColumns(1998, false);
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{tooMany});
}

// Whether this process still has the file open.
bool heldOpen(const QString &path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == wanted)
            return true;
    return false;
}

// A new file keeps its (Date, Time) index and its rollback journal, and is let go, however the
// writing ends: after the last page, or when a page's comments fail and the user stops there or
// goes on.
TEST_F(CsvWriterTest, TheIndexIsThereAndTheFileLetGoHoweverTheWritingEnds)
{
    QStringList lines{QStringLiteral("Date,Time,P1,P2,TheComment")};
    const int rowCount = 2 * RowsPerPage(3) + 10;
    for (int r = 0; r < rowCount; ++r)
        lines << QStringLiteral("%1-Mar-2024,%2:%3:%4,%5,1.5,%6")
                     .arg(5 + r / 86400, 2, 10, QLatin1Char('0'))
                     .arg(r / 3600 % 24, 2, 10, QLatin1Char('0'))
                     .arg(r / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(r % 60, 2, 10, QLatin1Char('0'))
                     .arg(r)
                     .arg(r % 1000 == 0 ? QStringLiteral("Trip %1").arg(r) : QString());
    loadCsv(writeCsv(QStringLiteral("pages.csv"), lines));
    ASSERT_EQ(grid.pageCount(), 3);
    struct Case {
        const char *what;
        bool commentsFail; // the summary table has lost its comment column
        bool goOn;         // after the failure, as Retry does
        int logRows;
    };
    const Case cases[] = {
        {"every page", false, true, rowCount},
        {"the comments fail, and the writing stops", true, false, RowsPerPage(3)},
        {"the comments fail, and the writing goes on", true, true, rowCount},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gMDBFileName = file(QStringLiteral("pages%1.mdb").arg(n++));
        ASSERT_TRUE(CreateMDBSchema());
        WriteDefaultGraphSettings();
        if (c.commentsFail) {
            db::Connection con;
            con.open(WrittenFile(), db::OpenMode::ReadWrite);
            con.exec(QStringLiteral("DROP TABLE SummaryReport"));
            con.exec(QStringLiteral("CREATE TABLE SummaryReport (Date TEXT, Time TEXT, P1 REAL, P2 REAL)"));
        }
        for (int p = 0; p < grid.pageCount(); ++p) {
            ASSERT_TRUE(WriteLogDataFromGrid(grid, p));
            if (!c.commentsFail) {
                WriteSummaryFromComments(grid, p);
                continue;
            }
            EXPECT_THROW(WriteSummaryFromComments(grid, p), vb::VbError);
            if (!c.goOn)
                break;
        }
        ASSERT_TRUE(FinishDataFile());
        EXPECT_FALSE(heldOpen(gMDBFileName));
        EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT COUNT(*), MIN(ID), MAX(ID), SUM(P1) FROM logData")),
                  QStringList{QStringLiteral("%1|1|%1|%2").arg(c.logRows).arg(qint64(c.logRows) * (c.logRows - 1) / 2)});
        EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'logData'")),
                  QStringList{QStringLiteral("CREATE INDEX \"logDataDateTime\" ON \"logData\" (\"Date\", \"Time\")")});
        EXPECT_EQ(rows(gMDBFileName, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        // The header's read and write versions: 1, a rollback journal, as ever; none is left.
        EXPECT_EQ(bytesOf(gMDBFileName).mid(18, 2), QByteArray("\x01\x01", 2));
        EXPECT_FALSE(QFile::exists(gMDBFileName + QStringLiteral("-journal")));
        if (!c.commentsFail) {
            EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT COUNT(*) FROM SummaryReport WHERE Comments LIKE 'Trip %'")),
                      QStringList{QString::number((rowCount + 999) / 1000)});
        }
    }
}

// Closing the first step hides it, which takes the focus from the path box: its lost-focus handler
// must not run on the window being destroyed.
TEST_F(CsvWriterTest, TheFirstStepGoesWithoutRunningItsHandlers)
{
    const QString csv = writeCsv(QStringLiteral("focus.csv"), {"10:00:00,1"});
    auto *first = new ConvertDataFiles;
    first->show();
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    first->Text1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Text1->hasFocus(); }, 5000));
    QTest::keyClicks(first->Text1, csv);
    ASSERT_TRUE(first->Command2->isEnabled());
    // Disabled by hand: the lost-focus handler, if it ran during the delete, would enable it again.
    first->Command2->setEnabled(false);

    // Connected after the window's own handler, so it sees what that handler did.
    const QPointer<QPushButton> next = first->Command2;
    bool finished = false;
    bool nextEnabled = false;
    QObject::connect(first->Text1, &QLineEdit::editingFinished, first->Text1, [&] {
        finished = true;
        nextEnabled = next && next->isEnabled();
    });
    delete first;
    EXPECT_TRUE(finished) << "the path box did not lose the focus";
    EXPECT_FALSE(nextEnabled);
}

} // namespace
