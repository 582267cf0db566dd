#pragma once
// The state the summary report windows keep for the whole run.

#include "platform/vbarray.h"

namespace Summary {

// Back to process start.
void resetGlobals();

} // namespace Summary

// The day and time of day of the first and of the last reading of the file the editor opened.
extern double gLogFirstDate, gLogFirstTime, gLogLastDate, gLogLastTime;
// The spike filter's window: (tested column 1.., position 1 older / 2 newer).
extern vb::VbArray2<double> gFilterWindow;
// The widest comment column the live window has shown (twips); it never shrinks.
extern float MinColWidth;
