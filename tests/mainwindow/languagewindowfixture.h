#pragma once
// The main window loaded in the language of the test's parameter ("English" or "Russian") from
// the message and form databases the build made, as the program runs it: the working folder in
// the settings folder, which is where it reads them from. Base is KoraTest or a fixture on it.

#include "mainwindow/mainform.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace testing_kora {

template <typename Base>
class LanguageWindowTest : public Base, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        Base::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(this->config->path());
        ASSERT_TRUE(UseBuiltLanguage(this->config->path(), language()));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"), protocol());
        beforeLoad();
        if (this->HasFatalFailure())
            return;
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
    }
    void TearDown() override
    {
        closeForm();
        LoadQtTranslations(QStringLiteral("English"));
        QDir::setCurrent(oldCwd);
        Base::TearDown();
    }

    // The protocol the form loads with.
    virtual QString protocol() const { return QStringLiteral("sent when requested"); }
    // What has to be in place before the form loads.
    virtual void beforeLoad() {}
    // Closes the form; a box its closing asks is answered Yes.
    void closeForm()
    {
        if (form) {
            this->dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
    }

    QString language() const { return QString::fromLatin1(this->GetParam()); }

    QString oldCwd;
    std::unique_ptr<MainForm> form;
};

} // namespace testing_kora
