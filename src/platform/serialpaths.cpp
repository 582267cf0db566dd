/*
 * Reads and writes a port's device path through SettingsStore, with keyFor() building the key for
 * both directions, so a path saved for a port is the one later read.
 */
#include "serialpaths.h"

#include "settingsstore.h"

namespace SerialPaths {

static QString keyFor(int n) { return QStringLiteral("COM%1").arg(n); }

QString DevicePath(int portNumber)
{
    return SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("SerialDevices"), keyFor(portNumber),
                                     QStringLiteral("/dev/ttyS%1").arg(portNumber - 1));
}

void SetDevicePath(int portNumber, const QString &path)
{
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("SerialDevices"), keyFor(portNumber), path);
}

} // namespace SerialPaths
