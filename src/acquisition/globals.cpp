/*
 * Holds the single reading guard and clears the engine's state at two depths: ResetReadingGuard
 * for a new run, resetGlobals for everything, including the buffers and the state kept by the
 * other acquisition modules.
 */
#include "globals.h"

#include "alarmlog.h"
#include "fieldvalues.h"
#include "linksilence.h"
#include "livesurvey.h"
#include "readingclock.h"
#include "opclink.h"
#include "readingstate.h"
#include "recordparsers.h"

namespace Acquisition {

ReadingGuard &Guard()
{
    static ReadingGuard guard;
    return guard;
}

void ResetReadingGuard()
{
    Guard().mReadingBusy = false;
    Guard().mSkippedTicks = 0;
    Guard().mRefusalShown = false;
    Guard().mFormulaFaultsShown = 0;
    FieldValues::Reset();
    // A reading held from the run before belongs to none now.
    ForgetHeldReading();
    ReadingRunStarts();
}

void ClearSmoothBuffer() { gSmoothBuffer.ReDim(64, 10); }

void resetGlobals()
{
    // Assigned in place, so references already taken from Guard() stay valid and see the fresh
    // values.
    Guard() = ReadingGuard();
    gTimedOut = false;
    gPreviousValues.ReDim(0, 64);
    ClearSmoothBuffer();
    gRecordFileCounter = 0;
    gSurveyTableReady = false;
    gLiveSurveyOn = false;
    RecordParsers::resetGlobals();
    CTCALC::Reset();
    OpcLink::Reset();
    ResetLinkSilence();
    ForgetHeldReading();
    ResetReadingClock();
    AlarmLog::Reset();
    FieldValues::Reset();
}

} // namespace Acquisition
