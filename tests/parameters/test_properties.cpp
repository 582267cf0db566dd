// The parameter properties dialog: what O.K. stores, and its board talk (alarms, counter start
// value, on-board calibration) against the board simulator on a pty, with the main window's
// data link replaced by recording hooks.
#include "../drivers/boardfixture.h"

#include "drivers/datalink.h"
#include "graph/graphdialogs.h"
#include "graph/numberformats.h"
#include "mainwindow/mainform.h"
#include "parameters/properties.h"
#include "settings/formtranslation.h"
#include "settings/listinputbox.h"
#include "settings/parameters.h"
#include "settings/password.h"
#include "settings/translation.h"

#include <QDir>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

using namespace testing_kora;

namespace {

// The one parameter these tests edit; the same index is used in the tables of definitions, average
// counts, values and channels.
constexpr int kEntry = 5;

// Holds one Properties dialog on a parameter with known starting values, so that a test can tell
// what O.K. stored and what it left alone. Answers to boxes are queued in dialogs before the click
// that opens them. Tests with a board call onBoard() before load(), then compare the commands that
// reached the simulator with the pause and resume steps recorded in link.
class PropertiesTest : public LinkedBoardTest {
protected:
    void SetUp() override
    {
        LinkedBoardTest::SetUp();
        driver.timing.commandLimitMs = 3000;
        driver.timing.runModeLimitMs = 3000;
        driver.timing.calibrationLimitMs = 3000;
        ParameterDefinition p;
        // The tests for refused or cancelled input compare against these values, so changing one
        // here means changing the expectations there.
        p.name = QStringLiteral("Hookload");
        p.units = QStringLiteral("t");
        p.min = 0;
        p.max = 200;
        p.color = 255;
        p.format = QStringLiteral("#0.00");
        p.loweralarm = QStringLiteral("10");
        p.upperalarm = QStringLiteral("None");
        gDisplayParameters(kEntry) = p;
        // An average count within the accepted 1 to 10. The value 41.6 below is what the counter
        // start box shows as 41.60 in the format above.
        gSmoothValue(kEntry) = 3;
        gValues(kEntry) = 41.6f;
        gLiveMode = true;
    }
    void TearDown() override
    {
        // The dialog goes before the base class takes down the board and the link that it works
        // with.
        dialog.reset();
        LinkedBoardTest::TearDown();
    }
    // The board simulator running, its table read, the hardware profile applied, the parameter on
    // `channel`.
    void onBoard(std::int16_t channel, QStringList args = {})
    {
        board(QStringLiteral("V5"), args);
        // A failure here leaves only onBoard(), and the calling test runs on.
        ASSERT_EQ(driver.GetChannelsData(), 0);
        gParamChannel(kEntry) = channel;
        // Reading the channel table has itself sent commands. They are taken out here, and the
        // hook records are emptied below, so that a test sees just what its own dialog caused.
        newCommands();
        link.clear();
        commandsAt.clear();
    }
    void load()
    {
        // A fresh dialog for each call; the former one, if there is one, is destroyed once the new
        // one exists. It is filled but not shown, so tests that need focus or layout call show()
        // themselves.
        dialog = std::make_unique<Properties>();
        dialog->ParameterIndex = kEntry;
        dialog->Form_Load();
    }
    // Queues the answer to the access word box, so it has to be called before Command3_Click() and
    // before the answers to the boxes that follow. With ok false the word is typed but the box is
    // cancelled.
    void answerAccessWord(const QString &typed, bool ok)
    {
        dialogs->answerModal([typed, ok](QDialog &d) {
            // The cast is unchecked: the next modal dialog to open has to be the access word box.
            auto &p = static_cast<Password &>(d);
            p.Text1->setText(typed);
            if (ok)
                p.Command1_Click();
            else
                p.Command2_Click();
            return d.result();
        });
    }
    // The hook calls of a pause, in order. Together with the two of resumed() they make entries 0
    // to 2 and 3 to 4 of link, and the test of the board writes relies on these positions.
    static QStringList paused() { return {QStringLiteral("watchdog off"), QStringLiteral("close"), QStringLiteral("enablePort")}; }
    static QStringList resumed() { return {QStringLiteral("watchdog on"), QStringLiteral("open")}; }

    std::unique_ptr<Properties> dialog;
};

// ---------------------------------------------------------------- without a board

TEST_F(PropertiesTest, FormatsOutsideTheListAndUntouchedFormatsAreKept)
{
    for (const char *format : {"#,##0.000", "#0", "0.00e+00", "#0.00000"}) {
        gDisplayParameters(kEntry).format = QString::fromLatin1(format);
        load();
        // The box shows a sample number written in the format and not the pattern itself, so the
        // pattern cannot be read back from the box and has to survive O.K. by other means.
        EXPECT_EQ(dialog->Text1[5]->text(), vb::Format(123456.123456, QString::fromLatin1(format))) << format;
        dialog->Command1_Click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << format;
        EXPECT_EQ(gDisplayParameters(kEntry).format, QString::fromLatin1(format));
    }
    // Pins the sample down for one pattern: thousands separated and three decimals kept.
    EXPECT_EQ(vb::Format(123456.123456, QStringLiteral("#,##0.000")), QStringLiteral("123,456.123"));
}

TEST_F(PropertiesTest, AScaleNotAboveTheMinimumIsRefused)
{
    // Against a minimum of 10, an equal maximum and a smaller one are both refused.
    for (const char *max : {"10", "5"}) {
        load();
        // A valid change beside the wrong scale; the unit must still be "t" afterwards, which
        // shows that nothing is stored in part.
        dialog->Text1[1]->setText(QStringLiteral("kN"));
        dialog->Text1[2]->setText(QStringLiteral("10"));
        dialog->Text1[3]->setText(QString::fromLatin1(max));
        dialogs->answerMsgBox(Dialogs::vbOK);
        dialog->Command1_Click();
        EXPECT_TRUE(dialogs->allAnswered()) << max;
        EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Minimum scale must be less than maximum scale")) << max;
        EXPECT_NE(dialog->result(), QDialog::Accepted) << max;
        EXPECT_EQ(gDisplayParameters(kEntry).units, QStringLiteral("t")) << max;
    }
    load();
    // Negative values with a decimal point are accepted as long as they stay below the maximum,
    // here still 200.
    dialog->Text1[2]->setText(QStringLiteral("-5.5"));
    dialog->Command1_Click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(gDisplayParameters(kEntry).min, -5.5);
}

// A box O.K. cannot store is named with the value typed and what it must be, in the user's
// language; nothing is stored, the dialog stays open and the cursor waits in that box.
TEST_F(PropertiesTest, ARefusedBoxIsNamedWithWhatItMustBeAndKeepsTheCursor)
{
    const QString number = QStringLiteral("it must be a number, with a point before any decimals (such as -12.5).");
    const QString russianNumber = QStringLiteral("нужно число, дробная часть отделяется точкой (например, -12.5).");
    // The values sit close to what is accepted: a number with a letter after it, a decimal comma,
    // a letter O in place of a zero, a color one above the highest, and an average count of 11 or
    // 0. An empty box is refused for the maximum, although the alarm boxes take it as no alarm.
    const struct {
        const char *language;
        int box; // Text1 index; 8: the average box
        const char *typed;
        QString message;
    } cases[] = {
        {"English", 2, "abc", QStringLiteral("Minimum value: \"abc\" is not acceptable; ") + number},
        {"English", 2, "12a", QStringLiteral("Minimum value: \"12a\" is not acceptable; ") + number},
        {"English", 3, "1,5", QStringLiteral("Maximum value: \"1,5\" is not acceptable; ") + number},
        {"English", 3, "", QStringLiteral("Maximum value: \"\" is not acceptable; ") + number},
        {"English", 4, "red",
         QStringLiteral("Curve color: \"red\" is not acceptable; it must be a color number from 0 to 16777215; a click in the box "
                        "offers the colors.")},
        {"English", 4, "16777216",
         QStringLiteral("Curve color: \"16777216\" is not acceptable; it must be a color number from 0 to 16777215; a click in the "
                        "box offers the colors.")},
        {"English", 6, "low",
         QStringLiteral("Lower alarm: \"low\" is not acceptable; it must be a number, or the box left empty for no alarm.")},
        {"English", 7, "9O",
         QStringLiteral("Upper alarm: \"9O\" is not acceptable; it must be a number, or the box left empty for no alarm.")},
        {"English", 8, "abc",
         QStringLiteral("Average Value over: \"abc\" is not acceptable; it must be a number of readings from 1 to 10.")},
        {"English", 8, "11",
         QStringLiteral("Average Value over: \"11\" is not acceptable; it must be a number of readings from 1 to 10.")},
        {"Russian", 2, "abc", QStringLiteral("Минимум: значение «abc» недопустимо; ") + russianNumber},
        {"Russian", 3, "1,5", QStringLiteral("Максимум: значение «1,5» недопустимо; ") + russianNumber},
        {"Russian", 6, "низко",
         QStringLiteral("Нижняя тревога: значение «низко» недопустимо; нужно число или пустое поле, если тревоги нет.")},
        {"Russian", 8, "0", QStringLiteral("Усреднять по: значение «0» недопустимо; нужно число показаний от 1 до 10.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " box " + std::to_string(c.box) + " " + c.typed);
        // Made before load() so that the dialog is built with this language's texts, and kept
        // until the end of the round.
        BuiltTexts texts(QString::fromLatin1(c.language));
        load();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(WaitLaidOut(*dialog));
        // A valid change in another box, which must not be stored when the box under test is
        // refused.
        dialog->Text1[0]->setText(QStringLiteral("Renamed"));
        QLineEdit *box = c.box == 8 ? dialog->Text2 : dialog->Text1[std::size_t(c.box)];
        box->setText(QString::fromUtf8(c.typed));
        // Puts the focus somewhere else first, so that finding it in the refused box afterwards is
        // the work of the refusal.
        dialog->Command2->setFocus();
        // Drops the messages of earlier rounds, since the whole list is compared with this round's
        // single message.
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(dialog->Command1, Qt::LeftButton);
        EXPECT_TRUE(dialogs->allAnswered());
        EXPECT_EQ(dialogs->messages(), QStringList{c.message});
        ASSERT_FALSE(dialogs->shown().empty());
        EXPECT_EQ(dialogs->shown().back().title, dialog->windowTitle());
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        EXPECT_EQ(QApplication::focusWidget(), box);
        // The whole text is selected, so the next key typed replaces it.
        EXPECT_EQ(box->selectedText(), QString::fromUtf8(c.typed));
        EXPECT_EQ(gDisplayParameters(kEntry).name, QStringLiteral("Hookload")) << "nothing is stored";
        EXPECT_EQ(gDisplayParameters(kEntry).min, 0);
        EXPECT_EQ(gSmoothValue(kEntry), 3);
        // The dialog has to go before the language texts, which end with this round.
        dialog.reset();
    }
    // What the alarm boxes take: a number, an empty box, or the word for none in the language.
    for (const char *language : {"English", "Russian"}) {
        BuiltTexts texts(QString::fromLatin1(language));
        // Four ways to fill the box: empty, the word in the current language, the English word,
        // and a number. The English word is taken under Russian too, and the first three are all
        // stored as "None".
        for (const QString &none : {QString(), getmsg(QStringLiteral("None"), 23415), QStringLiteral("None"), QStringLiteral("12.5")}) {
            load();
            dialog->Text1[6]->setText(none);
            dialog->Command1_Click();
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << language << " " << none.toStdString();
            EXPECT_EQ(gDisplayParameters(kEntry).loweralarm, none == QLatin1String("12.5") ? none : QStringLiteral("None"));
        }
    }
}

TEST_F(PropertiesTest, TheColourAndFormatBoxesOfferTheirChoices)
{
    load();
    dialogs->answerColor(QColor(0, 0, 0));
    dialog->Text1_Click(4);
    EXPECT_EQ(dialog->Text1[4]->text(), QStringLiteral("255")) << "black is never taken";
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Select a color for Hookload"));
    dialogs->answerColor(QColor(0, 0, 255));
    dialog->Text1_Click(4);
    // In a color number red is the low byte and blue the third one, so full blue is 255 * 65536 =
    // 16711680, while the 255 seen before is full red.
    EXPECT_EQ(dialog->Text1[4]->text(), QString::number(255 << 16));

    // The first pass picks row 2, the second cancels the list. The format of row 2 must still be
    // there after the cancel.
    for (int row : {2, -1}) {
        dialogs->answerModal([row](QDialog &d) {
            // Casting to a reference throws if some other dialog has opened, so a wrong box cannot
            // pass unnoticed.
            auto &box = dynamic_cast<ListInputBox &>(d);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Number Format"));
            EXPECT_EQ(box.List1->count(), 7);
            if (row < 0) {
                box.Command2->click();
            } else {
                box.List1->setCurrentRow(row);
                box.Command1->click();
            }
            return d.result();
        });
        dialog->Text1_Click(5);
    }
    EXPECT_EQ(dialog->Text1[5]->text(), vb::Format(123456.123456, Graph::NumberFormatPattern(2)));
    dialog->Command1_Click();
    EXPECT_EQ(gDisplayParameters(kEntry).format, Graph::NumberFormatPattern(2));
    EXPECT_EQ(gDisplayParameters(kEntry).color, 255 << 16);
}

TEST_F(PropertiesTest, AlarmsAreShownAndStoredOnlyWhileLive)
{
    gLiveMode = false;
    load();
    // The dialog is not shown here, so isVisible() would be false for every control. isVisibleTo()
    // tells whether the box itself was hidden.
    EXPECT_FALSE(dialog->Text1[6]->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->Label1[8]->isVisibleTo(dialog.get()));
    dialog->Command1_Click();
    // With the alarm boxes hidden, O.K. leaves the stored limit as it was.
    EXPECT_EQ(gDisplayParameters(kEntry).loweralarm, QStringLiteral("10"));

    gLiveMode = true;
    load();
    ASSERT_TRUE(dialog->Text1[6]->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->Text1[6]->text(), QStringLiteral("10"));
    // An empty box means no alarm and is stored as "None", not as an empty text.
    dialog->Text1[6]->clear();
    dialog->Text1[7]->setText(QStringLiteral("180.5"));
    dialog->Command1_Click();
    EXPECT_EQ(gDisplayParameters(kEntry).loweralarm, QStringLiteral("None"));
    EXPECT_EQ(gDisplayParameters(kEntry).upperalarm, QStringLiteral("180.5"));
}

TEST_F(PropertiesTest, AnAverageCountOutsideOneToTenIsRefusedAndNothingStored)
{
    // Just below and just above the range, a negative number and no number at all; after each, the
    // renamed parameter and the average count must be unchanged.
    for (const char *typed : {"0", "11", "-1", "abc"}) {
        load();
        dialog->Text1[0]->setText(QStringLiteral("Renamed"));
        dialog->Text2->setText(QString::fromLatin1(typed));
        dialogs->answerMsgBox(Dialogs::vbOK);
        dialog->Command1_Click();
        EXPECT_EQ(dialogs->messages().back(),
                  QStringLiteral("Average Value over: \"%1\" is not acceptable; it must be a number of readings from 1 to 10.")
                      .arg(QString::fromLatin1(typed)));
        EXPECT_NE(dialog->result(), QDialog::Accepted) << typed;
        EXPECT_EQ(gSmoothValue(kEntry), 3) << typed;
        EXPECT_EQ(gDisplayParameters(kEntry).name, QStringLiteral("Hookload")) << typed;
    }
    // Both ends of the range are accepted, and so is a fraction. It is rounded to the nearest
    // whole number with halves going to the even one, so 7.5 is stored as 8.
    for (const char *typed : {"1", "10", "7.5"}) {
        load();
        dialog->Text2->setText(QString::fromLatin1(typed));
        dialog->Command1_Click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << typed;
        EXPECT_EQ(gSmoothValue(kEntry), std::int16_t(vb::RoundHalfEven(vb::Val(QString::fromLatin1(typed))))) << typed;
    }
    // The up-down control: the upper arrow counts up, the lower one down, within 1 to 10.
    load();
    dialog->show();
    ASSERT_TRUE(WaitLaidOut(*dialog));
    QScrollBar *arrows = dialog->UpDown1;
    // Sends a press and a release straight to the control at a given height. A y of 1 falls on the
    // upper arrow, and two pixels less than the height on the lower one.
    const auto click = [arrows](int y) {
        const QPointF at(arrows->width() / 2.0, y);
        QMouseEvent press(QEvent::MouseButtonPress, at, arrows->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(arrows, &press);
        // On release the left button is the one that changed, but no button is held any more,
        // hence NoButton for the state.
        QMouseEvent release(QEvent::MouseButtonRelease, at, arrows->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(arrows, &release);
    };
    dialog->Text2->setText(QStringLiteral("5"));
    click(1);
    EXPECT_EQ(dialog->Text2->text(), QStringLiteral("6"));
    click(arrows->height() - 2);
    EXPECT_EQ(dialog->Text2->text(), QStringLiteral("5"));
    // At 10 the upper arrow has no effect, and at 1 the lower one has none; the count does not
    // wrap round.
    dialog->Text2->setText(QStringLiteral("10"));
    click(1);
    EXPECT_EQ(dialog->Text2->text(), QStringLiteral("10"));
    dialog->Text2->setText(QStringLiteral("1"));
    click(arrows->height() - 2);
    EXPECT_EQ(dialog->Text2->text(), QStringLiteral("1"));
}

TEST_F(PropertiesTest, CancelWithNothingPausedLeavesTheLinkAlone)
{
    // O.K. is never pressed, so the link was never paused. A resume from Cancel would then switch
    // on a watchdog and open a port that nobody had stopped.
    load();
    dialog->Text1[6]->setText(QStringLiteral("12"));
    dialog->Command2_Click();
    EXPECT_TRUE(link.isEmpty()) << link.join(u',').toStdString();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(gDisplayParameters(kEntry).loweralarm, QStringLiteral("10"));
}

TEST_F(PropertiesTest, TheGraphWindowsOpenTheDialogThroughTheirHook)
{
    // Another hook is installed first, because InstallHooks() has to add its own and keep those
    // already there. The print hook still being called proves it.
    GraphDialogs::Hooks other;
    bool printed = false;
    other.showPrintGraph = [&] { printed = true; };
    GraphDialogs::Install(other);
    Properties::InstallHooks();
    EXPECT_TRUE(GraphDialogs::PropertiesAvailable());
    GraphDialogs::ShowPrintGraph();
    EXPECT_TRUE(printed);
    // ShowProperties() runs the dialog to its end before it returns, so the edit and the O.K. have
    // to be queued beforehand.
    dialogs->answerModal([](QDialog &d) {
        auto &p = static_cast<Properties &>(d);
        EXPECT_EQ(p.Text1[0]->text(), QStringLiteral("Hookload"));
        p.Text1[1]->setText(QStringLiteral("kN"));
        p.Command1_Click();
        return d.result();
    });
    GraphDialogs::ShowProperties(kEntry, true);
    EXPECT_EQ(gDisplayParameters(kEntry).units, QStringLiteral("kN"));
}

// Both languages, every row shown; the pictures are kept in the build folder for a look.
TEST_F(PropertiesTest, TheDialogInEnglishAndRussian)
{
    // The translation databases are read from the directory named by this variable, and the
    // pictures are saved below it.
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    for (const QString &language : {QStringLiteral("English"), QStringLiteral("Russian")}) {
        // Both tables live for one round, while the global pointers set below refer to them. The
        // pointers have to be cleared at the end of the round, before the tables are destroyed.
        clstranslation messages;
        clsLanguages forms;
        if (language == QLatin1String("Russian")) {
            messages.loadTranslationDB(built + kMessageDatabase, language);
            forms.LoadLanguage(built + kFormDatabase, language);
            gTranslation = &messages;
            gForeignMesg = &forms;
        }
        load();
        dialog->show();
        ASSERT_TRUE(WaitLaidOut(*dialog));
        // Saving a picture does not create missing directories.
        QDir().mkpath(built + QStringLiteral("windows/") + language);
        dialog->grab().save(built + QStringLiteral("windows/%1/Properties.png").arg(language));
        if (language == QLatin1String("Russian")) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Свойства параметра"));
            EXPECT_EQ(dialog->Command3->text(), QStringLiteral("Калибровать"));
            EXPECT_EQ(dialog->Label1[9]->text(), QStringLiteral("Начальное значение"));
        }
        // No caption is cut: each label's text fits its width.
        for (QLabel *l : dialog->findChildren<QLabel *>())
            EXPECT_LE(l->sizeHint().width(), l->width()) << language.toStdString() << " " << l->text().toStdString();
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            EXPECT_LE(b->sizeHint().width(), b->width()) << language.toStdString() << " " << b->text().toStdString();
        // The dialog is destroyed while its texts still exist, and the pointers are cleared after
        // it.
        dialog.reset();
        gTranslation = nullptr;
        gForeignMesg = nullptr;
    }
}

// ---------------------------------------------------------------- the board

TEST_F(PropertiesTest, WhatLoadingEnablesForEachChannelClass)
{
    struct Case {
        std::int16_t channel;
        bool calibrate, reset;
    };
    // Channels 0, 3 and 8 offer calibration; 9 and 13 take a counter start value instead. 8 and 9
    // are the two sides of the boundary.
    for (const Case &c : {Case{0, true, false}, Case{3, true, false}, Case{8, true, false}, Case{9, false, true}, Case{13, false, true}}) {
        onBoard(c.channel);
        load();
        EXPECT_EQ(dialog->Command3->isEnabled(), c.calibrate) << c.channel;
        EXPECT_EQ(dialog->Text3->isEnabled(), c.reset) << c.channel;
        EXPECT_EQ(dialog->Label1[9]->isEnabled(), c.reset) << c.channel;
        // The start value box is filled with the parameter's current value, 41.6, in its format of
        // two decimals.
        if (c.reset) {
            EXPECT_EQ(dialog->Text3->text(), QStringLiteral("41.60")) << c.channel;
        }
        // The next round starts a board again, so the driver is reset first.
        resetDriver();
    }
}

TEST_F(PropertiesTest, TheBoardIsWrittenOnlyWhenSomethingChangedAndOnlyWhileTheLinkIsPaused)
{
    struct Case {
        // One round: the edit runs between loading and O.K., and sent lists commands that must be
        // among those the board received. Further commands do not fail the round unless the list
        // is empty.
        const char *what;
        std::function<void(Properties &)> edit;
        QStringList sent; // board commands that must have been sent; empty: nothing at all
        bool counterReset;
    };
    // A change to one alarm sends both limits: with the upper one set to 95, the lower one goes
    // out again as 10. The parameter is not put back between rounds, so later rounds start from
    // what the earlier ones stored.
    const Case cases[] = {
        {"nothing changed", [](Properties &p) { p.Text1[0]->setText(QStringLiteral("Renamed")); }, {}, false},
        {"an alarm changed", [](Properties &p) { p.Text1[7]->setText(QStringLiteral("95")); }, {QStringLiteral("u 10 95"), QStringLiteral("l 10 10")}, false},
        {"an alarm typed back", [](Properties &p) {
             // The box ends with the text it started with, but it has changed on the way, and that
             // is enough for the limit to be written.
             p.Text1[6]->setText(QStringLiteral("1"));
             p.Text1[6]->setText(QStringLiteral("10"));
         },
         {QStringLiteral("l 10 10")}, false},
        {"the reset value changed", [](Properties &p) { p.Text3->setText(QStringLiteral("42")); }, {QStringLiteral("i 10 42")}, true},
    };
    for (const Case &c : cases) {
        onBoard(10);
        load();
        c.edit(*dialog);
        dialog->Command1_Click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.what;
        const QStringList sent = newCommands();
        // With no alarm or start value changed, the link must not even be paused, because renaming
        // a parameter does not concern the board.
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(link.isEmpty()) << c.what;
            EXPECT_TRUE(sent.isEmpty()) << c.what << ": " << sent.join(u',').toStdString();
        } else {
            // Exactly one pause and one resume, in this order. The commandsAt entries used below
            // have the same positions: 0 to 2 belong to the pause, 3 and 4 to the resume.
            ASSERT_EQ(link, paused() + resumed()) << c.what;
            for (const QString &cmd : c.sent)
                EXPECT_TRUE(sent.contains(cmd)) << c.what << ": " << cmd.toStdString() << " in " << sent.join(u',').toStdString();
            // Every command reached the board after the pause and before the resume.
            EXPECT_EQ(commandsAt[2], commandsAt[0]) << c.what;
            // Entry 3 is the first step of the resume. The number of commands at that moment
            // equals the final number, so none was sent later.
            EXPECT_EQ(commandsAt[3], commands().size()) << c.what;
            // The dialog has to have closed its own port by the time O.K. is done, since the link
            // opens it again on resuming.
            EXPECT_FALSE(comm.PortOpen()) << c.what;
        }
        // A start value sets the board's counter, so the command must not go out in a round where
        // just an alarm or the name was changed.
        const bool counterReset = std::any_of(sent.begin(), sent.end(), [](const QString &s) { return s.startsWith(QStringLiteral("i ")); });
        EXPECT_EQ(counterReset, c.counterReset) << c.what;
        resetDriver();
    }
}

TEST_F(PropertiesTest, CancelResumesALinkThatAFailedBoardWriteLeftPaused)
{
    onBoard(10);
    load();
    // The negative start value makes the board write fail, and the queued Cancel answers the error
    // box that follows.
    dialog->Text3->setText(QStringLiteral("-5"));
    dialogs->answerMsgBox(Dialogs::vbCancel);
    dialog->Command1_Click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Parameter Properties - Command1_Click"));
    // After the failure the dialog stays open with the link still paused: link holds the pause
    // steps and no resume.
    EXPECT_TRUE(dialog->linkPaused());
    EXPECT_EQ(link, paused());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // Cancel has to supply the missing half of the pair, or the main window would stay without
    // data after the dialog is gone.
    dialog->Command2_Click();
    EXPECT_EQ(link, paused() + resumed());
    EXPECT_FALSE(dialog->linkPaused());
    EXPECT_FALSE(comm.PortOpen());
}

// ---------------------------------------------------------------- on-board calibration
// The readings come in answer to "k", as a board gives them: an answer to the "c" line is read
// and dropped by the command exchange or not, as the timing falls.

TEST_F(PropertiesTest, TwoReferencesGiveGainAndOffsetWrittenToTheBoard)
{
    // The simulator gives 100 for the first reading and 600 for the second.
    onBoard(3, {QStringLiteral("--k-readings"), QStringLiteral("100,600")});
    load();
    // The answers are queued in the order in which the boxes open: the access word, the first
    // reference, its reading, the second reference, its reading, and the question whether to
    // accept the values.
    answerAccessWord(Password::DefaultAccessWord(), true);
    dialogs->answerInput(QStringLiteral("0"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    // The text after the number is ignored, so this counts as 50. The gain is (50 - 0) / (600 -
    // 100) = 0.1, and the offset is 0 - 0.1 * 100 = -10.
    dialogs->answerInput(QStringLiteral("50 bar"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->answerMsgBox(Dialogs::vbYes);
    dialog->Command3_Click();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(dialogs->messages(), (QStringList{QStringLiteral("Reading is 100"), QStringLiteral("Reading is 600"),
                                                QStringLiteral("Gain = 0.1 and offset = -10 , do you wish to accept these values?")}));
    // Read from the simulator's channel, so this shows that the values reached the board and were
    // not merely displayed.
    EXPECT_EQ(simChannel(3)[QStringLiteral("gain")].toDouble(), 0.1);
    EXPECT_EQ(simChannel(3)[QStringLiteral("offset")].toDouble(), -10.0);
    EXPECT_EQ(link, paused() + resumed());
    EXPECT_FALSE(dialog->linkPaused());
    // The parameter's own calibration is not the board's.
    EXPECT_EQ(gDisplayParameters(kEntry).Gain, 0.0);
}

TEST_F(PropertiesTest, EveryEarlyEndOfTheCalibrationResumesTheLink)
{
    // Each case queues answers up to the point where the calibration ends. Whatever that point is,
    // the link has to be resumed and the board must be back in run mode.
    struct Case {
        const char *what;
        std::function<void(ScriptedDialogs &)> answers;
        QString lastCommand; // what returned the board to run mode
    };
    const Case cases[] = {
        {"first box cancelled", [](ScriptedDialogs &d) { d.answerInput(std::nullopt); }, QStringLiteral("r")},
        {"first box emptied", [](ScriptedDialogs &d) { d.answerInput(QString()); }, QStringLiteral("r")},
        {"second box cancelled",
         [](ScriptedDialogs &d) {
             d.answerInput(QStringLiteral("0"));
             d.answerMsgBox(Dialogs::vbOK);
             d.answerInput(std::nullopt);
         },
         QStringLiteral("r")},
        {"values refused",
         [](ScriptedDialogs &d) {
             d.answerInput(QStringLiteral("0"));
             d.answerMsgBox(Dialogs::vbOK);
             d.answerInput(QStringLiteral("50"));
             d.answerMsgBox(Dialogs::vbOK);
             d.answerMsgBox(Dialogs::vbNo);
         },
         QStringLiteral("r")},
    };
    for (const Case &c : cases) {
        onBoard(3, {QStringLiteral("--k-readings"), QStringLiteral("100,600")});
        load();
        answerAccessWord(Password::DefaultAccessWord(), true);
        c.answers(*dialogs);
        dialog->Command3_Click();
        EXPECT_TRUE(dialogs->allAnswered()) << c.what;
        EXPECT_EQ(link, paused() + resumed()) << c.what;
        const QStringList sent = newCommands();
        // Without a command there is no last one to look at, so the test has to stop here.
        ASSERT_FALSE(sent.isEmpty()) << c.what;
        EXPECT_EQ(sent.back(), c.lastCommand) << c.what << ": " << sent.join(u',').toStdString();
        // This is the gain that references 0 and 50 with readings 100 and 600 would give; it may
        // be sent only after the values are accepted.
        EXPECT_FALSE(sent.contains(QStringLiteral("g 3 0.1"))) << c.what;
        // 1.25 is the gain the simulated channel has before any calibration.
        EXPECT_EQ(simChannel(3)[QStringLiteral("gain")].toDouble(), 1.25) << c.what;
        EXPECT_FALSE(driver.calibrating()) << c.what;
        // Answers and messages left over from this round would otherwise be counted in the next
        // one.
        dialogs->clear();
        resetDriver();
    }
}

TEST_F(PropertiesTest, EqualReadingsAreRefusedWithDivisionByZero)
{
    // Two equal readings make the divisor of the gain zero: (50 - 0) / (150 - 150).
    onBoard(3, {QStringLiteral("--k-readings"), QStringLiteral("150,150")});
    load();
    answerAccessWord(Password::DefaultAccessWord(), true);
    dialogs->answerInput(QStringLiteral("0"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->answerInput(QStringLiteral("50"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    // Answers the error box, which takes the place of the question whether to accept the values.
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialog->Command3_Click();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Division by zero"));
    EXPECT_EQ(simChannel(3)[QStringLiteral("gain")].toDouble(), 1.25);
    // The error comes while the link is paused, and it has to be resumed all the same.
    EXPECT_EQ(link, paused() + resumed());
}

TEST_F(PropertiesTest, OnlyTheConfirmedAccessWordStartsTheCalibration)
{
    // The word is set to "Cancel" for three attempts that must all fail: the right word with the
    // box cancelled, the word in the wrong case but confirmed, and an empty word confirmed.
    Password::SetAccessWord(QStringLiteral("Cancel"));
    struct Case {
        QString typed;
        bool ok;
    };
    for (const Case &c : {Case{QStringLiteral("Cancel"), false}, Case{QStringLiteral("cancel"), true}, Case{QString(), true}}) {
        onBoard(3);
        load();
        answerAccessWord(c.typed, c.ok);
        dialog->Command3_Click();
        EXPECT_TRUE(dialogs->allAnswered()) << c.typed.toStdString();
        // A refused word ends the matter before the link is paused or a command is sent.
        EXPECT_TRUE(link.isEmpty()) << c.typed.toStdString();
        EXPECT_TRUE(newCommands().isEmpty()) << c.typed.toStdString();
    }
}

TEST_F(PropertiesTest, ADriverErrorCancelledInTheCalibrationStillResumesTheLink)
{
    // Channel 0 has no board channel: the driver refuses it.
    onBoard(0);
    // Calibration is offered for channel 0, so the refusal comes from the driver, after the access
    // word and the first reference have been given.
    load();
    answerAccessWord(Password::DefaultAccessWord(), true);
    dialogs->answerInput(QStringLiteral("0"));
    // Cancels the driver's error box, which ends the calibration without a second try.
    dialogs->answerMsgBox(Dialogs::vbCancel);
    dialog->Command3_Click();
    // The boxes are the access word, the first reference and the error, so the error is entry 2.
    // The test has to stop on any other number before that entry is read.
    ASSERT_EQ(dialogs->shown().size(), 3u);
    EXPECT_EQ(dialogs->shown()[2].title, QStringLiteral("Parameter Properties - Command3_Click"));
    EXPECT_EQ(dialogs->shown()[2].prompt, QStringLiteral("Invalid channel number. Channel number must be 1 to 13 only."));
    EXPECT_EQ(link, paused() + resumed());
}

} // namespace
