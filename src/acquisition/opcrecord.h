#pragma once
// The OPC record: once a second the latest value of every OPC item joins the time into one
// record, which the record timer hands to the reading processor while data are acquired.

#include <QString>

namespace Acquisition {

// The clock's time "hh:mm:ss", then each item's field text in item order, then gTerminator. An
// item that has not reported yet takes an empty field, so the items after it keep their
// parameters, and it has no value.
QString OpcRecord(double now);

} // namespace Acquisition
