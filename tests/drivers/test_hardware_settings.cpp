// The protocol and serial settings dialog: what it shows for the stored settings, what the
// controls write, what O.K. and Cancel leave behind, and which follow-up dialog O.K. opens.

#include "drivers/datalink.h"
#include "drivers/hardwaresettings.h"
#include "drivers/savedsettings.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QApplication>
#include <QTimer>
#include <cmath>

using namespace testing_kora;

namespace {

// Gives the index of the last checked button, or -1 when none is checked. The parameter is left
// open so that button groups of different sizes can share it.
int checkedIndex(const auto &buttons)
{
    int found = -1;
    for (int i = 0; i < int(buttons.size()); ++i)
        if (buttons[i]->isChecked())
            found = i;
    return found;
}

QStringList entries(const QComboBox *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// What a user's choice of a list entry does.
void pick(QComboBox *list, int index)
{
    // Setting the index from code does not emit activated; Qt sends that signal for a user's
    // choice. Without the emit on the next line a handler connected to it would not run.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Uses isHidden(), which tells whether the frame itself was hidden, whatever the state of the
// dialog around it. isVisible() would also be false for a frame in a dialog that is not on screen.
bool framesHidden(const HardwareSettings &h)
{
    bool all = true;
    for (const QGroupBox *f : h.Frame2)
        all = all && f->isHidden();
    return all;
}

// Not the opposite of framesHidden: when some frames are hidden and others are not, both return
// false. Tests therefore ask for the state they expect instead of negating the other.
bool framesShown(const HardwareSettings &h)
{
    bool all = true;
    for (const QGroupBox *f : h.Frame2)
        all = all && !f->isHidden();
    return all;
}

} // namespace

// Gives each test the same stored settings and two ways to queue answers. Answers are used in the
// order in which they are queued, so a test queues the settings dialog first and its follow-up
// after it, then calls show(), which builds a new dialog from the globals.
class HardwareSettingsTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gSavedSettings.ReDim(0, 0);
        // Ports 1, 3 and 5 are the valid ones, so port 3 stands at index 1 of the list. Tests that
        // pick a port by index rely on this.
        gComPortValid[1] = gComPortValid[3] = gComPortValid[5] = true;
        gPortNumber = 3;
        gBaudRate = 9600;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        gHandshake = 0;
        // The interval is held as a fraction of a day; 1 / 86400 is one second.
        gSamplingRate = 1.0 / 86400.0;
        gTimeOut = 5;
        gSensitivityCriterion = 20;
        gNumberOfParameters = 3;
        // With this protocol O.K. opens no follow-up dialog, so tests about other settings can
        // click it without queueing a second answer.
        gProtocol = ProtocolName::ViaDll;
    }

    // Queues the dialog's answer: act drives the shown dialog.
    void expectDialog(std::function<void(HardwareSettings &)> act)
    {
        // The cast to a reference throws if another kind of dialog turns up, so a wrong order of
        // answers does not pass unnoticed. The result returned is the one that act left in the
        // dialog through O.K., Cancel or a key.
        dialogs->answerModal([act](QDialog &d) {
            auto &h = dynamic_cast<HardwareSettings &>(d);
            act(h);
            return h.result();
        });
    }
    // Queues a follow-up dialog: records its name and closes it with Cancel.
    void expectFollowUp()
    {
        // Closing the follow-up with Cancel must not cancel the settings dialog, whose O.K. still
        // counts as accepted.
        dialogs->answerModal([this](QDialog &d) {
            followUps << d.objectName();
            d.reject();
            return int(QDialog::Rejected);
        });
    }
    int show()
    {
        HardwareSettings dialog;
        return Dialogs::ShowModal(dialog);
    }

    QStringList followUps;
};

TEST_F(HardwareSettingsTest, SamplingIntervalShownInItsUnitAndStoredWhole)
{
    struct Case {
        double storedSeconds;
        const char *shown;
        int unit; // 0 seconds, 1 minutes, 2 hours
        double storedAfterOk;
    } cases[] = {
        {59, "59", 0, 59},         {60, "1", 1, 60}, {90, "1", 1, 60}, {3599, "59", 1, 3540}, {7200, "2", 2, 7200},
        {5400, "1", 2, 3600},      {0, "1", 0, 1},   {0.4, "1", 0, 1}, {1.5, "2", 0, 2},      {2.5, "2", 0, 2},
        {108000, "30", 2, 108000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.storedSeconds);
        gSamplingRate = c.storedSeconds / 86400.0;
        expectDialog([&](HardwareSettings &h) {
            EXPECT_EQ(h.Combo1->currentText(), QLatin1String(c.shown));
            EXPECT_EQ(h.Combo2->currentIndex(), c.unit);
            EXPECT_EQ(entries(h.Combo2), (QStringList {"seconds", "minutes", "hours"}));
            h.Command1->click();
        });
        EXPECT_EQ(show(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(gSamplingRate, c.storedAfterOk / 86400.0);
    }
}

TEST_F(HardwareSettingsTest, TypedSamplingValueAndUnitAreTaken)
{
    // The number at the start of the text counts, cut to a whole one, and the unit comes from the
    // second box alone: "2.9" with minutes is 2 minutes, 120 seconds, and the h in "3 h" is
    // ignored. The number need not be one of the list, as 200 hours shows.
    struct Case {
        const char *typed;
        int unit;
        double seconds;
    } cases[] = {{"45", 0, 45}, {"2.9", 1, 120}, {"3 h", 2, 10800}, {" 7", 0, 7}, {"200", 2, 720000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        expectDialog([&](HardwareSettings &h) {
            h.Combo1->setEditText(QLatin1String(c.typed));
            h.Combo2->setCurrentIndex(c.unit);
            h.Command1->click();
        });
        EXPECT_EQ(show(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(gSamplingRate, c.seconds / 86400.0);
    }
}

// A sampling interval or a time-out of 0 or less would give timers a period of 0; a time-out
// beyond the 16 bits of its setting is refused by the box's check with the range it takes, not
// met later as an overflow.
TEST_F(HardwareSettingsTest, SamplingOrTimeOutOutsideTheirRangeIsRefused)
{
    // The number names the message expected, 0 for none. Fractions are cut before the check: a
    // sampling of 0.5 and a time-out of 0.9 become 0 and are refused, while 32767.9 becomes 32767,
    // the largest value allowed.
    struct Case {
        const char *sampling;
        const char *timeOut;
        int message; // 0: accepted
    } cases[] = {
        {"0", "5", 20500},      {"-5", "5", 20500},     {"0.5", "5", 20500},    {"abc", "5", 20500},    {"", "5", 20500},
        {"10", "0", 29500},     {"10", "-2", 29500},    {"10", "-1", 29500},    {"10", "", 29500},      {"10", "0.9", 29500},
        {"10", "abc", 29500},   {"10", "32768", 29500}, {"10", "99999", 29500}, {"10", "1e9", 29500},   {"1", "1", 0},
        {"10", "32767", 0},     {"10", "32767.9", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sampling) + " / " + c.timeOut);
        // The stored values differ from those typed, so that a partial write by a refused O.K.
        // would be seen.
        gSamplingRate = 30.0 / 86400.0;
        gTimeOut = 4;
        gSensitivityCriterion = 20;
        dialogs->clear();
        expectDialog([&](HardwareSettings &h) {
            h.Combo1->setEditText(QLatin1String(c.sampling));
            h.Text3->setText(QLatin1String(c.timeOut));
            // A good value in a box that is not at fault. It must not be stored while another box
            // is refused, so the check has to come before the first write.
            h.Text2->setText(QStringLiteral("35"));
            if (c.message == 0) {
                h.Command1->click();
                return;
            }
            // The answer is queued here because the box opens from inside the click on the next
            // line. The rows that are accepted have returned already and leave no unused answer.
            dialogs->answerMsgBox(Dialogs::vbOK);
            h.Command1->click();
            EXPECT_TRUE(h.isVisible()) << "the dialog stays open";
            EXPECT_DOUBLE_EQ(gSamplingRate, 30.0 / 86400.0);
            EXPECT_EQ(gTimeOut, 4);
            EXPECT_EQ(gSensitivityCriterion, 20);
            // Put right, O.K. goes through.
            h.Combo1->setEditText(QStringLiteral("2"));
            h.Text3->setText(QStringLiteral("3"));
            h.Command1->click();
        });
        // Refused rows end with Accepted as well, since they are put right inside the dialog and
        // O.K. is clicked a second time.
        EXPECT_EQ(show(), QDialog::Accepted);
        if (c.message == 20500)
            EXPECT_EQ(dialogs->messages(), QStringList {"The sampling rate must be a whole number greater than 0."});
        else if (c.message == 29500)
            EXPECT_EQ(dialogs->messages(),
                      QStringList {"The time out must be a whole number of sampling intervals from 1 to 32767."});
        else
            EXPECT_TRUE(dialogs->messages().isEmpty());
        if (c.message == 0) {
            // The expected value follows the same way as the input: the leading number, rounded
            // down. "32767.9" gives 32767.
            EXPECT_EQ(gTimeOut, std::int16_t(std::floor(vb::Val(QLatin1String(c.timeOut)))));
        }
        EXPECT_GT(gSamplingRate, 0.0);
        EXPECT_GT(gTimeOut, 0);
        EXPECT_EQ(gSensitivityCriterion, 35);
    }
}

// Val reads a text without a number as 0: such a count is refused, not stored as no parameters.
TEST_F(HardwareSettingsTest, ANumberOfParametersThatIsNoWholeNumberIsRefused)
{
    // "5abc" and "2.5" start with a usable number, so the whole text has to be checked, not just
    // the value read from its beginning.
    for (const char *typed : {"abc", "", "5abc", "2.5"}) {
        SCOPED_TRACE(typed);
        gNumberOfParameters = 3;
        dialogs->clear();
        expectDialog([&](HardwareSettings &h) {
            h.Text1->selectAll();
            // The selected text is deleted by a key of its own because the empty row types nothing
            // and would leave the old number standing.
            QTest::keyClick(h.Text1, Qt::Key_Delete);
            QTest::keyClicks(h.Text1, QLatin1String(typed));
            // Shows that the box lets the text in as typed. The refusal must come from O.K., not
            // from the box changing its contents.
            ASSERT_EQ(h.Text1->text(), QLatin1String(typed));
            dialogs->answerMsgBox(Dialogs::vbOK);
            h.Command1->click();
            EXPECT_TRUE(h.isVisible()) << "the dialog stays open";
            EXPECT_EQ(gNumberOfParameters, 3);
            // Put right, O.K. goes through.
            h.Text1->selectAll();
            QTest::keyClicks(h.Text1, QStringLiteral("7"));
            h.Command1->click();
        });
        EXPECT_EQ(show(), QDialog::Accepted);
        EXPECT_EQ(dialogs->messages(), QStringList{"The number of parameters must be a whole number from 0 to 64."});
        EXPECT_EQ(gNumberOfParameters, 7);
    }
}

TEST_F(HardwareSettingsTest, StoredLineSettingsSelectTheirButtons)
{
    // expected: checked button, and the setting after the dialog opened
    struct Case {
        std::int32_t baud;
        int baudButton;
        std::int32_t baudAfter;
        const char *parity;
        int parityButton;
        const char *dataBitsStopBits;
        std::int16_t dataBits;
        int dataBitsButton;
        const char *stopBits;
        int stopButton;
        std::int16_t handshake;
        int handshakeButton;
    } cases[] = {
        // 4 data bits (no port here does them) is shown as 8.
        {9600, 5, 9600, "N", 2, "", 8, 3, "1", 0, 0, 0},   {0, 5, 9600, "E", 0, "", 4, 3, "1.5", 1, 1, 1},
        {38400, 8, 38400, "S", 4, "", 0, 3, "2", 2, 2, 2}, {300, 0, 300, "", 2, "", 9, 3, "", 0, 5, 0},
        {1234, 6, 1234, "X", 2, "", 7, 2, "3", 0, -1, 0},  {14400, 6, 14400, "O", 3, "", 5, 0, "1", 0, 0, 0},
    };
    // Unknown values fall back to a button without being corrected in the store: parity "X" checks
    // the same button as "N", stop bits "3" the same as "1", handshakes 5 and -1 the same as 0.
    // Baud rate 1234 checks button 6, the one for 14400, and still stays 1234.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        gBaudRate = c.baud;
        gParity = QLatin1String(c.parity);
        gDataBits = c.dataBits;
        gStopBits = QLatin1String(c.stopBits);
        gHandshake = c.handshake;
        expectDialog([&](HardwareSettings &h) {
            EXPECT_EQ(checkedIndex(h.Option2), c.baudButton);
            EXPECT_EQ(checkedIndex(h.Option3), c.parityButton);
            EXPECT_EQ(checkedIndex(h.Option4), c.dataBitsButton);
            EXPECT_EQ(checkedIndex(h.Option5), c.stopButton);
            EXPECT_EQ(checkedIndex(h.Option6), c.handshakeButton);
            // Only a baud rate of 0 is changed by the display; the others keep their values.
            EXPECT_EQ(gBaudRate, c.baudAfter);
            EXPECT_EQ(gParity, QLatin1String(c.parity));
            EXPECT_EQ(gDataBits, c.dataBits);
            EXPECT_EQ(gStopBits, QLatin1String(c.stopBits));
            EXPECT_EQ(gHandshake, c.handshake);
            // Cancel, so that what is compared afterwards comes from opening the dialog and not
            // from O.K. storing something.
            h.Command2->click();
        });
        EXPECT_EQ(show(), QDialog::Rejected);
        // Values are saved after the display, so Cancel keeps a baud rate of 0 turned into 9600.
        EXPECT_EQ(gBaudRate, c.baudAfter);
    }
}

TEST_F(HardwareSettingsTest, EveryLineChoiceOfferedIsOneTheSerialLineTakes)
{
    // In Russian too: the translated captions must still name what each button sets.
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    // The global pointers are aimed at these two locals, so they must be set back to null before
    // the function ends, or later tests would follow dangling pointers.
    clstranslation messages;
    clsLanguages forms;
    for (const bool russian : {false, true}) {
        if (russian) {
            messages.loadTranslationDB(built + kMessageDatabase, QStringLiteral("Russian"));
            forms.LoadLanguage(built + kFormDatabase, QStringLiteral("Russian"));
            gTranslation = &messages;
            gForeignMesg = &forms;
        }
        QStringList offered, stopBits;
        expectDialog([&](HardwareSettings &h) {
            // A click writes the setting at once. The caption is then read as a number and
            // compared with it, and the setting goes through the check of the serial line, which
            // throws for a value it does not take.
            for (QRadioButton *b : h.Option4) {
                b->click();
                offered << b->text();
                EXPECT_EQ(gDataBits, b->text().toInt()) << "russian " << russian;
                EXPECT_NO_THROW(SerialLine::DataBitsChecked(gDataBits)) << b->text().toStdString();
            }
            for (QRadioButton *b : h.Option5) {
                // A stop bits button that is not visible is not an offer. This is how 1.5, which
                // has a button at index 1, stays out of the expected list of "1" and "2".
                if (!b->isVisible())
                    continue;
                b->click();
                stopBits << gStopBits;
                EXPECT_NO_THROW(SerialLine::StopBitsFromText(gStopBits)) << gStopBits.toStdString();
            }
            // Leaving with Cancel puts data bits and stop bits back, so the second pass starts
            // from the same settings as the first.
            h.reject();
        });
        show();
        EXPECT_EQ(offered, (QStringList{"5", "6", "7", "8"})) << "russian " << russian;
        EXPECT_EQ(stopBits, (QStringList{"1", "2"})) << "russian " << russian;
    }
    gTranslation = nullptr;
    gForeignMesg = nullptr;
}

// In Russian the protocols read in Russian, makers' and products' names as they are, while the
// name stored is the one the program compares; parameters that the count takes in anew get the
// units of the language, not the English default an English run left in the store.
TEST_F(HardwareSettingsTest, InRussianTheProtocolsReadInRussianAndNewParametersTakeRussianUnits)
{
    // The two databases are read from the build directory, one for messages and one for the texts
    // of forms. Both have to be in place before the dialog is created.
    const QString built = qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/');
    clstranslation messages;
    clsLanguages forms;
    messages.loadTranslationDB(built + kMessageDatabase, QStringLiteral("Russian"));
    forms.LoadLanguage(built + kFormDatabase, QStringLiteral("Russian"));
    gTranslation = &messages;
    gForeignMesg = &forms;
    // Parameters 1 to 5 as the store of an English run holds them; 3 in use.
    for (int i = 1; i <= 5; ++i) {
        gParameters[i].name = QStringLiteral("Parameter %1").arg(i);
        gParameters[i].units = QStringLiteral("Units");
    }
    gProtocol = ProtocolName::ViaDll;
    expectDialog([&](HardwareSettings &h) {
        // The list is checked by position: an entry's place stays the same in each language, while
        // its text may differ from the name that is stored.
        const struct {
            int entry;
            QString shown;
        } cases[] = {
            {0, QStringLiteral("форматированные, через равные интервалы")},
            {1, QStringLiteral("ПЛК National Oil Well")},
            {4, QStringLiteral("через вызов функции DLL")},
            {5, QStringLiteral("BRIXA версия 3")},
            {10, ProtocolName::SSDas104},
            {13, ProtocolName::EzTrend},
            {15, QStringLiteral("Любые последовательные данные")},
        };
        for (const auto &c : cases)
            EXPECT_EQ(h.Combo3->itemText(c.entry), c.shown) << c.entry;
        EXPECT_EQ(h.Combo3->currentText(), QStringLiteral("через вызов функции DLL"));
        // The next entry chosen with the keyboard, and five parameters typed.
        h.Combo3->setFocus();
        // A real key press is used, not pick(), so the choice passes through the list's own
        // handling. From entry 4 it moves to entry 5, and gProtocol must receive the program's
        // name for it, not the Russian text.
        QTest::keyClick(h.Combo3, Qt::Key_Down);
        EXPECT_EQ(h.Combo3->currentText(), QStringLiteral("BRIXA версия 3"));
        EXPECT_EQ(gProtocol, ProtocolName::Brixa3);
        h.Text1->selectAll();
        QTest::keyClicks(h.Text1, QStringLiteral("5"));
        QTest::mouseClick(h.Command1, Qt::LeftButton);
    });
    EXPECT_EQ(show(), QDialog::Accepted);
    EXPECT_EQ(gProtocol, ProtocolName::Brixa3);
    EXPECT_EQ(gNumberOfParameters, 5);
    // The count went from 3 to 5. Parameters 4 and 5 are taken in anew and get the Russian units,
    // although the store held English ones for them; 1 to 3 were in use and keep theirs.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(gParameters[i].units, i <= 3 ? QStringLiteral("Units") : QStringLiteral("Единицы")) << i;
    gTranslation = nullptr;
    gForeignMesg = nullptr;
}

// Opening the dialog can itself change the port. One that is not listed is replaced by the first
// listed: with 1, 3 and 5 valid, a stored 4 becomes 1. Since the values for Cancel are saved after
// that, Cancel does not bring the 4 back. With no valid port nothing is selected and the stored
// number stays.
TEST_F(HardwareSettingsTest, PortListAndStoredPort)
{
    struct Case {
        std::vector<int> valid;
        std::int16_t stored;
        QStringList listed;
        int selected;
        std::int16_t after; // also after Cancel
    } cases[] = {
        {{1, 3, 5}, 3, {"1", "3", "5"}, 1, 3},
        {{1, 3, 5}, 5, {"1", "3", "5"}, 2, 5},
        {{1, 3, 5}, 4, {"1", "3", "5"}, 0, 1},
        {{2, 16}, 0, {"2", "16"}, 0, 2},
        {{2, 16}, 16, {"2", "16"}, 1, 16},
        {{2, 16}, 40, {"2", "16"}, 0, 2}, // beyond the port table: not valid, no error
        {{}, 4, {}, -1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // Clears the marks of the row before and gives the table the indexes 0 to 16, so a stored
        // 40 lies outside it and has to be tested against the bounds first.
        gComPortValid.ReDim(0, 16);
        for (int p : c.valid)
            gComPortValid[p] = true;
        gPortNumber = c.stored;
        expectDialog([&](HardwareSettings &h) {
            EXPECT_EQ(entries(h.cmbComPort), c.listed);
            EXPECT_EQ(h.cmbComPort->currentIndex(), c.selected);
            EXPECT_EQ(gPortNumber, c.after);
            h.Command2->click();
        });
        show();
        EXPECT_EQ(gPortNumber, c.after);
    }
}

// The hook stands for a port check that rewrites the table of valid ports while the dialog opens.
// Ports 1, 3 and 5 were valid before and must be gone from the list, which shows that it is filled
// after the check.
TEST_F(HardwareSettingsTest, PortCheckRunsFirstAndDecidesTheList)
{
    gComPortValid[1] = true;
    DataLink::Hooks link;
    link.checkSerialPort = [] {
        for (int i = 1; i <= 16; ++i)
            gComPortValid[i] = (i == 2 || i == 7);
        Dialogs::MsgBox(QStringLiteral("Valid Ports are  Com2 Com7 "));
    };
    DataLink::Install(std::move(link));
    gPortNumber = 7;
    // Queued ahead of the dialog because the hook's message box comes up before the dialog is
    // shown.
    dialogs->answerMsgBox(Dialogs::vbOK);
    expectDialog([&](HardwareSettings &h) {
        EXPECT_EQ(entries(h.cmbComPort), (QStringList {"2", "7"}));
        EXPECT_EQ(h.cmbComPort->currentIndex(), 1);
        pick(h.cmbComPort, 0);
        EXPECT_EQ(gPortNumber, 2);
        h.Command1->click();
    });
    show();
    // Two entries, the message box and then the dialog. The size is asserted first, so that the
    // access by index cannot go past the end.
    ASSERT_EQ(dialogs->shown().size(), 2u);
    EXPECT_EQ(dialogs->shown()[0].kind, QStringLiteral("msgbox"));
    EXPECT_EQ(gPortNumber, 2);
}

TEST_F(HardwareSettingsTest, CancelRestoresAllButTheHandshake)
{
    gProtocol = ProtocolName::Formatted;
    gSamplingRate = 10.0 / 86400.0;
    expectDialog([&](HardwareSettings &h) {
        // Buttons and lists act at once, so Cancel has to undo them. Index 2 of the port list is
        // port 5, entry 15 of the protocols is AnySerial. The boxes for numbers are different:
        // they are not read before O.K., so Cancel has nothing to undo there.
        h.Option2[0]->click();
        h.Option3[0]->click();
        h.Option4[0]->click();
        h.Option5[2]->click();
        h.Option6[2]->click();
        pick(h.cmbComPort, 2);
        pick(h.Combo3, 15);
        // Chosen settings are written at once.
        EXPECT_EQ(gBaudRate, 300);
        EXPECT_EQ(gParity, QStringLiteral("E"));
        EXPECT_EQ(gDataBits, 5);
        EXPECT_EQ(gStopBits, QStringLiteral("2"));
        EXPECT_EQ(gHandshake, 2);
        EXPECT_EQ(gPortNumber, 5);
        EXPECT_EQ(gProtocol, ProtocolName::AnySerial);
        // Numbers wait for O.K.
        h.Text1->setText(QStringLiteral("12"));
        h.Text2->setText(QStringLiteral("50"));
        h.Text3->setText(QStringLiteral("9"));
        h.Combo1->setEditText(QStringLiteral("5"));
        EXPECT_EQ(gNumberOfParameters, 3);
        h.Command2->click();
    });
    EXPECT_EQ(show(), QDialog::Rejected);
    EXPECT_EQ(gBaudRate, 9600);
    EXPECT_EQ(gParity, QStringLiteral("N"));
    EXPECT_EQ(gDataBits, 8);
    EXPECT_EQ(gStopBits, QStringLiteral("1"));
    EXPECT_EQ(gPortNumber, 3);
    EXPECT_EQ(gProtocol, ProtocolName::Formatted);
    EXPECT_EQ(gNumberOfParameters, 3);
    EXPECT_EQ(gSensitivityCriterion, 20);
    EXPECT_EQ(gTimeOut, 5);
    EXPECT_DOUBLE_EQ(gSamplingRate, 10.0 / 86400.0);
    // The handshake is not among the ten values saved when the dialog opens, so Cancel cannot
    // restore it and the clicked 2 stays.
    EXPECT_EQ(gHandshake, 2);
    EXPECT_TRUE(followUps.isEmpty());
}

TEST_F(HardwareSettingsTest, EnterActsAsOkAndEscapeAsCancel)
{
    // The settings are put back in each pass, so the Return pass does not depend on what Escape
    // restored. Button 8 is 38400 baud.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        gBaudRate = 9600;
        gTimeOut = 5;
        expectDialog([&](HardwareSettings &h) {
            h.Option2[8]->click();
            h.Text3->setText(QStringLiteral("6"));
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // Sent to the dialog itself, not to the box that has the focus, so it is the dialog's
            // own key handling that is tested.
            QCoreApplication::sendEvent(&h, &press);
        });
        const bool ok = key == Qt::Key_Return;
        EXPECT_EQ(show(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(gBaudRate, ok ? 38400 : 9600);
        EXPECT_EQ(gTimeOut, ok ? 6 : 5);
    }
}

TEST_F(HardwareSettingsTest, AFailingPortCheckIsReportedAndOpeningGoesOn)
{
    DataLink::Hooks link;
    // The hook fails before it touches the table, so the list shows the ports that were valid
    // already, with the stored port 3 at index 1. The error is reported under the name of the
    // loading step, and Retry lets opening go on.
    link.checkSerialPort = [] { vb::Raise(vb::ErrorNumber(57), QStringLiteral("Device I/O error")); };
    DataLink::Install(std::move(link));
    dialogs->answerMsgBox(Dialogs::vbRetry);
    expectDialog([&](HardwareSettings &h) {
        EXPECT_EQ(entries(h.cmbComPort), (QStringList{"1", "3", "5"}));
        EXPECT_EQ(h.cmbComPort->currentIndex(), 1);
        h.Command2->click();
    });
    show();
    ASSERT_EQ(dialogs->messages(), QStringList{"Device I/O error"});
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Edit Hardware Settings - Form_Load"));
}

TEST_F(HardwareSettingsTest, NumberBoxesKeepTheirRanges)
{
    // The parameter box holds its number within 0 to 64; the sensitivity box has a lower limit of
    // 1 and no upper one. Text is rewritten only when its number is out of range: "100abc" reads
    // as 100 and becomes 64 in the first box but stays as typed in the second. "x" reads as 0,
    // which the first allows and the second raises to 1.
    struct Case {
        const char *typed;
        const char *parameters;
        const char *sensitivity;
    } cases[] = {
        {"65", "64", "65"}, {"-3", "0", "1"},           {"64", "64", "64"},  {"0", "0", "1"},    {"", "", "1"},
        {"12", "12", "12"}, {"100abc", "64", "100abc"}, {"0.5", "0.5", "1"}, {"-0.5", "0", "1"}, {"x", "x", "1"},
    };
    expectDialog([&](HardwareSettings &h) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            h.Text1->setText(QLatin1String(c.typed));
            EXPECT_EQ(h.Text1->text(), QLatin1String(c.parameters));
            h.Text2->setText(QLatin1String(c.typed));
            EXPECT_EQ(h.Text2->text(), QLatin1String(c.sensitivity));
        }
        h.Text1->setText(QStringLiteral("63"));
        // The first click goes from 63 to 64, the second must stay there. The same is done below
        // at the lower end, from 1 to 0.
        h.UpDown1Up->click();
        h.UpDown1Up->click();
        EXPECT_EQ(h.Text1->text(), QStringLiteral("64"));
        h.Text1->setText(QStringLiteral("1"));
        h.UpDown1Down->click();
        h.UpDown1Down->click();
        EXPECT_EQ(h.Text1->text(), QStringLiteral("0"));
        h.Command2->click();
    });
    show();
}

TEST_F(HardwareSettingsTest, OkFillsUnnamedParametersWithDefaults)
{
    // A count of 0 is raised to 1 as soon as the dialog opens, before O.K., as the first check
    // inside the dialog shows.
    gNumberOfParameters = 0; // shown as 1
    gParameters[2].name = QStringLiteral("Depth");
    gParameters[2].units = QStringLiteral("m");
    gParameters[2].max = 3000;
    gParameters[2].FormIndex = 7;
    // One entry past the count of 3 is left without a name, to show where the filling stops.
    gParameters[4].name.clear();
    expectDialog([&](HardwareSettings &h) {
        EXPECT_EQ(h.Text1->text(), QStringLiteral("1"));
        EXPECT_EQ(gNumberOfParameters, 1);
        h.Text1->setText(QStringLiteral("3"));
        h.Command1->click();
    });
    EXPECT_EQ(show(), QDialog::Accepted);
    EXPECT_EQ(gNumberOfParameters, 3);
    // Parameter 2 is left out because it has a name, and the name decides: an entry that has one
    // keeps its other fields too, such as the FormIndex 7, where a filled entry gets its own
    // index.
    for (int i : {1, 3}) {
        SCOPED_TRACE(i);
        const ParameterDefinition &p = gParameters[i];
        EXPECT_EQ(p.name, QStringLiteral("Parameter %1").arg(i));
        EXPECT_EQ(p.units, QStringLiteral("Units"));
        EXPECT_EQ(p.min, 0.0);
        EXPECT_EQ(p.max, 100.0);
        EXPECT_EQ(p.color, 0);
        EXPECT_EQ(p.format, QStringLiteral("#0.000"));
        EXPECT_EQ(p.FormIndex, i);
        EXPECT_TRUE(p.GraphVisible);
        EXPECT_TRUE(p.CommandString.isEmpty());
        EXPECT_EQ(p.loweralarm, QStringLiteral("None"));
        EXPECT_EQ(p.upperalarm, QStringLiteral("None"));
        EXPECT_EQ(p.Gain, 1.0);
        EXPECT_EQ(p.Offset, 0.0);
        EXPECT_TRUE(p.Wrapping);
    }
    EXPECT_EQ(gParameters[2].name, QStringLiteral("Depth"));
    EXPECT_EQ(gParameters[2].units, QStringLiteral("m"));
    EXPECT_EQ(gParameters[2].max, 3000.0);
    EXPECT_EQ(gParameters[2].FormIndex, 7);
    EXPECT_TRUE(gParameters[4].name.isEmpty()) << "only entries up to the count are filled";
}

TEST_F(HardwareSettingsTest, ProtocolListAndFollowUpDialogs)
{
    // An entry of -1 means that the protocol is not in the offered list. The name in lower case
    // shows that the comparison minds the case. Even then O.K. works and leaves the stored name as
    // it was.
    struct Case {
        QString protocol;
        int entry;
        QString followUp; // empty: none
    } cases[] = {
        {ProtocolName::Formatted, 0, "FormattedData"},
        {ProtocolName::NationalOilWell, 1, "FormattedData"},
        {ProtocolName::SentWhenRequested, 2, "RequestedData"},
        {ProtocolName::Intermittent, 3, "Intermittent"},
        {ProtocolName::ViaDll, 4, ""},
        {ProtocolName::Brixa3, 5, ""},
        {ProtocolName::Brixa5, 7, ""},
        {ProtocolName::NuvoB, 9, ""},
        {ProtocolName::SSDas104, 10, "FormattedData"},
        {ProtocolName::DataTakerA, 11, "FormattedData"},
        {ProtocolName::DataTakerB, 12, "FormattedData"},
        {ProtocolName::EzTrend, 13, "frmKVSHoneywellEZtrend"},
        {ProtocolName::NuvoHmi, 14, "frmKVSHoneywellEZtrend"},
        {ProtocolName::AnySerial, 15, "FormattedData"},
        {ProtocolName::WitsLevel0, 16, "WitsLevel0"},
        {ProtocolName::OpcServer, -1, ""},
        {QStringLiteral("any serial data"), -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol.toStdString());
        gProtocol = c.protocol;
        gTimeOut = 5;
        followUps.clear();
        expectDialog([&](HardwareSettings &h) {
            EXPECT_EQ(entries(h.Combo3), ProtocolName::Offered());
            EXPECT_EQ(h.Combo3->currentIndex(), c.entry);
            EXPECT_EQ(gProtocol, c.protocol);
            h.Text3->setText(QStringLiteral("8"));
            h.Command1->click();
        });
        // A follow-up answer is queued only where a dialog is due.
        if (!c.followUp.isEmpty())
            dialogs->answerModal([this](QDialog &d) {
                // The time-out is taken only after the follow-up dialog has closed.
                EXPECT_EQ(gTimeOut, 5);
                followUps << d.objectName();
                d.reject();
                return int(QDialog::Rejected);
            });
        EXPECT_EQ(show(), QDialog::Accepted);
        // Rejected follow-ups do not change the outcome: show() still returned Accepted, and the
        // protocol and the new time-out are kept.
        EXPECT_EQ(followUps, c.followUp.isEmpty() ? QStringList {} : QStringList {c.followUp});
        EXPECT_EQ(gProtocol, c.protocol);
        EXPECT_EQ(gTimeOut, 8);
    }
}

TEST_F(HardwareSettingsTest, DialogIsHiddenWhileTheFollowUpRuns)
{
    gProtocol = ProtocolName::Formatted;
    // Filled in by the first answer and used by the second. The pointer is still good then,
    // because the follow-up runs inside the click on O.K., while the dialog lives in show().
    HardwareSettings *outer = nullptr;
    expectDialog([&](HardwareSettings &h) {
        outer = &h;
        h.Text3->setText(QStringLiteral("7"));
        h.Command1->click();
    });
    dialogs->answerModal([&](QDialog &d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("FormattedData"));
        EXPECT_FALSE(outer->isVisible());
        EXPECT_EQ(gTimeOut, 5);
        d.accept();
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(show(), QDialog::Accepted);
    EXPECT_EQ(gTimeOut, 7);
}

TEST_F(HardwareSettingsTest, ChoosingAProtocolSetsItAndWebProtocolsHideTheSerialFrames)
{
    gProtocol = ProtocolName::Formatted;
    expectDialog([&](HardwareSettings &h) {
        EXPECT_TRUE(framesShown(h));
        // Entries 13 and 14 reach their device through the web, so the serial frames disappear; 2
        // and 15 bring them back. Going to and fro shows that the frames follow the present
        // choice, not just the first change.
        pick(h.Combo3, 13);
        EXPECT_EQ(gProtocol, ProtocolName::EzTrend);
        EXPECT_TRUE(framesHidden(h));
        pick(h.Combo3, 2);
        EXPECT_EQ(gProtocol, ProtocolName::SentWhenRequested);
        EXPECT_TRUE(framesShown(h));
        pick(h.Combo3, 14);
        EXPECT_TRUE(framesHidden(h));
        pick(h.Combo3, 15);
        EXPECT_TRUE(framesShown(h));
        // Typed text without choosing an entry changes nothing.
        h.Combo3->setEditText(ProtocolName::Brixa3);
        EXPECT_EQ(gProtocol, ProtocolName::AnySerial);
        h.cmbComPort->setEditText(QStringLiteral("5"));
        EXPECT_EQ(gPortNumber, 3);
        h.Command1->click();
    });
    // Queued after the settings dialog, since it is the second one to open.
    expectFollowUp();
    show();
    EXPECT_EQ(gProtocol, ProtocolName::AnySerial);
    EXPECT_EQ(followUps, QStringList {"FormattedData"});
}

TEST_F(HardwareSettingsTest, ModbusTcpHidesTheSerialFramesRtuKeepsThemAndOkOpensTheModbusSettings)
{
    gProtocol = ProtocolName::Formatted;
    expectDialog([&](HardwareSettings &h) {
        const auto *label = h.findChild<QLabel *>(QStringLiteral("Label7"));
        // Within a lambda an ASSERT leaves the lambda, not the test. It is needed here because the
        // label is used right after it.
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("Data through serial port is"));
        // The position is looked up by name, so the test does not depend on where the Modbus
        // entries stand in the list.
        pick(h.Combo3, int(ProtocolName::Offered().indexOf(ProtocolName::ModbusTcp)));
        EXPECT_EQ(gProtocol, ProtocolName::ModbusTcp);
        EXPECT_TRUE(framesHidden(h));
        // A PLC on the network is not said to come through the serial port.
        EXPECT_EQ(label->text(), QStringLiteral("Data through the network is"));
        pick(h.Combo3, int(ProtocolName::Offered().indexOf(ProtocolName::ModbusRtu)));
        EXPECT_EQ(gProtocol, ProtocolName::ModbusRtu);
        EXPECT_TRUE(framesShown(h));
        EXPECT_EQ(label->text(), QStringLiteral("Data through serial port is"));
        // The protocol at this moment is RTU, the last one picked, so this O.K. shows the Modbus
        // settings for the serial kind.
        h.Command1->click();
    });
    expectFollowUp();
    show();
    EXPECT_EQ(followUps, QStringList {"ModbusSettings"});
}

// The label of a PLC on the network, whole, in both languages.
TEST_F(HardwareSettingsTest, ModbusTcpSaysItsDataComeThroughTheNetwork)
{
    const struct {
        const char *language;
        const char *label;
        const char *serial; // as the form gives it, for RTU
    } cases[] = {{"English", "Data through the network is", "Data through serial port is"},
                 {"Russian", "Данные через сеть", "Данные через последовательный порт"}};
    for (const auto &c : cases) {
        // Created anew in each pass and before the dialog, as the form's texts have to be in the
        // chosen language when it is built.
        const BuiltTexts texts(QString::fromLatin1(c.language));
        gProtocol = ProtocolName::ModbusTcp;
        expectDialog([&](HardwareSettings &h) {
            // The width compared further down is meaningful only once the layout has placed the
            // label.
            EXPECT_TRUE(WaitLaidOut(h));
            const auto *label = h.findChild<QLabel *>(QStringLiteral("Label7"));
            EXPECT_EQ(label ? label->text() : QString(), QString::fromUtf8(c.label)) << c.language;
            if (label) {
                // A label narrower than its size hint would cut the text off, and the longer
                // Russian texts are the likelier ones to suffer.
                EXPECT_GE(label->width(), label->sizeHint().width()) << c.language;
            }
            EXPECT_TRUE(KeepPicture(h, QString::fromLatin1(c.language), QStringLiteral("HardwareSettings-modbus-tcp")));
            pick(h.Combo3, int(ProtocolName::Offered().indexOf(ProtocolName::ModbusRtu)));
            EXPECT_EQ(label ? label->text() : QString(), QString::fromUtf8(c.serial)) << c.language;
            h.reject();
        });
        show();
    }
}

TEST_F(HardwareSettingsTest, OpeningWithAWebProtocolHidesTheFramesAndOpcKeepsThemShown)
{
    // Here the protocol is stored before the dialog opens, so the frames must be right without a
    // choice from the list. OpcServer is not in the list at all and still counts as a protocol
    // with frames.
    for (const QString &p : {ProtocolName::NuvoHmi, ProtocolName::EzTrend, ProtocolName::OpcServer}) {
        SCOPED_TRACE(p.toStdString());
        gProtocol = p;
        expectDialog([&](HardwareSettings &h) {
            if (p == ProtocolName::OpcServer)
                EXPECT_TRUE(framesShown(h));
            else
                EXPECT_TRUE(framesHidden(h));
            h.Command2->click();
        });
        show();
        EXPECT_EQ(gProtocol, p);
    }
}

// The sensitivity box has no check of its range: a number beyond 16 bits there is reported as
// an overflow, and Retry goes on with the settings after it. (The time-out box's check refuses
// such a number before.)
TEST_F(HardwareSettingsTest, NumberBeyondSixteenBitsInTheSensitivityBoxReportsOverflow)
{
    gProtocol = ProtocolName::ViaDll;
    expectDialog([&](HardwareSettings &h) {
        h.Text2->setText(QStringLiteral("40000"));
        h.Text3->setText(QStringLiteral("9"));
        h.Command1->click();
    });
    // Queued after the dialog's answer and used during its click on O.K. The number 40000 is above
    // 32767, so storing it fails and the sensitivity stays 20, while the time-out, written after
    // it, still becomes 9.
    dialogs->answerMsgBox(Dialogs::vbRetry);
    EXPECT_EQ(show(), QDialog::Accepted);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_EQ(dialogs->messages()[0], QStringLiteral("Overflow"));
    // Index 1, because the settings dialog itself is the first entry shown.
    EXPECT_EQ(dialogs->shown()[1].title, QStringLiteral("Edit Hardware Settings - Command1_Click"));
    EXPECT_EQ(gSensitivityCriterion, 20);
    EXPECT_EQ(gTimeOut, 9);
}

TEST_F(HardwareSettingsTest, SavedSettingsHoldTheTenValuesInOrder)
{
    // Three of the stored values are ones that opening corrects: baud rate 0 becomes 9600, port 2,
    // which is not valid here, becomes 1, and a count of 0 becomes 1. The saved copy must hold the
    // corrected values, as Cancel writes them back. The positions are fixed, so a new value must
    // not shift them.
    gProtocol = ProtocolName::DataTakerA;
    gBaudRate = 0;
    gPortNumber = 2;
    gNumberOfParameters = 0;
    expectDialog([&](HardwareSettings &h) {
        ASSERT_EQ(gSavedSettings.LBound(), 1);
        ASSERT_EQ(gSavedSettings.UBound(), 10);
        EXPECT_EQ(gSavedSettings[1].toInt(), 1);
        EXPECT_EQ(gSavedSettings[2].toInt(), 9600);
        EXPECT_EQ(gSavedSettings[3].toString(), QStringLiteral("N"));
        EXPECT_EQ(gSavedSettings[4].toInt(), 8);
        EXPECT_EQ(gSavedSettings[5].toString(), QStringLiteral("1"));
        EXPECT_DOUBLE_EQ(gSavedSettings[6].toDouble(), 1.0 / 86400.0);
        EXPECT_EQ(gSavedSettings[7].toInt(), 5);
        EXPECT_EQ(gSavedSettings[8].toInt(), 1);
        EXPECT_EQ(gSavedSettings[9].toInt(), 20);
        EXPECT_EQ(gSavedSettings[10].toString(), ProtocolName::DataTakerA);
        h.Command2->click();
    });
    show();
}

// Ports mapped to one end of a pty pair open; an unmapped one does not.
TEST_F(HardwareSettingsTest, ProbeComPortsStopsAtTheFirstPortThatFails)
{
    // The links are made by socat in the test's own directory, so no serial hardware is needed.
    const QString pty = config->path() + QStringLiteral("/ptyA");
    QProcess socat;
    socat.start(PtyPair::socatProgram(),
                {QStringLiteral("pty,raw,echo=0,link=") + pty,
                 QStringLiteral("pty,raw,echo=0,link=") + config->path() + QStringLiteral("/ptyB")});
    ASSERT_TRUE(socat.waitForStarted(5000));
    // A started process has not necessarily made its links yet, so both are waited for before a
    // port is mapped to them.
    Wait::Until([&] { return QFile::exists(pty) && QFile::exists(config->path() + QStringLiteral("/ptyB")); }, 5000);
    ASSERT_TRUE(QFile::exists(pty));

    // The sixteen ports share one device here, so a probe that runs through them reports 16. After
    // that the result is the number of the first port that fails: 3, and then 1, although port 3
    // is still unusable.
    for (int port = 1; port <= 16; ++port)
        SerialPaths::SetDevicePath(port, pty);
    EXPECT_EQ(HardwareSettings::ProbeComPorts(), 16);
    SerialPaths::SetDevicePath(3, config->path() + QStringLiteral("/no-such-tty"));
    EXPECT_EQ(HardwareSettings::ProbeComPorts(), 3);
    SerialPaths::SetDevicePath(1, config->path() + QStringLiteral("/no-such-tty"));
    EXPECT_EQ(HardwareSettings::ProbeComPorts(), 1);

    socat.terminate();
    socat.waitForFinished(5000);
}

// With Qt's own modal loops: hiding the dialog for the follow-up must not end O.K. early.
TEST_F(HardwareSettingsTest, RealModalLoopsRunTheFollowUpInsideOk)
{
    gProtocol = ProtocolName::Formatted;
    // Without a provider the dialogs run their own event loops, so the test has to act through
    // timers. The provider is put back further down for the code that runs after it.
    Dialogs::setProvider(nullptr);
    QStringList seen;
    HardwareSettings dialog;
    // The outer timer fires once the settings dialog runs its loop. It sets the inner timer before
    // it clicks O.K., because the click does not return until the follow-up has closed; the inner
    // one then fires inside the follow-up's loop and accepts it.
    QTimer::singleShot(0, &dialog, [&] {
        QTimer::singleShot(0, [&] {
            if (auto *f = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                seen << f->objectName() + (dialog.isVisible() ? QStringLiteral(" over a shown dialog") : QString());
                QTimer::singleShot(0, f, [f] { f->accept(); });
            }
        });
        dialog.Text3->setText(QStringLiteral("9"));
        dialog.Command1->click();
    });
    EXPECT_EQ(Dialogs::ShowModal(dialog), QDialog::Accepted);
    Dialogs::setProvider(dialogs.get());
    // One plain name proves two things: the follow-up ran once, and the settings dialog was hidden
    // at that time, since the name would carry a suffix otherwise.
    EXPECT_EQ(seen, QStringList{"FormattedData"});
    EXPECT_EQ(gTimeOut, 9);
}
