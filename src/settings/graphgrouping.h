#pragma once
// Turning the display entries' FormIndex and GraphVisible into the graph slot model, and
// recreating the graph windows from it.

#include "graphslots.h"

#include <QString>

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

// GraphVisible of display entries 1..count becomes "the name is not BLANK" (exact, case
// included), then the windows are rebuilt from the current grouping (no regrouping).
void ShowAllGraphs(std::int16_t count);
// Entries 1..count named exactly "BLANK" are hidden, the others keep theirs; then the windows are
// rebuilt from the current grouping.
void HideBlankGraphs(std::int16_t count);
// Both rebuild the windows; the count is not used.
void RebuildGraphFormsAfterShow(std::int16_t count);
void RebuildGraphFormsAfterHide(std::int16_t count);

} // namespace General

// What the lower layers ask of the graph windows: the grouping creates and unloads them, the
// reading procedures and the playback draw into them. The graph windows install these at
// start-up; until they do, and for a slot whose window is not loaded, every call does nothing
// (the getters answer 0).
namespace GraphWindows {

struct Hooks {
    // Runs the window's unload handler, which marks the slot unloaded.
    std::function<void(int slot)> unloadWindow;
    // Makes a new window in gGraphForms(slot), gives it the slot and loads it.
    std::function<void(int slot)> createWindow;

    // The page operations of a window (each reports its own errors).
    std::function<void(int slot, double fromTime, double toTime)> pictureUpdate; // next page section
    std::function<void(int slot, double dTime)> updateScroll;
    std::function<void(int slot, double time1, double time2)> writeDate;
    std::function<void(int slot, int parameter, double value)> writeValuesToLabels;
    std::function<void(int slot, double oldTime, double newTime, double oldValue, double newValue, double minValue,
                       double maxValue, std::int32_t color, bool wrapping)>
        plotValue;
    std::function<double(int slot)> formUpdatedTime;
    std::function<void(int slot, double time)> setFormUpdatedTime;
    // The value label of curve c (1-based) of a slot: its background colour (RGB long).
    std::function<std::int32_t(int slot, int curve)> valueLabelBackColor;
    std::function<void(int slot, int curve, std::int32_t color)> setValueLabelBackColor;
    // The text the value label of curve c (1-based) of a slot shows.
    std::function<QString(int slot, int curve)> valueLabelCaption;
    // Acquisition or playback has started: the window's Print button may be used.
    std::function<void(int slot)> enablePrint;
    // The window shows its curves' names and units again: its caption and Window-menu entry,
    // the name and units labels and the scale header (which also stores the records).
    std::function<void(int slot)> showParameterTexts;
    // Playback went to another time of the file: the window leaves any zoom or history page and
    // its page starts again empty, the next row drawing its first section.
    std::function<void(int slot)> restartPage;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

// The window of the slot is loaded (gGraphFormLoaded) and still exists (gGraphForms).
bool IsLoaded(int slot);

void UnloadWindow(int slot);
void CreateWindow(int slot);

void Picture2_Update(int slot, double fromTime, double toTime);
void UpdateScroll(int slot, double dTime);
void WriteDate(int slot, double time1, double time2);
void WriteValuesToLabels(int slot, int parameter, double value);
void PlotValue(int slot, double oldTime, double newTime, double oldValue, double newValue, double minValue,
               double maxValue, std::int32_t color, bool wrapping);
double FormUpdatedTime(int slot);
void SetFormUpdatedTime(int slot, double time);
std::int32_t ValueLabelBackColor(int slot, int curve);
void SetValueLabelBackColor(int slot, int curve, std::int32_t color);
// Empty for a slot whose window is not loaded.
QString ValueLabelCaption(int slot, int curve);
void EnablePrint(int slot);
void RestartPage(int slot);

// The name or units of display entry `entry` changed: every loaded window drawing it shows the
// new texts. Every way of changing them ends here.
void ParameterTextsChanged(int entry);

} // namespace GraphWindows
