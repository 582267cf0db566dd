// The Tools menu's Reset Value of Parameter and Calibrate Parameter over a real serial line: the
// program's port on one end of a pty pair, a port of the test's own on the other.

#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/translation.h"
#include "ptypair.h"
#include "testsupport.h"
#include "toolsmenufixture.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>

using namespace testing_kora;
using namespace Dialogs;

namespace {

class ResetValueTest : public ToolsMenuFixture {
protected:
    void SetUp() override
    {
        ToolsMenuFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        SerialPaths::SetDevicePath(2, pty.deviceEnd());
        peer.setCommPort(2);
        peer.setSettings(QStringLiteral("9600,N,8,1"));
        peer.setPortOpen(true);
        form->MSComm1->setCommPort(1);
        form->MSComm1->setSettings(QStringLiteral("9600,N,8,1"));
        form->MSComm1->setPortOpen(true);
        gNumberOfParameters = 2;
        gParameters[1].name = QStringLiteral("Depth");
        gParameters[1].ResetCommand = QStringLiteral("R1\r");
        gParameters[2].name = QStringLiteral("Pump strokes");
        gParameters[2].ResetCommand = QStringLiteral("S9\r");
        gProtocol = ProtocolName::SentWhenRequested;
    }
    void TearDown() override
    {
        peer.setPortOpen(false);
        ToolsMenuFixture::TearDown();
    }
    // Everything the device end has received once `expected` characters have come, or the time
    // limit has passed.
    QString received(int expected)
    {
        QString got;
        Wait::Until(
            [&] {
                got += peer.Input();
                return got.size() >= expected;
            },
            3000);
        return got;
    }
    // Runs the command choosing entry `row` and answering `answer`; `box` answers an error box.
    void reset(int row, std::optional<QString> answer, std::optional<int> box = std::nullopt)
    {
        answerList(row);
        if (row >= 0)
            dialogs->answerInput(answer);
        if (box)
            dialogs->answerMsgBox(*box);
        form->mnuToolsReset_Click();
    }
    PtyPair pty;
    MSComm peer;
};

} // namespace

TEST_F(ResetValueTest, TheValueGoesBeforeTheCommandsLastCharacter)
{
    struct Case {
        int row;
        std::optional<QString> answer;
        const char *sent; // nullptr: nothing
    } cases[] = {
        {0, QStringLiteral("12abc"), "R112\r"}, {0, QStringLiteral("250"), "R1250\r"}, {1, QStringLiteral("12.5"), "S912.5\r"},
        {0, QStringLiteral("  7"), "R17\r"},    {0, QStringLiteral("abc"), "R10\r"},   {0, QString(), nullptr},
        {0, std::nullopt, nullptr},             {-1, QString(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("<cancel>")).toStdString() + " row " + std::to_string(c.row));
        reset(c.row, c.answer);
        // A marker behind it shows whether anything went out before.
        reset(1, QStringLiteral("0"));
        const QString expected = QString::fromLatin1(c.sent ? c.sent : "") + QStringLiteral("S90\r");
        EXPECT_EQ(received(int(expected.size())), expected);
    }
    // The list offers the measured parameters under its own caption and prompt; the input box
    // asks for the value without a default.
    QStringList shown;
    answerList(-1, true, &shown);
    form->mnuToolsReset_Click();
    EXPECT_EQ(shown, QStringList({"Reset Parameter Value", "Select Parameter", "Depth", "Pump strokes"}));
    bool asked = false;
    for (const auto &d : dialogs->shown())
        if (d.kind == QLatin1String("input")) {
            asked = true;
            EXPECT_EQ(d.prompt, QStringLiteral("Enter the new value"));
            EXPECT_EQ(d.title, QStringLiteral("Resetting parameter value"));
        }
    EXPECT_TRUE(asked);
    EXPECT_EQ(dialogs->messages(), QStringList());
}

TEST_F(ResetValueTest, NoResetCommandOrAClosedPortIsAnErrorAndSendsNothing)
{
    gParameters[1].ResetCommand.clear();
    reset(0, QStringLiteral("5"), vbCancel);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("The parameter has no reset command."));
    EXPECT_EQ(dialogs->shown().back().title, form->windowTitle() + QStringLiteral(" - mnuToolsReset_Click"));
    // Retry goes on without sending a half-built command.
    reset(0, QStringLiteral("5"), vbRetry);
    reset(1, QStringLiteral("1"));
    EXPECT_EQ(received(4), QStringLiteral("S91\r"));

    // The port closed: the serial control's error in the same box.
    form->MSComm1->setPortOpen(false);
    dialogs->clear();
    reset(1, QStringLiteral("3"), vbCancel);
    ASSERT_EQ(dialogs->shown().size(), 3u);
    EXPECT_EQ(dialogs->shown()[2].kind, QStringLiteral("msgbox"));
    EXPECT_EQ(dialogs->shown()[2].title, form->windowTitle() + QStringLiteral(" - mnuToolsReset_Click"));
}

TEST_F(ResetValueTest, OtherProtocolsSendNothing)
{
    for (const QString *p : {&ProtocolName::Formatted, &ProtocolName::Brixa5, &ProtocolName::Intermittent}) {
        gProtocol = *p;
        // No list, no question: an unexpected dialog would fail here.
        form->mnuToolsReset_Click();
    }
    gProtocol = ProtocolName::SentWhenRequested;
    reset(0, QStringLiteral("4"));
    EXPECT_EQ(received(4), QStringLiteral("R14\r"));
    EXPECT_TRUE(dialogs->shown().size() == 2u);
}

TEST_F(ResetValueTest, CalibrationHasThePortToItself)
{
    bool openWhileCalibrating = true;
    form->setCommand(WindowCommand::CalibrateForm, [&] { openWhileCalibrating = form->MSComm1->PortOpen(); });
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
    ASSERT_TRUE(entry("mnuToolsCalibrate")->isEnabled());
    entry("mnuToolsCalibrate")->trigger();
    EXPECT_FALSE(openWhileCalibrating);
}

// While the device is read on its serial road, the road holds the port: the command goes out
// through it, as typed, and no box says the port is closed.
TEST_F(ResetValueTest, WhileTheRoadHoldsThePortTheCommandGoesThroughIt)
{
    form->MSComm1->setPortOpen(false);
    gPortNumber = 1;
    gBaudRate = 9600;
    gParity = QStringLiteral("N");
    gDataBits = 8;
    gStopBits = QStringLiteral("1");
    form->SerialRoad1->Open(Acquisition::SerialRoad::OfSettings());
    reset(0, QStringLiteral("250"));
    EXPECT_EQ(received(6), QStringLiteral("R1250\r"));
    EXPECT_EQ(dialogs->messages(), QStringList());
    form->SerialRoad1->Close();
}
