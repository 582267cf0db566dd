#pragma once
// What the settings windows need of the main window. The main window installs these at
// start-up; until it does, every member does nothing.

#include <QString>

#include <functional>

class QWidget;

namespace MainWindowLink {

struct Hooks {
    // The main window's exit command: asks, saves every setting and ends the program.
    std::function<void()> exitProgram;
    // MainForm.SaveData: readings are being recorded (the playback open sets it too).
    std::function<bool()> saveData;
    // MainForm.ply: acquisition or playback has been started.
    std::function<bool()> playing;
    // Element `index` of the Window menu (1..64 graph slots): added with a caption, re-captioned,
    // removed. Adding an element that exists raises an error.
    std::function<void(int index, const QString &caption)> addWindowEntry;
    std::function<void(int index, const QString &caption)> setWindowEntryCaption;
    std::function<void(int index)> removeWindowEntry;
    // Puts a child window into the main window's document area and shows it.
    std::function<void(QWidget *child)> showChildWindow;
    // The live summary window's grid reads the summary table again (a comment is being typed).
    // Only an open window is refreshed: nothing is shown and the focus stays where it is.
    std::function<void()> refreshSummaryGrid;
    // The main window's state text (gCurrentStatus), in the current language.
    std::function<QString()> currentStatus;
    // Presses the main toolbar's Pause button: running acquisition pauses, paused resumes.
    std::function<void()> pressPause;
    // Puts a text into the status bar's state panel (the state's own text puts it back).
    std::function<void(const QString &text)> showStatus;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

void ExitProgram();
bool SaveData();
bool Playing();
void AddWindowEntry(int index, const QString &caption);
void SetWindowEntryCaption(int index, const QString &caption);
void RemoveWindowEntry(int index);
// False when no main window took it (the caller then shows it on its own).
bool ShowChildWindow(QWidget *child);
void RefreshSummaryGrid();
QString CurrentStatus(); // empty until installed
void PressPause();
void ShowStatus(const QString &text);

} // namespace MainWindowLink
