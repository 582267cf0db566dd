#pragma once
// The About box: a child window of the main window with the program's version.

#include <QMdiSubWindow>
#include <array>

class QLabel;

class About : public QMdiSubWindow {
public:
    explicit About(QWidget *parent = nullptr);

    // Top left corner of the main window's client area, texts translated, the version line.
    void Form_Load();
    // The "Close" label: unloads the box.
    void Command1_Click();

    std::array<QLabel *, 2> Label1{}; // (0) the program's name, (1) the version line
    QWidget *Picture1 = nullptr;      // holds the close control
    QLabel *Command1 = nullptr;
};
