#pragma once
// The choice of which formula parameters are drawn in the graph windows: one check box per
// formula parameter, applied to the records and the graph grouping when the window closes.

#include <QDialog>
#include <vector>

class QCheckBox;
class QPushButton;

class ComputedParameters : public QDialog {
    Q_OBJECT
public:
    explicit ComputedParameters(QWidget *parent = nullptr);

    void Form_Load();
    // Closing by "Close", Esc or the close box always applies the boxes; there is no cancel.
    void Form_Unload();
    void Command1_Click();

    QPushButton *Command1 = nullptr;
    std::vector<QCheckBox *> Check1; // Check1[k - 1] belongs to formula parameter k
    // Height of the window in twips, as laid out by Form_Load.
    int heightTwips() const { return m_heightTwips; }

    void done(int result) override;

private:
    static int base();
    bool m_unloaded = false;
    int m_heightTwips = 0;
};
