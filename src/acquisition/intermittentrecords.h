#pragma once
// "intermittent and by request": the device sends a line whenever it has a reading, each line
// carrying its own date and time. The port's serial road (serialroad.h) frames the lines on the
// reader thread; the lines of one read are a batch, drawn line by line on the window's thread at
// the times the lines carry.

#include "readingprocessor.h"
#include "serialroad.h"

#include "platform/vbarray.h"

#include <QString>

#include <cstdint>
#include <vector>

// The lines of the current batch, 1..gIntermittentCount, each with its terminator.
inline vb::VbArray<QString> gIntermittentRecords(0, 0);
inline std::int16_t gIntermittentCount = 0;

namespace Acquisition {

// The longest the rest of a line is waited for once it has begun: a line whose device stops in
// mid-line is cut, and what later joins it is looked at again (lineAfterFragment).
inline constexpr int kIntermittentLineMs = 2000;

// The lines the port's serial road framed in one read (the receive event's batch), gathered into
// gIntermittentRecords (1..gIntermittentCount), each with gTerminator; nothing is processed. A
// line the device broke off that ran into the next: the whole line at its end is taken and the
// fragment said on the host's links panel; a line cut off that holds no whole line is said and
// dropped.
void GatherLines(const std::vector<SerialRoad::Line> &lines, ReadingHost &host);
// The batch gathered and processed; lines that waited in the port through a stall of the program
// are set aside and counted.
void IntermittentLines(const std::vector<SerialRoad::Line> &lines, ReadingHost &host);
// Draws (and, while recording, records) the lines 1..gIntermittentCount in order.
void IntermittentDataAnalysis(ReadingHost &host);
// The date and time of a line's first field ("13-Dec-2025 08:15:30", "13/12/2025 08:15:30",
// "2025-12-13 08:15:30"); raises a type mismatch when it is not one.
double LineDateTime(const QString &field);

} // namespace Acquisition
