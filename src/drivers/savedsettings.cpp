/*
 * Defines the single shared instance of the array declared in the header.
 */
#include "savedsettings.h"

vb::VbArray<QVariant> gSavedSettings;
