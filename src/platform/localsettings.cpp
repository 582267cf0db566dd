/*
 * Holds one separator for the whole program, taken from the system's locale at the first read
 * unless one was set before.
 */
#include "localsettings.h"

#include <QLocale>
#include <optional>

namespace LocalSettings {

namespace {
std::optional<QString> g_separator;
}

QString ReadLocaleDecimal()
{
    if (!g_separator)
        g_separator = QLocale::system().decimalPoint();
    return *g_separator;
}

long SetLocaleDecimal(const QString &separator)
{
    g_separator = separator;
    return 1;
}

void resetGlobals() { g_separator.reset(); }

} // namespace LocalSettings
