#pragma once
// The shared modal list box: the caller sets the caption, the prompt and the entries, may show
// the name box, shows it through Dialogs::ShowModal and then reads TheListIndex and strName.

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class ListInputBox : public QDialog {
public:
    explicit ListInputBox(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;       // the prompt
    QPushButton *Command1 = nullptr; // OK
    QPushButton *Command2 = nullptr; // Cancel
    QLabel *lblName = nullptr;      // hidden unless the caller shows it
    QLineEdit *txtName = nullptr;   // hidden unless the caller shows it
    QListWidget *List1 = nullptr;

    // Index (from 0) of the entry chosen with OK; -1 when none was selected, or after Cancel.
    int TheListIndex = -1;
    // The name box's text at OK; empty after Cancel.
    QString strName;

    // Shows or hides lblName and txtName together.
    void ShowNameBox(bool visible);

    void List1_Click();
    void txtName_Change();
    void Command1_Click();
    void Command2_Click();

protected:
    void reject() override;

private:
    int selectedIndex() const;
};
