/*
 * Returns the platform layers to their starting state through their own resets.
 */
#include "globals.h"

#include "clock.h"
#include "help.h"
#include "localsettings.h"
#include "messages.h"
#include "settingsstore.h"

namespace Platform {

void resetGlobals()
{
    Clock::useSystemClock();
    SettingsStore::Reset();
    LocalSettings::resetGlobals();
    Messages::Reset();
    // Help::Reset drops only the hooks, so the help paths are emptied here.
    gAppPath.clear();
    gHelpFile.clear();
    gManualFolder.clear();
    Help::Reset();
}

} // namespace Platform
