#pragma once
// The per-user settings store: applications of sections of keys, every value a text.
// One application is one INI file in <config>/kora/, where <config> honours XDG_CONFIG_HOME.

#include <QString>
#include <QStringList>
#include <optional>

namespace SettingsStore {

QString GetSetting(const QString &app, const QString &section, const QString &key, const QString &defaultValue = QString());
void SaveSetting(const QString &app, const QString &section, const QString &key, const QString &value);
void DeleteSetting(const QString &app, const QString &section, const QString &key);
void DeleteSection(const QString &app, const QString &section);
void DeleteApplication(const QString &app);
bool KeyExists(const QString &app, const QString &section, const QString &key);
bool SectionExists(const QString &app, const QString &section);
bool ApplicationExists(const QString &app);

// For a value that changes with every reading: the program sees it at once, but the file gets it
// only once a minute of the program's clock has passed since the first value still waiting (checked
// at the next such save), at WriteDeferred, Flush, Reset and when the program ends. A plain save or
// a delete of the key drops the waiting value.
void SaveSettingDeferred(const QString &app, const QString &section, const QString &key, const QString &value);
// Writes the waiting values to their files now; a failed write leaves them for Flush to report.
void WriteDeferred();

// Writes what is pending to disk; raises an error when the file can't be written.
void Flush();

// A file found damaged (lines the store can't read, a broken section header, binary junk) is
// rewritten with what could be read; the damaged file is kept beside it. A byte-order mark or
// CR LF line ends lose nothing and are no damage.
struct Damage {
    QString copyFile;     // the damaged file as it was found
    QStringList sections; // sections that could not be read in full
};
// The damage found in the application's file since the last call; each damage is told once.
std::optional<Damage> TakeDamage(const QString &app);
// Forgets open files, so the next access reads them anew (tests change the folder between cases).
void Reset();
// The folder that holds the applications, and the file of one of them.
QString StoreFolder();
QString ApplicationFile(const QString &app);

} // namespace SettingsStore
