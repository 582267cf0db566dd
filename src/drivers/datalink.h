#pragma once
// What the driver windows need of the main window's data link: the data-communication control
// with its toolbar pictures, the watchdog, the hand-over of the serial port to the board driver,
// the serial-port control itself and the port check. The main window installs these at
// start-up; until it does, every member does nothing and there is no port.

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
    // MainForm.CheckSerialPort: sets gComPortValid and tells the user the valid ports.
    std::function<void()> checkSerialPort;
    // TDataCom1 holds its port.
    std::function<bool()> dataComOpen;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

void CloseDataCom();
void OpenDataCom();
bool DataComOpen(); // false until installed
void SetWatchdogEnabled(bool enabled);
void EnablePort();
MSComm *SerialPort();
void CheckSerialPort();

} // namespace DataLink
