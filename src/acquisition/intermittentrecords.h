#pragma once
// "intermittent and by request": the device sends a line whenever it has a reading, each line
// carrying its own date and time. The port's receive event gathers the complete lines waiting
// into a batch and the batch is drawn line by line, at the times the lines carry.

#include "readingprocessor.h"

#include "platform/vbarray.h"

#include <QString>

#include <cstdint>

class MSComm;

// The lines of the current batch, 1..gIntermittentCount, each with its terminator.
inline vb::VbArray<QString> gIntermittentRecords(0, 0);
inline std::int16_t gIntermittentCount = 0;

namespace Acquisition {

// The longest the gathering waits for the rest of a line once it has begun; a line cut off by
// a device that stops in mid-line is dropped and the batch ends there.
inline constexpr int kIntermittentLineMs = 2000;

// The receive event: gathers every complete line waiting and processes the batch.
void MSComm1_OnComm(ReadingHost &host, MSComm *port);
// The receive event's gathering alone: every complete line waiting goes into the batch
// (gIntermittentRecords, 1..gIntermittentCount), nothing is processed. False when a failure was
// said in its box. A line cut off is said on the host's links panel.
bool GatherLines(ReadingHost &host, MSComm *port);
// After a batch: lines that came in meanwhile raise the receive event again.
void AskAgainForWaitingLines(MSComm *port);
// A port opened afresh holds no rest of a line cut off before: its first line is a line.
void ForgetCutLine(MSComm *port);
// Draws (and, while recording, records) the lines 1..gIntermittentCount in order.
void IntermittentDataAnalysis(ReadingHost &host);
// The date and time of a line's first field ("13-Dec-2025 08:15:30", "13/12/2025 08:15:30",
// "2025-12-13 08:15:30"); raises a type mismatch when it is not one.
double LineDateTime(const QString &field);

} // namespace Acquisition
