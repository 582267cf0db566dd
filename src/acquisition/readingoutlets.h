#pragma once
// Where each reading leaves the program: the outward links install themselves here at start-up.
// The reading roads hand over every live reading without knowing who listens; a link takes the
// values from gValues and must never wait. A played-back row is no reading of now and goes to no
// outlet: a receiver that had it live would take it again, its time going back, as new.

#include "platform/hooks.h"

#include <QtGlobal>
#include <functional>

namespace ReadingOutlets {

struct Hooks {
    // The records of the wellsite transfer format sent out.
    std::function<void(double readingTime)> witsOut;
    // The message broker: live readings only, never played-back rows (the broker sends the
    // recorded rows from the data file). Its time is in gReadingTime; rowId is the data-file row
    // the reading was recorded as, 0 when it was not recorded.
    std::function<void(qint64 rowId)> broker;
};

// Installs the members set in hooks; the members left empty keep what is installed, so each link
// installs its own slot without taking another's.
void Install(Hooks hooks);
// Empties every slot.
void Reset();
// Empties one slot, e.g. Clear(&Hooks::broker), when its link goes away.
template <class F> void Clear(F Hooks::*slot) { HookPoint::Installed<Hooks>().*slot = nullptr; }

// The live reading now in gValues (display entries 1..gDisplayParameterCount), taken at
// readingTime.
void Publish(double readingTime);

// A live reading was taken (and recorded as rowId, 0 when not recorded). Whatever the listener
// raises stays with it, so a reading is never lost to a link.
void LiveReading(qint64 rowId);

} // namespace ReadingOutlets
