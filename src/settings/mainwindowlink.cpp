#include "mainwindowlink.h"

#include "platform/hooks.h"

namespace MainWindowLink {

namespace {
Hooks &installed() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void ExitProgram()
{
    if (installed().exitProgram)
        installed().exitProgram();
}

bool SaveData() { return installed().saveData && installed().saveData(); }
bool Playing() { return installed().playing && installed().playing(); }

void AddWindowEntry(int index, const QString &caption)
{
    if (installed().addWindowEntry)
        installed().addWindowEntry(index, caption);
}

void SetWindowEntryCaption(int index, const QString &caption)
{
    if (installed().setWindowEntryCaption)
        installed().setWindowEntryCaption(index, caption);
}

void RemoveWindowEntry(int index)
{
    if (installed().removeWindowEntry)
        installed().removeWindowEntry(index);
}

bool ShowChildWindow(QWidget *child)
{
    if (!installed().showChildWindow)
        return false;
    installed().showChildWindow(child);
    return true;
}

void RefreshSummaryGrid()
{
    if (installed().refreshSummaryGrid)
        installed().refreshSummaryGrid();
}

QString CurrentStatus() { return installed().currentStatus ? installed().currentStatus() : QString(); }

void PressPause()
{
    if (installed().pressPause)
        installed().pressPause();
}

void ShowStatus(const QString &text)
{
    if (installed().showStatus)
        installed().showStatus(text);
}

} // namespace MainWindowLink
