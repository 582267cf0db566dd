// The WITS Level 0 settings dialog: what it shows of the stored settings, what O.K. writes, the
// boxes it refuses (naming the row or box, changing nothing), and the settings' place in the
// settings file.
#include "drivers/witslevel0.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/wits.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

using namespace testing_kora;

namespace {

// Drives the WITS Level 0 settings dialog through its real widgets and compares the gWits globals
// before and after. SetUp gives those globals a known starting state, and open() loads a fresh
// dialog from them, runs a test's lambda while the dialog is shown modally and hands back the
// dialog's result. Two of the tests go through open(), one ending in O.K. with changed values and
// one in refused input. The third leaves the dialog out and takes the same globals through a save,
// a reset and a load.
class WitsDialogTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        // Parameters count from 1, and the dialog shows one table row for each, so 3 here gives
        // rows 1 to 3. The names P1 to P3 reappear in the refusal messages, as in "Row 2 (P2)".
        gNumberOfParameters = 3;
        for (int i = 1; i <= 3; ++i)
            gParameters[i].name = QStringLiteral("P%1").arg(i);
        gWitsTransport = Wits::Serial;
        gWitsHost = QStringLiteral("127.0.0.1");
        gWitsPort = 5000;
        gWitsNullValue = QStringLiteral("-999.25");
        gWitsHoldSeconds = 10;
        // Only parameter 1 gets an item. Rows 2 and 3 must start empty, which both dialog tests
        // rely on.
        gWitsItem[1] = QStringLiteral("0108");
    }
    // Opens the dialog, lets act drive it, and returns its result.
    int open(const std::function<void(WitsLevel0Settings &)> &act)
    {
        WitsLevel0Settings d;
        d.Form_Load();
        // The handler has to be registered before ShowModal, which would otherwise have nothing to
        // drive the dialog. It holds d and act by reference; both outlive the ShowModal call
        // below.
        dialogs->answerModal([&](QDialog &) {
            act(d);
            // Read after act has clicked a button, so this is the code that the button left:
            // Accepted or Rejected.
            return d.result();
        });
        return Dialogs::ShowModal(d);
    }
};

} // namespace

TEST_F(WitsDialogTest, ShowsTheStoredSettingsAndRecordOnesItemsAndWritesThemAtOk)
{
    const int result = open([](WitsLevel0Settings &d) {
        EXPECT_TRUE(d.optTransport[0]->isChecked());
        EXPECT_EQ(d.grdItems->rowCount(), 3);
        // Record 1's table is offered, after an empty entry for "no item".
        EXPECT_EQ(d.itemBox(1)->count(), 50);
        EXPECT_EQ(d.itemBox(1)->currentText(), QStringLiteral("0108  Depth Bit (meas)"));
        EXPECT_EQ(d.itemBox(2)->currentText(), QString());
        // With the empty entry at index 0, the index in the list equals the item number here:
        // index 21 is item 21, code 0121.
        EXPECT_EQ(d.itemBox(2)->itemText(21), QStringLiteral("0121  Standpipe Pressure (avg)"));
        // From here on each box gets a value different from the one SetUp stored, so the checks
        // after O.K. cannot pass on leftovers. Button 2 stands for Wits::TcpServer, as button 0
        // does for Wits::Serial.
        d.optTransport[2]->setChecked(true);
        d.txtHost->setText(QStringLiteral("0.0.0.0"));
        d.txtPort->setText(QStringLiteral("10001"));
        d.txtNull->setText(QStringLiteral("-8888"));
        d.txtHold->setText(QStringLiteral("30"));
        // Record 1 makes the readings unless the user chooses another type; the dialog says what
        // the others do.
        EXPECT_EQ(d.txtReadingRecord->text(), QStringLiteral("1"));
        auto *note = d.findChild<QLabel *>(QStringLiteral("lblOtherRecords"));
        EXPECT_TRUE(note && note->text().contains(QStringLiteral("without making a reading")));
        d.txtReadingRecord->setText(QStringLiteral("8"));
        d.chkHeartbeat->setChecked(true);
        d.txtHeartbeat->setText(QStringLiteral("0101RIG7"));
        d.txtHeartbeatSeconds->setText(QStringLiteral("15"));
        d.itemBox(2)->setCurrentIndex(21);
        // Any other record type and item can be typed.
        d.itemBox(3)->setEditText(QStringLiteral("0801"));
        d.Command1->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(gWitsTransport, Wits::TcpServer);
    EXPECT_EQ(gWitsHost, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(gWitsPort, 10001);
    EXPECT_EQ(gWitsNullValue, QStringLiteral("-8888"));
    EXPECT_EQ(gWitsHoldSeconds, 30);
    EXPECT_EQ(gWitsReadingRecord, 8);
    EXPECT_EQ(gWitsHeartbeatText, QStringLiteral("0101RIG7"));
    EXPECT_EQ(gWitsHeartbeatSeconds, 15);
    // Row 1 was never touched: its box shows "0108  Depth Bit (meas)", yet only the four-digit
    // code is written back, without the description.
    EXPECT_EQ(gWitsItem[1], QStringLiteral("0108"));
    EXPECT_EQ(gWitsItem[2], QStringLiteral("0121"));
    EXPECT_EQ(gWitsItem[3], QStringLiteral("0801"));
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(WitsDialogTest, RefusedBoxesAreNamedAndNothingChanges)
{
    // Each case makes one box wrong and gives the exact text expected. The third shows that only
    // the leading code is judged and quoted: "01a8 bit" is reported as "01a8".
    const struct {
        const char *name;
        std::function<void(WitsLevel0Settings &)> edit;
        const char *message;
    } cases[] = {
        {"a code of three digits", [](WitsLevel0Settings &d) { d.itemBox(2)->setEditText(QStringLiteral("108")); },
         "Row 2 (P2): \"108\" is not an item code: four digits, record type 01 to 99, item number 01 to 99."},
        {"item number 00", [](WitsLevel0Settings &d) { d.itemBox(3)->setEditText(QStringLiteral("0100")); },
         "Row 3 (P3): \"0100\" is not an item code: four digits, record type 01 to 99, item number 01 to 99."},
        {"letters", [](WitsLevel0Settings &d) { d.itemBox(1)->setEditText(QStringLiteral("01a8 bit")); },
         "Row 1 (P1): \"01a8\" is not an item code: four digits, record type 01 to 99, item number 01 to 99."},
        {"a port out of range",
         [](WitsLevel0Settings &d) {
             d.optTransport[1]->setChecked(true);
             d.txtPort->setText(QStringLiteral("70000"));
         },
         "The port must be a whole number from 1 to 65535, not \"70000\"."},
        {"a server on a host name",
         [](WitsLevel0Settings &d) {
             // The host rule tested here is the server's, so the server transport must be selected
             // before the name is typed.
             d.optTransport[2]->setChecked(true);
             d.txtHost->setText(QStringLiteral("mudlogger"));
         },
         "The server listens on an IP address of this computer, not \"mudlogger\"."},
        {"a null value that is no number", [](WitsLevel0Settings &d) { d.txtNull->setText(QStringLiteral("-999,25")); },
         "The null value must be a number, not \"-999,25\"."},
        {"a hold time below 0", [](WitsLevel0Settings &d) { d.txtHold->setText(QStringLiteral("-1")); },
         "The hold time must be a whole number of seconds from 0 to 86400, not \"-1\"."},
        {"record type 0 making the readings", [](WitsLevel0Settings &d) { d.txtReadingRecord->setText(QStringLiteral("0")); },
         "The record type that makes a reading must be a whole number from 1 to 99, not \"0\"."},
        {"a heartbeat without a period",
         [](WitsLevel0Settings &d) {
             // The heartbeat is switched on and has a text, leaving the period of 0, below the
             // minimum of 1, as the only thing to refuse.
             d.chkHeartbeat->setChecked(true);
             d.txtHeartbeat->setText(QStringLiteral("0101X"));
             d.txtHeartbeatSeconds->setText(QStringLiteral("0"));
         },
         "The heartbeat interval must be a whole number of seconds from 1 to 3600, not \"0\"."},
    };
    // SetUp does not assign this one; the check in the loop needs a known value to compare with.
    gWitsReadingRecord = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the messages of the case before, so that the count of 1 below belongs to this case
        // alone.
        dialogs->clear();
        const int result = open([&](WitsLevel0Settings &d) {
            c.edit(d);
            // The answer must be queued before the click, because the message box opens while
            // click() is still running.
            dialogs->answerMsgBox(Dialogs::vbOK);
            d.Command1->click();
            EXPECT_TRUE(d.isVisible() || d.result() != QDialog::Accepted);
            // A refused O.K. leaves the dialog open, so Command2 closes it, which gives the
            // Rejected result expected below.
            d.Command2->click();
        });
        EXPECT_EQ(result, QDialog::Rejected);
        // ASSERT rather than EXPECT, since the next line reads element 0 and must not run on an
        // empty list. A failure here ends the whole test, so the remaining cases are not run.
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_EQ(dialogs->messages()[0], QString::fromUtf8(c.message));
        EXPECT_EQ(gWitsTransport, Wits::Serial);
        EXPECT_EQ(gWitsPort, 5000);
        EXPECT_EQ(gWitsNullValue, QStringLiteral("-999.25"));
        EXPECT_EQ(gWitsHoldSeconds, 10);
        EXPECT_EQ(gWitsReadingRecord, 1);
        EXPECT_EQ(gWitsHeartbeatSeconds, 0);
        EXPECT_EQ(gWitsItem[1], QStringLiteral("0108"));
        // The globals are not set again between cases, so a value that slipped through in one case
        // would also show up in the next.
        EXPECT_EQ(gWitsItem[2], QString());
    }
}

TEST_F(WitsDialogTest, TheSettingsLiveInTheSettingsFileBesideTheProtocolSettings)
{
    gProtocol = ProtocolName::WitsLevel0;
    gWitsTransport = Wits::TcpClient;
    gWitsHost = QStringLiteral("10.0.0.7");
    gWitsPort = 6001;
    gWitsNullValue = QStringLiteral("-9999");
    gWitsHoldSeconds = 20;
    gWitsHeartbeatText = QStringLiteral("0101KORA");
    gWitsHeartbeatSeconds = 30;
    gWitsReadingRecord = 8;
    gWitsItem[2] = QStringLiteral("0121");
    General::SaveSettings();
    // Reads the store directly, to pin the section and key names as well as the values. Settings
    // of the connection sit under "Protocol", while an item code sits in its parameter's own
    // section, here "Parameter2".
    EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData")), QStringLiteral("WITS Level 0"));
    EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("WitsHost")), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Parameter2"), QStringLiteral("WitsItem")), QStringLiteral("0121"));
    // Wipes the globals so that the values checked after LoadSettings can only have come from the
    // store; the empty item on the next line proves that the wipe took effect.
    General::resetGlobals();
    EXPECT_EQ(gWitsItem[2], QString());
    General::LoadSettings();
    EXPECT_EQ(gProtocol, ProtocolName::WitsLevel0);
    EXPECT_EQ(gWitsTransport, Wits::TcpClient);
    EXPECT_EQ(gWitsHost, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(gWitsPort, 6001);
    EXPECT_EQ(gWitsNullValue, QStringLiteral("-9999"));
    EXPECT_EQ(gWitsHoldSeconds, 20);
    EXPECT_EQ(gWitsHeartbeatText, QStringLiteral("0101KORA"));
    EXPECT_EQ(gWitsHeartbeatSeconds, 30);
    EXPECT_EQ(gWitsReadingRecord, 8);
    // This code was set in SetUp, not in the test, and has to survive the round trip beside the
    // item of parameter 2.
    EXPECT_EQ(gWitsItem[1], QStringLiteral("0108"));
    EXPECT_EQ(gWitsItem[2], QStringLiteral("0121"));
}
