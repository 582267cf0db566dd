#pragma once
// The device's web server for tests (tests/sim/web_sim.py): the files of a folder and the pages
// that go wrong, on a free port of 127.0.0.1, started and stopped by the test.

#include <QProcess>
#include <QString>

namespace testing_kora {

class WebServer {
public:
    WebServer() = default;
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Starts the server on the folder and waits for the port it bound.
    bool start(const QString &folder);
    // "127.0.0.1:<port>" once started.
    QString address() const { return m_address; }
    // The bytes of the endless page the server had sent when its reader went away, once it
    // says so within timeoutMs; -1 otherwise.
    qint64 endlessPageSent(int timeoutMs);

private:
    QProcess m_proc;
    QString m_address;
    QByteArray m_output;
};

} // namespace testing_kora
