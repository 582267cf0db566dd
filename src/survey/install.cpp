/*
 * Runs once at start-up: user-defined units first, then the live-survey hooks, then both windows'
 * commands.
 */
#include "install.h"

#include "editsur.h"
#include "frmimportsurvey.h"
#include "frontend.h"
#include "liverecording.h"

namespace Survey {

void Install(MainForm &form)
{
    Frontend::LoadUnitSettings();
    InstallHooks();
    EditSur::InstallCommand(form);
    frmImportSurvey::InstallCommand(form);
}

} // namespace Survey
