// The data-communication control over a real pty pair: framing on the terminator, a 1 MB burst
// from the simulator, and handing the port over to the serial-port control.
#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace testing_kora;

namespace {

class DataComLine : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        SerialPaths::SetDevicePath(2, pty.deviceEnd());
        dc.BaudRate = 19200;
        dc.CommPort = 1;
        QObject::connect(&dc, &TDataCom::DataReady, [this](const QString &r) { records << r; });
    }
    void openPeer()
    {
        peer.setCommPort(2);
        peer.setSettings(QStringLiteral("19200,N,8,1"));
        peer.setPortOpen(true);
    }
    // The line open with the pulse on and a record "a" read before any stall; `waited` gets each
    // record's word on whether it waited through one. The device's end of the pair, open for
    // what it sends while the program does not run, or -1.
    int openWatchingStalls(QList<bool> &waited)
    {
        Clock::StartPulse();
        QObject::connect(&dc, &TDataCom::DataReady, [&waited](const QString &, const Clock::Arrival &a) { waited << a.waited; });
        dc.Terminator = QStringLiteral("\r\n");
        dc.Open();
        if (!pty.deliverToProgram("a\r\n"))
            return -1;
        return ::open(QFile::encodeName(pty.deviceEnd()).constData(), O_WRONLY | O_NOCTTY);
    }
    PtyPair pty;
    TDataCom dc;
    MSComm peer;
    QStringList records;
};

} // namespace

// A terminator of line ends ends a record at CR, LF, CR LF or LF CR, whatever the device sends and
// however the bytes are read; an empty line is no record, and each record carries the terminator
// of the settings. Any other terminator ends a record only where it stands.
TEST_F(DataComLine, RecordsEndWithTheTerminatorWhateverTheReadSizes)
{
    struct Case {
        QString terminator;
        int chunk; // bytes per write, each write waited out
        QString stream;
        QStringList lines; // the records, without their terminator
    };
    const QString mixed = QStringLiteral("12.5 3 4\r\n\n") + QChar(0) + QStringLiteral("7\r8\t9\n\r10\rpartial");
    const QStringList mixedLines{QStringLiteral("12.5 3 4"), QChar(0) + QStringLiteral("7"), QStringLiteral("8\t9"), QStringLiteral("10")};
    const Case cases[] = {
        {QStringLiteral("\r"), 1, mixed, mixedLines},
        {QStringLiteral("\r\n"), 1, mixed, mixedLines},
        {QStringLiteral("\r\n"), 3, mixed, mixedLines},
        {QStringLiteral("\n"), 7, mixed, mixedLines},
        {QStringLiteral("\n\r"), 2, mixed, mixedLines},
        {QStringLiteral("\r\n"), 64, mixed, mixedLines},
        // A CR inside a record is data unless the terminator is made of line ends.
        {QStringLiteral("ETX"), 2, QStringLiteral("12.5 3 4ETXETX7\r8\t9ETXpartial"),
         {QStringLiteral("12.5 3 4"), QString(), QStringLiteral("7\r8\t9")}},
    };
    for (const Case &c : cases) {
        records.clear();
        dc.Terminator = c.terminator;
        dc.Open();
        for (int i = 0; i < c.stream.size(); i += c.chunk)
            ASSERT_TRUE(pty.deliverToProgram(c.stream.mid(i, c.chunk).toLatin1()));
        QStringList want;
        for (const QString &l : c.lines)
            want << l + c.terminator;
        EXPECT_EQ(records, want) << "terminator " << c.terminator.toStdString() << " chunk " << c.chunk;
        dc.Close();
    }
}

// A line the device broke off, followed after a pause by a whole line: the fragment is dropped and
// said, and the whole line is a record of its own. A line whose bytes come slowly, each pause
// shorter than the fragment time, is one record.
TEST_F(DataComLine, AFragmentIsDroppedAndSaidAndNeverJoinsTheNextLine)
{
    int fragments = 0;
    QObject::connect(&dc, &TDataCom::FragmentDropped, [&] { ++fragments; });
    dc.Terminator = QStringLiteral("\r\n");
    dc.Open();
    ASSERT_TRUE(pty.deliverToProgram("12:00:00,1."));
    ASSERT_TRUE(Wait::Until([&] { return fragments == 1; }, TDataCom::kFragmentMs * 5));
    ASSERT_TRUE(pty.deliverToProgram("12:00:01,1.5,2.5\r\n"));
    EXPECT_EQ(records, QStringList{QStringLiteral("12:00:01,1.5,2.5\r\n")});
    // Slow, but whole.
    records.clear();
    for (const char *piece : {"12:00:", "02,3.5", ",4.5\r\n"}) {
        ASSERT_TRUE(pty.deliverToProgram(piece));
        Wait::Ms(TDataCom::kFragmentMs / 3); // the device's pace, not a wait for the program

    }
    ASSERT_TRUE(Wait::Until([&] { return !records.isEmpty(); }, 3000));
    EXPECT_EQ(records, QStringList{QStringLiteral("12:00:02,3.5,4.5\r\n")});
    EXPECT_EQ(fragments, 1);
}

TEST_F(DataComLine, AOneMegabyteBurstLosesAndMergesNoLine)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"), {QStringLiteral("--terminator"), QStringLiteral("\\r\\n")}));
    dc.Terminator = QStringLiteral("\r\n");
    dc.Open();
    const int lines = 20000, width = 52; // 54 bytes a line with CR LF: 1.08 MB
    pty.simCommand(QStringLiteral("burst %1 %2").arg(lines).arg(width));
    Wait::Until([&] { return records.size() >= lines; }, 60000);
    ASSERT_EQ(records.size(), lines);
    int bad = 0;
    for (int i = 0; i < lines; ++i) {
        const QString &r = records[i];
        const QString head = QStringLiteral("L%1 ").arg(i + 1, 7, 10, QChar(u'0'));
        if (r.size() != width + 2 || !r.startsWith(head) || !r.endsWith(QStringLiteral("x\r\n")))
            ++bad;
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(DataComLine, CloseFreesThePortAtOnceForTheSerialControl)
{
    dc.Open();
    dc.Open(); // an open control opened again: harmless
    EXPECT_TRUE(dc.isOpen());
    MSComm comm;
    comm.setCommPort(1);
    EXPECT_THROW(comm.setPortOpen(true), vb::VbError); // held by the data link
    dc.Close();
    dc.Close(); // closed twice: harmless
    comm.setPortOpen(true);
    EXPECT_TRUE(comm.PortOpen());
    comm.setPortOpen(false);
    dc.Open(); // and back
    EXPECT_TRUE(dc.isOpen());
}

TEST_F(DataComLine, NoRecordAfterClose)
{
    openPeer();
    dc.Terminator = QStringLiteral("\r");
    dc.Open();
    peer.Output(QStringLiteral("one\r"));
    ASSERT_TRUE(Wait::Until([&] { return records.size() == 1; }, 3000));
    dc.Close();
    peer.Output(QStringLiteral("two\r"));
    ASSERT_TRUE(pty.waitProgramQueued(4)); // there to be read, by nobody
    EXPECT_EQ(records, QStringList{QStringLiteral("one\r")});
}

TEST_F(DataComLine, LineSettingsThePlatformCantDoAreRefusedAtOpen)
{
    struct Case {
        const char *stopBits;
        int handshaking;
        const char *parity;
    };
    const Case cases[] = {{"1.5", 0, "N"}, {"1", 3, "N"}, {"1", 0, "Q"}};
    for (const Case &c : cases) {
        TDataCom t;
        t.CommPort = 1;
        t.StopBits = QString::fromLatin1(c.stopBits);
        t.Handshaking = qint16(c.handshaking);
        t.Parity = QString::fromLatin1(c.parity);
        try {
            t.Open();
            ADD_FAILURE() << c.stopBits << " " << c.handshaking << " " << c.parity << " opened";
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.number(), int(MSComm::ErrInvalidProperty));
        }
        EXPECT_FALSE(t.isOpen());
    }
}

TEST_F(DataComLine, AHandlerThatClosesTheLinkGetsNoFurtherRecordFromTheSameRead)
{
    dc.Terminator = QStringLiteral("\r");
    QObject::connect(&dc, &TDataCom::DataReady, [this](const QString &) { dc.Close(); });
    dc.Open();
    ASSERT_TRUE(pty.deliverToProgram("a\rb\rc\r")); // all three in one read
    EXPECT_EQ(records, QStringList{QStringLiteral("a\r")});
    EXPECT_FALSE(dc.isOpen());
}

TEST_F(DataComLine, BytesThatArriveWhileAHandlerPumpsEventsAreDeliveredWithoutWaitingForMore)
{
    dc.Terminator = QStringLiteral("\r");
    bool sent = false;
    // The first record's handler lets events run while the next record arrives, as the reading
    // processor does; the port does not signal that arrival again.
    QObject::connect(&dc, &TDataCom::DataReady, [&](const QString &) {
        if (!std::exchange(sent, true)) {
            ASSERT_TRUE(pty.deliverToProgram("b\r"));
        }
    });
    dc.Open();
    ASSERT_TRUE(pty.deliverToProgram("a\r"));
    EXPECT_EQ(records, (QStringList{QStringLiteral("a\r"), QStringLiteral("b\r")})) << "no further byte from the device";
}

// What the device sends while the program does not run (both its threads asleep, as a stopped
// process's are) waits in the line: the records of the first read after the stall say they
// waited, a record begun in the stall too; those after it do not. A quiet line read well after a
// stall holds nothing that waited.
TEST_F(DataComLine, RecordsThatWaitedThroughAStallSaySoAndTheRecordsAfterDoNot)
{
    QList<bool> waited;
    const int device = openWatchingStalls(waited);
    ASSERT_GE(device, 0);
    const auto send = [device](const QByteArray &bytes) { return ::write(device, bytes.constData(), size_t(bytes.size())) == bytes.size(); };
    // The stall: the device goes on sending.
    bool sent = false;
    HoldTheProgram(int(Clock::kStallMs) + 600, [&] { sent = send("b\r\nc\r\nd"); });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(Wait::Until([&] { return records.size() >= 3; }, 5000));
    ASSERT_TRUE(send("\r\n"));
    ASSERT_TRUE(Wait::Until([&] { return records.size() >= 4; }, 5000));
    ASSERT_TRUE(pty.deliverToProgram("e\r\n"));
    EXPECT_EQ(records, (QStringList{QStringLiteral("a\r\n"), QStringLiteral("b\r\n"), QStringLiteral("c\r\n"), QStringLiteral("d\r\n"),
                                    QStringLiteral("e\r\n")}));
    EXPECT_EQ(waited, (QList<bool>{false, true, true, true, false}));
    // A stall with nothing sent, and the next record well after it.
    HoldTheProgram(int(Clock::kStallMs) + 600);
    Wait::Until([] { return false; }, int(ArrivalStamps::kWakeMs) + 300);
    ASSERT_TRUE(pty.deliverToProgram("f\r\n"));
    EXPECT_EQ(waited.size(), 6);
    EXPECT_FALSE(waited.value(5, true));
    ::close(device);
}

// The window's thread busy past the stall time is no stall: the reader reads on, each record is
// stamped when it came, none is taken for one that waited, and all reach the window once it runs
// again, in order.
TEST_F(DataComLine, RecordsThatCameWhileTheWindowWasBusyKeepTheirMoments)
{
    QList<bool> waited;
    QList<qint64> moments;
    QObject::connect(&dc, &TDataCom::DataReady, [&moments](const QString &, const Clock::Arrival &a) { moments << a.at.steadyMs; });
    const int device = openWatchingStalls(waited);
    ASSERT_GE(device, 0);
    const qint64 from = Clock::TickMs();
    QList<qint64> sent;
    for (const char *r : {"b\r\n", "c\r\n", "d\r\n"}) {
        sent << Clock::TickMs();
        ASSERT_EQ(::write(device, r, 3), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(900)); // the window busy
    }
    ASSERT_TRUE(Wait::Until([&] { return records.size() >= 4; }, 5000));
    EXPECT_EQ(waited, (QList<bool>{false, false, false, false}));
    ASSERT_EQ(moments.size(), 4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(moments[k + 1], sent[k]) << k;
        EXPECT_LT(moments[k + 1] - sent[k], 300) << "stamped when it came, not when the window took it: " << k;
    }
    EXPECT_GE(Clock::TickMs() - from, 2700);
    ::close(device);
}

TEST_F(DataComLine, AHangUpClosesTheControlAndSaysSo)
{
    QStringList lost;
    QObject::connect(&dc, &TDataCom::Lost, [&](const QString &path) { lost << path; });
    dc.Terminator = QStringLiteral("\r");
    dc.Open();
    openPeer();
    peer.Output(QStringLiteral("one\r"));
    ASSERT_TRUE(Wait::Until([&] { return records.size() == 1; }, 3000));
    peer.setPortOpen(false);
    pty.stop(); // the far end hangs up
    ASSERT_TRUE(Wait::Until([&] { return !dc.isOpen(); }, 5000)) << "still open, reading nothing";
    EXPECT_EQ(lost.size(), 1);
}

TEST_F(DataComLine, ARecordBeyondTheBoundIsDroppedUpToItsTerminator)
{
    int dropped = 0;
    QObject::connect(&dc, &TDataCom::RecordDropped, [&] { ++dropped; });
    dc.Terminator = QStringLiteral("\r\n");
    dc.Open();
    openPeer();
    const QString atBound = QString(TDataCom::kMaxRecord - 2, u'a') + QStringLiteral("\r\n");
    const QString overBound = QString(TDataCom::kMaxRecord - 1, u'b') + QStringLiteral("\r\n");
    // Noise without a terminator for a megabyte, then CR LF split across writes.
    const QString noise(1 << 20, u'#');
    const QStringList pieces{QStringLiteral("first\r\n"), atBound, overBound, noise, QStringLiteral("\r"), QStringLiteral("\nlast\r\n")};
    for (const QString &p : pieces)
        for (qsizetype i = 0; i < p.size(); i += 65536)
            peer.Output(p.mid(i, 65536));
    ASSERT_TRUE(Wait::Until([&] { return records.size() >= 3; }, 30000));
    EXPECT_EQ(records, (QStringList{QStringLiteral("first\r\n"), atBound, QStringLiteral("last\r\n")}));
    EXPECT_EQ(dropped, 2);
}
