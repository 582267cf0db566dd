#pragma once
// What the broker link is set to: kept in the program's settings, except the password, which only
// the desktop's secret store keeps (brokersecret.h).

#include <QString>

namespace Mqtt {

struct Settings {
    bool enabled = false;
    QString host = QStringLiteral("localhost");
    int port = 1883;
    bool tls = false;
    QString caFile, certFile, keyFile; // the client certificate and key are optional
    QString user;
    QString clientId;
    QString topicPrefix; // empty: DefaultTopicPrefix()
    // "host:port", as messages name the broker.
    QString broker() const { return host + QLatin1Char(':') + QString::number(port); }
    // The prefix in use, ending in "/".
    QString prefix() const;
};

// "kora/<rig>/", the rig being the well named in the print header's job texts ("rig" when none).
QString DefaultTopicPrefix();

Settings LoadSettings();
void SaveSettings(const Settings &s);

// Why a topic prefix cannot be used (it holds a wildcard, which no message may be published
// under), in the user's language; empty when it can.
QString TopicPrefixProblem(const QString &prefix);

// "HOST:PORT" or "HOST" (port 1883) into s; false when the port is not a number in 1..65535.
bool ParseBroker(const QString &text, Settings &s);

} // namespace Mqtt
