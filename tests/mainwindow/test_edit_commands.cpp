// The Edit Settings commands: templates through the list box, and the language.

#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

using namespace testing_kora;
using namespace Dialogs;

class EditCommandsTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("sent when requested"));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
    }
    void TearDown() override
    {
        form.reset();
        KoraTest::TearDown();
    }
    // Answers the next list box: choose entry `row` (or none) and/or type `name`, then OK.
    void answerList(int row, const QString &name = QString(), bool ok = true, QStringList *shownEntries = nullptr)
    {
        dialogs->answerModal([=](QDialog &d) {
            auto &box = dynamic_cast<ListInputBox &>(d);
            if (shownEntries)
                for (int i = 0; i < box.List1->count(); ++i)
                    shownEntries->append(box.List1->item(i)->text());
            if (row >= 0)
                box.List1->setCurrentRow(row);
            if (!name.isEmpty())
                box.txtName->setText(name);
            if (ok)
                box.Command1_Click();
            else
                box.Command2_Click();
            return box.result();
        });
    }
    QString listKey(int i)
    {
        return SettingsStore::GetSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"),
                                         QStringLiteral("TheTemplateName%1").arg(i), QStringLiteral("<none>"));
    }
    std::unique_ptr<MainForm> form;
};

TEST_F(EditCommandsTest, SaveOverwriteAndDeleteTemplates)
{
    for (const char *n : {"Rig 1", "Rig 2", "Rig 3"}) {
        answerList(-1, QString::fromLatin1(n));
        form->mnuEditSaveTemplate_Click();
    }
    ASSERT_EQ(gNumberOfTemplates, 3);
    EXPECT_EQ(listKey(3), QStringLiteral("Rig 3"));

    // Typing a listed name overwrites that template; the list does not grow.
    gTimeOut = 11;
    answerList(-1, QStringLiteral("Rig 2"));
    form->mnuEditSaveTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 3);
    // Choosing an entry overwrites it too.
    gTimeOut = 12;
    answerList(0);
    form->mnuEditSaveTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 3);

    // OK with nothing chosen or typed, and Cancel, store nothing.
    answerList(-1);
    form->mnuEditSaveTemplate_Click();
    answerList(1, QString(), false);
    form->mnuEditSaveTemplate_Click();
    EXPECT_EQ(gNumberOfTemplates, 3);

    // Delete the middle one: first and third stay, in order, no stale key.
    QStringList shown;
    answerList(1, QString(), true, &shown);
    form->mnuEditDeleteTemplate_Click();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Rig 1"), QStringLiteral("Rig 2"), QStringLiteral("Rig 3")}));
    ASSERT_EQ(gNumberOfTemplates, 2);
    EXPECT_EQ(gTemplateNames[1], QStringLiteral("Rig 1"));
    EXPECT_EQ(gTemplateNames[2], QStringLiteral("Rig 3"));
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"), QStringLiteral("NumberOfTemplates")),
              QStringLiteral("2"));
    EXPECT_EQ(listKey(2), QStringLiteral("Rig 3"));
    EXPECT_EQ(listKey(3), QStringLiteral("<none>"));
    EXPECT_FALSE(SettingsStore::ApplicationExists(General::TemplateApplication(QStringLiteral("Rig 2"))));

    // Loading "Rig 1" brings back what it was saved with.
    gTimeOut = 1;
    answerList(0);
    form->mnuEditLoadTemplate_Click();
    EXPECT_EQ(gTimeOut, 12);
}

TEST_F(EditCommandsTest, LoadingABoardTemplateShowsTheBoardEntries)
{
    gProtocol = QStringLiteral("BRIXA version 5");
    answerList(-1, QStringLiteral("Board"));
    form->mnuEditSaveTemplate_Click();
    gProtocol = QStringLiteral("sent when requested");
    General::SetHardwareProfile();
    EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible());

    answerList(0);
    form->mnuEditLoadTemplate_Click();
    EXPECT_EQ(gProtocol, QStringLiteral("BRIXA version 5"));
    EXPECT_TRUE(gIsTervoHardware);
    EXPECT_EQ(gChannelCount, 22);
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible());
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsSep2"))->isVisible());
}

TEST_F(EditCommandsTest, CancelledListsChangeNothing)
{
    answerList(-1, QStringLiteral("Only"));
    form->mnuEditSaveTemplate_Click();
    gTimeOut = 3;
    answerList(0, QString(), false);
    form->mnuEditLoadTemplate_Click();
    answerList(0, QString(), false);
    form->mnuEditDeleteTemplate_Click();
    EXPECT_EQ(gTimeOut, 3);
    EXPECT_EQ(gNumberOfTemplates, 1);
}

TEST_F(EditCommandsTest, LanguageIsStoredAndTheProgramAsksToEnd)
{
    answerList(1);
    dialogs->answerMsgBox(vbOK); // "KORA MUST NOW END ..."
    dialogs->answerMsgBox(vbNo); // the exit question
    form->mnuEditLanguage_Click();
    EXPECT_EQ(gCurrentLanguage, QStringLiteral("Russian"));
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("Current_language")),
              QStringLiteral("Russian"));
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("KORA MUST NOW END for this change to take effect"));
    EXPECT_EQ(dialogs->messages()[1], QStringLiteral("Are you sure you want to exit KORA?"));
}
