#pragma once
// Turning the display entries' FormIndex and GraphVisible into the graph slot model, and
// recreating the graph windows from it.

#include "graphslots.h"

#include <cstdint>
#include <functional>

namespace General {

// Rebuilds gGraphFormIndex, gGraphFormCount, gNumberOfCurves and gGraphParams from display
// entries 1..count; touches no window. A count above 64 or a FormIndex outside 0..64 raises
// "Subscript out of range" to the caller.
void GroupGraphParameters(std::int16_t count);

// Unloads the window of every loaded slot, then creates and loads one window per slot in use, in
// the order of gGraphFormIndex. A step that fails is skipped and the next one runs.
void RebuildGraphForms();

// What RebuildGraphForms does to a window; the graph windows install these. Unloading runs the
// window's unload handler (which marks the slot unloaded); creating makes a new window in
// gGraphForms(slot), gives it the slot and loads it.
struct GraphWindowHooks {
    std::function<void(int slot)> unloadWindow;
    std::function<void(int slot)> createWindow;
};
void SetGraphWindowHooks(GraphWindowHooks hooks);

} // namespace General
