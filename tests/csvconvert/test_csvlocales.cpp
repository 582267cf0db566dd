// CSV files as programs write them in other locales and forms, through the wizard to the data file:
// LibreOffice Calc in de-DE and ru-RU (";" between fields, decimal commas, a dot or a no-break
// space between thousands), an "as shown" export of accounting negatives, Gnumeric's year-first
// dates with "/", pandas' row index and UTC offsets, JSON dates from papaparse, and the sqlite3
// shell's TAB-separated output. Each file says how it was made in fixtures/README.md.

#include "csvwizardfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <ctime>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

class CsvLocalesTest : public CsvWizardTest {
protected:
    void writeTo(ViewData *view, const QString &mdb)
    {
        dialogs->answerSave(mdb);
        dialogs->answerMsgBox(Dialogs::vbNo);
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(view->cmdCreate, Qt::LeftButton);
    }

    // Every column of logData but ID, row by row.
    static QStringList stored(const QString &mdb)
    {
        QStringList out;
        for (const QString &row : rows(mdb, QStringLiteral("SELECT * FROM logData ORDER BY ID")))
            out << row.section(QLatin1Char('|'), 1);
        return out;
    }

    static void choose(QComboBox *box, int index)
    {
        box->setFocus();
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }

    // Step 2 on a file, as the user reaches it; the messages it showed.
    QStringList stepTwo(const QString &csv, bool *next = nullptr)
    {
        gCSVFileName = csv;
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        auto *step2 = new DataFileInfo;
        step2->show();
        EXPECT_TRUE(WaitLaidOut(*step2));
        if (next)
            *next = step2->Command2->isEnabled();
        const QStringList shownMessages = dialogs->messages();
        delete step2;
        dialogs->clear();
        return shownMessages;
    }
};

// Each file's values, dates and times land in the data file as the program that wrote it meant
// them: no value cut to its first digits, no row refused.
TEST_F(CsvLocalesTest, FilesOfOtherLocalesAndProgramsAreReadAsWritten)
{
    struct Case {
        const char *fixture;
        QStringList rows; // Date|Time|values
    };
    const QStringList calc{"2024-03-15|23:59:56|212.4|3150.25|1500", "2024-03-15|23:59:57|212.5|-3150.5|-2",
                           "2024-03-16|00:00:01|0.8|1234567.5|0"};
    const Case cases[] = {
        {"libreoffice-de-semicolon.csv", calc},
        {"libreoffice-ru-semicolon.csv", calc},
        {"libreoffice-de-comma.csv", calc},
        {"libreoffice-accounting.csv", {"2024-03-05|10:00:00|-1234.5", "2024-03-05|10:00:01|-980.25", "2024-03-05|10:00:02|2900.5"}},
        {"gnumeric-slash-dates.csv", {"2024-03-15|23:59:56|212.4", "2024-03-16|00:00:01|213.5"}},
        {"gnumeric-datetime.csv", {"2000-01-01|23:59:58|1.5", "2000-01-01|23:59:59|2.5", "2000-01-02|00:00:01|3.5"}},
        {"sqlite-tabs.csv", {"2024-03-15|10:00:00|212.4|-3150.5", "2024-03-15|10:00:05|212.5|3150.25"}},
        {"pandas-index.csv", {"2024-03-15|10:00:00|1.5", "2024-03-15|10:00:05|2.5"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        grid.clear();
        // A file refused or a row refused fails its case only.
        try {
            loadCsv(copyFixture(c.fixture));
            writeAll(file(QStringLiteral("locale%1.mdb").arg(n++)));
        } catch (const vb::VbError &e) {
            ADD_FAILURE() << e.description().toStdString();
            continue;
        }
        EXPECT_EQ(stored(gMDBFileName), c.rows);
    }
    // The names of the Russian file's columns are its own, not code-page debris.
    EXPECT_EQ(columns(gMDBFileName, QStringLiteral("logData")), (QStringList{"ID", "Date", "Time", "Depth"}));
    grid.clear();
    loadCsv(copyFixture("libreoffice-ru-semicolon.csv"));
    EXPECT_EQ(gCSVColumnNames[1], QStringLiteral("Глубина долота"));
}

// A header in the user's language ("Дата;Время", "Datum;Zeit") names a date and a time column
// when the line after it holds a date and a time there: those two columns are the row's moment,
// never parameters, and keep their names in the grid. A file of such lines needs no header.
TEST_F(CsvLocalesTest, DateAndTimeColumnsAreKnownByWhatTheyHoldWhateverTheirHeadings)
{
    struct Case {
        const char *fixture;
        QStringList fixed;      // the grid's headers of the date and time columns
        QStringList parameters; // gCSVColumnNames
        QStringList rows;       // Date|Time|values
    };
    const QStringList calc{"2024-03-15|23:59:56|212.4|3150.25", "2024-03-15|23:59:57|212.5|-3150.5",
                           "2024-03-16|00:00:01|0.8|1234567.5"};
    const QStringList pandas{"2024-03-15|23:59:58|212.4", "2024-03-15|23:59:59|212.5", "2024-03-16|00:00:01|212.6"};
    const Case cases[] = {
        {"libreoffice-ru-headings.csv", {"Дата", "Время"}, {"Глубина долота", "Нагрузка на крюк"}, calc},
        {"libreoffice-ru-headings-1251.csv", {"Дата", "Время"}, {"Глубина долота", "Нагрузка на крюк"}, calc},
        {"libreoffice-de-headings.csv", {"Datum", "Zeit"}, {"Bohrtiefe", "Hakenlast"}, calc},
        {"pandas-ru-headings.csv", {"Дата", "Время"}, {"Глубина долота"}, pandas},
        // pandas' row index under an empty header is left out as before Date and Time.
        {"pandas-ru-index.csv", {"Дата", "Время"}, {"Глубина долота"}, pandas},
        // Without a header, line 1 is the first reading, and the grid names the columns.
        {"libreoffice-ru-noheader.csv", {"Date", "Time"}, {"Parameter 1", "Parameter 2"}, calc},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        grid.clear();
        try {
            loadCsv(copyFixture(c.fixture));
            writeAll(file(QStringLiteral("headings%1.mdb").arg(n++)));
        } catch (const vb::VbError &e) {
            ADD_FAILURE() << e.description().toStdString();
            continue;
        }
        EXPECT_TRUE(HasDateColumn());
        EXPECT_EQ(grid.fixedColumns(), 2);
        EXPECT_EQ(grid.header(0).mid(0, 2), c.fixed);
        QStringList names;
        for (int k = 1; k <= gCSVColumnCount; ++k)
            names << gCSVColumnNames[k];
        EXPECT_EQ(names, c.parameters);
        EXPECT_EQ(stored(gMDBFileName), c.rows);
    }
}

// A file the analysis refuses is told what it needs, in words that name what its lines hold.
TEST_F(CsvLocalesTest, AFileWithoutDatesAndTimesIsToldWhatItNeeds)
{
    struct Case {
        const char *what;
        QStringList lines;
        QString says;
    };
    const QString needs = QStringLiteral(" The file needs the dates in column 1 and the times in column 2 under a header of any "
                                         "names, or the times in column 1 without a header. Correct the file and choose it again.");
    const Case cases[] = {
        {"headings over values", {"Дата;Время;Глубина", "вторник;утро;212,4"},
         QStringLiteral("Column 1 of the CSV file holds neither dates nor times: line 1 begins with \"Дата\", line 2 with "
                        "\"вторник\".") + needs},
        {"a header alone", {"Datum;Zeit;Tiefe"},
         QStringLiteral("Column 1 of the CSV file holds neither dates nor times: line 1 begins with \"Datum\", line 2 with \"\".") +
             needs},
        {"Date over a date, but no time after it", {"Date;Depth;Load", "15.03.2024;212,4;1"},
         QStringLiteral("The CSV file's header has \"Date\" in column 1 but not \"Time\" in column 2: it has \"Depth\".") + needs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gCSVFileName = writeCsv(QStringLiteral("refused.csv"), c.lines);
        try {
            AnalyseHeader();
            ADD_FAILURE() << "not refused";
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.number(), kErrCsvRefused);
            EXPECT_EQ(e.description(), c.says);
        }
    }
}

// A time with a UTC offset or "Z" is read as external data reads it: the moment in this
// computer's local time (here five hours east of UTC), and step 3 says so once.
TEST_F(CsvLocalesTest, TimesWithAUtcOffsetAreReadAsLocalTime)
{
    qputenv("TZ", "Asia/Yekaterinburg");
    tzset();
    struct Case {
        const char *fixture;
        QStringList rows;
    };
    const Case cases[] = {
        {"pandas-utc-offset.csv", {"2024-03-16|01:59:56|212.4", "2024-03-16|02:00:01|212.5", "2024-03-16|02:00:06|212.6"}},
        {"papaparse-json-dates.csv", {"2024-03-05|13:59:56|212.4", "2024-03-05|14:00:01|212.5"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        grid.clear();
        loadCsv(copyFixture(c.fixture));
        writeAll(file(QStringLiteral("zone%1.mdb").arg(n++)));
        EXPECT_EQ(stored(gMDBFileName), c.rows);
    }
    ViewData *view = openShown(copyFixture("papaparse-json-dates.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->lblNotes->isVisible());
    EXPECT_TRUE(view->lblNotes->text().contains(
        QStringLiteral("The times carry a UTC offset (line 1 has \"2024-03-05T08:59:56.000Z\"): they are read as this computer's local "
                       "time, without the offset.")))
        << view->lblNotes->text().toStdString();
    qunsetenv("TZ");
    tzset();
}

// Step 3 says which separator and decimal mark it took, with a line that shows the mark; the
// user may take the other mark before writing, and the values are written with it.
TEST_F(CsvLocalesTest, StepThreeShowsTheFormTakenAndTakesTheOneChosen)
{
    ViewData *view = openShown(copyFixture("libreoffice-ru-semicolon.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->cboNumberForm->isVisible());
    EXPECT_EQ(view->cboNumberForm->currentText(), QStringLiteral("Decimal comma (1 234,5)"));
    EXPECT_EQ(view->lblNotes->text(), QStringLiteral("The fields are separated by \";\".\n"
                                                     "The numbers are read with a decimal comma: line 2 has \"212,4\", read as 212.4."));
    EXPECT_EQ(view->model->data(view->model->index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("3\u00A0150,25"));

    // Numbers that read either way ("1.500"): the point is taken, and the user says otherwise.
    delete view;
    const QString either = writeCsv(QStringLiteral("either.csv"), {"Date;Time;Pump", "2024-03-15;10:00:00;1.500", "2024-03-15;10:00:01;2"});
    view = openShown(either);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->cboNumberForm->currentText(), QStringLiteral("Decimal point (1,234.5)"));
    EXPECT_EQ(view->lblNotes->text(), QStringLiteral("The fields are separated by \";\".\n"
                                                     "The numbers are read with a decimal point: line 2 has \"1.500\", read as 1.5.\n"
                                                     "Choose the other decimal mark under \"Numbers\" if that is wrong."));
    choose(view->cboNumberForm, 1);
    EXPECT_TRUE(view->lblNotes->text().contains(QStringLiteral("read with a decimal comma: line 2 has \"1.500\", read as 1500.")))
        << view->lblNotes->text().toStdString();
    const QString mdb = file(QStringLiteral("chosen.mdb"));
    writeTo(view, mdb);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("2 rows were written to ") + mdb)}));
    EXPECT_EQ(stored(mdb), (QStringList{"2024-03-15|10:00:00|1500", "2024-03-15|10:00:01|2"}));

    // The next file starts from its own form.
    delete view;
    view = openShown(copyFixture("sqlite-tabs.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->cboNumberForm->currentText(), QStringLiteral("Decimal point (1,234.5)"));
    EXPECT_EQ(view->lblNotes->text(), QStringLiteral("The fields are separated by TAB.\n"
                                                     "The numbers are read with a decimal point: line 2 has \"212.4\", read as 212.4."));

    delete view;
    view = openShown(copyFixture("pandas-index.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->lblNotes->text().startsWith(
        QStringLiteral("Column 1, with an empty header, numbers the rows (pandas' index): it is left out.")))
        << view->lblNotes->text().toStdString();
    EXPECT_EQ(view->model->columnCount(), 3);
}

// The number rule keeps a cell's leading number and stores a cell without one as 0; step 3 and the
// closing box say how many cells that changed, with the first of each, under the form in use.
TEST_F(CsvLocalesTest, CellsTheNumberRuleChangesAreCountedAndShown)
{
    const QString csv = writeCsv(QStringLiteral("changed.csv"), {"Date,Time,Depth,Load,TheComment", "2024-03-15,10:00:00,212.4,N/A,",
                                                                "2024-03-15,10:00:01,12.5 m,,tripping", "2024-03-15,10:00:02,#DIV/0!,7 t,",
                                                                "2024-03-15,10:00:03,\"1,500.25\",(980.25),", "2024-03-15,10:00:04,1e3,-.5,"});
    const QString cut = QStringLiteral("2 value cells are not a number as a whole: only the number each begins with is kept (the first: "
                                       "line 3, column Depth, \"12.5 m\", read as 12.5).");
    const QString zero = QStringLiteral("3 value cells hold no number (empty, \"N/A\", \"#N/A\", \"#DIV/0!\" or a word): they are stored "
                                        "as 0 (the first: line 2, column Load, \"N/A\").");
    ViewData *view = openShown(csv);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->lblNotes->isVisible());
    EXPECT_EQ(view->lblNotes->text(), cut + QLatin1Char('\n') + zero);
    const QString mdb = file(QStringLiteral("changed.mdb"));
    writeTo(view, mdb);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("5 rows were written to ") + mdb) + QLatin1Char('\n') + cut +
                                                     QLatin1Char('\n') + zero}));
    EXPECT_EQ(stored(mdb), (QStringList{"2024-03-15|10:00:00|212.4|0", "2024-03-15|10:00:01|12.5|0", "2024-03-15|10:00:02|0|7",
                                        "2024-03-15|10:00:03|1500.25|-980.25", "2024-03-15|10:00:04|1000|-0.5"}));

    // A decimal-comma file read with a point keeps only the whole part: the counts follow the choice.
    delete view;
    dialogs->clear();
    view = openShown(copyFixture("libreoffice-ru-semicolon.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->lblNotes->text().contains(QStringLiteral("value cells"))) << view->lblNotes->text().toStdString();
    choose(view->cboNumberForm, 0);
    EXPECT_TRUE(view->lblNotes->text().contains(
        QStringLiteral("value cells are not a number as a whole: only the number each begins with is kept (the first: line 2, column "
                       "Глубина долота, \"212,4\", read as 212).")))
        << view->lblNotes->text().toStdString();
    choose(view->cboNumberForm, 1);
    EXPECT_FALSE(view->lblNotes->text().contains(QStringLiteral("value cells"))) << view->lblNotes->text().toStdString();
}

// A file that writes its numbers in both forms is refused at step 3, naming a line of each.
TEST_F(CsvLocalesTest, AFileOfBothNumberFormsIsRefused)
{
    const QString mixed = writeCsv(QStringLiteral("mixed.csv"), {"Date;Time;A;B", "2024-03-15;10:00:00;212,4;1", "2024-03-15;10:00:01;2;3150.25"});
    gCSVFileName = mixed;
    AnalyseHeader();
    try {
        grid.load();
        FAIL() << "loaded";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), kErrCsvRefused);
        EXPECT_EQ(e.description(), QStringLiteral("The CSV file writes its numbers in two forms: line 2 has \"212,4\", which has a "
                                                  "decimal comma, and line 3 has \"3150.25\", which has a decimal point."));
    }
    EXPECT_EQ(grid.pageCount(), 0);
}

// Step 2 judges a file without a header by its own dates, whatever order the file before left.
TEST_F(CsvLocalesTest, AHeaderlessFileIsJudgedByItsOwnDates)
{
    bool next = false;
    // At start-up, day first is in force.
    const QString monthFirst = writeCsv(QStringLiteral("md.csv"), {"05/13/2024 10:00:00,1", "05/14/2024 10:00:00,2"});
    EXPECT_EQ(stepTwo(monthFirst, &next), QStringList{});
    EXPECT_TRUE(next);
    grid.clear();
    loadCsv(monthFirst);
    writeAll(file(QStringLiteral("md.mdb")));
    EXPECT_EQ(stored(gMDBFileName), (QStringList{"2024-05-13|10:00:00|1", "2024-05-14|10:00:00|2"}));

    // After a month-first file, a day-first one.
    const QString dayFirst = writeCsv(QStringLiteral("dm.csv"), {"13/05/2024 10:00:00,1", "14/05/2024 10:00:00,2"});
    EXPECT_EQ(stepTwo(dayFirst, &next), QStringList{});
    EXPECT_TRUE(next);
    grid.clear();
    loadCsv(dayFirst);
    writeAll(file(QStringLiteral("dm.mdb")));
    EXPECT_EQ(stored(gMDBFileName), (QStringList{"2024-05-13|10:00:00|1", "2024-05-14|10:00:00|2"}));

    // A logger's year-first dates with "/".
    const QString logger = writeCsv(QStringLiteral("logger.csv"), {"2000/01/01 00:00:00,1", "2000/01/01 00:00:05,2"});
    EXPECT_EQ(stepTwo(logger, &next), QStringList{});
    EXPECT_TRUE(next);
    EXPECT_TRUE(FirstColumnHoldsDateAndTime());
}

} // namespace
