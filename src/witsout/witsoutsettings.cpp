/*
 * Lets the user edit how readings are sent out as WITS records and shows, once a second, what the
 * running link is doing. The constructor only builds the widgets; Form_Load then fills them from
 * the gWitsOut settings and has to run before O.K. can mean anything. Command1_Click goes the
 * other way: it checks the boxes from top to bottom, stops at the first one refused, and writes
 * the settings only when none was. The link is only read here, through a const pointer, so new
 * settings reach it when the caller applies them.
 */
#include "witsoutsettings.h"

#include "witsoutlink.h"

#include "drivers/dialogsupport.h"
#include "drivers/witsitems.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/mscomm.h"
#include "platform/windowplace.h"
#include "settings/parameters.h"
#include "settings/translation.h"
#include "settings/wits.h"
#include "settings/witsout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace {

// Shared by the window title and the refusal messages, so both carry the same caption.
const QString kWitsOutCaption = QStringLiteral("WITS Level 0 out");

} // namespace

// Leaves m_items empty and the check boxes unticked. Until Form_Load has run, itemBox returns null
// for each row, and O.K. would store the output as switched off.
WitsOutSettings::WitsOutSettings(const WitsOut::Link *link, QWidget *parent) : QDialog(parent), m_link(link)
{
    setObjectName(QStringLiteral("WitsOutSettings"));
    Help::InstallF1(this, 1460);
    setWindowTitle(getmsg(kWitsOutCaption, 26106));
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so the dialog is left through O.K., Cancel or the keyboard.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    chkOn = new QCheckBox(getmsg(QStringLiteral("Send each reading as a WITS record"), 26107), this);
    chkOn->setObjectName(QStringLiteral("chkOn"));

    auto *serial = new QGroupBox(getmsg(QStringLiteral("Serial port"), 26108), this);
    auto *serialLay = new QFormLayout(serial);
    chkSerial = new QCheckBox(getmsg(QStringLiteral("Send on a serial port"), 26109), serial);
    chkSerial->setObjectName(QStringLiteral("chkSerial"));
    txtSerialPort = new QLineEdit(serial);
    txtSerialPort->setObjectName(QStringLiteral("txtSerialPort"));
    txtSerialSettings = new QLineEdit(serial);
    txtSerialSettings->setObjectName(QStringLiteral("txtSerialSettings"));
    serialLay->addRow(chkSerial);
    serialLay->addRow(getmsg(QStringLiteral("Port number (1 to 16)"), 26110), txtSerialPort);
    serialLay->addRow(getmsg(QStringLiteral("Speed, parity, data bits, stop bits"), 26111), txtSerialSettings);

    auto *tcp = new QGroupBox(getmsg(QStringLiteral("TCP"), 26112), this);
    auto *tcpLay = new QFormLayout(tcp);
    chkTcp = new QCheckBox(getmsg(QStringLiteral("Listen for receivers"), 26113), tcp);
    chkTcp->setObjectName(QStringLiteral("chkTcp"));
    txtListenHost = new QLineEdit(tcp);
    txtListenHost->setObjectName(QStringLiteral("txtListenHost"));
    txtListenPort = new QLineEdit(tcp);
    txtListenPort->setObjectName(QStringLiteral("txtListenPort"));
    tcpLay->addRow(chkTcp);
    tcpLay->addRow(getmsg(QStringLiteral("Address of this computer"), 26114), txtListenHost);
    tcpLay->addRow(getmsg(QStringLiteral("Port"), 26115), txtListenPort);

    auto *now = new QGroupBox(getmsg(QStringLiteral("Now"), 26116), this);
    auto *nowLay = new QVBoxLayout(now);
    lblListening = new QLabel(now);
    lblListening->setObjectName(QStringLiteral("lblListening"));
    lblListening->setWordWrap(true);
    lblCounts = new QLabel(now);
    lblCounts->setObjectName(QStringLiteral("lblCounts"));
    lblCounts->setWordWrap(true);
    lblLimit = new QLabel(now);
    lblLimit->setObjectName(QStringLiteral("lblLimit"));
    lblLimit->setWordWrap(true);
    // Hidden from the start, so that no empty line takes up room before showStatus first finds a
    // note to show.
    lblLimit->setVisible(false);
    nowLay->addWidget(lblListening);
    nowLay->addWidget(lblCounts);
    nowLay->addWidget(lblLimit);

    grdItems = WitsItems::ItemGrid(this, getmsg(QStringLiteral("Parameter"), 26117), getmsg(QStringLiteral("WITS item"), 26118));
    auto *mapLabel = new QLabel(getmsg(QStringLiteral("Item each parameter goes out as (empty: not sent; pick from record 1 or type a four-digit code)"), 26119), this);
    mapLabel->setWordWrap(true);

    // The row call sets Command1 and Command2, which are null until then; their texts and click
    // handlers have to come after it.
    QHBoxLayout *buttons = DialogSupport::OkCancelRow(this, Command1, Command2);
    Command1->setText(getmsg(QStringLiteral("O.K."), 26120));
    Command2->setText(getmsg(QStringLiteral("Cancel"), 26121));
    // Six digits is one more than the longest port, 65535, so a full number fits with room to
    // spare; the 16 pixels allow for the frame and margins.
    for (QLineEdit *box : {txtSerialPort, txtListenPort})
        box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("655350")) + 16);
    txtListenHost->setMinimumWidth(txtListenHost->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16);
    txtSerialSettings->setMinimumWidth(txtSerialSettings->fontMetrics().horizontalAdvance(QStringLiteral("115200,N,8,1")) + 16);

    auto *left = new QVBoxLayout;
    left->addWidget(chkOn);
    left->addWidget(serial);
    left->addWidget(tcp);
    left->addWidget(now);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(mapLabel);
    right->addWidget(grdItems, 1);
    // Where the screen is too small for the settings (1024 x 600, a longer language, larger text)
    // they scroll, and O.K. and Cancel stay in view below them.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("Settings"));
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(WindowPlace::ScrolledBody(body, this), 1);
    lay->addLayout(buttons);
    WindowPlace::ResizeWithin(this, QSize(1040, 540));
    // One handler serves all three boxes because showEnabled works out the whole state afresh,
    // whichever box was toggled.
    for (QCheckBox *box : {chkOn, chkSerial, chkTcp})
        connect(box, &QCheckBox::toggled, this, [this] { showEnabled(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { reject(); });
    // The timer belongs to the dialog and stops with it. Each tick reads m_link, a plain pointer,
    // so a link that was passed in must outlive the dialog.
    auto *refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, [this] { showStatus(); });
    refresh->start(1000);
}

// Entries count from 1 and the vector from 0: entry 1 is m_items[0]. With 20 rows, 0 and 21 both
// give null, so a caller with an unchecked number has to test the result.
QComboBox *WitsOutSettings::itemBox(int i) const
{
    return i >= 1 && i <= int(m_items.size()) ? m_items[std::size_t(i - 1)] : nullptr;
}

// A box can be typed in only when both the main switch and its own group's switch are ticked.
// Disabling a group's check box leaves its tick alone, so turning the main switch off and on again
// brings the earlier choice back.
void WitsOutSettings::showEnabled()
{
    const bool on = chkOn->isChecked();
    chkSerial->setEnabled(on);
    chkTcp->setEnabled(on);
    txtSerialPort->setEnabled(on && chkSerial->isChecked());
    txtSerialSettings->setEnabled(on && chkSerial->isChecked());
    txtListenHost->setEnabled(on && chkTcp->isChecked());
    txtListenPort->setEnabled(on && chkTcp->isChecked());
}

void WitsOutSettings::showStatus()
{
    // Worked out before the early return below, so that a note left from an earlier tick is
    // cleared once the link stops listening or is off. The caps matter only to TCP clients, hence
    // the test for listening.
    const QString limit = m_link && m_link->listening() ? m_link->caps().note() : QString();
    lblLimit->setText(limit);
    lblLimit->setVisible(!limit.isEmpty());
    // A dialog opened without a link reads the same as one whose link is off.
    if (!m_link || !m_link->on()) {
        lblListening->setText(getmsg(QStringLiteral("Not sending."), 26122));
        lblCounts->clear();
        return;
    }
    QStringList where;
    if (m_link->listening())
        where << getmsg(QStringLiteral("Listening on %1."), 26123).arg(m_link->listenAddress());
    else
        where << getmsg(QStringLiteral("Not listening."), 26124);
    if (m_link->serialOpen())
        where << getmsg(QStringLiteral("Sending on serial port %1."), 26125).arg(gWitsOutPortNumber);
    lblListening->setText(where.join(QLatin1Char(' ')));
    lblCounts->setText(m_link->countsText());
}

void WitsOutSettings::Form_Load()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"), {
        [this] {
            chkOn->setChecked(gWitsOutOn);
            chkSerial->setChecked(gWitsOutSerialOn);
            txtSerialPort->setText(QString::number(gWitsOutPortNumber));
            // An empty stored text shows the default, so the box starts with something usable; the
            // default is stored only if O.K. is pressed with the serial port on.
            txtSerialSettings->setText(gWitsOutSerialSettings.isEmpty() ? WitsOut::kDefaultSerialSettings : gWitsOutSerialSettings);
            chkTcp->setChecked(gWitsOutTcpOn);
            txtListenHost->setText(gWitsOutListenHost.isEmpty() ? WitsOut::kDefaultListenHost : gWitsOutListenHost);
            // Zero or a negative number counts as not set and shows the default port.
            txtListenPort->setText(QString::number(gWitsOutListenPort > 0 ? gWitsOutListenPort : WitsOut::kDefaultListenPort));
            // Called outright because toggled is emitted only on a change: a box that was unticked
            // and stays unticked sends no signal, and its fields would stay enabled.
            showEnabled();
            showStatus();
        },
        [this] {
            // Stored items that cannot be parsed count as none, which leaves the rows empty. If a
            // parameter occurs twice, the later code wins.
            std::map<int, int> codeOf;
            for (const WitsOut::Mapping &m : WitsOut::ParseItems(gWitsOutItems).value_or(std::vector<WitsOut::Mapping>{}))
                codeOf[m.parameter] = m.code;
            QStringList names, stored;
            for (int i = 1; i <= gDisplayParameterCount; ++i) {
                const ParameterDefinition &p = gDisplayParameters[i];
                const QString units = p.units.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(p.units);
                // For entry 3 named Depth in m this gives "3. Depth (m)". Name and units go in
                // through one arg call, so a "%3" inside a name is not taken for the units' place.
                names << QStringLiteral("%1. %2%3").arg(i).arg(p.name, units);
                const auto it = codeOf.find(i);
                stored << (it == codeOf.end() ? QString() : Wits::CodeText(it->second));
            }
            // Names and stored codes were pushed in entry order from 1, so row 0 is entry 1, which
            // itemBox relies on.
            m_items = WitsItems::FillItemGrid(grdItems, names, stored);
        },
        [this] { WindowPlace::CentreOnScreen(this); },
    });
}

void WitsOutSettings::Command1_Click()
{
    // Returning its result ends Command1_Click before any setting is written, and the dialog stays
    // open with the focus on the box to correct.
    const auto refuse = [](QWidget *box, const QString &text) {
        Dialogs::MsgBox(text, Dialogs::vbExclamation, getmsg(kWitsOutCaption, 26106));
        box->setFocus();
    };
    const bool on = chkOn->isChecked();
    const bool serial = on && chkSerial->isChecked();
    const bool tcp = on && chkTcp->isChecked();
    // Read even when the serial port is off, but an unusable number is refused only when it is on;
    // a disabled box cannot block O.K.
    const std::optional<int> portNumber = WitsItems::WholeIn(txtSerialPort, 1, 16);
    if (serial && !portNumber)
        return refuse(txtSerialPort, getmsg(QStringLiteral("The serial port number must be a whole number from 1 to 16, not \"%1\"."), 26127).arg(txtSerialPort->text()));
    const QString settings = txtSerialSettings->text().trimmed();
    if (serial) {
        // A throwaway object tries the text, since setSettings throws on one it cannot take. It is
        // given no port number and is not opened, so the link's own port is left alone.
        MSComm probe;
        try {
            probe.setSettings(settings);
        } catch (...) {
            return refuse(txtSerialSettings, getmsg(QStringLiteral("\"%1\" is not a line setting such as 9600,N,8,1."), 26128).arg(settings));
        }
    }
    const QString host = txtListenHost->text().trimmed();
    // Only a literal IP address passes: a host name such as localhost, or an empty box, gives a
    // null QHostAddress.
    if (tcp && QHostAddress(host).isNull())
        return refuse(txtListenHost, getmsg(QStringLiteral("Receivers connect to an IP address of this computer, not \"%1\"."), 26129).arg(host));
    const std::optional<int> listenPort = WitsItems::WholeIn(txtListenPort, 1, 65535);
    if (tcp && !listenPort)
        return refuse(txtListenPort, getmsg(QStringLiteral("The port must be a whole number from 1 to 65535, not \"%1\"."), 26130).arg(txtListenPort->text()));
    std::vector<WitsOut::Mapping> items;
    // Maps each accepted code to its row, so a repeat can name the row that has it. If row 2 has
    // 0108, the map holds 108 with 2, and 0108 typed in row 5 is refused as already sent for row
    // 2.
    std::map<int, int> rowOfCode;
    for (int i = 1; i <= int(m_items.size()); ++i) {
        const QString typed = WitsItems::TypedCode(itemBox(i));
        if (typed.isEmpty())
            continue;
        const std::optional<int> code = Wits::ParseCode(typed);
        const QString name = gDisplayParameters[i].name;
        if (!code) {
            grdItems->setCurrentCell(i - 1, 1);
            return refuse(itemBox(i), getmsg(QStringLiteral("Row %1 (%2): \"%3\" is not an item code: four digits, record type 01 to 99, item number 01 to 99."), 26131)
                                          .arg(i)
                                          .arg(name, typed));
        }
        // The date and time lead every record.
        if (*code == 105 || *code == 106 || rowOfCode.count(*code)) {
            grdItems->setCurrentCell(i - 1, 1);
            // Codes 105 and 106 are refused before they could enter the map, so 0 here means a
            // date or time item, and any other number is the earlier row.
            const int other = rowOfCode.count(*code) ? rowOfCode[*code] : 0;
            return refuse(itemBox(i), other ? getmsg(QStringLiteral("Row %1 (%2): item %3 is already sent for row %4."), 26132).arg(i).arg(name, typed).arg(other)
                                            : getmsg(QStringLiteral("Row %1 (%2): item %3 is the date or time every record begins with."), 26133).arg(i).arg(name, typed));
        }
        rowOfCode[*code] = i;
        items.push_back({i, *code});
    }
    gWitsOutOn = on;
    // Stores the tick itself rather than its combination with the main switch, so the choice is
    // kept while sending is off.
    gWitsOutSerialOn = chkSerial->isChecked();
    // The number and line settings were checked only in this case, so portNumber is sure to hold a
    // value here and, being at most 16, fits the narrower type. Otherwise the stored ones stay and
    // edits in the boxes are dropped.
    if (serial) {
        gWitsOutPortNumber = std::int16_t(*portNumber);
        gWitsOutSerialSettings = settings;
    }
    gWitsOutTcpOn = chkTcp->isChecked();
    // As with the serial port, the address and port are replaced only when they were checked.
    if (tcp) {
        gWitsOutListenHost = host;
        gWitsOutListenPort = *listenPort;
    }
    // Rows past the parameters shown keep what they had.
    std::vector<WitsOut::Mapping> kept;
    for (const WitsOut::Mapping &m : WitsOut::ParseItems(gWitsOutItems).value_or(std::vector<WitsOut::Mapping>{}))
        if (m.parameter > int(m_items.size()))
            kept.push_back(m);
    items.insert(items.end(), kept.begin(), kept.end());
    gWitsOutItems = WitsOut::ItemsText(*WitsOut::ParseItems(WitsOut::ItemsText(items)));
    accept();
}
