// The line-format dialog and the web recorder address dialog, and the translations of the
// three settings dialogs' texts.

#include "drivers/formatteddata.h"
#include "drivers/frmkvshoneywelleztrend.h"
#include "drivers/hardwaresettings.h"
#include "drivers/savedsettings.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace testing_kora;

namespace {

template <std::size_t N> int checkedIndex(const std::array<QRadioButton *, N> &buttons)
{
    int found = -1;
    for (int i = 0; i < int(N); ++i)
        if (buttons[i]->isChecked())
            found = i;
    return found;
}

const QString kPrompt = QStringLiteral("Please speicfy the demiliter character by typing it");
const QString kNotValid = QStringLiteral("Delimiter is not valid");

} // namespace

class FormattedDataTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r\n");
        gFormattedLineLength = 42;
    }
    void expectDialog(std::function<void(FormattedData &)> act)
    {
        dialogs->answerModal([act](QDialog &d) {
            auto &f = dynamic_cast<FormattedData &>(d);
            act(f);
            return f.result();
        });
    }
    int show()
    {
        FormattedData dialog;
        return Dialogs::ShowModal(dialog);
    }
};

TEST_F(FormattedDataTest, StoredDelimiterAndTerminatorSelectTheirButtons)
{
    struct Case {
        QString delimiter, terminator;
        int delimiterButton, terminatorButton;
        QString delimiterAfter, terminatorAfter;
    } cases[] = {
        {" ", "\r", 0, 0, " ", "\r"},      {"\t", "\n", 1, 1, "\t", "\n"}, {",", "\r\n", 2, 2, ",", "\r\n"},
        {";", "\n\r", 3, 3, ";", "\n\r"},  {"", "", 0, 0, " ", "\r"}, // empty ones become a blank and CR
        {";", "X", 3, -1, ";", "X"}, // an unknown terminator selects none and stays
        {",", "\r\r", 2, -1, ",", "\r\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delimiter.toStdString() + "|" + c.terminator.toStdString());
        gDelimiter = c.delimiter;
        gTerminator = c.terminator;
        expectDialog([&](FormattedData &f) {
            EXPECT_EQ(checkedIndex(f.Option6), c.delimiterButton);
            EXPECT_EQ(checkedIndex(f.Option7), c.terminatorButton);
            f.Command2->click();
        });
        EXPECT_EQ(show(), QDialog::Rejected);
        // Saved after the opening, so Cancel keeps what the opening changed.
        EXPECT_EQ(gDelimiter, c.delimiterAfter);
        EXPECT_EQ(gTerminator, c.terminatorAfter);
        EXPECT_EQ(gFormattedLineLength, 42);
    }
}

TEST_F(FormattedDataTest, OtherDelimiterIsAskedBeforeTheWindowShows)
{
    struct Case {
        std::optional<QString> answer;
        QString after;
    } cases[] = {
        {QStringLiteral("#"), QStringLiteral("#")},
        {QStringLiteral("##"), QStringLiteral("|")},
        {QStringLiteral(""), QStringLiteral("|")},
        {std::nullopt, QStringLiteral("|")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("<cancelled>")).toStdString());
        dialogs->clear();
        gDelimiter = QStringLiteral("|");
        dialogs->answerInput(c.answer);
        if (!c.answer || c.after != *c.answer)
            dialogs->answerMsgBox(Dialogs::vbOK);
        expectDialog([&](FormattedData &f) {
            EXPECT_EQ(checkedIndex(f.Option6), 4);
            EXPECT_EQ(gDelimiter, c.after);
            f.Command2->click();
        });
        show();
        EXPECT_EQ(gDelimiter, c.after) << "Cancel keeps the answer given while opening";
        ASSERT_FALSE(dialogs->shown().empty());
        EXPECT_EQ(dialogs->shown()[0].kind, QStringLiteral("input"));
        EXPECT_EQ(dialogs->shown()[0].prompt, kPrompt);
        EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Serial Port Protocol"));
        if (c.after == QLatin1String("|")) {
            EXPECT_EQ(dialogs->messages(), QStringList {kNotValid});
            EXPECT_EQ(dialogs->shown()[1].title, Dialogs::appTitle());
        }
    }
}

TEST_F(FormattedDataTest, ChoosingOtherAsksAgainAndKeepsTheDelimiterWhenRefused)
{
    expectDialog([&](FormattedData &f) {
        EXPECT_EQ(checkedIndex(f.Option6), 2);
        dialogs->answerInput(QStringLiteral("#"));
        f.Option6[4]->click();
        EXPECT_EQ(gDelimiter, QStringLiteral("#"));
        dialogs->answerInput(QStringLiteral("ab"));
        dialogs->answerMsgBox(Dialogs::vbOK);
        f.Option6[4]->click();
        EXPECT_EQ(gDelimiter, QStringLiteral("#"));
        EXPECT_EQ(checkedIndex(f.Option6), 4) << "Other stays selected";
        f.Option6[1]->click();
        EXPECT_EQ(gDelimiter, QStringLiteral("\t"));
        f.Option7[0]->click();
        EXPECT_EQ(gTerminator, QStringLiteral("\r"));
        f.Option7[3]->click();
        EXPECT_EQ(gTerminator, QStringLiteral("\n\r"));
        f.Command1->click();
    });
    EXPECT_EQ(show(), QDialog::Accepted);
    EXPECT_EQ(gDelimiter, QStringLiteral("\t"));
    EXPECT_EQ(gTerminator, QStringLiteral("\n\r"));
    EXPECT_EQ(gFormattedLineLength, 0);
    EXPECT_EQ(dialogs->messages(), QStringList {kNotValid});
}

TEST_F(FormattedDataTest, CancelPutsBackWhatTheDialogOpenedWith)
{
    expectDialog([&](FormattedData &f) {
        ASSERT_EQ(gSavedSettings.UBound(), 2);
        EXPECT_EQ(gSavedSettings[1].toString(), QStringLiteral(","));
        EXPECT_EQ(gSavedSettings[2].toString(), QStringLiteral("\r\n"));
        f.Option6[0]->click();
        f.Option7[1]->click();
        EXPECT_EQ(gDelimiter, QStringLiteral(" "));
        EXPECT_EQ(gTerminator, QStringLiteral("\n"));
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &esc);
    });
    EXPECT_EQ(show(), QDialog::Rejected);
    EXPECT_EQ(gDelimiter, QStringLiteral(","));
    EXPECT_EQ(gTerminator, QStringLiteral("\r\n"));
    EXPECT_EQ(gFormattedLineLength, 42);
}

TEST_F(FormattedDataTest, OkResetsTheLineLengthEvenWithoutChanges)
{
    expectDialog([&](FormattedData &f) { f.Command1->click(); });
    EXPECT_EQ(show(), QDialog::Accepted);
    EXPECT_EQ(gFormattedLineLength, 0);
    EXPECT_EQ(gDelimiter, QStringLiteral(","));
}

class WebRecorderTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gDaqAddress = QStringLiteral("192.168.1.10");
        gDaqPage = QStringLiteral("pens.htm");
    }
    int show(std::function<void(frmKVSHoneywellEZtrend &)> act)
    {
        dialogs->answerModal([act](QDialog &d) {
            auto &w = dynamic_cast<frmKVSHoneywellEZtrend &>(d);
            act(w);
            return w.result();
        });
        frmKVSHoneywellEZtrend dialog;
        return Dialogs::ShowModal(dialog);
    }
};

TEST_F(WebRecorderTest, OkStoresBothBoxesAsTypedAndClosingChangesNothing)
{
    struct Case {
        QString address, page;
        bool ok;
        QString addressAfter, pageAfter;
    } cases[] = {
        {"10.0.0.7", "data/live.htm", true, "10.0.0.7", "data/live.htm"},
        {"", "", true, "", ""},
        {" 10.0.0.8 ", "a b.htm", true, " 10.0.0.8 ", "a b.htm"},
        {"10.9.9.9", "other.htm", false, "192.168.1.10", "pens.htm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        gDaqAddress = QStringLiteral("192.168.1.10");
        gDaqPage = QStringLiteral("pens.htm");
        const int r = show([&](frmKVSHoneywellEZtrend &w) {
            EXPECT_EQ(w.Text1[0]->text(), QStringLiteral("192.168.1.10"));
            EXPECT_EQ(w.Text1[1]->text(), QStringLiteral("pens.htm"));
            w.Text1[0]->setText(c.address);
            w.Text1[1]->setText(c.page);
            if (c.ok)
                w.Command1->click();
            else
                w.close();
        });
        EXPECT_EQ(r, c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(gDaqAddress, c.addressAfter);
        EXPECT_EQ(gDaqPage, c.pageAfter);
    }
}

TEST(WebRecorderSeparators, SkipAndStartsWith)
{
    struct Case {
        QString text;
        bool starts;
        QString skipped;
    } cases[] = {
        {": &nbsp;;\r\nvalue", true, "value"},
        {"\r\n 12.5", true, "12.5"},
        {"&nbsp&nbsp7", false, "7"},
        {"&nbsp;x", false, "x"},
        {"&NBSP x", false, "&NBSP x"},
        {"", false, ""},
        {"plain", false, "plain"},
        {"::; ;", true, ""},
        {"\n", true, ""},
        {"\tx", false, "\tx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(frmKVSHoneywellEZtrend::StartsWithHtmlSeparator(c.text), c.starts);
        QString arg = c.text;
        EXPECT_EQ(frmKVSHoneywellEZtrend::SkipHtmlSeparators(arg), c.skipped);
        EXPECT_EQ(arg, c.skipped) << "the argument is shortened too";
    }
}

// Every caption of the three dialogs has a Russian text under the names the windows carry.
class DialogTranslationTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
        languages.LoadLanguage(built + kFormDatabase, QStringLiteral("Russian"));
        ASSERT_GT(languages.count(), 0);
        messages.loadTranslationDB(built + kMessageDatabase, QStringLiteral("Russian"));
        gForeignMesg = &languages;
        gTranslation = &messages;
    }
    void TearDown() override
    {
        gForeignMesg = nullptr;
        gTranslation = nullptr;
        KoraTest::TearDown();
    }
    // Every caption of a window, by control name and index.
    static QMap<QString, QString> captions(QWidget &w)
    {
        QMap<QString, QString> out;
        auto key = [](QObject *o) { return o->objectName() + QLatin1Char('_') + o->property("index").toString(); };
        out.insert(QStringLiteral("F"), w.windowTitle());
        for (auto *b : w.findChildren<QAbstractButton *>())
            if (!b->objectName().isEmpty())
                out.insert(key(b), b->text());
        for (auto *l : w.findChildren<QLabel *>())
            out.insert(key(l), l->text());
        for (auto *g : w.findChildren<QGroupBox *>())
            out.insert(key(g), g->title());
        return out;
    }
    // Captions with letters that come out the same in Russian as in English.
    template <class Dialog> std::string untranslated()
    {
        gForeignMesg = nullptr;
        QMap<QString, QString> english;
        {
            Dialog d;
            english = captions(d);
        }
        gForeignMesg = &languages;
        Dialog d;
        const QMap<QString, QString> russian = captions(d);
        static const QStringList same = {"Xon/Xoff", "HTML:"};
        QStringList out;
        for (auto it = english.cbegin(); it != english.cend(); ++it) {
            const bool letters = it.value().contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
            if (letters && !same.contains(it.value()) && russian.value(it.key()) == it.value())
                out << it.key() + QLatin1Char('=') + it.value();
        }
        return out.join(QStringLiteral(", ")).toStdString();
    }
    clsLanguages languages;
    clstranslation messages;
};

TEST_F(DialogTranslationTest, EveryCaptionIsTranslated)
{
    gNumberOfParameters = 1;
    gSamplingRate = 1.0 / 86400;
    gTimeOut = 3;
    gDelimiter = QStringLiteral(",");
    EXPECT_EQ(untranslated<HardwareSettings>(), "");
    EXPECT_EQ(untranslated<FormattedData>(), "");
    EXPECT_EQ(untranslated<frmKVSHoneywellEZtrend>(), "");
    {
        HardwareSettings h;
        EXPECT_EQ(h.windowTitle(), QStringLiteral("Настройка оборудования"));
        EXPECT_EQ(h.Combo2->itemText(1), QStringLiteral("минуты"));
    }
    // The delimiter prompt comes in Russian too.
    gDelimiter = QStringLiteral("|");
    dialogs->answerInput(QStringLiteral("#"));
    {
        FormattedData f;
    }
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Укажите символ-разделитель, введя его"));
    EXPECT_EQ(gDelimiter, QStringLiteral("#"));
}
