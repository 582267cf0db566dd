#pragma once
// What the reading processor keeps between records, and what connecting, starting and resuming
// acquisition put back.

#include "platform/vbarray.h"

#include <QString>

#include <cstdint>

// A read timed out, or Stop was given: the processor drops records until the next Connect.
inline bool gTimedOut = false;
// Each display entry's value at the last taken reading (segment start, change test); 1..64.
inline vb::VbArray<float> gPreviousValues(0, 64);
// The last readings of each device parameter, newest at index gSmoothValue(i); 0..64 × 0..10.
inline vb::VbArray2<double> gSmoothBuffer(64, 10);
// The number of the last roll-over of the recording name.
inline std::int16_t gRecordFileCounter = 0;
// The live-survey table is open.
inline bool gSurveyTableReady = false;

namespace Acquisition {

// The processor's guard against re-entry, and the first-reading mark.
struct ReadingGuard {
    bool mReadingBusy = false;
    std::int16_t mSkippedTicks = 0;
    // Set once when the program starts; cleared by the first taken reading.
    bool mFirstReading = true;
    // The status bar has said why board records are refused, once in this run.
    bool mRefusalShown = false;
    // What the status bar says of readings waiting for the recording file, and whether that is
    // the stop of recording (said until recording is on again).
    QString mRowsWaitingSaid;
    bool mRecordingStoppedSaid = false;
    // Events are let run on entry, before the guard is taken.
    bool mEntering = false;
    // Formula parameters (bit k - 1 for k = 1..64) whose failed evaluation the status bar has
    // said in this run.
    std::uint64_t mFormulaFaultsShown = 0;
};
ReadingGuard &Guard();

// Connect, Start and Resume: the guard is free again.
void ResetReadingGuard();
// Start and Resume: the smoothing starts from zeros.
void ClearSmoothBuffer();

} // namespace Acquisition
