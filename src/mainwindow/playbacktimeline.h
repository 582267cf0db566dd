#pragma once
// The playback timeline: the whole time of the played file as a bar, the parts where rows were
// recorded drawn dark and the gaps light, the place being played marked; a click on the bar or a
// time typed in its box goes there, and playback goes on from there at its speed.

#include "platform/database.h"

#include <QRect>
#include <QString>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

class TimelineBar : public QWidget {
public:
    explicit TimelineBar(QWidget *parent = nullptr);
    void setFile(std::weak_ptr<db::Connection> con);
    void clear();
    void setCurrent(double t);
    std::optional<double> current() const { return m_current; }
    double first() const { return m_first; }
    double last() const { return m_last; }
    bool hasFile() const { return m_last > m_first || m_known; }
    // The time at x (pixels) and back.
    double timeAt(int x) const;
    int xOf(double t) const;
    // Which of the bar's pixel columns hold recorded rows.
    const std::vector<bool> &recorded() const { return m_recorded; }
    // The time labels under the bar: each at a whole step of the clock (a second to a month),
    // the step the smallest whose labels stand apart at this width; a label that would cross an
    // end of the bar is left out.
    struct TimeLabel {
        double time = 0;
        QString text;
        QRect place;
    };
    std::vector<TimeLabel> timeLabels() const;
    // The height of the bar itself; the labels stand below it.
    int stripHeight() const;
    std::function<void(double)> clicked;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    void readParts();
    std::weak_ptr<db::Connection> m_con;
    bool m_known = false;
    double m_first = 0, m_last = 0;
    std::optional<double> m_current;
    std::vector<bool> m_recorded;
};

class PlaybackTimeline : public QToolBar {
public:
    explicit PlaybackTimeline(QWidget *parent = nullptr);
    // The file's span and recorded parts, from the file being played.
    void setFile(std::weak_ptr<db::Connection> con);
    void setCurrent(double t) { bar->setCurrent(t); }
    // Playback goes to the time given.
    std::function<void(double)> goTo;
    // The time in the box: "dd-mmm-yyyy hh:mm:ss", "yyyy-mm-dd hh:mm:ss" or "hh:mm:ss" (on the
    // day of `day`); nothing for a text that is no time.
    static std::optional<double> ParseTime(const QString &text, double day);
    // The box's time is gone to, or says what is wrong with it.
    void goToTyped();

    // The texts in the current language.
    void showTexts();

    TimelineBar *bar = nullptr;
    QLabel *label = nullptr;
    QLineEdit *timeBox = nullptr;
    QPushButton *goButton = nullptr;
};
