// Choosing the serial device in the serial settings dialog: the computer's devices with what they
// are, the lasting by-id name kept as the port's device on O.K., devices the user may not open
// with the reason, and the dialog whole on a 1280x800 screen whatever protocol is chosen.

#include "drivers/datalink.h"
#include "drivers/hardwaresettings.h"
#include "drivers/savedsettings.h"
#include "platform/serialdevices.h"
#include "platform/serialpaths.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSerialPort>
#include <QTest>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace testing_kora;
using SerialDevices::Device;

namespace {

// A computer with two USB adapters, a built-in port and a modem port, two of them closed to the
// user; ptys are not listed by the system, so the list is given.
std::vector<Device> rigDevices()
{
    Device ftdi;
    ftdi.path = QStringLiteral("/dev/ttyUSB0");
    ftdi.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ftdi.description = QStringLiteral("FT232R USB UART");
    ftdi.manufacturer = QStringLiteral("FTDI");
    ftdi.serialNumber = QStringLiteral("A50285BI");
    ftdi.group = QStringLiteral("dialout");
    Device acm;
    acm.path = QStringLiteral("/dev/ttyACM0");
    acm.byId = QStringLiteral("/dev/serial/by-id/usb-Rig_Sensors_Depth_Encoder_0042-if00");
    acm.description = QStringLiteral("Depth Encoder");
    acm.manufacturer = QStringLiteral("Rig Sensors");
    acm.serialNumber = QStringLiteral("0042");
    acm.mayOpen = false;
    acm.group = QStringLiteral("dialout");
    Device builtIn;
    builtIn.path = QStringLiteral("/dev/ttyS0");
    builtIn.mayOpen = false;
    builtIn.group = QStringLiteral("dialout");
    Device other;
    other.path = QStringLiteral("/dev/ttyS4");
    other.mayOpen = false;
    other.group = QStringLiteral("root");
    return {ftdi, acm, builtIn, other};
}

void pick(QComboBox *list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

QStringList rows(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

class SerialDevicesTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        gSavedSettings.ReDim(0, 0);
        gComPortValid.ReDim(0, 16);
        gComPortValid[1] = gComPortValid[3] = true;
        gPortNumber = 3;
        gBaudRate = 9600;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        gSamplingRate = 1.0 / 86400.0;
        gTimeOut = 5;
        gSensitivityCriterion = 20;
        gNumberOfParameters = 3;
        gProtocol = ProtocolName::Formatted;
        SerialDevices::Install({&rigDevices});
    }
    void TearDown() override
    {
        SerialDevices::Reset();
        KoraTest::TearDown();
    }
};

} // namespace

// Each line names the device by its lasting name with what it is; one the user may not open says
// so, and the reason and the remedy stand under the list, once per group.
TEST_F(SerialDevicesTest, DescribesEachDeviceAndWhyItIsClosed)
{
    const std::vector<Device> d = rigDevices();
    EXPECT_EQ(SerialDevices::Describe(d[0]), QStringLiteral("/dev/ttyUSB0 (FT232R USB UART, FTDI, A50285BI)"));
    EXPECT_EQ(SerialDevices::Describe(d[1]), QStringLiteral("/dev/ttyACM0 (Depth Encoder, Rig Sensors, 0042) - may not be opened by you"));
    EXPECT_EQ(SerialDevices::Describe(d[2]), QStringLiteral("/dev/ttyS0 - may not be opened by you"));
    const QStringList why = SerialDevices::WhyNotOpen(d);
    ASSERT_EQ(why.size(), 2) << why.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(why[0].startsWith(QStringLiteral("You may not open /dev/ttyACM0, /dev/ttyS0: only members of the group \"dialout\" may.")))
        << why[0].toStdString();
    EXPECT_TRUE(why[0].contains(QStringLiteral("sudo adduser ")));
    EXPECT_EQ(why[1], QStringLiteral("You may not open /dev/ttyS4. Ask the computer's administrator for access."));
    EXPECT_TRUE(SerialDevices::WhyNotOpen({d[0]}).isEmpty());

    // The port check's lines: each valid port's device, then the others.
    const QString box = SerialDevices::PortsAndDevices(
        {{1, d[0].byId}, {2, QStringLiteral("/dev/ttyS0")}, {3, QStringLiteral("/tmp/pty7")}}, d);
    const QStringList lines = box.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 8) << box.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral(" Com1 = /dev/ttyUSB0 (FT232R USB UART, FTDI, A50285BI), kept as ") + d[0].byId);
    EXPECT_EQ(lines[1], QStringLiteral(" Com2 = /dev/ttyS0 - may not be opened by you"));
    EXPECT_EQ(lines[2], QStringLiteral(" Com3 = /tmp/pty7"));
    EXPECT_EQ(lines.mid(3, 4), (QStringList{QString(), QStringLiteral("Other serial devices of this computer:"),
                                            SerialDevices::Describe(d[1]), SerialDevices::Describe(d[3])}))
        << "a port's device is not listed again";
    EXPECT_TRUE(box.endsWith(why[1]));
    // No valid port, as for a user outside the group: the devices are still there, with the reason.
    const QString closed = SerialDevices::PortsAndDevices({}, d);
    EXPECT_TRUE(closed.startsWith(QStringLiteral("Serial devices of this computer:\n") + SerialDevices::Describe(d[0])));
    EXPECT_TRUE(closed.contains(why[0]));
    EXPECT_EQ(SerialDevices::PortsAndDevices({}, {}), QStringLiteral("No serial device was found on this computer."));
}

// Access is checked as an open would check it, without opening the device.
TEST_F(SerialDevicesTest, AccessFollowsTheFilesModeAndGroup)
{
    const QString file = config->path() + QStringLiteral("/ttyFake");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(SerialDevices::AccessOf(file).mayOpen);
    EXPECT_FALSE(SerialDevices::AccessOf(file).group.isEmpty());
    {
        DeviceWithoutAccess closed(file);
        EXPECT_FALSE(SerialDevices::AccessOf(file).mayOpen);
    }
    EXPECT_TRUE(SerialDevices::AccessOf(file).mayOpen);
    EXPECT_FALSE(SerialDevices::AccessOf(config->path() + QStringLiteral("/none")).mayOpen);
}

// A device plugged in again keeps its by-id link: the links are read by what they lead to, and a
// link whose device is gone is left out. The system's own list names existing devices.
TEST_F(SerialDevicesTest, ByIdLinksNameTheirDevices)
{
    const QString dev = config->path() + QStringLiteral("/dev");
    const QString ids = config->path() + QStringLiteral("/by-id");
    ASSERT_TRUE(QDir().mkpath(dev) && QDir().mkpath(ids));
    for (const char *name : {"ttyUSB0", "ttyACM0"}) {
        QFile f(dev + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Link {
        const char *name, *target;
    } links[] = {{"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../dev/ttyUSB0"},
                 {"usb-Rig_Sensors_Depth_Encoder_0042-if00", "../dev/ttyACM0"},
                 {"usb-Unplugged_0001-if00-port0", "../dev/ttyUSB9"}};
    for (const Link &l : links)
        ASSERT_TRUE(QFile::link(QLatin1String(l.target), ids + QLatin1Char('/') + QLatin1String(l.name)));
    const QHash<QString, QString> byId = SerialDevices::ByIdNames(ids);
    EXPECT_EQ(byId, (QHash<QString, QString>{
                        {QFileInfo(dev + QStringLiteral("/ttyUSB0")).canonicalFilePath(), ids + QStringLiteral("/") + QLatin1String(links[0].name)},
                        {QFileInfo(dev + QStringLiteral("/ttyACM0")).canonicalFilePath(), ids + QStringLiteral("/") + QLatin1String(links[1].name)}}));
    EXPECT_TRUE(SerialDevices::ByIdNames(config->path() + QStringLiteral("/none")).isEmpty());

    for (const Device &d : SerialDevices::SystemDevices()) {
        SCOPED_TRACE(d.path.toStdString());
        EXPECT_TRUE(QFileInfo::exists(d.path));
        EXPECT_EQ(d.mayOpen, SerialDevices::AccessOf(d.path).mayOpen);
        if (!d.byId.isEmpty()) {
            EXPECT_EQ(QFileInfo(d.byId).canonicalFilePath(), QFileInfo(d.path).canonicalFilePath());
        }
    }
}

// The list shows the port's device as it is set now and the computer's devices; the one chosen
// is kept by its by-id name on O.K. for the port it was chosen for, and Cancel keeps nothing.
TEST_F(SerialDevicesTest, TheChosenDeviceBecomesThePortsDeviceOnOk)
{
    struct Case {
        const char *what;
        bool ok;
        QString com3, com1;
    } cases[] = {
        {"O.K.", true, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), QStringLiteral("/dev/ttyS0")},
        {"Cancel", false, QStringLiteral("/tmp/pty7"), QStringLiteral("/dev/ttyS0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SerialPaths::SetDevicePath(3, QStringLiteral("/tmp/pty7"));
        SerialPaths::SetDevicePath(1, QStringLiteral("/dev/ttyS0"));
        gPortNumber = 3;
        dialogs->answerModal([&](QDialog &d) {
            auto &h = dynamic_cast<HardwareSettings &>(d);
            const QStringList listed = rows(h.lstDevices);
            EXPECT_EQ(listed.size(), 5) << listed.join(QLatin1Char('\n')).toStdString();
            if (listed.size() != 5) {
                h.Command2->click();
                return h.result();
            }
            EXPECT_EQ(listed[0], QStringLiteral("/tmp/pty7"));
            EXPECT_EQ(h.lstDevices->currentRow(), 0) << "the port's device as set now";
            EXPECT_EQ(listed[1], QStringLiteral("/dev/ttyUSB0 (FT232R USB UART, FTDI, A50285BI)\n") + rigDevices()[0].byId);
            EXPECT_EQ(listed[3], QStringLiteral("/dev/ttyS0 - may not be opened by you"));
            EXPECT_TRUE(h.lblDeviceNote->text().contains(QStringLiteral("\"dialout\""))) << h.lblDeviceNote->text().toStdString();
            h.lstDevices->setCurrentRow(1);
            // Port 1 shows its own device, the built-in port, though the user may not open it.
            pick(h.cmbComPort, 0);
            EXPECT_EQ(gPortNumber, 1);
            EXPECT_EQ(h.lstDevices->currentItem()->text(), QStringLiteral("/dev/ttyS0 - may not be opened by you"));
            pick(h.cmbComPort, 1);
            EXPECT_EQ(h.lstDevices->currentRow(), 1) << "port 3 keeps the device chosen for it";
            (c.ok ? h.Command1 : h.Command2)->click();
            return h.result();
        });
        if (c.ok)
            dialogs->answerModal([](QDialog &d) {
                d.reject();
                return int(QDialog::Rejected);
            }); // the line format
        HardwareSettings dialog;
        Dialogs::ShowModal(dialog);
        EXPECT_EQ(SerialPaths::DevicePath(3), c.com3);
        EXPECT_EQ(SerialPaths::DevicePath(1), c.com1);
    }
    // Kept by its by-id name, the device is found again by it, and by its path.
    for (const QString &kept : {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), QStringLiteral("/dev/ttyUSB0")}) {
        SerialPaths::SetDevicePath(3, kept);
        gPortNumber = 3;
        dialogs->answerModal([&](QDialog &d) {
            auto &h = dynamic_cast<HardwareSettings &>(d);
            EXPECT_EQ(h.lstDevices->count(), 4) << "no row of its own";
            EXPECT_EQ(h.lstDevices->currentRow(), 0) << kept.toStdString();
            h.Command2->click();
            return h.result();
        });
        HardwareSettings dialog;
        Dialogs::ShowModal(dialog);
        EXPECT_EQ(SerialPaths::DevicePath(3), kept);
    }
}

// A device the computer does not list, such as a pty, is typed by its path: checked to be a
// character device, listed and chosen, and kept as the port's device on O.K.; a path that is no
// device is refused with the reason, and nothing is kept. Enter in the box takes the device
// without pressing O.K.; O.K. takes one typed and not yet taken.
TEST_F(SerialDevicesTest, ADeviceTheComputerDoesNotListIsTypedByItsPath)
{
    PtyPair line;
    ASSERT_TRUE(line.start());
    // The pty as the user finds it, under /dev/pts.
    const QString pty = QFileInfo(line.programEnd()).canonicalFilePath();
    ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/pts/"))) << pty.toStdString();
    const QString plainFile = config->path() + QStringLiteral("/ttyNotADevice");
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    enum class How { Use, Enter, Ok };
    struct Case {
        QString typed;
        How how;
        const char *refusal; // empty: taken
    } cases[] = {
        {QStringLiteral("pts/3"), How::Use, "is not the full path of a device"},
        {QStringLiteral("/dev/pts/999999"), How::Enter, "There is no device /dev/pts/999999."},
        {plainFile, How::Use, "is not a serial device"},
        {QStringLiteral("/dev"), How::Ok, "/dev is not a serial device"},
        {QStringLiteral("  ") + pty + QStringLiteral(" "), How::Use, ""},
        {pty, How::Enter, ""},
        {pty, How::Ok, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.how == How::Use ? " Use" : c.how == How::Enter ? " Enter" : " O.K."));
        SerialPaths::SetDevicePath(3, QStringLiteral("/dev/ttyS2"));
        gPortNumber = 3;
        dialogs->clear();
        const bool taken = *c.refusal == 0;
        dialogs->answerModal([&](QDialog &d) {
            auto &h = dynamic_cast<HardwareSettings &>(d);
            h.txtDevicePath->setText(c.typed);
            if (c.how == How::Use)
                h.cmdDevicePath->click();
            else if (c.how == How::Enter)
                QTest::keyClick(h.txtDevicePath, Qt::Key_Return);
            else
                h.Command1->click();
            if (!taken || c.how != How::Ok) {
                EXPECT_TRUE(h.isVisible()) << "the dialog stays open";
                // Refused: the box keeps the text to be put right; taken: the list shows it, chosen.
                EXPECT_EQ(h.txtDevicePath->text(), taken ? QString() : c.typed);
                if (taken) {
                    EXPECT_NE(h.lstDevices->currentItem(), nullptr);
                    if (h.lstDevices->currentItem()) {
                        EXPECT_EQ(h.lstDevices->currentItem()->text(), pty);
                    }
                }
                // Given up: O.K. goes on with the port's device as it was.
                h.txtDevicePath->clear();
                h.Command1->click();
            }
            return h.result();
        });
        if (!taken)
            dialogs->answerMsgBox(Dialogs::vbOK);
        // The protocol's line format follows O.K.
        dialogs->answerModal([](QDialog &d) {
            d.reject();
            return int(QDialog::Rejected);
        });
        HardwareSettings dialog;
        Dialogs::ShowModal(dialog);
        if (taken) {
            EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(SerialPaths::DevicePath(3), pty);
        } else {
            ASSERT_EQ(dialogs->messages().size(), 1);
            EXPECT_TRUE(dialogs->messages()[0].contains(QString::fromUtf8(c.refusal))) << dialogs->messages()[0].toStdString();
            EXPECT_EQ(dialogs->shown()[1].kind, QStringLiteral("msgbox"));
            EXPECT_EQ(dialogs->shown()[1].title, QStringLiteral("Edit Hardware Settings"));
            // O.K. after the refusal went on with the device the port had.
            EXPECT_EQ(SerialPaths::DevicePath(3), QStringLiteral("/dev/ttyS2"));
        }
    }

    // The device kept is the line: what the other end sends arrives.
    QSerialPort port(SerialPaths::DevicePath(3));
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    QFile device(line.deviceEnd());
    ASSERT_TRUE(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    device.write("12.5,3.0\r\n");
    QByteArray got;
    EXPECT_TRUE(Wait::Until([&] {
        got += port.readAll();
        return got.contains('\n');
    }, 5000));
    EXPECT_EQ(got, QByteArray("12.5,3.0\r\n"));

    // Opened again, the list shows the typed device as the port's own, chosen.
    dialogs->answerModal([&](QDialog &d) {
        auto &h = dynamic_cast<HardwareSettings &>(d);
        EXPECT_EQ(h.lstDevices->item(0)->text(), pty);
        EXPECT_EQ(h.lstDevices->currentRow(), 0);
        h.Command2->click();
        return h.result();
    });
    HardwareSettings again;
    Dialogs::ShowModal(again);
}

class SerialDialogScreenTest : public SerialDevicesTest, public ::testing::WithParamInterface<const char *> {};

// On the rig computer's 1280x800 screen the dialog stays whole and its buttons in reach, however
// often the protocol changes between a network and a serial one, in both languages.
TEST_P(SerialDialogScreenTest, StaysOnTheScreenAfterEveryProtocolSwitch)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    QScreen *rig = nullptr;
    for (QScreen *s : QGuiApplication::screens())
        if (s->size() == QSize(1280, 800))
            rig = s;
    ASSERT_NE(rig, nullptr) << "the rig screen (tests/mainwindow/screens.json)";
    const QRect free = rig->availableGeometry();
    gProtocol = ProtocolName::ModbusTcp;
    HardwareSettings h;
    h.setScreen(rig);
    h.show();
    ASSERT_TRUE(WaitLaidOut(h));
    EXPECT_TRUE(KeepPicture(h, language, QStringLiteral("HardwareSettings-ModbusTcp")));
    const auto index = [](const QString &p) { return int(ProtocolName::Offered().indexOf(p)); };
    const QString sequence[] = {ProtocolName::Formatted, ProtocolName::ModbusTcp, ProtocolName::ModbusRtu, ProtocolName::EzTrend,
                                ProtocolName::SentWhenRequested, ProtocolName::ModbusTcp, ProtocolName::AnySerial};
    for (const QString &p : sequence) {
        SCOPED_TRACE(p.toStdString());
        pick(h.Combo3, index(p));
        ASSERT_TRUE(WaitLaidOut(h));
        const QRect frame = h.frameGeometry();
        EXPECT_LE(frame.height(), 800);
        EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        for (QPushButton *b : {h.Command1, h.Command2})
            EXPECT_TRUE(free.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))) << b->objectName().toStdString();
    }
    EXPECT_TRUE(KeepPicture(h, language, QStringLiteral("HardwareSettings-devices")));
    h.hide();
}

INSTANTIATE_TEST_SUITE_P(Languages, SerialDialogScreenTest, ::testing::Values("English", "Russian"));
