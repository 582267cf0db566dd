#pragma once
// A simulator of tests/sim run as a process of its own, not on a pty pair (a TCP peer): its
// control lines on standard input, its answers read back line by line. Started and stopped by
// the test; every wait is bounded.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace testing_kora {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts tests/sim/<script> with the arguments and waits for its READY line; the number it
    // gives (a port), or nothing.
    std::optional<int> start(const QString &script, const QStringList &args);
    void command(const QString &line);
    // Waits for a line holding text; each line answers one wait. The rest of the line is returned.
    std::optional<QString> waitLine(const char *text, int ms = 15000);
    bool waitFor(const char *text, int ms = 15000) { return waitLine(text, ms).has_value(); }
    // How many lines holding text it has printed so far, waited for or not.
    int printed(const char *text);
    // A peer that hangs with its socket open (SIGSTOP), and the same peer going on (SIGCONT).
    void hang();
    void wake();
    // Ends it at once (SIGKILL), as a host that loses power.
    void kill();
    void stop();

private:
    void readOutput();
    QProcess m_p;
    QByteArray m_out; // not yet waited for
    QByteArray m_all; // everything printed
};

} // namespace testing_kora
