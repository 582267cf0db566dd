#include "globals.h"

#include "mainform.h"

namespace MainWindow {

void resetGlobals()
{
    gMainForm = nullptr;
    gCurrentStatus.clear();
    gClosing = false;
    gUseDataCom = false;
    gParamChannel.ReDim(0, 64);
}

} // namespace MainWindow
