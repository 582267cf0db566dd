#include "globals.h"

#include "mainform.h"
#include "recordfile.h"

#include "settings/formtranslation.h"

namespace MainWindow {

void resetGlobals()
{
    gMainForm = nullptr;
    gCurrentStatus.clear();
    gClosing = false;
    gUseDataCom = false;
    gParamChannel.ReDim(0, 64);
    gRecordFileBase.clear();
    // The window translator is the main window's own; the pointer would outlive it.
    gForeignMesg = nullptr;
}

} // namespace MainWindow
