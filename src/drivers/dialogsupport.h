#pragma once
// Small pieces the settings dialogs share.

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

namespace DialogSupport {

// Selecting a button from the program acts as a user's click, and not at all when it is
// already selected.
void Choose(QRadioButton *button);
// Runs a handler's steps under the error trap titled with the window's caption; the mouse
// pointer goes back to the default first.
bool Trap(QWidget *window, const char *procedure, std::initializer_list<std::function<void()>> steps);

// The hourglass of a window that talks to the board: shown once however often it is asked for,
// and gone with the window.
class BusyPointer {
public:
    BusyPointer() = default;
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
    ~BusyPointer() { Set(false); }
    void Set(bool on);
    // Each step that fails takes the hourglass away first, so its error box comes with the
    // normal pointer.
    void NormalOnError(std::vector<std::function<void()>> &steps);

private:
    bool m_on = false;
};

// The steps that give the serial port back to the data link once a board window has used it;
// runEvents lets the closed port's last events pass before the link opens it again.
void AppendLinkResume(std::vector<std::function<void()>> &steps, bool runEvents = false);

// The settings windows' O.K. (the default) and Cancel buttons, named Command1 and Command2, in a
// row pushed to the right.
QHBoxLayout *OkCancelRow(QWidget *window, QPushButton *&ok, QPushButton *&cancel);

// A frame of option buttons, one per text, each named buttonName with its position as index.
template <std::size_t N>
QGroupBox *ButtonFrame(const QString &caption, std::array<QRadioButton *, N> &buttons, const char *buttonName,
                       const QStringList &texts, QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    auto *lay = new QVBoxLayout(frame);
    for (std::size_t i = 0; i < N; ++i) {
        buttons[i] = new QRadioButton(texts.value(int(i)), frame);
        buttons[i]->setObjectName(QLatin1String(buttonName));
        buttons[i]->setProperty("index", int(i));
        lay->addWidget(buttons[i]);
    }
    lay->addStretch();
    return frame;
}

} // namespace DialogSupport
