#pragma once
// The dialog seam's Qt Widgets provider: real message, input, file, colour and font dialogs over
// the active window.

#include "dialogs.h"

namespace Dialogs {

Provider &widgetsProvider();
// Makes it the installed provider; the program does this at start-up, before any window.
void InstallWidgets();

} // namespace Dialogs
