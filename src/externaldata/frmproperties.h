#pragma once
// The field properties dialog: every display property of one curve of the external-data graph.
// OK writes the boxes into the field itself (shared with the settings); Cancel writes nothing.

#include "settings/importlivedata.h"

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

class frmProperties : public QDialog {
public:
    explicit frmProperties(QWidget *parent = nullptr);

    // The field to edit; call before Form_Load. Always false.
    bool SetData(std::shared_ptr<clsField> field);
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Text1_Click(int index);

    // Name, units, minimum, maximum, colour, number format, lower alarm, upper alarm.
    std::array<QLineEdit *, 8> Text1{};
    std::array<QLabel *, 8> Label1{};
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    bool dirty = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    std::shared_ptr<clsField> mField;
};
