#include "settingsstore.h"

#include "vb.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <map>
#include <memory>

namespace SettingsStore {

namespace {

std::map<QString, std::unique_ptr<QSettings>> &open()
{
    static std::map<QString, std::unique_ptr<QSettings>> files;
    return files;
}

// An application name becomes a file name that stays inside the store folder.
QString fileNameFor(const QString &app)
{
    QString out;
    const QByteArray utf8 = app.toUtf8();
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ' ')
            out += QChar(c);
        else
            out += QStringLiteral("%%1").arg(int(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    if (out.isEmpty())
        out = QStringLiteral("%00");
    return out + QStringLiteral(".ini");
}

QSettings &settingsFor(const QString &app)
{
    auto &files = open();
    auto it = files.find(app);
    if (it == files.end()) {
        QDir().mkpath(StoreFolder());
        auto s = std::make_unique<QSettings>(ApplicationFile(app), QSettings::IniFormat);
        it = files.emplace(app, std::move(s)).first;
    }
    return *it->second;
}

QString fullKey(const QString &section, const QString &key) { return section + QLatin1Char('/') + key; }

void checkNames(const QString &section, const QString &key)
{
    // A "/" would address another group of the file.
    if (section.isEmpty() || section.contains(u'/') || section.contains(u'\\') || key.contains(u'/') || key.contains(u'\\'))
        vb::Raise(vb::ErrInvalidCall);
}

} // namespace

QString StoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kora");
}

QString ApplicationFile(const QString &app) { return StoreFolder() + QLatin1Char('/') + fileNameFor(app); }

QString GetSetting(const QString &app, const QString &section, const QString &key, const QString &defaultValue)
{
    checkNames(section, key);
    const QVariant v = settingsFor(app).value(fullKey(section, key));
    if (!v.isValid())
        return defaultValue;
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

void SaveSetting(const QString &app, const QString &section, const QString &key, const QString &value)
{
    checkNames(section, key);
    settingsFor(app).setValue(fullKey(section, key), value);
}

void DeleteSetting(const QString &app, const QString &section, const QString &key)
{
    checkNames(section, key);
    settingsFor(app).remove(fullKey(section, key));
}

void DeleteSection(const QString &app, const QString &section)
{
    checkNames(section, QString());
    QSettings &s = settingsFor(app);
    s.beginGroup(section);
    s.remove(QString());
    s.endGroup();
}

void DeleteApplication(const QString &app)
{
    auto &files = open();
    files.erase(app);
    QFile::remove(ApplicationFile(app));
}

bool KeyExists(const QString &app, const QString &section, const QString &key)
{
    checkNames(section, key);
    return settingsFor(app).contains(fullKey(section, key));
}

bool SectionExists(const QString &app, const QString &section)
{
    checkNames(section, QString());
    return settingsFor(app).childGroups().contains(section);
}

bool ApplicationExists(const QString &app)
{
    auto &files = open();
    auto it = files.find(app);
    if (it != files.end() && !it->second->allKeys().isEmpty())
        return true;
    return QFile::exists(ApplicationFile(app));
}

void Flush()
{
    for (auto &[app, s] : open()) {
        s->sync();
        if (s->status() != QSettings::NoError)
            vb::Raise(vb::ErrPathNotFound, QStringLiteral("The settings could not be written to %1").arg(s->fileName()));
    }
}

void Reset()
{
    for (auto &[app, s] : open())
        s->sync();
    open().clear();
}

} // namespace SettingsStore
