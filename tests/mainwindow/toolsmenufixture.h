#pragma once
// The main window loaded for the Tools menu's commands and closed at the end with any box it
// raises answered Yes, and the answer to the list box those commands ask with.

#include "mainwindow/mainform.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/parameters.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QStringList>

#include <memory>

namespace testing_kora {

class ToolsMenuFixture : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), ProtocolName::SentWhenRequested);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        KoraTest::TearDown();
    }
    QAction *entry(const char *name) const { return form->menuEntry(QString::fromLatin1(name)); }
    // Answers the next list box with entry `row` (-1: none) and OK, or with Cancel; `shown` gets
    // its caption, its prompt and its entries.
    void answerList(int row, bool ok = true, QStringList *shown = nullptr)
    {
        dialogs->answerModal([=](QDialog &d) {
            auto &box = dynamic_cast<ListInputBox &>(d);
            if (shown) {
                shown->append(box.windowTitle());
                shown->append(box.Label1->text());
                for (int i = 0; i < box.List1->count(); ++i)
                    shown->append(box.List1->item(i)->text());
            }
            if (row >= 0)
                box.List1->setCurrentRow(row);
            if (ok)
                box.Command1_Click();
            else
                box.Command2_Click();
            return box.result();
        });
    }

    std::unique_ptr<MainForm> form;
};

} // namespace testing_kora
