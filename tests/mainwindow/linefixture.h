#pragma once
// The fixture of the tests that run the main window against a simulator on a pty pair: the pair
// mapped to port 1, a folder for the data files, and the window, closed at the end with any box
// it raises then answered OK.

#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/tdatacom.h"
#include "ptypair.h"
#include "recordingsetup.h"
#include "testsupport.h"

#include <QDialog>
#include <QTemporaryDir>

#include <memory>

namespace testing_kora {

// Connect, then recording into `file` from Start: the box that no file was named and the summary
// parameters of the new file answered.
inline void ConnectAndRecord(MainForm &form, ScriptedDialogs &dialogs, const QString &file)
{
    dialogs.answerMsgBox(Dialogs::vbOK); // "File Name not Supplied", then the Record command
    dialogs.answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    form.mnuAcquireConnect_Click();
    RecordAndStart(form, file);
    dialogs.clear();
}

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

    // The program loaded with the saved settings and its data link opened: the start-up
    // question (go on with these serial settings) answered Yes.
    void loadAndOpenTheLink()
    {
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        dialogs->answerMsgBox(Dialogs::vbYes);
        ASSERT_TRUE(form->StartReading());
        ASSERT_TRUE(form->TDataCom1->isOpen());
        dialogs->clear();
    }

    void connectAndRecord(const QString &file) { ConnectAndRecord(*form, *dialogs, file); }

    // One reading a second on a clock moved by hand: the watchdog and the supervision left out,
    // the clock moved on before the first record and after each one (counted in `delivered`), and
    // the formatted-line instrument started at the far end of the pair.
    void takeOneReadingASecond()
    {
        form->Timer2->setEnabled(false);
        form->LinkWatch->setEnabled(false);
        Clock::advanceMs(1000);
        QObject::connect(form->TDataCom1, &TDataCom::DataReady, form.get(), [this] {
            ++delivered;
            Clock::advanceMs(1000);
        });
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    }

    QTemporaryDir folder;
    PtyPair pty;
    std::unique_ptr<MainForm> form;
    int delivered = 0;
};

} // namespace testing_kora
