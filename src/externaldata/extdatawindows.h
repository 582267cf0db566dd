#pragma once
// The external-data windows as the main window reaches them: the import dialog and the one
// external-data graph window it holds, by command name.

class MainForm;
class frmExtGraphForm;

namespace ExternalData {

// Registers "frmImprtLiveData.Show" and "frmExtGraphForm.Load/Unload/StartReading/StopReading".
void InstallCommands(MainForm &form);
// The window held (MainForm.ofrmImportedData); null when none, also once the user closed it.
frmExtGraphForm *HeldWindow();
// Unloads and forgets the held window.
void UnloadHeldWindow();

} // namespace ExternalData
