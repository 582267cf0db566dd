#pragma once
// A device on the data link that falls silent while data are acquired: the graphs just stop, and
// the watchdog's reopening says nothing. The status bar says so once, and once more when records
// come again; acquisition goes on and no box stops it.

#include "readingprocessor.h"

namespace Acquisition {

// A record came from the data link (in any state).
void LinkRecordArrived(double now, bool acquiring, ReadingHost &host);
// The watchdog's tick: silent for more than gTimeOut sampling intervals (at least one) while
// acquiring, counted from the last record or from the moment acquisition was first seen on.
void CheckLinkSilence(double now, bool acquiring, ReadingHost &host);
// Back to no record seen and nothing said.
void ResetLinkSilence();

} // namespace Acquisition
