#pragma once
// The follow-up dialogs of the protocols that poll or receive intermittent lines, shown modally
// at the end of the protocol dialog's O.K.; each returns when its dialog has closed.

void ShowRequestedDataDialog();
void ShowIntermittentDialog();
