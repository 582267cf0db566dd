#pragma once
// "Modbus Settings": where the PLC is (its network address and port for TCP; for RTU the serial
// port of the serial settings), its unit id, and for every device parameter the register it is
// read from. OK stores them (the register in the parameter's device string); Cancel changes
// nothing.

#include "modbusregister.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class ModbusSettings : public QDialog {
    Q_OBJECT
public:
    explicit ModbusSettings(QWidget *parent = nullptr);

    void Form_Load();
    void Command1_Click();

    QLineEdit *txtHost = nullptr;
    QSpinBox *spnPort = nullptr;
    QSpinBox *spnUnit = nullptr;
    QLabel *lblSerial = nullptr;
    QTableWidget *grdRegisters = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    // The controls of each parameter's row, row 0 first.
    std::vector<QComboBox *> cmbKind, cmbType, cmbOrder;
    std::vector<QSpinBox *> spnAddress, spnRowUnit;
    QLabel *lblRounded = nullptr;

private:
    void addRow(int row);
    void updateRow(int row);
    // The register row r's controls describe.
    Modbus::Register rowRegister(std::size_t r) const;
    // True when no two rows read the same register, or the user keeps them so.
    bool overlapsAccepted();
    bool m_rtu = false;
};
