// The requested-data and intermittent protocol dialogs, driven through the dialog seam.
#include "drivers/hardwaresettings.h"
#include "drivers/intermittent.h"
#include "drivers/requesteddata.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace testing_kora;

namespace {

// Checks the requested-data and intermittent dialogs against the globals they edit, opened
// directly and as the follow-up of the serial settings dialog. A modal dialog holds up its caller,
// so a test first scripts a handler with answerModal. The opening call then runs that handler on
// the live dialog, where it makes the edits, closes the dialog and returns its result.
// Expectations about widgets therefore sit inside the handlers, and those about stored values
// mostly follow the opening call. Questions asked on the way need their answers scripted before
// the step that asks them.
class ProtocolDialogs : public KoraTest {
protected:
    // Sets the count to n but fills the entries up to kMaxParameters, so a test can see that those
    // beyond n stay untouched: with n = 5, gDisplayParameters[6] must still read "keep6". The P
    // and D names tell the two arrays apart. Command strings of gParameters are not set here; a
    // test that needs one sets it afterwards.
    void parameters(int n)
    {
        gNumberOfParameters = std::int16_t(n);
        for (int i = 1; i <= kMaxParameters; ++i) {
            gParameters[i].name = QStringLiteral("P%1").arg(i);
            gDisplayParameters[i].name = QStringLiteral("D%1").arg(i);
            gDisplayParameters[i].CommandString = QStringLiteral("keep%1").arg(i);
        }
    }
    // Opens the dialog, lets edit change it, then presses O.K. (or Cancel).
    int openRequested(const std::function<void(RequestedData &)> &edit, bool ok = true)
    {
        // Scripted before Show(), which returns only after the dialog has closed. Capturing edit
        // and ok by reference is sound because the handler runs inside that call, while both still
        // exist.
        dialogs->answerModal([&](QDialog &d) {
            auto &r = static_cast<RequestedData &>(d);
            edit(r);
            if (ok)
                r.Command1_Click();
            else
                r.Command2_Click();
            return r.result();
        });
        return RequestedData::Show();
    }
};

} // namespace

TEST_F(ProtocolDialogs, RequestedDataHasOneRowPerParameterAndGrowsDownward)
{
    struct Case {
        int n, rows, heightTwips;
    };
    // Each row after the first adds 315 twips: three rows give 1410 + 2 * 315 = 2040, and 64 give
    // 1410 + 63 * 315 = 21255. Without parameters one row remains, but the height is 1200 and not
    // 1410.
    for (const Case &c : {Case{0, 1, 1200}, Case{1, 1, 1410}, Case{3, 3, 2040}, Case{64, 64, 21255}}) {
        parameters(c.n);
        openRequested([&](RequestedData &r) {
            EXPECT_EQ(int(r.Label2.size()), c.rows) << c.n;
            EXPECT_EQ(r.heightTwips(), c.heightTwips) << c.n;
            EXPECT_EQ(RequestedData::topTwips(r.Label2.back()), 480 + 315 * (c.rows - 1)) << c.n;
            EXPECT_EQ(RequestedData::topTwips(r.Command1), 0);
            // With no parameters the remaining row has no parameter name to compare.
            if (c.n > 0) {
                EXPECT_EQ(r.Label2.back()->text(), QStringLiteral("P%1").arg(c.n));
            }
        });
    }
}

TEST_F(ProtocolDialogs, RequestedDataStoresTheTickedLineEndsAndReopensThemUnchanged)
{
    parameters(5);
    struct Row {
        const char *text;
        bool cr, lf;
        const char *stored;
    };
    // The rows cover the four combinations of the two ticks, with CR stored before LF. The empty
    // text shows that ticked line ends are stored even with nothing in front of them.
    const Row rows[] = {{"A?", true, true, "A?\r\n"}, {"", true, true, "\r\n"}, {"B", false, false, "B"}, {"C", false, true, "C\n"}, {"D", true, false, "D\r"}};
    const int n = int(std::size(rows));
    openRequested([&](RequestedData &r) {
        for (int i = 0; i < n; ++i) {
            r.Text1[i]->setText(QString::fromLatin1(rows[i].text));
            r.Check1[i]->setChecked(rows[i].cr);
            r.Check2[i]->setChecked(rows[i].lf);
            // The reset command gets its own text and swapped ticks, so that mixing up the two
            // pairs of boxes would show. Row 3 has only LF for the command "C\n", hence only CR
            // for the reset command, "RC\r".
            r.Text2[i]->setText(QStringLiteral("R") + QString::fromLatin1(rows[i].text));
            r.Check3[i]->setChecked(rows[i].lf); // the other way round
            r.Check4[i]->setChecked(rows[i].cr);
        }
    });
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(gParameters[i + 1].CommandString, QString::fromLatin1(rows[i].stored)) << i;
        EXPECT_EQ(gDisplayParameters[i + 1].CommandString, gParameters[i + 1].CommandString) << i;
        EXPECT_EQ(gDisplayParameters[i + 1].ResetCommand, gParameters[i + 1].ResetCommand) << i;
        EXPECT_EQ(gDisplayParameters[i + 1].name, QStringLiteral("D%1").arg(i + 1)); // nothing else changes
    }
    EXPECT_EQ(gParameters[4].ResetCommand, QStringLiteral("RC\r"));
    EXPECT_EQ(gDisplayParameters[6].CommandString, QStringLiteral("keep6")); // beyond the device parameters

    // Reopening shows the text without its line ends and ticks them; O.K. changes nothing.
    const auto before = gParameters;
    openRequested([&](RequestedData &r) {
        EXPECT_EQ(r.Text1[0]->text(), QStringLiteral("A?"));
        EXPECT_TRUE(r.Check1[0]->isChecked() && r.Check2[0]->isChecked());
        EXPECT_FALSE(r.Check1[2]->isChecked() || r.Check2[2]->isChecked());
        // A lone LF must be recognised as well, not just the CR LF pair.
        EXPECT_TRUE(!r.Check1[3]->isChecked() && r.Check2[3]->isChecked());
    });
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(gParameters[i].CommandString, before[i].CommandString) << i;
        EXPECT_EQ(gParameters[i].ResetCommand, before[i].ResetCommand) << i;
    }
}

TEST_F(ProtocolDialogs, AnEmptyStoredCommandOpensWithCrAndLfTicked)
{
    parameters(3);
    gParameters[1].CommandString = QString();
    gParameters[1].ResetCommand = QString();
    gParameters[2].CommandString = QStringLiteral("Q");
    gParameters[2].ResetCommand = QString();
    gParameters[3].CommandString = QStringLiteral("\r");
    gParameters[3].ResetCommand = QStringLiteral("S");
    openRequested([](RequestedData &r) {
        struct Want {
            bool c1, c2, c3, c4;
        };
        // An empty string has never been set up: the instrument needs a line end after it.
        const Want want[] = {{true, true, true, true}, {false, false, true, true}, {true, false, false, false}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.Check1[i]->isChecked(), want[i].c1) << i;
            EXPECT_EQ(r.Check2[i]->isChecked(), want[i].c2) << i;
            EXPECT_EQ(r.Check3[i]->isChecked(), want[i].c3) << i;
            EXPECT_EQ(r.Check4[i]->isChecked(), want[i].c4) << i;
        }
        r.Text1[0]->setText(QStringLiteral("V?"));
    });
    EXPECT_EQ(gParameters[1].CommandString, QStringLiteral("V?\r\n"));
    // The reset text was left blank, but its two default ticks were still set, so O.K. turns the
    // empty string into a bare line end.
    EXPECT_EQ(gParameters[1].ResetCommand, QStringLiteral("\r\n"));
    EXPECT_EQ(gParameters[2].CommandString, QStringLiteral("Q"));
    EXPECT_EQ(gParameters[3].CommandString, QStringLiteral("\r"));
}

// The serial dialog's O.K. opens the follow-up dialog just as a direct opening does.
TEST_F(ProtocolDialogs, FollowUpFromTheSerialDialogShowsWhatADirectOpeningShows)
{
    parameters(3);
    gParameters[2].CommandString = QStringLiteral("R2\r\n");
    gSamplingRate = 1.0 / 86400.0;
    gTimeOut = 5;
    // Scripts the answer for one opening of the serial dialog. It is called once per protocol,
    // ahead of the follow-up's handler, because the serial dialog comes up first.
    const auto serialOk = [&] {
        dialogs->answerModal([](QDialog &d) {
            static_cast<HardwareSettings &>(d).Command1->click();
            return d.result();
        });
    };

    gProtocol = ProtocolName::SentWhenRequested;
    serialOk();
    // The cast to a reference throws if another kind of dialog comes up, so a wrong follow-up
    // cannot pass unnoticed.
    dialogs->answerModal([](QDialog &d) {
        auto &r = dynamic_cast<RequestedData &>(d);
        EXPECT_EQ(int(r.Label2.size()), 3);
        QStringList names;
        for (QLabel *l : r.Label2)
            names << l->text();
        EXPECT_EQ(names, QStringList({QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}));
        EXPECT_EQ(r.Text1[1]->text(), QStringLiteral("R2"));
        EXPECT_EQ(r.heightTwips(), 2040);
        r.Command2_Click();
        return r.result();
    });
    {
        HardwareSettings h;
        // Cancelling the follow-up does not undo the serial dialog's own O.K., which still counts
        // as accepted.
        EXPECT_EQ(Dialogs::ShowModal(h), QDialog::Accepted);
    }
    // The checks above live inside handlers, and a handler that is never run would check nothing.
    // This proves that both were used.
    EXPECT_TRUE(dialogs->allAnswered());

    gProtocol = ProtocolName::Intermittent;
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\n");
    serialOk();
    dialogs->answerModal([](QDialog &d) {
        auto &dlg = dynamic_cast<Intermittent &>(d);
        EXPECT_TRUE(dlg.Option6[2]->isChecked());
        EXPECT_TRUE(dlg.Option7[1]->isChecked());
        EXPECT_EQ(dlg.Text1->text(), QString());
        dlg.reject();
        return dlg.result();
    });
    {
        HardwareSettings h;
        EXPECT_EQ(Dialogs::ShowModal(h), QDialog::Accepted);
    }
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(gDelimiter, QStringLiteral(","));
    EXPECT_EQ(gTerminator, QStringLiteral("\n"));
}

TEST_F(ProtocolDialogs, RequestedDataCancelChangesNothing)
{
    parameters(2);
    gParameters[1].CommandString = QStringLiteral("X\r");
    openRequested(
        [](RequestedData &r) {
            r.Text1[0]->setText(QStringLiteral("changed"));
            // Parameter 2 has an empty command, so this box opens ticked. After Cancel the command
            // must still be empty, without the line end that O.K. would have added.
            r.Check2[1]->setChecked(false);
        },
        false);
    EXPECT_EQ(gParameters[1].CommandString, QStringLiteral("X\r"));
    EXPECT_EQ(gDisplayParameters[1].CommandString, QStringLiteral("keep1"));
    EXPECT_EQ(gParameters[2].CommandString, QString());
}

// ---------------------------------------------------------------- intermittent

TEST_F(ProtocolDialogs, IntermittentOpensOnTheStoredChoicesAndCancelRestoresThem)
{
    struct Case {
        const char *what;
        QString delimiter, terminator;
        std::function<void(ScriptedDialogs &)> answers; // questions asked while loading
        std::function<void(Intermittent &)> picks;
        bool ok;
        QString wantDelimiter, wantTerminator;
        // The index of the button expected to be checked; -1 matches none, as for CR LF, which
        // neither terminator button stands for.
        int wantOption6, wantOption7;
    };
    const auto none = [](ScriptedDialogs &) {};
    const auto noPick = [](Intermittent &) {};
    // Cancel brings back the values as they stand once the dialog has loaded, not always those
    // stored before. Loading replaces empty values with a space and CR, and an unlisted delimiter
    // such as "|" with the character typed at the question, here "#". Both changes outlast Cancel.
    const Case cases[] = {
        {"other delimiter asked before showing", QStringLiteral("|"), QStringLiteral("\r"),
         [](ScriptedDialogs &d) { d.answerInput(QStringLiteral("#")); }, noPick, false, QStringLiteral("#"), QStringLiteral("\r"), 4, 0},
        {"empty values", QString(), QString(), none, noPick, false, QStringLiteral(" "), QStringLiteral("\r"), 0, 0},
        {"CR LF selects no terminator", QStringLiteral(","), QStringLiteral("\r\n"), none, noPick, true, QStringLiteral(","),
         QStringLiteral("\r\n"), 2, -1},
        {"tab and line feed, cancelled", QStringLiteral(";"), QStringLiteral("\r"), none,
         [](Intermittent &d) {
             d.Option6[1]->click();
             d.Option7[1]->click();
             // A click writes to the globals at once, before O.K., which is why Cancel has to put
             // the old values back.
             EXPECT_EQ(gDelimiter, QStringLiteral("\t"));
             EXPECT_EQ(gTerminator, QStringLiteral("\n"));
         },
         false, QStringLiteral(";"), QStringLiteral("\r"), 1, 1},
        {"tab and line feed, confirmed", QStringLiteral(";"), QStringLiteral("\r"), none,
         [](Intermittent &d) {
             d.Option6[1]->click();
             d.Option7[1]->click();
         },
         true, QStringLiteral("\t"), QStringLiteral("\n"), 1, 1},
    };
    for (const Case &c : cases) {
        gDelimiter = c.delimiter;
        gTerminator = c.terminator;
        gFormattedLineLength = 42;
        // The delimiter question comes while the dialog loads, before the handler below runs, so
        // its answer must be scripted by now.
        c.answers(*dialogs);
        dialogs->answerModal([&](QDialog &d) {
            auto &dlg = static_cast<Intermittent &>(d);
            c.picks(dlg);
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(dlg.Option6[i]->isChecked(), i == c.wantOption6) << c.what << " option6 " << i;
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(dlg.Option7[i]->isChecked(), i == c.wantOption7) << c.what << " option7 " << i;
            EXPECT_EQ(dlg.Text1->text(), QString()) << c.what;
            if (c.ok)
                dlg.Command1->click();
            else
                dlg.reject(); // Esc
            return dlg.result();
        });
        Intermittent::Show();
        EXPECT_EQ(gDelimiter, c.wantDelimiter) << c.what;
        EXPECT_EQ(gTerminator, c.wantTerminator) << c.what;
        // O.K. resets the line length to 0; the 42 set above shows whether that happened.
        EXPECT_EQ(gFormattedLineLength, c.ok ? 0 : 42) << c.what;
        EXPECT_TRUE(dialogs->allAnswered()) << c.what;
    }
}

TEST_F(ProtocolDialogs, AnUnusableOtherDelimiterIsRefusedAndChangesNothing)
{
    for (const std::optional<QString> &answer : {std::optional<QString>(QStringLiteral("ab")), std::optional<QString>(QString()), std::optional<QString>()}) {
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r");
        // Drops what the previous pass recorded, so the message and the input found below belong
        // to this answer.
        dialogs->clear();
        dialogs->answerModal([&](QDialog &d) {
            auto &dlg = static_cast<Intermittent &>(d);
            // The comma is a listed delimiter, so loading asks nothing and this answer is left for
            // the click on the "other" button.
            dialogs->answerInput(answer);
            dialogs->answerMsgBox(Dialogs::vbOK);
            dlg.Option6[4]->click();
            EXPECT_TRUE(dlg.Option6[4]->isChecked());
            dlg.Command1->click();
            return dlg.result();
        });
        Intermittent::Show();
        EXPECT_EQ(gDelimiter, QStringLiteral(","));
        ASSERT_FALSE(dialogs->messages().isEmpty());
        EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Delimiter is not valid"));
        const auto &shown = dialogs->shown();
        const auto input = std::find_if(shown.begin(), shown.end(), [](const ShownDialog &s) { return s.kind == QLatin1String("input"); });
        ASSERT_NE(input, shown.end());
        EXPECT_EQ(input->prompt, QStringLiteral("Please speicfy the demiliter character by typing it"));
        EXPECT_EQ(input->title, QStringLiteral("Serial Port Protocol"));
    }
}
