// The conversion and export windows in English and Russian: every text whole and translated,
// each window grabbed into build/windows/<language>/ to look at.

#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvconvert/wizard.h"
#include "csvwizardfixture.h"
#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "platform/filehold.h"
#include "platform/settingsstore.h"
#include "platform/widgetdialogs.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace testing_kora;

namespace {

// Real message boxes; every other dialog keeps its scripted answer.
class RealMessageBoxes : public Dialogs::Provider {
public:
    explicit RealMessageBoxes(Dialogs::Provider &scripted) : m_scripted(scripted) {}
    int msgBox(const QString &prompt, int buttons, const QString &title) override
    {
        return Dialogs::widgetsProvider().msgBox(prompt, buttons, title);
    }
    int msgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title) override
    {
        return Dialogs::widgetsProvider().msgBoxCaptioned(prompt, buttons, captions, title);
    }
    std::optional<QString> inputBox(const QString &p, const QString &t, const QString &d) override { return m_scripted.inputBox(p, t, d); }
    QString openFile(const Dialogs::FileRequest &req) override { return m_scripted.openFile(req); }
    QString saveFile(const Dialogs::FileRequest &req) override { return m_scripted.saveFile(req); }
    std::optional<QColor> chooseColor(const QColor &c, const QString &t) override { return m_scripted.chooseColor(c, t); }
    std::optional<QFont> chooseFont(const QFont &f) override { return m_scripted.chooseFont(f); }
    int exec(QDialog &d) override { return m_scripted.exec(d); }

private:
    Dialogs::Provider &m_scripted;
};

class CsvWindowsTest : public LanguageWindowTest<CsvTest> {
protected:
    void TearDown() override
    {
        DeleteDialogs();
        form.reset(); // no box expected on closing
        LanguageWindowTest::TearDown();
    }

    void look(QWidget &w, const QString &name, const QStringList &alsoKept = {})
    {
        SCOPED_TRACE(name.toStdString());
        w.show();
        w.activateWindow();
        ASSERT_TRUE(WaitLaidOut(w));
        QStringList kept{QStringLiteral("KORA"), QStringLiteral("CSV"), QStringLiteral("MDB"), QStringLiteral("XML"), QStringLiteral("LAS"), QStringLiteral("DataBase"),
                         QStringLiteral("Microsoft Access"), QStringLiteral("Access"), QStringLiteral("Microsoft"),
                         QStringLiteral("mdb"), QStringLiteral("csv"), QStringLiteral("Hook Load"),
                         QStringLiteral("WOB"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                         QStringLiteral("Comments"), QStringLiteral("Mar"), file(QStringLiteral("well.mdb")),
                         file(QStringLiteral("well.csv"))};
        // The code page box names every code page by its own name.
        kept << QStringLiteral("UTF-8") << QStringLiteral("UTF-16") << QStringLiteral("Windows-1251") << QStringLiteral("Windows-1252")
             << QStringLiteral("KOI8-R") << QStringLiteral("IBM 866") << QStringLiteral("DOS");
        kept += alsoKept;
        windowwalk::ExpectReadable(&w, language(), name, kept);
    }

    // Runs `action` with the real message boxes, each box handed to `onBox` once while it is open
    // (which answers it).
    void withRealBoxes(const std::function<void(QMessageBox &)> &onBox, const std::function<void()> &action)
    {
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("looked").toBool())
                return;
            box->setProperty("looked", true);
            onBox(*box);
        });
        RealMessageBoxes real(*dialogs);
        Dialogs::setProvider(&real);
        poll.start();
        action();
        poll.stop();
        Dialogs::setProvider(dialogs.get());
    }
    // "Write to DataBase" into well.mdb with the real message boxes.
    void writeWithRealBoxes(ViewData &view, const std::function<void(QMessageBox &)> &onBox)
    {
        dialogs->answerSave(file(QStringLiteral("well.mdb")));
        withRealBoxes(onBox, [&] { view.cmdCreate_Click(); });
    }
};

TEST_P(CsvWindowsTest, WizardAndExportWindowsShowTheirTextsWhole)
{
    gCSVFileName = writeCsv(QStringLiteral("well.csv"),
                            {"Date,Time,Hook Load,WOB,TheComment", "05-Mar-2024,10:00:00,1,2,Trip", "05-Mar-2024,10:00:01,1,2,"});
    {
        ConvertDataFiles w;
        look(w, QStringLiteral("ConvertDataFiles"));
    }
    {
        DataFileInfo w;
        look(w, QStringLiteral("DataFileInfo"));
    }
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData"));
    {
        RenameFields w(view);
        look(w, QStringLiteral("RenameFields"));
    }
    gMDBFileName = file(QStringLiteral("well.mdb"));
    {
        FileOptions w;
        look(w, QStringLiteral("FileOptions"));
    }
    delete view;

    // The export window on a data file written by the wizard.
    grid.clear();
    loadCsv(gCSVFileName);
    writeAll(gMDBFileName);
    gDataFileName = gMDBFileName;
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport w;
    w.List1->setCurrentRow(1);
    w.Command1_Click();
    look(w, QStringLiteral("frmExport"));
    // The LAS choice: the depth parameter and the step beside the fields, and the added parameters
    // it leaves out.
    gNumberOfFormulae = 1;
    gFormulaParameters.ReDim(0, 1);
    gFormulaParameters[1].name = QStringLiteral("WOB2");
    gExportMode = DataExport::kModeMdbToLas;
    frmExport las;
    las.Command2_Click();
    las.cboDepth->setCurrentIndex(1);
    EXPECT_TRUE(las.lblNotRecorded->isVisibleTo(&las));
    look(las, QStringLiteral("frmExport-las"), {QStringLiteral("WOB2")});
    gNumberOfFormulae = 0;
}

// What the reading found, shown before anything is written: the order of day and month open to
// a choice, fractions of a second dropped, and more columns than can be drawn.
TEST_P(CsvWindowsTest, ReadingNotesShowTheirTextsWhole)
{
    gCSVFileName = writeCsv(QStringLiteral("well.csv"), {"Date,Time,Hook Load,WOB", "03/05/2024,10:00:00.500000,1,2",
                                                         "03/05/2024,10:00:01.000000,1,2"});
    ConvertCSVtoMDB::AnalyseHeader();
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData-notes"), {QStringLiteral("03/05/2024"), QStringLiteral("10:00:00.500000"),
                                                   QStringLiteral("May"), QStringLiteral("dd/mm/yyyy"), QStringLiteral("mm/dd/yyyy")});
    delete view;

    // Cells the number rule reads otherwise than written: a unit after the number, "N/A", empty.
    gCSVFileName = writeCsv(QStringLiteral("well.csv"), {"Date,Time,Hook Load,WOB", "05-Mar-2024,10:00:00,12.5 t,N/A",
                                                         "05-Mar-2024,10:00:01,1,"});
    ConvertCSVtoMDB::AnalyseHeader();
    view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData-changed-cells"), {QStringLiteral("12.5 t"), QStringLiteral("N/A"), QStringLiteral("#N/A"),
                                                           QStringLiteral("#DIV/0!")});
    delete view;

    QString header = QStringLiteral("Date,Time");
    for (int k = 1; k <= 70; ++k)
        header += QStringLiteral(",WOB%1").arg(k);
    gCSVFileName = writeCsv(QStringLiteral("wide.csv"), {header});
    DataFileInfo info;
    look(info, QStringLiteral("DataFileInfo-70-columns"), {file(QStringLiteral("wide.csv"))});
}

// A ru-RU spreadsheet's file: the separator and decimal mark taken, the choice of the other mark,
// and the grid's dates with the month in the language shown.
TEST_P(CsvWindowsTest, LocaleNotesShowTheirTextsWhole)
{
    gCSVFileName = writeCsv(QStringLiteral("well.csv"), {"Date;Time;Hook Load;WOB", "05.03.2024;10:00:00;1.500;2",
                                                         "05.03.2024;10:00:01;3 150,25;2"});
    {
        DataFileInfo w;
        look(w, QStringLiteral("DataFileInfo-locale"));
    }
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData-locale"), {QStringLiteral("05.03.2024"), QStringLiteral("1.500"), QStringLiteral("3 150,25"),
                                                    QStringLiteral("1,234.5"), QStringLiteral("1 234,5"), QStringLiteral("dd/mm/yyyy"),
                                                    QStringLiteral("mm/dd/yyyy")});
    EXPECT_EQ(view->model->data(view->model->index(0, 0), Qt::DisplayRole).toString(),
              language() == QLatin1String("Russian") ? QStringLiteral("05-мар-2024") : QStringLiteral("05-Mar-2024"));
    delete view;
}

// A ru-RU spreadsheet's file saved in Windows-1251: the code page taken, beside the separator and
// the decimal mark, with the other code page to choose.
TEST_P(CsvWindowsTest, CodePageShowsItsTextsWhole)
{
    gCSVFileName = copyFixture("libreoffice-ru-1251.csv");
    ConvertCSVtoMDB::AnalyseHeader();
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData-1251"), {QStringLiteral("Windows-1251"), QStringLiteral("Windows-1252"),
                                                  QStringLiteral("Pump"), QStringLiteral("1,234.5"), QStringLiteral("1 234,5"),
                                                  QStringLiteral("3 150,25"), file(QStringLiteral("libreoffice-ru-1251.mdb"))});
    EXPECT_TRUE(view->cboCodePage->isVisible());
    EXPECT_EQ(view->model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Глубина долота"));
    delete view;

    // All three boxes at once: dates that read either way as well.
    gCSVFileName = file(QStringLiteral("either-1251.csv"));
    QFile f(gCSVFileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Date;Time;\xC3\xEB\xF3\xE1\xE8\xED\xE0 \xE4\xEE\xEB\xEE\xF2\xE0;Hook Load\r\n03.05.2024;10:00:00;212,4;1,5\r\n");
    f.close();
    ConvertCSVtoMDB::AnalyseHeader();
    view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData-1251-dates"), {QStringLiteral("Windows-1251"), QStringLiteral("Windows-1252"),
                                                        QStringLiteral("1,234.5"), QStringLiteral("1 234,5"), QStringLiteral("dd/mm/yyyy"),
                                                        QStringLiteral("mm/dd/yyyy"), QStringLiteral("03.05.2024"),
                                                        file(QStringLiteral("either-1251.mdb"))});
    EXPECT_TRUE(view->cboDateOrder->isVisible());
    EXPECT_TRUE(view->cboCodePage->isVisible());
    delete view;

    // A KOI8-R file at 1280x800, with the box's list open: every code page offered.
    gCSVFileName = file(QStringLiteral("koi8r.csv"));
    QFile::remove(gCSVFileName);
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/tests/csvconvert/fixtures/locales/libreoffice-ru-koi8r.csv"),
                            gCSVFileName));
    ConvertCSVtoMDB::AnalyseHeader();
    view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    view->resize(1280, 800);
    look(*view, QStringLiteral("ViewData-koi8r"), {QStringLiteral("Pump"), QStringLiteral("1,234.5"), QStringLiteral("1 234,5"),
                                                   QStringLiteral("3 150,25"), file(QStringLiteral("koi8r.mdb"))});
    view->cboCodePage->showPopup();
    QWidget *list = view->cboCodePage->view()->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    windowwalk::Grab(list, qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/%1/ViewData-koi8r-list.png").arg(language()));
    for (int k = 0; k < view->cboCodePage->count(); ++k)
        EXPECT_LE(view->cboCodePage->view()->fontMetrics().horizontalAdvance(view->cboCodePage->itemText(k)),
                  view->cboCodePage->view()->viewport()->width())
            << view->cboCodePage->itemText(k).toStdString();
    view->cboCodePage->hidePopup();
    delete view;
}

// The boxes of a writing that meets a row it cannot read: the row's box, the graph-settings
// question and the closing box with its counts.
TEST_P(CsvWindowsTest, WritingBoxesShowTheirTextsWhole)
{
    gCSVFileName = writeCsv(QStringLiteral("well.csv"), {"Date,Time,Hook Load,WOB,TheComment", "05-Mar-2024,10:00:00,1,2,Trip",
                                                         "05-Mar-2024,10:61:00,1,2,", "05-Mar-2024,10:00:02,1,2,"});
    ConvertCSVtoMDB::AnalyseHeader();
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    look(*view, QStringLiteral("ViewData"));
    const struct {
        const char *name;
        QMessageBox::StandardButton answer;
    } boxes[] = {
        {"ViewData-unreadable-row", QMessageBox::Retry},
        {"ViewData-graph-settings-question", QMessageBox::No},
        {"ViewData-ended-with-errors", QMessageBox::Ok},
    };
    std::size_t seen = 0;
    QStringList texts;
    QStringList rowButtons; // the row box's buttons as shown
    writeWithRealBoxes(*view, [&](QMessageBox &box) {
        if (seen >= std::size(boxes))
            return;
        const auto &b = boxes[seen++];
        texts << box.text();
        if (seen == 1)
            for (const QMessageBox::StandardButton b : {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore})
                rowButtons << (box.button(b) ? box.button(b)->text().remove(QLatin1Char('&')) : QString());
        // Qt's Russian keeps "OK".
        look(box, QString::fromLatin1(b.name), {QStringLiteral("OK")});
        if (QAbstractButton *button = box.button(b.answer))
            button->click();
    });
    EXPECT_EQ(seen, std::size(boxes));
    ASSERT_EQ(texts.size(), 3);
    const QString howToAnswer = getmsg(QStringLiteral("Stop writing: the writing ends at this row. Skip this row: it is left out and "
                                                      "the writing goes on. Skip every such row: this row and every further row that "
                                                      "cannot be read are left out without asking."),
                                       32630);
    EXPECT_EQ(texts[0], getmsg(QStringLiteral("Line %1 of the CSV file, column %2 (%3): %4 cannot be read as a time."), 22330)
                                .arg(QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("Time"), QStringLiteral("\"10:61:00\"")) +
                            QStringLiteral("\n\n") + howToAnswer);
    // The box names its buttons as it shows them.
    ASSERT_EQ(rowButtons.size(), 3);
    for (const QString &b : rowButtons) {
        EXPECT_FALSE(b.isEmpty());
        EXPECT_TRUE(howToAnswer.contains(b)) << b.toStdString() << " in " << howToAnswer.toStdString();
    }
    // Each button says what it does: the one that passes over the row says so, in either language
    // (Qt's own "Retry", «Повторить», would say the opposite).
    EXPECT_EQ(rowButtons, (QStringList{getmsg(QStringLiteral("Stop writing"), 32631), getmsg(QStringLiteral("Skip this row"), 32632),
                                       getmsg(QStringLiteral("Skip every such row"), 32633)}));
    if (language() == QLatin1String("Russian")) {
        EXPECT_EQ(rowButtons[1], QStringLiteral("Пропустить строку"));
    }
    EXPECT_TRUE(texts[2].endsWith(getmsg(QStringLiteral("Rows written: %1. Rows skipped: %2."), 22328).arg(2).arg(1)));
    delete view;
}

// A writing into a new file that another program is making: the schema's box says so, and
// nothing follows it.
TEST_P(CsvWindowsTest, TheBoxOfAFileAnotherProgramIsMakingShowsItsTextWhole)
{
    gCSVFileName = writeCsv(QStringLiteral("well.csv"), {"Date,Time,Hook Load,WOB", "05-Mar-2024,10:00:00,1,2"});
    ConvertCSVtoMDB::AnalyseHeader();
    auto *view = new ViewData;
    ASSERT_TRUE(view->Form_Load());
    // Held as a conversion in another program holds the file it makes.
    FileHold other;
    ASSERT_TRUE(other.make(file(QStringLiteral(".well.mdb.creating"))));
    QStringList texts;
    writeWithRealBoxes(*view, [&](QMessageBox &box) {
        texts << box.text();
        look(box, QStringLiteral("ViewData-file-being-made"), {QStringLiteral("Line"), file(QStringLiteral(".well.mdb.creating"))});
        if (QAbstractButton *button = box.button(QMessageBox::Cancel))
            button->click();
    });
    EXPECT_EQ(texts, QStringList{QStringLiteral(" Line 40\n") +
                                 getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232)
                                     .arg(file(QStringLiteral("well.mdb")), getmsg(QStringLiteral("another program is making it now"), 25400))});
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("well.mdb"))));
    delete view;
}

// A Russian spreadsheet's "Дата;Время" header: step 1 goes on with Enter, step 3 shows the date
// and time columns under their own names, and the closing box says where the rows went and how
// many, the count in its word's form. A file without dates and times is told at step 1, which
// stays open.
TEST_P(CsvWindowsTest, AForeignHeaderConvertsAndTheClosingBoxSaysWhereAndHowManyRows)
{
    const bool russian = language() == QLatin1String("Russian");
    QStringList shownTexts;
    QTimer poll;
    poll.setInterval(10);
    QString boxName;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("looked").toBool())
            return;
        box->setProperty("looked", true);
        shownTexts << box->text();
        look(*box, boxName, {QStringLiteral("OK"), dir.path(), QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("вторник")});
        if (QAbstractButton *b = box->button(QMessageBox::No))
            b->click();
        else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
    });
    RealMessageBoxes real(*dialogs);

    // Refused: the box over step 1, and step 1 still there with the path.
    const QString refused = writeCsv(QStringLiteral("words.csv"), {"Дата;Время;Глубина", "вторник;утро;212,4"});
    CsvWizard::Show();
    QPointer<ConvertDataFiles> first = shown<ConvertDataFiles>();
    ASSERT_NE(first, nullptr);
    first->activateWindow();
    first->Text1->setFocus();
    first->Text1->setText(refused);
    boxName = QStringLiteral("ConvertDataFiles-refused");
    Dialogs::setProvider(&real);
    poll.start();
    QTest::keyClick(first->Text1, Qt::Key_Return);
    poll.stop();
    Dialogs::setProvider(dialogs.get());
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(shownTexts.size(), 1);
    EXPECT_TRUE(shownTexts[0].startsWith(russian ? QStringLiteral("В столбце 1 CSV-файла нет ни дат, ни времени")
                                                 : QStringLiteral("Column 1 of the CSV file holds neither dates nor times")))
        << shownTexts[0].toStdString();
    EXPECT_EQ(shown<DataFileInfo>(), nullptr);

    // Taken: Enter goes to step 2, and on to step 3.
    first->Text1->setText(copyFixture("libreoffice-ru-headings.csv"));
    QTest::keyClick(first->Text1, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *second = shown<DataFileInfo>();
    ASSERT_NE(second, nullptr);
    look(*second, QStringLiteral("DataFileInfo-russian-headings"), {file(QStringLiteral("libreoffice-ru-headings.csv"))});
    second->Command2_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *view = shown<ViewData>();
    ASSERT_NE(view, nullptr);
    look(*view, QStringLiteral("ViewData-russian-headings"),
         {QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Глубина долота"), QStringLiteral("Нагрузка на крюк"),
          file(QStringLiteral("libreoffice-ru-headings.mdb"))});
    EXPECT_EQ(view->model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Дата"));
    EXPECT_EQ(view->model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Время"));
    EXPECT_EQ(view->model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Глубина долота"));

    const QString mdb = file(QStringLiteral("russian.mdb"));
    dialogs->answerSave(mdb);
    boxName = QStringLiteral("ViewData-completed");
    shownTexts.clear();
    Dialogs::setProvider(&real);
    poll.start();
    view->cmdCreate_Click();
    poll.stop();
    Dialogs::setProvider(dialogs.get());
    ASSERT_EQ(shownTexts.size(), 2); // the graph-settings question, then the closing box
    EXPECT_EQ(shownTexts[1], russian ? QStringLiteral("Преобразование завершено \n3 строки записаны в файл ") + mdb
                                     : QStringLiteral("Convertion Completed \n3 rows were written to ") + mdb);
}

// An export that is done says where the file went and how many rows it holds, in the user's
// language, for the readings as CSV and as XML and for the summary report.
TEST_P(CsvWindowsTest, AFinishedExportSaysWhereAndHowManyRows)
{
    gCSVFileName = writeCsv(QStringLiteral("well.csv"), {"Date,Time,Hook Load,WOB,TheComment", "05-Mar-2024,10:00:00,1,2,Trip",
                                                         "05-Mar-2024,10:00:01,1,2,", "05-Mar-2024,10:00:02,3,4,"});
    loadCsv(gCSVFileName);
    gMDBFileName = file(QStringLiteral("well.mdb"));
    writeAll(gMDBFileName);
    const struct {
        QString mode;
        const char *output;
        const char *english; // the box's words, the count in its form
        const char *russian;
    } cases[] = {
        {DataExport::kModeMdbToCsv, "readings.csv", "3 rows were written to %1", "3 строки записаны в файл %1"},
        {DataExport::kModeMdbToXml, "readings.xml", "3 rows were written to %1", "3 строки записаны в файл %1"},
        {DataExport::kModeSummaryToCsv, "summary.csv", "1 row was written to %1", "1 строка записана в файл %1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        dialogs->clear();
        gDataFileName = gMDBFileName;
        gExportMode = c.mode;
        frmExport w;
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(WaitLaidOut(w));
        if (w.Command2->isEnabled())
            QTest::mouseClick(w.Command2, Qt::LeftButton);
        const QString out = file(QString::fromLatin1(c.output));
        dialogs->answerSave(out);
        QTest::mouseClick(w.Command6, Qt::LeftButton);
        QString text;
        withRealBoxes(
            [&](QMessageBox &box) {
                text = box.text();
                look(box, QStringLiteral("frmExport-written-") + QString::fromLatin1(c.output).replace(u'.', u'-'),
                     {QStringLiteral("OK"), out, QString::fromLatin1(c.output)});
                box.button(QMessageBox::Ok)->click();
            },
            [&] { QTest::mouseClick(w.cmdOK, Qt::LeftButton); });
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_TRUE(QFileInfo::exists(out));
        EXPECT_EQ(text, QString::fromUtf8(language() == QLatin1String("Russian") ? c.russian : c.english).arg(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CsvWindowsTest, ::testing::Values("English", "Russian"));

} // namespace
