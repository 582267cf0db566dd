#pragma once
// Names in the main window's command table under which other parts of the program put the
// windows they own. A menu entry that opens one of them stays disabled until its window is set.

#include <QString>

namespace WindowCommand {

inline const QString CalibrateForm = QStringLiteral("CalibrateForm.Show");         // modal, serial calibration
inline const QString ImportLiveData = QStringLiteral("frmImprtLiveData.Show");     // modal, a new dialog each time
inline const QString ImportSurvey = QStringLiteral("frmImportSurvey.Show");        // not modal
inline const QString SurveyEditor = QStringLiteral("EditSur.Show");                // child window
inline const QString Well3D = QStringLiteral("frm3DWell.Show");                    // child window
inline const QString WellProfileReport = QStringLiteral("ReportForm.Show");        // child window
inline const QString LiveSummaryReport = QStringLiteral("frmRTSumRep.Show");       // child window, not modal
inline const QString SummaryReportEditor = QStringLiteral("frmSummaryReport.Show"); // modal
inline const QString AlarmLog = QStringLiteral("frmAlarmLog.Show");                 // child window, not modal

} // namespace WindowCommand
