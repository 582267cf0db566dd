// The main window's states, start-up and shutdown.

#include "settings/importlivedata.h"
#include "mainwindow/mainform.h"
#include "platform/localsettings.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>

using namespace testing_kora;
using namespace Dialogs;

namespace {
// Stores under the application name "KORA2", the same name the exit tests read back with. Tests
// call it before the window loads, because the load takes its settings from the store.
void putSetting(const QString &section, const QString &key, const QString &value)
{
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), section, key, value);
}
} // namespace

// Common ground for the window tests: config and dialogs come from KoraTest, and each test either
// calls load() or builds form itself when the load is expected to fail. Message boxes are answered
// from a queue, so an answer has to be queued before the call that raises the box.
class MainFormTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // The old directory is kept so TearDown can go back to it. While a test runs, relative
        // file names resolve inside the test's own config directory.
        oldCwd = QDir::currentPath();
        QDir::setCurrent(config->path());
    }
    void TearDown() override
    {
        // A test may leave its window open. Destroying it can raise a question, so any box is
        // answered Yes, and this happens before KoraTest::TearDown because the window still needs
        // the dialogs.
        if (form) {
            dialogs->allowAnyMsgBox(vbYes);
            form.reset();
        }
        QDir::setCurrent(oldCwd);
        KoraTest::TearDown();
    }
    // Loads the window with the given protocol stored; no question is answered here.
    void load(const QString &protocol = QStringLiteral("sent when requested"))
    {
        putSetting(QStringLiteral("Protocol"), QStringLiteral("SerialData"), protocol);
        // The new window is constructed before the assignment destroys a former one. Tests that
        // load in a loop therefore reset form at the end of each pass, so two windows never
        // overlap.
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
    }
    QString oldCwd;
    std::unique_ptr<MainForm> form;
};

TEST_F(MainFormTest, StatesSwitchTheCommands)
{
    load();
    // Per entry, its enabled state in Ready, Ready to Acquire, Ready to Playback, Acquiring Data,
    // Playing Back, Acquiring Paused, Playing Back Paused, then for a text of no state; "-" leaves
    // the entry as it was (checked against the value set just before).
    const std::vector<std::pair<const char *, const char *>> matrix = {
        {"mnuAcquireConnect", "1000000-"},   {"mnuAcquireStart", "--1-1-1-"},    {"mnuAcquireStop", "--1-1-1-"},
        {"mnuFileRecord", "1100000-"},       {"mnuFilePlayback", "1000000-"},    {"mnuFileExit", "1010001-"},
        {"mnuEditAutoDetect", "10000000"},   {"mnuEditSerialPort", "1000000-"},  {"mnuEditTable", "0110000-"},
        {"mnuEditSaveTemplate", "11100111"}, {"mnuEditLoadTemplate", "1000000-"}, {"mnuEditDeleteTemplate", "11100111"},
        {"mnuEditClear", "10000000"},        {"mnuEditUserOptions", "1000000-"}, {"mnuEditLanguage", "1000000-"},
        {"mnuToolsDefine", "0110000-"},      {"mnuToolsRemove", "0110000-"},     {"mnuToolsInclude", "0110000-"},
        {"mnuImprtLiveData", "1-------"},    {"mnuToolsCalibrate", "0100000-"},  {"mnuToolsReset", "0101010-"},
        {"mnuToolsTervoHardware", "11-001--"},
    };
    // The order has to match the columns of the matrix strings. There are seven states for eight
    // columns; the last column is the text of no state and has no pointer here.
    const MainWindowState::State *states[] = {&MainWindowState::Ready, &MainWindowState::ReadyToAcquire, &MainWindowState::ReadyToPlayback,
                                              &MainWindowState::AcquiringData, &MainWindowState::PlayingBack,
                                              &MainWindowState::AcquiringPaused, &MainWindowState::PlayingBackPaused};
    // One character per state, in the same order: connect is visible in Ready, Ready to Acquire,
    // Acquiring Data and Acquiring Paused, and hidden in the three playback states.
    const char *connectShown = "1101010";
    for (int col = 0; col < 8; ++col) {
        for (bool before : {false, true}) {
            // Set every entry to `before` first, so "-" can be seen to leave it alone.
            for (const auto &[name, _] : matrix)
                form->menuEntry(QString::fromLatin1(name))->setProperty("stateEnabled", before);
            // The test on col keeps column 7 from reading past the end of the seven pointers.
            const QString text = col < 7 ? MainWindowState::Text(*states[col]) : QStringLiteral("Automatic hardware detection in progress");
            SCOPED_TRACE(text.toStdString() + (before ? " from on" : " from off"));
            // The state is passed as its display text. The same text must end up in gCurrentStatus
            // and in panel 1, also when it names no state.
            form->ChangeCurrentStatus(text);
            EXPECT_EQ(gCurrentStatus, text);
            EXPECT_EQ(form->panel(1)->text(), text);
            for (const auto &[name, states] : matrix) {
                // Here states is the entry's own string from the matrix; it hides the array of
                // state pointers above.
                const char v = states[col];
                // For example mnuToolsTervoHardware is "11-001--": in column 2 the "-" expects
                // whatever before was, in column 3 the "0" expects off from either start, and in
                // column 5 the "1" expects on.
                const bool expected = v == '-' ? before : v == '1';
                EXPECT_EQ(form->menuEntry(QString::fromLatin1(name))->property("stateEnabled").toBool(), expected) << name;
            }
            if (col < 7) {
                EXPECT_EQ(form->menuEntry(QStringLiteral("mnuAcquireConnect"))->isVisible(), connectShown[col] == '1');
            }
        }
    }
    // Entries this window carries out itself follow the state; the others wait for their windows.
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready));
    // Two values are compared from here on: the property stateEnabled is what the state asks for,
    // isEnabled() is what the user gets. An entry with nothing to carry it out stays disabled
    // although its state allows it.
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuFileExit"))->isEnabled());
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuFileExit"))->isEnabled());
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsReset"))->property("stateEnabled").toBool());
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsReset"))->isEnabled());
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
    // Calibrate shows the difference: Ready to Acquire sets its property to true, yet the entry
    // stays disabled.
    EXPECT_TRUE(form->menuEntry(QStringLiteral("mnuToolsCalibrate"))->property("stateEnabled").toBool());
    EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuToolsCalibrate"))->isEnabled()) << "no calibration window yet";
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuEditAutoDetect"))->isVisible());
}

TEST_F(MainFormTest, StatesChangeCaptionsAndTips)
{
    load();
    // Set before the state changes, because panel 2 is filled from it during ChangeCurrentStatus.
    gRecordFile = QStringLiteral("/data/well 7.mdb");
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: /data/well 7.mdb"));
    // One entry serves as start, pause and resume, so its caption depends on the state. The
    // toolbar button likewise keeps the key "Pause" while its tip changes to "Resume".
    EXPECT_EQ(form->menuEntry(QStringLiteral("mnuAcquireStart"))->text(), QStringLiteral("P&ause")) << "Sto&p has the P";
    EXPECT_EQ(form->button(QStringLiteral("Pause"))->toolTip(), QStringLiteral("Pause"));
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringPaused));
    EXPECT_EQ(form->menuEntry(QStringLiteral("mnuAcquireStart"))->text(), QStringLiteral("&Resume"));
    EXPECT_EQ(form->button(QStringLiteral("Pause"))->toolTip(), QStringLiteral("Resume"));
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::PlayingBack));
    EXPECT_EQ(form->menu(QStringLiteral("mnuAcquire"))->title(), QStringLiteral("&Playback"));
    // Summary Report in "Ready" needs a data file name of two or more characters.
    for (const auto &[name, on] : std::vector<std::pair<QString, bool>>{{QString(), false}, {QStringLiteral("x"), false}, {QStringLiteral("xy"), true}}) {
        // The names have lengths 0, 1 and 2, so the last two passes sit on either side of the
        // limit. The name must be set first, as the entry is worked out when the state changes.
        gDataFileName = name;
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready));
        EXPECT_EQ(form->menuEntry(QStringLiteral("mnuViewSummaryReport"))->property("stateEnabled").toBool(), on) << name.toStdString();
    }
    // The version shows once, however often the state changes.
    for (int i = 0; i < 5; ++i)
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::ReadyToAcquire));
    // KORA_VERSION has to be a string literal, since it is joined to the space at compile time. A
    // caption that grew with each change would still end with the version, so the count in the
    // next check is what catches repeats.
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" " KORA_VERSION)));
    EXPECT_EQ(form->windowTitle().count(QStringLiteral(KORA_VERSION)), 1);
}

TEST_F(MainFormTest, RussianStatesAndCaption)
{
    // The translated texts come from databases in the build directory, named by an environment
    // variable. They must be in the config directory before the load. QFile::copy does not
    // overwrite, so an existing target would also fail the assertion.
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    for (const QString &db : {kMessageDatabase, kFormDatabase})
        ASSERT_TRUE(QFile::copy(built + db, config->path() + QLatin1Char('/') + db));
    putSetting(QStringLiteral("General"), QStringLiteral("Current_language"), QStringLiteral("Russian"));
    load();
    // gCurrentStatus holds the translated text, not a fixed key. Code that compares states has to
    // go through MainWindowState rather than compare with English words.
    EXPECT_EQ(gCurrentStatus, QStringLiteral("Готово"));
    // The trailing spaces are part of the stored caption and must match exactly.
    EXPECT_EQ(form->menu(QStringLiteral("mnuFile"))->title(), QStringLiteral("&Файл      "));
    EXPECT_EQ(form->menuEntry(QStringLiteral("mnuFileExit"))->text(), QStringLiteral("В&ыход"));
    EXPECT_EQ(form->button(QStringLiteral("Exit"))->toolTip(), QStringLiteral("Выход из KORA"));
    EXPECT_EQ(form->panel(4)->toolTip(), QStringLiteral("Текущее время"));
    // Going back and forth three times would expose a caption or version that is built on its
    // previous value instead of being set afresh.
    for (int i = 0; i < 3; ++i) {
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
        form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringPaused));
    }
    EXPECT_EQ(form->menuEntry(QStringLiteral("mnuAcquireStart"))->text(), QStringLiteral("П&родолжить")) << "Подключиться has the П";
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" " KORA_VERSION)));
    EXPECT_EQ(form->windowTitle().count(QStringLiteral(KORA_VERSION)), 1);
}

TEST_F(MainFormTest, StartUpPerProtocol)
{
    // asks means that start-up puts the serial port question; board means that the protocol turns
    // on the Tervo hardware entries. BRIXA is the one row with both.
    struct Case {
        const char *protocol;
        bool asks;
        bool board;
    } cases[] = {
        {"formatted and at regular intervals", true, false}, {"National Oil Well PLC", true, false},
        {"Any Serial Data", true, false},                    {"BRIXA version 4", true, true},
        {"sent when requested", false, false},               {"OPC Server", false, false},
        {"KVS - Honeywell eZtrend", false, false},           {"Data Taker a", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        // The globals outlive the window. Without this the board flag set in the BRIXA pass would
        // still be true for "sent when requested", which expects false. It has to come before the
        // load, which fills them again.
        General::resetGlobals();
        dialogs->clear();
        load(QString::fromLatin1(c.protocol));
        int linkStarted = 0;
        // A counter is attached as the link command, so the test sees whether the link was
        // started. It must be in place before StartReading.
        form->setCommand(QStringLiteral("SetTDataCom"), [&] { ++linkStarted; });
        if (c.asks)
            dialogs->answerMsgBox(vbYes);
        form->StartReading();
        EXPECT_EQ(dialogs->messages().size(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(dialogs->messages()[0], QStringLiteral("Continue with current serial port settings?"));
        }
        // The link starts here exactly in the cases that asked, each of which was answered Yes.
        // The other protocols reach "Ready" without a question and without this command.
        EXPECT_EQ(linkStarted, c.asks ? 1 : 0);
        EXPECT_EQ(gIsTervoHardware, c.board);
        EXPECT_EQ(form->menuEntry(QStringLiteral("mnuToolsTervoHardware"))->isVisible(), c.board);
        EXPECT_EQ(form->menuEntry(QStringLiteral("mnuToolsSep2"))->isVisible(), c.board);
        // Timer8 runs for the OPC protocol and Timer4 for eZtrend; in the remaining rows both must
        // stay off.
        EXPECT_EQ(form->Timer8->Enabled(), QString::fromLatin1(c.protocol) == ProtocolName::OpcServer);
        EXPECT_EQ(form->Timer4->Enabled(), QString::fromLatin1(c.protocol) == ProtocolName::EzTrend);
        EXPECT_EQ(gCurrentStatus, QStringLiteral("Ready"));
        // The board brings its own channel count and baud rate, which replace what the settings
        // gave.
        if (c.board) {
            EXPECT_EQ(gChannelCount, 18);
            EXPECT_EQ(gBaudRate, 19200);
        }
        form.reset();
    }
}

TEST_F(MainFormTest, NoToTheStartUpQuestionOpensTheSerialDialog)
{
    load(QStringLiteral("formatted and at regular intervals"));
    int serialDialog = 0, link = 0;
    form->setCommand(QStringLiteral("mnuEditSerialPort"), [&] { ++serialDialog; });
    form->setCommand(QStringLiteral("SetTDataCom"), [&] { ++link; });
    // No leads to the serial port dialog in place of the link: the two counters must end at 1 and
    // 0, where a Yes starts the link.
    dialogs->answerMsgBox(vbNo);
    form->StartReading();
    EXPECT_EQ(serialDialog, 1);
    EXPECT_EQ(link, 0);
}

TEST_F(MainFormTest, StartUpErrorsNameTheStep)
{
    // A stored logo that is not a picture fails the step that shows it.
    const QString bad = config->path() + QStringLiteral("/bad.png");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing flushes the text to disk before the window tries to read the file.
    f.close();
    putSetting(QStringLiteral("General"), QStringLiteral("CompanyLogoFile"), bad);
    // The last step hides the logo strip as stored, so its effect shows that it ran.
    putSetting(QStringLiteral("General"), QStringLiteral("CompanyLogoVisible"), QStringLiteral("False"));
    // Each row pairs the answer to the error box with the result the load must then return.
    struct Case {
        int answer;
        bool loads;
    } cases[] = {{vbRetry, true}, {vbCancel, false}};
    for (const Case &c : cases) {
        dialogs->clear();
        // The separator is set after the reset, so the reset cannot undo it. The comma is what the
        // Cancel pass expects to find again.
        testing_kora::ResetAllGlobals();
        LocalSettings::SetLocaleDecimal(QStringLiteral(","));
        // The window is built by hand because load() asserts success, and the Cancel pass must
        // return false.
        form = std::make_unique<MainForm>();
        dialogs->answerMsgBox(c.answer);
        EXPECT_EQ(form->MDIForm_Load(), c.loads);
        // An assertion, not an expectation, since the next lines index the first box.
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Start Up Error"));
        EXPECT_TRUE(dialogs->shown()[0].prompt.startsWith(QStringLiteral("Invalid picture: ") + bad)) << dialogs->shown()[0].prompt.toStdString();
        // The prompt begins with the error's own text and ends with the number of the failed step,
        // here 24.
        EXPECT_TRUE(dialogs->shown()[0].prompt.endsWith(QStringLiteral("Line = 24")));
        // Retry goes on to the end; Cancel stops before the state "Ready".
        EXPECT_EQ(MainWindowState::Is(MainWindowState::Ready), c.loads);
        if (c.loads)
            EXPECT_FALSE(form->menuEntry(QStringLiteral("mnuViewCompany"))->isChecked());
        else
            EXPECT_EQ(LocalSettings::ReadLocaleDecimal(), QStringLiteral(",")) << "the user's separator is back";
        form.reset();
    }
}

// Steps 29 to 31 (the data link and the readers of the protocol) run under the same trap as the
// rest of the start-up: the box names the step, Retry goes on, Cancel ends the program.
TEST_F(MainFormTest, LastStartUpStepsNameTheStepAndCancelEnds)
{
    for (const int answer : {vbRetry, vbCancel}) {
        SCOPED_TRACE(answer == vbRetry ? "retry" : "cancel");
        testing_kora::ResetAllGlobals();
        // The load changes the comma to a point for the run, so the separator read at the end
        // tells whether the program went on (point) or ended (comma).
        LocalSettings::SetLocaleDecimal(QStringLiteral(","));
        dialogs->clear();
        load(QStringLiteral("KVS - Honeywell eZtrend"));
        // A board makes step 29 ask about the data link; the link fails to start.
        gIsTervoHardware = true;
        form->setCommand(QStringLiteral("SetTDataCom"),
                         [] { throw vb::VbError(vb::ErrPathNotFound, QStringLiteral("Reader unavailable")); });
        // Answers are used in the order queued: Yes goes to the data link question, the second to
        // the error box that follows. That is why the error is box 1 of two.
        dialogs->answerMsgBox(vbYes);
        dialogs->answerMsgBox(answer);
        const bool goesOn = answer == vbRetry;
        EXPECT_EQ(form->StartReading(), goesOn);
        ASSERT_EQ(dialogs->shown().size(), 2u);
        EXPECT_EQ(dialogs->shown()[1].title, QStringLiteral("Start Up Error"));
        EXPECT_TRUE(dialogs->shown()[1].prompt.startsWith(QStringLiteral("Reader unavailable")));
        EXPECT_TRUE(dialogs->shown()[1].prompt.endsWith(QStringLiteral("Line = 29")));
        // Step 30 starts the reader of this protocol only when Retry went on.
        EXPECT_EQ(form->Timer4->Enabled(), goesOn);
        EXPECT_EQ(LocalSettings::ReadLocaleDecimal(), goesOn ? QStringLiteral(".") : QStringLiteral(","));
        form.reset();
    }
}

TEST_F(MainFormTest, DecimalSeparatorForTheRun)
{
    // A comma shows that the separator is changed and put back; a point shows that a user who
    // already has it keeps it.
    for (const QString &user : {QStringLiteral(","), QStringLiteral(".")}) {
        LocalSettings::resetGlobals();
        LocalSettings::SetLocaleDecimal(user);
        dialogs->clear();
        load();
        EXPECT_EQ(LocalSettings::ReadLocaleDecimal(), QStringLiteral("."));
        // Closing asks first, and the separator is restored once the answer is Yes.
        dialogs->answerMsgBox(vbYes);
        form->close();
        EXPECT_EQ(LocalSettings::ReadLocaleDecimal(), user);
        form.reset();
    }
}

TEST_F(MainFormTest, ExitAnsweredNoRunsOnAndTheCloseBoxThenDoesNotAsk)
{
    load();
    form->show();
    dialogs->answerMsgBox(vbNo);
    form->mnuFileExit_Click();
    EXPECT_TRUE(form->isVisible());
    // The missing key shows that a No saves nothing. Its presence after the close below then
    // proves that closing did the saving.
    EXPECT_FALSE(SettingsStore::KeyExists(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("intMaxNoParamsInForm")));
    // No question this time.
    form->close();
    EXPECT_FALSE(form->isVisible());
    // Still the one question from Exit: after that No the close box goes straight through.
    EXPECT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(SettingsStore::KeyExists(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("intMaxNoParamsInForm")));
}

TEST_F(MainFormTest, ExitYesSavesTheSettingsAndCloses)
{
    load();
    form->show();
    int linkClosed = 0;
    form->setCommand(QStringLiteral("CloseTDataCom"), [&] { ++linkClosed; });
    // Changed in memory after the load, so a stored 9 can only have been written by the exit.
    gTimeOut = 9;
    dialogs->answerMsgBox(vbYes);
    form->mnuFileExit_Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(linkClosed, 1);
    // Leaving changes both link pictures: connect goes from 16 to 17 and disconnect from 15 to 18,
    // compared with a freshly loaded window.
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 17);
    EXPECT_EQ(form->buttonPicture(QStringLiteral("disconnect")), 18);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("KORA"));
    // The saved value has to survive a reset of the store.
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("TheTimeOut")), QStringLiteral("9"));
}

TEST_F(MainFormTest, ExitLeavesTheLinkOfWebAndOpcProtocols)
{
    load(QStringLiteral("OPC Server"));
    int linkClosed = 0;
    form->setCommand(QStringLiteral("CloseTDataCom"), [&] { ++linkClosed; });
    dialogs->answerMsgBox(vbYes);
    form->mnuFileExit_Click();
    // With the default protocol the same exit runs CloseTDataCom once; for OPC it must not run at
    // all.
    EXPECT_EQ(linkClosed, 0);
}

TEST_F(MainFormTest, CloseBoxAsks)
{
    load();
    form->show();
    // The Exit entry is disabled in this state, but the close box still works and still asks.
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    dialogs->answerMsgBox(vbNo);
    form->close();
    EXPECT_TRUE(form->isVisible());
    // A refused close must leave the flag down. Unlike a No to Exit, a No here does not silence
    // the question, so the second close needs its own answer.
    EXPECT_FALSE(gClosing);
    gTimeOut = 7;
    dialogs->answerMsgBox(vbYes);
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(gClosing);
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("TheTimeOut")), QStringLiteral("7"));
    // The flag is global, so it is put back by hand before the teardown and later tests run.
    gClosing = false;
}

TEST_F(MainFormTest, CompanyLogo)
{
    // A stored logo that exists is shown; choosing one and cancelling changes nothing.
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString logo = config->path() + QStringLiteral("/logo.png");
    ASSERT_TRUE(img.save(logo));
    putSetting(QStringLiteral("General"), QStringLiteral("CompanyLogoFile"), logo);
    load();
    EXPECT_FALSE(form->LogoPicture->pixmap().isNull());
    const QImage shown = form->LogoPicture->pixmap().toImage();
    // The centre is computed from the shown size, so the check holds even if the logo was scaled
    // to fit its strip.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::blue));

    // An empty name stands for a cancelled file dialog.
    dialogs->answerOpen(QString());
    form->CompanyLogo_Click();
    EXPECT_EQ(gCompanyLogoFile, logo);

    // A file that is not a picture: the name is kept, the error is shown.
    const QString bad = config->path() + QStringLiteral("/bad.png");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    // The file dialog and the message box have separate answers, and both are needed: the first
    // picks the file, the second closes the error it causes.
    dialogs->answerOpen(bad);
    dialogs->answerMsgBox(vbCancel);
    form->CompanyLogo_Click();
    EXPECT_EQ(gCompanyLogoFile, bad);
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Logo file ... error - CompanyLogo_Click"));
}

TEST_F(MainFormTest, EveryToolbarButtonHasAPicture)
{
    load();
    for (const char *key : {"Record", "PlayBack", "Exit", "Acquire", "Edit", "Tools", "Help", "Pause", "RecordToDB", "Stop", "Alarms",
                            "disconnect", "connect"}) {
        SCOPED_TRACE(key);
        QAction *a = form->button(QString::fromLatin1(key));
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->icon().isNull());
        // A picture that is fully transparent is not null, so the pixels are counted as well. The
        // loops use the size of the image received, which need not be the 24 by 22 asked for.
        const QImage img = a->icon().pixmap(24, 22).toImage();
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 0;
        // At 24 by 22 there are 528 pixels, so more than 40 with some opacity is a low bar that an
        // empty picture still fails.
        EXPECT_GT(inked, 40);
    }
    // These are the pictures after a load, before any link is opened or closed.
    EXPECT_EQ(form->buttonPicture(QStringLiteral("connect")), 16);
    EXPECT_EQ(form->buttonPicture(QStringLiteral("disconnect")), 15);
}
