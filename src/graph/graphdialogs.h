#pragma once
// Windows of higher subsystems that the graph windows open: the parameter properties dialog and
// the graph print preview. Their owners install these at start-up; until they do, the graph
// windows' entries for them do nothing.

#include <functional>

namespace GraphDialogs {

struct Hooks {
    // The properties dialog for display entry `parameter`: modal returns once it has closed,
    // modeless as soon as it is shown.
    std::function<void(int parameter, bool modal)> showProperties;
    // The print preview of the graph of slot gPrintFormIndex, modal.
    std::function<void()> showPrintGraph;
};

void Install(Hooks hooks);
void Reset();

bool PropertiesAvailable();
void ShowProperties(int parameter, bool modal);
void ShowPrintGraph();

} // namespace GraphDialogs
