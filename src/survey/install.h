#pragma once
// The survey's windows and hooks as the program puts them in at start-up.

class MainForm;

namespace Survey {

// The editor and the live survey dialog on the main window's commands, the live survey in the
// reading procedures' hooks, and the user-defined units from the settings.
void Install(MainForm &form);

} // namespace Survey
