#pragma once
// The line-format dialog: field delimiter and record terminator of the line-oriented serial
// protocols. Buttons write the settings as they are chosen; Cancel writes back the values
// the dialog opened with.

#include <QDialog>
#include <array>

class QPushButton;
class QRadioButton;

class FormattedData : public QDialog {
    Q_OBJECT
public:
    // Builds the window and runs its opening; a delimiter none of the named ones asks for the
    // character before the window shows.
    explicit FormattedData(QWidget *parent = nullptr);

    void reject() override;

    std::array<QRadioButton *, 5> Option6 {};
    std::array<QRadioButton *, 4> Option7 {};
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void Option6_Click(int index);
    void Option7_Click(int index);
    void Command1_Click();
    void Command2_Click();
};
