#pragma once
// The small window shown while the hardware is probed, with its Cancel button.

#include <QDialog>

class QPushButton;

class frmAutoDetect : public QDialog {
public:
    explicit frmAutoDetect(QWidget *parent = nullptr);

    // Centres the window and translates it.
    void Form_Load();
    // Cancel: the probing stops at its next checkpoint.
    void Command1_Click();

    QPushButton *Command1 = nullptr;

protected:
    void reject() override { Command1_Click(); }
};
