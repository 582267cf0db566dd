/*
 * Sorts the visible display entries into graph slots and passes window requests on to callbacks
 * installed at run time. GroupGraphParameters writes the slot model into the shared arrays, and
 * RebuildGraphForms then replaces the windows from that model. Slot flags are only read or reset
 * here; setting them is left to the installed callbacks. Drawing calls go through one
 * loaded-window test, so callers may pass a slot without a window. After a change of FormIndex or
 * GraphVisible, grouping has to run before rebuilding for the windows to follow it.
 */
#include "graphgrouping.h"

#include "parameters.h"
#include "platform/hooks.h"

vb::VbArray<QPointer<GraphFormNew>> gGraphForms(1, kMaxGraphSlots);
vb::VbArray<std::int16_t> gGraphFormLoaded(1, kMaxGraphSlots);
vb::VbArray<std::int16_t> gGraphFormIndex(1, kMaxGraphSlots);
std::int16_t gGraphFormCount = 0;
vb::VbArray<std::int16_t> gNumberOfCurves(1, kMaxGraphSlots);
vb::VbArray2<std::int16_t> gGraphParams(kMaxGraphSlots, kMaxGraphSlots);

namespace GraphWindows {

namespace {
Hooks &installed() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void UnloadWindow(int slot)
{
    // The loaded state is not tested here; RebuildGraphForms tests the flag itself before calling.
    if (installed().unloadWindow)
        installed().unloadWindow(slot);
}

void CreateWindow(int slot)
{
    // No loaded test is possible here, since the slot gets its window only through this call.
    if (installed().createWindow)
        installed().createWindow(slot);
}

bool IsLoaded(int slot)
{
    // The order matters: contains comes first so that a slot outside 1..64 answers false before it
    // is used as a subscript. The pointer is tested as well as the flag because a deleted window
    // empties its QPointer without touching the flag.
    return gGraphFormLoaded.contains(slot) && gGraphFormLoaded[slot] != 0 && !gGraphForms[slot].isNull();
}

namespace {
// Calls the hook only for a loaded window: an unloaded slot is never drawn into.
template <class F, class... A> void toWindow(const F &hook, int slot, A... args)
{
    // Calling an empty std::function would throw, so the hook itself is tested before the slot.
    if (hook && IsLoaded(slot))
        hook(slot, args...);
}
} // namespace

void Picture2_Update(int slot, double fromTime, double toTime)
{
    toWindow(installed().pictureUpdate, slot, fromTime, toTime);
}
void UpdateScroll(int slot, double dTime) { toWindow(installed().updateScroll, slot, dTime); }
void WriteDate(int slot, double time1, double time2) { toWindow(installed().writeDate, slot, time1, time2); }
void WriteValuesToLabels(int slot, int parameter, double value)
{
    toWindow(installed().writeValuesToLabels, slot, parameter, value);
}
void PlotValue(int slot, double oldTime, double newTime, double oldValue, double newValue, double minValue,
               double maxValue, std::int32_t color, bool wrapping)
{
    toWindow(installed().plotValue, slot, oldTime, newTime, oldValue, newValue, minValue, maxValue, color, wrapping);
}
double FormUpdatedTime(int slot)
{
    return installed().formUpdatedTime && IsLoaded(slot) ? installed().formUpdatedTime(slot) : 0;
}
void SetFormUpdatedTime(int slot, double time) { toWindow(installed().setFormUpdatedTime, slot, time); }
std::int32_t ValueLabelBackColor(int slot, int curve)
{
    return installed().valueLabelBackColor && IsLoaded(slot) ? installed().valueLabelBackColor(slot, curve) : 0;
}
void SetValueLabelBackColor(int slot, int curve, std::int32_t color)
{
    toWindow(installed().setValueLabelBackColor, slot, curve, color);
}
QString ValueLabelCaption(int slot, int curve)
{
    return installed().valueLabelCaption && IsLoaded(slot) ? installed().valueLabelCaption(slot, curve) : QString();
}
void EnablePrint(int slot) { toWindow(installed().enablePrint, slot); }
void RestartPage(int slot) { toWindow(installed().restartPage, slot); }

void ParameterTextsChanged(int entry)
{
    // Slots are looked up through gGraphFormIndex, so an unused slot with old curve numbers is not
    // searched.
    for (int k = 1; k <= gGraphFormCount; ++k) {
        const int s = gGraphFormIndex[k];
        for (int c = 1; c <= gNumberOfCurves[s]; ++c)
            if (gGraphParams(c, s) == entry) {
                toWindow(installed().showParameterTexts, s);
                // One call refreshes all texts of the window, so the remaining curves of this slot
                // need no look.
                break;
            }
    }
}

} // namespace GraphWindows

namespace General {

void resetGraphSlots()
{
    // Replacing the guarded pointers does not delete the windows, because a QPointer does not own
    // what it points to.
    gGraphForms.ReDim(1, kMaxGraphSlots);
    gGraphFormLoaded.ReDim(1, kMaxGraphSlots);
    gGraphFormIndex.ReDim(1, kMaxGraphSlots);
    gGraphFormCount = 0;
    gNumberOfCurves.ReDim(1, kMaxGraphSlots);
    gGraphParams.ReDim(kMaxGraphSlots, kMaxGraphSlots);
}

// Works in two passes: the first finds the slots in use and counts their curves, the second
// numbers the curves. With visible entries 1..4 having FormIndex 2, 1, 2, 0, the slot order
// becomes 2, 1; slot 2 gets two curves, entries 1 and 3, slot 1 gets entry 2, and entry 4 is not
// drawn.
void GroupGraphParameters(std::int16_t count)
{
    for (int k = 1; k <= kMaxGraphSlots; ++k)
        gGraphFormIndex[k] = 0;
    // Slots above count may keep an old number here; it does no harm, because the first entry
    // found for a slot sets its number to 1 rather than adding to it.
    for (int i = 1; i <= count; ++i)
        gNumberOfCurves[i] = 0;
    gGraphFormCount = 0;

    for (int i = 1; i <= count; ++i) {
        const ParameterDefinition &p = gDisplayParameters[i];
        if (p.FormIndex == 0 || !p.GraphVisible)
            continue;
        bool found = false;
        for (int k = 1; k <= gGraphFormCount; ++k) {
            if (gGraphFormIndex[k] == p.FormIndex) {
                gNumberOfCurves[p.FormIndex] += 1;
                found = true;
                break;
            }
        }
        if (!found) {
            gGraphFormCount += 1;
            gGraphFormIndex[gGraphFormCount] = p.FormIndex;
            gNumberOfCurves[p.FormIndex] = 1;
        }
    }

    // Both passes use the same condition, so n ends equal to gNumberOfCurves[s]. Cells of
    // gGraphParams beyond that number are not cleared, so readers must stop at it.
    for (int k = 1; k <= gGraphFormCount; ++k) {
        const std::int16_t s = gGraphFormIndex[k];
        std::int16_t n = 0;
        for (int i = 1; i <= count; ++i) {
            const ParameterDefinition &p = gDisplayParameters[i];
            if (p.FormIndex == s && p.GraphVisible) {
                ++n;
                gGraphParams(n, s) = std::int16_t(i);
            }
        }
    }
}

void RebuildGraphForms()
{
    // All 64 slots are visited, not just those in the new grouping, so that a window whose slot
    // has dropped out of use is closed too.
    for (int s = 1; s <= kMaxGraphSlots; ++s) {
        try {
            if (gGraphFormLoaded[s] != 0)
                GraphWindows::UnloadWindow(s);
        } catch (...) {
            // One window that fails to unload does not keep the others.
        }
    }
    for (int k = 1; k <= gGraphFormCount; ++k) {
        try {
            GraphWindows::CreateWindow(gGraphFormIndex[k]);
        } catch (...) {
        }
    }
}

namespace {
const QString kBlank = QStringLiteral("BLANK");
} // namespace

void ShowAllGraphs(std::int16_t count)
{
    // This can also hide an entry: one named BLANK loses its visibility even if it was shown
    // before.
    for (int i = 1; i <= count; ++i)
        gDisplayParameters[i].GraphVisible = gDisplayParameters[i].name != kBlank;
    RebuildGraphFormsAfterShow(count);
}

void HideBlankGraphs(std::int16_t count)
{
    for (int i = 1; i <= count; ++i)
        if (gDisplayParameters[i].name == kBlank)
            gDisplayParameters[i].GraphVisible = false;
    RebuildGraphFormsAfterHide(count);
}

void RebuildGraphFormsAfterShow(std::int16_t) { RebuildGraphForms(); }
void RebuildGraphFormsAfterHide(std::int16_t) { RebuildGraphForms(); }

} // namespace General
