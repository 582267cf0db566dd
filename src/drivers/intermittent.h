#pragma once
// "Intermittent Data Protocol": the field delimiter and record terminator of the protocol
// "intermittent and by request". Picks are written to gDelimiter / gTerminator at once;
// Cancel puts back the values the dialog opened with.

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class Intermittent : public QDialog {
    Q_OBJECT
public:
    explicit Intermittent(QWidget *parent = nullptr);

    // Builds and loads the dialog (which may ask for an "Other" delimiter first) and shows it modally.
    static int Show(QWidget *parent = nullptr);

    void Form_Load();
    void Option6_Click(int index);
    void Option7_Click(int index);
    void Command1_Click();
    void Command2_Click();

    std::array<QRadioButton *, 5> Option6{};
    std::array<QRadioButton *, 2> Option7{};
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

    // Esc is Cancel.
    void reject() override { Command2_Click(); }

private:
    void fitToTexts();
    // Selects an option as a user's pick would: its handler runs when the selection changes.
    void selectOption6(int index);
    void selectOption7(int index);
    QString m_openDelimiter;
    QString m_openTerminator;
};
