/*
 * Edits the Modbus link and the register each parameter is read from, one grid row per parameter.
 * The constructor builds the controls and ends with Form_Load, which fills them from the settings
 * and adds the rows. The controls of a row are kept in parallel lists with the row as index, and
 * row 0 belongs to parameter 1. The settings change only in Command1_Click, after all checks have
 * passed, so leaving by Cancel needs nothing put back.
 */
#include "modbussettings.h"

#include "dialogsupport.h"
#include "modbusregister.h"

#include "platform/dialogs.h"
#include "platform/help.h"
#include "platform/windowplace.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The grid's columns.
enum Column { ColName, ColKind, ColAddress, ColType, ColOrder, ColUnit, ColCount };

// The parameter number counts from 1. A string that cannot be parsed is treated like an empty one:
// parameter 3 then shows holding register 2 as uint16, and O.K. stores that.
Modbus::Register registerOf(int i)
{
    if (const std::optional<Modbus::Register> r = Modbus::ParseRegister(gParameters[i].CommandString))
        return *r;
    // A parameter not set up yet: the holding register of its position.
    Modbus::Register r;
    r.address = i - 1;
    return r;
}

} // namespace

ModbusSettings::ModbusSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ModbusSettings"));
    Help::InstallF1(this, 1440);
    setWindowTitle(getmsg(QStringLiteral("Modbus Settings"), 26220));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Read once, before the form is laid out, because it decides which link rows exist; O.K.
    // relies on the same value.
    m_rtu = gProtocol == ProtocolName::ModbusRtu;

    auto *form = new QFormLayout;
    txtHost = new QLineEdit(this);
    txtHost->setObjectName(QStringLiteral("txtHost"));
    txtHost->setMinimumWidth(220);
    spnPort = new QSpinBox(this);
    spnPort->setObjectName(QStringLiteral("spnPort"));
    spnPort->setRange(1, 65535);
    spnUnit = new QSpinBox(this);
    spnUnit->setObjectName(QStringLiteral("spnUnit"));
    spnUnit->setRange(0, 247);
    lblSerial = new QLabel(this);
    lblSerial->setObjectName(QStringLiteral("lblSerial"));
    if (m_rtu) {
        // The controls of the other kind of link are still created, only hidden, so Form_Load can
        // fill them all without asking which link is in use.
        txtHost->hide();
        spnPort->hide();
        form->addRow(getmsg(QStringLiteral("Serial port:"), 26223), lblSerial);
    } else {
        lblSerial->hide();
        form->addRow(getmsg(QStringLiteral("IP address or host name:"), 26221), txtHost);
        form->addRow(getmsg(QStringLiteral("Port:"), 26222), spnPort);
    }
    form->addRow(getmsg(QStringLiteral("Unit id:"), 26224), spnUnit);

    grdRegisters = new QTableWidget(0, ColCount, this);
    grdRegisters->setObjectName(QStringLiteral("grdRegisters"));
    grdRegisters->setHorizontalHeaderLabels({getmsg(QStringLiteral("Parameter"), 26225), getmsg(QStringLiteral("Register"), 26226),
                                             getmsg(QStringLiteral("Address"), 26227), getmsg(QStringLiteral("Data type"), 26228),
                                             getmsg(QStringLiteral("Word order"), 26229), getmsg(QStringLiteral("Unit id"), 28125)});
    grdRegisters->verticalHeader()->hide();
    grdRegisters->setSelectionMode(QAbstractItemView::NoSelection);
    grdRegisters->setMinimumSize(940, 260);

    // The reading holds a value in single precision: which types that may round is said here.
    lblRounded = new QLabel(getmsg(QStringLiteral("Values are kept to about 7 significant digits: 32-bit and 64-bit integers beyond "
                                                  "16,777,216 and 64-bit floats are rounded."),
                                   28126),
                            this);
    lblRounded->setObjectName(QStringLiteral("lblRounded"));
    lblRounded->setWordWrap(true);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(grdRegisters, 1);
    lay->addWidget(lblRounded);
    lay->addLayout(DialogSupport::OkCancelRow(this, Command1, Command2));
    Command1->setText(getmsg(QStringLiteral("O.K."), 26246));
    Command2->setText(getmsg(QStringLiteral("Cancel"), 26247));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { reject(); });
    // Comes last because it uses the grid and the link controls built above.
    Form_Load();
}

// Rows must be added in order at the end: the control lists grow by push_back, and their index has
// to equal the grid row.
void ModbusSettings::addRow(int row)
{
    grdRegisters->insertRow(row);
    const Modbus::Register r = registerOf(row + 1);
    auto *name = new QTableWidgetItem(gParameters[row + 1].name);
    // Without the editable flag the name can be read but not changed here.
    name->setFlags(Qt::ItemIsEnabled);
    grdRegisters->setItem(row, ColName, name);

    auto *kind = new QComboBox(grdRegisters);
    kind->addItems({getmsg(QStringLiteral("Holding register"), 26230), getmsg(QStringLiteral("Input register"), 26231),
                    getmsg(QStringLiteral("Coil"), 26232), getmsg(QStringLiteral("Discrete input"), 26233)});
    // The entries stand in the order of Modbus::Kind, so the enum value serves as list index, and
    // rowRegister casts it back. The type and order lists below work the same way; an entry in
    // another place would store the wrong choice.
    kind->setCurrentIndex(int(r.kind));
    auto *address = new QSpinBox(grdRegisters);
    address->setRange(0, 65535);
    address->setValue(r.address);
    auto *type = new QComboBox(grdRegisters);
    type->addItems({getmsg(QStringLiteral("16-bit signed"), 26234), getmsg(QStringLiteral("16-bit unsigned"), 26235),
                    getmsg(QStringLiteral("32-bit integer"), 26236), getmsg(QStringLiteral("32-bit float"), 26237),
                    getmsg(QStringLiteral("32-bit unsigned"), 28119), getmsg(QStringLiteral("64-bit integer"), 28120),
                    getmsg(QStringLiteral("64-bit float"), 28121)});
    type->setCurrentIndex(int(r.type));
    auto *order = new QComboBox(grdRegisters);
    order->addItems({getmsg(QStringLiteral("AB (high word first)"), 26238), getmsg(QStringLiteral("BA (low word first)"), 26239),
                      getmsg(QStringLiteral("BADC (bytes of each word swapped)"), 28122),
                      getmsg(QStringLiteral("DCBA (low word first, bytes swapped)"), 28123)});
    order->setCurrentIndex(int(r.order));
    auto *unit = new QSpinBox(grdRegisters);
    // A spin box shows its special text at its minimum, so the range has to start at -1 for "as
    // above" to appear.
    unit->setRange(-1, 247);
    // -1: the unit id above.
    unit->setSpecialValueText(getmsg(QStringLiteral("as above"), 28124));
    unit->setValue(r.unit);
    // The columns hold the start of the longer choices; the open list shows them whole.
    for (QComboBox *c : {type, order}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(20);
        c->view()->setMinimumWidth(c->view()->sizeHintForColumn(0) + 24);
    }
    // The grid takes ownership of the cell widgets; the lists filled below only point to them.
    grdRegisters->setCellWidget(row, ColKind, kind);
    grdRegisters->setCellWidget(row, ColAddress, address);
    grdRegisters->setCellWidget(row, ColType, type);
    grdRegisters->setCellWidget(row, ColOrder, order);
    grdRegisters->setCellWidget(row, ColUnit, unit);
    cmbKind.push_back(kind);
    spnAddress.push_back(address);
    cmbType.push_back(type);
    cmbOrder.push_back(order);
    spnRowUnit.push_back(unit);
    // Connected after the values are set and the lists are filled, since updateRow looks the
    // controls up by row. The row number is captured as it is now, so removing or inserting a row
    // in between would make the handlers act on the wrong one.
    connect(kind, &QComboBox::currentIndexChanged, this, [this, row] { updateRow(row); });
    connect(type, &QComboBox::currentIndexChanged, this, [this, row] { updateRow(row); });
    // Nothing has fired for the values loaded above, so the enabled state is set once by hand.
    updateRow(row);
}

// Coils and inputs are single bits, and only a 32-bit value has a word order.
void ModbusSettings::updateRow(int row)
{
    // The order can be chosen for any register type of more than one word, the 64-bit ones
    // included. Disabled lists keep their choice, which returns when the kind is changed back;
    // RegisterText leaves it out meanwhile.
    const bool bit = Modbus::IsBitKind(Modbus::Kind(cmbKind[row]->currentIndex()));
    cmbType[row]->setEnabled(!bit);
    cmbOrder[row]->setEnabled(!bit && rowRegister(std::size_t(row)).words() > 1);
}

void ModbusSettings::Form_Load()
{
    txtHost->setText(gModbusHost);
    // A port not set yet shows 502, the standard port of Modbus TCP.
    spnPort->setValue(gModbusPort > 0 ? gModbusPort : 502);
    spnUnit->setValue(gModbusUnitId);
    // Shown for information only; the serial line is not changed in this dialog.
    lblSerial->setText(QStringLiteral("COM%1  %2,%3,%4,%5").arg(gPortNumber).arg(gBaudRate).arg(gParity).arg(gDataBits).arg(gStopBits));
    for (int i = 1; i <= gNumberOfParameters; ++i)
        addRow(i - 1);
    // Done once the rows exist, as the widths come from their contents.
    grdRegisters->resizeColumnsToContents();
    // The word order, the longest choice, takes what room is left.
    grdRegisters->horizontalHeader()->setSectionResizeMode(ColOrder, QHeaderView::Stretch);
    WindowPlace::CentreOnScreen(this);
}

// Gives the row as it stands on screen, whether saved or not. The unit may be -1, which
// overlapsAccepted resolves and RegisterText leaves out.
Modbus::Register ModbusSettings::rowRegister(std::size_t r) const
{
    Modbus::Register reg;
    reg.kind = Modbus::Kind(cmbKind[r]->currentIndex());
    reg.address = spnAddress[r]->value();
    reg.type = Modbus::Type(cmbType[r]->currentIndex());
    reg.order = Modbus::WordOrder(cmbOrder[r]->currentIndex());
    reg.unit = spnRowUnit[r]->value();
    return reg;
}

void ModbusSettings::Command1_Click()
{
    // Only a network link needs a host, and blanks alone do not count as one.
    if (!m_rtu && txtHost->text().trimmed().isEmpty()) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Enter the PLC's IP address or host name."), 26248), Dialogs::vbExclamation);
        txtHost->setFocus();
        return;
    }
    DialogSupport::Trap(this, "Command1_Click", {[this] {
        // Every row is checked before the first setting is written, so a refusal leaves them all
        // as they were. A 64-bit value takes four words: it fits at 65532, but at 65533 it would
        // end at 65536.
        for (int i = 1; i <= gNumberOfParameters; ++i) {
            const std::size_t r = std::size_t(i - 1);
            const Modbus::Register reg = rowRegister(r);
            // A 32-bit value needs its second word within the addresses.
            if (reg.address + reg.words() - 1 > 65535) {
                Dialogs::MsgBox(getmsg(QStringLiteral("Row %1 (%2): the address must be a whole number from 0 to 65535"), 26249)
                                    .arg(i)
                                    .arg(gParameters[i].name),
                                Dialogs::vbExclamation);
                spnAddress[r]->setFocus();
                // Leaves only the trapped step. Since accept() is not reached, the dialog stays
                // open with the faulty address in focus.
                return;
            }
        }
        if (!overlapsAccepted())
            return;
        // On a serial link the stored host and port are left alone, as their fields were hidden.
        if (!m_rtu) {
            gModbusHost = txtHost->text().trimmed();
            gModbusPort = spnPort->value();
        }
        gModbusUnitId = std::int16_t(spnUnit->value());
        for (int i = 1; i <= gNumberOfParameters; ++i) {
            const std::size_t r = std::size_t(i - 1);
            const Modbus::Register reg = rowRegister(r);
            // The row is stored as text, such as "HR 100 float32 BA", which registerOf reads back
            // at the next opening. The display parameters get the same string so that the two
            // lists agree.
            gParameters[i].CommandString = Modbus::RegisterText(reg);
            gDisplayParameters[i].CommandString = gParameters[i].CommandString;
        }
        accept();
    }});
}

// Returns true when no rows overlap or the user accepts the overlaps, and false when O.K. should
// be given up.
bool ModbusSettings::overlapsAccepted()
{
    // Two rows reading one register are most often a mistyped address: each pair is named.
    QStringList pairs;
    int focus = -1;
    // A row set to "as above" is compared by the unit id now in the dialog, so with 2 entered
    // there it can clash with a row that names unit 2 itself.
    const auto unitOf = [this](const Modbus::Register &r) { return r.unit >= 0 ? r.unit : spnUnit->value(); };
    for (int i = 1; i <= gNumberOfParameters; ++i) {
        const Modbus::Register a = rowRegister(std::size_t(i - 1));
        // Starting at i + 1 compares each pair once and no row with itself.
        for (int j = i + 1; j <= gNumberOfParameters; ++j) {
            const Modbus::Register b = rowRegister(std::size_t(j - 1));
            // Each row covers its address up to, but not including, address plus words. A float32
            // at 100 covers 100 and 101, so it clashes with a uint16 at 101 but not with one at
            // 102. Kinds are addressed separately, so HR 5 and IR 5 do not clash.
            if (a.kind != b.kind || unitOf(a) != unitOf(b) || a.address + a.words() <= b.address ||
                b.address + b.words() <= a.address)
                continue;
            pairs << getmsg(QStringLiteral("row %1 (%2) %3 and row %4 (%5) %6"), 28128)
                         .arg(i)
                         .arg(gParameters[i].name, Modbus::RegisterText(a))
                         .arg(j)
                         .arg(gParameters[j].name, Modbus::RegisterText(b));
            if (focus < 0)
                focus = j - 1;
        }
    }
    if (pairs.isEmpty())
        return true;
    const int answer = Dialogs::MsgBox(getmsg(QStringLiteral("These rows read the same registers:\n%1\n\nSave them as they are?"), 28127)
                                           .arg(pairs.join(u'\n')),
                                       Dialogs::vbYesNo | Dialogs::vbExclamation);
    // Any answer but Yes goes back to the grid.
    if (answer == Dialogs::vbYes)
        return true;
    // At least one pair was found at this point, so focus holds a valid row.
    spnAddress[std::size_t(focus)]->setFocus();
    return false;
}
