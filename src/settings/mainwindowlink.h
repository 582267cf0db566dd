#pragma once
// What the settings windows need of the main window. The main window installs these at
// start-up; until it does, every member does nothing.

#include <functional>

namespace MainWindowLink {

struct Hooks {
    // The main window's exit command: asks, saves every setting and ends the program.
    std::function<void()> exitProgram;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

void ExitProgram();

} // namespace MainWindowLink
