/*
 * Passes calls from the settings windows on to functions that the main window has installed, so
 * these windows need nothing of its class. Install hands a whole Hooks set to HookPoint; each
 * forwarding function then fetches the set at the moment of the call, tests the member it needs
 * and calls it. Where a member is empty, the functions with a result return false or an empty
 * text.
 */
#include "mainwindowlink.h"

#include "platform/hooks.h"

namespace MainWindowLink {

namespace {
Hooks &installedLink() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void ExitProgram()
{
    if (installedLink().exitProgram)
        installedLink().exitProgram();
}

// The test comes first because calling an empty std::function throws std::bad_function_call.
bool SaveData() { return installedLink().saveData && installedLink().saveData(); }
bool Playing() { return installedLink().playing && installedLink().playing(); }

void AddWindowEntry(int index, const QString &caption)
{
    if (installedLink().addWindowEntry)
        installedLink().addWindowEntry(index, caption);
}

void SetWindowEntryCaption(int index, const QString &caption)
{
    if (installedLink().setWindowEntryCaption)
        installedLink().setWindowEntryCaption(index, caption);
}

void RemoveWindowEntry(int index)
{
    if (installedLink().removeWindowEntry)
        installedLink().removeWindowEntry(index);
}

bool ShowChildWindow(QWidget *child)
{
    if (!installedLink().showChildWindow)
        return false;
    // The hook returns nothing, so true means only that it was called.
    installedLink().showChildWindow(child);
    return true;
}

void RefreshSummaryGrid()
{
    if (installedLink().refreshSummaryGrid)
        installedLink().refreshSummaryGrid();
}

QString CurrentStatus() { return installedLink().currentStatus ? installedLink().currentStatus() : QString(); }

void PressPause()
{
    if (installedLink().pressPause)
        installedLink().pressPause();
}

void ShowStatus(const QString &text)
{
    if (installedLink().showStatus)
        installedLink().showStatus(text);
}

} // namespace MainWindowLink
