#include "settingsstore.h"

#include "clock.h"
#include "messages.h"
#include "vb.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cstdio>
#include <map>
#include <memory>

namespace SettingsStore {

namespace {

// Values saved with SaveSettingDeferred and not yet in their files: app -> "section/key" -> value.
using Waiting = std::map<QString, std::map<QString, QString>>;

void putWaiting(std::map<QString, std::unique_ptr<QSettings>> &files, Waiting &waiting);

struct Store {
    std::map<QString, std::unique_ptr<QSettings>> files;
    Waiting waiting;
    qint64 waitingSinceMs = 0;
    // At the end of the program the waiting values go out with the files.
    ~Store() { putWaiting(files, waiting); }
};

Store &store()
{
    static Store s;
    return s;
}

std::map<QString, std::unique_ptr<QSettings>> &open() { return store().files; }
Waiting &waiting() { return store().waiting; }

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

std::map<QString, Damage> &damages()
{
    static std::map<QString, Damage> found;
    return found;
}

// ------------------------------------------------------------------ damaged files

// A line the store would misread: control characters, bytes that are not UTF-8.
bool isJunk(const QByteArray &line)
{
    for (char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8(line);
    return utf8.hasError();
}

// The group a section header addresses: "%XX" and "%UXXXX" are escaped characters, a plain
// "General" holds the file's top-level keys and "%General" is the group of that name.
QString groupOf(const QByteArray &name)
{
    if (name == "General")
        return QString();
    if (name == "%General")
        return QStringLiteral("General");
    QString out;
    QByteArray plain;
    const auto flush = [&] {
        out += QString::fromUtf8(plain);
        plain.clear();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        bool ok = false;
        if (name[i] == '%' && i + 5 < name.size() && name[i + 1] == 'U') {
            const uint code = name.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                flush();
                out += QChar(char16_t(code));
                i += 5;
                continue;
            }
        }
        if (name[i] == '%' && i + 2 < name.size()) {
            const uint code = name.mid(i + 1, 2).toUInt(&ok, 16);
            if (ok) {
                plain += char(code);
                i += 2;
                continue;
            }
        }
        plain += name[i];
    }
    flush();
    return out;
}

QString shownName(const QString &group) { return group.isEmpty() ? QStringLiteral("General") : group; }

// Keys the store holds in one group (the top level: its own keys only).
qsizetype keysRead(QSettings &s, const QString &group)
{
    if (group.isEmpty())
        return s.childKeys().size();
    s.beginGroup(group);
    const qsizetype n = s.allKeys().size();
    s.endGroup();
    return n;
}

// Reads the file's lines as the store does and names the sections that could not be read in
// full: a damaged line in them, or fewer keys read than the file holds.
QStringList damagedSections(QByteArray raw, QSettings &read)
{
    struct RawSection {
        QSet<QByteArray> keys;
        bool damaged = false;
    };
    std::map<QString, RawSection> sections;
    QStringList order;
    QString current;
    const auto section = [&](const QString &group) -> RawSection & {
        if (!sections.count(group))
            order << group;
        return sections[group];
    };
    const auto take = [&](const QByteArray &line) {
        const QByteArray t = line.trimmed();
        if (t.isEmpty() || t.startsWith(';'))
            return;
        const bool junk = isJunk(t);
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            current = groupOf(close < 0 ? t.mid(1) : t.mid(1, close - 1));
            RawSection &sec = section(current);
            if (close < 0 || junk)
                sec.damaged = true;
            return;
        }
        RawSection &sec = section(current);
        const qsizetype eq = t.indexOf('=');
        if (eq < 0 || junk)
            sec.damaged = true;
        else
            sec.keys.insert(t.left(eq).trimmed());
    };

    if (raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    raw.replace("\r\n", "\n");
    raw.replace('\r', '\n');
    QByteArray pending;
    for (const QByteArray &piece : raw.split('\n')) {
        QByteArray line = pending + piece;
        pending.clear();
        // An odd number of backslashes at the end continues the line.
        qsizetype slashes = 0;
        while (slashes < line.size() && line[line.size() - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 1) {
            pending = line.chopped(1);
            continue;
        }
        take(line);
    }
    if (!pending.isEmpty())
        take(pending);

    QStringList out;
    for (const QString &group : order) {
        const RawSection &sec = sections[group];
        if (sec.damaged || keysRead(read, group) < sec.keys.size())
            out << shownName(group);
    }
    out.removeDuplicates();
    return out;
}

// A name beside the file that no earlier copy uses.
QString copyNameFor(const QString &file)
{
    QString name = file + QStringLiteral(".damaged");
    for (int n = 2; QFile::exists(name) && n < 1000; ++n)
        name = file + QStringLiteral(".damaged%1").arg(n);
    return name;
}

// A key that junk made up rather than the program wrote.
bool isMadeUpKey(const QString &key)
{
    for (QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::ReplacementCharacter || c == u'[' || c == u']')
            return true;
    return false;
}

// Keeps the damaged file beside the new one and rewrites the file with what could be read, so
// the store's state from then on is that of its own writes.
std::unique_ptr<QSettings> repair(const QString &app, std::unique_ptr<QSettings> damaged, const QByteArray &raw,
                                  const QStringList &sections)
{
    const QString file = ApplicationFile(app);
    const QString copy = copyNameFor(file);
    QFile out(copy);
    if (out.open(QIODevice::WriteOnly))
        out.write(raw);
    out.close();
    std::map<QString, QVariant> kept;
    for (const QString &key : damaged->allKeys())
        if (!isMadeUpKey(key))
            kept[key] = damaged->value(key);
    damaged.reset();
    // Written beside it and put in its place in one step: a program killed meanwhile leaves the
    // damaged file, never none or half of the new one.
    const QString beside = file + QStringLiteral(".new");
    QFile::remove(beside);
    {
        QSettings written(beside, QSettings::IniFormat);
        for (const auto &[key, value] : kept)
            written.setValue(key, value);
        written.sync();
    }
    if (kept.empty())
        QFile::remove(file); // nothing could be read: the damaged copy beside it is all there is
    else if (QFile::exists(beside) && std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()) != 0)
        QFile::remove(beside);
    auto fresh = std::make_unique<QSettings>(file, QSettings::IniFormat);
    // Where the new file could not be put in place, the store still holds what could be read.
    for (const auto &[key, value] : kept)
        if (fresh->value(key) != value)
            fresh->setValue(key, value);
    fresh->sync();
    Damage &d = damages()[app];
    d.copyFile = copy;
    for (const QString &s : sections)
        if (!d.sections.contains(s))
            d.sections << s;
    return fresh;
}

// QSettings keeps the first error it met for good: after one failed write (out of descriptors, a
// full disk) every later save would be said to fail, even one that succeeds or has nothing left
// to write. What the store holds goes to a fresh one of the same file, whose status is that of
// its own write.
std::unique_ptr<QSettings> afresh(std::unique_ptr<QSettings> failed)
{
    auto fresh = std::make_unique<QSettings>(failed->fileName(), QSettings::IniFormat);
    for (const QString &key : fresh->allKeys())
        if (!failed->contains(key))
            fresh->remove(key);
    for (const QString &key : failed->allKeys())
        fresh->setValue(key, failed->value(key));
    return fresh;
}

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

// Another editor may have saved the file with a UTF-8 byte-order mark. Nothing is lost by it, but
// the INI reader calls the whole file badly formed; the store's own files have none, so the mark
// is taken off before the file is read. The rest of the file stays as it was.
void dropByteOrderMark(const QString &file, const QByteArray &raw)
{
    if (!raw.startsWith(kByteOrderMark))
        return;
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(raw.mid(kByteOrderMark.size())) == raw.size() - kByteOrderMark.size())
        out.commit();
}

std::unique_ptr<QSettings> openFile(const QString &app)
{
    const QString file = ApplicationFile(app);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    const QByteArray raw = f.readAll();
    f.close();
    dropByteOrderMark(file, raw);
    auto s = std::make_unique<QSettings>(file, QSettings::IniFormat);
    // Sections are parsed when first used; reading every key brings their errors out now.
    [[maybe_unused]] const QStringList all = s->allKeys();
    const QStringList sections = damagedSections(raw, *s);
    if (s->status() == QSettings::NoError && sections.isEmpty())
        return s;
    return repair(app, std::move(s), raw, sections);
}

QSettings &settingsFor(const QString &app)
{
    auto &files = open();
    auto it = files.find(app);
    if (it == files.end()) {
        QDir().mkpath(StoreFolder());
        it = files.emplace(app, openFile(app)).first;
    }
    return *it->second;
}

QString fullKey(const QString &section, const QString &key) { return section + QLatin1Char('/') + key; }

// Hands the waiting values to their files and writes those files; the files are opened here if
// need be, so this runs only while the store folder is the one the values were saved for.
void putWaiting(std::map<QString, std::unique_ptr<QSettings>> &files, Waiting &values)
{
    for (auto &[app, keys] : values) {
        auto it = files.find(app);
        if (it == files.end()) {
            QDir().mkpath(StoreFolder());
            it = files.emplace(app, openFile(app)).first;
        }
        for (const auto &[key, value] : keys)
            it->second->setValue(key, value);
        it->second->sync();
    }
    values.clear();
}

void dropWaiting(const QString &app, const QString &key)
{
    auto it = waiting().find(app);
    if (it == waiting().end())
        return;
    it->second.erase(key);
    if (it->second.empty())
        waiting().erase(it);
}

const QString *waitingValue(const QString &app, const QString &key)
{
    auto it = waiting().find(app);
    if (it == waiting().end())
        return nullptr;
    auto k = it->second.find(key);
    return k == it->second.end() ? nullptr : &k->second;
}

constexpr qint64 kDeferredWriteMs = 60000;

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
    if (const QString *w = waitingValue(app, fullKey(section, key)))
        return *w;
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
    const QString k = fullKey(section, key);
    dropWaiting(app, k);
    QSettings &s = settingsFor(app);
    // What the file holds already is not written again: a file is written with the keys changed
    // since it was read, so another copy of the program that saved other keys meanwhile keeps them.
    if (const QVariant v = s.value(k); v.userType() == QMetaType::QString && v.toString() == value)
        return;
    s.setValue(k, value);
}

void SaveSettingDeferred(const QString &app, const QString &section, const QString &key, const QString &value)
{
    checkNames(section, key);
    settingsFor(app);
    Store &s = store();
    if (s.waiting.empty())
        s.waitingSinceMs = Clock::TickMs();
    s.waiting[app][fullKey(section, key)] = value;
    if (Clock::TickMs() - s.waitingSinceMs >= kDeferredWriteMs)
        WriteDeferred();
}

void WriteDeferred() { putWaiting(open(), waiting()); }

void DeleteSetting(const QString &app, const QString &section, const QString &key)
{
    checkNames(section, key);
    dropWaiting(app, fullKey(section, key));
    settingsFor(app).remove(fullKey(section, key));
}

void DeleteSection(const QString &app, const QString &section)
{
    checkNames(section, QString());
    if (auto it = waiting().find(app); it != waiting().end()) {
        std::erase_if(it->second, [&](const auto &kv) { return kv.first.startsWith(section + QLatin1Char('/')); });
        if (it->second.empty())
            waiting().erase(it);
    }
    QSettings &s = settingsFor(app);
    s.beginGroup(section);
    s.remove(QString());
    s.endGroup();
}

void DeleteApplication(const QString &app)
{
    auto &files = open();
    waiting().erase(app);
    files.erase(app);
    QFile::remove(ApplicationFile(app));
}

bool KeyExists(const QString &app, const QString &section, const QString &key)
{
    checkNames(section, key);
    return waitingValue(app, fullKey(section, key)) || settingsFor(app).contains(fullKey(section, key));
}

bool SectionExists(const QString &app, const QString &section)
{
    checkNames(section, QString());
    if (auto it = waiting().find(app); it != waiting().end())
        for (const auto &kv : it->second)
            if (kv.first.startsWith(section + QLatin1Char('/')))
                return true;
    return settingsFor(app).childGroups().contains(section);
}

bool ApplicationExists(const QString &app)
{
    if (waiting().count(app))
        return true;
    auto &files = open();
    auto it = files.find(app);
    if (it != files.end() && !it->second->allKeys().isEmpty())
        return true;
    return QFile::exists(ApplicationFile(app));
}

void Flush()
{
    WriteDeferred();
    for (auto &[app, s] : open()) {
        QFile f(s->fileName());
        const QByteArray before = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        f.close();
        dropByteOrderMark(s->fileName(), before);
        if (s->status() == QSettings::AccessError)
            s = afresh(std::move(s));
        s->sync();
        // Someone else damaged the file since it was read: keep that copy, rewrite the file from
        // what the store holds and judge the save by the rewrite.
        if (s->status() == QSettings::FormatError) {
            const QStringList sections = damagedSections(before, *s);
            s = repair(app, std::move(s), before, sections);
        }
        if (s->status() != QSettings::NoError)
            vb::Raise(vb::ErrPathNotFound,
                      Messages::text(QStringLiteral("The settings could not be written to %1"), 32101).arg(s->fileName()));
    }
}

void Reset()
{
    WriteDeferred();
    for (auto &[app, s] : open())
        s->sync();
    open().clear();
    damages().clear();
}

std::optional<Damage> TakeDamage(const QString &app)
{
    settingsFor(app);
    auto it = damages().find(app);
    if (it == damages().end())
        return std::nullopt;
    Damage d = std::move(it->second);
    damages().erase(it);
    return d;
}

} // namespace SettingsStore
