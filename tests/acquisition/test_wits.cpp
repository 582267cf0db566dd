// The WITS Level 0 source: the record reader on tables of byte streams, the reading maker's
// hold and null rules, and whole streams from the simulator over a socat pty pair and over TCP
// (both ways) into a real data file, value for value.

#include "witsfixture.h"
#include "ptypair.h"
#include "simprocess.h"

#include "acquisition/alarmlog.h"
#include "acquisition/witslink.h"
#include "acquisition/witsrecords.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/wits.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace testing_kora;
using Wits::Fault;

namespace {

struct Read {
    std::vector<Wits::Record> records;
    Wits::Counts counts;
};

// Feeds the stream in pieces of `piece` bytes (0: whole), then ends it.
Read readAll(const QByteArray &stream, int piece = 0, bool end = true)
{
    Wits::RecordReader reader;
    Read out;
    const auto take = [&](const Wits::Record &r) { out.records.push_back(r); };
    if (piece <= 0)
        reader.feed(stream, take);
    else
        for (qsizetype i = 0; i < stream.size(); i += piece)
            reader.feed(stream.mid(i, piece), take);
    if (end)
        reader.endOfStream();
    out.counts = reader.counts();
    return out;
}

QString itemsText(const Wits::Record &r)
{
    QStringList parts;
    for (const Wits::Item &i : r)
        parts << Wits::CodeText(i.code) + QLatin1Char('=') + QString::fromLatin1(i.value);
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(WitsCodes, TypedCodesAreFourDigitsOfARecordTypeAndAnItemNumber)
{
    const struct {
        const char *text;
        std::optional<int> code;
    } cases[] = {
        {"0108", 108}, {"0149", 149}, {"9999", 9999}, {"0801", 801}, {"108", std::nullopt}, {"01080", std::nullopt},
        {"0008", std::nullopt}, {"0100", std::nullopt}, {"01a8", std::nullopt}, {" 108", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Wits::ParseCode(QString::fromLatin1(c.text)), c.code) << c.text;
    EXPECT_EQ(Wits::RecordOneItems().size(), 49u);
    EXPECT_EQ(Wits::ItemName(108), QStringLiteral("Depth Bit (meas)"));
    EXPECT_EQ(Wits::ItemName(121), QStringLiteral("Standpipe Pressure (avg)"));
    EXPECT_TRUE(Wits::ItemName(801).isEmpty());
}

TEST(WitsReader, StreamsGiveTheirRecordsAndCountWhatCannotBeTaken)
{
    const struct {
        const char *name;
        QByteArray stream;
        int piece;
        QStringList records;
        std::vector<std::pair<Fault, int>> faults;
    } cases[] = {
        {"CR LF", "&&\r\n01083650.40\r\n01103700.00\r\n!!\r\n", 0, {"0108=3650.40 0110=3700.00"}, {}},
        {"LF alone, byte by byte", "&&\n01083650.40\n0113 12.5\n!!\n", 1, {"0108=3650.40 0113= 12.5"}, {}},
        {"blank lines and NULs", "\r\n&&\r\n\r\n0108" + QByteArray(1, '\0') + "1.5\r\n!!\r\n\r\n", 3, {"0108=1.5"}, {}},
        {"a record cut short by the next", "&&\r\n01081.0\r\n&&\r\n01082.0\r\n!!\r\n", 0, {"0108=2.0"}, {{Fault::CutShort, 1}}},
        {"a record cut short by the end", "&&\r\n01081.0\r\n!!\r\n&&\r\n01082.0\r\n", 5, {"0108=1.0"}, {{Fault::CutShort, 1}}},
        {"garbage between records", "noise\r\n&&\r\n01081\r\n!!\r\n\x01\x02zz\r\n!!\r\n&&\r\n01082\r\n!!\r\n", 0,
         {"0108=1", "0108=2"}, {{Fault::Garbage, 3}}},
        {"a line without an item code", "&&\r\n01081\r\nhello\r\n010\r\n01102\r\n!!\r\n", 0, {"0108=1 0110=2"},
         {{Fault::NoCode, 2}}},
        {"unknown codes", "&&\r\n00081\r\n01002\r\n01503\r\n01084\r\n!!\r\n", 0, {"0108=4"}, {{Fault::UnknownCode, 3}}},
        {"a line too long", "&&\r\n0108" + QByteArray(400, '7') + "\r\n01101\r\n!!\r\n", 7, {"0110=1"}, {{Fault::LongLine, 1}}},
        {"\"!!\" without a line end, the next record right after it", "&&\r\n01081\r\n!!&&\r\n01082\r\n!!&&\r\n01083\r\n!!", 0,
         {"0108=1", "0108=2", "0108=3"}, {}},
        {"\"!!\" without a line end, byte by byte", "&&\n01081\n!!&&\n01082\n  !!", 1, {"0108=1", "0108=2"}, {}},
        {"\"!!\" closing a record, then its line end", "&&\r\n01081\r\n!!\r\n&&\r\n01082\r\n!!\r\n", 1, {"0108=1", "0108=2"}, {}},
        // CR, LF and CR LF each end a line, mixed in one stream and in any pieces; a record of
        // CR-ended lines neither is lost nor takes the good record after it along.
        {"CR alone", "&&\r01081.5\r01102.5\r!!\r&&\r\n01083\r\n!!\r\n", 0, {"0108=1.5 0110=2.5", "0108=3"}, {}},
        {"CR alone, byte by byte", "&&\r01081.5\r!!\r&&\r01084\r!!\r", 1, {"0108=1.5", "0108=4"}, {}},
        {"every line end in one record", "&&\r01081\n01102\r\n0113 3\r!!\n&&\n\r01084\n\r!!\n\r", 2,
         {"0108=1 0110=2 0113= 3", "0108=4"}, {}},
        // A sender that breaks off in the middle of a line and begins anew: the fragment is
        // counted, and the record that follows is whole.
        {"a fragment running into the next record", "&&\r01081\r0110&&\r01082\r!!\r", 0, {"0108=2"}, {{Fault::CutShort, 1}}},
        {"a fragment of a line outside a record", "&&\r01081\r!!\r01&&\r01082\r!!\r", 3, {"0108=1", "0108=2"}, {{Fault::Garbage, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readAll(c.stream, c.piece);
        QStringList got;
        for (const Wits::Record &rec : r.records)
            got << itemsText(rec);
        EXPECT_EQ(got, c.records);
        Wits::Counts want;
        want.records = c.records.size();
        for (const auto &[f, n] : c.faults)
            want[f] = n;
        EXPECT_EQ(r.counts.records, want.records);
        for (int k = 0; k < Wits::kFaultKinds; ++k)
            EXPECT_EQ(r.counts.faults[std::size_t(k)], want.faults[std::size_t(k)]) << "fault kind " << k;
    }
}

TEST(WitsReader, ARecordOfAHundredThousandLinesIsCutOffAndTheNextIsWhole)
{
    QByteArray stream = "&&\r\n01081.5\r\n";
    for (int i = 0; i < 100000; ++i)
        stream += "0141" + QByteArray::number(i) + "\r\n";
    stream += "!!\r\n&&\r\n01082.5\r\n!!\r\n";
    const Read r = readAll(stream, 4096);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(int(r.records[0].size()), Wits::RecordReader::kMaxRecordLines);
    EXPECT_EQ(r.records[0][0].code, 108);
    EXPECT_EQ(itemsText(r.records[1]), QStringLiteral("0108=2.5"));
    EXPECT_EQ(r.counts[Fault::TooManyLines], 1);
}

TEST(WitsReadingMaker, MappedItemsSetTheirParametersMissingOnesHoldThenHaveNone)
{
    Wits::ReadingMaker maker;
    const double s = 1.0 / 86400.0;
    // Parameter 1 bit depth, 2 hookload, 3 nothing, 4 torque.
    maker.configure({108, 114, 0, 118}, -999.25, 10 * s);
    Wits::Counts counts;
    const auto rec = [](std::initializer_list<std::pair<int, const char *>> items) {
        Wits::Record r;
        for (const auto &[code, value] : items)
            r.push_back({code, QByteArray(value)});
        return r;
    };
    const auto same = [](const std::vector<double> &got, const std::vector<double> &want) {
        if (got.size() != want.size())
            return false;
        for (std::size_t k = 0; k < got.size(); ++k)
            if (std::isnan(want[k]) ? !std::isnan(got[k]) : got[k] != want[k])
                return false;
        return true;
    };
    const double none = std::nan("");
    // Items in any order, unmapped ones left out.
    EXPECT_TRUE(same(maker.take(rec({{118, "12.5"}, {120, "99"}, {108, "3650.40"}, {114, "210"}}), 0, counts),
                     {3650.40, 210, none, 12.5}));
    // Torque missing for up to the hold time keeps its value; hookload at the null value has none.
    EXPECT_TRUE(same(maker.take(rec({{108, "3650.5"}, {114, "-999.25"}}), 10 * s, counts), {3650.5, none, none, 12.5}));
    // Past the hold time: no value, never a made-up one.
    EXPECT_TRUE(same(maker.take(rec({{108, "3651"}, {114, "211"}}), 10.5 * s, counts), {3651, 211, none, none}));
    // A value that is no number (a decimal comma) is counted and has no value; the others keep
    // their places.
    EXPECT_TRUE(same(maker.take(rec({{108, "36,1"}, {114, "212"}, {118, "13"}}), 11 * s, counts), {none, 212, none, 13}));
    EXPECT_EQ(counts[Fault::NotNumber], 1);
    // A value refused does not bring the older one back for the hold time.
    EXPECT_TRUE(same(maker.take(rec({{114, "213"}}), 11.5 * s, counts), {none, 213, none, 13}));
}

// The raw line shows each value as the record gave it (15 significant digits at most), never the
// binary's tail ("59.329999999999998"); and the processor reads back the same number.
TEST(WitsProcessorRecord, ValuesAreWrittenAsTheSenderGaveThem)
{
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    const double t = vb::TimeSerial(10, 20, 30);
    const struct {
        const char *sent;
        const char *shown;
    } cases[] = {
        {"59.33", "59.33"}, {"3650.40", "3650.4"}, {"-0.1", "-0.1"}, {"0.000012", "1.2E-05"}, {"1e20", "1E+20"}, {"123456789.123", "123456789.123"},
    };
    for (const auto &c : cases) {
        const double v = QByteArray(c.sent).toDouble();
        const QString record = Wits::ProcessorRecord({v, std::nan("")}, t);
        EXPECT_EQ(record, QStringLiteral("10:20:30,%1,\r\n").arg(QLatin1String(c.shown))) << c.sent;
        EXPECT_EQ(vb::Val(record.section(u',', 1, 1)), v) << c.sent;
    }
}

// Records of another type between the reading's records: they make no reading; their items set
// their parameters, which the next reading shows for the silence time.
TEST(WitsReadingMaker, RecordsOfAnotherTypeUpdateTheirParametersWithoutAReading)
{
    Wits::ReadingMaker maker;
    const double s = 1.0 / 86400.0;
    // Parameter 1 bit depth (record 1), 2 an item of record 8; no hold, 30 s of silence time.
    maker.configure({108, 801}, -999.25, 0, 1, 30 * s);
    Wits::Counts counts;
    const Wits::Record one{{108, "3650"}, {110, "3700"}};
    const Wits::Record eight{{801, "12.5"}, {802, "7"}};
    EXPECT_TRUE(maker.makesReading(one));
    EXPECT_FALSE(maker.makesReading(eight));
    EXPECT_TRUE(maker.makesReading(Wits::Record{}));
    std::vector<double> got = maker.take(one, 0, counts);
    EXPECT_EQ(got[0], 3650);
    EXPECT_TRUE(std::isnan(got[1]));
    maker.note(eight, 1 * s, counts);
    got = maker.take(one, 2 * s, counts);
    EXPECT_EQ(got[1], 12.5);
    // Still its value a record of its own later, though the hold time is 0 ...
    got = maker.take(one, 20 * s, counts);
    EXPECT_EQ(got[1], 12.5);
    // ... and none once its records have been away for the silence time.
    got = maker.take(one, 40 * s, counts);
    EXPECT_TRUE(std::isnan(got[1]));
    // The reading's type is a setting: record 8 may be the one that makes readings.
    maker.configure({108, 801}, -999.25, 0, 8, 30 * s);
    EXPECT_TRUE(maker.makesReading(eight));
    EXPECT_FALSE(maker.makesReading(one));
}

namespace {

// The sender over TCP, started and stopped by the test; the port it listens on (0 when it
// connects), or nothing.
class TcpSender : public SimProcess {
public:
    std::optional<int> start(const QStringList &args) { return SimProcess::start(QStringLiteral("wits_sender.py"), args); }
};

// A whole stream from the simulator into a data file.
class WitsStreamTest : public WitsLinkTest {
protected:
    // The link as server on 127.0.0.1, on a port the system chooses (read back from the link).
    void listenOnAFreePort()
    {
        gWitsTransport = Wits::TcpServer;
        gWitsHost = QStringLiteral("127.0.0.1");
        gWitsPort = 0;
    }
    bool waitReadings(int n) { return Wait::Until([&] { return readings >= n; }, 15000); }
    bool waitCount(Fault f, int n) { return Wait::Until([&] { return link->counts()[f] >= n; }, 15000); }


    // The stream every transport sends: values, a null, garbage, a cut record, bad lines.
    void sendTheStream(const std::function<void(const QString &)> &command)
    {
        command(QStringLiteral("record 01083650.40 01103700.00 0114210.5"));
        command(QStringLiteral("record 01103700.25 01083650.80 0114-999.25"));
        command(QStringLiteral("send noise\\r\\n"));
        command(QStringLiteral("cut 01089999 01109999"));
        command(QStringLiteral("record 01083651.20 hello 00001 0110abc 0114211.75"));
    }
    void checkTheStream()
    {
        const double none = std::nan("");
        const std::vector<std::vector<double>> want = {
            {3650.40, 3700.00, 210.5}, {3650.80, 3700.25, none}, {3651.20, none, 211.75}};
        const auto got = cells();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t r = 0; r < want.size(); ++r)
            for (std::size_t j = 0; j < 3; ++j) {
                if (std::isnan(want[r][j]))
                    EXPECT_TRUE(std::isnan(got[r][j])) << "row " << r << " column " << j << " holds " << got[r][j];
                else
                    EXPECT_FLOAT_EQ(float(got[r][j]), float(want[r][j])) << "row " << r << " column " << j;
            }
        const Wits::Counts &c = link->counts();
        EXPECT_EQ(c.records, 3);
        EXPECT_EQ(c[Fault::Garbage], 1);
        EXPECT_EQ(c[Fault::CutShort], 1);
        EXPECT_EQ(c[Fault::NoCode], 1);
        EXPECT_EQ(c[Fault::UnknownCode], 1);
        EXPECT_EQ(c[Fault::NotNumber], 1);
        // What was counted is said in the status bar.
        EXPECT_TRUE(status.contains(QStringLiteral("3 records"))) << status.toStdString();
        EXPECT_TRUE(status.contains(QStringLiteral("1 garbage"))) << status.toStdString();
        EXPECT_TRUE(status.contains(QStringLiteral("1 cut short"))) << status.toStdString();
        EXPECT_TRUE(status.contains(QStringLiteral("1 not a number"))) << status.toStdString();
    }

};

} // namespace

TEST_F(WitsStreamTest, ASerialLineIsReadIntoTheDataFileValueForValue)
{
    PtyPair pair;
    ASSERT_TRUE(pair.start());
    serialOn(pair);
    ASSERT_TRUE(pair.startSimulator(QStringLiteral("wits_sender.py"), {QStringLiteral("--split"), QStringLiteral("7")}));
    link->start();
    sendTheStream([&](const QString &line) { pair.simCommand(line); });
    ASSERT_TRUE(waitReadings(3));
    ASSERT_TRUE(pair.syncSimulator());
    ASSERT_TRUE(waitCount(Fault::NotNumber, 1));
    checkTheStream();
}

TEST_F(WitsStreamTest, ATcpHostIsReadAsClientAndALostConnectionIsMadeAgain)
{
    TcpSender sender;
    const std::optional<int> port = sender.start({QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--lf")});
    ASSERT_TRUE(port && *port > 0);
    gWitsTransport = Wits::TcpClient;
    gWitsHost = QStringLiteral("127.0.0.1");
    gWitsPort = *port;
    link->start();
    ASSERT_TRUE(sender.waitFor("ACCEPTED"));
    sendTheStream([&](const QString &line) { sender.command(line); });
    ASSERT_TRUE(waitReadings(3));
    ASSERT_TRUE(waitCount(Fault::NotNumber, 1));
    checkTheStream();
    // The host closes the connection: the client connects again by itself and reads on. What the
    // host sent meanwhile reached no one: the lost connection is counted and said, in the status
    // and in the alarm log, from its loss until it stands again.
    EXPECT_EQ(link->counts()[Fault::LinkLost], 0);
    sender.command(QStringLiteral("drop"));
    ASSERT_TRUE(waitCount(Fault::LinkLost, 1));
    EXPECT_TRUE(status.contains(QStringLiteral("1 connections lost"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("Records sent while the connection was down are lost."))) << status.toStdString();
    const auto lostEntry = [] {
        for (const AlarmLog::Entry &e : AlarmLog::Entries())
            if (e.row.kind == QLatin1String("Link") && e.row.parameter == QLatin1String("WITS in: connection lost"))
                return std::optional<AlarmLog::Entry>(e);
        return std::optional<AlarmLog::Entry>();
    };
    ASSERT_TRUE(lostEntry().has_value());
    ASSERT_TRUE(sender.waitFor("ACCEPTED"));
    ASSERT_TRUE(Wait::Until([&] { return lostEntry() && !lostEntry()->open; }, 10000)) << "the connection stands again";
    sender.command(QStringLiteral("record 01083652 01103701 0114212"));
    ASSERT_TRUE(waitReadings(4));
    ASSERT_EQ(cells().size(), 4u);
    EXPECT_FLOAT_EQ(float(cells()[3][0]), 3652.0f);
    // The host is killed and another starts on the same port: the client finds it and reads on.
    sender.kill();
    TcpSender again;
    ASSERT_EQ(again.start({QStringLiteral("--listen"), QString::number(*port), QStringLiteral("--lf")}), port);
    ASSERT_TRUE(again.waitFor("ACCEPTED"));
    again.command(QStringLiteral("record 01083653 01103702 0114213"));
    ASSERT_TRUE(waitReadings(5));
    ASSERT_EQ(cells().size(), 5u);
    EXPECT_FLOAT_EQ(float(cells()[4][0]), 3653.0f);
}

// Stop given while a TCP host's record is being processed (processing lets window events run, in
// which the toolbar's Stop is handled): the socket is not deleted under its own signal, only
// after it; a new Start connects again and reads on.
TEST_F(WitsStreamTest, StopWhileAHostsRecordIsProcessedLeavesTheSocketUntilItsSignalHasReturned)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    gWitsTransport = Wits::TcpClient;
    gWitsHost = QStringLiteral("127.0.0.1");
    gWitsPort = server.serverPort();
    QPointer<QTcpSocket> client;
    bool stopInRecord = true;
    bool deletedInRecord = false;
    Wits::Link::Hooks hooks;
    hooks.record = [&](QString &record) {
        if (std::exchange(stopInRecord, false)) {
            link->stop();
            // The events a reading lets run, for as long as a deferred delete needs to come.
            Wait::Until([&] { return client.isNull(); }, 300);
            deletedInRecord = client.isNull();
        }
        Acquisition::ProcessDataComRecord(record, host);
        Clock::advanceMs(1000);
        ++readings;
    };
    link = std::make_unique<Wits::Link>(std::move(hooks));
    const auto accept = [&]() -> QTcpSocket * {
        if (!Wait::Until([&] { return server.hasPendingConnections(); }, 10000))
            return nullptr;
        return server.nextPendingConnection();
    };
    link->start();
    QTcpSocket *peer = accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 5000));
    client = link->findChild<QTcpSocket *>();
    ASSERT_TRUE(client);
    peer->write("&&\r\n0108100\r\n0110200\r\n0114300\r\n!!\r\n");
    ASSERT_TRUE(waitReadings(1));
    EXPECT_FALSE(deletedInRecord) << "the socket was deleted while its own record was being taken";
    ASSERT_TRUE(Wait::Until([&] { return client.isNull(); }, 5000)) << "the socket let go of is deleted afterwards";

    link->start();
    QTcpSocket *again = accept();
    ASSERT_TRUE(again);
    again->write("&&\r\n0108101\r\n0110201\r\n0114301\r\n!!\r\n");
    ASSERT_TRUE(waitReadings(2));
    ASSERT_EQ(cells().size(), 2u);
    EXPECT_FLOAT_EQ(float(cells()[1][0]), 101.0f);
}

TEST_F(WitsStreamTest, AsServerItTakesASenderAndSendsTheHeartbeatBack)
{
    listenOnAFreePort();
    gWitsHeartbeatText = QStringLiteral("0101KORA");
    gWitsHeartbeatSeconds = 1;
    link->start();
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 15000));
    sendTheStream([&](const QString &line) { sender.command(line); });
    ASSERT_TRUE(waitReadings(3));
    ASSERT_TRUE(waitCount(Fault::NotNumber, 1));
    checkTheStream();
    const std::optional<QString> heard = sender.waitLine("HEARD");
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard, QStringLiteral("0101KORA"));
}

TEST_F(WitsStreamTest, AHugeRecordAndASilentSenderAreCountedAndAcquisitionGoesOn)
{
    listenOnAFreePort();
    link->start();
    link->setSilenceMs(1500);
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    sender.command(QStringLiteral("long 100000"));
    sender.command(QStringLiteral("record 01083653 01103702 0114213"));
    ASSERT_TRUE(waitReadings(2)) << "readings " << readings << ", records " << link->counts().records << ", connected "
                                 << link->connected() << ", " << status.toStdString();
    EXPECT_EQ(link->counts()[Fault::TooManyLines], 1);
    // The cut-off record still gives its reading from the items it had (none mapped: no values).
    const auto got = cells();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(float(got[1][0]), 3653.0f);
    EXPECT_FLOAT_EQ(float(got[1][2]), 213.0f);
    // Then the sender falls silent: counted once and said.
    ASSERT_TRUE(waitCount(Fault::Silence, 1));
    EXPECT_TRUE(status.contains(QStringLiteral("1 silences"))) << status.toStdString();
}


// Rows of no value (every device cell NULL).
static int emptyRows(const std::vector<std::vector<double>> &rows)
{
    int n = 0;
    for (const auto &r : rows)
        n += std::all_of(r.begin(), r.end(), [](double v) { return std::isnan(v); }) ? 1 : 0;
    return n;
}

TEST_F(WitsStreamTest, AsServerASenderThatHangsNeitherLocksOutTheNextNorStaysCurrent)
{
    listenOnAFreePort();
    link->start();
    link->setSilenceMs(1500);
    TcpSender hung;
    ASSERT_TRUE(hung.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    hung.command(QStringLiteral("record 01083650 01103700 0114210"));
    ASSERT_TRUE(waitReadings(1));
    // It hangs with its connection open, in the middle of a record.
    hung.command(QStringLiteral("cut 01089999"));
    ASSERT_TRUE(hung.waitFor("CUT SENT"));
    hung.hang();
    // After the silence time its values are no longer current: a reading without values.
    ASSERT_TRUE(waitCount(Fault::Silence, 1));
    ASSERT_TRUE(Wait::Until([&] { return emptyRows(cells()) >= 1; }, 5000));
    EXPECT_TRUE(std::isnan(gValues[1]));
    // A new sender is taken and read while the hung one still holds its socket.
    TcpSender next;
    ASSERT_TRUE(next.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    for (int k = 0; k < 3; ++k)
        next.command(QStringLiteral("record 0108%1 01103701 0114211").arg(3651 + k));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 4; }, 15000)) << status.toStdString();
    const auto got = cells();
    ASSERT_GE(got.size(), 5u);
    EXPECT_FLOAT_EQ(float(got.back()[0]), 3653.0f);
    // The record the hung sender broke off never became a reading.
    for (const auto &r : got)
        EXPECT_NE(r[0], 9999.0);
    // And a newer connection wins over the one before, which never locks it out either.
    TcpSender third;
    ASSERT_TRUE(third.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    third.command(QStringLiteral("record 01083660 01103702 0114212"));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 5; }, 15000));
    EXPECT_FLOAT_EQ(float(cells().back()[0]), 3660.0f);
}

// A host that hangs with its connection open is silent, not gone: the silence gives a row without
// values, and the client keeps the connection, on which the record that ends the silence comes.
TEST_F(WitsStreamTest, AsClientAHostThatHangsKeepsItsConnectionAndItsNextRecordIsRead)
{
    TcpSender host;
    const std::optional<int> port = host.start({QStringLiteral("--listen"), QStringLiteral("0")});
    ASSERT_TRUE(port && *port > 0);
    gWitsTransport = Wits::TcpClient;
    gWitsHost = QStringLiteral("127.0.0.1");
    gWitsPort = *port;
    link->start();
    link->setSilenceMs(1000);
    ASSERT_TRUE(host.waitFor("ACCEPTED"));
    host.command(QStringLiteral("record 01083650 01103700 0114210"));
    ASSERT_TRUE(waitReadings(1));
    EXPECT_FLOAT_EQ(gValues[1], 3650.0f);
    host.hang();
    // Silent past its time: the values shown are no longer the last ones, and a row without
    // values marks the gap.
    ASSERT_TRUE(waitCount(Fault::Silence, 2));
    ASSERT_TRUE(Wait::Until([&] { return emptyRows(cells()) >= 1; }, 5000));
    EXPECT_TRUE(std::isnan(gValues[1]));
    EXPECT_TRUE(std::isnan(gValues[3]));
    EXPECT_TRUE(link->connected());
    host.wake();
    host.command(QStringLiteral("record 01083655 01103705 0114215"));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 2; }, 15000)) << status.toStdString();
    EXPECT_FLOAT_EQ(float(cells().back()[0]), 3655.0f);
    EXPECT_FLOAT_EQ(gValues[1], 3655.0f);
    EXPECT_EQ(host.printed("ACCEPTED"), 1) << "the client connected again";
    EXPECT_EQ(host.printed("CLOSED"), 0) << "the client let the connection go";
    EXPECT_EQ(link->counts()[Fault::LinkLost], 0);
    // The counts said after the records came back are today's, not those of the silence.
    EXPECT_TRUE(status.contains(QStringLiteral("%1 records").arg(link->counts().records))) << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral(" 1 records"))) << status.toStdString();
}

// As server, a plain sender that keeps its connection through a silence is kept: the records
// after the silence come on the same connection and none is lost to a close.
TEST_F(WitsStreamTest, AsServerASilentSenderKeepsItsConnection)
{
    listenOnAFreePort();
    link->start();
    link->setSilenceMs(500);
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    sender.command(QStringLiteral("gaps 1200 1500"));
    ASSERT_TRUE(sender.waitFor("PACED", 15000));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 3; }, 15000)) << status.toStdString();
    std::vector<double> depths;
    for (const auto &r : cells())
        if (!std::isnan(r[0]))
            depths.push_back(r[0]);
    EXPECT_EQ(depths, (std::vector<double>{1001, 1002, 1003}));
    EXPECT_GE(link->counts()[Fault::Silence], 2);
    EXPECT_EQ(sender.printed("CLOSED"), 0) << "the server let the sender go";
    EXPECT_TRUE(link->connected());
}

// A dead connection is found by the system: each socket of the link asks its peer after a few
// seconds without traffic, and gives up after a few unanswered questions.
TEST_F(WitsStreamTest, EverySocketOfTheLinkIsKeptAliveWithShortTimes)
{
    const auto keepAlive = [](QTcpSocket *s) {
        std::array<int, 4> got{};
        const int fd = int(s->socketDescriptor());
        socklen_t n = sizeof(int);
        getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &got[0], &n);
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &got[1], &n);
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &got[2], &n);
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &got[3], &n);
        return got;
    };
    const auto expectShort = [](const std::array<int, 4> &k, const char *what) {
        EXPECT_NE(k[0], 0) << what;
        // Given up within a quarter of a minute of the last traffic.
        EXPECT_LE(k[1] + k[2] * k[3], 15) << what;
        EXPECT_GE(k[3], 2) << what;
    };
    // As client.
    {
        QTcpServer host;
        ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
        gWitsTransport = Wits::TcpClient;
        gWitsHost = QStringLiteral("127.0.0.1");
        gWitsPort = host.serverPort();
        link->start();
        ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 10000));
        QTcpSocket *s = link->findChild<QTcpSocket *>();
        ASSERT_TRUE(s);
        expectShort(keepAlive(s), "client");
        link->stop();
    }
    // As server.
    listenOnAFreePort();
    link->start();
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, link->serverPort());
    ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 10000));
    QTcpSocket *s = nullptr;
    for (QTcpSocket *c : link->findChildren<QTcpSocket *>())
        if (c->state() == QAbstractSocket::ConnectedState)
            s = c;
    ASSERT_TRUE(s);
    expectShort(keepAlive(s), "server");
}

TEST_F(WitsStreamTest, OnlyRecordsOfTheChosenTypeMakeReadings)
{
    listenOnAFreePort();
    gWitsItem[3] = QStringLiteral("0801");
    gWitsReadingRecord = 1;
    link->start();
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    sender.command(QStringLiteral("record 01083650 01103700"));
    sender.command(QStringLiteral("record 080112.5 08027"));
    sender.command(QStringLiteral("record 01083651 01103701"));
    sender.command(QStringLiteral("record 080113.5 08027"));
    sender.command(QStringLiteral("record 01083652 01103702"));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 5; }, 15000));
    const double none = std::nan("");
    const std::vector<std::vector<double>> want = {{3650, 3700, none}, {3651, 3701, 12.5}, {3652, 3702, 13.5}};
    const auto got = cells();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r)
        for (std::size_t j = 0; j < 3; ++j) {
            if (std::isnan(want[r][j]))
                EXPECT_TRUE(std::isnan(got[r][j])) << "row " << r << " column " << j;
            else
                EXPECT_EQ(got[r][j], want[r][j]) << "row " << r << " column " << j;
        }
}

TEST_F(WitsStreamTest, TheHeartbeatGoesOutAtConnectThenEveryInterval)
{
    listenOnAFreePort();
    gWitsHeartbeatText = QStringLiteral("0101KORA");
    gWitsHeartbeatSeconds = 60;
    link->start();
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    // Long before its first interval is up.
    const std::optional<QString> heard = sender.waitLine("HEARD", 5000);
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard, QStringLiteral("0101KORA"));
}

// A serial device that goes away and comes back on the same link name: said, opened again when
// back, and read on. Nothing the device sent while the program was stopped becomes a reading.
TEST_F(WitsStreamTest, ASerialDeviceRemovedAndRestoredIsOpenedAgainAndOldBytesAreNeverRead)
{
    auto pair = std::make_unique<PtyPair>();
    ASSERT_TRUE(pair->start());
    serialOn(*pair);
    ASSERT_TRUE(pair->startSimulator(QStringLiteral("wits_sender.py"), {}));
    link->start();
    pair->simCommand(QStringLiteral("record 01083650 01103700 0114210"));
    ASSERT_TRUE(waitReadings(1));

    // Stop; the device sends on; Start: what it sent meanwhile is old and is not read.
    link->stop();
    pair->simCommand(QStringLiteral("record 01087777 01107777 01147777"));
    ASSERT_TRUE(pair->syncSimulator());
    ASSERT_TRUE(pair->waitProgramQueued(10));
    link->start();
    pair->simCommand(QStringLiteral("record 01083651 01103701 0114211"));
    ASSERT_TRUE(waitReadings(2));
    EXPECT_FLOAT_EQ(float(cells().back()[0]), 3651.0f);

    // The device goes away (the far end of the line and its simulator ended)...
    const QString device = pair->programEnd();
    pair->stop();
    ASSERT_TRUE(Wait::Until([&] { return !link->connected(); }, 10000));
    ASSERT_TRUE(Wait::Until([&] { return status.contains(device); }, 5000)) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("lost"))) << status.toStdString();
    // ... and comes back on the same name: opened again, and the next records are read.
    ASSERT_TRUE(pair->start());
    ASSERT_EQ(pair->programEnd(), device);
    ASSERT_TRUE(pair->startSimulator(QStringLiteral("wits_sender.py"), {}));
    ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 15000)) << status.toStdString();
    for (int k = 0; k < 5; ++k)
        pair->simCommand(QStringLiteral("record 0108%1 01103702 0114212").arg(3660 + k));
    // (Start counts afresh: one record since, five now.)
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 6; }, 15000)) << status.toStdString();
    std::vector<double> depths;
    for (const auto &r : cells())
        if (!std::isnan(r[0]))
            depths.push_back(r[0]);
    EXPECT_EQ(depths, (std::vector<double>{3650, 3651, 3660, 3661, 3662, 3663, 3664}));
}

namespace {
class WitsProcessorTest : public ProcessorTest {};
} // namespace

// A WITS reading without a value for a parameter: no line to or from it, an empty label, a
// NULL cell, a formula over it without a value (and without an error box), and the smoothing of
// the values around it untouched.
TEST_F(WitsProcessorTest, NoValueIsNeverDrawnRecordedOrAveragedAsANumber)
{
    configure(2);
    gProtocol = ProtocolName::WitsLevel0;
    gSmoothValue[2] = 2;
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("{p2}*2");
    gDisplayParameterCount = 3;
    gDisplayParameters[3] = gDisplayParameters[1];
    gDisplayParameters[3].name = QStringLiteral("Twice");
    groupAndLoad();
    const QString file = startRecording();
    feed(QStringLiteral("10:00:00,1,10\r\n"));
    calls.clear();
    feed(QStringLiteral("10:00:01,2,\r\n"));
    EXPECT_TRUE(std::isnan(gValues[2]));
    EXPECT_TRUE(std::isnan(gValues[3]));
    // Only parameter 1 draws a segment; the labels of the others get no number.
    const auto plots = callsOf("plot");
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].d, 2.0);
    for (const GraphCall &c : callsOf("label")) {
        if (c.a != 1) {
            EXPECT_TRUE(std::isnan(c.b)) << "label of entry " << c.a;
        }
    }
    calls.clear();
    feed(QStringLiteral("10:00:02,3,30\r\n"));
    // The mean of 10 and 30: the reading without a value stayed out of it.
    EXPECT_FLOAT_EQ(gValues[2], 20.0f);
    EXPECT_FLOAT_EQ(gValues[3], 40.0f);
    // No segment runs from the reading without a value.
    EXPECT_EQ(callsOf("plot").size(), 1u);
    EXPECT_TRUE(dialogs->shown().empty());

    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt(), 3);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE P2 IS NULL")).toInt(), 1);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT P1 FROM logData WHERE P2 IS NULL")).toDouble(), 2.0);
}

// One parameter whose item is missing: the reading is still taken, with no value.
TEST_F(WitsProcessorTest, AOneParameterReadingWithoutAValueIsRecordedAsNoValue)
{
    configure(1);
    gProtocol = ProtocolName::WitsLevel0;
    const QString file = startRecording();
    feed(Wits::ProcessorRecord({12.5}, Clock::Now()));
    feed(Wits::ProcessorRecord({std::nan("")}, Clock::Now()));
    EXPECT_TRUE(std::isnan(gValues[1]));
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData")).toInt(), 2);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE P1 IS NULL")).toInt(), 1);
}
