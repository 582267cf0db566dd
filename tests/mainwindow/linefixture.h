#pragma once
// The fixture of the tests that run the main window against a simulator on a pty pair: the pair
// mapped to port 1, a folder for the data files, and the window, closed at the end with any box
// it raises then answered OK.

#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QTemporaryDir>

#include <memory>

namespace testing_kora {

class LineWindowTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbOK);
            form.reset();
        }
        pty.stop();
        Clock::useSystemClock();
        KoraTest::TearDown();
    }

    QTemporaryDir folder;
    PtyPair pty;
    std::unique_ptr<MainForm> form;
};

} // namespace testing_kora
