#pragma once
// What a window that talks to a board straight through the board driver needs of the main
// window's data link: the data-communication control with its toolbar pictures, the watchdog,
// the hand-over of the serial port to the driver, and the serial-port control itself. The main
// window installs these; until it does, every member does nothing and there is no port.

#include <functional>

class MSComm;

namespace DataLink {

struct Hooks {
    // TDataCom1 closed and the closed pictures on the toolbar.
    std::function<void()> closeDataCom;
    // TDataCom1 opened and the open pictures.
    std::function<void()> openDataCom;
    // The watchdog timer on or off.
    std::function<void(bool)> setWatchdogEnabled;
    // MainForm.EnablePort: the serial port set up and opened for the board driver.
    std::function<void()> enablePort;
    // MainForm.MSComm1; null when there is none.
    std::function<MSComm *()> serialPort;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

void CloseDataCom();
void OpenDataCom();
void SetWatchdogEnabled(bool enabled);
void EnablePort();
MSComm *SerialPort();

} // namespace DataLink
