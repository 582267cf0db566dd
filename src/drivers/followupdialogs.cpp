#include "followupdialogs.h"

#include "intermittent.h"
#include "requesteddata.h"


// Through the dialogs' own Show, so they load (rows, stored choices, translation) as when opened directly.
void ShowRequestedDataDialog()
{
    RequestedData::Show();
}

void ShowIntermittentDialog()
{
    Intermittent::Show();
}
