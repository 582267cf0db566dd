// Text as other programs save it: Windows-1251 and Windows-1252 told apart by their bytes, UTF-16
// read by its byte-order mark, and step 3's choice of the code page. The files of LibreOffice and
// pandas say how they were made in fixtures/README.md.

#include "csvwizardfixture.h"
#include "platform/textrecords.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStringEncoder>
#include <QTest>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

// "Глубина долота" as Windows-1251 writes it.
const QByteArray kBitDepth1251 = "\xC3\xEB\xF3\xE1\xE8\xED\xE0 \xE4\xEE\xEB\xEE\xF2\xE0";

class CsvCodePagesTest : public CsvWizardTest {
protected:
    // What the data file holds: its columns, its readings (every column but ID) and its comments.
    static QStringList written(const QString &mdb)
    {
        QStringList out = columns(mdb, QStringLiteral("logData"));
        for (const QString &row : rows(mdb, QStringLiteral("SELECT * FROM logData ORDER BY ID")))
            out << row.section(QLatin1Char('|'), 1);
        out << rows(mdb, QStringLiteral("SELECT Comments FROM SummaryReport ORDER BY rowid"));
        return out;
    }

    static QString header(ViewData *view, int column)
    {
        return view->model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    static QString cell(ViewData *view, int row, int column)
    {
        return view->model->data(view->model->index(row, column), Qt::DisplayRole).toString();
    }

    // Opens the box's list (F4, since a click that opens it would swallow a second one that comes
    // within the double-click time) and clicks the entry.
    static void pick(QComboBox *box, int index)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F4);
        QAbstractItemView *list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
        const QRect entry = list->visualRect(box->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
    }
    static int western(ViewData *view) { return view->cboCodePage->findText(QStringLiteral("Windows-1252 (Western)")); }
    static int cyrillic(ViewData *view) { return view->cboCodePage->findText(QStringLiteral("Windows-1251 (Cyrillic)")); }
};

// Each code page's bytes are the characters Qt's decoder gives them: letters, signs, the euro,
// and the places a page leaves unused.
TEST(CodePages, BytesReadAsTheirCodePageWritesThem)
{
    using TextRecords::CodePage;
    struct Case {
        CodePage page;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {CodePage::Windows1251, kBitDepth1251, QStringLiteral("Глубина долота")},
        {CodePage::Windows1251, "\xA8\xB8 \x88 \xB9 \xB0\xD1 \xA0", QStringLiteral("Ёё € № °С \u00A0")},
        {CodePage::Windows1252, "R\xFChrwerk \xE9t\xE9 Stra\xDF" "e \xC0", QStringLiteral("Rührwerk été Straße À")},
        {CodePage::Windows1252, "\x80 \x93x\x94 \x81\x8D\x8F\x90\x9D", QStringLiteral("€ “x” \u0081\u008D\u008F\u0090\u009D")},
        {CodePage::Utf8, QStringLiteral("Глубина Rührwerk").toUtf8(), QStringLiteral("Глубина Rührwerk")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextRecords::DecodeCsvText(c.bytes, c.page), c.text);
    }
}

// A file that is not UTF-8 is read in the code page its letters show: Russian words are runs of
// letters above ASCII, Western words have an accented letter among ASCII ones.
TEST_F(CsvCodePagesTest, TheCodePageIsToldByTheLetters)
{
    using TextRecords::CodePage;
    struct Case {
        const char *what;
        QByteArray bytes;
        CodePage page;
    };
    QByteArray far = "Date,Time,Depth\r\n";
    while (far.size() < 3 * 1024 * 1024)
        far += "05-Mar-2024,10:00:00,21.5\r\n";
    far += "05-Mar-2024,10:00:01,\xC1\xF3\xF0\xE5\xED\xE8\xE5\r\n";
    const Case cases[] = {
        {"Russian names", "Date,Time," + kBitDepth1251 + ",\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5\r\n", CodePage::Windows1251},
        {"Russian in capitals", "Date,Time,\xC3\xCB\xD3\xC1\xC8\xCD\xC0\r\n", CodePage::Windows1251},
        {"a Russian name among English ones", "Date,Time,Depth,WOB,\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5,Hook Load\r\n",
         CodePage::Windows1251},
        {"Russian far down the file", far, CodePage::Windows1251},
        {"German", "Date,Time,Druck F\xF6rderpumpe,Sp\xFClung,Stra\xDF" "e\r\n", CodePage::Windows1252},
        {"German with two accented letters together", "Date,Time,Gr\xF6\xDF" "e,F\xFC\xDF" "e,Tiefe \xFC" "ber NN\r\n",
         CodePage::Windows1252},
        {"French", "Date,Time,D\xE9" "bit,arr\xEAt,\xE9l\xE9vation,\xC9t\xE9\r\n", CodePage::Windows1252},
        {"signs and no letters", "Date,Time,Temp \xB0" "C,Preis \x80\r\n", CodePage::Windows1252},
        {"UTF-8", QStringLiteral("Date,Time,Глубина,Rührwerk\r\n").toUtf8(), CodePage::Utf8},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextRecords::FileCodePage(writeBytes(QStringLiteral("guess%1.csv").arg(n++), c.bytes)), c.page);
    }
}

// The same Russian and Ukrainian texts in each Cyrillic code page (as Qt's encoder writes them)
// are told apart by their letters: words in lower case, in capitals, a capital at the start, a
// unit of one letter beside English names, a Russian word among English ones.
TEST_F(CsvCodePagesTest, EachCyrillicCodePageIsToldByItsLetters)
{
    using TextRecords::CodePage;
    const char *texts[] = {
        "Date,Time,Глубина долота,Нагрузка на крюк,Давление на входе\r\n",
        "Date,Time,ГЛУБИНА,НАГРУЗКА,ДАВЛЕНИЕ\r\n",
        "Date,Time,Depth,м\r\n05-Mar-2024,10:00:00,12.5\r\n",
        "Date,Time,Depth,Hook Load,Примечание\r\n05-Mar-2024,10:00:00,12.5,3,Бурение\r\n",
        "Date,Time,Глибина свердловини,Тиск на вході,Витрата їжі\r\n",
    };
    const struct {
        CodePage page;
        const char *name;
    } pages[] = {{CodePage::Windows1251, "windows-1251"}, {CodePage::Koi8R, "KOI8-R"}, {CodePage::Ibm866, "IBM866"}};
    int n = 0;
    for (const char *text : texts) {
        for (const auto &page : pages) {
            SCOPED_TRACE(std::string(page.name) + ": " + text);
            QStringEncoder encode(page.name);
            const QByteArray bytes = encode(QString::fromUtf8(text));
            if (encode.hasError())
                continue; // Ukrainian letters that KOI8-R and IBM 866 do not have
            const QString path = writeBytes(QStringLiteral("cyrillic%1.csv").arg(n++), bytes);
            EXPECT_EQ(TextRecords::FileCodePage(path), page.page);
        }
    }
}

// Files saved in Windows-1251, Windows-1252 and UTF-16 reach the data file with their names,
// values and comments as written: the Russian ones as the same frame saved in UTF-8.
TEST_F(CsvCodePagesTest, FilesInOtherEncodingsAreReadAsWritten)
{
    using TextRecords::CodePage;
    const QStringList russian{"Глубина долота", "Нагрузка на крюк", "TheComment"};
    loadCsv(copyFixture("pandas-utf8.csv"));
    ASSERT_EQ(names(), russian);
    writeAll(file(QStringLiteral("utf8.mdb")));
    const QStringList reference = written(gMDBFileName);
    ASSERT_TRUE(reference.contains(QStringLiteral("Бурение")));
    ASSERT_TRUE(reference.contains(QStringLiteral("Промывка ёмкости")));

    struct Case {
        const char *fixture;
        QStringList names;
        CodePage page;
        QStringList written; // empty: as the UTF-8 file
    };
    const Case cases[] = {
        {"pandas-cp1251.csv", russian, CodePage::Windows1251, {}},
        {"pandas-utf16le.csv", russian, CodePage::Utf8, {}},
        {"pandas-utf16be.csv", russian, CodePage::Utf8, {}},
        {"pandas-cp1252.csv",
         {"Tiefe über NN", "Débit pompe", "Druck Förderpumpe", "TheComment"},
         CodePage::Windows1252,
         {"ID", "Date", "Time", "Tiefe über NN", "Débit pompe", "Druck Förderpumpe", "2024-03-15|10:00:00|212.4|1.5|3.25",
          "2024-03-15|10:00:05|212.5|2.5|3.5", "Spülung", "Straße gesperrt, arrêt"}},
        {"libreoffice-ru-1251.csv",
         {"Глубина долота", "Hook Load", "Pump"},
         CodePage::Windows1251,
         {"ID", "Date", "Time", "Глубина долота", "Hook Load", "Pump", "2024-03-15|23:59:56|212.4|3150.25|1500",
          "2024-03-15|23:59:57|212.5|-3150.5|-2", "2024-03-16|00:00:01|0.8|1234567.5|0"}},
        {"libreoffice-de-1252.csv",
         {"Bohrtiefe über NN", "Hook Load", "Pump"},
         CodePage::Windows1252,
         {"ID", "Date", "Time", "Bohrtiefe über NN", "Hook Load", "Pump", "2024-03-15|23:59:56|212.4|3150.25|1500",
          "2024-03-15|23:59:57|212.5|-3150.5|-2", "2024-03-16|00:00:01|0.8|1234567.5|0"}},
        {"libreoffice-ru-utf16.csv",
         {"Глубина долота", "Hook Load", "Pump"},
         CodePage::Utf8,
         {"ID", "Date", "Time", "Глубина долота", "Hook Load", "Pump", "2024-03-15|23:59:56|212.4|3150.25|1500",
          "2024-03-15|23:59:57|212.5|-3150.5|-2", "2024-03-16|00:00:01|0.8|1234567.5|0"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        grid.clear();
        try {
            loadCsv(copyFixture(c.fixture));
            EXPECT_EQ(names(), c.names);
            EXPECT_EQ(grid.codePage(), c.page);
            writeAll(file(QStringLiteral("file%1.mdb").arg(n++)));
        } catch (const vb::VbError &e) {
            ADD_FAILURE() << e.description().toStdString();
            continue;
        }
        EXPECT_EQ(written(gMDBFileName), c.written.isEmpty() ? reference : c.written);
    }
}

// A UTF-16 file is read through a UTF-8 copy in the temporary folder: the file stays as it was,
// and the copy goes once the file is no longer read. A file of the mark alone is empty.
TEST_F(CsvCodePagesTest, AUtf16FileIsReadThroughACopyThatGoes)
{
    QTemporaryDir temp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QDir copies(temp.path());

    const QString path = copyFixture("pandas-utf16be.csv");
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray before = source.readAll();
    source.close();
    loadCsv(path);
    EXPECT_EQ(copies.entryList(QDir::Files).size(), 1);
    EXPECT_EQ(grid.row(0, 0).value(4), QStringLiteral("Бурение"));
    EXPECT_EQ(FirstDataField(), QStringLiteral("2024-03-15"));

    grid.clear();
    loadCsv(copyFixture("pandas-utf8.csv"));
    EXPECT_TRUE(copies.entryList(QDir::Files).isEmpty()) << copies.entryList(QDir::Files).join(u' ').toStdString();
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(source.readAll(), before);

    gCSVFileName = writeBytes(QStringLiteral("mark.csv"), "\xFF\xFE");
    try {
        AnalyseHeader();
        ADD_FAILURE() << "a file of the mark alone was taken";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), kErrCsvRefused);
        EXPECT_EQ(e.description(), QStringLiteral("The CSV file is empty: ") + gCSVFileName);
    }
    qputenv("TMPDIR", oldTmp);
}

// Step 3 shows the code page taken for a file that is not UTF-8; the one picked in the box reads
// the names and the cells again, and the data file takes them as shown. A UTF-8 or UTF-16 file
// shows its own and offers no other.
TEST_F(CsvCodePagesTest, StepThreeShowsTheCodePageAndReadsTheFileAgainInTheOneChosen)
{
    ViewData *view = openShown(copyFixture("pandas-cp1251.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->cboCodePage->isVisible());
    EXPECT_EQ(view->cboCodePage->currentText(), QStringLiteral("Windows-1251 (Cyrillic)"));
    EXPECT_EQ(header(view, 2), QStringLiteral("Глубина долота"));
    EXPECT_EQ(cell(view, 0, 4), QStringLiteral("Бурение"));

    pick(view->cboCodePage, western(view));
    EXPECT_EQ(view->cboCodePage->currentText(), QStringLiteral("Windows-1252 (Western)"));
    EXPECT_EQ(header(view, 2), QStringLiteral("Ãëóáèíà äîëîòà"));
    EXPECT_EQ(gCSVColumnNames[1], QStringLiteral("Ãëóáèíà äîëîòà"));
    EXPECT_EQ(cell(view, 0, 4), QStringLiteral("Áóðåíèå"));
    EXPECT_EQ(cell(view, 0, 2), QStringLiteral("212.4"));

    pick(view->cboCodePage, cyrillic(view));
    EXPECT_EQ(header(view, 2), QStringLiteral("Глубина долота"));
    EXPECT_EQ(cell(view, 2, 4), QStringLiteral("Промывка ёмкости"));
    const QString mdb = file(QStringLiteral("chosen.mdb"));
    dialogs->answerSave(mdb);
    dialogs->answerMsgBox(Dialogs::vbNo);
    dialogs->answerMsgBox(Dialogs::vbOK);
    QTest::mouseClick(view->cmdCreate, Qt::LeftButton);
    EXPECT_EQ(dialogs->messages(), (QStringList{kGraphQuestion, Completed(QStringLiteral("3 rows were written to ") + mdb)}));
    EXPECT_TRUE(columns(mdb, QStringLiteral("logData")).contains(QStringLiteral("Глубина долота")));
    EXPECT_EQ(rows(mdb, QStringLiteral("SELECT Comments FROM SummaryReport ORDER BY rowid")),
              (QStringList{"Бурение", "Промывка ёмкости"}));

    // The next file's code page is its own.
    delete view;
    view = openShown(copyFixture("pandas-cp1252.csv"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->cboCodePage->currentText(), QStringLiteral("Windows-1252 (Western)"));
    EXPECT_EQ(header(view, 2), QStringLiteral("Tiefe über NN"));

    for (const char *fixture : {"pandas-utf8.csv", "pandas-utf16le.csv"}) {
        SCOPED_TRACE(fixture);
        delete view;
        view = openShown(copyFixture(fixture));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->cboCodePage->isVisible());
        EXPECT_EQ(view->cboCodePage->currentText(),
                  QString::fromLatin1(std::string_view(fixture) == "pandas-utf8.csv" ? "UTF-8" : "UTF-16, little end first"));
        const auto *entries = qobject_cast<QStandardItemModel *>(view->cboCodePage->model());
        ASSERT_NE(entries, nullptr);
        for (int k = 0; k < entries->rowCount(); ++k)
            EXPECT_EQ(entries->item(k)->isEnabled(), k == view->cboCodePage->currentIndex()) << k;
        EXPECT_EQ(header(view, 2), QStringLiteral("Глубина долота"));
    }
}

// A rename dialog left open while another code page is picked shows the names as now read, and
// its Close writes those back, not the names of the code page before.
TEST_F(CsvCodePagesTest, AnOpenRenameDialogTakesTheNamesOfTheCodePagePicked)
{
    ViewData *view = openShown(copyFixture("pandas-cp1251.csv"));
    ASSERT_NE(view, nullptr);
    pick(view->cboCodePage, western(view));
    QTest::mouseClick(view->cmdRename, Qt::LeftButton);
    auto *rename = shown<RenameFields>();
    ASSERT_NE(rename, nullptr);
    ASSERT_FALSE(rename->Text1.empty());
    EXPECT_EQ(rename->Text1[0]->text(), QStringLiteral("Ãëóáèíà äîëîòà"));

    pick(view->cboCodePage, cyrillic(view));
    EXPECT_EQ(rename->Text1[0]->text(), QStringLiteral("Глубина долота"));
    QTest::mouseClick(rename->Command1, Qt::LeftButton);
    EXPECT_EQ(gCSVColumnNames[1], QStringLiteral("Глубина долота"));
    EXPECT_EQ(header(view, 2), QStringLiteral("Глубина долота"));
    delete view;
}

// The file gone before the other code page is picked: one box says so, and whether Retry or
// Cancel answers it, step 3 closes rather than keep a grid it can no longer read.
TEST_F(CsvCodePagesTest, AFileGoneBeforeTheCodePageIsPickedClosesStepThree)
{
    for (const int answer : {int(Dialogs::vbRetry), int(Dialogs::vbCancel)}) {
        SCOPED_TRACE(answer == Dialogs::vbRetry ? "Retry" : "Cancel");
        DeleteDialogs();
        const QString csv = copyFixture("pandas-cp1251.csv");
        QPointer<ViewData> view = openShown(csv);
        ASSERT_FALSE(view.isNull());
        ASSERT_TRUE(QFile::remove(csv));
        dialogs->clear();
        dialogs->answerMsgBox(answer);
        pick(view->cboCodePage, western(view));
        EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("File not found: ") + csv});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view.isNull());
    }
}

} // namespace
