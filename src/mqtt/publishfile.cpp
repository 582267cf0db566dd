#include "publishfile.h"

#include "brokersecret.h"
#include "datafile/history.h"
#include "datafile/recordinghold.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "publisher.h"
#include "settings/translation.h"

#include <QElapsedTimer>
#include <cmath>

namespace Mqtt {
namespace {

bool publishFailed(QString &error, const QString &text)
{
    error = text;
    return false;
}

// The row's clock time as the window shows it; empty when it has none that can be read.
QString rowTime(const QString &dataFile, qint64 row)
{
    try {
        db::Connection con;
        con.open(dataFile, db::OpenMode::ReadOnly);
        db::Recordset rs = con.query(QStringLiteral("SELECT \"Date\", \"Time\" FROM \"logData\" WHERE \"ID\" = ?"), {row});
        if (!rs.next())
            return {};
        const double t = dbase::RowDateTime(rs.value(0).toString(), rs.value(1).toString());
        return vb::DateText(std::floor(t)) + QLatin1Char(' ') + vb::TimeText(t - std::floor(t));
    } catch (const db::DbError &) {
        return {};
    } catch (const vb::VbError &) {
        return {};
    }
}

} // namespace

bool PublishFile(const QString &dataFile, const QString &broker, const QString &topic, QString &error, const QString &passwordFile,
                 QString *note)
{
    Settings s = LoadSettings();
    if (!broker.isEmpty() && !ParseBroker(broker, s))
        return publishFailed(error, getmsg(QStringLiteral("Not a broker address (HOST:PORT): "), 27114) + broker);
    if (!topic.isEmpty())
        s.topicPrefix = topic;
    // Refused before anything is opened or looked up: no message can go out under it.
    if (const QString problem = TopicPrefixProblem(s.prefix()); !problem.isEmpty())
        return publishFailed(error, problem);
    QString password, credential, why;
    if (!passwordFile.isEmpty()) {
        if (!ReadPasswordFile(passwordFile, password, why))
            return publishFailed(error, why);
    } else if (ReadCredential(password, credential, why) || !credential.isEmpty()) {
        if (!why.isEmpty())
            return publishFailed(error, why);
    } else if (!s.user.isEmpty() && ReadPasswordNow(s, password) == SecretResult::Done && !password.isEmpty()) {
        GuardPasswordInMemory();
    }
    // A recording that goes on sends only the rows there now; one that begins while this runs too.
    QString recorder = dbase::HolderElsewhere(dataFile);
    Publisher p(s, password, Role::File);
    try {
        p.follow(dataFile);
    } catch (const vb::VbError &e) {
        return publishFailed(error, e.description());
    }
    const qint64 target = p.lastRow();
    // The one line names every message the broker refused: a row, and beside it its retained one.
    const auto failed = [&](const QString &text) {
        const QString refused = p.refusalNote();
        return publishFailed(error, refused.isEmpty() ? text : text + QStringLiteral("; ") + refused);
    };
    p.start(false);
    // Ends when the broker stops acknowledging for a while, not after a fixed time for the whole file.
    QElapsedTimer idle;
    idle.start();
    qint64 seen = p.acknowledged();
    while (!p.connected() || p.acknowledged() < target) {
        if (p.failure() != Failure::None)
            return failed(p.failureText());
        if (idle.elapsed() > 30000)
            return failed(getmsg(QStringLiteral("Broker %1 does not answer"), 27107).arg(s.broker()));
        // Woken by the broker's answers; the timer only bounds the look at the idle time.
        Wait::ForEvents(1000);
        if (p.acknowledged() != seen) {
            seen = p.acknowledged();
            idle.restart();
        }
    }
    p.stop();
    // Every row is at the broker; unless where they stand is kept, the next run sends them again.
    if (const QString problem = p.stateProblem(); !problem.isEmpty())
        return publishFailed(error, getmsg(QStringLiteral("Every row was acknowledged, but that could not be kept in %1 (%2): the rows will be "
                                                          "sent again next time."),
                                           29103)
                                        .arg(PublishStateStore(), problem));
    if (recorder.isEmpty())
        recorder = dbase::HolderElsewhere(dataFile);
    // Each said on a line of its own: a broker of 3.1.1 only, a message beside the rows refused.
    QStringList said;
    for (const QString &n : {p.protocolNote(), p.refusalNote()})
        if (!n.isEmpty())
            said << n;
    if (note && !recorder.isEmpty()) {
        const QString when = rowTime(dataFile, target);
        said << getmsg(QStringLiteral("The data file %1 is being recorded by %2: it was sent up to row %3%4. The rows recorded after it go "
                                      "with the next run."),
                       29930)
                    .arg(dataFile, recorder, QString::number(target),
                         when.isEmpty() ? QString() : getmsg(QStringLiteral(", recorded %1"), 29931).arg(when));
    }
    if (note)
        *note = said.join(QLatin1Char('\n'));
    return true;
}

} // namespace Mqtt
