#pragma once
// When a record becomes a reading, on every road.
//
// One reading per sampling interval: a record is taken when at least half an interval has passed
// since the last reading and, for a source that sends faster than the sampling, when it lies nearer
// the interval's end than the record after it will (judged by the source's own pace), so readings
// come one per interval, not bunched by the records' jitter. The first record of a run is taken
// whatever the gate says. What is left between readings is counted where the links are said.
//
// A stall of the program (Clock): what a source sent while the program did not run waited in the
// line and is read after it, when the moment each record was sent is no longer known. Such records
// are set aside and counted, never stamped with the time they are read at; the span is said once
// (the links' panel, the alarm log) and marked by a reading without values where it began, when a
// reading was due in it.

#include "readingprocessor.h"

namespace Acquisition {

// The time gate for an accepted record read at `time`; `withValue`: it holds a value (it then
// counts in the source's pace).
bool TimeGateOpen(double time, bool withValue);
// A reading was taken: the run's first is behind.
void ReadingTaken();
// Connect, Start and Resume: the next record with a value starts the run's readings, the pace
// is measured anew, and stalls so far belong to no run.
void ReadingRunStarts();

// `records` that waited through the last stall are set aside: counted, and the stall said.
// False (nothing set aside) when that stall came before this run began: the caller takes them as
// it would.
bool SetAsideWaited(ReadingHost &host, int records = 1);
// A stall seen while data are acquired is said once, whether or not anything waited.
void SayStall(ReadingHost &host);
// Records set aside through stalls in this run.
std::int64_t WaitedSetAside();
// A new run (Connect, Start): nothing counted and nothing said.
void ResetStallWord(ReadingHost &host);
// Back to the program's start, past the stalls seen so far.
void ResetReadingClock();

} // namespace Acquisition
