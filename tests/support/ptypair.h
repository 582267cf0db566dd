#pragma once
// A serial line for tests: a socat pty pair, the program on one end and a simulator script from
// tests/sim on the other. Everything is started and stopped by the test, every wait is bounded.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testing_kora {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits for both ends to exist.
    bool start(int timeoutMs = 15000);
    // The end the program opens, and the end the simulator opens.
    // Names unique to this pair: the serial port's lock file is named after the link's file
    // name alone, so two tests' pairs with one name would lock each other out.
    QString programEnd() const { return m_dir.filePath(QStringLiteral("program-") + uniqueTag()); }
    QString deviceEnd() const { return m_dir.filePath(QStringLiteral("device-") + uniqueTag()); }
    // A scratch folder for simulator logs and state.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Points serial port n of the settings at the program end.
    void mapPort(int n) const;

    // Starts tests/sim/<script> with --link <device end> and the arguments, and waits for its
    // READY line.
    bool startSimulator(const QString &script, const QStringList &args, int timeoutMs = 15000);
    // Sends one control line to the simulator's standard input.
    void simCommand(const QString &line);
    // Changes a fault knob of a running simulator (its command-line option name, with "_" for
    // "-") and waits for it to take it.
    bool setSimKnob(const QString &name, const QString &value);
    // Waits until the simulator has printed a line holding text; each printed line answers one
    // wait.
    bool waitSimOutput(const QString &text, int timeoutMs);
    bool simRunning() const;
    void stopSimulator();
    void stop();

    // The folder holding the simulators (KORA_SOURCE_DIR/tests/sim).
    static QString simDir();

private:
    static void stopProcess(QProcess &p);
    QString uniqueTag() const;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_socat;
    std::unique_ptr<QProcess> m_sim;
    QByteArray m_simOut;
};

// Reads a simulator's command log: one command per line, "\t" "\0" "\\" escaped.
QStringList ReadCommandLog(const QString &path);

} // namespace testing_kora
