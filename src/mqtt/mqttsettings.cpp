/*
 * Keeps the broker settings as texts in one section of the program's settings and turns what the
 * user typed into usable values. SaveSettings and LoadSettings have to agree on each key and on
 * "1" for a flag that is on. The topic prefix is stored raw and completed by prefix() when it is
 * asked for.
 */
#include "mqttsettings.h"

#include "platform/settingsstore.h"
#include "printing/printgraphpage.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QRegularExpression>

namespace Mqtt {
namespace {

const QString kSection = QStringLiteral("MQTT");

QString get(const QString &key, const QString &def = QString())
{
    return SettingsStore::GetSetting(kSettingsApp, kSection, key, def);
}

void put(const QString &key, const QString &value) { SettingsStore::SaveSetting(kSettingsApp, kSection, key, value); }

} // namespace

// "plant/a" becomes "plant/a/", "plant/a/" stays as it is, and a blank one gives the default.
QString Settings::prefix() const
{
    QString p = topicPrefix.trimmed();
    if (p.isEmpty())
        return DefaultTopicPrefix();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString DefaultTopicPrefix()
{
    // The header's lines read " Well   : <name>" in the language they were written in: the third line.
    const QStringList lines = gHeaderText.split(QStringLiteral("\r\n"));
    QString rig;
    if (lines.size() >= 3) {
        // The text after the first colon is the name; with no colon indexOf gives -1 and the whole
        // line is taken. " Well   : North 4/A" ends as "kora/North_4_A/".
        const qsizetype colon = lines[2].indexOf(QLatin1Char(':'));
        rig = lines[2].mid(colon + 1).trimmed();
    }
    // A topic level may not hold the separators or wildcards.
    rig.replace(QRegularExpression(QStringLiteral("[/+#\\s]+")), QStringLiteral("_"));
    // A name made up of separators and wildcards alone has shrunk to a single "_" and counts as no
    // name.
    if (rig.isEmpty() || rig == QLatin1String("_"))
        rig = QStringLiteral("rig");
    return QStringLiteral("kora/") + rig + QLatin1Char('/');
}

Settings LoadSettings()
{
    Settings s;
    s.enabled = get(QStringLiteral("Enabled"), QStringLiteral("0")) == QLatin1String("1");
    s.host = get(QStringLiteral("Host"), s.host);
    bool ok = false;
    // A missing port or one that is no number clears ok, and 0 or 70000 fails the range; the 1883
    // that Settings starts with then stays.
    const int port = get(QStringLiteral("Port")).toInt(&ok);
    if (ok && port > 0 && port < 65536)
        s.port = port;
    s.tls = get(QStringLiteral("TLS"), QStringLiteral("0")) == QLatin1String("1");
    s.caFile = get(QStringLiteral("CAFile"));
    s.certFile = get(QStringLiteral("CertFile"));
    s.keyFile = get(QStringLiteral("KeyFile"));
    s.user = get(QStringLiteral("User"));
    s.clientId = get(QStringLiteral("ClientId"));
    s.topicPrefix = get(QStringLiteral("TopicPrefix"));
    return s;
}

void SaveSettings(const Settings &s)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    put(QStringLiteral("Enabled"), flag(s.enabled));
    put(QStringLiteral("Host"), s.host);
    put(QStringLiteral("Port"), QString::number(s.port));
    put(QStringLiteral("TLS"), flag(s.tls));
    put(QStringLiteral("CAFile"), s.caFile);
    put(QStringLiteral("CertFile"), s.certFile);
    put(QStringLiteral("KeyFile"), s.keyFile);
    put(QStringLiteral("User"), s.user);
    put(QStringLiteral("ClientId"), s.clientId);
    put(QStringLiteral("TopicPrefix"), s.topicPrefix);
}

QString TopicPrefixProblem(const QString &prefix)
{
    // "/" is allowed, as it only separates levels; a NUL is refused because MQTT forbids it in a
    // topic.
    if (prefix.contains(QLatin1Char('#')) || prefix.contains(QLatin1Char('+')) || prefix.contains(QChar(0)))
        return getmsg(QStringLiteral("The topic prefix may not hold # or +: %1"), 28400).arg(prefix);
    return QString();
}

// Splits at the last colon: "rig.local:8883" sets both host and port, while "rig.local" sets the
// host and leaves the port s already has. "rig.local:" and ":1883" are refused. On false s is
// unchanged, since it is written only after the checks.
bool ParseBroker(const QString &text, Settings &s)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (text.trimmed().isEmpty())
            return false;
        s.host = text.trimmed();
        return true;
    }
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535 || colon == 0)
        return false;
    s.host = text.left(colon).trimmed();
    s.port = port;
    return true;
}

} // namespace Mqtt
