/*
 * Wires three window commands to functions that show their windows, and adds the live report's
 * refresh to the main window's hooks.
 */
#include "summarywindows.h"

#include "frmalarmlog.h"
#include "frmrtsumrep.h"
#include "frmsummaryreport.h"

#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/hooks.h"
#include "settings/mainwindowlink.h"

namespace SummaryWindows {

void Install(MainForm &form)
{
    form.setCommand(WindowCommand::SummaryReportEditor, [&form] { frmSummaryReport::Show(&form); });
    form.setCommand(WindowCommand::LiveSummaryReport, [] { frmRTSumRep::ShowLive(); });
    form.setCommand(WindowCommand::AlarmLog, [] { frmAlarmLog::Show(); });
    // Only our member: the main window installed the others.
    MainWindowLink::Hooks hooks = HookPoint::Installed<MainWindowLink::Hooks>();
    hooks.refreshSummaryGrid = [] { frmRTSumRep::RefreshLive(); };
    // The whole set goes back, so this must run after the main window has installed its own hooks.
    MainWindowLink::Install(std::move(hooks));
}

} // namespace SummaryWindows
