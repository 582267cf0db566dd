/*
 * Connects menu command names to the CSV import wizard and to one shared export window, whose kind
 * of export is passed through a global mode.
 */
#include "commands.h"

#include "dataexport.h"
#include "frmexport.h"
#include "mainwindow/mainform.h"
#include "platform/dialogs.h"
#include "wizard.h"

namespace CsvConvert {

namespace {
void showExport(MainForm &form, const QString &mode)
{
    // Set before the window is constructed, since the mode is not among its arguments.
    gExportMode = mode;
    frmExport window(&form);
    Dialogs::ShowModal(window);
}
} // namespace

void InstallCommands(MainForm &form)
{
    form.setCommand(QStringLiteral("mnuFileImportCSV"), [] { CsvWizard::Show(); });
    // The export handlers capture the form by reference, so none may run after it is destroyed.
    form.setCommand(QStringLiteral("mnuFileExportSummary"), [&form] { showExport(form, DataExport::kModeSummaryToCsv); });
    form.setCommand(QStringLiteral("mnuFileExportMDBtoCSV"), [&form] { showExport(form, DataExport::kModeMdbToCsv); });
    form.setCommand(QStringLiteral("mnuFileExportMDBtoXML"), [&form] { showExport(form, DataExport::kModeMdbToXml); });
    form.setCommand(QStringLiteral("mnuFileExportMDBtoLAS"), [&form] { showExport(form, DataExport::kModeMdbToLas); });
}

} // namespace CsvConvert
