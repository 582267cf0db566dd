#pragma once
// The main window run from the settings folder as its current folder, with the program's clock
// standing at 10:20:30 on 5 Mar 2024; at the end the window is closed with any box it raises
// answered Yes, and the data file, the clock and the current folder are put back. The test
// makes and loads the form itself, after whatever it installs first.

#include "datafile/dbase.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "testsupport.h"

#include <QDir>
#include <QString>

#include <memory>

namespace testing_kora {

class FolderFormTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
        Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30));
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        dbase::resetGlobals();
        Clock::useSystemClock();
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }

    QString oldCwd;
    std::unique_ptr<MainForm> form;
};

} // namespace testing_kora
