#pragma once
// A board simulator on the far end of a pty pair, the serial-port control on the near end,
// and short time limits so a silent board costs the tests little.

#include "drivers/cadc12ncom.h"
#include "drivers/datalink.h"
#include "drivers/frmstatus.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace testing_kora {

inline QString protocolOf(const QString &version)
{
    if (version == QLatin1String("V3"))
        return ProtocolName::Brixa3;
    if (version == QLatin1String("V4"))
        return ProtocolName::Brixa4;
    if (version == QLatin1String("NUVOA"))
        return ProtocolName::NuvoA;
    if (version == QLatin1String("NUVOB"))
        return ProtocolName::NuvoB;
    return ProtocolName::Brixa5;
}

// The simulator's table at start: offset -0.25 c, gain 1.25, upper 90 + c on even channels,
// lower 10 c on every third.
struct SimChannel {
    double offset, gain, upper, lower;
    bool upperSet, lowerSet;
};
inline SimChannel simDefault(int c)
{
    return {-0.25 * c, 1.25, c % 2 == 0 ? 90.0 + c : 0.0, c % 3 == 0 ? 10.0 * c : 0.0, c % 2 == 0, c % 3 == 0};
}

class BoardTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        // The dump shows its progress window, as the main window has it.
        driver.SetProgress(StatusWindowProgress());
        driver.timing.modeSwitchWaitMs = 30;
        driver.timing.echoWaitMs = 20;
        driver.timing.commandModeLimitMs = 800;
        driver.timing.runModeLimitMs = 800;
        driver.timing.commandLimitMs = 1500;
        driver.timing.dumpLineLimitMs = 700;
        driver.timing.calibrationLimitMs = 700;
    }
    void TearDown() override
    {
        if (comm.PortOpen())
            comm.setPortOpen(false);
        pty.stop();
        KoraTest::TearDown();
    }
    // A new driver with the same short limits.
    void resetDriver()
    {
        const CAdc12nCom::Timing t = driver.timing;
        driver = CAdc12nCom();
        driver.timing = t;
        driver.SetProgress(StatusWindowProgress());
        m_seen = 0;
    }
    // Starts the simulator as the given board and opens the port through the driver. A
    // simulator already running (the next row of a table) is put back to its start instead.
    void board(const QString &version, QStringList args = {})
    {
        gProtocol = protocolOf(version);
        General::SetHardwareProfile();
        if (comm.PortOpen())
            comm.setPortOpen(false);
        for (const char *f : {"cmd.log", "state.json", "raw.bin"})
            QFile::remove(pty.path(QString::fromLatin1(f)));
        m_seen = 0;
        args << QStringLiteral("--version") << version << QStringLiteral("--stream") << QStringLiteral("--log") << pty.path(QStringLiteral("cmd.log"))
             << QStringLiteral("--state") << pty.path(QStringLiteral("state.json")) << QStringLiteral("--raw") << pty.path(QStringLiteral("raw.bin"));
        if (pty.simRunning())
            ASSERT_TRUE(pty.resetSimulator(args));
        else
            ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"), args));
        driver.SetupComPort(&comm, 1, 19200, 0);
    }
    // What the simulator has received, once it has handled everything that reached it.
    QStringList commands()
    {
        pty.syncSimulator();
        return ReadCommandLog(pty.path(QStringLiteral("cmd.log")));
    }
    // Waits until the simulator has logged cmd (commands are logged as they arrive).
    bool waitForCommand(const QString &cmd) { return Wait::Until([&] { return commands().contains(cmd); }, 3000); }
    // The commands received since the last call.
    QStringList newCommands()
    {
        const QStringList all = commands();
        const QStringList fresh = all.mid(m_seen);
        m_seen = int(all.size());
        return fresh;
    }
    QByteArray raw()
    {
        pty.syncSimulator();
        QFile f(pty.path(QStringLiteral("raw.bin")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject simState()
    {
        pty.syncSimulator();
        QFile f(pty.path(QStringLiteral("state.json")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QJsonObject simChannel(int c) { return simState()[QStringLiteral("channels")].toObject()[QString::number(c)].toObject(); }

    // Every channel 1..n of the driver's table.
    void expectTable(int n, const std::function<SimChannel(int)> &want, const std::string &what)
    {
        for (int c = 1; c <= n; ++c) {
            const SimChannel w = want(c);
            double up = -1, lo = -1;
            EXPECT_EQ(driver.GetOffset(c), w.offset) << what << " channel " << c;
            EXPECT_EQ(driver.GetGain(c), w.gain) << what << " channel " << c;
            EXPECT_EQ(driver.GetUpperAlarm(c, up), w.upperSet) << what << " channel " << c;
            EXPECT_EQ(up, w.upper) << what << " channel " << c;
            EXPECT_EQ(driver.GetLowerAlarm(c, lo), w.lowerSet) << what << " channel " << c;
            EXPECT_EQ(lo, w.lower) << what << " channel " << c;
        }
    }

    PtyPair pty;
    MSComm comm;
    CAdc12nCom driver;
    int m_seen = 0;
};

// The board driver as the board windows reach it (gAdc12nCom), with the main window's data link
// replaced by hooks that note each step and how many board commands had come before it.
class LinkedBoardTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        gAdc12nCom = &driver;
        DataLink::Install({[this] { note(QStringLiteral("close")); }, [this] { note(QStringLiteral("open")); },
                           [this](bool on) { note(on ? QStringLiteral("watchdog on") : QStringLiteral("watchdog off")); },
                           [this] {
                               note(QStringLiteral("enablePort"));
                               driver.SetupComPort(&comm, 1, 19200, 0);
                           },
                           [this] { return &comm; }, {}, {}});
    }
    void TearDown() override
    {
        gAdc12nCom = nullptr;
        BoardTest::TearDown();
    }
    void note(const QString &what)
    {
        link << what;
        commandsAt << int(commands().size());
    }

    QStringList link;
    QList<int> commandsAt;
};

// The error number and texts of a board error raised by f; number 0 when nothing was raised.
struct Raised {
    int n = 0; // the n of the board error base + n, or the plain number for other errors
    QString source, description;
};
inline Raised raisedBy(const std::function<void()> &f)
{
    try {
        f();
    } catch (const vb::VbError &e) {
        const int n = e.number() - CAdc12nCom::kBoardErrorBase;
        return {n >= 1 && n <= 16 ? n : e.number(), e.source(), e.description()};
    }
    return {};
}

} // namespace testing_kora
