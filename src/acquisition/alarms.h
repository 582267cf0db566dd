#pragma once
// The alarms window: a small red box that names every display parameter whose alarm flag is set
// when it opens, each with since when it is on, its value and the limit it is past, then every
// link in alarm with its text. A snapshot: later readings do not change it. Acknowledge stamps the
// alarms that are on with the time.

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
    QPushButton *cmdAcknowledge = nullptr; // shown while a name is listed
    // Label1(0), Label1(1) ...: the names, in display order.
    QList<QLabel *> Label1;
    // Beside each name, right of the buttons: since when, the value and the limit.
    QList<QLabel *> lblSince;

    // The places as designed and as loading sets them, in twips: the form's inside height and
    // the top and height of label element k.
    int formHeight() const { return m_formHeight; }
    int formWidth() const { return m_formWidth; }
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
    // The buttons' column, and the column of times the window widens by when a name is listed.
    static constexpr int kButtonLeft = 2640;
    static constexpr int kButtonWidth = 1335;
    static constexpr int kButtonHeight = 495;
    static constexpr int kAcknowledgeTop = 540;
    static constexpr int kSinceLeft = 4080;
    static constexpr int kSinceWidth = 4200;
    static constexpr int kWideWidth = kSinceLeft + kSinceWidth + 120;

    void Form_Load();
    void Command1_Click();
    void cmdAcknowledge_Click();
    void Form_Unload();

    // The text beside display entry i: since when it is on, its value and the limit past, and
    // when it was acknowledged; empty when the log has no open alarm for it.
    static QString SinceText(int i);

protected:
    void reject() override;
    void done(int result) override;

private:
    QLabel *newLabel(int index);
    void showSince();
    void place(QLabel *label, int top);
    void setFormHeight(int twips);
    int m_formHeight = kDesignHeight;
    int m_formWidth = kFormWidth;
    QList<int> m_flagged;
    QList<int> m_labelTop;
    bool m_unloaded = false;
};
