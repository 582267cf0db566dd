#pragma once
// Hardware auto-detection: probes the serial ports for the kinds of instrument the program can
// recognise, one candidate after the other. The probing works on the settings and parameter
// table in place but keeps copies: Cancel, or no instrument found, puts everything back as it
// was. Every wait is bounded by time and every loop by the ports it may try (COM1 to COM4).

#include <QString>

class MSComm;

// Set by the Cancel button of the detection window.
inline bool gAutoDetectCancel = false;
// Set when a phase recognises the hardware.
inline bool gHardwareDetected = false;

namespace AutoDetect {

// How long one attempt waits for its lines, and one request of the answering instrument for
// its reply.
inline constexpr int kAttemptMs = 5000;
// How long a recognised line's sender has to answer the command-mode word with "OK".
inline constexpr int kOkWaitMs = 2000;
// The last port the probes look at.
inline constexpr int kLastPort = 4;

// The requests of the answering instrument while probing.
extern const char *const kProbeRequests[7];

// What the command needs of the main window.
class Host {
public:
    virtual ~Host() = default;
    virtual void Hourglass(bool on) = 0;
    virtual void SetStatus(const QString &text) = 0;
    // MainForm.CheckSerialPort: fills gComPortValid.
    virtual void CheckSerialPort() = 0;
    // MainForm.EnablePort: opens the port with gPortNumber, gBaudRate and gHandshake.
    virtual void EnablePort() = 0;
    virtual MSComm *Port() = 0;
    virtual void MatchParameters() = 0;
    // The detection window with its Cancel button.
    virtual void ShowWindow() = 0;
    virtual void CloseWindow() = 0;
    virtual void Connect() = 0;
    virtual void OpenParametersTable() = 0;
    // The Tools menu's board settings-table entry and its separator.
    virtual void ShowBoardEntries(bool shown) = 0;
};

// Edit Settings → Auto Detect Hardware.
void Run(Host &host);

} // namespace AutoDetect
