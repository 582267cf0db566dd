#include "followupdialogs.h"

#include "intermittent.h"
#include "requesteddata.h"

#include "platform/dialogs.h"

void ShowRequestedDataDialog()
{
    RequestedData dlg;
    Dialogs::ShowModal(dlg);
}

void ShowIntermittentDialog()
{
    Intermittent dlg;
    Dialogs::ShowModal(dlg);
}
