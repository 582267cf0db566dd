// The Modbus settings window: what it opens with, what O.K. stores (the connection keys and each
// parameter's register in its device string), a refused host, and Cancel; looked at in English
// and Russian.

#include "drivers/modbusregister.h"
#include "drivers/modbussettings.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace testing_kora;

namespace {

// Drives the Modbus settings dialog through its own widgets and compares the outcome with the
// globals it reads on opening and writes on O.K. The fixture refills those globals before each
// test: the connection values and four parameters whose CommandString holds a register as text,
// such as "HR 100 float32 BA". A test adjusts the globals first, because the dialog takes its
// values from them when it is built, then edits widgets, clicks Command1 and looks at result() and
// the globals. Answers to message boxes are scripted before the click that raises them. Each test
// runs once per language.
class ModbusSettingsTest : public KoraTest, public ::testing::WithParamInterface<const char *> {
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }
    void SetUp() override
    {
        KoraTest::SetUp();
        gNumberOfParameters = 4;
        const char *names[] = {"Hook load", "Standpipe", "Depth", "Pump on"};
        const char *registers[] = {"HR 100 float32 BA", "IR 7 int16", "", "CO 12"};
        // gParameters is filled from 1 while the two local arrays start at 0. The dialog's rows
        // also start at 0, so gParameters[1] "Hook load" is row 0 in the tests.
        for (int i = 1; i <= 4; ++i) {
            gParameters[i].name = QString::fromLatin1(names[i - 1]);
            gParameters[i].CommandString = QString::fromLatin1(registers[i - 1]);
        }
        gProtocol = ProtocolName::ModbusTcp;
        gModbusHost = QStringLiteral("10.1.2.3");
        gModbusPort = 1502;
        gModbusUnitId = 17;
        gPortNumber = 2;
        gBaudRate = 19200;
        gParity = QStringLiteral("E");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
    }
};

TEST_P(ModbusSettingsTest, OpensWithTheSettingsAndOkStoresThem)
{
    const BuiltTexts texts(language());
    ModbusSettings d;
    d.resize(1000, 420);
    d.show();
    ASSERT_TRUE(WaitLaidOut(d));
    EXPECT_TRUE(KeepPicture(d, language(), QStringLiteral("ModbusSettings-tcp")));
    EXPECT_EQ(d.txtHost->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(d.spnPort->value(), 1502);
    EXPECT_EQ(d.spnUnit->value(), 17);
    ASSERT_EQ(d.grdRegisters->rowCount(), 4);
    EXPECT_EQ(d.grdRegisters->item(1, 0)->text(), QStringLiteral("Standpipe"));
    // The combo boxes are compared by index with the enum values, so their entries must stand in
    // the enum's order. Reordering either side breaks these checks and the setCurrentIndex calls
    // further down.
    EXPECT_EQ(d.cmbKind[0]->currentIndex(), int(Modbus::Kind::HoldingRegister));
    EXPECT_EQ(d.spnAddress[0]->value(), 100);
    EXPECT_EQ(d.cmbType[0]->currentIndex(), int(Modbus::Type::Float32));
    EXPECT_EQ(d.cmbOrder[0]->currentIndex(), int(Modbus::WordOrder::BA));
    // A coil has no data type or word order to choose; a 16-bit value no word order.
    EXPECT_FALSE(d.cmbType[3]->isEnabled());
    EXPECT_FALSE(d.cmbOrder[1]->isEnabled());
    // The parameter without a register opens at the holding register of its position.
    EXPECT_EQ(d.spnAddress[2]->value(), 2);

    d.txtHost->setText(QStringLiteral(" plc-7.rig "));
    d.spnUnit->setValue(3);
    d.cmbKind[2]->setCurrentIndex(int(Modbus::Kind::InputRegister));
    // The word order of this row is left alone, so the "AB" in the expected "IR 40 int32 AB" is
    // what the box already held.
    d.spnAddress[2]->setValue(40);
    d.cmbType[2]->setCurrentIndex(int(Modbus::Type::Int32));
    EXPECT_TRUE(d.cmbOrder[2]->isEnabled());
    QTest::mouseClick(d.Command1, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(gModbusHost, QStringLiteral("plc-7.rig"));
    EXPECT_EQ(gModbusUnitId, 3);
    const QString want[] = {QStringLiteral("HR 100 float32 BA"), QStringLiteral("IR 7 int16"), QStringLiteral("IR 40 int32 AB"),
                            QStringLiteral("CO 12")};
    // Parameters 1, 2 and 4 were not edited, yet O.K. must leave exactly the same text: reading a
    // register and writing it back may not change its form.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(gParameters[i].CommandString, want[i - 1]) << i;
}

TEST_P(ModbusSettingsTest, AnEmptyHostOrARegisterPastTheLastAddressIsRefusedAndChangesNothing)
{
    const BuiltTexts texts(language());
    const std::vector<QString> before = {gParameters[1].CommandString, gParameters[2].CommandString};
    {
        // The second dialog below opens with a valid host again because this refused O.K. left
        // gModbusHost alone. Its refusal can therefore come from the register and not from the
        // host.
        ModbusSettings d;
        d.txtHost->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    {
        ModbusSettings d;
        d.spnAddress[0]->setValue(65535); // a float there would need address 65536
        // A unit of 9 is acceptable by itself. It is set to show that one bad row holds back the
        // good changes too: gModbusUnitId must still be 17 at the end.
        d.spnUnit->setValue(9);
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        EXPECT_NE(d.result(), QDialog::Accepted);
        const QStringList shown = dialogs->messages();
        // The messages add up over the whole test: the first belongs to the empty host, the second
        // to the register. The ASSERT also guards the access to shown[1].
        ASSERT_EQ(shown.size(), 2);
        EXPECT_TRUE(shown[1].contains(QStringLiteral("Hook load"))) << shown[1].toStdString();
    }
    EXPECT_EQ(gModbusHost, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(gModbusUnitId, 17);
    EXPECT_EQ(gParameters[1].CommandString, before[0]);
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_P(ModbusSettingsTest, RtuShowsTheSerialSettingsInPlaceOfTheHost)
{
    const BuiltTexts texts(language());
    gProtocol = ProtocolName::ModbusRtu;
    ModbusSettings d;
    d.resize(1000, 420);
    d.show();
    ASSERT_TRUE(WaitLaidOut(d));
    EXPECT_TRUE(KeepPicture(d, language(), QStringLiteral("ModbusSettings-rtu")));
    EXPECT_FALSE(d.txtHost->isVisible());
    EXPECT_TRUE(d.lblSerial->isVisible());
    EXPECT_EQ(d.lblSerial->text(), QStringLiteral("COM2  19200,E,8,1"));
    d.txtHost->clear(); // no host needed
    QTest::mouseClick(d.Command1, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The emptied box must not reach the global, so the TCP host is still there when the protocol
    // is changed back.
    EXPECT_EQ(gModbusHost, QStringLiteral("10.1.2.3"));
}

TEST_P(ModbusSettingsTest, WiderTypesByteOrdersAndAUnitPerRowAreStoredAndOpenAgain)
{
    const BuiltTexts texts(language());
    gParameters[4].CommandString = QStringLiteral("CO 12 unit 4");
    {
        ModbusSettings d;
        EXPECT_EQ(d.spnRowUnit[0]->value(), -1); // the unit id above
        EXPECT_EQ(d.spnRowUnit[3]->value(), 4);
        d.cmbType[1]->setCurrentIndex(int(Modbus::Type::UInt32));
        EXPECT_TRUE(d.cmbOrder[1]->isEnabled());
        d.cmbOrder[1]->setCurrentIndex(int(Modbus::WordOrder::BADC));
        d.spnRowUnit[1]->setValue(5);
        // The kind is untouched and stays HR. A float64 takes four 16-bit registers, 200 to 203,
        // which keeps clear of row 0 at 100 to 101, so no overlap question is expected.
        d.spnAddress[2]->setValue(200);
        d.cmbType[2]->setCurrentIndex(int(Modbus::Type::Float64));
        d.cmbOrder[2]->setCurrentIndex(int(Modbus::WordOrder::DCBA));
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    const QString want[] = {QStringLiteral("HR 100 float32 BA"), QStringLiteral("IR 7 uint32 BADC unit 5"),
                            QStringLiteral("HR 200 float64 DCBA"), QStringLiteral("CO 12 unit 4")};
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(gParameters[i].CommandString, want[i - 1]) << i;
    // Built from the strings the first dialog stored, so these checks cover reading back the newer
    // types, orders and units.
    ModbusSettings again;
    EXPECT_EQ(again.cmbType[2]->currentIndex(), int(Modbus::Type::Float64));
    EXPECT_EQ(again.cmbOrder[2]->currentIndex(), int(Modbus::WordOrder::DCBA));
    EXPECT_EQ(again.spnRowUnit[1]->value(), 5);
    EXPECT_TRUE(dialogs->allAnswered());
}

// Rows that read the same register are named, row and register, before anything is stored; the
// user may keep them or go back to the grid.
TEST_P(ModbusSettingsTest, OverlappingRegistersAreNamedBeforeTheyAreStored)
{
    const BuiltTexts texts(language());
    // Two rows clash when kind and unit agree and their address ranges meet. Row 2 is an int16 of
    // one register, so 101 lies inside 100..101 and 102 does not. Unit 17 equals gModbusUnitId,
    // which row 1 uses through its -1, so giving it by number still clashes.
    const struct {
        const char *what;
        int address2;   // row 2's address (row 1 reads HR 100..101)
        int kind2;      // row 2's kind
        int unit2;      // row 2's unit, -1 the one above
        int answer;     // 0: no question expected
        bool stored;
    } cases[] = {
        {"the float's second word", 101, int(Modbus::Kind::HoldingRegister), -1, Dialogs::vbNo, false},
        {"kept as they are", 101, int(Modbus::Kind::HoldingRegister), -1, Dialogs::vbYes, true},
        {"the same first word", 100, int(Modbus::Kind::HoldingRegister), -1, Dialogs::vbNo, false},
        {"the word after the float", 102, int(Modbus::Kind::HoldingRegister), -1, 0, true},
        {"another kind", 101, int(Modbus::Kind::InputRegister), -1, 0, true},
        {"another unit", 101, int(Modbus::Kind::HoldingRegister), 5, 0, true},
        {"the unit above given by number", 101, int(Modbus::Kind::HoldingRegister), 17, Dialogs::vbNo, false},
    };
    for (const auto &c : cases) {
        // A case that is stored leaves a new register here. Without this reset the next refused
        // case would fail its comparison with "IR 7 int16".
        gParameters[2].CommandString = QStringLiteral("IR 7 int16");
        ModbusSettings d;
        d.cmbKind[1]->setCurrentIndex(c.kind2);
        d.spnAddress[1]->setValue(c.address2);
        d.spnRowUnit[1]->setValue(c.unit2);
        if (c.answer)
            dialogs->answerMsgBox(c.answer);
        // Messages of earlier cases stay in the list, so the count before the click marks where
        // this case's own begin.
        const qsizetype before = dialogs->messages().size();
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        EXPECT_EQ(d.result() == QDialog::Accepted, c.stored) << c.what;
        const QStringList shown = dialogs->messages().mid(before);
        ASSERT_EQ(shown.size(), c.answer ? 1 : 0) << c.what;
        if (c.answer) {
            EXPECT_TRUE(shown[0].contains(QStringLiteral("Hook load")) && shown[0].contains(QStringLiteral("Standpipe")) &&
                        shown[0].contains(QStringLiteral("HR 100 float32 BA")) && shown[0].contains(QStringLiteral("HR %1").arg(c.address2)))
                << c.what << ": " << shown[0].toStdString();
        }
        // None of the cases sets address 7, so the old text survives exactly when nothing was
        // stored.
        EXPECT_EQ(gParameters[2].CommandString == QStringLiteral("IR 7 int16"), !c.stored) << c.what;
    }
    EXPECT_TRUE(dialogs->allAnswered());
}

INSTANTIATE_TEST_SUITE_P(Languages, ModbusSettingsTest, ::testing::Values("English", "Russian"));

} // namespace
