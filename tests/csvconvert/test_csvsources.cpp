// CSV files as other programs write them, through the wizard to the data file: a spreadsheet's
// "CSV UTF-8" (byte-order mark, CR LF, quoted thousands, dates month first), Python's csv module
// and pandas (LF, times to the microsecond, dates and times in one column), a logger's export
// (fractions of a second, a run of rows it could not time), a logger of many channels, and the
// program's own export with its ID column.

#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvconvert/wizard.h"
#include "csvwizardfixture.h"
#include "datafile/dbase.h"
#include "settings/parameters.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

class CsvSourcesTest : public CsvWizardTest {
protected:
    // "Write to DataBase" to a new file, answering No to the graph-settings question; `boxes`
    // answers the boxes that come before it.
    void writeTo(ViewData *view, const QString &mdb, const QList<int> &boxes = {})
    {
        dialogs->answerSave(mdb);
        for (int a : boxes)
            dialogs->answerMsgBox(a);
        dialogs->answerMsgBox(Dialogs::vbNo);
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(view->cmdCreate, Qt::LeftButton);
    }

    template <typename W> static W *part(QWidget *window, const char *name) { return window->findChild<W *>(QString::fromLatin1(name)); }

    // The first column of the shown page, as the grid shows it.
    static QStringList firstColumn(ViewData *view)
    {
        QStringList out;
        for (int r = 0; r < view->model->rowCount(); ++r)
            out << view->model->data(view->model->index(r, 0), Qt::DisplayRole).toString();
        return out;
    }

    // Chooses an entry of a combo box with the keyboard.
    static void choose(QComboBox *box, int index)
    {
        box->setFocus();
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }
};

// The order of day and month is decided once per file from its dates: the same "05/03/2024" is
// 5 March in a file that also has "13/03/2024" and 3 May in one that has "05/13/2024".
TEST_F(CsvSourcesTest, DatesAreReadInTheOneOrderTheFileAllows)
{
    struct Case {
        const char *what;
        std::function<QString()> csv;
        QStringList dates;
    };
    const Case cases[] = {
        {"a spreadsheet's month-first dates", [&] { return copyFixture("spreadsheet-us.csv"); },
         {"2024-03-05", "2024-03-05", "2024-03-13"}},
        {"day first, told by the second date",
         [&] { return writeCsv(QStringLiteral("dm.csv"), {"Date,Time,A", "05/03/2024,10:00:00,1", "13/03/2024,10:00:00,2"}); },
         {"2024-03-05", "2024-03-13"}},
        {"month first, told by the second date",
         [&] { return writeCsv(QStringLiteral("md.csv"), {"Date,Time,A", "05/03/2024,10:00:00,1", "05/13/2024,10:00:00,2"}); },
         {"2024-05-03", "2024-05-13"}},
        {"month first in a column of dates and times",
         [&] { return writeCsv(QStringLiteral("mdt.csv"), {"05/03/2024 10:00:00,1", "05/13/2024 10:00:01,2"}); },
         {"2024-05-03", "2024-05-13"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.clear();
        loadCsv(c.csv());
        writeAll(file(QStringLiteral("order%1.mdb").arg(n++)));
        EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date FROM logData ORDER BY ID")), c.dates);
    }

    // Both orders in one file: refused at step 3, naming a line of each, before anything is shown.
    const QString mixed = writeCsv(QStringLiteral("mixed.csv"),
                                   {"Date,Time,A", "13/03/2024,10:00:00,1", "14/03/2024,10:00:00,2", "03/15/2024,10:00:00,3"});
    gCSVFileName = mixed;
    auto *step2 = new DataFileInfo;
    step2->show();
    ASSERT_TRUE(WaitLaidOut(*step2));
    ASSERT_TRUE(step2->Command2->isEnabled());
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    QTest::mouseClick(step2->Command2, Qt::LeftButton);
    EXPECT_EQ(shown<ViewData>(), nullptr);
    EXPECT_TRUE(step2->isVisible());
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("The CSV file writes its dates in two orders: line 2 has \"13/03/2024\", which "
                                                     "can only be day first, and line 4 has \"03/15/2024\", which can only be month "
                                                     "first."));
    EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbExclamation);
}

// Dates that read either way: step 3 says which order it takes and how it reads the first of
// them, and the user may choose the other before writing.
TEST_F(CsvSourcesTest, DatesThatReadEitherWayShowTheOrderTakenAndTakeTheOneChosen)
{
    ViewData *view = openShown(copyFixture("pandas-ambiguous.csv"));
    ASSERT_NE(view, nullptr);
    auto *order = part<QComboBox>(view, "cboDateOrder");
    auto *notes = part<QLabel>(view, "lblNotes");
    ASSERT_NE(order, nullptr);
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(order->isVisible());
    EXPECT_TRUE(order->isEnabled());
    EXPECT_EQ(order->currentText(), QStringLiteral("Day first (dd/mm/yyyy)"));
    EXPECT_TRUE(notes->isVisible());
    EXPECT_TRUE(notes->text().contains(QStringLiteral("line 2 has \"03/05/2024\", read as 03-May-2024"))) << notes->text().toStdString();
    EXPECT_EQ(firstColumn(view), (QStringList{"03-May-2024", "03-May-2024", "03-Jun-2024"}));

    choose(order, 1);
    EXPECT_EQ(order->currentText(), QStringLiteral("Month first (mm/dd/yyyy)"));
    EXPECT_TRUE(notes->text().contains(QStringLiteral("line 2 has \"03/05/2024\", read as 05-Mar-2024"))) << notes->text().toStdString();
    EXPECT_EQ(firstColumn(view), (QStringList{"05-Mar-2024", "05-Mar-2024", "06-Mar-2024"}));

    const QString mdb = file(QStringLiteral("chosen.mdb"));
    writeTo(view, mdb);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("3 rows were written to ") + mdb)}));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time, WOB FROM logData ORDER BY ID")),
              (QStringList{"2024-03-05|10:00:00|12.5", "2024-03-05|10:00:01|12.6", "2024-03-06|09:59:59|12.7"}));

    // A file whose dates tell shows the order it takes, not open to a choice.
    delete view;
    view = openShown(copyFixture("spreadsheet-us.csv"));
    ASSERT_NE(view, nullptr);
    order = part<QComboBox>(view, "cboDateOrder");
    notes = part<QLabel>(view, "lblNotes");
    EXPECT_TRUE(order->isVisible());
    EXPECT_FALSE(order->isEnabled());
    EXPECT_EQ(order->currentText(), QStringLiteral("Month first (mm/dd/yyyy)"));
    // Its "12.5 bar" keeps its number and its "N/A" and empty cell become 0: said with the first of each.
    EXPECT_EQ(notes->text(),
              QStringLiteral("The dates are read month first: line 4 has \"3/13/2024\".\n"
                             "1 value cell is not a number as a whole: only the number it begins with is kept (line 2, "
                             "column Pump Pressure, \"12.5 bar\", read as 12.5).\n"
                             "2 value cells hold no number (empty, \"N/A\", \"#N/A\", \"#DIV/0!\" or a word): they are stored as 0 "
                             "(the first: line 2, column Flow, \"N/A\")."));
}

// Without a date column the job start date box is the file's one date: it is read in the order
// chosen, and a date that order cannot read is not written with.
TEST_F(CsvSourcesTest, TheJobStartDateBoxIsReadInTheOrderChosen)
{
    ViewData *view = openShown(writeCsv(QStringLiteral("times.csv"), {"23:59:59,1", "00:00:01,2"}));
    ASSERT_NE(view, nullptr);
    auto *order = part<QComboBox>(view, "cboDateOrder");
    ASSERT_NE(order, nullptr);
    EXPECT_TRUE(order->isVisible());
    view->Text1->setFocus();
    view->Text1->selectAll();
    QTest::keyClicks(view->Text1, QStringLiteral("03/05/2024"));
    choose(order, 1);
    const QString mdb = file(QStringLiteral("box.mdb"));
    writeTo(view, mdb);
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time FROM logData ORDER BY ID")),
              (QStringList{"2024-03-05|23:59:59", "2024-03-06|00:00:01"}));

    // 13 May, typed while day first is taken; month first cannot read it.
    choose(order, 0);
    view->Text1->selectAll();
    QTest::keyClicks(view->Text1, QStringLiteral("13/05/2024"));
    choose(order, 1);
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    QTest::mouseClick(view->cmdCreate, Qt::LeftButton);
    EXPECT_EQ(dialogs->messages(), QStringList{"The job start date \"13/05/2024\" cannot be read as a date in the order of day and "
                                               "month chosen. Correct the date or choose the other order."});
    EXPECT_EQ(dialogs->shown().size(), 1u); // no file was asked for
}

// A quoted number grouped in threes by commas is that number; every other cell keeps the
// leading-number rule.
TEST_F(CsvSourcesTest, QuotedThousandsAreTheWholeNumber)
{
    struct Case {
        const char *cell; // as the file holds it
        const char *stored;
    };
    const Case cases[] = {
        {"\"2,900.50\"", "2900.5"},   {"\"-1,234\"", "-1234"},     {"\"+1,234,567.25\"", "1234567.25"},
        {"\" 12,000 \"", "12000"},    {"\"1,000.\"", "1000"},      {"\"1,2,3\"", "1"},
        {"\"12,50,0\"", "12"},          {"\"1,23,456\"", "1"},       {"\"2,900 bar\"", "2"},
        {"12.5 bar", "12.5"},         {"N/A", "0"},                {"", "0"},
    };
    QStringList lines{"Date,Time,A"};
    int n = 0;
    for (const Case &c : cases)
        lines << QStringLiteral("05-Mar-2024,10:00:%1,").arg(n++, 2, 10, QLatin1Char('0')) + QString::fromUtf8(c.cell);
    loadCsv(writeCsv(QStringLiteral("thousands.csv"), lines));
    writeAll(file(QStringLiteral("thousands.mdb")));
    const QStringList stored = rows(gMDBFileName, QStringLiteral("SELECT A FROM logData ORDER BY ID"));
    ASSERT_EQ(stored.size(), qsizetype(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(stored[qsizetype(i)], QString::fromUtf8(cases[i].stored)) << cases[i].cell;

    // As a spreadsheet writes them, beside month-first dates.
    grid.clear();
    loadCsv(copyFixture("spreadsheet-us.csv"));
    writeAll(file(QStringLiteral("spreadsheet.mdb")));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Time, \"Hook Load\", \"Pump Pressure\", Flow FROM logData ORDER BY ID")),
              (QStringList{"10:00:00|2900.5|12.5|0", "10:00:01|-1234|345|0", "13:00:02|1234567.25|0.5|7"}));
}

// Times with fractions of a second are read; the data file keeps the whole seconds (cut, never
// rounded, so 23:59:59.9 stays on its day), and step 3 says once that the fractions are dropped.
TEST_F(CsvSourcesTest, FractionsOfASecondAreReadAndDropped)
{
    struct Case {
        const char *what;
        std::function<QString()> csv;
        QStringList stored; // Date|Time
    };
    const Case cases[] = {
        {"a logger's time file", [&] { return copyFixture("logger-fractions.csv"); },
         {"2024-03-05|23:59:59", "2024-03-05|23:59:59", "2024-03-06|00:00:00", "2024-03-06|00:00:00"}},
        {"pandas' microseconds", [&] { return copyFixture("pandas-ambiguous.csv"); },
         {"2024-05-03|10:00:00", "2024-05-03|10:00:01", "2024-06-03|09:59:59"}},
        {"no fraction but its point and zeros",
         [&] { return writeCsv(QStringLiteral("zeros.csv"), {"Date,Time,A", "05-Mar-2024,10:00:00.000,1", "05-Mar-2024,10:00:01.0,2"}); },
         {"2024-03-05|10:00:00", "2024-03-05|10:00:01"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.clear();
        loadCsv(c.csv());
        gJobStartDate = QStringLiteral("05-Mar-2024");
        writeAll(file(QStringLiteral("fractions%1.mdb").arg(n++)));
        EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time FROM logData ORDER BY ID")), c.stored);
    }

    // The first time with a fraction makes a headerless file a time file; step 3 says it once.
    ViewData *view = openShown(copyFixture("logger-fractions.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(gCSVColumnCount, 1);
    EXPECT_EQ(firstColumn(view), (QStringList{"23:59:59", "23:59:59", "00:00:00", "00:00:00"}));
    auto *notes = part<QLabel>(view, "lblNotes");
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->text(), QStringLiteral("The times have fractions of a second (line 1 has \"23:59:59.5\"): the data file keeps "
                                            "whole seconds and drops the fractions."));
    view->Text1->setText(QStringLiteral("05-Mar-2024"));
    writeTo(view, file(QStringLiteral("logger.mdb")));
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("4 rows were written to ") + file(QStringLiteral("logger.mdb")))}));
}

// A run of rows that cannot be read takes one answer: Ignore passes over this row and every
// further one without asking again, and the closing box counts them.
TEST_F(CsvSourcesTest, ARunOfBadRowsNeedsOneAnswer)
{
    QStringList lines{"Date,Time,A", "05-Mar-2024,10:00:00,1", "05-Mar-2024,10:00:01,2"};
    // A logger writes this while its clock is not set.
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("05-Mar-2024,--:--:--,%1").arg(i);
    lines << "05-Mar-2024,10:05:00,3" << "06-Mar-2024,10:05:01,4";
    ViewData *view = openShown(writeCsv(QStringLiteral("run.csv"), lines));
    ASSERT_NE(view, nullptr);
    const QString mdb = file(QStringLiteral("run.mdb"));
    writeTo(view, mdb, {Dialogs::vbIgnore});
    const auto box = std::find_if(dialogs->shown().begin(), dialogs->shown().end(),
                                  [](const ShownDialog &d) { return d.kind == QLatin1String("msgbox"); });
    ASSERT_NE(box, dialogs->shown().end());
    EXPECT_EQ(box->buttons & 7, Dialogs::vbAbortRetryIgnore);
    EXPECT_EQ(box->prompt, QStringLiteral("Line 4 of the CSV file, column 2 (Time): \"--:--:--\" cannot be read as a time.\n\n"
                                             "Stop writing: the writing ends at this row. Skip this row: it is left out and the "
                                             "writing goes on. Skip every such row: this row and every further row that cannot be "
                                             "read are left out without asking."));
    EXPECT_EQ(box->captions, (QStringList{QStringLiteral("Stop writing"), QStringLiteral("Skip this row"),
                                          QStringLiteral("Skip every such row")}));
    const QStringList messages = dialogs->messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1], kGraphQuestion);
    EXPECT_EQ(messages[2], QStringLiteral("The conversion ended with errors.\nRows written: 4. Rows skipped: 300."));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time, A FROM logData ORDER BY ID")),
              (QStringList{"2024-03-05|10:00:00|1", "2024-03-05|10:00:01|2", "2024-03-05|10:05:00|3", "2024-03-06|10:05:01|4"}));
}

// A file without a header whose first column holds dates and times keeps its own dates: the
// job start date box shows the first and cannot be edited, and nothing rolls over.
TEST_F(CsvSourcesTest, HeaderlessDatesAndTimesKeepTheirOwnDates)
{
    ViewData *view = openShown(copyFixture("pandas-datetime.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Text1->text(), QStringLiteral("05-Mar-2024"));
    EXPECT_FALSE(view->Text1->isEnabled());
    EXPECT_EQ(view->model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Date and time"));
    EXPECT_EQ(firstColumn(view), (QStringList{"05-Mar-2024 23:59:58", "05-Mar-2024 23:59:59", "06-Mar-2024 00:00:01"}));
    // A job start date typed for an earlier file changes nothing.
    gJobStartDate = QStringLiteral("01-Jan-2000");
    const QString mdb = file(QStringLiteral("own.mdb"));
    writeTo(view, mdb);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("3 rows were written to ") + mdb)}));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time, \"Parameter 1\", \"Parameter 2\" FROM logData ORDER BY ID")),
              (QStringList{"2024-03-05|23:59:58|1.5|2.5", "2024-03-05|23:59:59|1.6|2.6", "2024-03-06|00:00:01|1.7|2.7"}));

    // A line with a time alone in such a file has no date of its own: it is a bad row.
    grid.clear();
    loadCsv(writeCsv(QStringLiteral("lost.csv"), {"2024-03-05 10:00:00,1", "10:00:01,2"}));
    gMDBFileName = file(QStringLiteral("lost.mdb"));
    ASSERT_TRUE(CreateMDBSchema());
    QString error;
    try {
        WriteLogDataFromGrid(grid, 0);
    } catch (const vb::VbError &e) {
        error = e.description();
    }
    ASSERT_TRUE(FinishDataFile());
    EXPECT_EQ(error, QStringLiteral("Line 2 of the CSV file, column 1 (Date and time): \"10:00:01\" cannot be read as a date and a "
                                    "time."));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT Date, Time FROM logData")), QStringList{"2024-03-05|10:00:00"});
}

// A logger of 70 channels: step 2 says that only 64 can be drawn; the data file holds every
// column's values and the graph settings of the first 64, and plays back 64 parameters.
TEST_F(CsvSourcesTest, MoreThan64ColumnsKeepEveryValueAndDrawTheFirst64)
{
    QString header = QStringLiteral("Date,Time");
    QString first = QStringLiteral("05-Mar-2024,10:00:00");
    QString second = QStringLiteral("05-Mar-2024,10:00:01");
    for (int k = 1; k <= 70; ++k) {
        header += QStringLiteral(",CH%1").arg(k);
        first += QStringLiteral(",%1.5").arg(k);
        second += QStringLiteral(",%1.25").arg(k);
    }
    const QString csv = writeCsv(QStringLiteral("channels.csv"), {header, first, second});

    gCSVFileName = csv;
    {
        DataFileInfo step2;
        step2.show();
        ASSERT_TRUE(WaitLaidOut(step2));
        auto *note = part<QLabel>(&step2, "Label3");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), QStringLiteral("The file has 70 parameter columns: the data file keeps the values of all of them, "
                                               "but only the first 64 can be drawn."));
        EXPECT_TRUE(step2.Command2->isEnabled());
    }

    ViewData *view = openShown(csv);
    ASSERT_NE(view, nullptr);
    const QString mdb = file(QStringLiteral("channels.mdb"));
    writeTo(view, mdb);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("2 rows were written to ") + mdb)}));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM GraphSettings")), QStringList{"64"});
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT ParameterName FROM GraphSettings ORDER BY rowid DESC LIMIT 1")), QStringList{"CH64"});
    EXPECT_EQ(columns(mdb, QStringLiteral("logData")).size(), 73);
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT CH1, CH64, CH65, CH70 FROM logData ORDER BY ID")),
              (QStringList{"1.5|64.5|65.5|70.5", "1.25|64.25|65.25|70.25"}));

    dbase::OpenDataFile(mdb);
    dbase::State().bAtPlayBack = true;
    dbase::ReadDataFileDefinitions();
    EXPECT_EQ(gFileParameterCount, 64);
    EXPECT_EQ(gDisplayParameters[64].name, QStringLiteral("CH64"));
}

// Names that would share a data-file column pass step 2, where they cannot be mended, and are
// refused at "Write to DataBase" until "Rename Columns" has mended them.
TEST_F(CsvSourcesTest, NameClashesAreRefusedAtTheWriteUntilRenamed)
{
    struct Case {
        const char *what;
        const char *header;
        const char *says;
    };
    const Case cases[] = {
        {"a name twice, case aside", "Date,Time,Temp,temp,Press",
         "Columns 3 and 4 of the CSV file, \"Temp\" and \"temp\", would both become the data-file column \"Temp\". Rename one of them."},
        {"two names alike after the naming rule", "Date,Time,Hook.Load,HookLoad,Press",
         "Columns 3 and 4 of the CSV file, \"Hook.Load\" and \"HookLoad\", would both become the data-file column \"HookLoad\". "
         "Rename one of them."},
        {"the key column's name", "Date,Time,A,ID,B",
         "Column 4 of the CSV file, \"ID\", would become the data-file column \"ID\", which every data file has already. Rename it."},
        {"the time column's name again", "Date,Time,A,TIME,B", "Column 4 of the CSV file, \"TIME\", would become the data-file column"},
        {"an empty name beside its default", "Date,Time,,Parameter 1,B", "Columns 3 and 4"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteDialogs();
        dialogs->clear();
        ViewData *view = openShown(writeCsv(QStringLiteral("clash%1.csv").arg(n), {c.header, "05-Mar-2024,10:00:00,1,2,3"}));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(dialogs->messages().isEmpty());
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(view->cmdCreate, Qt::LeftButton);
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_TRUE(dialogs->messages()[0].startsWith(QString::fromUtf8(c.says))) << dialogs->messages()[0].toStdString();
        EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbExclamation);
        EXPECT_FALSE(QFile::exists(gMDBFileName));

        QTest::mouseClick(view->cmdRename, Qt::LeftButton);
        auto *rename = shown<RenameFields>();
        ASSERT_NE(rename, nullptr);
        ASSERT_EQ(rename->Text1.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            rename->Text1[std::size_t(k)]->selectAll();
            QTest::keyClicks(rename->Text1[std::size_t(k)], QStringLiteral("N%1").arg(k + 1));
        }
        QTest::mouseClick(rename->Command1, Qt::LeftButton);
        dialogs->clear();
        const QString mdb = file(QStringLiteral("clash%1.mdb").arg(n++));
        writeTo(view, mdb);
        EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("1 row was written to ") + mdb)}));
        EXPECT_EQ(rows(mdb, QStringLiteral("SELECT N1, N2, N3 FROM logData")), QStringList{"1|2|3"});
        gMDBFileName.clear();
    }
}

// The readings exported with ">>" (ID first, then Date and Time) import back: the ID column is
// left out and numbered afresh, and the new file holds the same rows.
TEST_F(CsvSourcesTest, OwnExportWithItsIdColumnImportsBackToTheSameRows)
{
    loadCsv(writeCsv(QStringLiteral("orig.csv"), {"Date,Time,Hook Load,WOB", "05-Mar-2024,23:59:59,1.5,-0.25",
                                                  "06-Mar-2024,00:00:00,2900.5,343.1", "06-Mar-2024,00:00:01,0,1e-3"}));
    const QString original = file(QStringLiteral("orig.mdb"));
    writeAll(original);

    gDataFileName = original;
    gExportMode = DataExport::kModeMdbToCsv;
    const QString exported = file(QStringLiteral("exported.csv"));
    {
        frmExport w;
        w.show();
        ASSERT_TRUE(WaitLaidOut(w));
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        ASSERT_EQ(w.List2->item(0)->text(), QStringLiteral("ID"));
        dialogs->answerSave(exported);
        QTest::mouseClick(w.Command6, Qt::LeftButton);
        dialogs->answerMsgBox(Dialogs::vbOK); // the export says where and how many rows
        QTest::mouseClick(w.cmdOK, Qt::LeftButton);
    }
    gMDBFileName.clear();

    ViewData *view = openShown(exported);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Date"));
    EXPECT_EQ(view->model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Hook Load"));
    EXPECT_EQ(view->Text1->text(), QStringLiteral("05-Mar-2024"));
    const QString back = file(QStringLiteral("back.mdb"));
    dialogs->clear();
    writeTo(view, back);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("3 rows were written to ") + back)}));
    EXPECT_EQ(columns(back, QStringLiteral("logData")), columns(original, QStringLiteral("logData")));
    const QString all = QStringLiteral("SELECT * FROM logData ORDER BY ID");
    EXPECT_EQ(rows(back, all), rows(original, all));
    EXPECT_EQ(rows(back, all).size(), 3);
}

} // namespace
