#pragma once
// The main window's import and export commands.

class MainForm;

namespace CsvConvert {
// Registers "Import CSV File(s)" and the three exports with the main window.
void InstallCommands(MainForm &form);
} // namespace CsvConvert
