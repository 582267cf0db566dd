#pragma once
// What the program installs of the OPC client at start-up: the simulated servers, the link the
// reading side calls, and the main window's command that shows the client window.

class MainForm;

namespace OpcClient {

// Servers from the simulation file (or the built-in set); a file that can't be read is reported
// and the built-in set is used.
void InstallServers();
// The acquisition link behind OpcLink::Hooks.
void InstallLink();
// The parameter table's "Tag" column from the stored configuration.
void InstallTags();
// "frmMainOPC.Show" on the main window; a link rebuilt by the client window starts the main
// window's record builder.
void Install(MainForm &form);

} // namespace OpcClient
