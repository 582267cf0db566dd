#include "globals.h"

namespace Graph {

void resetGlobals()
{
    gTimeDivisions = 0;
    gCopiedGraph = 0;
    gPrintFormIndex = 0;
}

} // namespace Graph
