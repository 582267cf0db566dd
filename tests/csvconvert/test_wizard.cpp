// The conversion wizard's steps and its writing, driven as a user drives them, and the main
// window's import and export commands.

#include "csvconvert/commands.h"
#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvconvert/wizard.h"
#include "csvwizardfixture.h"
#include "mainwindow/mainform.h"
#include "datafile/recordinghold.h"
#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace testing_kora;

namespace {

class WizardTest : public CsvWizardTest {
protected:
    void answerFileOptions(const QString &response, bool *appendEnabled = nullptr)
    {
        dialogs->answerModal([=](QDialog &d) {
            auto &box = dynamic_cast<FileOptions &>(d);
            if (appendEnabled)
                *appendEnabled = box.cmdAppend->isEnabled();
            if (response == QLatin1String("OverWrite"))
                box.cmdOverwrite->click();
            else if (response == QLatin1String("Append"))
                box.cmdAppend->click();
            else
                box.cmdCancel->click();
            return box.result();
        });
    }

    QString csvPath() { return writeCsv(QStringLiteral("run.csv"), {"Date,Time,A,TheComment", "05-Mar-2024,10:00:00,1,Trip", "05-Mar-2024,10:00:01,2,"}); }
};

TEST_F(WizardTest, StepsAnalyseTheFileAndShowItInTheGrid)
{
    ViewData *view = openWizardOn(writeCsv(QStringLiteral("w.csv"), {"Date,Time,P1,P2,P3,", "05-Mar-2024,10:00:00,1,2,3,"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), file(QStringLiteral("w.mdb")));
    EXPECT_EQ(view->Text1->text(), QStringLiteral("05-Mar-2024"));
    EXPECT_FALSE(view->Text1->isEnabled());
    EXPECT_EQ(view->model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("P1"));
    EXPECT_EQ(view->model->rowCount(), 1);
    EXPECT_EQ(view->model->columnCount(), 5);
}

TEST_F(WizardTest, TypingAPathEnablesNextWithoutLeavingTheBox)
{
    const QString csv = csvPath();
    CsvWizard::Show();
    auto *first = shown<ConvertDataFiles>();
    ASSERT_NE(first, nullptr);
    first->activateWindow();
    first->Text1->setFocus();
    first->Text1->clear();
    EXPECT_FALSE(first->Command2->isEnabled());
    QTest::keyClicks(first->Text1, csv);
    EXPECT_TRUE(first->Command2->isEnabled());
    // A path that names no file again disables it, still while typing.
    QTest::keyClicks(first->Text1, QStringLiteral("x"));
    EXPECT_FALSE(first->Command2->isEnabled());
    QTest::keyClick(first->Text1, Qt::Key_Backspace);
    EXPECT_TRUE(first->Command2->isEnabled());
}

// Enter in the path box presses "Next >>"; a file the conversion cannot take is told at step 1,
// which stays open with the path for another choice, and step 2 does not open.
TEST_F(WizardTest, EnterGoesOnAndARefusedFileStaysAtStepOne)
{
    struct Case {
        const char *what;
        QStringList lines;
        bool refused;
    };
    const Case cases[] = {
        {"a file the conversion takes", {"Дата;Время;Глубина", "15.03.2024;23:59:56;212,4"}, false},
        {"no dates and times in the first columns", {"Дата;Время;Глубина", "вторник;утро;212,4"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        const QString csv = writeCsv(QStringLiteral("enter.csv"), c.lines);
        CsvWizard::Show();
        QPointer<ConvertDataFiles> first = shown<ConvertDataFiles>();
        ASSERT_NE(first, nullptr);
        first->activateWindow();
        first->Text1->setFocus();
        first->Text1->setText(csv);
        if (c.refused)
            dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::keyClick(first->Text1, Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DataFileInfo *second = shown<DataFileInfo>();
        if (c.refused) {
            ASSERT_FALSE(first.isNull());
            EXPECT_TRUE(first->isVisible());
            EXPECT_EQ(first->Text1->text(), csv);
            EXPECT_EQ(second, nullptr);
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("Column 1 of the CSV file holds neither dates nor times")));
            EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbExclamation);
        } else {
            EXPECT_TRUE(first.isNull());
            ASSERT_NE(second, nullptr);
            EXPECT_TRUE(second->Command2->isEnabled());
            EXPECT_EQ(second->Label2->text(), QStringLiteral("Number of columns = 1"));
            EXPECT_TRUE(dialogs->messages().isEmpty());
        }
        EXPECT_TRUE(dialogs->allAnswered());
        DeleteDialogs();
    }
}

TEST_F(WizardTest, StepTwoShowsTheCountAndTheEstimate)
{
    gCSVFileName = writeCsv(QStringLiteral("two.csv"), {"12:00:05,1.5,2.5", "12:00:06,1.5,2.5"});
    DataFileInfo info;
    EXPECT_EQ(info.Label2->text(), QStringLiteral("Number of columns = 2"));
    EXPECT_EQ(info.Label1->text(), QStringLiteral("Approximate number of records = 2"));
    EXPECT_EQ(info.windowTitle(), QStringLiteral("Current file (") + gCSVFileName + QLatin1Char(')'));
}

// Files other programs write, with readings in more columns than their header names (LibreOffice
// pads the header with empty names, a logger appends readings of channels added later) or under a
// header far shorter than their lines: step 2 counts every column a value stands in and every
// record, and says which columns it takes in without a name; the data file gets every value.
// Before, the last columns were dropped without a word and the records were the file's length over
// the header's ("30" for 20 readings, 5113 for 2,000).
TEST_F(WizardTest, EveryColumnAndRecordOfFilesFromOtherProgramsIsCountedAndTakenIn)
{
    struct Case {
        const char *fixture;
        int columns;
        int records;
        QString note; // step 2's, empty for none
        QStringList header;  // step 3's parameter columns
        QString lastRow;     // the last row's values in the data file, two decimals
    };
    const QString four = QStringLiteral("Parameter columns named in the header: 2; lines with values beyond them: %1, the first line %2. "
                                        "Those values are taken in as the columns \"Parameter 3\" to \"Parameter 4\"; you can rename "
                                        "them in the next step.");
    const Case cases[] = {
        {"counts/libreoffice-en-unnamed-columns.csv", 4, 20, four.arg(20).arg(2),
         {"Bit Depth", "Hook Load", "Parameter 3", "Parameter 4"}, "1504.75|99.50|31.00|3.69"},
        {"counts/libreoffice-ru-unnamed-columns.csv", 4, 20, four.arg(20).arg(2),
         {"Глубина долота", "Hook Load", "Parameter 3", "Parameter 4"}, "1504.75|99.50|31.00|3.69"},
        {"counts/pandas-channels-added.csv", 4, 6, four.arg(3).arg(5), {"Depth", "Load", "Parameter 3", "Parameter 4"},
         "212.90|85.50|1.75|8.00"},
        {"counts/pandas-ru-short-headings.csv", 3, 2000, QString(), {"Д", "В", "Н"}, "1519.99|91.23|12.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        dialogs->clear();
        gCSVFileName = copyFixture(c.fixture);
        {
            DataFileInfo info;
            EXPECT_EQ(info.Label2->text(), QStringLiteral("Number of columns = %1").arg(c.columns));
            EXPECT_EQ(info.Label1->text(), QStringLiteral("Approximate number of records = %1").arg(c.records));
            EXPECT_EQ(info.Label3->isHidden() ? QString() : info.Label3->text(), c.note);
        }
        ViewData *view = openWizardOn(gCSVFileName);
        ASSERT_NE(view, nullptr);
        QStringList header;
        for (int col = 2; col < view->model->columnCount(); ++col)
            header << view->model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_EQ(header, c.header);
        const QString mdb = file(QStringLiteral("counted.mdb"));
        QFile::remove(mdb);
        dialogs->answerSave(mdb);
        dialogs->answerMsgBox(Dialogs::vbNo);
        dialogs->answerMsgBox(Dialogs::vbOK);
        view->cmdCreate_Click();
        EXPECT_TRUE(dialogs->allAnswered());
        QStringList values;
        for (int k = 0; k < c.header.size(); ++k)
            values << QStringLiteral("printf('%.2f', \"%1\")").arg(columns(mdb, QStringLiteral("logData")).value(3 + k));
        EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM logData")), QStringList{QString::number(c.records)});
        EXPECT_EQ(rows(mdb, QStringLiteral("SELECT %1 FROM logData ORDER BY ID DESC LIMIT 1").arg(values.join(u','))),
                  QStringList{c.lastRow});
        DeleteDialogs();
    }
}

// A comment written with the separator in it (not in quotes): the comment column takes no more
// columns, its text up to the separator is kept, and step 2 says that the rest is left out.
TEST_F(WizardTest, ACommentCutAtItsSeparatorIsSaid)
{
    gCSVFileName = writeCsv(QStringLiteral("comments.csv"), {"Date,Time,A,TheComment", "05-Mar-2024,10:00:00,1,Trip",
                                                              "05-Mar-2024,10:00:01,2,tripped, then pulled", "05-Mar-2024,10:00:02,3,"});
    DataFileInfo info;
    EXPECT_EQ(info.Label2->text(), QStringLiteral("Number of columns = 2"));
    EXPECT_EQ(info.Label1->text(), QStringLiteral("Approximate number of records = 3"));
    EXPECT_EQ(info.Label3->text(), QStringLiteral("Parameter columns named in the header: 2, the last the comment column; lines with "
                                                  "fields beyond it: 1, the first line 3. The comment on those lines holds a \",\": it "
                                                  "is kept up to there, and the text after it is left out."));
}

// Each file's data file is proposed from its own name: the next import never offers the name
// chosen for the file before (which the "File Exists !!" dialog then caught). The same file
// again, back and on, keeps the name chosen for it.
TEST_F(WizardTest, TheDataFileProposedComesFromTheFileImported)
{
    ViewData *view = openWizardOn(writeCsv(QStringLiteral("first.csv"), {"Date,Time,A", "05-Mar-2024,10:00:00,1"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), file(QStringLiteral("first.mdb")));
    const QString chosen = file(QStringLiteral("chosen.mdb"));
    dialogs->answerSave(chosen);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    ASSERT_TRUE(QFile::exists(chosen));
    // Back to step 2 and on: the name chosen for this file stays.
    view->cmdBack_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *second = shown<DataFileInfo>();
    ASSERT_NE(second, nullptr);
    second->Command2_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view = shown<ViewData>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), chosen);
    view->cmdFinish_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Another file: its own name, in the title and in the save dialog.
    view = openWizardOn(writeCsv(QStringLiteral("second.csv"), {"Date,Time,B", "06-Mar-2024,10:00:00,2"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), file(QStringLiteral("second.mdb")));
    dialogs->clear();
    dialogs->answerSave(QString());
    view->cmdCreate_Click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].fileName, QStringLiteral("second.mdb"));
}

TEST_F(WizardTest, WritingToANewFileEndsWithTheClosingMessage)
{
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    const QString mdb = file(QStringLiteral("new.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(dialogs->messages(), (QStringList{"Do you wish to import graph settings from another file?",
                                                "Convertion Completed \n2 rows were written to " + mdb}));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT A FROM logData ORDER BY ID")), (QStringList{"1", "2"}));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Comments FROM SummaryReport")), QStringList{"Trip"});
    EXPECT_FALSE(QApplication::overrideCursor());
}

// Started from the menu, the program's working folder is its data folder, which the user cannot
// write: the save dialog opens in the user's data folder (the last folder used) with the name the
// CSV gives, the source of graph settings is looked for there too, and the folder written to is
// the last one used from then on.
TEST_F(WizardTest, TheSaveDialogOpensInTheUsersDataFolderNeverTheWorkingFolder)
{
    QTemporaryDir program, data, elsewhere;
    ASSERT_TRUE(program.isValid() && data.isValid() && elsewhere.isValid());
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(program.path());
    gLastDir = data.path();
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    const QString mdb = QDir(elsewhere.path()).filePath(QStringLiteral("run.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerOpen(QString());
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    QDir::setCurrent(cwd);
    std::vector<ShownDialog> files;
    for (const ShownDialog &d : dialogs->shown())
        if (d.kind == QLatin1String("save") || d.kind == QLatin1String("open"))
            files.push_back(d);
    ASSERT_EQ(files.size(), 3u);
    // Browse... of the first step, then the data file, then the graph settings' source: the
    // folder of the file just written, the last one used.
    EXPECT_EQ(files[0].kind, QStringLiteral("open"));
    EXPECT_EQ(files[0].folder, data.path());
    EXPECT_EQ(files[1].kind, QStringLiteral("save"));
    EXPECT_EQ(files[1].folder, data.path());
    EXPECT_EQ(files[1].fileName, QStringLiteral("run.mdb"));
    EXPECT_EQ(files[2].folder, elsewhere.path());
    EXPECT_EQ(gLastDir, elsewhere.path());
    EXPECT_TRUE(QFile::exists(mdb));
    EXPECT_FALSE(QFile::exists(QDir(program.path()).filePath(QStringLiteral("run.mdb"))));
}

TEST_F(WizardTest, CancellingTheSaveDialogWritesNothing)
{
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    const QString proposed = gMDBFileName;
    dialogs->answerSave(QString());
    view->cmdCreate_Click();
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_FALSE(QFile::exists(proposed));
    EXPECT_EQ(gMDBFileName, proposed);
}

TEST_F(WizardTest, ExistingFileOffersAppendOnlyWhenTheColumnsMatch)
{
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    const QString other = writeCsv(QStringLiteral("other.mdb"), {QStringLiteral("not a database")});
    bool appendEnabled = true;
    dialogs->answerSave(other);
    answerFileOptions(QStringLiteral("Cancel"), &appendEnabled);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_FALSE(appendEnabled);
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("Database file not created")});
    EXPECT_FALSE(QApplication::overrideCursor());

    // A file written from the same CSV takes the rows again, without a closing message.
    const QString mdb = file(QStringLiteral("same.mdb"));
    dialogs->clear();
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    dialogs->clear();
    dialogs->answerSave(mdb);
    answerFileOptions(QStringLiteral("Append"), &appendEnabled);
    view->cmdCreate_Click();
    EXPECT_TRUE(appendEnabled);
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM logData")), QStringList{"4"});
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM SummaryReport")), QStringList{"2"});
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM GraphSettings")), QStringList{"1"});

    // Overwrite makes it afresh.
    dialogs->clear();
    dialogs->answerSave(mdb);
    answerFileOptions(QStringLiteral("OverWrite"));
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM logData")), QStringList{"2"});
}

// A data file being recorded (here by another program: flock holds it as a recording program
// does) is neither appended to nor written over by a conversion: the box names the holder, and
// the file stays as it was.
TEST_F(WizardTest, AFileBeingRecordedIsNeitherAppendedToNorReplaced)
{
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    const QString mdb = file(QStringLiteral("rec.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    dialogs->clear();
    QProcess holder;
    holder.start(QStringLiteral("flock"), {mdb, QStringLiteral("cat")});
    ASSERT_TRUE(Wait::Until([&] { return dbase::HeldElsewhere(mdb); }, 30000));
    const QByteArray before = [&] {
        QFile f(mdb);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages().front().startsWith(QStringLiteral("The data file %1 is being recorded by another program, flock (process %2")
                                                           .arg(mdb)
                                                           .arg(holder.processId())))
        << dialogs->messages().front().toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
    QFile f(mdb);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM logData")), QStringList{"2"});
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
}

TEST_F(WizardTest, AFailedSummaryWriteIsReportedInsteadOfCompleted)
{
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    const QString mdb = file(QStringLiteral("f.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadWrite);
        con.exec(QStringLiteral("DROP TABLE SummaryReport"));
    }
    dialogs->clear();
    dialogs->answerSave(mdb);
    answerFileOptions(QStringLiteral("Append"));
    dialogs->answerMsgBox(Dialogs::vbRetry);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    const QStringList seen = dialogs->messages();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].contains(QStringLiteral("SummaryReport"))) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("The conversion ended with errors")));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT count(*) FROM logData")), QStringList{"4"});
}

TEST_F(WizardTest, IncompatibleGraphSettingsSourceAsksForAnother)
{
    const QString source = file(QStringLiteral("src.mdb"));
    {
        db::Connection con;
        con.open(source, db::OpenMode::Create);
        con.exec(QStringLiteral("CREATE TABLE logData (ID INTEGER, Date TEXT, Time TEXT, X REAL); CREATE TABLE GraphSettings (ParameterName TEXT)"));
    }
    ViewData *view = openWizardOn(csvPath());
    ASSERT_NE(view, nullptr);
    dialogs->answerSave(file(QStringLiteral("g.mdb")));
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerOpen(source);
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialogs->answerOpen(source);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(dialogs->messages(), (QStringList{"Do you wish to import graph settings from another file?",
                                                "file is not compatable, select another? ",
                                                "file is not compatable, select another? ",
                                                "Convertion Completed \n2 rows were written to " + gMDBFileName}));
    EXPECT_EQ(rows(gMDBFileName, QStringLiteral("SELECT ParameterName FROM GraphSettings")), QStringList{"A"});
}

TEST_F(WizardTest, RenamedColumnsReachTheDataFile)
{
    ViewData *view = openWizardOn(writeCsv(QStringLiteral("r.csv"), {"10:00:00,1,2", "10:00:01,3,4"}));
    ASSERT_NE(view, nullptr);
    view->cmdRename_Click();
    auto *rename = shown<RenameFields>();
    ASSERT_NE(rename, nullptr);
    ASSERT_EQ(rename->Text1.size(), 2u);
    rename->Text1[0]->setText(QStringLiteral("Hook.Load"));
    rename->Text1[1]->clear();
    rename->Command1_Click();
    EXPECT_EQ(view->model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Hook.Load"));
    EXPECT_EQ(view->model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Parameter 2"));
    view->Text1->setText(QStringLiteral("not a date"));
    view->Text1->setText(QStringLiteral("01-Jun-2024"));
    view->Text1->setText(QStringLiteral("not a date either"));
    EXPECT_EQ(gJobStartDate, QStringLiteral("01-Jun-2024"));
    const QString mdb = file(QStringLiteral("r.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(columns(mdb, QStringLiteral("logData")), (QStringList{"ID", "Date", "Time", "HookLoad", "Parameter 2"}));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, HookLoad FROM logData ORDER BY ID")),
              (QStringList{"2024-06-01|1", "2024-06-01|3"}));
}

// The start date box names its month as the grid and the rest of the window do: in Russian the
// Russian short name. A date typed so is taken, and the rows are written with it.
TEST_F(WizardTest, TheStartDateIsShownAndReadInTheProgramsLanguage)
{
    BuiltTexts texts(QStringLiteral("Russian"));
    Clock::setNow(vb::DateSerial(2026, 12, 10) + vb::TimeSerial(8, 0, 0));
    ViewData *view = openWizardOn(writeCsv(QStringLiteral("ru.csv"), {"10:00:00,1", "10:00:01,2"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Text1->text(), QStringLiteral("10-дек-2026"));
    view->Text1->setText(QStringLiteral("03-июн-2024"));
    EXPECT_EQ(gJobStartDate, QStringLiteral("03-Jun-2024"));
    const QString mdb = file(QStringLiteral("ru.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Date, Time FROM logData ORDER BY ID")),
              (QStringList{"2024-06-03|10:00:00", "2024-06-03|10:00:01"}));
}

TEST_F(WizardTest, DeleteRecordTakesTheRowOutOfTheWrite)
{
    ViewData *view = openWizardOn(writeCsv(QStringLiteral("d.csv"), {"10:00:00,1", "10:00:01,2", "10:00:02,3"}));
    ASSERT_NE(view, nullptr);
    view->MSFlexGrid1->setCurrentIndex(view->model->index(1, 0));
    view->mnuDeleteRecord_Click();
    EXPECT_EQ(view->model->rowCount(), 2);
    const QString mdb = file(QStringLiteral("d.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    view->cmdCreate_Click();
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT \"Parameter 1\" FROM logData ORDER BY ID")), (QStringList{"1", "3"}));
}

// The CSV file gone between steps 2 and 3: each failing action of the load says so; Retry goes
// on with the next (the date box after the reading), Cancel ends the load where it stands.
TEST_F(WizardTest, AFileGoneBeforeStepThreeIsToldAndRetryGoesOn)
{
    for (const int answer : {int(Dialogs::vbRetry), int(Dialogs::vbCancel)}) {
        SCOPED_TRACE(answer == Dialogs::vbRetry ? "Retry" : "Cancel");
        DeleteDialogs();
        dialogs->clear();
        gCSVFileName = csvPath();
        auto *step2 = new DataFileInfo;
        step2->show();
        ASSERT_TRUE(step2->Command2->isEnabled());
        ASSERT_TRUE(QFile::remove(gCSVFileName));
        const int boxes = answer == Dialogs::vbRetry ? 2 : 1;
        for (int i = 0; i < boxes; ++i)
            dialogs->answerMsgBox(answer);
        QTest::mouseClick(step2->Command2, Qt::LeftButton);
        const QStringList gone(boxes, QStringLiteral("File not found: ") + gCSVFileName);
        EXPECT_EQ(dialogs->messages(), gone);
        ViewData *view = shown<ViewData>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->model->rowCount(), 0);
        EXPECT_FALSE(QApplication::overrideCursor());
    }
}

class CommandsTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("sent when requested"));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        CsvConvert::InstallCommands(*form);
    }
    void TearDown() override
    {
        form.reset();
        WizardTest::TearDown();
    }
    std::unique_ptr<MainForm> form;
};

TEST_F(CommandsTest, ExportEntriesOpenTheWindowInTheirMode)
{
    QStringList titles;
    for (int i = 0; i < 3; ++i)
        dialogs->answerModal([&](QDialog &d) {
            titles << d.windowTitle();
            return int(QDialog::Rejected);
        });
    for (const char *entry : {"mnuFileExportMDBtoCSV", "mnuFileExportMDBtoXML", "mnuFileExportSummary"}) {
        QAction *a = form->menuEntry(QString::fromLatin1(entry));
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled()) << entry;
        a->trigger();
    }
    EXPECT_EQ(titles, (QStringList{"Export MDB to CSV", "Export MDB to XML", "Export Summary Report to CSV"}));
    EXPECT_EQ(gExportMode, DataExport::kModeSummaryToCsv);
}

TEST_F(CommandsTest, ImportEntryOpensTheWizardBesideTheMainWindow)
{
    QAction *a = form->menuEntry(QStringLiteral("mnuFileImportCSV"));
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_NE(shown<ConvertDataFiles>(), nullptr);
    EXPECT_TRUE(dialogs->shown().empty());
}

} // namespace
