// The broker link alone, as a child process the tests can kill: follows a data file that another
// process is writing, publishes its rows and ends once row TARGET is acknowledged. Prints
// "acked N" whenever the acknowledged row moves.
//
// usage: outbox_driver DATAFILE HOST:PORT PREFIX TARGET

#include "mqtt/publisher.h"
#include "platform/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    Mqtt::Settings s;
    if (!Mqtt::ParseBroker(QString::fromLocal8Bit(argv[2]), s))
        return 2;
    s.topicPrefix = QString::fromLocal8Bit(argv[3]);
    const qint64 target = QByteArray(argv[4]).toLongLong();
    Mqtt::Publisher p(s, QString());
    p.follow(QString::fromLocal8Bit(argv[1]));
    p.start(true);
    qint64 shown = -1;
    QElapsedTimer limit;
    limit.start();
    while (p.acknowledged() < target && limit.elapsed() < 600000) {
        Wait::ForEvents(100);
        if (p.acknowledged() != shown) {
            shown = p.acknowledged();
            std::printf("acked %lld\n", static_cast<long long>(shown));
            std::fflush(stdout);
        }
    }
    p.stop();
    return p.acknowledged() >= target ? 0 : 1;
}
