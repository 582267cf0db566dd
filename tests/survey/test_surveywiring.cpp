// The survey as the main window reaches it: Tools › Survey Data and Live Survey, and Timer6.

#include "livefixture.h"

#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/vbtimer.h"
#include "survey/editsur.h"
#include "survey/frmimportsurvey.h"
#include "survey/install.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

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

} // namespace
