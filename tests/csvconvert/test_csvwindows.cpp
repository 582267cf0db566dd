// The conversion and export windows in English and Russian: every text whole and translated,
// each window grabbed into build/windows/<language>/ to look at.

#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvconvert/wizard.h"
#include "csvfixture.h"
#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "windowwalk.h"

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QListWidget>

using namespace testing_kora;

namespace {

class CsvWindowsTest : public CsvTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        CsvTest::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
        for (const QString &db : {kMessageDatabase, kFormDatabase})
            ASSERT_TRUE(QFile::copy(built + db, config->path() + QLatin1Char('/') + db));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"), language());
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("sent when requested"));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
    }
    void TearDown() override
    {
        // Children go with their parents, so each window is deleted only while it still exists.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog"))
                windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        form.reset();
        LoadQtTranslations(QStringLiteral("English"));
        QDir::setCurrent(oldCwd);
        CsvTest::TearDown();
    }
    QString language() const { return QString::fromLatin1(GetParam()); }

    void look(QWidget &w, const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        w.show();
        w.activateWindow();
        ASSERT_TRUE(WaitLaidOut(w));
        windowwalk::Grab(&w, qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/%1/%2.png").arg(language(), name));
        const QStringList clipped = windowwalk::Clipped(&w);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
        if (language() == QLatin1String("Russian")) {
            QStringList kept{QStringLiteral("CSV"), QStringLiteral("MDB"), QStringLiteral("XML"), QStringLiteral("DataBase"),
                             QStringLiteral("Microsoft Access"), QStringLiteral("Access"), QStringLiteral("Microsoft"),
                             QStringLiteral("mdb"), QStringLiteral("csv"), QStringLiteral("Hook Load"),
                             QStringLiteral("WOB"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                             QStringLiteral("Comments"), QStringLiteral("Mar"), file(QStringLiteral("well.mdb")),
                             file(QStringLiteral("well.csv"))};
            std::sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
            const QStringList english = windowwalk::English(windowwalk::VisibleTexts(&w), kept);
            EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
        }
    }

    QString oldCwd;
    std::unique_ptr<MainForm> form;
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
}

INSTANTIATE_TEST_SUITE_P(Languages, CsvWindowsTest, ::testing::Values("English", "Russian"));

} // namespace
