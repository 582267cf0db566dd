/*
 * Forwards each call to the installed hooks, fetched anew every time; where a hook is unset,
 * connecting and closing do nothing, the count is 0 and the text is empty.
 */
#include "opclink.h"

#include "platform/hooks.h"

namespace OpcLink {

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void ConnectAcquisition()
{
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.connectAcquisition)
        h.connectAcquisition();
}

int ItemCount()
{
    const Hooks &h = HookPoint::Installed<Hooks>();
    return h.itemCount ? h.itemCount() : 0;
}

QString ItemText(int k)
{
    const Hooks &h = HookPoint::Installed<Hooks>();
    return h.itemText ? h.itemText(k) : QString();
}

void CloseAcquisition()
{
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.closeAcquisition)
        h.closeAcquisition();
}

} // namespace OpcLink
