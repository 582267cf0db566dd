/*
 * Empties the state that the drivers share, all in one call.
 */
#include "globals.h"

#include "cadc12ncom.h"
#include "datalink.h"
#include "savedsettings.h"

namespace Drivers {

void resetGlobals()
{
    gAdc12nCom = nullptr;
    gSavedSettings = vb::VbArray<QVariant>();
    DataLink::Reset();
}

} // namespace Drivers
