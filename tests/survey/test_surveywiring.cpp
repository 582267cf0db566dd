// The survey as the main window reaches it: Tools › Survey Data and Live Survey, and Timer6.

#include "livefixture.h"

#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "survey/editsur.h"
#include "survey/frmimportsurvey.h"
#include "survey/install.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace testing_kora;

namespace {

class SurveyWiringTest : public LiveSurveyFixture {
protected:
    void SetUp() override
    {
        LiveSurveyFixture::SetUp();
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   ProtocolName::SentWhenRequested);
        form = std::make_unique<MainForm>();
        Survey::Install(*form);
        ASSERT_TRUE(form->MDIForm_Load());
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        LiveSurveyFixture::TearDown();
    }
    int editors() const
    {
        int n = 0;
        for (QMdiSubWindow *w : form->mdiArea()->subWindowList())
            n += qobject_cast<EditSur *>(w) != nullptr;
        return n;
    }
    std::unique_ptr<MainForm> form;
};

TEST_F(SurveyWiringTest, SurveyDataOpensOneEditor)
{
    QAction *entry = form->menuEntry(QStringLiteral("mnuToolsSurvey"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    entry->trigger();
    EXPECT_EQ(editors(), 1);
}

TEST_F(SurveyWiringTest, LiveSurveyStartsTheReload)
{
    // The new file's summary question, closed as it opens.
    dialogs->cancelModal();
    startRecording(QStringLiteral("live.mdb"));
    form->mnuToolsLiveSurvey_Click();
    auto *dialog = form->findChild<frmImportSurvey *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(form->Timer6->Enabled());
    dialog->Text1->setText(QStringLiteral("5"));
    dialog->cmdOK->click();
    EXPECT_TRUE(form->Timer6->Enabled());
    EXPECT_TRUE(gLiveSurveyOn);

    // Readings recorded make stations; the timer's tick puts them into the profile.
    reading(1, 3, 1, 10);
    reading(1, 8, 2, 10);
    reading(1, 20, 4, 10);
    EXPECT_EQ(surveyRows().size(), 2u);
    emit form->Timer6->Timer();
    EXPECT_EQ(gStationCount, 3);
    EXPECT_EQ(gStationDepth[3], 20);
    EXPECT_EQ(CTCALC::gCalcInterval, 5);
    EXPECT_EQ(gResultCount, 6); // 0, 5, 5.5, 10, 15, 20
    EXPECT_EQ(gResDepth[3], 5.5);
}

// Tools › Survey Data chosen with the mouse, a station typed, Save File As clicked and "myWell"
// given to the file dialog: the file on disk is myWell.d15, the name as typed with the extension
// the dialog lists, not another file in capitals.
TEST_F(SurveyWiringTest, SaveAsKeepsTheNameAsTyped)
{
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    QMenu *tools = form->menu(QStringLiteral("mnuTools"));
    QAction *entry = form->menuEntry(QStringLiteral("mnuToolsSurvey"));
    QMenuBar *bar = form->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
    ASSERT_TRUE(Wait::Until([&] { return tools->isVisible(); }, 2000));
    QTest::mouseClick(tools, Qt::LeftButton, {}, tools->actionGeometry(entry).center());
    EditSur *editor = nullptr;
    ASSERT_TRUE(Wait::Until(
        [&] {
            editor = form->findChild<EditSur *>();
            return editor && editor->isVisible();
        },
        2000));
    ASSERT_TRUE(WaitLaidOut(*form)); // the editor is a child window inside it

    const QString row[3] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    for (int col = 0; col < 3; ++col) {
        editor->Grid1->setCurrentCell(2, col);
        QTest::keyClicks(editor->Grid1, row[col]);
        ASSERT_TRUE(editor->grdText->isVisible());
        QTest::keyClick(editor->grdText, Qt::Key_Return);
    }
    dialogs->answerSave(file(QStringLiteral("myWell")));
    QTest::mouseClick(editor->cmdSaveAs, Qt::LeftButton);
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("myWell.d15")});
    QFile saved(file(QStringLiteral("myWell.d15")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(" 1 \r\n 0 ,0,0\r\n 0 \r\n"));
    EXPECT_EQ(gSurveyFileName, file(QStringLiteral("myWell.d15")));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + file(QStringLiteral("myWell.d15")));
}

} // namespace

// With a recording file chosen but no data file open, the dialog's loading tells so with Retry
// and Cancel: Cancel ends the command, Retry opens the dialog with an empty field list.
TEST_F(SurveyWiringTest, LiveSurveyWithoutADataFileEndsOnCancel)
{
    gRecordFile = file(QStringLiteral("not yet recording.mdb"));
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    QMenu *tools = form->menu(QStringLiteral("mnuTools"));
    QAction *entry = form->menuEntry(QStringLiteral("mnuToolsLiveSurvey"));
    QMenuBar *bar = form->menuBar();
    const auto choose = [&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
        ASSERT_TRUE(Wait::Until([&] { return tools->isVisible(); }, 2000));
        ASSERT_TRUE(entry->isEnabled());
        QTest::mouseClick(tools, Qt::LeftButton, {}, tools->actionGeometry(entry).center());
        QCoreApplication::processEvents();
    };
    const QString text = QStringLiteral("No data file is open: start recording or playback first.");

    dialogs->answerMsgBox(Dialogs::vbCancel);
    choose();
    EXPECT_EQ(dialogs->messages(), QStringList{text});
    EXPECT_EQ(dialogs->shown().back().buttons & 7, Dialogs::vbRetryCancel);
    EXPECT_FALSE(tools->isVisible());
    EXPECT_EQ(form->findChild<frmImportSurvey *>(), nullptr);

    dialogs->answerMsgBox(Dialogs::vbRetry);
    choose();
    EXPECT_EQ(dialogs->messages(), (QStringList{text, text}));
    auto *dialog = form->findChild<frmImportSurvey *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Wait::Until([&] { return dialog->isVisible(); }, 2000));
    EXPECT_EQ(dialog->List1->count(), 0);
    EXPECT_TRUE(dialog->optSpeed[2]->isChecked());
    QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(gLiveSurveyOn);
    EXPECT_TRUE(dialogs->allAnswered());
}
