/*
 * Shows the WITS link settings for editing and stores them in the global settings on O.K. The
 * constructor only builds the controls; Form_Load must follow it to fill them from the globals and
 * to create the item boxes. Command1_Click then checks all entries first and writes the globals
 * only when every check has passed, so a refused entry leaves the old settings whole.
 */
#include "witslevel0.h"

#include "dialogsupport.h"
#include "witsitems.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kWitsCaption = QStringLiteral("WITS Level 0");

} // namespace

WitsLevel0Settings::WitsLevel0Settings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WitsLevel0"));
    Help::InstallF1(this, 1440);
    setWindowTitle(getmsg(kWitsCaption, 26080));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *link = new QGroupBox(getmsg(QStringLiteral("Records come in"), 26060), this);
    auto *linkLay = new QGridLayout(link);
    // The order matters: Form_Load uses the stored transport number as an index into these
    // buttons, so it must agree with the numbers Wits gives to serial, client and server.
    const std::pair<const char *, int> transports[3] = {{"over the serial port of the port settings", 26061},
                                                          {"as TCP client of a host and port", 26062},
                                                          {"as TCP server on a port", 26063}};
    for (int i = 0; i < 3; ++i) {
        optTransport[std::size_t(i)] = new QRadioButton(getmsg(QString::fromLatin1(transports[i].first), transports[i].second), link);
        optTransport[std::size_t(i)]->setObjectName(QStringLiteral("optTransport_%1").arg(i));
        linkLay->addWidget(optTransport[std::size_t(i)], i, 0, 1, 4);
        // None of the buttons is checked during construction, so showTransport does not run before
        // txtHost and txtPort exist.
        connect(optTransport[std::size_t(i)], &QRadioButton::toggled, this, [this] { showTransport(); });
    }
    txtHost = new QLineEdit(link);
    txtHost->setObjectName(QStringLiteral("txtHost"));
    txtPort = new QLineEdit(link);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    linkLay->addWidget(new QLabel(getmsg(QStringLiteral("Host or address"), 26064), link), 3, 0);
    linkLay->addWidget(txtHost, 3, 1);
    linkLay->addWidget(new QLabel(getmsg(QStringLiteral("Port"), 26065), link), 3, 2);
    linkLay->addWidget(txtPort, 3, 3);

    auto *values = new QGroupBox(getmsg(QStringLiteral("Values"), 26082), this);
    auto *valuesLay = new QFormLayout(values);
    txtNull = new QLineEdit(values);
    txtNull->setObjectName(QStringLiteral("txtNull"));
    txtHold = new QLineEdit(values);
    txtHold->setObjectName(QStringLiteral("txtHold"));
    valuesLay->addRow(getmsg(QStringLiteral("Null value (no value)"), 26066), txtNull);
    valuesLay->addRow(getmsg(QStringLiteral("A missing item keeps its last value for (seconds)"), 26067), txtHold);
    txtReadingRecord = new QLineEdit(values);
    txtReadingRecord->setObjectName(QStringLiteral("txtReadingRecord"));
    valuesLay->addRow(getmsg(QStringLiteral("Record type that makes a reading"), 28010), txtReadingRecord);
    auto *otherRecords = new QLabel(getmsg(QStringLiteral("Items of records of other types update their parameters without making a reading."), 28011), values);
    otherRecords->setObjectName(QStringLiteral("lblOtherRecords"));
    otherRecords->setWordWrap(true);
    valuesLay->addRow(otherRecords);

    auto *beat = new QGroupBox(getmsg(QStringLiteral("Heartbeat record sent back"), 26083), this);
    auto *beatLay = new QFormLayout(beat);
    chkHeartbeat = new QCheckBox(getmsg(QStringLiteral("Send a heartbeat record"), 26068), beat);
    chkHeartbeat->setObjectName(QStringLiteral("chkHeartbeat"));
    txtHeartbeat = new QLineEdit(beat);
    txtHeartbeat->setObjectName(QStringLiteral("txtHeartbeat"));
    txtHeartbeatSeconds = new QLineEdit(beat);
    txtHeartbeatSeconds->setObjectName(QStringLiteral("txtHeartbeatSeconds"));
    beatLay->addRow(chkHeartbeat);
    beatLay->addRow(getmsg(QStringLiteral("Record line (item code and value)"), 26069), txtHeartbeat);
    beatLay->addRow(getmsg(QStringLiteral("Every (seconds)"), 26070), txtHeartbeatSeconds);
    // Acts only when the tick changes. Form_Load therefore sets the two boxes itself.
    connect(chkHeartbeat, &QCheckBox::toggled, this, [this](bool on) {
        txtHeartbeat->setEnabled(on);
        txtHeartbeatSeconds->setEnabled(on);
    });

    grdItems = WitsItems::ItemGrid(this, getmsg(QStringLiteral("Parameter"), 26071), getmsg(QStringLiteral("WITS item"), 26072));
    auto *mapLabel = new QLabel(getmsg(QStringLiteral("Item of each parameter (pick from record 1 or type a four-digit code)"), 26073), this);
    mapLabel->setWordWrap(true);

    QHBoxLayout *buttons = DialogSupport::OkCancelRow(this, Command1, Command2);
    Command1->setText(getmsg(QStringLiteral("O.K."), 26084));
    Command2->setText(getmsg(QStringLiteral("Cancel"), 26085));
    // Wide enough for a long negative null value, measured in the font each box really has.
    for (QLineEdit *box : {txtPort, txtNull, txtHold, txtReadingRecord, txtHeartbeatSeconds})
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("-99999.999")) + 12);
    auto *left = new QVBoxLayout;
    left->addWidget(link);
    left->addWidget(values);
    left->addWidget(beat);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(mapLabel);
    right->addWidget(grdItems, 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(columns, 1);
    lay->addLayout(buttons);
    resize(1040, 540);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { reject(); });
}

// Rows count from 1, as the parameters do. Any other number, or a call before Form_Load, gives
// null.
QComboBox *WitsLevel0Settings::itemBox(int i) const
{
    return i >= 1 && i <= int(m_items.size()) ? m_items[std::size_t(i - 1)] : nullptr;
}

// The serial port needs neither host nor port. The boxes are only disabled, so their text is still
// there when the user switches back.
void WitsLevel0Settings::showTransport()
{
    txtHost->setEnabled(!optTransport[0]->isChecked());
    txtPort->setEnabled(!optTransport[0]->isChecked());
}

void WitsLevel0Settings::Form_Load()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"), {
        [this] {
            // A stored number outside 0 to 2 would index past the three buttons, so it falls back
            // to 0, the serial port.
            const int t = gWitsTransport >= 0 && gWitsTransport <= 2 ? gWitsTransport : 0;
            optTransport[std::size_t(t)]->setChecked(true);
            showTransport();
            txtHost->setText(gWitsHost.isEmpty() ? Wits::kDefaultHost : gWitsHost);
            txtPort->setText(QString::number(gWitsPort > 0 ? gWitsPort : Wits::kDefaultPort));
            txtNull->setText(gWitsNullValue.isEmpty() ? Wits::kDefaultNullValue : gWitsNullValue);
            txtHold->setText(QString::number(gWitsHoldSeconds));
            txtReadingRecord->setText(QString::number(gWitsReadingRecord >= 1 && gWitsReadingRecord <= 99 ? gWitsReadingRecord : 1));
            // Switched off is stored as 0 seconds and an empty line, and either of them alone is
            // enough to show the box unticked.
            const bool beat = gWitsHeartbeatSeconds > 0 && !gWitsHeartbeatText.isEmpty();
            chkHeartbeat->setChecked(beat);
            txtHeartbeat->setText(gWitsHeartbeatText);
            // With the heartbeat off the stored interval is 0, which Command1_Click would refuse
            // once the box is ticked; 30 is offered instead.
            txtHeartbeatSeconds->setText(QString::number(gWitsHeartbeatSeconds > 0 ? gWitsHeartbeatSeconds : 30));
            // Needed besides the toggled handler: if the box was unticked and stays so, setChecked
            // sends no signal and the fields would remain enabled.
            txtHeartbeat->setEnabled(beat);
            txtHeartbeatSeconds->setEnabled(beat);
        },
        [this] {
            QStringList names, stored;
            // Parameters count from 1 and the lists from 0, so parameter 1 lands in row 0 of the
            // grid.
            for (int i = 1; i <= gNumberOfParameters; ++i) {
                names << QStringLiteral("%1. %2").arg(i).arg(gParameters[i].name);
                stored << gWitsItem[i];
            }
            m_items = WitsItems::FillItemGrid(grdItems, names, stored);
        },
        [this] { WindowPlace::CentreOnScreen(this); },
    });
}

void WitsLevel0Settings::Command1_Click()
{
    // Shows the message and puts the focus on the box at fault. It returns nothing, which lets
    // each check leave the handler with "return refuse(...)".
    const auto refuse = [](QWidget *box, const QString &text) {
        Dialogs::MsgBox(text, Dialogs::vbExclamation, getmsg(kWitsCaption, 26080));
        box->setFocus();
    };
    const bool network = !optTransport[0]->isChecked();
    // Read in every case but required only for a network transport, so a bad port does not hold up
    // a user of the serial port.
    const std::optional<int> port = WitsItems::WholeIn(txtPort, 1, 65535);
    if (network && !port)
        return refuse(txtPort, getmsg(QStringLiteral("The port must be a whole number from 1 to 65535, not \"%1\"."), 26075).arg(txtPort->text()));
    const QString host = txtHost->text().trimmed();
    if (network && host.isEmpty())
        return refuse(txtHost, getmsg(QStringLiteral("Type the host or address."), 26086));
    // A server listens on an address of this machine, which must be written as one.
    if (optTransport[2]->isChecked() && QHostAddress(host).isNull())
        return refuse(txtHost, getmsg(QStringLiteral("The server listens on an IP address of this computer, not \"%1\"."), 26079).arg(host));
    bool nullOk = false;
    txtNull->text().trimmed().toDouble(&nullOk);
    if (!nullOk)
        return refuse(txtNull, getmsg(QStringLiteral("The null value must be a number, not \"%1\"."), 26076).arg(txtNull->text()));
    const std::optional<int> hold = WitsItems::WholeIn(txtHold, 0, 86400);
    if (!hold)
        return refuse(txtHold, getmsg(QStringLiteral("The hold time must be a whole number of seconds from 0 to 86400, not \"%1\"."), 26077).arg(txtHold->text()));
    const std::optional<int> readingRecord = WitsItems::WholeIn(txtReadingRecord, 1, 99);
    if (!readingRecord)
        return refuse(txtReadingRecord,
                      getmsg(QStringLiteral("The record type that makes a reading must be a whole number from 1 to 99, not \"%1\"."), 28012)
                          .arg(txtReadingRecord->text()));
    // An unusable interval is an error only while the heartbeat is ticked. That check is also what
    // makes *beat valid further down.
    const std::optional<int> beat = WitsItems::WholeIn(txtHeartbeatSeconds, 1, 3600);
    if (chkHeartbeat->isChecked() && !beat)
        return refuse(txtHeartbeatSeconds,
                      getmsg(QStringLiteral("The heartbeat interval must be a whole number of seconds from 1 to 3600, not \"%1\"."), 26078)
                          .arg(txtHeartbeatSeconds->text()));
    if (chkHeartbeat->isChecked() && txtHeartbeat->text().trimmed().isEmpty())
        return refuse(txtHeartbeat, getmsg(QStringLiteral("Type the line the heartbeat record holds."), 26087));
    QStringList codes;
    for (int i = 1; i <= int(m_items.size()); ++i) {
        const QString typed = WitsItems::TypedCode(itemBox(i));
        // An empty box is allowed and means that the parameter has no item.
        if (!typed.isEmpty() && !Wits::ParseCode(typed)) {
            // Grid rows count from 0, so box i is in row i - 1. Selecting the cell shows the user
            // which row the message is about.
            grdItems->setCurrentCell(i - 1, 1);
            // The name and the typed text are filled in by one call of arg, so a "%" sequence
            // inside the name is not taken for a further placeholder.
            return refuse(itemBox(i), getmsg(QStringLiteral("Row %1 (%2): \"%3\" is not an item code: four digits, record type 01 to 99, item number 01 to 99."), 26074)
                                          .arg(i)
                                          .arg(gParameters[i].name, typed));
        }
        codes << typed;
    }
    // From here on nothing can be refused any more, so the settings change together.
    gWitsTransport = std::int16_t(optTransport[1]->isChecked() ? Wits::TcpClient : optTransport[2]->isChecked() ? Wits::TcpServer : Wits::Serial);
    // With the serial port the stored host and port are left alone, and a later change back to TCP
    // finds them again.
    if (network) {
        gWitsHost = host;
        gWitsPort = *port;
    }
    // Kept as typed and not as a converted number, so the user sees the same notation next time.
    gWitsNullValue = txtNull->text().trimmed();
    gWitsHoldSeconds = *hold;
    gWitsReadingRecord = std::int16_t(*readingRecord);
    // Unticking clears both the line and the interval, the state Form_Load reads as off. The line
    // typed earlier is not kept.
    gWitsHeartbeatText = chkHeartbeat->isChecked() ? txtHeartbeat->text().trimmed() : QString();
    gWitsHeartbeatSeconds = chkHeartbeat->isChecked() ? *beat : 0;
    // Back from the list's count from 0 to the parameters' count from 1: codes[0] belongs to
    // gWitsItem[1].
    for (int i = 1; i <= int(codes.size()); ++i)
        gWitsItem[i] = codes[i - 1];
    accept();
}
