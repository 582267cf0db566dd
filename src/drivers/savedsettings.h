#pragma once
// Values a settings dialog writes back on Cancel; each dialog that uses it re-dimensions it
// when it opens, so a follow-up dialog reuses it for its own values.

#include "platform/vbarray.h"

#include <QVariant>

extern vb::VbArray<QVariant> gSavedSettings;
