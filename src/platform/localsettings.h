#pragma once
// The decimal separator the program works with. The operating system's locale is never changed:
// the program keeps its own separator, read from the user's locale and set to "." while it runs.
// Every conversion in the program is C-locale anyway; this state is what start-up and exit
// read, set and restore.

#include <QString>

namespace LocalSettings {

QString ReadLocaleDecimal();
// Returns nonzero for success, as the platform call did.
long SetLocaleDecimal(const QString &separator);
// Forgets what was set, so the next read takes the user's locale again (tests).
void resetGlobals();

} // namespace LocalSettings
