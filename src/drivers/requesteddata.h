#pragma once
// "Requested Data Commands and Protocol": for every device parameter, the request that makes the
// instrument send its value and the command that sets it, each followed by CR and/or LF as
// ticked. The stored line ends are shown in the boxes on opening, so confirming an unchanged
// row stores it unchanged; an empty string opens with CR and LF ticked.

#include <QDialog>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class RequestedData : public QDialog {
    Q_OBJECT
public:
    explicit RequestedData(QWidget *parent = nullptr);

    // Builds the dialog, lays out and fills one row per device parameter, and shows it modally.
    static int Show(QWidget *parent = nullptr);

    void Form_Load();
    void Command1_Click();
    void Command2_Click();

    // The controls of each row, row 0 first.
    std::vector<QLabel *> Label2;
    std::vector<QLineEdit *> Text1, Text2;
    std::vector<QCheckBox *> Check1, Check2, Check3, Check4;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

    // The window's designed size and its height after the layout, in twips.
    int widthTwips() const { return m_widthTwips; }
    int heightTwips() const { return m_heightTwips; }
    // The top of a control in twips.
    static int topTwips(const QWidget *w);

private:
    void addRow(int i);
    void fitColumns();
    std::vector<QLabel *> m_headers;
    int m_widthTwips = 11175;
    int m_heightTwips = 1200;
};
