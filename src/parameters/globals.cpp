/*
 * Puts the parameter dialogs' kept state back by resetting the table.
 */
#include "globals.h"

#include "tablecells.h"

namespace Parameters {

void resetGlobals() { ParameterTable::Reset(); }

} // namespace Parameters
