#include "globals.h"

namespace Parameters {

void resetGlobals() {}

} // namespace Parameters
