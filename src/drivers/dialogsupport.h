#pragma once
// Small pieces the settings dialogs share.

#include <QString>
#include <functional>
#include <initializer_list>

class QRadioButton;
class QWidget;

namespace DialogSupport {

void CentreOnScreen(QWidget *window);
// Selecting a button from the program acts as a user's click, and not at all when it is
// already selected.
void Choose(QRadioButton *button);
// Runs a handler's steps under the error trap titled with the window's caption; the mouse
// pointer goes back to the default first.
bool Trap(QWidget *window, const char *procedure, std::initializer_list<std::function<void()>> steps);

} // namespace DialogSupport
