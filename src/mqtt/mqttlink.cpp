/*
 * Feeds a Publisher with readings, alarm changes and the parameter description, and replaces it
 * whenever the settings change. The constructor hooks readingTaken() to the broker outlet;
 * restart() drops the old publisher and makes a new one once the password is known, which may be
 * in a later callback. Until then, and with publishing off, m_publisher is null and readings are
 * passed over. A reading with a row in the data file is left to the publisher that follows the
 * file; one without is queued as a message.
 */
#include "mqttlink.h"

#include "acquisition/readingoutlets.h"
#include "brokersecret.h"
#include "datafile/dbase.h"
#include "platform/vb.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace Mqtt {
namespace {

// Limits are texts, and both an empty one and "None" mean that no alarm is set. Without this test
// Val would turn them into a number and publish it as a limit.
bool limitSet(const QString &limit) { return !limit.isEmpty() && limit != QLatin1String("None"); }

} // namespace

// The parameter table is read from index 1. An alarm key is left out, not sent as null, when its
// limit is not set; a count of 0 gives {"parameters":[]}.
QByteArray ParameterDescription()
{
    QJsonArray params;
    for (int i = 1; i <= gDisplayParameterCount; ++i) {
        const ParameterDefinition &d = gDisplayParameters[i];
        QJsonObject p{{QStringLiteral("name"), d.name}, {QStringLiteral("units"), d.units},
                      {QStringLiteral("min"), d.min},   {QStringLiteral("max"), d.max}};
        if (limitSet(d.loweralarm))
            p.insert(QStringLiteral("lowerAlarm"), vb::Val(d.loweralarm));
        if (limitSet(d.upperalarm))
            p.insert(QStringLiteral("upperAlarm"), vb::Val(d.upperalarm));
        params.append(p);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("parameters"), params}}).toJson(QJsonDocument::Compact);
}

Link::Link()
{
    ReadingOutlets::Hooks hooks;
    hooks.broker = [this](qint64 rowId) { readingTaken(rowId); };
    ReadingOutlets::Install(std::move(hooks));
    // The description is looked at once a second, not with every reading.
    m_describe.setInterval(1000);
    connect(&m_describe, &QTimer::timeout, this, [this] { describe(); });
}

Link::~Link()
{
    // The hook's lambda holds this, so it has to go before the link does.
    ReadingOutlets::Clear(&ReadingOutlets::Hooks::broker);
    if (m_publisher)
        m_publisher->stop();
}

void Link::restart()
{
    // Tells a late password answer from the current one. If restart() runs twice, the first
    // request carries 1 and the second 2; when the first is answered, begin() sees 1 against 2 and
    // builds no publisher from the older settings.
    const int generation = ++m_generation;
    if (m_publisher) {
        m_publisher->stop();
        m_publisher.reset();
    }
    m_describe.stop();
    m_secretNote.clear();
    const Settings s = LoadSettings();
    if (!s.enabled) {
        emit changed();
        return;
    }
    const auto begin = [this, s, generation](const QString &password) {
        if (generation != m_generation)
            return;
        m_publisher = std::make_unique<Publisher>(s, password);
        connect(m_publisher.get(), &Publisher::changed, this, &Link::changed);
        describe();
        m_describe.start();
        m_publisher->start();
    };
    if (s.user.isEmpty()) {
        begin(QString());
        return;
    }
    // Run as a service: systemd's credential.
    QString credential, path, why;
    // A false result with a path set also ends the search: why becomes the status note and the
    // secret store is not asked.
    if (ReadCredential(credential, path, why) || !path.isEmpty()) {
        m_secretNote = why;
        begin(credential);
        return;
    }
    ReadPassword(s, [this, s, begin](SecretResult r, const QString &password) {
        if (r == SecretResult::NoStore) {
            // A password typed in this session is used; otherwise none can be.
            const QString typed = SessionPassword(s);
            m_secretNote = typed.isEmpty() ? NoStoreText() : SessionOnlyText();
            begin(typed);
            return;
        }
        if (!password.isEmpty())
            GuardPasswordInMemory();
        begin(password);
    });
}

Status Link::status() const
{
    Status s = m_publisher ? m_publisher->status() : Status();
    s.note = m_secretNote;
    return s;
}

void Link::describe()
{
    if (m_publisher)
        m_publisher->setDescription(ParameterDescription());
}

void Link::readingTaken(qint64 rowId)
{
    // m_alarmsOn stays as it was too, so a set of alarms that changed meanwhile goes out with the
    // first reading after a publisher exists.
    if (!m_publisher)
        return;
    const ReadingTime taken = TimeOfReading(gReadingTime, gReadingSteadyMs);
    m_publisher->setLastReading(taken.utc, QDateTime::fromString(taken.utc, Qt::ISODateWithMs).toMSecsSinceEpoch());
    if (rowId > 0) {
        // The row is in the file: the outbox sends it. Only a new file is looked at here.
        if (gDataFileName != m_publisher->followed()) {
            try {
                m_publisher->follow(gDataFileName);
            } catch (const vb::VbError &) {
                // A file the outbox cannot read is said on the status bar by the queue's count.
            }
        }
    } else {
        const int n = gNumberOfParameters;
        QStringList names;
        std::vector<double> values(std::size_t(std::max(0, n)));
        std::vector<bool> present(values.size(), true);
        for (int i = 1; i <= n; ++i) {
            names << gDisplayParameters[i].name;
            values[std::size_t(i - 1)] = double(gValues[i]);
        }
        // Row 0 makes ReadingMessage leave out "file" and "row", as this reading is in no file.
        m_publisher->enqueue(QStringLiteral("readings"), ReadingMessage(taken, QString(), 0, names, values, present));
    }
    // Alarms go out when the set of parameters in alarm changes, not with every reading.
    QJsonArray alarms;
    QStringList on;
    for (int i = 1; i <= gDisplayParameterCount; ++i)
        if (gAlarmOn[i]) {
            on << gDisplayParameters[i].name;
            alarms.append(QJsonObject{{QStringLiteral("name"), gDisplayParameters[i].name}, {QStringLiteral("value"), double(gValues[i])}});
        }
    // Names are gathered in table order, so equal lists mean equal sets. One parameter in alarm
    // over ten readings gives one message, whatever its value does; when it clears, a message with
    // an empty "alarms" array follows.
    if (on != m_alarmsOn) {
        m_alarmsOn = on;
        QJsonObject o{{QStringLiteral("time"), taken.utc}, {QStringLiteral("local"), taken.local}, {QStringLiteral("alarms"), alarms}};
        // follow() may have failed above. The row number is given only when the publisher's file
        // identity belongs to the file the row is in.
        if (rowId > 0 && m_publisher->followed() == gDataFileName) {
            o.insert(QStringLiteral("file"), m_publisher->fileIdentity());
            o.insert(QStringLiteral("row"), rowId);
        }
        m_publisher->enqueue(QStringLiteral("alarms"), QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
}

} // namespace Mqtt
