#pragma once
// Defining a new formula (additional) parameter: its references are checked against the display
// entries and one record is appended to the formula tables and the display table.

#include <QString>

#include <utility>
#include <vector>

namespace Formula {

// A display entry (1..64) whose name the user changed, and the name it had.
using Rename = std::pair<int, QString>;

// A formula that holds nothing but blanks: refused with its message (true), as a parameter
// without a formula would have no value at any reading.
bool RefuseEmptyFormula(const QString &formula);

// formula: already lower-cased and through the bracket check and validation. Returns false,
// with nothing changed, when the formula is empty, a reference names no display entry (messages
// 212/213) or the display table already holds 64 entries.
bool AddFormulaParameter(const QString &formula);

// Removes formula parameter k (1..gNumberOfFormulae): its text, its record and its display entry,
// the later ones each moving down one place; the entry left free at the end is emptied. A later
// formula parameter that had a graph slot of its own (its old place) moves to the slot of its new
// place when nobody else uses that slot, so a formula defined next does not land in its window.
// Touches no window: the caller regroups. k outside the range raises "Subscript out of range".
void RemoveFormulaParameter(int k);

// References are looked up by name, so a formula would read 0 for a renamed parameter: every
// reference that named a renamed entry before the renames is rewritten to the entry's name now,
// all renames at once so names that trade places stay right, and the user is told in one box
// which formulas changed. Call it with the new names in gDisplayParameters. Returns the numbers
// of the formulas changed.
std::vector<int> FollowRenames(const std::vector<Rename> &renames);

} // namespace Formula
