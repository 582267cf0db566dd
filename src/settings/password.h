#pragma once
// The access-word prompt shown before the board's service functions. The dialog only collects the
// word; AskAccessWord does what every caller does with it.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class Password : public QDialog {
public:
    explicit Password(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr; // O.K.
    QPushButton *Command2 = nullptr; // Cancel

    // The text typed when "O.K." closed the dialog, "Cancel" after Cancel.
    QString TypedWord;
    // True only when "O.K." closed the dialog: a typed word "Cancel" is not a cancel.
    bool Confirmed = false;

    void Command1_Click();
    void Command2_Click();

    // Shows the prompt; true when it was confirmed with the access word.
    static bool AskAccessWord(QWidget *parent = nullptr);
    // The installation's access word, compared exactly (case included).
    static bool IsAccessWord(const QString &word);
    // Stores a new access word (only a salted digest of it is kept).
    static void SetAccessWord(const QString &word);
    // The word used while none is stored.
    static QString DefaultAccessWord();

protected:
    void reject() override;
    void showEvent(QShowEvent *event) override;
};
