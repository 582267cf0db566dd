// The serial-port control over a real pty pair: both ends are controls, port 1 and port 2.
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QElapsedTimer>

#include <algorithm>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace testing_kora;

namespace {

int errorNumberOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const vb::VbError &e) {
        return e.number();
    }
    return 0;
}

QString descriptionOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const vb::VbError &e) {
        return e.description();
    }
    return QString();
}

class MSCommLine : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        SerialPaths::SetDevicePath(2, pty.deviceEnd());
        for (MSComm *c : {&a, &b}) {
            c->setSettings(QStringLiteral("19200,N,8,1"));
            c->setInBufferSize(2048);
        }
        a.setCommPort(1);
        b.setCommPort(2);
        a.setPortOpen(true);
        b.setPortOpen(true);
    }
    // Everything that reaches b within the time limit.
    QString collect(int expected, int timeoutMs = 3000)
    {
        QString got;
        Wait::Until(
            [&] {
                got += b.Input();
                return got.size() >= expected;
            },
            timeoutMs);
        return got;
    }
    PtyPair pty;
    MSComm a, b;
};

} // namespace

TEST_F(MSCommLine, OutputArrivesUnchangedAndInputLenLimitsEachRead)
{
    const QString text = QStringLiteral("o 3 -1.5\r\xE9\x01 end\r\n");
    a.Output(text);
    EXPECT_TRUE(Wait::Until([&] { return a.OutBufferCount() == 0; }, 3000));
    EXPECT_EQ(collect(text.size()), text);

    a.Output(QStringLiteral("xyz"));
    ASSERT_TRUE(Wait::Until([&] { return b.InBufferCount() == 3; }, 3000));
    b.setInputLen(1);
    EXPECT_EQ(b.Input(), QStringLiteral("x"));
    EXPECT_EQ(b.InBufferCount(), 2);
    b.setInputLen(0);
    EXPECT_EQ(b.Input(), QStringLiteral("yz"));
    EXPECT_EQ(b.Input(), QString()); // nothing waits: empty, no block
}

TEST_F(MSCommLine, ZeroInBufferCountDiscardsWhatArrived)
{
    a.Output(QStringLiteral("stale data"));
    ASSERT_TRUE(Wait::Until([&] { return b.InBufferCount() == 10; }, 3000));
    b.setInBufferCount(0);
    EXPECT_EQ(b.InBufferCount(), 0);
    a.Output(QStringLiteral("new"));
    EXPECT_EQ(collect(3), QStringLiteral("new"));
}

TEST_F(MSCommLine, ReceiveThresholdRaisesOnCommOnlyWhenSet)
{
    int events = 0;
    QObject::connect(&b, &MSComm::OnComm, [&] { ++events; });
    a.Output(QStringLiteral("quiet"));
    ASSERT_TRUE(Wait::Until([&] { return b.InBufferCount() == 5; }, 3000));
    EXPECT_EQ(events, 0);
    b.setInBufferCount(0);

    b.setRThreshold(1);
    a.Output(QStringLiteral("loud"));
    ASSERT_TRUE(Wait::Until([&] { return events > 0; }, 3000));
    EXPECT_EQ(b.CommEvent(), MSComm::comEvReceive);
}

TEST_F(MSCommLine, APortHeldByOneControlCantBeTakenByAnother)
{
    MSComm other;
    other.setCommPort(1);
    EXPECT_EQ(errorNumberOf([&] { other.setPortOpen(true); }), MSComm::ErrPortUnavailable);
    a.setPortOpen(false);
    other.setPortOpen(true);
    EXPECT_TRUE(other.PortOpen());
}

TEST_F(MSCommLine, PortNumberCantChangeWhileOpenAndOpeningTwiceFails)
{
    EXPECT_EQ(errorNumberOf([&] { a.setCommPort(3); }), MSComm::ErrPortAlreadyOpen);
    EXPECT_EQ(errorNumberOf([&] { a.setPortOpen(true); }), MSComm::ErrPortAlreadyOpen);
    a.setPortOpen(false);
    a.setPortOpen(false); // closing a closed port is harmless
    EXPECT_FALSE(a.PortOpen());
}

class MSCommClosed : public KoraTest {};

TEST_F(MSCommClosed, ReadingOrWritingAClosedPortFails)
{
    MSComm c;
    EXPECT_EQ(errorNumberOf([&] { c.Output(QStringLiteral("x")); }), MSComm::ErrPortNotOpen);
    EXPECT_EQ(errorNumberOf([&] { c.Input(); }), MSComm::ErrPortNotOpen);
    EXPECT_EQ(errorNumberOf([&] { c.InBufferCount(); }), MSComm::ErrPortNotOpen);
    EXPECT_EQ(errorNumberOf([&] { c.OutBufferCount(); }), MSComm::ErrPortNotOpen);
}

TEST_F(MSCommClosed, PortNumbersOutsideOneToSixteenAndMissingDevicesAreRefused)
{
    MSComm c;
    EXPECT_EQ(errorNumberOf([&] { c.setCommPort(0); }), MSComm::ErrInvalidPort);
    EXPECT_EQ(errorNumberOf([&] { c.setCommPort(17); }), MSComm::ErrInvalidPort);
    c.setCommPort(16);
    SerialPaths::SetDevicePath(16, config->path() + QStringLiteral("/no-such-tty"));
    EXPECT_EQ(errorNumberOf([&] { c.setPortOpen(true); }), MSComm::ErrInvalidPort);
    EXPECT_FALSE(c.PortOpen());
}

TEST_F(MSCommClosed, SettingsTextsAndHandshakingTheLineCantDoAreRefused)
{
    struct Case {
        const char *settings;
        bool ok;
    };
    const Case cases[] = {
        {"9600,N,8,1", true},  {"38400,e,7,2", true}, {"2400,O,8,1", true},  {"9600,N,8,1.5", false},
        {"9600,X,8,1", false}, {"9600,N,9,1", false}, {"fast,N,8,1", false}, {"9600,N,8", false},
    };
    for (const Case &c : cases) {
        MSComm m;
        const int err = errorNumberOf([&] { m.setSettings(QString::fromLatin1(c.settings)); });
        EXPECT_EQ(err, c.ok ? 0 : int(MSComm::ErrInvalidProperty)) << c.settings;
        EXPECT_EQ(m.Settings(), c.ok ? QString::fromLatin1(c.settings) : QStringLiteral("9600,N,8,1")) << c.settings;
    }
    MSComm m;
    for (int h : {0, 1, 2}) {
        m.setHandshaking(h);
        EXPECT_EQ(m.Handshaking(), h);
    }
    for (int h : {3, 4, -1}) {
        try {
            m.setHandshaking(h);
            ADD_FAILURE() << "handshaking " << h << " was taken";
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.number(), int(MSComm::ErrInvalidProperty));
            if (h == 3) {
                EXPECT_TRUE(e.description().contains(QStringLiteral("not supported"))) << e.description().toStdString();
            }
        }
        EXPECT_EQ(m.Handshaking(), 2); // unchanged
    }
}

// A port the user may not open says which device it was and what to do about it: become a member
// of the group that owns the device, then log in again.
TEST_F(MSCommClosed, APortTheUserMayNotOpenSaysWhichDeviceAndWhatToDo)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    const QString device = QFileInfo(pty.deviceEnd()).canonicalFilePath();
    SerialPaths::SetDevicePath(1, device);
    MSComm c;
    c.setCommPort(1);
    QString text, group;
    {
        // A serial device's group, as root can give it: a pty may be made in root's own.
        DeviceWithoutAccess user(device, "dialout");
        group = QFileInfo(device).group();
        text = descriptionOf([&] { c.setPortOpen(true); });
    }
    EXPECT_FALSE(c.PortOpen());
    ASSERT_FALSE(group.isEmpty());
    EXPECT_TRUE(text.startsWith(QStringLiteral("The serial port can't be opened: ") + device + QStringLiteral(" ("))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("This user may not use %1. Ask for the user to be made a member of the group \"%2\"")
                                  .arg(device, group)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("on Debian: the dialout group"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("log out and log in again"))) << text.toStdString();
    // Given its mode back, the same port opens.
    c.setPortOpen(true);
    EXPECT_TRUE(c.PortOpen());
}

namespace {

// While it lives, this thread may not pass a terminal's exclusive mode, as no ordinary user may
// (root's CAP_SYS_ADMIN would): its effective capability is taken away, and given back after.
class WithoutExclusivePass {
public:
    WithoutExclusivePass() { m_dropped = set(false); }
    ~WithoutExclusivePass()
    {
        if (m_dropped)
            set(true);
    }

private:
    static bool set(bool on)
    {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &head, data) != 0)
            return false;
        const unsigned bit = 1u << (CAP_SYS_ADMIN % 32);
        if (on)
            data[CAP_SYS_ADMIN / 32].effective |= bit;
        else
            data[CAP_SYS_ADMIN / 32].effective &= ~bit;
        return ::syscall(SYS_capset, &head, data) == 0;
    }
    bool m_dropped = false;
};

} // namespace

// A port that another program holds for itself (a terminal program's exclusive mode, or the lock
// of another program that reads it) is said to be in use: the user owns it, and no group would
// help. Before, both were told as a matter of joining the group that owns the device. A port the
// user may not open is still told so (the test above).
TEST_F(MSCommClosed, APortAnotherProgramHoldsIsSaidToBeInUse)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    const QString device = QFileInfo(pty.deviceEnd()).canonicalFilePath();
    SerialPaths::SetDevicePath(1, device);
    const QString inUse = QStringLiteral("%1 is in use by another program, which holds it for itself.").arg(device);
    struct Case {
        const char *what;
        std::function<void(QProcess &, MSComm &)> hold;
    };
    const Case cases[] = {
        {"opened exclusively by a terminal program",
         [&](QProcess &holder, MSComm &) {
             holder.start(QStringLiteral(KORA_PYTHON),
                          {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys, termios\n"
                                                                "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                                                "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                                                "print('held', flush=True)\n"
                                                                "sys.stdin.read()\n"),
                           device});
             ASSERT_TRUE(holder.waitForReadyRead(15000)) << holder.readAllStandardError().toStdString();
         }},
        {"read by another serial-port control",
         [&](QProcess &, MSComm &other) {
             other.setCommPort(1);
             other.setPortOpen(true);
             ASSERT_TRUE(other.PortOpen());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess holder;
        MSComm other, m;
        ASSERT_NO_FATAL_FAILURE(c.hold(holder, other));
        m.setCommPort(1);
        QString text;
        {
            WithoutExclusivePass user;
            text = descriptionOf([&] { m.setPortOpen(true); });
        }
        EXPECT_FALSE(m.PortOpen());
        EXPECT_TRUE(text.startsWith(QStringLiteral("The serial port can't be opened: ") + device)) << text.toStdString();
        EXPECT_TRUE(text.contains(inUse)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("group"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("administrator"))) << text.toStdString();
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
        other.setPortOpen(false);
        // Let go, the same port opens.
        m.setPortOpen(true);
        EXPECT_TRUE(m.PortOpen());
        m.setPortOpen(false);
    }
}

// What the device sent while no control held the port (a program stopped, then started again) is
// older than the opening: neither control hands it over as if it had just come.
TEST_F(MSCommLine, WhatWaitedBeforeTheOpeningIsNeverRead)
{
    // The serial-port control.
    a.setPortOpen(false);
    b.Output(QStringLiteral("old\r"));
    ASSERT_TRUE(pty.waitProgramQueued(4));
    a.setPortOpen(true);
    b.Output(QStringLiteral("new\r"));
    QString got;
    ASSERT_TRUE(Wait::Until(
        [&] {
            got += a.Input();
            return got.contains(u'\r');
        },
        3000));
    EXPECT_EQ(got, QStringLiteral("new\r"));
    // The data-communication control, on the same line.
    a.setPortOpen(false);
    b.Output(QStringLiteral("older\r"));
    ASSERT_TRUE(pty.waitProgramQueued(6));
    TDataCom dc;
    dc.CommPort = 1;
    dc.BaudRate = 19200;
    dc.Terminator = QStringLiteral("\r");
    QStringList records;
    QObject::connect(&dc, &TDataCom::DataReady, [&](const QString &r) { records << r; });
    dc.Open();
    b.Output(QStringLiteral("newer\r"));
    ASSERT_TRUE(Wait::Until([&] { return !records.isEmpty(); }, 3000));
    EXPECT_EQ(records, QStringList{QStringLiteral("newer\r")});
}

TEST_F(MSCommLine, AHangUpClosesThePortAndSaysSoOnce)
{
    QStringList lost;
    QObject::connect(&a, &MSComm::Lost, [&](const QString &path) { lost << path; });
    b.setPortOpen(false);
    pty.stop(); // the far end goes away
    ASSERT_TRUE(Wait::Until([&] { return !a.PortOpen(); }, 5000)) << "still open, reading nothing";
    EXPECT_EQ(lost, QStringList{pty.programEnd()});
    // Closed by the program itself: nothing lost.
    ASSERT_TRUE(pty.start());
    a.setPortOpen(true);
    a.setPortOpen(false);
    EXPECT_EQ(lost.size(), 1);
}

// The reader's wait for input and the port's read notice come for the same bytes: the wait takes
// them, and the notice, already on its way, then reads nothing. That is no loss of the line: the
// port stays open and every byte the device sent comes through, in order, in bursts below, at and
// beyond the receive buffer (the rest waits in the system and comes when the buffer has room).
TEST_F(MSCommLine, AReadNoticeWhoseBytesAWaitTookIsNoLossOfTheLine)
{
    QStringList lost;
    QObject::connect(&a, &MSComm::Lost, [&](const QString &path) { lost << path; });
    QByteArray got;
    a.setRThreshold(1);
    QObject::connect(&a, &MSComm::OnComm, [&] { got += a.Input().toLatin1(); });
    const int device = ::open(QFile::encodeName(pty.deviceEnd()).constData(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(device, 0);
    const auto closeDevice = qScopeGuard([device] { ::close(device); });
    QByteArray sent;
    const int bursts[] = {1, 45, a.InBufferSize() - 1, a.InBufferSize(), a.InBufferSize() + 1, 3 * a.InBufferSize() + 7};
    for (const int size : bursts) {
        SCOPED_TRACE("a burst of " + std::to_string(size) + " bytes");
        QByteArray burst(size, '\0');
        for (int k = 0; k < size; ++k)
            burst[k] = char('!' + (sent.size() + k) % 90);
        // The bytes reach the port's system queue while its thread runs no events: its read
        // notice and the reader's wait are due together. (The queue holds 4 KiB; what is beyond
        // the receive buffer need not all be there.)
        ASSERT_EQ(::write(device, burst.constData(), size_t(size)), ssize_t(size));
        sent += burst;
        const int queued = std::min(size, a.InBufferSize() + 1);
        QElapsedTimer t;
        t.start();
        while (pty.programQueued() < queued && t.elapsed() < 5000)
            QThread::yieldCurrentThread();
        ASSERT_GE(pty.programQueued(), queued);
        QMetaObject::invokeMethod(
            &a,
            [&] {
                a.WaitForInput(0);
                got += a.Input().toLatin1();
            },
            Qt::QueuedConnection);
        QCoreApplication::processEvents();
        ASSERT_TRUE(a.PortOpen()) << "a read that found nothing closed the port";
        ASSERT_TRUE(Wait::Until([&] { return got.size() >= sent.size(); }, 5000)) << got.size() << " of " << sent.size() << " bytes";
    }
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(u' ').toStdString();
}
