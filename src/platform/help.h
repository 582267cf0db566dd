#pragma once
// Opening the help file at a window's context number with a viewer installed on the system.

#include <QString>

class QWidget;

// Set once at start-up: the program's folder (with a trailing "/") and the help file in it.
extern QString gAppPath;
extern QString gHelpFile;

namespace Help {

// Opens helpFile at contextId. A missing file or viewer gives a clear message, never an error.
// Returns true when a viewer was started.
bool ShowContext(const QString &helpFile, int contextId);
// F1 on the window opens gHelpFile at contextId. A window's part: defined in helpkey.cpp, built
// with the widgets.
void InstallF1(QWidget *window, int contextId);

} // namespace Help
