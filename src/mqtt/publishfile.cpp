#include "publishfile.h"

#include "brokersecret.h"
#include "mainwindow/datafolder.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "publisher.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace Mqtt {
namespace {

int sayError(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return 1;
}

void loadLanguage()
{
    gCurrentLanguage = SettingsStore::GetSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"),
                                                 QStringLiteral("English"));
    if (!gTranslation)
        gTranslation = new clstranslation();
    if (gCurrentLanguage != QLatin1String("English"))
        gTranslation->loadTranslationDB(ProgramDataFolder() + kMessageDatabase, gCurrentLanguage);
}

} // namespace

int PublishFile(const QString &dataFile, const QString &broker, const QString &topic)
{
    try {
        loadLanguage();
    } catch (const vb::VbError &) {
        // The texts stay English.
    }
    Settings s = LoadSettings();
    if (!broker.isEmpty() && !ParseBroker(broker, s))
        return sayError(getmsg(QStringLiteral("Not a broker address (HOST:PORT): "), 27114) + broker);
    if (!topic.isEmpty())
        s.topicPrefix = topic;
    QString password;
    if (!s.user.isEmpty())
        ReadPasswordNow(s, password);
    Publisher p(s, password);
    try {
        p.follow(dataFile);
    } catch (const vb::VbError &e) {
        return sayError(e.description());
    }
    const qint64 target = p.lastRow();
    p.start(false);
    // Ends when the broker stops acknowledging for a while, not after a fixed time for the whole file.
    QElapsedTimer idle;
    idle.start();
    qint64 seen = p.acknowledged();
    while (!p.connected() || p.acknowledged() < target) {
        if (p.failure() != Failure::None)
            return sayError(p.failureText());
        if (idle.elapsed() > 30000)
            return sayError(getmsg(QStringLiteral("Broker %1 does not answer"), 27107).arg(s.broker()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (p.acknowledged() != seen) {
            seen = p.acknowledged();
            idle.restart();
        }
    }
    p.stop();
    return 0;
}

} // namespace Mqtt
