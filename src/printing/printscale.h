#pragma once
// Time divisions of a printed graph page. A page spans four divisions; the automatic choice
// takes the first page length of the unit's ladder that holds the span.

#include <QString>

namespace Scale {

// The division, in days, for a span of `count` units ("s", "n" minutes, "h", "d"): a quarter of
// the first ladder value not below count. 0 when count lies above the ladder or the unit is
// unknown.
void ChooseTimeDivision(int count, const QString &unit, double &division);

} // namespace Scale
