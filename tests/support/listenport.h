#pragma once
// Ports for listeners that a test starts but does not own (a broker, the program).

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTcpServer>

#include <algorithm>

namespace testing_kora {

// A local port free now: below the range the system gives outgoing connections, so that none
// made meanwhile by a parallel test takes it before the listener does. 0 when none is free.
inline quint16 FreeListenPort()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        low = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt();
    const int first = 20000, span = std::min(low, 65536) - first;
    if (span < 1000) {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }
    // Each process starts elsewhere, so that parallel tests seldom try the same ports.
    static int next = int(QCoreApplication::applicationPid() * 7919 % span);
    for (int i = 0; i < span; ++i) {
        const auto port = quint16(first + next++ % span);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

} // namespace testing_kora
