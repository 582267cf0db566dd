/*
 * Passes a reading's row id to the installed listener, if any.
 */
#include "outwardlinks.h"

#include "platform/hooks.h"

namespace OutwardLinks {

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void ReadingTaken(qint64 rowId)
{
    const Hooks &h = HookPoint::Installed<Hooks>();
    if (!h.readingTaken)
        return;
    // Swallows every exception, so the caller carries on regardless.
    try {
        h.readingTaken(rowId);
    } catch (...) {
    }
}

} // namespace OutwardLinks
