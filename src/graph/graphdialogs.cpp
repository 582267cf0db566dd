/*
 * Passes requests for the properties dialog and the print preview to the functions given to
 * Install. Each function is tested first, so a request with none set simply returns.
 */
#include "graphdialogs.h"

#include "platform/hooks.h"

namespace GraphDialogs {

namespace {
Hooks &installed() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

bool PropertiesAvailable() { return bool(installed().showProperties); }

void ShowProperties(int parameter, bool modal)
{
    if (installed().showProperties)
        installed().showProperties(parameter, modal);
}

void ShowPrintGraph()
{
    if (installed().showPrintGraph)
        installed().showPrintGraph();
}

} // namespace GraphDialogs
