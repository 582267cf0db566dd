/*
 * Searches a short list of folders for the program's data and its manual. The list is built afresh
 * on each call, and both finders take the first folder that holds a file they look for, so the
 * order decides when several do.
 */
#include "datafolder.h"

#include "settings/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList ProgramDataFolders()
{
    const QString own = QCoreApplication::applicationDirPath();
    QStringList folders{QDir::currentPath(), own, QDir::cleanPath(own + QStringLiteral("/" KORA_DATA_RELDIR))};
    for (QString &f : folders)
        f = QDir::cleanPath(f);
    // Done after the cleaning, since only equal spellings match; the first of two stays, which
    // keeps the search order.
    folders.removeDuplicates();
    return folders;
}

QString ProgramDataFolder()
{
    const QStringList folders = ProgramDataFolders();
    for (const QString &f : folders) {
        const QDir dir(f);
        // The root folder already ends in a slash.
        if (QFileInfo::exists(dir.filePath(kMessageDatabase)) || QFileInfo::exists(dir.filePath(kFormDatabase)))
            return f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    }
    return QDir::currentPath() + QLatin1Char('/');
}

QString ManualFolder()
{
    for (const QString &f : ProgramDataFolders()) {
        const QString manual = QDir(f).filePath(QStringLiteral("manual"));
        if (QFileInfo(manual + QStringLiteral("/en/index.html")).isFile())
            return manual;
    }
    return QString();
}
