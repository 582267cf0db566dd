/*
 * Passes each live reading to whichever of two installed callbacks are set, skipping empty ones.
 */
#include "readingoutlets.h"

namespace ReadingOutlets {

void Install(Hooks hooks)
{
    Hooks &h = HookPoint::Installed<Hooks>();
    if (hooks.witsOut)
        h.witsOut = std::move(hooks.witsOut);
    if (hooks.broker)
        h.broker = std::move(hooks.broker);
}

void Reset() { HookPoint::Reset<Hooks>(); }

// What the hook raises passes through to the step around the call in takeReading.
void Publish(double readingTime)
{
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.witsOut)
        h.witsOut(readingTime);
}

void LiveReading(qint64 rowId)
{
    const Hooks &h = HookPoint::Installed<Hooks>();
    if (!h.broker)
        return;
    // takeReading calls this outside its steps: an exception let through would skip the file
    // roll-over and leave mReadingBusy set.
    try {
        h.broker(rowId);
    } catch (...) {
    }
}

} // namespace ReadingOutlets
