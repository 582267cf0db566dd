#pragma once
// The graph slot model: which slots are in use, which parameter each curve of a slot draws, and
// the window of each slot. The grouping writes it; the graph windows and the reading processor
// read it.

#include "platform/vbarray.h"

#include <QPointer>

#include <cstdint>

class GraphFormNew; // the live graph window, one per used slot

// The window of each slot, 1..64. A guarded pointer: it turns empty when its window is deleted,
// and nothing is drawn into a slot whose window is not loaded.
extern vb::VbArray<QPointer<GraphFormNew>> gGraphForms;
// -1 while the window of the slot is loaded, 0 otherwise; 1..64.
extern vb::VbArray<std::int16_t> gGraphFormLoaded;
// Slots in use, 1..gGraphFormCount, in the order of their first visible display entry; 1..64.
extern vb::VbArray<std::int16_t> gGraphFormIndex;
extern std::int16_t gGraphFormCount;
// Curves of each slot, 1..64.
extern vb::VbArray<std::int16_t> gNumberOfCurves;
// gGraphParams(c, s): the display entry drawn as curve c of slot s; 0..64 x 0..64.
extern vb::VbArray2<std::int16_t> gGraphParams;

namespace General {
// Back to the start-up state: no slot in use, no window loaded.
void resetGraphSlots();
} // namespace General
