// Files as programs write them in the locales and code pages Russian and Western users meet, each
// made by the program named in fixtures/locales/README.md: LibreOffice and Gnumeric in fr-FR,
// de-CH, sv-SE, uk-UA and ru-RU, pandas, Node's Intl and the sqlite3 shell. Each reaches the data
// file with the values it shows, or is refused with a message that names the line.

#include "csvwizardfixture.h"
#include "platform/textrecords.h"

#include <QComboBox>
#include <QFileInfo>
#include <QStandardItemModel>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace {

class CsvLocaleFilesTest : public CsvWizardTest {
protected:
    QString localeFixture(const char *name) { return copyFixture(("locales/" + std::string(name)).c_str()); }

    // Every column of logData but ID, row by row.
    static QStringList stored(const QString &mdb)
    {
        QStringList out;
        for (const QString &row : rows(mdb, QStringLiteral("SELECT * FROM logData ORDER BY ID")))
            out << row.section(QLatin1Char('|'), 1);
        return out;
    }
};

const QStringList kSheetRows{"2024-03-15|23:59:56|212.4|3150.25|1500", "2024-03-15|23:59:57|212.5|-3150.5|-2",
                             "2024-03-16|00:00:01|0.8|1234567.5|0"};
const QStringList kIntlRows{"2024-03-15|10:00:00|-2.5|12.5|1500", "2024-03-15|10:00:01|3150.25|25|3000",
                            "2024-03-15|10:00:02|1234567.5|37.5|4500"};
const QStringList kRussianRows{"2024-03-15|23:59:58|212.4|3150.25", "2024-03-15|23:59:59|212.5|-3150.5",
                               "2024-03-16|00:00:01|212.6|0"};
const QStringList kRussianNames{"Глубина долота", "Нагрузка на крюк", "TheComment"};
const QStringList kSheetNames{"Bit Depth", "Hook Load", "Pump"};
const QStringList kIntlNames{"Value", "Share", "Big"};

// Each file's names, code page and stored rows, and no cell of it counted as changed by the
// number rule but its empty ones.
TEST_F(CsvLocaleFilesTest, FilesOfOtherLocalesAndCodePagesReachTheDataFileAsShown)
{
    using TextRecords::CodePage;
    struct Case {
        const char *fixture;
        QStringList names;
        CodePage page;
        QStringList rows;
        qint64 empty = 0; // empty cells, which the number rule makes 0
    };
    const Case cases[] = {
        // An empty last cell beside a heading with a comma.
        {"libreoffice-ru-empty-last.csv",
         {"Глубина долота, м", "Hook Load", "Pump"},
         CodePage::Utf8,
         {"2024-03-15|23:59:56|212.4|3150.25|1500", "2024-03-15|23:59:57|212.5|-3150.5|0", "2024-03-16|00:00:01|0.8|1234567.5|0"},
         1},
        {"pandas-nan-last.csv",
         {"Глубина долота, м", "Нагрузка на крюк, т"},
         CodePage::Utf8,
         {"2024-03-15|23:59:56|95.2|0", "2024-03-15|23:59:57|95.3|12.5", "2024-03-16|00:00:01|95.4|0"},
         2},
        // No header, every line ending with the separator: no column more.
        {"pandas-headerless-trailing.csv", {"Parameter 1"}, CodePage::Utf8, {"2024-03-15|23:59:56|212.4", "2024-03-15|23:59:57|212.5"}},
        // Code pages.
        {"pandas-koi8r.csv", kRussianNames, CodePage::Koi8R, kRussianRows},
        {"pandas-cp866.csv", kRussianNames, CodePage::Ibm866, kRussianRows},
        {"libreoffice-ru-koi8r.csv", {"Глубина долота", "Hook Load", "Pump"}, CodePage::Koi8R, kSheetRows},
        {"libreoffice-ru-ibm866.csv", {"Глубина долота", "Hook Load", "Pump"}, CodePage::Ibm866, kSheetRows},
        {"pandas-cp1251-unit.csv",
         {"Depth, м", "Hook Load"},
         CodePage::Windows1251,
         {"2024-03-15|10:00:00|212.4|1.5", "2024-03-15|10:00:05|212.5|2.5"}},
        {"pandas-utf16le-nomark.csv", kRussianNames, CodePage::Utf8, kRussianRows},
        {"pandas-utf16be-nomark.csv", kRussianNames, CodePage::Utf8, kRussianRows},
        // Numbers as each locale writes them: minus signs, thousands separators, percents, exponents.
        {"gnumeric-fr_FR.csv", kSheetNames, CodePage::Utf8, kSheetRows},
        {"gnumeric-de_CH.csv", kSheetNames, CodePage::Utf8, kSheetRows},
        {"gnumeric-sv_SE.csv", kSheetNames, CodePage::Utf8, kSheetRows},
        {"gnumeric-uk_UA.csv", kSheetNames, CodePage::Utf8, kSheetRows},
        {"gnumeric-ru_RU.csv", kSheetNames, CodePage::Utf8, kSheetRows},
        {"node-intl-sv-SE.csv", kIntlNames, CodePage::Utf8, kIntlRows},
        {"node-intl-fr-FR.csv", kIntlNames, CodePage::Utf8, kIntlRows},
        {"node-intl-de-CH.csv", kIntlNames, CodePage::Utf8, kIntlRows},
        {"node-intl-uk-UA.csv", kIntlNames, CodePage::Utf8, kIntlRows},
        {"node-intl-ru-RU.csv", kIntlNames, CodePage::Utf8, kIntlRows},
        // Dates and times as Russian software writes them, and ISO dates with a 12-hour time.
        {"node-ru-datetime.csv",
         {"Parameter 1"},
         CodePage::Utf8,
         {"2024-03-15|23:59:57|212.4", "2024-03-15|23:59:58|213.4", "2024-03-15|23:59:59|214.4"}},
        {"node-sep-line.csv",
         {"Глубина"},
         CodePage::Utf8,
         {"2024-03-15|23:59:57|1212.4", "2024-03-15|23:59:58|1213.4", "2024-03-15|23:59:59|1214.4"}},
        {"sqlite-iso-12h.csv",
         {"Parameter 1"},
         CodePage::Utf8,
         {"2008-05-20|16:33:59|212.4", "2008-05-20|16:34:00|212.5", "2008-05-20|06:00:00|212.6"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        grid.clear();
        try {
            loadCsv(localeFixture(c.fixture));
            EXPECT_EQ(names(), c.names);
            EXPECT_EQ(grid.codePage(), c.page);
            const CsvGrid::Survey::Changed &changed = grid.survey().changed(grid.numberForm());
            EXPECT_EQ(changed.cut, 0) << changed.cutLine << ": " << changed.cutText.toStdString();
            EXPECT_EQ(changed.zero, c.empty) << changed.zeroLine << ": " << changed.zeroText.toStdString();
            writeAll(file(QStringLiteral("locale%1.mdb").arg(n++)));
        } catch (const vb::VbError &e) {
            ADD_FAILURE() << e.description().toStdString();
            continue;
        }
        EXPECT_EQ(stored(gMDBFileName), c.rows);
    }
}

// A file whose header pandas wrote in UTF-8 and whose rows it appended in Windows-1251 is refused,
// naming the first line in the other code page; survey and well files are refused alike.
TEST_F(CsvLocaleFilesTest, AFileInTwoCodePagesIsRefusedNamingTheLine)
{
    const QString csv = localeFixture("pandas-mixed.csv");
    const QString expected = QStringLiteral("The file %1 is written in two code pages: line 1 is in UTF-8, but line 4 is in "
                                            "Windows-1251: \"2024-03-16,00:00:01,212.6,0.0,Промывка ё...\". Save the whole "
                                            "file again in one code page.")
                                 .arg(csv);
    gCSVFileName = csv;
    try {
        AnalyseHeader();
        ADD_FAILURE() << "not refused";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), kErrCsvRefused);
        EXPECT_EQ(e.description(), expected);
    }
    try {
        TextRecords::FileCodePage(csv);
        ADD_FAILURE() << "not refused";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.description(), expected);
    }
}

// Step 3 shows the code page found, the single-byte ones all offered for a file in one of them.
TEST_F(CsvLocaleFilesTest, TheCodePageBoxShowsTheCodePageFound)
{
    struct Case {
        const char *fixture;
        const char *shown;
        bool others; // the other single-byte code pages may be chosen
    };
    const Case cases[] = {
        {"pandas-koi8r.csv", "KOI8-R (Cyrillic)", true},
        {"libreoffice-ru-ibm866.csv", "IBM 866 (Cyrillic, DOS)", true},
        {"pandas-cp1251-unit.csv", "Windows-1251 (Cyrillic)", true},
        {"pandas-utf16le-nomark.csv", "UTF-16, little end first", false},
        {"pandas-utf16be-nomark.csv", "UTF-16, big end first", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        ViewData *view = openShown(localeFixture(c.fixture));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->cboCodePage->isVisible());
        EXPECT_EQ(view->cboCodePage->currentText(), QString::fromUtf8(c.shown));
        const auto *entries = qobject_cast<QStandardItemModel *>(view->cboCodePage->model());
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ(entries->item(view->cboCodePage->findText(QStringLiteral("Windows-1252 (Western)")))->isEnabled(), c.others);
        EXPECT_EQ(view->model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString(c.others && std::string_view(c.fixture) == "pandas-cp1251-unit.csv" ? QStringLiteral("Depth, м")
                                                                                                 : QStringLiteral("Глубина долота")));
        delete view;
    }
}

} // namespace
