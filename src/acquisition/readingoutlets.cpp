#include "readingoutlets.h"

#include "platform/hooks.h"

namespace ReadingOutlets {

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void Publish(double readingTime)
{
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.witsOut)
        h.witsOut(readingTime);
}

} // namespace ReadingOutlets
