/*
 * Lets the user edit the sampling, protocol and serial line settings, working directly on the
 * shared globals. Opening fills the lists, shows the current values and then copies ten of them to
 * gSavedSettings. The option buttons, port list and protocol list write their global at once,
 * while the text boxes and the sampling period are read when O.K. is pressed. Cancel copies the
 * saved values back. Device paths take another route: they gather per port in mDeviceChoice and
 * reach SerialPaths only on O.K., which then opens the dialog that belongs to the chosen protocol.
 */
#include "hardwaresettings.h"
#include "platform/windowplace.h"

#include "datalink.h"
#include "dialogsupport.h"
#include "followupdialogs.h"
#include "formatteddata.h"
#include "modbussettings.h"
#include "frmkvshoneywelleztrend.h"
#include "savedsettings.h"
#include "witslevel0.h"

#include "platform/dialogs.h"
#include "platform/help.h"
#include "platform/serialdevices.h"
#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSerialPort>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

using DialogSupport::Choose;
using DialogSupport::Trap;

namespace {

constexpr int kHardwareSettingsHelpContext = 1440;
// The position in this table is the index of the button in Option2, so the order here and the
// order of the captions in buildWindow must change together. Index 5 is 9600 and index 6 is 14400.
constexpr std::int32_t kBaudRates[9] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400};
// These letters are the values stored in gParity, in the order of the Option3 buttons: Even, Mark,
// None, Odd, Space.
const char *const kParities[5] = {"E", "M", "N", "O", "S"};
const char *const kStopBits[3] = {"1", "1.5", "2"};
// The data bits offered run from 5 to 8.
constexpr int kFewestDataBits = 5;
// Option4 starts at 5 data bits, so a button's index is the bit count less 5; 8 bits give index 3.
constexpr int kDataBits8 = 8 - kFewestDataBits;
constexpr int kLargestTimeOut = std::numeric_limits<std::int16_t>::max();

// A box's number with its fraction dropped (rounded down); a text without a number counts 0.
double WholePart(const QString &text)
{
    // Rounding down goes towards minus infinity, not towards zero: 2.9 gives 2, but -0.5 gives -1,
    // which the range checks of the callers then see as negative.
    return std::floor(vb::Val(text));
}

// Groups the protocols that need no serial line. The answer both hides the serial frames and picks
// the follow-up dialog on O.K., so a protocol added here changes both.
bool IsWebPageProtocol(const QString &p)
{
    return p == ProtocolName::EzTrend || p == ProtocolName::NuvoHmi;
}

// Lists the protocols for which O.K. goes on to the FormattedData dialog. One that is missing here
// falls through to the other tests in Command1_Click and may get no dialog at all.
bool UsesLineFormat(const QString &p)
{
    using namespace ProtocolName;
    return p == Formatted || p == NationalOilWell || p == SSDas104 || p == DataTakerA || p == DataTakerB
        || p == AnySerial;
}

QLabel *NamedLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// The six frames share one object name and are told apart by their index property, so code that
// looks one up by name needs the index as well.
QGroupBox *Frame2Member(int index, QGroupBox *frame)
{
    frame->setObjectName(QStringLiteral("Frame2"));
    frame->setProperty("index", index);
    return frame;
}

} // namespace

// The order matters: Form_Load fills and selects in widgets that buildWindow creates, and it
// relies on the handlers already being connected or callable.
HardwareSettings::HardwareSettings(QWidget *parent)
    : QDialog(parent)
{
    buildWindow();
    Form_Load();
}

void HardwareSettings::buildWindow()
{
    setObjectName(QStringLiteral("HardwareSettings"));
    setWindowTitle(QStringLiteral("Edit Hardware Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *top = new QGridLayout;
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    UpDown1Up = new QToolButton(this);
    UpDown1Up->setObjectName(QStringLiteral("UpDown1Up"));
    UpDown1Up->setArrowType(Qt::UpArrow);
    UpDown1Down = new QToolButton(this);
    UpDown1Down->setObjectName(QStringLiteral("UpDown1Down"));
    UpDown1Down->setArrowType(Qt::DownArrow);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(Text1);
    countRow->addWidget(UpDown1Up);
    countRow->addWidget(UpDown1Down);
    top->addWidget(NamedLabel("Label1", QStringLiteral("Number of parameters"), this), 0, 0);
    top->addLayout(countRow, 0, 1, 1, 2);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    // The user may type a period that is not in the list, such as 7; NoInsert keeps Enter from
    // adding it as an entry. The typed text is what Command1_Click reads.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo2 = new QComboBox(this);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    top->addWidget(NamedLabel("Label2", QStringLiteral("Sampling Rate"), this), 1, 0);
    top->addWidget(Combo1, 1, 1);
    top->addWidget(Combo2, 1, 2);

    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    top->addWidget(NamedLabel("Label3", QStringLiteral("Sensitivity Detection Criterion"), this), 2, 0);
    top->addWidget(Text2, 2, 1);
    top->addWidget(NamedLabel("Label4", QStringLiteral("%"), this), 2, 2);

    Text3 = new QLineEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    top->addWidget(NamedLabel("Label5", QStringLiteral("Time Out ="), this), 3, 0);
    top->addWidget(Text3, 3, 1);
    top->addWidget(NamedLabel("Label6", QStringLiteral("x Sampling Rate"), this), 3, 2);
    // The silence time of a live source is never shorter than its own pace: said where it is set.
    lblTimeOutNote = new QLabel(getmsg(QStringLiteral("A live source counts as silent after Time Out sampling intervals without data, "
                                                      "and never sooner than one interval and 1 s."),
                                       29800),
                                this);
    lblTimeOutNote->setObjectName(QStringLiteral("lblTimeOutNote"));
    lblTimeOutNote->setWordWrap(true);
    top->addWidget(lblTimeOutNote, 4, 0, 1, 3);

    Frame1 = new QGroupBox(QStringLiteral("Serial Port Protocol"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto *frameLay = new QVBoxLayout(Frame1);
    Combo3 = new QComboBox(Frame1);
    Combo3->setObjectName(QStringLiteral("Combo3"));
    Combo3->setEditable(true);
    Combo3->setInsertPolicy(QComboBox::NoInsert);
    Combo3->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *protoRow = new QHBoxLayout;
    protoRow->addWidget(NamedLabel("Label7", QStringLiteral("Data through serial port is"), Frame1));
    protoRow->addWidget(Combo3, 1);
    frameLay->addLayout(protoRow);

    Frame2[0] = Frame2Member(0, new QGroupBox(QStringLiteral("Communication Port"), Frame1));
    cmbComPort = new QComboBox(Frame2[0]);
    cmbComPort->setObjectName(QStringLiteral("cmbComPort"));
    cmbComPort->setEditable(true);
    cmbComPort->setInsertPolicy(QComboBox::NoInsert);
    auto *portLay = new QVBoxLayout(Frame2[0]);
    portLay->addWidget(NamedLabel("Label8", QStringLiteral("Com Port"), Frame2[0]));
    portLay->addWidget(cmbComPort);
    portLay->addStretch();
    Frame2[1] = Frame2Member(
        1,
        DialogSupport::ButtonFrame(QStringLiteral("Baud Rate"), Option2, "Option2",
                                   {QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
                                    QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                                    QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400")},
                                   Frame1));
    Frame2[2] = Frame2Member(
        2,
        DialogSupport::ButtonFrame(QStringLiteral("Parity"), Option3, "Option3",
                                   {QStringLiteral("Even"), QStringLiteral("Mark"), QStringLiteral("None"),
                                    QStringLiteral("Odd"), QStringLiteral("Space")},
                                   Frame1));
    Frame2[3] = Frame2Member(3,
                             // 4 data bits: no serial port here can do them.
                             DialogSupport::ButtonFrame(QStringLiteral("Data Bits"), Option4, "Option4",
                                                        {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                                         QStringLiteral("8")},
                                                        Frame1));
    Frame2[4] = Frame2Member(
        4,
        DialogSupport::ButtonFrame(QStringLiteral("Stop Bits"), Option5, "Option5",
                                   {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, Frame1));
    // 1.5 stop bits: no serial port here can do them. The button stays so the stored texts keep their places.
    Option5[1]->setVisible(false);
    Frame2[5]
        = Frame2Member(5,
                       DialogSupport::ButtonFrame(
                           QStringLiteral("Handshake"), Option6, "Option6",
                           {QStringLiteral("None"), QStringLiteral("Xon/Xoff"), QStringLiteral("Hardware")}, Frame1));
    auto *frames = new QGridLayout;
    // Three frames to a row: index 4, the stop bits, lands in row 1, column 1.
    for (int i = 0; i < 6; ++i)
        frames->addWidget(Frame2[i], i / 3, i % 3);
    // The device list stands beside the line's frames: below them the window would outgrow a
    // rig computer's 800-pixel screen.
    auto *lineRow = new QHBoxLayout;
    lineRow->addLayout(frames);
    frameLay->addLayout(lineRow);

    DeviceBox = new QWidget(Frame1);
    DeviceBox->setObjectName(QStringLiteral("DeviceBox"));
    auto *deviceLay = new QVBoxLayout(DeviceBox);
    deviceLay->setContentsMargins(0, 0, 0, 0);
    deviceLay->addWidget(NamedLabel("lblDevice", QStringLiteral("Device of the port"), DeviceBox));
    lstDevices = new QListWidget(DeviceBox);
    lstDevices->setObjectName(QStringLiteral("lstDevices"));
    // Of a set width: a long device name scrolls instead of widening the window.
    const int deviceWidth = fontMetrics().averageCharWidth() * 58;
    lstDevices->setFixedWidth(deviceWidth);
    lstDevices->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    deviceLay->addWidget(lstDevices, 1);
    lblDeviceNote = new QLabel(DeviceBox);
    lblDeviceNote->setObjectName(QStringLiteral("lblDeviceNote"));
    lblDeviceNote->setWordWrap(true);
    lblDeviceNote->setFixedWidth(deviceWidth);
    lblDeviceNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    deviceLay->addWidget(lblDeviceNote);
    auto *typedRow = new QHBoxLayout;
    typedRow->addWidget(NamedLabel("lblDevicePath", QStringLiteral("Other device:"), DeviceBox));
    txtDevicePath = new QLineEdit(DeviceBox);
    txtDevicePath->setObjectName(QStringLiteral("txtDevicePath"));
    txtDevicePath->setToolTip(QStringLiteral("A device the list does not show, by its full path, such as /dev/pts/3"));
    txtDevicePath->installEventFilter(this);
    typedRow->addWidget(txtDevicePath, 1);
    cmdDevicePath = new QPushButton(QStringLiteral("Use"), DeviceBox);
    cmdDevicePath->setObjectName(QStringLiteral("cmdDevicePath"));
    // Without this a push button in a dialog may become the default button, and Enter pressed
    // elsewhere could trigger it instead of O.K.
    cmdDevicePath->setAutoDefault(false);
    typedRow->addWidget(cmdDevicePath);
    deviceLay->addLayout(typedRow);
    lineRow->addWidget(DeviceBox);

    QHBoxLayout *buttons = DialogSupport::OkCancelRow(this, Command1, Command2);

    // On a small screen the settings scroll; O.K. and Cancel stay in view below them.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("Settings"));
    auto *bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(0, 0, 0, 0);
    bodyLay->addLayout(top);
    bodyLay->addWidget(Frame1);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(WindowPlace::ScrolledBody(body, this));
    lay->addLayout(buttons);
    // The window follows the size its layout asks for and can't be resized by hand.
    // showSerialFrames depends on this: hiding frames and activating the layout is enough to
    // change the window's size.
    lay->setSizeConstraint(QLayout::SetFixedSize);

    // The selections every opening starts from; no handler runs for them.
    Option2[6]->setChecked(true);
    Option3[2]->setChecked(true);
    Option4[kDataBits8]->setChecked(true);
    Option5[0]->setChecked(true);
    Option6[0]->setChecked(true);

    // The clicked signal does not fire for setChecked, so the selections above leave the globals
    // as they are. Each button captures its own index by value, which the handler uses to look up
    // its table.
    for (int i = 0; i < int(Option2.size()); ++i)
        connect(Option2[i], &QRadioButton::clicked, this, [this, i] { Option2_Click(i); });
    for (int i = 0; i < int(Option3.size()); ++i)
        connect(Option3[i], &QRadioButton::clicked, this, [this, i] { Option3_Click(i); });
    for (int i = 0; i < int(Option4.size()); ++i)
        connect(Option4[i], &QRadioButton::clicked, this, [this, i] { Option4_Click(i); });
    for (int i = 0; i < int(Option5.size()); ++i)
        connect(Option5[i], &QRadioButton::clicked, this, [this, i] { Option5_Click(i); });
    for (int i = 0; i < int(Option6.size()); ++i)
        connect(Option6[i], &QRadioButton::clicked, this, [this, i] { Option6_Click(i); });
    // The activated signal comes only from the user's choice, not from setCurrentIndex. That is
    // why chooseEntry has to call the handler itself when the code selects an entry.
    connect(Combo3, &QComboBox::activated, this, [this] { Combo3_Click(); });
    connect(cmbComPort, &QComboBox::activated, this, [this] { cmbComPort_Click(); });
    // Unlike activated, this signal also fires when the code changes the row, so fillDevices
    // raises mFillingDevices while it rebuilds the list.
    connect(lstDevices, &QListWidget::currentRowChanged, this, [this] { lstDevices_Click(); });
    connect(cmdDevicePath, &QPushButton::clicked, this, [this] { cmdDevicePath_Click(); });
    // The textChanged signal fires for setText too, so values written by UpdateDisplay and the
    // arrow buttons pass through the same limits as typed ones.
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { Text2_Change(); });
    connect(UpDown1Up, &QToolButton::clicked, this, [this] { UpDown1_Step(1); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { UpDown1_Step(-1); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { reject(); });
    Help::InstallF1(this, kHardwareSettingsHelpContext);
}

// Centring waits for the show event rather than the constructor, by which time Form_Load has
// translated the texts and hidden the frames that are not needed, both of which alter the window's
// size.
void HardwareSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    WindowPlace::CentreOnScreen(this);
}

bool HardwareSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the device box takes the device; it does not press O.K.
    if (watched == txtDevicePath && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdDevicePath_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Selects an entry as if the user had picked it: the selection changes, then the handler stores
// it. When the entry is already current nothing runs, so the global is not written again.
// Form_Load sets its lists to -1 first, so that even entry 0 counts as a change and reaches the
// handler.
void HardwareSettings::chooseEntry(QComboBox *list, int index, void (HardwareSettings::*handler)())
{
    if (list->currentIndex() == index)
        return;
    list->setCurrentIndex(index);
    (this->*handler)();
}

// Fills the lists, shows the globals, takes the copy for Cancel and translates, in that order. The
// lists must be full before UpdateDisplay, which selects entries in them by position or by stored
// name.
void HardwareSettings::Form_Load()
{
    Trap(this, "Form_Load",
         {
             [] { DataLink::CheckSerialPort(); },
             [this] {
                 // Only valid ports are added, in rising order. UpdateDisplay counts on that order
                 // to turn a port number into a list position.
                 for (int port = 1; port <= 16; ++port)
                     if (gComPortValid.contains(port) && gComPortValid[port])
                         cmbComPort->addItem(QString::number(port));
                 cmbComPort->setCurrentIndex(-1);
             },
             [this] {
                 Combo1->addItems({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                                   QStringLiteral("20"), QStringLiteral("30")});
                 Combo2->addItems({getmsg(QStringLiteral("seconds"), 378), getmsg(QStringLiteral("minutes"), 379),
                                   getmsg(QStringLiteral("hours"), 380)});
                 // Index 0 in Combo2 stands for seconds, 1 for minutes and 2 for hours.
                 // UpdateDisplay and Command1_Click use these numbers and not the translated
                 // texts.
                 Combo1->setCurrentIndex(0);
                 Combo2->setCurrentIndex(0);
             },
             [this] {
                 // Shown in the user's language; each entry keeps the name that is stored.
                 for (const QString &p : ProtocolName::Offered())
                     Combo3->addItem(ProtocolName::Shown(p), p);
                 Combo3->setCurrentIndex(-1);
             },
             [this] { UpdateDisplay(); },
             [this] { fillDevices(); },
             // Saved after the display, so what the display changed is what Cancel keeps.
             [] {
                 // The numbers 1 to 10 are the only link between a value and its setting.
                 // Command2_Click reads them back by the same numbers, so a setting added here
                 // needs its line there and a larger upper bound.
                 gSavedSettings.ReDim(1, 10);
                 gSavedSettings[1] = gNumberOfParameters;
                 gSavedSettings[2] = gBaudRate;
                 gSavedSettings[3] = gParity;
                 gSavedSettings[4] = gDataBits;
                 gSavedSettings[5] = gStopBits;
                 gSavedSettings[6] = gSamplingRate;
                 gSavedSettings[7] = gTimeOut;
                 gSavedSettings[8] = gPortNumber;
                 gSavedSettings[9] = gSensitivityCriterion;
                 gSavedSettings[10] = gProtocol;
             },
             [this] { TranslateForm(this); },
             [this] { showSerialFrames(); },
         });
}

// Carries the globals into the widgets. It is not purely a display step: an unlisted port, a
// missing parameter count or an entry chosen through chooseEntry writes back to the globals on the
// way.
void HardwareSettings::UpdateDisplay()
{
    Trap(this, "UpdateDisplay",
         {
             [this] {
                 // With no valid port there is nothing to select, and gPortNumber stays as it was.
                 // The return leaves only this step, not UpdateDisplay.
                 if (cmbComPort->count() == 0)
                     return;
                 // The position is the number of valid ports below the wanted one. With ports 1, 3
                 // and 4 valid and port 4 set, ports 1 and 3 are counted and the position is 2. A
                 // port that is not valid leaves 0, so the first listed port is chosen and
                 // cmbComPort_Click stores it in gPortNumber.
                 int position = 0;
                 // A port outside 1..16 counts as not valid rather than failing the lookup.
                 if (gPortNumber >= 1 && gPortNumber <= 16 && gComPortValid[gPortNumber]) {
                     for (int port = 1; port < gPortNumber; ++port)
                         if (gComPortValid[port])
                             ++position;
                 }
                 chooseEntry(cmbComPort, position, &HardwareSettings::cmbComPort_Click);
             },
             [this] {
                 for (int i = 0; i < 9; ++i)
                     if (gBaudRate == kBaudRates[i])
                         Choose(Option2[i]);
                 // A rate of 0 means none has been set and selects 9600. A rate that is neither 0
                 // nor in the table matches no button, and the one checked in buildWindow stays.
                 if (gBaudRate == 0)
                     Choose(Option2[5]);
             },
             [this] {
                 for (int i = 0; i < 5; ++i)
                     if (gParity == QLatin1String(kParities[i]))
                         Choose(Option3[i]);
                 // An empty parity selects None, the same button that buildWindow checks.
                 if (gParity.isEmpty())
                     Choose(Option3[2]);
             },
             [this] {
                 // 7 data bits select Option4[2]. Anything below 5, including 0 for not set,
                 // selects 8 bits. A value above 8 takes neither branch, so the index can't run
                 // past the buttons.
                 if (gDataBits >= kFewestDataBits && gDataBits <= 8)
                     Choose(Option4[gDataBits - kFewestDataBits]);
                 else if (gDataBits < kFewestDataBits)
                     Choose(Option4[kDataBits8]);
             },
             [this] {
                 for (int i = 0; i < 3; ++i)
                     if (gStopBits == QLatin1String(kStopBits[i]))
                         Choose(Option5[i]);
                 if (gStopBits.isEmpty())
                     Choose(Option5[0]);
             },
             [this] {
                 // gSamplingRate is a fraction of a day, so 86400 turns it into seconds. Rounding
                 // comes before the comparisons because a stored minute may come back a hair under
                 // 60 and would then be shown in the wrong unit.
                 double seconds = vb::RoundHalfEven(gSamplingRate * 86400.0);
                 // A period that rounds to 0 seconds is shown as 1, since O.K. refuses 0.
                 if (seconds == 0)
                     seconds = 1;
                 int unit = 0;
                 double value = seconds;
                 // Picks the largest unit that the period fills at least once: 45 stays 45
                 // seconds, 300 becomes 5 minutes and 7200 becomes 2 hours. The limits are
                 // inclusive, so exactly 60 is 1 minute and exactly 3600 is 1 hour.
                 if (seconds >= 3600) {
                     unit = 2;
                     value = std::trunc(seconds / 3600);
                 } else if (seconds >= 60) {
                     unit = 1;
                     value = std::trunc(seconds / 60);
                 }
                 Combo2->setCurrentIndex(unit);
                 // The edit text is set instead of an index because the value, such as 7, need not
                 // be one of the listed entries.
                 Combo1->setEditText(QString::number(value, 'f', 0));
             },
             [this] {
                 if (gNumberOfParameters == 0)
                     gNumberOfParameters = 1;
                 Text1->setText(QString::number(gNumberOfParameters));
             },
             [this] {
                 // The search goes by the stored name kept as item data, not by the translated
                 // text. A protocol that is not offered gives -1: the list stays without a
                 // selection and gProtocol keeps its value.
                 const int entry = Combo3->findData(gProtocol);
                 if (entry >= 0)
                     chooseEntry(Combo3, entry, &HardwareSettings::Combo3_Click);
             },
             [this] {
                 Text3->setText(QString::number(gTimeOut));
                 Text2->setText(QString::number(gSensitivityCriterion));
             },
             [this] {
                 // The range check guards the array index; a value outside 0 to 2 leaves the
                 // button that is already checked.
                 if (gHandshake >= 0 && gHandshake <= 2)
                     Choose(Option6[gHandshake]);
             },
             [this] { showSerialFrames(); },
         });
}

// Shows only what the protocol in gProtocol needs, and may be called any number of times.
// Combo3_Click calls it after each choice, and Form_Load calls it again after TranslateForm, so
// that the translated label text is the one remembered.
void HardwareSettings::showSerialFrames()
{
    // A PLC on the network needs no serial line either; one on RTU uses these frames.
    const bool web = IsWebPageProtocol(gProtocol) || gProtocol == ProtocolName::ModbusTcp;
    for (QGroupBox *frame : Frame2)
        frame->setHidden(web);
    // The serial protocols keep their label as it stands; a PLC on the network is no serial link.
    if (auto *label = Frame1->findChild<QLabel *>(QStringLiteral("Label7"))) {
        const QString network = getmsg(QStringLiteral("Data through the network is"), 28129);
        // The serial text as the form's translation left it.
        if (label->text() != network)
            label->setProperty("serialText", label->text());
        label->setText(gProtocol == ProtocolName::ModbusTcp ? network : label->property("serialText").toString());
    }
    DeviceBox->setHidden(web);
    // The window takes its new size now and stays whole on the screen: grown below a window
    // placed for the smaller size, its buttons would be out of reach.
    if (layout())
        layout()->activate();
    if (isVisible())
        WindowPlace::KeepOnScreen(this);
}

// Rebuilds the device list for the port in gPortNumber. Names that the computer does not list come
// first, then the devices it found, and the port's device is selected. It runs on opening, after a
// change of port and after a typed device is taken.
void HardwareSettings::fillDevices()
{
    const bool port = gPortNumber >= 1 && gPortNumber <= 16;
    const QString stored = port ? SerialPaths::DevicePath(gPortNumber) : QString();
    // A choice made in this dialog but not yet confirmed comes before the stored path, so
    // switching to another port and back keeps it.
    const QString current = port ? mDeviceChoice.value(gPortNumber, stored) : QString();
    const std::vector<SerialDevices::Device> devices = SerialDevices::List();
    // Clearing, filling and selecting all move the current row. The flag makes lstDevices_Click
    // ignore those moves, which would otherwise be recorded as the user's choice for the port.
    mFillingDevices = true;
    lstDevices->clear();
    int chosen = -1;
    // The port's device as it is set now and the one typed for it, where the computer does not
    // list them (a link, a pty), so the user can go back to either.
    for (const QString &name : {stored, current}) {
        // Skips a name that is empty, already added or the name of a device found. When stored and
        // current are the same, the second pass finds the first one's item, so the name appears
        // once.
        if (name.isEmpty() || !lstDevices->findItems(name, Qt::MatchExactly).isEmpty()
            || std::any_of(devices.begin(), devices.end(), [&](const auto &d) { return d.isNamed(name); }))
            continue;
        auto *item = new QListWidgetItem(name, lstDevices);
        item->setData(Qt::UserRole, name);
        SerialDevices::Device typed;
        typed.path = name;
        const SerialDevices::Access access = SerialDevices::AccessOf(name);
        typed.mayOpen = access.mayOpen;
        typed.group = access.group;
        if (!typed.mayOpen && QFileInfo::exists(name)) {
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            item->setToolTip(SerialDevices::WhyNotOpen({typed}).join(QLatin1Char('\n')));
        }
        if (name == current)
            chosen = lstDevices->count() - 1;
    }
    for (const SerialDevices::Device &d : devices) {
        // What the device is, and under it the name it is kept by.
        const QString text = SerialDevices::Describe(d) + (d.byId.isEmpty() ? QString() : QLatin1Char('\n') + d.byId);
        auto *item = new QListWidgetItem(text, lstDevices);
        // The item's text is a description for the user; the name to be kept travels in the user
        // data, which is what lstDevices_Click reads.
        item->setData(Qt::UserRole, d.lastingName());
        if (!d.mayOpen) {
            // Still chosen at will: the user may be about to join the device's group.
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            item->setToolTip(SerialDevices::WhyNotOpen({d}).join(QLatin1Char('\n')));
        } else {
            item->setToolTip(d.lastingName());
        }
        // The first match wins, and a name selected in the loop above is not replaced. If nothing
        // matches, chosen stays -1 and no row is selected.
        if (chosen < 0 && d.isNamed(current))
            chosen = lstDevices->count() - 1;
    }
    // This has to come before the flag is lowered: showing a device must not count as choosing it.
    lstDevices->setCurrentRow(chosen);
    mFillingDevices = false;
    const QStringList why = SerialDevices::WhyNotOpen(devices);
    lblDeviceNote->setText(why.join(QLatin1Char('\n')));
    lblDeviceNote->setHidden(why.isEmpty());
}

// Records the chosen device for the current port in mDeviceChoice only. SerialPaths is not touched
// until O.K., so Cancel has nothing to undo here.
void HardwareSettings::lstDevices_Click()
{
    if (mFillingDevices || gPortNumber < 1 || gPortNumber > 16)
        return;
    // There may be no current item, for instance when the selection is empty; the choice made
    // earlier then stands.
    if (QListWidgetItem *item = lstDevices->currentItem())
        mDeviceChoice[gPortNumber] = item->data(Qt::UserRole).toString();
}

// Takes the path in the text box as the device of the current port. The result tells
// Command1_Click whether it may go on: true when the path was taken or the box was empty, false
// when the user has been told of a problem and the text stays selected for correction.
bool HardwareSettings::cmdDevicePath_Click()
{
    const QString path = txtDevicePath->text().trimmed();
    if (path.isEmpty())
        return true;
    QString problem = SerialDevices::TypedDeviceProblem(path);
    // The path's own problem is reported first; a missing port is mentioned only when the path
    // itself is acceptable. This check also keeps mDeviceChoice free of keys outside 1 to 16.
    if (problem.isEmpty() && (gPortNumber < 1 || gPortNumber > 16))
        problem = getmsg(QStringLiteral("Choose the Com Port first: a device is kept for the port chosen."), 29504);
    if (!problem.isEmpty()) {
        Dialogs::MsgBox(problem, Dialogs::vbExclamation, windowTitle());
        txtDevicePath->setFocus();
        txtDevicePath->selectAll();
        return false;
    }
    mDeviceChoice[gPortNumber] = path;
    // The emptied box marks the path as taken. When O.K. calls this method again it returns at
    // once.
    txtDevicePath->clear();
    // Listed and chosen, as a device picked from the list is.
    fillDevices();
    return true;
}

// Stores the protocol name held as item data, then adapts the window. The global must change first
// because showSerialFrames reads gProtocol, not the list.
void HardwareSettings::Combo3_Click()
{
    Trap(this, "Combo3_Click", {[this] {
             gProtocol = Combo3->itemData(Combo3->currentIndex()).toString();
             showSerialFrames();
         }});
}

void HardwareSettings::cmbComPort_Click()
{
    // The port number is read from the entry's text, since positions do not match port numbers
    // when some ports are missing: with ports 1, 3 and 4 listed, index 1 means port 3.
    Trap(this, "cmbComPort_Click",
         {[this] { gPortNumber = vb::CInt(WholePart(cmbComPort->itemText(cmbComPort->currentIndex()))); },
          // The list shows the new port's device.
          [this] { fillDevices(); }});
}

void HardwareSettings::Option2_Click(int index)
{
    Trap(this, "Option2_Click", {[index] { gBaudRate = kBaudRates[index]; }});
}

void HardwareSettings::Option3_Click(int index)
{
    Trap(this, "Option3_Click", {[index] { gParity = QLatin1String(kParities[index]); }});
}

void HardwareSettings::Option4_Click(int index)
{
    Trap(this, "Option4_Click", {[index] { gDataBits = std::int16_t(index + kFewestDataBits); }});
}

void HardwareSettings::Option5_Click(int index)
{
    Trap(this, "Option5_Click", {[index] { gStopBits = QLatin1String(kStopBits[index]); }});
}

void HardwareSettings::Option6_Click(int index)
{
    Trap(this, "Option6_Click", {[index] { gHandshake = std::int16_t(index); }});
}

// Holds the number between 0 and kMaxParameters while it is being typed. Each setText calls this
// method again, but the corrected value is within the limits, so it ends there. A text without a
// number counts as 0 and is left alone, so the box can be emptied; Command1_Click refuses it
// later.
void HardwareSettings::Text1_Change()
{
    Trap(this, "Text1_Change", {[this] {
             if (WholePart(Text1->text()) > kMaxParameters)
                 Text1->setText(QString::number(kMaxParameters));
             if (WholePart(Text1->text()) < 0)
                 Text1->setText(QStringLiteral("0"));
         }});
}

void HardwareSettings::UpDown1_Step(int by)
{
    Trap(this, "UpDown1_Change", {[this, by] {
             // Steps from the whole part and stops at both ends: at 0 the down arrow keeps 0, and
             // a box without a number goes to 1 on a step up.
             const double next = std::clamp(WholePart(Text1->text()) + by, 0.0, double(kMaxParameters));
             Text1->setText(QString::number(next, 'f', 0));
         }});
}

void HardwareSettings::Text2_Change()
{
    Trap(this, "Text2_Change", {[this] {
             // Any text whose number is below 1 becomes 1 at once, including an emptied box. The
             // new text passes the test, so the repeated call changes nothing.
             if (vb::Val(Text2->text()) < 1)
                 Text2->setText(QStringLiteral("1"));
         }});
}

// Checks every text first and stores afterwards, so a refused value leaves the dialog open before
// any of the texts has reached its global. Each refusal puts the focus on the box concerned.
void HardwareSettings::Command1_Click()
{
    // Val would read a text that holds no number as 0 parameters.
    bool whole = false;
    const int parameters = Text1->text().trimmed().toInt(&whole);
    if (!whole || parameters < 0 || parameters > kMaxParameters) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The number of parameters must be a whole number from 0 to 64."), 22620),
                        Dialogs::vbExclamation);
        Text1->setFocus();
        return;
    }
    // A period of 0 or less would make the reading and watchdog timers fire without pause.
    if (WholePart(Combo1->currentText()) <= 0) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The sampling rate must be a whole number greater than 0."), 20500),
                        Dialogs::vbExclamation);
        Combo1->setFocus();
        return;
    }
    // The setting holds 16 bits: a larger number would pass here and fail later as a bare overflow.
    if (const double timeOut = WholePart(Text3->text()); timeOut < 1 || timeOut > kLargestTimeOut) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The time out must be a whole number of sampling intervals from 1 to %1."), 29500)
                            .arg(kLargestTimeOut),
                        Dialogs::vbExclamation);
        Text3->setFocus();
        return;
    }
    // A device typed and not yet taken is taken now, or O.K. waits for it to be put right.
    if (!cmdDevicePath_Click())
        return;
    // Taken before the first step overwrites the count; the second step needs the old number to
    // tell which parameters are new.
    const std::int16_t before = gNumberOfParameters;
    Trap(this, "Command1_Click",
         {
             [this] { gNumberOfParameters = vb::CInt(WholePart(Text1->text())); },
             [before] {
                 const QString englishUnits = QStringLiteral("Units");
                 // Parameters count from 1, and a count of 0 skips the loop. Going from 2 to 4
                 // with only parameter 3 already named: 1 and 2 keep everything, 3 keeps its
                 // definition but may have its units translated, and 4 receives the full set of
                 // defaults below.
                 for (int i = 1; i <= gNumberOfParameters; ++i) {
                     ParameterDefinition &p = gParameters[i];
                     // A parameter taken in anew keeps its definition; units still at the English
                     // default (stored by a run in English) are the language's default.
                     if (!p.name.isEmpty() && i > before && p.units == englishUnits)
                         p.units = getmsg(englishUnits, 140);
                     if (!p.name.isEmpty())
                         continue;
                     p.name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
                     p.units = getmsg(QStringLiteral("Units"), 140);
                     p.min = 0;
                     p.max = 100;
                     p.color = 0;
                     p.format = QStringLiteral("#0.000");
                     p.FormIndex = std::int16_t(i);
                     p.GraphVisible = true;
                     p.CommandString.clear();
                     p.loweralarm = QStringLiteral("None");
                     p.upperalarm = QStringLiteral("None");
                     p.Gain = 1;
                     p.Offset = 0;
                     p.Wrapping = true;
                 }
             },
             [this] {
                 // Converts back to a fraction of a day, the reverse of UpdateDisplay: 5 minutes
                 // give 5 / 86400 * 60, about 0.00347, which is shown as 300 seconds or 5 minutes
                 // at the next opening.
                 double rate = WholePart(Combo1->currentText()) / 86400.0;
                 if (Combo2->currentIndex() == 1)
                     rate *= 60;
                 else if (Combo2->currentIndex() == 2)
                     rate *= 3600;
                 gSamplingRate = rate;
             },
             [this] { gSensitivityCriterion = vb::CInt(WholePart(Text2->text())); },
             [this] {
                 // Writes only the ports whose device differs from the stored one, so looking at a
                 // device or choosing it again causes no write.
                 for (auto it = mDeviceChoice.cbegin(); it != mDeviceChoice.cend(); ++it)
                     if (it.value() != SerialPaths::DevicePath(it.key()))
                         SerialPaths::SetDevicePath(it.key(), it.value());
             },
             [this] { hide(); },
             [] {
                 // The settings window is already hidden, so the follow-up dialog stands alone. At
                 // most one opens, and a protocol that matches none of the tests goes straight on.
                 // The dialog objects live on the stack and end with their branch.
                 const QString p = gProtocol;
                 if (UsesLineFormat(p)) {
                     FormattedData dialog;
                     Dialogs::ShowModal(dialog);
                 } else if (IsWebPageProtocol(p)) {
                     frmKVSHoneywellEZtrend dialog;
                     Dialogs::ShowModal(dialog);
                 } else if (p == ProtocolName::SentWhenRequested) {
                     ShowRequestedDataDialog();
                 } else if (p == ProtocolName::Intermittent) {
                     ShowIntermittentDialog();
                 } else if (p == ProtocolName::WitsLevel0) {
                     WitsLevel0Settings dialog;
                     dialog.Form_Load();
                     Dialogs::ShowModal(dialog);
                 } else if (ProtocolName::IsModbus(p)) {
                     ModbusSettings dialog;
                     Dialogs::ShowModal(dialog);
                 }
             },
             [this] { gTimeOut = vb::CInt(WholePart(Text3->text())); },
             [this] { done(QDialog::Accepted); },
         });
}

// Puts the ten saved values back into the globals; the numbers must match those in Form_Load.
// Choices in mDeviceChoice need no undoing because they were never passed on.
void HardwareSettings::Command2_Click()
{
    Trap(this, "Command2_Click",
         {
             [] {
                 gNumberOfParameters = std::int16_t(gSavedSettings[1].toInt());
                 gBaudRate = gSavedSettings[2].toInt();
                 gParity = gSavedSettings[3].toString();
                 gDataBits = std::int16_t(gSavedSettings[4].toInt());
                 gStopBits = gSavedSettings[5].toString();
                 gSamplingRate = gSavedSettings[6].toDouble();
                 gTimeOut = std::int16_t(gSavedSettings[7].toInt());
                 gPortNumber = std::int16_t(gSavedSettings[8].toInt());
                 // The saved values come back as int, so the 16-bit settings are cast; they were
                 // 16-bit when they were saved, and nothing is lost.
                 gSensitivityCriterion = std::int16_t(gSavedSettings[9].toInt());
                 gProtocol = gSavedSettings[10].toString();
             },
             [this] { QDialog::reject(); },
         });
}

// Esc and the Cancel button both end here.
void HardwareSettings::reject()
{
    Command2_Click();
}

// Tries ports 1 to 16 in turn and returns the number of the first one that can't be opened for
// reading and writing, or 16 when none refuses. Ports after the first refusal are not tried.
int HardwareSettings::ProbeComPorts()
{
    // A port of its own, so the main window's serial-port control keeps its port.
    for (int port = 1; port <= 16; ++port) {
        QSerialPort probe(SerialPaths::DevicePath(port));
        if (!probe.open(QIODevice::ReadWrite))
            return port;
        // Gives the port back before the next one is tried, so the probe holds no more than one
        // device at a time.
        probe.close();
    }
    return 16;
}
