#include "mainwindowlink.h"

#include "platform/hooks.h"

namespace MainWindowLink {

namespace {
Hooks &installed() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void ExitProgram()
{
    if (installed().exitProgram)
        installed().exitProgram();
}

} // namespace MainWindowLink
