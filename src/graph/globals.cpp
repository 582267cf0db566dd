/*
 * Clears the graph windows' shared values, the dialog hooks and the zoomed ranges together.
 */
#include "globals.h"

#include "graphdialogs.h"
#include "zoomview.h"

namespace Graph {

void resetGlobals()
{
    gTimeDivisions = 0;
    gCopiedGraph = 0;
    gPrintFormIndex = 0;
    gPrintImportedData = false;
    GraphDialogs::Reset();
    ForgetZoomedRanges();
}

} // namespace Graph
