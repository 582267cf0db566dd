#pragma once
// The steps the reading procedures share: the pushed-record processor and the polled cycle run
// the same guard on entry and the same processing once their record is in hand.

#include "readingprocessor.h"

namespace Acquisition::Steps {

// Cancel in the error box: the rest of the reading is dropped.
struct Abandoned {};

// Inside the handler of an operation's error: shows the box titled "Acquiring data ... error",
// which frees the guard when it closes. Returns on Retry; Cancel throws Abandoned.
void Failed();

// Runs one operation of a reading; an error shows the box (Failed). Retry goes on after the
// operation, Cancel throws Abandoned. A template: a reading runs dozens of steps per parameter,
// and none of them should cost a function object made and freed.
template <class Operation>
void step(Operation &&operation)
{
    try {
        operation();
    } catch (...) {
        Failed();
    }
}

// Lets pending events run, drops the record while gTimedOut is set (closing the log table), and
// takes the busy guard; false when the caller must return at once.
bool Enter();

// From the acceptance test to the release of the guard: fields, scaling, smoothing, the taking
// of the reading, drawing, alarms, recording, roll-over and the status time.
// `quiet`: device parameters whose empty field is said by the record's road, not here.
void TakeApart(QString &record, ReadingHost &host, const Clock::Arrival &arrival, const QBitArray &quiet = {});

} // namespace Acquisition::Steps
