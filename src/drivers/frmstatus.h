#pragma once
// The progress window "Reading Hardware Data", shown without blocking while a board's channel
// table is read. It belongs to acquisition; it lives with the drivers while only the board
// driver uses it.

#include "cadc12ncom.h"

#include <QWidget>

class QLabel;
class QProgressBar;

class frmStatus : public QWidget {
    Q_OBJECT
public:
    explicit frmStatus(QWidget *parent = nullptr);

    // barProgress takes single-precision minimum, maximum and value.
    void setRange(float minimum, float maximum);
    void setValue(float value);
    float value() const { return m_value; }
    float maximum() const { return m_max; }
    // Centres the window on the screen and shows it without blocking.
    void centreAndShow();
    // The status text; the window widens when the text would not fit.
    void setStatus(const QString &text);

    QProgressBar *barProgress = nullptr;
    QLabel *lblStatus = nullptr;

private:
    void fitWidth();
    float m_min = 0, m_max = 100, m_value = 0;
};

// A board driver's dump progress shown in a frmStatus of its own: opened when a dump begins,
// closed when it ends.
CAdc12nCom::DumpProgress StatusWindowProgress();
