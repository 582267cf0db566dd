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

} // namespace General

// What RebuildGraphForms does to a window. The graph windows install these at start-up; until
// they do, no window is unloaded or created.
namespace GraphWindows {

struct Hooks {
    // Runs the window's unload handler, which marks the slot unloaded.
    std::function<void(int slot)> unloadWindow;
    // Makes a new window in gGraphForms(slot), gives it the slot and loads it.
    std::function<void(int slot)> createWindow;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

void UnloadWindow(int slot);
void CreateWindow(int slot);

} // namespace GraphWindows
