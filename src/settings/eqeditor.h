#pragma once
// The formula calculator: a keypad, operator and function buttons and the list of parameters a
// formula may refer to; "Add Parameter" checks the formula and defines a formula parameter.

#include <QDialog>
#include <array>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

class EqEditor : public QDialog {
    Q_OBJECT
public:
    explicit EqEditor(QWidget *parent = nullptr);

    // Defines a formula parameter for a lower-cased formula that passed both checks.
    void ReadFormulae(const QString &formula);

    // Event handlers, public so that the window's own signals and the tests reach them alike.
    void Form_Load();
    void Number_Click(int index);
    void Decimal_Click();
    void Op_Click(int index);
    void Fn_Click(int index);
    void List1_DblClick();
    void List1_MouseDown(Qt::MouseButton button);
    void Clear_Click();
    void Equals_Click();
    void Command1_Click();

    QLabel *Label2 = nullptr;
    QTextEdit *Text1 = nullptr;
    QListWidget *List1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Clear = nullptr;
    QPushButton *Equals = nullptr;
    QPushButton *Decimal = nullptr;
    // What the last "Add Parameter" added: the parameter's name, its formula in the tool tip.
    QLabel *lblAdded = nullptr;
    // What becomes of an added parameter: drawn, not recorded, not exported.
    QLabel *lblNotRecorded = nullptr;
    std::array<QPushButton *, 10> Number{};
    std::array<QPushButton *, 7> Op{};
    std::array<QPushButton *, 12> Fn{};

    // The formula text and the caret (the number of characters before the insertion point).
    QString text() const;
    int caret() const;
    void setCaret(int position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setText(const QString &t);
    // Inserts at the caret and puts the caret after it; at the very start, appends instead.
    void insertOrAppend(const QString &s);
    void insertAt(int position, const QString &s);
    void trap(const char *procedure, const std::function<void()> &body);
    // The formula in the box is the one just added: "Add Parameter" waits for a change to it.
    void markAdded(bool added);
};
