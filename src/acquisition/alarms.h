#pragma once
// The alarms window: a small red box that names every display parameter whose alarm flag is set
// when it opens, then every link in alarm with its text. A snapshot: later readings do not change
// it.

#include "alarmlist.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;

class Alarms : public QDialog {
public:
    // Loads the window: one label per parameter in alarm, the form as high as they need,
    // centred on the screen, its texts translated.
    explicit Alarms(QWidget *parent = nullptr);

    QPushButton *Command1 = nullptr; // Close; Esc presses it too
    // Label1(0), Label1(1) ...: the names, in display order.
    QList<QLabel *> Label1;

    // The places as designed and as loading sets them, in twips: the form's inside height and
    // the top and height of label element k.
    int formHeight() const { return m_formHeight; }
    int labelTop(int k) const { return m_labelTop.value(k, 0); }
    int labelHeight() const { return kLabelHeight; }

    static constexpr int kFormWidth = 4020;
    static constexpr int kDesignHeight = 675;
    static constexpr int kLabelLeft = 120;
    static constexpr int kLabelTop = 120;
    static constexpr int kLabelWidth = 2415;
    static constexpr int kLabelHeight = 195;
    static constexpr int kLabelGap = 45;
    static constexpr int kBelowLabels = 1000;

    void Form_Load();
    void Command1_Click();
    void Form_Unload();

protected:
    void reject() override;
    void done(int result) override;

private:
    QLabel *newLabel(int index);
    void place(QLabel *label, int top);
    void setFormHeight(int twips);
    int m_formHeight = kDesignHeight;
    QList<int> m_labelTop;
    bool m_unloaded = false;
};
