#pragma once
// Defining a new formula (additional) parameter: its references are checked against the display
// entries and one record is appended to the formula tables and the display table.

#include <QString>

namespace Formula {

// formula: already lower-cased and through the bracket check and validation. Returns false,
// with nothing changed, when a reference names no display entry (messages 212/213) or the
// display table already holds 64 entries.
bool AddFormulaParameter(const QString &formula);

} // namespace Formula
