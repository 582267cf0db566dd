#include "globals.h"

#include "graphdialogs.h"

namespace Graph {

void resetGlobals()
{
    gTimeDivisions = 0;
    gCopiedGraph = 0;
    gPrintFormIndex = 0;
    gPrintImportedData = false;
    GraphDialogs::Reset();
}

} // namespace Graph
