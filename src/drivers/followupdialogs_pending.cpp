#include "followupdialogs.h"

// Stand-ins until the requested-data and intermittent dialogs are part of the library.
void ShowRequestedDataDialog() { }
void ShowIntermittentDialog() { }
