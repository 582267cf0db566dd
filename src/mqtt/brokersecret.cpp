#include "brokersecret.h"

#include "settings/translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qt6keychain/keychain.h>

namespace Mqtt {
namespace {

const QString kService = QStringLiteral("KORA broker");

QString secretKey(const Settings &s) { return s.user + QLatin1Char('@') + s.broker(); }

SecretResult resultOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError:
        return SecretResult::Done;
    case QKeychain::EntryNotFound:
        return SecretResult::NotFound;
    // Without a store on the session bus (or without a bus) the library has only "other error".
    case QKeychain::NoBackendAvailable:
    case QKeychain::OtherError:
        return SecretResult::NoStore;
    default:
        return SecretResult::Failed;
    }
}

} // namespace

QString NoStoreText()
{
    return getmsg(QStringLiteral("No secret store is running: the broker password is not kept."), 27113);
}

void ReadPassword(const Settings &s, std::function<void(SecretResult, const QString &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(secretKey(s));
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *j) {
        auto *r = static_cast<QKeychain::ReadPasswordJob *>(j);
        const SecretResult res = resultOf(r->error());
        done(res, res == SecretResult::Done ? r->textData() : QString());
    });
    job->start();
}

void WritePassword(const Settings &s, const QString &password, std::function<void(SecretResult, const QString &)> done)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(secretKey(s));
    job->setTextData(password);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *j) {
        const SecretResult res = resultOf(j->error());
        done(res, j->errorString());
    });
    job->start();
}

SecretResult ReadPasswordNow(const Settings &s, QString &password, int timeoutMs)
{
    bool answered = false;
    SecretResult result = SecretResult::Failed;
    ReadPassword(s, [&](SecretResult r, const QString &p) {
        answered = true;
        result = r;
        password = p;
    });
    QElapsedTimer t;
    t.start();
    while (!answered && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answered ? result : SecretResult::NoStore;
}

} // namespace Mqtt
