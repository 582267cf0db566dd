#pragma once
// The web recorder address dialog: the network address and the page that the two web-page
// protocols fetch. OK takes both boxes as typed; the close box changes nothing.

#include <QDialog>
#include <QString>
#include <array>

class QLineEdit;
class QPushButton;

class frmKVSHoneywellEZtrend : public QDialog {
    Q_OBJECT
public:
    explicit frmKVSHoneywellEZtrend(QWidget *parent = nullptr);

    // True when the text begins with CR, LF, a blank, ":" or ";".
    static bool StartsWithHtmlSeparator(const QString &text);
    // Strips leading separators and "&nbsp" from text in place and returns what is left.
    static QString SkipHtmlSeparators(QString &text);

    std::array<QLineEdit *, 2> Text1 {};
    QPushButton *Command1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void Command1_Click();
};
