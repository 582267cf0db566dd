// The small shared dialogs of the settings module, driven through the dialog seam: clearing
// settings by section, the list input box, the access-word prompt and the user options.

#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/clearsettings.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/listinputbox.h"
#include "settings/mainwindowlink.h"
#include "settings/password.h"
#include "settings/translation.h"
#include "settings/useroptions.h"
#include "testsupport.h"

#include <cmath>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>

using namespace testing_kora;

namespace {

// Works four small modal dialogs without a user. A test queues a script with answerModal and opens
// the dialog through Dialogs::ShowModal; the script then operates the widgets and returns the
// dialog's result. Message boxes raised on the way are answered from a second queue, answerMsgBox,
// and their texts are read back with messages(), so an answer has to be queued before the step
// that raises its box. The effects are checked in the global settings variables and in the
// settings store, which are separate: a value can change in memory and stay unsaved. The last test
// opens no dialog and compares the widgets' texts with the translation table.
const QString App = QStringLiteral("KORA2");

// The marker default tells a key that is absent from one stored with an empty value.
QString stored(const QString &section, const QString &key)
{
    return SettingsStore::GetSetting(App, section, key, QStringLiteral("<missing>"));
}

// Flushes first, so that values saved up to now are part of the bytes compared. A file that cannot
// be opened gives an empty array, the same as an empty file.
QByteArray storeBytes()
{
    SettingsStore::Flush();
    QFile f(SettingsStore::ApplicationFile(App));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds nothing to KoraTest; it gives the tests their suite name and the later fixtures a common
// base.
class DialogTest : public KoraTest {};

// ------------------------------------------------------------------ clear settings

// A store in which every group holds a value that is not its default.
class ClearSettingsTest : public DialogTest {
protected:
    // Puts a recognisable value into each of six groups and saves them, so that a test can see
    // which groups a clear has reset.
    void SetUp() override
    {
        DialogTest::SetUp();
        // Has to come before the marks, because loading replaces the values in memory with the
        // stored ones.
        General::LoadSettings();
        gFontSize = 12;
        gDaqPage = QStringLiteral("MARK");
        gPrintGraphText1X = 123;
        gParameters[7].name = QStringLiteral("MARK");
        gPlaybackParameters[7].name = QStringLiteral("MARK");
        // The count and the two arrays belong together: ReDim(0, 2) makes room for the indexes 0
        // to 2, and the loop fills 1 and 2.
        gNumberOfFormulae = 2;
        gFormulaParameters.ReDim(0, 2);
        gFormulae.ReDim(0, 2);
        for (int i = 1; i <= 2; ++i) {
            gFormulaParameters[i].name = QStringLiteral("MARK");
            gFormulae[i] = QStringLiteral("1+1");
        }
        General::SaveSettings();
        // Set after the save, as a mark in memory. The tests use it to see whether a clear also
        // emptied the display parameters.
        gDisplayParameters[3].name = QStringLiteral("shown");
    }

    // Whether the marked value of group i is still stored.
    static bool marked(int group)
    {
        // A group's number is also the index in Check1 of the box that clears it, so callers can
        // compare the two directly. An absent key reads as "<missing>" and a reset one as its
        // default; both count as no longer marked.
        switch (group) {
        case 0: return stored(QStringLiteral("General"), QStringLiteral("intFontSize")) == QLatin1String("12");
        case 1: return stored(QStringLiteral("Protocol"), QStringLiteral("daqHTML")) == QLatin1String("MARK");
        case 2: return stored(QStringLiteral("PrintGraph"), QStringLiteral("PrintGraphText1X")) == QLatin1String("123");
        case 3: return stored(QStringLiteral("Parameter7"), QStringLiteral("name")) == QLatin1String("MARK");
        case 4: return stored(QStringLiteral("PlaybackParameter7"), QStringLiteral("name")) == QLatin1String("MARK");
        case 5: return stored(QStringLiteral("Formulae"), QStringLiteral("NumberOfFormulae")) == QLatin1String("2");
        default: return false;
        }
    }

    // Opens the dialog, ticks the boxes and presses O.K.; returns the dialog's result.
    int clearWith(const std::vector<int> &boxes)
    {
        // The script captures by reference, which holds because ShowModal runs it before this
        // method returns. The cast to a reference throws if some other dialog turns up, so a wrong
        // dialog cannot pass unnoticed.
        dialogs->answerModal([&](QDialog &d) {
            auto &dlg = dynamic_cast<ClearSettings &>(d);
            for (QCheckBox *box : dlg.Check1)
                EXPECT_FALSE(box->isChecked()) << "boxes start clear";
            for (int i : boxes)
                dlg.Check1[i]->setChecked(true);
            // Clicking the button runs its handler at once, so the result read next is already
            // final.
            dlg.Command1->click();
            return dlg.result();
        });
        ClearSettings dlg;
        // Consumes the script queued above; the two must stay paired, or a leftover script would
        // meet the next dialog.
        return Dialogs::ShowModal(dlg);
    }
};

} // namespace

TEST_F(ClearSettingsTest, EachBoxResetsOnlyItsOwnSections)
{
    for (int box = 0; box < 6; ++box) {
        // Each clear destroys marks, so every box needs a freshly marked store. The first round
        // uses the one the framework has already set up; the later rounds repeat TearDown and
        // SetUp by hand.
        if (box > 0) {
            TearDown();
            SetUp();
        }
        EXPECT_EQ(clearWith({box}), QDialog::Accepted) << box;
        // With box 3, for example, groups 0, 1, 2, 4 and 5 must still be marked and group 3 must
        // not. Testing all six groups catches both a section left behind and one cleared by
        // mistake.
        for (int group = 0; group < 6; ++group)
            EXPECT_EQ(marked(group), group != box) << "box " << box << ", group " << group;
        // Boxes 3, 4 and 5, the parameters, playback parameters and formulae, also empty the
        // display parameters; boxes 0 to 2 leave them.
        EXPECT_EQ(gDisplayParameters[3].name.isEmpty(), box >= 3) << box;
        // No override cursor may be left on the application's stack once the dialog is done.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // shown() counts the dialog itself as well as message boxes, so 1 means that no message
        // appeared.
        EXPECT_EQ(dialogs->shown().size(), 1u) << "only the dialog itself, no error reports";
    }
}

TEST_F(ClearSettingsTest, NoBoxTickedStillReloadsAndRewritesEverything)
{
    gFontSize = 15; // changed in memory, never written
    // With the section gone, BaudRate can only be found below if O.K. wrote the settings again.
    SettingsStore::DeleteSection(App, QStringLiteral("Protocol"));
    EXPECT_EQ(clearWith({}), QDialog::Accepted);
    EXPECT_EQ(gFontSize, 12) << "the stored value replaces the one in memory";
    EXPECT_NE(stored(QStringLiteral("Protocol"), QStringLiteral("BaudRate")), QStringLiteral("<missing>"));
    // Group 1 is left out: its section was deleted above, so it comes back with its default and
    // not with the mark.
    for (int group : {0, 2, 3, 4, 5})
        EXPECT_TRUE(marked(group)) << group;
    // Without a parameter box ticked, the display parameters keep their entry even though
    // everything was reloaded.
    EXPECT_EQ(gDisplayParameters[3].name, QStringLiteral("shown"));
}

TEST_F(ClearSettingsTest, ParametersComeBackWithTheirDefaults)
{
    // The count lives in the section "Parameters", apart from the numbered sections "Parameter1"
    // and so on. Storing 5 here gives the clear something to remove.
    SettingsStore::SaveSetting(App, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters"), QStringLiteral("5"));
    EXPECT_EQ(clearWith({3}), QDialog::Accepted);
    // The count is not written by a settings save: it is back at its default.
    EXPECT_FALSE(SettingsStore::SectionExists(App, QStringLiteral("Parameters")));
    EXPECT_EQ(gNumberOfParameters, 1);
    // The numbered sections must exist again after the clear, since the save that follows writes
    // all 64. The assertion ends the test at the first one absent.
    for (int i = 1; i <= 64; ++i)
        ASSERT_TRUE(SettingsStore::SectionExists(App, QStringLiteral("Parameter%1").arg(i))) << i;
    EXPECT_EQ(stored(QStringLiteral("Parameter7"), QStringLiteral("name")), QStringLiteral("Parameter 7"));
    // Runs over the array's own bounds, so the check covers every entry whatever range the array
    // has.
    for (int i = gDisplayParameters.LBound(); i <= gDisplayParameters.UBound(); ++i)
        EXPECT_TRUE(gDisplayParameters[i].name.isEmpty()) << i;
}

TEST_F(ClearSettingsTest, AdditionalParametersGoByTheStoredCount)
{
    // The fixture stored a count of 2, so Formula1 and Formula2 are the sections that have to go.
    EXPECT_EQ(clearWith({5}), QDialog::Accepted);
    // The count is written again as 0 and not left absent, so reading it would not give
    // "<missing>".
    EXPECT_EQ(stored(QStringLiteral("Formulae"), QStringLiteral("NumberOfFormulae")), QStringLiteral("0"));
    EXPECT_FALSE(SettingsStore::SectionExists(App, QStringLiteral("Formula1")));
    EXPECT_FALSE(SettingsStore::SectionExists(App, QStringLiteral("Formula2")));
    EXPECT_EQ(gNumberOfFormulae, 0);
}

TEST_F(DialogTest, ClearingAnEmptyStoreIsNoError)
{
    // Sections that were never stored are simply not there to delete.
    dialogs->answerModal([](QDialog &d) {
        auto &dlg = dynamic_cast<ClearSettings &>(d);
        // All six boxes are ticked, so each kind of section is asked for while none is stored.
        for (QCheckBox *box : dlg.Check1)
            box->setChecked(true);
        dlg.Command1->click();
        return dlg.result();
    });
    ClearSettings dlg;
    EXPECT_EQ(Dialogs::ShowModal(dlg), QDialog::Accepted);
    EXPECT_EQ(dialogs->shown().size(), 1u);
    // The save after the clear still runs and fills the store up to the last parameter, although
    // there was nothing to delete.
    EXPECT_TRUE(SettingsStore::SectionExists(App, QStringLiteral("Parameter64")));
}

TEST_F(ClearSettingsTest, CancelAndEscLeaveTheStoreAlone)
{
    // Taken before any dialog opens; comparing whole files also notices a change in a section that
    // no other check looks at.
    const QByteArray before = storeBytes();
    // Builds a script that ticks every box and then leaves the dialog in the way given. The script
    // keeps its own copy of `close`, because it runs long after this call has returned.
    const auto tickAllThen = [](std::function<void(ClearSettings &)> close) {
        return [close](QDialog &d) {
            auto &dlg = dynamic_cast<ClearSettings &>(d);
            for (QCheckBox *box : dlg.Check1)
                box->setChecked(true);
            close(dlg);
            return dlg.result();
        };
    };
    // Two scripts are queued and used in order: the first dialog of the loop is left with the
    // button, the second with Esc.
    dialogs->answerModal(tickAllThen([](ClearSettings &dlg) { dlg.Command2->click(); }));
    // The key goes to a check box, as it would when the focus is there, and still has to close the
    // dialog.
    dialogs->answerModal(tickAllThen([](ClearSettings &dlg) { QTest::keyClick(dlg.Check1[2], Qt::Key_Escape); }));
    for (int i = 0; i < 2; ++i) {
        ClearSettings dlg;
        EXPECT_EQ(Dialogs::ShowModal(dlg), QDialog::Rejected);
    }
    EXPECT_EQ(storeBytes(), before);
    // Memory must be untouched as well: neither the reload nor the reset of the display parameters
    // may have run.
    EXPECT_EQ(gFontSize, 12);
    EXPECT_EQ(gDisplayParameters[3].name, QStringLiteral("shown"));
}

// ------------------------------------------------------------------ list input box

namespace {

// Opens a list box with three entries and the name box, lets `act` work it, returns it closed.
struct ListOutcome {
    // Row of the chosen entry counted from 0, or -1 when no entry is selected at the end.
    int index;
    // Chosen or typed name; empty after a cancel. It can be set while the index is -1, when the
    // name was typed.
    QString name;
};

ListOutcome runList(ScriptedDialogs &dialogs, bool nameBox, std::function<void(ListInputBox &)> act)
{
    // Copies `act` into the script, so the script does not depend on this function's parameter.
    dialogs.answerModal([act](QDialog &d) {
        auto &box = dynamic_cast<ListInputBox &>(d);
        act(box);
        return box.result();
    });
    ListInputBox box;
    EXPECT_EQ(box.TheListIndex, -1);
    // Caption, label, entries and name box are set between construction and showing. The answer
    // comes back in TheListIndex and strName, not in the dialog's result.
    box.setWindowTitle(QStringLiteral("Templates"));
    box.Label1->setText(QStringLiteral("Choose one"));
    box.List1->clear();
    box.List1->addItems({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
    box.ShowNameBox(nameBox);
    Dialogs::ShowModal(box);
    EXPECT_TRUE(box.isHidden());
    // The answer is read after closing, so the two members have to keep their values while the
    // object lives.
    return {box.TheListIndex, box.strName};
}

// Rows count from 0: 0 is Alpha, 1 is Beta and 2 is Gamma.
void pick(ListInputBox &b, int row) { b.List1->setCurrentRow(row); }

} // namespace

TEST_F(DialogTest, ListBoxGivesTheIndexOnlyForAnEntryStillSelected)
{
    // One way of working the box, with the index and name it must give back.
    struct Case {
        const char *what;
        bool nameBox;
        std::function<void(ListInputBox &)> act;
        int index;
        QString name;
    };
    // Index and name are answered separately. Picking Gamma gives 2 and "Gamma"; typing a new name
    // gives -1 and that name; cancelling gives -1 and an empty name even after a pick.
    const Case cases[] = {
        {"picking fills the name box", true, [](ListInputBox &b) { pick(b, 1); b.Command1->click(); }, 1, QStringLiteral("Beta")},
        {"hidden name box still gives the entry's text", false, [](ListInputBox &b) { pick(b, 2); b.Command1->click(); }, 2,
         QStringLiteral("Gamma")},
        {"OK with nothing selected", true, [](ListInputBox &b) { b.Command1->click(); }, -1, QString()},
        {"a typed name", true, [](ListInputBox &b) { QTest::keyClicks(b.txtName, QStringLiteral("New one")); b.Command1->click(); }, -1,
         QStringLiteral("New one")},
        {"editing after picking clears the selection", true,
         [](ListInputBox &b) {
             pick(b, 1);
             // Picking has put "Beta" into the name box with the cursor at its end, so the key
             // makes it "Betax". That edit is what drops the selection.
             QTest::keyClicks(b.txtName, QStringLiteral("x"));
             b.Command1->click();
         },
         -1, QStringLiteral("Betax")},
        {"typing the entry back does not select it again", true,
         [](ListInputBox &b) {
             pick(b, 1);
             QTest::keyClicks(b.txtName, QStringLiteral("x"));
             // The text is "Beta" again but the index stays -1: the selection is lost at the first
             // edit and is not looked up again from the text.
             QTest::keyClick(b.txtName, Qt::Key_Backspace);
             EXPECT_EQ(b.txtName->text(), QStringLiteral("Beta"));
             b.Command1->click();
         },
         -1, QStringLiteral("Beta")},
        {"Cancel empties both", true,
         [](ListInputBox &b) {
             pick(b, 1);
             b.Command2->click();
         },
         -1, QString()},
        {"Esc in the list cancels", true,
         [](ListInputBox &b) {
             pick(b, 0);
             QTest::keyClick(b.List1, Qt::Key_Escape);
         },
         -1, QString()},
        {"Enter in the name box confirms", true,
         [](ListInputBox &b) {
             pick(b, 0);
             QTest::keyClick(b.txtName, Qt::Key_Return);
         },
         0, QStringLiteral("Alpha")},
        {"Enter in the list confirms", true,
         [](ListInputBox &b) {
             pick(b, 2);
             QTest::keyClick(b.List1, Qt::Key_Return);
         },
         2, QStringLiteral("Gamma")},
        {"Enter on the Cancel button confirms", true,
         [](ListInputBox &b) {
             pick(b, 2);
             // Enter confirms the pick even with the key sent to the Cancel button; cancelling
             // takes a click or Esc.
             QTest::keyClick(b.Command2, Qt::Key_Return);
         },
         2, QStringLiteral("Gamma")},
    };
    for (const Case &c : cases) {
        const ListOutcome out = runList(*dialogs, c.nameBox, c.act);
        EXPECT_EQ(out.index, c.index) << c.what;
        EXPECT_EQ(out.name, c.name) << c.what;
    }
    // No case may raise a message, not even O.K. with nothing selected.
    EXPECT_EQ(dialogs->messages(), QStringList());
}

TEST_F(DialogTest, ListBoxShowsTheNameBoxOnlyWhenAsked)
{
    ListInputBox box;
    // The box is never shown here, so isVisible() would be false for every child. isHidden() tells
    // whether the widget itself has been hidden, which is what ShowNameBox changes.
    EXPECT_TRUE(box.lblName->isHidden());
    EXPECT_TRUE(box.txtName->isHidden());
    EXPECT_EQ(box.lblName->text(), QStringLiteral("Selectd Name :"));
    box.ShowNameBox(true);
    EXPECT_FALSE(box.lblName->isHidden());
    EXPECT_FALSE(box.txtName->isHidden());
    EXPECT_EQ(box.objectName(), QStringLiteral("ListInputBox"));
}

// ------------------------------------------------------------------ access word

namespace {

// Queues one prompt that types `word` and closes with `close`.
void answerPassword(ScriptedDialogs &dialogs, const QString &word, std::function<void(Password &)> close)
{
    // Word and closing action are copied, since the script runs after this function has returned.
    dialogs.answerModal([word, close](QDialog &d) {
        auto &p = dynamic_cast<Password &>(d);
        // The characters typed must be masked on the screen.
        EXPECT_EQ(p.Text1->echoMode(), QLineEdit::Password);
        QTest::keyClicks(p.Text1, word);
        close(p);
        return p.result();
    });
}

// Plain functions, so that the table below can hold them as function pointers; the four are the
// ways a prompt can be closed.
void clickOK(Password &p) { p.Command1->click(); }
void clickCancel(Password &p) { p.Command2->click(); }
void pressEnter(Password &p) { QTest::keyClick(p.Text1, Qt::Key_Return); }
void pressEsc(Password &p) { QTest::keyClick(p.Text1, Qt::Key_Escape); }

} // namespace

TEST_F(DialogTest, AccessWordIsComparedExactly)
{
    // `confirmed` and `typedWord` are what the dialog object must hold after closing; `granted` is
    // what the static AskAccessWord must return for the same input.
    struct Case {
        QString typed;
        void (*close)(Password &);
        bool confirmed;
        QString typedWord;
        bool granted;
    };
    // Letter case and a trailing space both count. Closing with the button or Esc replaces the
    // typed text by "Cancel" and leaves the prompt unconfirmed, so even the right word then grants
    // nothing.
    const Case cases[] = {
        {QStringLiteral("Mupe"), clickOK, true, QStringLiteral("Mupe"), true},
        {QStringLiteral("Mupe"), pressEnter, true, QStringLiteral("Mupe"), true},
        {QString(), clickOK, true, QString(), false},
        {QStringLiteral("mupe"), clickOK, true, QStringLiteral("mupe"), false},
        {QStringLiteral("MUPE"), clickOK, true, QStringLiteral("MUPE"), false},
        {QStringLiteral("Mupe "), clickOK, true, QStringLiteral("Mupe "), false},
        {QStringLiteral("Mupe"), clickCancel, false, QStringLiteral("Cancel"), false},
        {QStringLiteral("Mupe"), pressEsc, false, QStringLiteral("Cancel"), false},
    };
    for (const Case &c : cases) {
        // Each case runs twice with its own queued script: first on a dialog held here, whose
        // members can be read, then through AskAccessWord, which opens its own prompt and returns
        // just the verdict.
        answerPassword(*dialogs, c.typed, c.close);
        Password p;
        // Emptied first, so that the text checked below can only come from this prompt.
        p.TypedWord.clear();
        Dialogs::ShowModal(p);
        EXPECT_EQ(p.Confirmed, c.confirmed) << c.typed.toStdString();
        EXPECT_EQ(p.TypedWord, c.typedWord) << c.typed.toStdString();

        answerPassword(*dialogs, c.typed, c.close);
        EXPECT_EQ(Password::AskAccessWord(), c.granted) << c.typed.toStdString();
    }
    EXPECT_EQ(dialogs->messages(), QStringList()) << "a wrong word shows nothing";
}

TEST_F(DialogTest, AccessWordIsASettingKeptAsADigest)
{
    // The new word is chosen to equal the text a cancelled prompt leaves in TypedWord, so granting
    // must depend on the confirmation and not on the text alone.
    Password::SetAccessWord(QStringLiteral("Cancel"));
    SettingsStore::Reset(); // read back from the file
    // Setting a new word ends the validity of the default one.
    EXPECT_FALSE(Password::IsAccessWord(QStringLiteral("Mupe")));
    EXPECT_FALSE(Password::IsAccessWord(QStringLiteral("cancel")));
    EXPECT_TRUE(Password::IsAccessWord(QStringLiteral("Cancel")));
    // The word must not be readable in the settings file.
    EXPECT_FALSE(storeBytes().contains("Cancel"));

    // A typed word "Cancel" is a confirmed answer, the Cancel button is not.
    answerPassword(*dialogs, QStringLiteral("Cancel"), clickOK);
    EXPECT_TRUE(Password::AskAccessWord());
    // TypedWord ends up equal to the valid word here, yet the answer must be no because nothing
    // was confirmed.
    answerPassword(*dialogs, QString(), clickCancel);
    EXPECT_FALSE(Password::AskAccessWord());

    // A damaged setting grants nothing, not even the default word.
    SettingsStore::SaveSetting(App, QStringLiteral("Service"), QStringLiteral("AccessWord"), QStringLiteral("Mupe"));
    EXPECT_FALSE(Password::IsAccessWord(QStringLiteral("Mupe")));
}

// ------------------------------------------------------------------ user options

namespace {

class UserOptionsTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        General::LoadSettings();
        installExit();
    }
    // The main window's exit command as far as the options need it: ask, then save.
    void installExit()
    {
        MainWindowLink::Hooks h;
        h.exitProgram = [this] {
            // Counted before the question, so an exit that is answered with No counts too.
            ++exitCalls;
            // Saving depends on Yes. After No the new options are in memory and the store is
            // unchanged, which several tests rely on.
            if (Dialogs::MsgBox(QStringLiteral("Are you sure you want to exit KORA?"), Dialogs::vbYesNo) == Dialogs::vbYes)
                General::SaveSettings();
        };
        MainWindowLink::Install(std::move(h));
    }
    // Sets the five boxes as typed (rows 0 and 1 without their change handler) and presses O.K.
    int accept(const QStringList &rows, const std::vector<int> &answers)
    {
        // Types the rows into the dialog and reports -1 when it is still open after O.K. That
        // cannot be mistaken for a result, as Rejected is 0 and Accepted is 1.
        dialogs->answerModal([rows](QDialog &d) {
            auto &dlg = dynamic_cast<frmUserOptions &>(d);
            for (int i = 0; i < 5; ++i) {
                // Holds back the change signal for this one assignment, so the rows reach O.K.
                // exactly as given, including a graph height that does not fit the first two rows.
                const QSignalBlocker block(dlg.Text1[i]);
                dlg.Text1[i]->setText(rows[i]);
            }
            dlg.Command1->click();
            return dlg.isHidden() ? dlg.result() : -1;
        });
        // Answers are used in order: the first for the message O.K. raises, the second for the
        // exit question, which comes up only if the values were accepted.
        for (int a : answers)
            dialogs->answerMsgBox(a);
        frmUserOptions dlg;
        return Dialogs::ShowModal(dlg);
    }
    // Exit requests since the fixture was made; installing the command again does not reset it.
    int exitCalls = 0;
};

} // namespace

TEST_F(UserOptionsTest, OpeningShowsTheSettingsAndAcceptingEndsTheProgram)
{
    dialogs->answerModal([](QDialog &d) {
        auto &dlg = dynamic_cast<frmUserOptions &>(d);
        const QStringList shown = {dlg.Text1[0]->text(), dlg.Text1[1]->text(), dlg.Text1[2]->text(), dlg.Text1[3]->text(),
                                   dlg.Text1[4]->text()};
        // The graph height is derived from the first two rows: 120 x 15 x 2 = 3600.
        EXPECT_EQ(shown, (QStringList{"120", "15", "3600", "10", "64"}));
        dlg.Command1->click();
        return dlg.result();
    });
    // Two boxes follow on acceptance: the notice that the program must end, then the question from
    // the exit command.
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialogs->answerMsgBox(Dialogs::vbYes);
    frmUserOptions dlg;
    EXPECT_EQ(Dialogs::ShowModal(dlg), QDialog::Accepted);
    EXPECT_EQ(dialogs->messages(),
              (QStringList{"KORA MUST NOW END for this change to take effect", "Are you sure you want to exit KORA?"}));
    EXPECT_EQ(exitCalls, 1);
    // The values are in the store because the exit question was answered with Yes.
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("pixelslength")), QStringLiteral("120"));
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("MaximumTime")), QStringLiteral("3600"));
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("intFontSize")), QStringLiteral("10"));
}

TEST_F(UserOptionsTest, GraphHeightFollowsTheFirstTwoRows)
{
    dialogs->answerModal([this](QDialog &d) {
        auto &dlg = dynamic_cast<frmUserOptions &>(d);
        // The signals are not blocked here, so each assignment runs the change handler. After both
        // rows are set the height is 30 x 20 x 2 = 1200.
        dlg.Text1[0]->setText(QStringLiteral("30"));
        dlg.Text1[1]->setText(QStringLiteral("20"));
        EXPECT_EQ(dlg.Text1[2]->text(), QStringLiteral("1200"));
        // 200 x 100 x 2 leaves the 16-bit range, and an emptied box gives none: the height stays,
        // and nothing is said while typing.
        dlg.Text1[0]->setText(QStringLiteral("200"));
        EXPECT_EQ(dlg.Text1[2]->text(), QStringLiteral("8000"));
        dlg.Text1[1]->setText(QStringLiteral("100"));
        EXPECT_EQ(dlg.Text1[2]->text(), QStringLiteral("8000"));
        dlg.Text1[1]->clear();
        EXPECT_EQ(dlg.Text1[2]->text(), QStringLiteral("8000"));
        // Rows 2 to 4 change nothing else.
        dlg.Text1[3]->setText(QStringLiteral("x"));
        dlg.Text1[4]->setText(QString());
        EXPECT_EQ(dlg.Text1[2]->text(), QStringLiteral("8000"));
        EXPECT_TRUE(dialogs->messages().isEmpty());
        dlg.Command2->click();
        return dlg.result();
    });
    frmUserOptions dlg;
    EXPECT_EQ(Dialogs::ShowModal(dlg), QDialog::Rejected);
    EXPECT_EQ(dialogs->shown().size(), 1u) << "the dialog only";
    EXPECT_EQ(gPixelsLength, QStringLiteral("120")) << "Cancel keeps the settings";
}

// A box emptied to be typed again says nothing; a box is checked when the cursor leaves it for
// another box, as O.K. would check it, and the cursor goes back to it. Leaving for O.K. or
// Cancel says nothing of its own.
TEST_F(UserOptionsTest, ABoxIsCheckedWhenTheCursorLeavesIt)
{
    // Each row gives a language, the box to edit, the text typed and the message expected on
    // leaving. For example 2000 x 15 x 2 = 60000 exceeds 32767, so the first box is refused, while
    // 5000 is refused because it is no multiple of 3600.
    const struct {
        const char *language;
        int row;
        const char *typed; // after the box is emptied with Backspace
        QString message;   // empty: accepted, the cursor moves on
    } cases[] = {
        {"English", 1, "20", {}},
        {"English", 1, "",
         QStringLiteral("Unacceptable values\nSecond height in pixels: \"\" is not acceptable; it must be a whole number of 1 or more.")},
        {"English", 0, "2000",
         QStringLiteral("Unacceptable values\nNumber of seconds between time ticks: \"2000\" is not acceptable; the graph height, 2000 x "
                        "15 x 2, must be 32767 or less.")},
        {"English", 2, "5000",
         QStringLiteral("Unacceptable values\nGraph height in pixels: \"5000\" is not acceptable; it must be 3600 or a whole multiple "
                        "of it (120 x 15 x 2).")},
        {"English", 3, "21",
         QStringLiteral("Maximum font size is 20\nGraph Font Size: \"21\" is not acceptable; it must be a whole number from 6 to 20.")},
        {"English", 4, "99999999999",
         QStringLiteral("Unacceptable values\nMaximum number of parameters per graph: \"99999999999\" is not acceptable; it must be a "
                        "whole number from 1 to 32767.")},
        {"English", 4, "32767", {}},
        {"Russian", 1, "",
         QStringLiteral("Недопустимые значения\nВысота секунды в пикселях: значение «» недопустимо; нужно целое число не меньше 1.")},
        {"Russian", 4, "99999999999",
         QStringLiteral("Недопустимые значения\nМаксимальное число параметров на графике: значение «99999999999» недопустимо; нужно целое "
                        "число от 1 до 32767.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " row " + std::to_string(c.row) + " " + c.typed);
        // Declared before the dialog, so it is destroyed after it and is in place for the dialog's
        // whole life.
        BuiltTexts texts(QString::fromLatin1(c.language));
        // Starts the record afresh, so that the messages counted below belong to this round alone.
        dialogs->clear();
        dialogs->answerModal([&](QDialog &d) {
            auto &dlg = dynamic_cast<frmUserOptions &>(d);
            // Keyboard focus needs an active window; without one focusWidget() could not confirm
            // where the cursor went.
            QApplication::setActiveWindow(&dlg);
            EXPECT_TRUE(WaitLaidOut(dlg));
            QLineEdit *box = dlg.Text1[std::size_t(c.row)];
            // The box after the edited one, wrapping round: from row 4 the cursor goes to row 0.
            QLineEdit *next = dlg.Text1[std::size_t((c.row + 1) % 5)];
            box->setFocus();
            // Selecting everything lets a single Backspace empty the box, which passes through the
            // empty state on purpose.
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, QString::fromLatin1(c.typed));
            // Lets anything posted by the typing run now, so a message raised too early is noticed
            // by the next check.
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialogs->messages().isEmpty()) << "nothing is said while typing";
            // Must be queued before the focus moves, because leaving the box is what raises the
            // message.
            if (!c.message.isEmpty())
                dialogs->answerMsgBox(Dialogs::vbOK);
            next->setFocus(Qt::TabFocusReason);
            if (c.message.isEmpty()) {
                // The return value is ignored: running out the 300 ms is the good outcome, as it
                // gives an unwanted message time to appear.
                Wait::Until([&] { return !dialogs->messages().isEmpty(); }, 300);
                EXPECT_TRUE(dialogs->messages().isEmpty());
                EXPECT_EQ(QApplication::focusWidget(), next);
            } else {
                // The message need not have come up by the time setFocus returns, so the test
                // waits for its answer to be used, at most 5 seconds.
                EXPECT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 5000));
                EXPECT_EQ(dialogs->messages(), QStringList{c.message});
                EXPECT_EQ(QApplication::focusWidget(), box);
                // The refused text is selected as well, so typing replaces it.
                EXPECT_EQ(box->selectedText(), QString::fromLatin1(c.typed));
                // Leaving for Cancel says nothing more.
                dlg.Command2->setFocus(Qt::MouseFocusReason);
                Wait::Until([&] { return dialogs->messages().size() > 1; }, 300);
                EXPECT_EQ(dialogs->messages().size(), 1);
            }
            dlg.Command2->click();
            return dlg.result();
        });
        frmUserOptions dlg;
        EXPECT_EQ(Dialogs::ShowModal(dlg), QDialog::Rejected);
    }
    // The options dialog was cancelled in every round, so the setting in memory keeps its value.
    EXPECT_EQ(gPixelDivide, QStringLiteral("15"));
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(UserOptionsTest, RefusedValuesKeepTheDialogOpen)
{
    // The five rows as typed, with the exact message they must raise or none.
    struct Case {
        QStringList rows;
        QString message; // empty: accepted
    };
    // The first value refused is named, with what it must be.
    const auto unacceptable = [](const QString &row, const char *typed, const QString &mustBe) {
        // The three-argument form of arg() replaces all places in one pass, so a percent sign
        // inside a typed value could not be taken for another place.
        return QStringLiteral("Unacceptable values\n%1: \"%2\" is not acceptable; %3").arg(row, QString::fromUtf8(typed), mustBe);
    };
    const QString ticks = QStringLiteral("Number of seconds between time ticks"), second = QStringLiteral("Second height in pixels"),
                  height = QStringLiteral("Graph height in pixels");
    const QString whole = QStringLiteral("it must be a whole number of 1 or more.");
    // The heading is passed in because it varies with the value: below 6, above 20, or not usable
    // as a number at all.
    const auto font = [](const QString &heading, const char *typed) {
        return heading + QStringLiteral("\nGraph Font Size: \"%1\" is not acceptable; it must be a whole number from 6 to 20.")
                             .arg(QString::fromUtf8(typed));
    };
    // Here 0 has a heading of its own, while text and values above 32767 share the general one.
    const auto curves = [&](const QString &heading, const char *typed) {
        return heading + QStringLiteral("\nMaximum number of parameters per graph: \"%1\" is not acceptable; it must be a whole "
                                        "number from 1 to 32767.")
                             .arg(QString::fromUtf8(typed));
    };
    const QString of3600 = QStringLiteral("it must be 3600 or a whole multiple of it (120 x 15 x 2).");
    // Rows are judged from the top and the first bad one is named: with -120, 15 and -3600 it is
    // the first row, though the height matches the product. 7200 passes as 2 x 3600, and a font
    // size of 20.4 passes because it rounds to 20. In the last case 40000 equals 200 x 100 x 2 but
    // exceeds 32767, so the sizes are blamed and not the height.
    const Case cases[] = {
        {{"120", "15", "7200", "10", "64"}, {}},
        {{"120", "15", "5000", "10", "64"}, unacceptable(height, "5000", of3600)},
        {{"0", "15", "3600", "10", "64"}, unacceptable(ticks, "0", whole)},
        {{"120", "abc", "3600", "10", "64"}, unacceptable(second, "abc", whole)},
        // The graph height and the sizes it is made of are page sizes: a text that is no
        // number, 0 or less is refused.
        {{"120", "15", "abc", "10", "64"}, unacceptable(height, "abc", of3600)},
        {{"120", "15", "0", "10", "64"}, unacceptable(height, "0", of3600)},
        {{"120", "15", "-3600", "10", "64"}, unacceptable(height, "-3600", of3600)},
        {{"-120", "15", "-3600", "10", "64"}, unacceptable(ticks, "-120", whole)},
        {{"120", "-15", "-3600", "10", "64"}, unacceptable(second, "-15", whole)},
        {{"-120", "-15", "3600", "10", "64"}, unacceptable(ticks, "-120", whole)},
        {{"0.5", "15", "3600", "10", "64"}, unacceptable(ticks, "0.5", whole)},
        {{"120", "15", "3600", "5", "64"}, font(QStringLiteral("Minimum font size is 6"), "5")},
        {{"120", "15", "3600", "21", "64"}, font(QStringLiteral("Maximum font size is 20"), "21")},
        {{"120", "15", "3600", "abc", "64"}, font(QStringLiteral("Unacceptable values"), "abc")},
        {{"120", "15", "3600", "", "64"}, font(QStringLiteral("Unacceptable values"), "")},
        {{"120", "15", "3600", "99999", "64"}, font(QStringLiteral("Maximum font size is 20"), "99999")},
        {{"120", "15", "3600", "6", "64"}, {}},
        {{"120", "15", "3600", "20", "64"}, {}},
        {{"120", "15", "3600", "20.4", "64"}, {}},
        {{"120", "15", "3600", "10", "0"}, curves(QStringLiteral("Minimum number of curves per graph is 1"), "0")},
        {{"120", "15", "3600", "10", "many"}, curves(QStringLiteral("Unacceptable values"), "many")},
        {{"120", "15", "3600", "10", "99999"}, curves(QStringLiteral("Unacceptable values"), "99999")},
        {{"120", "15", "3600", "10", "1"}, {}},
        {{"120", "15", "3600", "10", "1000"}, {}},
        {{"120", "15", "3600", "10", "32767"}, {}},
        {{"120", "15", "3600", "10", "32768"}, curves(QStringLiteral("Unacceptable values"), "32768")},
        // The sizes may not give a graph height above 32767.
        {{"200", "100", "40000", "10", "64"},
         unacceptable(ticks, "200", QStringLiteral("the graph height, 200 x 100 x 2, must be 32767 or less."))},
    };
    for (const Case &c : cases) {
        // Values accepted in an earlier case are still in memory, so each case goes back to the
        // loaded settings.
        General::resetGlobals();
        General::LoadSettings();
        installExit();
        dialogs->clear();
        // Accepted rows need two answers, refused rows one. The exit question gets No so that
        // nothing is saved and the next case loads the same starting values.
        const int result = c.message.isEmpty() ? accept(c.rows, {Dialogs::vbOK, Dialogs::vbNo}) : accept(c.rows, {Dialogs::vbOK});
        const QString what = c.rows.join(u',');
        if (c.message.isEmpty()) {
            EXPECT_EQ(result, QDialog::Accepted) << what.toStdString();
            EXPECT_EQ(gMaximumTime, c.rows[2]) << what.toStdString();
            // The size is kept as a whole number: "20.4" must give 20.
            EXPECT_EQ(gFontSize, std::lround(c.rows[3].toDouble())) << what.toStdString();
        } else {
            EXPECT_EQ(result, -1) << what.toStdString() << ": the dialog stays open";
            // An assertion and not an expectation, because the lines below index into the lists
            // and need the message to be there.
            ASSERT_EQ(dialogs->messages().size(), 1) << what.toStdString();
            EXPECT_EQ(dialogs->messages()[0], c.message) << what.toStdString();
            // Entry 0 is the dialog and entry 1 the message box. The mask 0x70 keeps the icon bits
            // of the button flags, so the check does not depend on which buttons were offered.
            EXPECT_EQ(dialogs->shown()[1].buttons & 0x70, Dialogs::vbCritical);
            EXPECT_EQ(gMaximumTime, QStringLiteral("3600")) << what.toStdString();
            EXPECT_EQ(gFontSize, 10) << what.toStdString();
        }
    }
}

// A size typed that the graphs cannot take: the box says which value, what it holds and what it
// must be, in the user's language, and the cursor waits in that box.
TEST_F(UserOptionsTest, ARefusedSizeIsNamedWithWhatItMustBeAndKeepsTheCursor)
{
    // The translation databases are read from the build directory, which the environment variable
    // names.
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    const QString russianFont = QStringLiteral("Размер шрифта графика: значение «%1» недопустимо; нужно целое число от 6 до 20.");
    const QString russianCurves = QStringLiteral("Минимальное число кривых на графике — 1\nМаксимальное число параметров на графике: "
                                                 "значение «0» недопустимо; нужно целое число от 1 до 32767.");
    // The same kinds of refusal in both languages. Besides the wording, each case checks that the
    // cursor stays in the box and that its text is selected.
    const struct {
        const char *language;
        int row;
        const char *typed;
        QString message;
    } cases[] = {
        {"English", 2, "5000",
         QStringLiteral("Unacceptable values\nGraph height in pixels: \"5000\" is not acceptable; it must be 3600 or a whole multiple "
                        "of it (120 x 15 x 2).")},
        {"English", 0, "0",
         QStringLiteral("Unacceptable values\nNumber of seconds between time ticks: \"0\" is not acceptable; it must be a whole "
                        "number of 1 or more.")},
        {"English", 3, "abc",
         QStringLiteral("Unacceptable values\nGraph Font Size: \"abc\" is not acceptable; it must be a whole number from 6 to 20.")},
        {"English", 3, "500",
         QStringLiteral("Maximum font size is 20\nGraph Font Size: \"500\" is not acceptable; it must be a whole number from 6 to 20.")},
        {"English", 4, "0",
         QStringLiteral("Minimum number of curves per graph is 1\nMaximum number of parameters per graph: \"0\" is not acceptable; it "
                        "must be a whole number from 1 to 32767.")},
        {"Russian", 1, "0",
         QStringLiteral("Недопустимые значения\nВысота секунды в пикселях: значение «0» недопустимо; нужно целое число не меньше 1.")},
        {"Russian", 2, "4000",
         QStringLiteral("Недопустимые значения\nВысота графика в пикселях: значение «4000» недопустимо; нужно 3600 или целое кратное "
                        "этого числа (120 x 15 x 2).")},
        {"Russian", 3, "abc", QStringLiteral("Недопустимые значения\n") + russianFont.arg(QStringLiteral("abc"))},
        {"Russian", 3, "500", QStringLiteral("Максимальный размер шрифта — 20\n") + russianFont.arg(QStringLiteral("500"))},
        {"Russian", 4, "0", russianCurves},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Both objects live for one round. The global pointers set below refer to them, so the
        // pointers have to be cleared before the round ends.
        clstranslation messages;
        clsLanguages forms;
        // For English the pointers are left alone, and the dialog shows its built-in texts.
        if (QLatin1String(c.language) == QLatin1String("Russian")) {
            messages.loadTranslationDB(built + kMessageDatabase, QStringLiteral("Russian"));
            forms.LoadLanguage(built + kFormDatabase, QStringLiteral("Russian"));
            gTranslation = &messages;
            gForeignMesg = &forms;
        }
        dialogs->clear();
        dialogs->answerModal([&](QDialog &d) {
            auto &dlg = dynamic_cast<frmUserOptions &>(d);
            QApplication::setActiveWindow(&dlg);
            EXPECT_TRUE(WaitLaidOut(dlg));
            QLineEdit *box = dlg.Text1[std::size_t(c.row)];
            box->setFocus();
            box->selectAll();
            // Typing over the selection replaces the old value, so no Backspace is needed.
            QTest::keyClicks(box, QString::fromLatin1(c.typed));
            dialogs->answerMsgBox(Dialogs::vbOK);
            // A real mouse click, unlike click(), can also move the focus out of the box. Exactly
            // one message is expected, so leaving the box for O.K. must not add one of its own.
            QTest::mouseClick(dlg.Command1, Qt::LeftButton);
            EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
            EXPECT_EQ(dialogs->messages(), QStringList{c.message});
            EXPECT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->selectedText(), QString::fromLatin1(c.typed));
            // Cancel has to work without a further message although the box still holds the
            // refused text.
            QTest::mouseClick(dlg.Command2, Qt::LeftButton);
            return dlg.result();
        });
        frmUserOptions dlg;
        EXPECT_EQ(Dialogs::ShowModal(dlg), QDialog::Rejected);
        EXPECT_EQ(gPixelDivide, QStringLiteral("15"));
        EXPECT_EQ(gMaximumTime, QStringLiteral("3600"));
        // Cleared before `messages` and `forms` go out of scope, so that later code finds no
        // pointer to a destroyed object.
        gTranslation = nullptr;
        gForeignMesg = nullptr;
    }
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(UserOptionsTest, AnsweringNoKeepsTheNewValuesInMemoryOnly)
{
    // The rows agree with each other: 60 x 30 x 2 = 3600, and 7200 is twice that.
    EXPECT_EQ(accept({"60", "30", "7200", "12", "64"}, {Dialogs::vbOK, Dialogs::vbNo}), QDialog::Accepted);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(gPixelsLength, QStringLiteral("60"));
    EXPECT_EQ(gPixelDivide, QStringLiteral("30"));
    EXPECT_EQ(gMaximumTime, QStringLiteral("7200"));
    EXPECT_EQ(gFontSize, 12);
    // The fixture only loads settings, and with No the exit command does not save, so the key was
    // never written.
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("pixelslength")), QStringLiteral("<missing>"));
}

// ------------------------------------------------------------------ translation sources

TEST_F(DialogTest, EveryDesignTextHasItsRowInTheFormTexts)
{
    QFile f(qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/resources/forms/dialogs.tsv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> english; // "Form_Control" -> English
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The first line holds the column headings and is skipped.
    for (const QString &line : lines.mid(1)) {
        const QStringList cols = line.split(u'\t');
        // Stops at a malformed line, since the columns are indexed right below.
        ASSERT_EQ(cols.size(), 5) << line.toStdString();
        EXPECT_EQ(cols[3], QStringLiteral("True"));
        EXPECT_FALSE(cols[4].isEmpty()) << line.toStdString();
        // Form and control name together make the key, because control names such as Command1
        // occur in several forms.
        english.insert(cols[0] + u'_' + cols[1], cols[2]);
    }
    ClearSettings clear;
    ListInputBox list;
    Password password;
    frmUserOptions options;
    for (QWidget *form : std::initializer_list<QWidget *>{&clear, &list, &password, &options}) {
        // The caption of ListInputBox is the caller's.
        if (form != &list) {
            // A window's caption is keyed "F".
            EXPECT_EQ(english.value(form->objectName() + QStringLiteral("_F")), form->windowTitle());
        }
        // Finds children at any depth, so widgets inside frames are covered too.
        for (QWidget *w : form->findChildren<QWidget *>()) {
            QString text;
            // Check boxes and push buttons are both abstract buttons. Other widgets, such as line
            // edits, leave the text empty and are skipped.
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text();
            else if (auto *l = qobject_cast<QLabel *>(w))
                text = l->text();
            if (text.isEmpty())
                continue;
            // A key without a row gives an empty string, which cannot equal the non-empty text, so
            // an absent row fails just like a differing one.
            EXPECT_EQ(english.value(form->objectName() + u'_' + w->objectName()), text) << w->objectName().toStdString();
        }
    }
}
