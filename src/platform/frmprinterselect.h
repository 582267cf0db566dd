#pragma once
// "Select Printer": the installed printers; a click makes one the program's printer at once, OK
// tells the caller to print, Cancel (or the close box) not to.

#include <QDialog>

class QListWidget;
class QPushButton;

class frmPrinterSelect : public QDialog {
    Q_OBJECT
public:
    explicit frmPrinterSelect(QWidget *parent = nullptr);

    // False when the window opens, true once OK was pressed.
    bool OKToPrint = false;

    void List1_Click();
    void Command1_Click();
    void Command2_Click();

    QListWidget *List1 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr;
};
