#pragma once
// The number-format choice offered for a curve: seven sample texts, each standing for the
// pattern stored in the parameter's format field.

#include <QString>
#include <QStringList>

namespace Graph {

// The samples in the order they are listed.
const QStringList &NumberFormatSamples();
// The pattern of the sample at `position` (0-based); raises "Subscript out of range" outside 0..6.
QString NumberFormatPattern(int position);

} // namespace Graph
