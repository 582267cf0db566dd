#pragma once
// The state the graph windows share.

#include <cstdint>

// Sections in half a page: MaximumTime / (pixeldivide × pixelslength × 2); 0 until first computed.
inline double gTimeDivisions = 0;
// Slot of the window marked by the graph toolbar's Copy; 0 when none.
inline std::int16_t gCopiedGraph = 0;
// Slot of the graph whose print preview was asked for last.
inline std::int16_t gPrintFormIndex = 0;
// The print preview shows the external-data graph, not graph slot gPrintFormIndex.
inline bool gPrintImportedData = false;

namespace Graph {
// Back to process start.
void resetGlobals();
} // namespace Graph
