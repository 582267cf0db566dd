#pragma once
// The main window recording from serial port 1 into a new data file, as a test of recording from
// an instrument needs it: two device parameters P1 and P2 with their own gain and offset, one
// sampling interval of a second; recording switched on and started once connected.

#include <QString>

class MainForm;

namespace testing_kora {

// Gain and offset of device parameters 1 and 2 (index 0 unused).
inline constexpr float kRecordGain[] = {0, 2.0f, 0.5f};
inline constexpr float kRecordOffset[] = {0, 1.0f, -1.0f};

// The line's settings, saved before the main window loads them: the protocol, port 1, the
// delimiter and terminator, a sampling interval of one second.
void SaveLineSettings(const QString &protocol, const QString &delimiter, const QString &terminator);

// Device parameters P1 and P2, not drawn in any graph.
void DefineParameters();

// After Connect: recording switched on, then Start. The Record command (a stand-in here: it
// names `file`) runs when Start finds no name; Start first says "File Name not Supplied" and
// creating the file asks for the summary parameters in a modal form: the caller's dialogs answer
// both.
void RecordAndStart(MainForm &form, const QString &file);

} // namespace testing_kora
