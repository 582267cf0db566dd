#include "globals.h"

namespace Acquisition {

void resetGlobals() {}

} // namespace Acquisition
