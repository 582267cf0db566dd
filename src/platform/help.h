#pragma once
// Help for a window at its context number: the help file with a viewer installed on the system
// where there is such a file, else the program's own manual in the desktop's web browser.

#include <QString>
#include <functional>

class QUrl;
class QWidget;

// Set once at start-up: the program's folder (with a trailing "/") and the help file in it.
extern QString gAppPath;
extern QString gHelpFile;
// The folder of the program's own manual, its pages in en/ and ru/; set at start-up.
extern QString gManualFolder;

namespace Help {

// The desktop's web browser, installed at start-up by the windows' part (InstallBrowser).
struct Hooks {
    std::function<bool(const QUrl &)> openUrl;
};
void Install(Hooks hooks);
void Reset();

// The manual's page for a context number ("connect.html"); the contents page for a number
// without a page of its own.
QString ManualPage(int contextId);
// The file of that page in `folder` in the language as the settings name it ("Russian", else
// English); empty when the file is not there.
QString ManualFile(const QString &folder, int contextId, const QString &language);

// Opens helpFile at contextId where the file and a viewer are there, else the manual's page for
// contextId in the desktop's browser. What is missing gives a clear message, never an error.
// Returns true when a viewer or the browser was started.
bool ShowContext(const QString &helpFile, int contextId);
// F1 in the window opens gHelpFile at contextId, and nothing else: pressed in a child window of
// the main window (a graph window, the live summary), it opens the child's page, not the main
// window's. A window's part: defined in helpkey.cpp, built with the widgets.
void InstallF1(QWidget *window, int contextId);
// A window whose own key handler opens its help (on the key's release): F1 in it opens nothing
// more. Its press handler accepts F1, so that the key does not go on to the window around it.
void AnswersF1Itself(QWidget *window);
// Installs the desktop's browser (QDesktopServices) as the way to the manual. Also in helpkey.cpp.
void InstallBrowser();

} // namespace Help
