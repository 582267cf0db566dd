#pragma once
// A serial line for tests: a socat pty pair, the program on one end and a simulator script from
// tests/sim on the other. Everything is started and stopped by the test, every wait is bounded.
// socat and the simulators' interpreter are the ones CMake found (KORA_SOCAT, KORA_PYTHON).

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
    // Puts the running simulator back to its start with new arguments, as a fresh start with
    // them would, without a new process: the next row of a case table.
    bool resetSimulator(const QStringList &args, int timeoutMs = 5000);
    // Sends one control line to the simulator's standard input.
    void simCommand(const QString &line);
    // Changes a fault knob of a running simulator (its command-line option name, with "_" for
    // "-") and waits for it to take it.
    bool setSimKnob(const QString &name, const QString &value);
    // Waits until the simulator has read and handled everything that reached its end of the
    // line (the logs it writes are then up to date); true at once when no simulator runs.
    bool syncSimulator(int timeoutMs = 5000);
    // Waits until the simulator has printed a line holding text; each printed line answers one
    // wait.
    bool waitSimOutput(const QString &text, int timeoutMs);
    // Sends a control line and gives the rest of the line the simulator answers that begins
    // with `prefix`; empty when none comes in time.
    QString simAnswer(const QString &command, const QString &prefix, int timeoutMs = 5000);
    bool simRunning() const;
    void stopSimulator();
    void stop();

    // Bytes that have reached the program end and that the program has not read yet; -1 when
    // they can't be counted.
    int programQueued() const;
    // Waits, pumping events, until at least n bytes wait unread at the program end.
    bool waitProgramQueued(int n, int timeoutMs = 5000);
    // Writes bytes at the device end (nothing else may hold it open), then pumps events until the
    // program has read them all and the window has taken every record its readers framed of them.
    bool deliverToProgram(const QByteArray &bytes, int timeoutMs = 5000);

    // The folder holding the simulators (tests/sim of the source tree).
    static QString simDir();
    static QString socatProgram();
    static QString pythonProgram();

private:
    // Waits until the simulator has printed `want`; where it stands in m_simOut, or -1.
    qsizetype awaitSimText(const QByteArray &want, int timeoutMs);
    static void stopProcess(QProcess &p);
    QString uniqueTag() const;
    // A descriptor of the program end that this process already holds, or -1.
    int heldProgramFd() const;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_socat;
    std::unique_ptr<QProcess> m_sim;
    QByteArray m_simOut;
    int m_deviceFd = -1; // the device end, when the test writes to it itself
};

// Reads a simulator's command log: one command per line, "\t" "\0" "\\" escaped.
QStringList ReadCommandLog(const QString &path);

} // namespace testing_kora
