#pragma once
// The user options: the graph windows' time-axis scale and font size. The new values take effect
// after a restart, so accepting them runs the main window's exit command (MainWindowLink); while
// none is installed, accepting leaves them in memory and closes the dialog.

#include <QDialog>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class frmUserOptions : public QDialog {
public:
    explicit frmUserOptions(QWidget *parent = nullptr);

    // Seconds between time ticks, second height, graph height, font size, curves per graph.
    std::array<QLabel *, 5> Label1{};
    std::array<QLineEdit *, 5> Text1{};
    QPushButton *Command1 = nullptr; // O.K.
    QPushButton *Command2 = nullptr; // Cancel

    void Text1_Change(int index);
    // The cursor left a box for another box of the dialog: its value is checked as O.K. checks it.
    void Text1_LostFocus(int index);
    void Command1_Click();
    void Command2_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Why O.K. would refuse the value of a box: the heading of the box that says so (empty: the
    // common one) and what the value must be.
    struct Refusal {
        QString heading;
        QString mustBe;
    };
    std::optional<Refusal> refusal(int row) const;
    void refuse(int row, const Refusal &why);
    bool m_refusing = false;
};
