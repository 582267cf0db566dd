#include "userfolders.h"

#include <QDir>
#include <QStandardPaths>

namespace UserFolders {

QString Cache() { return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kora"); }

QString State()
{
    // Qt of this build has no place for it: XDG_STATE_HOME as the freedesktop base-directory
    // rules read it, a relative one not counting.
    const QString given = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = !given.isEmpty() && QDir::isAbsolutePath(given) ? given : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base) + QStringLiteral("/kora");
}

} // namespace UserFolders
