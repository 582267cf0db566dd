#pragma once
// "Select Printer": the installed printers, then printing to a PDF file (said so, and chosen
// already, when no printer is installed); a click makes one the program's printer at once, OK
// tells the caller to print (asking first for the PDF file's name), Cancel (or the close box) not
// to.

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
