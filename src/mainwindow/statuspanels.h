#pragma once
// The status bar's panels share its width by priority: the state first, then the current file,
// the time, the date, what other parts of the program add (WITS out, the broker), and the links,
// whose word may be long, last. In that order each panel gets what it needs to be read (its whole text; the file's panel
// its start and the file's own name), then, while there is room, the rest of its text, the file's
// folders last. A panel without room shows its text cut with "…", and its tool tip always gives
// the whole text (with the detail behind it, when it has one).

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;

class StatusPanels : public QObject {
public:
    explicit StatusPanels(QStatusBar *bar);

    // A panel of the bar with its place in the order (lower first) and where its text is cut. A
    // label the bar takes up without being named here comes after all the named ones.
    void setPriority(QLabel *label, int priority, bool cutInTheMiddle = false);
    // The whole text behind a panel's short one, for its tool tip ("" when none).
    static void setDetail(QLabel *label, const QString &detail);

    // The text the panel shows at its width.
    static QString ShownText(const QLabel *label);
    // Its tool tip: the whole text, then the detail (or the label's own tool tip when it is not
    // one of the bar's panels' design tips).
    static QString ToolTipOf(const QLabel *label);

    // Shares the width out now (the bar does it by itself when it is resized or a text changes).
    void layOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void take(QLabel *label);
    QStatusBar *m_bar;
    bool m_laying = false;
};
