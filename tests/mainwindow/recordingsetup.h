#pragma once
// The main window recording from serial port 1 into a new data file, as a test of recording
// from an instrument needs it: two device parameters P1 and P2 with their own gain and offset,
// one sampling interval of a second, the data link open.

#include <QString>

class MainForm;

namespace testing_kora {

// Gain and offset of device parameters 1 and 2 (index 0 unused).
inline constexpr float kRecordGain[] = {0, 2.0f, 0.5f};
inline constexpr float kRecordOffset[] = {0, 1.0f, -1.0f};

// Creates `file` and starts recording into it with `protocol`. Creating the file asks for the
// summary parameters in a modal dialog: the caller's dialogs answer it.
void StartRecording(MainForm &form, const QString &protocol, const QString &delimiter, const QString &terminator, const QString &file);

} // namespace testing_kora
