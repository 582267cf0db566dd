// The WITS Level 0 source: the record reader on tables of byte streams, the reading maker's
// hold and null rules, and whole streams from the simulator over a socat pty pair and over TCP
// (both ways) into a real data file, value for value.

#include "witsfixture.h"
#include "ptypair.h"
#include "simprocess.h"

#include "acquisition/alarmlog.h"
#include "acquisition/linksilence.h"
#include "acquisition/witslink.h"
#include "acquisition/witsrecords.h"
#include "platform/arrivals.h"
#include "platform/readerthread.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/wits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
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
        // A record that holds no item carries nothing, and the record after it is whole; one
        // item is a record.
        {"an empty record", "&&\r\n01081\r\n!!\r\n&&\r\n!!\r\n&&\r\n01082\r\n!!\r\n", 0, {"0108=1", "0108=2"}, {{Fault::Empty, 1}}},
        {"an empty record, byte by byte", "&&\r\n!!&&\r\n\r\n!!\r\n&&\r\n01082\r\n!!", 1, {"0108=2"}, {{Fault::Empty, 2}}},
        {"a line with \"&&\" inside", "&&\r\nab&&cd\r\n!!\r\n&&\r\n01082\r\n!!\r\n", 0, {"0108=2"},
         {{Fault::NoCode, 1}, {Fault::Empty, 1}}},
        {"lines that hold no item", "&&\r\n00081\r\nhello\r\n0108" + QByteArray(400, '7') + "\r\n!!\r\n", 5, {},
         {{Fault::UnknownCode, 1}, {Fault::NoCode, 1}, {Fault::LongLine, 1}, {Fault::Empty, 1}}},
        {"one item", "&&\r\n0113\r\n!!\r\n", 0, {"0113="}, {}},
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

// A record past the line limit is not the record that was sent: whatever ends it, it gives
// nothing, is counted once as too long (never again as cut short), and the record after it is
// whole. A record of just the limit is whole.
TEST(WitsReader, ARecordPastTheLineLimitGivesNothingAndTheNextIsWhole)
{
    const auto lines = [](int n) {
        QByteArray text = "&&\r\n01081.5\r\n";
        for (int i = 1; i < n; ++i)
            text += "0141" + QByteArray::number(i) + "\r\n";
        return text;
    };
    const QByteArray next = "&&\r\n01082.5\r\n!!\r\n";
    const int limit = Wits::RecordReader::kMaxRecordLines;
    const struct {
        const char *name;
        QByteArray stream;
        std::size_t records;
        int tooLong, cutShort;
    } cases[] = {
        {"10,000 lines, closed", lines(10000) + "!!\r\n" + next, 1, 1, 0},
        {"100,000 lines, closed", lines(100000) + "!!\r\n" + next, 1, 1, 0},
        {"one line past the limit", lines(limit + 1) + "!!\r\n" + next, 1, 1, 0},
        {"broken off by the next record", lines(10000) + next, 1, 1, 0},
        {"ended by the end of the stream", lines(10000), 0, 1, 0},
        {"just the limit", lines(limit) + "!!\r\n" + next, 2, 0, 0},
    };
    for (const auto &c : cases)
        for (const int piece : {0, 4096, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            const Read r = readAll(c.stream, piece);
            ASSERT_EQ(r.records.size(), c.records);
            if (c.records == 2) {
                EXPECT_EQ(int(r.records[0].size()), limit);
            }
            if (c.records > 0) {
                EXPECT_EQ(itemsText(r.records.back()), QStringLiteral("0108=2.5"));
            }
            EXPECT_EQ(r.counts.records, std::int64_t(c.records));
            EXPECT_EQ(r.counts[Fault::TooManyLines], c.tooLong);
            EXPECT_EQ(r.counts[Fault::CutShort], c.cutShort);
        }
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
    // The time is the second the record came in, as its row bears it: never the next one.
    for (const double part : {0.0, 0.499, 0.5, 0.999})
        EXPECT_TRUE(Wits::ProcessorRecord({1}, t + part / 86400.0).startsWith(QStringLiteral("10:20:30,"))) << part;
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
    EXPECT_FALSE(maker.makesReading(Wits::Record{}));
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
    // The connections the server holds that still stand, as its reader sees them.
    int connectionsStanding()
    {
        int standing = 0;
        link->lookAtReaderSide([&standing](QObject &side) {
            for (QTcpSocket *s : side.findChildren<QTcpSocket *>())
                standing += s->state() == QAbstractSocket::ConnectedState;
        });
        return standing;
    }

    // The link as server on 127.0.0.1, on a port the system chooses (read back from the link).
    void listenOnAFreePort()
    {
        gWitsTransport = Wits::TcpServer;
        gWitsHost = QStringLiteral("127.0.0.1");
        gWitsPort = 0;
    }
    bool waitReadings(int n) { return Wait::Until([&] { return readings >= n; }, 15000); }
    // Records taken: a silence gives a reading too.
    bool waitTaken(int n) { return Wait::Until([&] { return link->counts().records >= n; }, 15000); }
    bool waitCount(Fault f, int n) { return Wait::Until([&] { return link->counts()[f] >= n; }, 15000); }


    // The stream every transport sends: values, a null, garbage, a cut record, bad lines. Each
    // record is sent once the one before is taken, a sampling interval later on the clock.
    void sendTheStream(const std::function<void(const QString &)> &command)
    {
        command(QStringLiteral("record 01083650.40 01103700.00 0114210.5"));
        ASSERT_TRUE(waitTaken(1)) << status.toStdString();
        command(QStringLiteral("record 01103700.25 01083650.80 0114-999.25"));
        ASSERT_TRUE(waitTaken(2)) << status.toStdString();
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

// The window's thread held busy (a print, a box) while a sender sends at 20 records a second and
// at one a second, on a serial line and over TCP both ways: every record keeps the moment its last
// byte came, spaced as the sender sent it, however late the window takes it. The pace's jitter
// and the hold are drawn from a seed the test prints.
TEST_F(WitsStreamTest, EveryRecordKeepsTheMomentItCameWhileTheWindowIsBusy)
{
    std::uint64_t seed = std::random_device()();
    if (const char *given = std::getenv("KORA_WITS_BUSY_SEED"))
        seed = std::strtoull(given, nullptr, 10);
    std::cout << "[ seed     ] " << seed << " (KORA_WITS_BUSY_SEED=" << seed << " runs it again)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    const auto draw = [&rng](int lo, int hi) { return lo + int(rng() % std::uint64_t(hi - lo + 1)); };
    Clock::useSystemClock();
    // How far a record's moment may lie from when it was sent: the line's and the threads' own
    // delays, far below a sampling interval.
    constexpr qint64 kSlackMs = 150;
    const struct {
        Wits::Transport transport;
        const char *name;
    } transports[] = {{Wits::Serial, "serial"}, {Wits::TcpClient, "TCP client"}, {Wits::TcpServer, "TCP server"}};
    const struct {
        int paceMs, jitterPct, records;
    } paces[] = {{50, 10, 60}, {1000, 8, 6}};
    for (const auto &t : transports)
        for (const auto &pace : paces) {
            SCOPED_TRACE(std::string(t.name) + ", a record every " + std::to_string(pace.paceMs) + " ms");
            std::vector<int> gaps;
            QString line = QStringLiteral("gaps");
            for (int k = 1; k < pace.records; ++k) {
                gaps.push_back(pace.paceMs + pace.paceMs * draw(-pace.jitterPct, pace.jitterPct) / 100);
                line += QStringLiteral(" %1").arg(gaps.back());
            }
            const int holdAfter = pace.records / 3;
            const int holdMs = draw(1200, 2500);
            std::cout << "[ busy     ] " << t.name << ": " << line.toStdString() << "; the window held " << holdMs
                      << " ms after record " << holdAfter << std::endl;

            std::vector<Clock::Arrival> arrivals;
            std::vector<QString> texts;
            Wits::Link::Hooks hooks;
            hooks.record = [&](QString &record, const Clock::Arrival &arrival) {
                arrivals.push_back(arrival);
                texts.push_back(record);
            };
            link = std::make_unique<Wits::Link>(std::move(hooks));
            PtyPair pair;
            TcpSender sender;
            std::function<void(const QString &)> command;
            std::function<bool(const QString &, int)> said;
            if (t.transport == Wits::Serial) {
                ASSERT_TRUE(pair.start());
                serialOn(pair);
                ASSERT_TRUE(pair.startSimulator(QStringLiteral("wits_sender.py"), {}));
                link->start();
                command = [&pair](const QString &l) { pair.simCommand(l); };
                said = [&pair](const QString &text, int ms) { return pair.waitSimOutput(text, ms); };
            } else {
                if (t.transport == Wits::TcpClient) {
                    const std::optional<int> port = sender.start({QStringLiteral("--listen"), QStringLiteral("0")});
                    ASSERT_TRUE(port && *port > 0);
                    gWitsTransport = Wits::TcpClient;
                    gWitsHost = QStringLiteral("127.0.0.1");
                    gWitsPort = *port;
                    link->start();
                    ASSERT_TRUE(sender.waitFor("ACCEPTED"));
                } else {
                    listenOnAFreePort();
                    link->start();
                    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
                }
                command = [&sender](const QString &l) { sender.command(l); };
                said = [&sender](const QString &text, int ms) { return sender.waitFor(text.toLatin1().constData(), ms); };
            }
            ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 15000));
            command(line);
            ASSERT_TRUE(said(QStringLiteral("SENT %1").arg(holdAfter), 30000));
            // The window's thread alone is held: the program runs on.
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            ASSERT_TRUE(said(QStringLiteral("PACED"), 60000));
            ASSERT_TRUE(Wait::Until([&] { return int(arrivals.size()) >= pace.records; }, 15000)) << arrivals.size() << " records";
            ASSERT_EQ(int(arrivals.size()), pace.records);
            qint64 sentMs = 0;
            for (int k = 1; k < pace.records; ++k) {
                sentMs += gaps[std::size_t(k - 1)];
                const qint64 cameMs = arrivals[std::size_t(k)].at.steadyMs - arrivals[0].at.steadyMs;
                EXPECT_NEAR(double(cameMs), double(sentMs), double(kSlackMs)) << "record " << k + 1;
                EXPECT_FALSE(arrivals[std::size_t(k)].waited) << "record " << k + 1;
                // Its text bears its own second.
                const double wall = arrivals[std::size_t(k)].at.wall;
                EXPECT_TRUE(texts[std::size_t(k)].startsWith(vb::TimeText(Clock::WholeSecond(wall)))) << texts[std::size_t(k)].toStdString();
            }
            link.reset();
        }
}

// Stop given while a TCP host's record is being taken (taking it lets window events run, in which
// the toolbar's Stop is handled): the socket is let go of at once, what was handed over before the
// Stop is never taken, and a new Start connects again and reads on.
TEST_F(WitsStreamTest, StopWhileAHostsRecordIsProcessedDropsTheRestOfItsRunAndANewStartReadsOn)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    gWitsTransport = Wits::TcpClient;
    gWitsHost = QStringLiteral("127.0.0.1");
    gWitsPort = server.serverPort();
    QPointer<QTcpSocket> client;
    bool stopInRecord = true;
    bool letGoInRecord = false;
    Wits::Link::Hooks hooks;
    hooks.record = [&](QString &record, const Clock::Arrival &arrival) {
        if (std::exchange(stopInRecord, false)) {
            link->stop();
            // The events a reading lets run, for as long as a deferred delete needs to come.
            letGoInRecord = Wait::Until([&] { return client.isNull(); }, 5000);
        }
        Acquisition::ProcessDataComRecord(record, host, arrival);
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
    link->lookAtReaderSide([&client](QObject &side) { client = side.findChild<QTcpSocket *>(); });
    ASSERT_TRUE(client);
    // Two records at once: the second is read with the first, or not at all.
    peer->write("&&\r\n0108100\r\n0110200\r\n0114300\r\n!!\r\n&&\r\n0108150\r\n0110250\r\n0114350\r\n!!\r\n");
    ASSERT_TRUE(waitReadings(1));
    EXPECT_TRUE(letGoInRecord) << "the socket of the stopped run was kept";
    ASSERT_TRUE(Wait::Until([] { return Arrivals::InFlight() == 0; }, 5000)) << "records handed over and never taken";
    EXPECT_EQ(readings, 1) << "a record of the stopped run was taken after the Stop";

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

// A record too long to be taken whole gives no reading; nor is a value held from before it
// carried past it, as the record sent a newer one that could not be read. Then the sender falls
// silent: counted once, said, and acquisition goes on.
TEST_F(WitsStreamTest, ARecordTooLongGivesNoReadingAndNothingIsHeldOverIt)
{
    listenOnAFreePort();
    gWitsHoldSeconds = 60;
    link->start();
    link->setSilenceMs(1500);
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    sender.command(QStringLiteral("record 01085.25 01101 01141"));
    ASSERT_TRUE(waitTaken(1));
    // Its sequence number first, its depth after the line limit.
    sender.command(QStringLiteral("long 10000 01102 / 01082501.5"));
    sender.command(QStringLiteral("record 01103 01143"));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 2; }, 15000)) << status.toStdString();
    ASSERT_TRUE(sender.waitFor("LONG SENT"));
    EXPECT_EQ(link->counts()[Fault::TooManyLines], 1);
    EXPECT_TRUE(status.contains(QStringLiteral("1 records too long"))) << status.toStdString();
    const double none = std::nan("");
    const std::vector<std::vector<double>> want = {{5.25, 1, 1}, {none, 3, 3}};
    // The rows with values (a silence before the first record gives one without).
    std::vector<std::vector<double>> got;
    for (const auto &row : cells())
        if (std::any_of(row.begin(), row.end(), [](double v) { return !std::isnan(v); }))
            got.push_back(row);
    ASSERT_EQ(got.size(), want.size()) << rowsText(got);
    for (std::size_t r = 0; r < want.size(); ++r)
        for (std::size_t j = 0; j < 3; ++j) {
            if (std::isnan(want[r][j]))
                EXPECT_TRUE(std::isnan(got[r][j])) << "row " << r << " column " << j << ": " << rowsText(got);
            else
                EXPECT_FLOAT_EQ(float(got[r][j]), float(want[r][j])) << "row " << r << " column " << j;
        }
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
    ASSERT_TRUE(waitTaken(1));
    const std::int64_t silencesBefore = link->counts()[Fault::Silence];
    // It hangs with its connection open, in the middle of a record.
    hung.command(QStringLiteral("cut 01089999"));
    ASSERT_TRUE(hung.waitFor("CUT SENT"));
    hung.hang();
    // After the silence time its values are no longer current: a reading without values.
    ASSERT_TRUE(waitCount(Fault::Silence, int(silencesBefore) + 1));
    ASSERT_TRUE(Wait::Until([&] { return emptyRows(cells()) >= 1; }, 5000));
    EXPECT_TRUE(std::isnan(gValues[1]));
    // A new sender is taken and read while the hung one still holds its socket: it replaces it.
    TcpSender next;
    ASSERT_TRUE(next.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    // One more waits beside it, and sends while the new sender sends: its record is set aside.
    TcpSender third;
    ASSERT_TRUE(third.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    // Each once the one before is taken, a sampling interval later on the clock.
    for (int k = 0; k < 3; ++k) {
        next.command(QStringLiteral("record 0108%1 01103701 0114211").arg(3651 + k));
        ASSERT_TRUE(waitTaken(2 + k)) << status.toStdString();
    }
    third.command(QStringLiteral("record 01083660 01103702 0114212"));
    ASSERT_TRUE(waitCount(Fault::SetAside, 1)) << status.toStdString();
    const auto got = cells();
    ASSERT_GE(got.size(), 5u);
    EXPECT_FLOAT_EQ(float(got.back()[0]), 3653.0f);
    EXPECT_EQ(link->counts()[Fault::Replaced], 1);
    EXPECT_TRUE(status.contains(QStringLiteral("1 senders replaced"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("1 records of another connection set aside"))) << status.toStdString();
    // The record the hung sender broke off never became a reading.
    for (const auto &r : got)
        EXPECT_NE(r[0], 9999.0);
    // The new sender falls silent in its turn: the next whole record of the one waiting takes the
    // link from it.
    const std::int64_t silences = link->counts()[Fault::Silence];
    ASSERT_TRUE(waitCount(Fault::Silence, int(silences) + 1));
    third.command(QStringLiteral("record 01083661 01103702 0114212"));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 5; }, 15000)) << status.toStdString();
    EXPECT_FLOAT_EQ(float(cells().back()[0]), 3661.0f);
    EXPECT_EQ(link->counts()[Fault::Replaced], 2);
}

// Which connection is a server's sender, step by step: a connection takes the link only with a
// whole record, from none or from a sender silent for the silence time (1000 ms here), and a
// record of any other is set aside; the connections past the cap, in the order that spares
// senders and those that came before a flood, and, while a sender stands, those idle for ten
// silence times are let go.
TEST(WitsSenderRule, OnlyAWholeRecordTakesTheLinkAndOnlyFromASilentSender)
{
    using V = Wits::SenderRule::Verdict;
    enum class Do { Open, Record, Close, Idle, End };
    struct Step {
        Do what;
        int id;
        qint64 ms;
        V verdict = V::Take;        // Record
        std::vector<int> letGo = {}; // Open (at most one), Idle
    };
    const int cap = Wits::SenderRule::kMaxWaiting;
    // Connections 1 .. n opened at `ms`, none let go.
    const auto open = [](int from, int to, qint64 ms) {
        std::vector<Step> steps;
        for (int id = from; id <= to; ++id)
            steps.push_back({Do::Open, id, ms});
        return steps;
    };
    const auto join = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"connections without a record never take the link; the first whole record does",
         join({open(1, 3, 0),
               {{Do::Record, 3, 10, V::Take}, {Do::Record, 1, 20, V::SetAside}, {Do::Record, 3, 990, V::Take}}})},
        {"a sender that sends keeps the link; a silent one is replaced",
         join({open(1, 2, 0),
               {{Do::Record, 1, 0, V::Take},
                {Do::Record, 2, 500, V::SetAside},
                {Do::Record, 1, 900, V::Take},
                {Do::Record, 2, 1899, V::SetAside},
                {Do::Record, 2, 1900, V::Replace},
                {Do::Record, 1, 2000, V::SetAside},
                {Do::Record, 2, 2500, V::Take}}})},
        {"a sender that closed is followed at once, replacing none",
         join({open(1, 2, 0), {{Do::Record, 1, 0, V::Take}, {Do::Close, 1, 10}, {Do::Record, 2, 20, V::Take}}})},
        {"a record of a connection let go is set aside",
         join({open(1, 1, 0), {{Do::Close, 1, 5}, {Do::Record, 1, 10, V::SetAside}}})},
        {"past the cap in a flood the newest that never sent goes, never the sender nor those before it",
         join({open(1, 1, 0), {{Do::Record, 1, 0, V::Take}}, open(2, cap + 1, 10),
               {{Do::Open, cap + 2, 20, V::Take, {cap + 2}}, {Do::Open, cap + 3, 30, V::Take, {cap + 3}},
                {Do::Record, 2, 40, V::SetAside}}})},
        {"past the cap one that sent nothing for ten silence times goes, the oldest, before a newcomer",
         join({open(1, 1, 0), {{Do::Record, 1, 0, V::Take}}, open(2, 3, 100), open(4, cap + 1, 9000),
               {{Do::Record, 1, 9500, V::Take},
                {Do::Open, cap + 2, 10100, V::Take, {2}}, {Do::Open, cap + 3, 10200, V::Take, {3}},
                {Do::Open, cap + 4, 10300, V::Take, {cap + 4}}}})},
        {"past the cap without a sender, one that came before the flood and has not sent yet stays",
         join({open(1, 1, 0), open(2, cap, 2000),
               {{Do::Open, cap + 1, 2100, V::Take, {cap + 1}}, {Do::Open, cap + 2, 2200, V::Take, {cap + 2}},
                {Do::Record, 1, 2300, V::Take}}})},
        // A sender replaced after a pause, its connection standing, is no hung one: what it sends
        // next is set aside and counted, never lost unseen to a flood. Hung for ten silence
        // times, it goes first.
        {"past the cap a replaced sender that paused stays, the newcomer goes; one hung goes first",
         join({open(1, 2, 0),
               {{Do::Record, 1, 0, V::Take}, {Do::Record, 2, 1500, V::Replace}},
               open(3, cap + 1, 1600),
               {{Do::Open, cap + 2, 1700, V::Take, {cap + 2}},
                {Do::Record, 1, 1800, V::SetAside},
                {Do::Record, 2, 9000, V::Take}},
               [&] {
                   std::vector<Step> r;
                   for (int id = 3; id <= cap + 1; ++id)
                       r.push_back({Do::Record, id, 9000 + id, V::SetAside});
                   return r;
               }(),
               {{Do::Record, 2, 11700, V::Take}, {Do::Open, cap + 3, 11800, V::Take, {1}}}})},
        {"past the cap with every other one waiting sending, the newcomer goes",
         join({open(1, 1, 0),
               {{Do::Record, 1, 0, V::Take}},
               open(2, cap + 1, 0),
               [&] {
                   std::vector<Step> r;
                   for (int id = 2; id <= cap + 1; ++id)
                       r.push_back({Do::Record, id, 100 + id, V::SetAside});
                   return r;
               }(),
               {{Do::Open, cap + 2, 200, V::Take, {cap + 2}}}})},
        // Units connected at start: one begins, another a moment later. The time before either
        // sent is no one's idleness; beside the sender, ten silence times from when it began.
        {"without a sender none is let go for idleness; once one stands, the others have ten silence times from then",
         join({open(1, 3, 0),
               {{Do::Idle, 0, 20000, V::Take, {}},
                {Do::Record, 1, 20000, V::Take},
                {Do::Idle, 0, 20001, V::Take, {}},
                {Do::Record, 2, 20500, V::SetAside},
                {Do::Idle, 0, 29999, V::Take, {}},
                {Do::Idle, 0, 30000, V::Take, {3}},
                {Do::Idle, 0, 30499, V::Take, {}},
                {Do::Idle, 0, 30500, V::Take, {2}}}})},
        {"the time after the sender's connection closed, until the next took the link, is no one's idleness",
         join({open(1, 2, 0),
               {{Do::Record, 1, 0, V::Take}, {Do::Idle, 0, 4000, V::Take, {}}, {Do::Close, 1, 4000}, {Do::Idle, 0, 30000, V::Take, {}}},
               open(3, 3, 30000),
               {{Do::Record, 3, 30000, V::Take}, {Do::Idle, 0, 35999, V::Take, {}}, {Do::Idle, 0, 36000, V::Take, {2}}}})},
        {"past the cap just after a sender began, one that waited from before stays and the newcomer goes; ten silence times on, it goes",
         join({open(1, cap, 0),
               {{Do::Record, 1, 20000, V::Take}, {Do::Open, cap + 1, 20050}, {Do::Open, cap + 2, 20100, V::Take, {cap + 2}},
                {Do::Open, cap + 3, 29999, V::Take, {cap + 3}},
                {Do::Open, cap + 4, 30000, V::Take, {2}}}})},
        {"a connection whose end has come holds no place and is never the one let go; its last records are judged",
         join({open(1, 1, 0), {{Do::Record, 1, 0, V::Take}}, open(2, cap + 1, 10),
               {{Do::End, 2, 20}, {Do::Open, cap + 2, 30}, {Do::Record, 2, 500, V::SetAside}, {Do::Open, cap + 3, 20000, V::Take, {3}}}})},
        {"past the cap without a sender, one quiet for ten silence times goes: a room full of them never locks the next out",
         join({open(1, cap, 0), {{Do::Open, cap + 1, 9999, V::Take, {cap + 1}}, {Do::Open, cap + 2, 10000, V::Take, {1}}}})},
        {"a connection idle for ten silence times goes while a sender stands; the sender never does",
         join({open(1, 3, 0),
               {{Do::Record, 1, 0, V::Take},
                {Do::Record, 2, 500, V::SetAside},
                {Do::Record, 1, 900, V::Take},
                {Do::Idle, 0, 9999, V::Take, {}},
                {Do::Idle, 0, 10000, V::Take, {3}},
                {Do::Idle, 0, 10499, V::Take, {}},
                {Do::Idle, 0, 10500, V::Take, {2}},
                {Do::Idle, 0, 60000, V::Take, {}},
                {Do::Record, 1, 60001, V::Take}}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Wits::SenderRule rule;
        rule.reset(1000);
        int k = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++k);
            switch (step.what) {
            case Do::Open: {
                const int out = rule.opened(step.id, step.ms);
                EXPECT_EQ(out, step.letGo.empty() ? 0 : step.letGo.front());
                break;
            }
            case Do::Record: EXPECT_EQ(rule.record(step.id, step.ms), step.verdict); break;
            case Do::Close: rule.closed(step.id, step.ms); break;
            case Do::End: rule.ended(step.id); break;
            case Do::Idle: EXPECT_EQ(rule.idle(step.ms), step.letGo); break;
            }
        }
    }
}

namespace {

// A connection that is no sender, beside the sender: tests/sim/wits_sender.py --companion.
std::optional<int> startCompanion(SimProcess &p, quint16 port, const QString &kind, const QStringList &more = {})
{
    return p.start(QStringLiteral("wits_sender.py"), QStringList{QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(port),
                                                                 QStringLiteral("--companion"), kind} +
                                                         more);
}

std::vector<double> depthsOf(const std::vector<std::vector<double>> &rows)
{
    std::vector<double> depths;
    for (const auto &r : rows)
        if (!std::isnan(r[0]))
            depths.push_back(r[0]);
    return depths;
}

} // namespace

// A record that holds no item ("&&" then "!!", or lines that are none of them an item) is no
// reading: no row repeats the values held from the record before, and the record after it, a
// moment later, is the next reading, not one left aside as coming too soon after it. It is
// counted and said. The clock stands still but where the test moves it.
TEST_F(WitsStreamTest, ARecordWithoutAnItemIsNoReadingAndTheNextIsTaken)
{
    PtyPair pair;
    ASSERT_TRUE(pair.start());
    serialOn(pair);
    gWitsHoldSeconds = 60;
    Wits::Link::Hooks hooks;
    hooks.record = [this](QString &record, const Clock::Arrival &arrival) {
        Acquisition::ProcessDataComRecord(record, host, arrival);
        ++readings;
    };
    hooks.status = [this](const QString &text) { status = text; };
    link = std::make_unique<Wits::Link>(std::move(hooks));
    ASSERT_TRUE(pair.startSimulator(QStringLiteral("wits_sender.py"), {}));
    link->start();
    const std::int64_t leftAside = Acquisition::LeftAside(Acquisition::LinkSource::Wits);
    const struct {
        const char *name, *empty;
    } cases[] = {{"&& then !!", "&&\\r\\n!!\\r\\n"}, {"a line with && inside", "&&\\r\\nab&&cd\\r\\n!!\\r\\n"}};
    int taken = 0, empties = 0;
    std::vector<double> want;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int depth = 1000 + 2 * taken;
        pair.simCommand(QStringLiteral("record 0108%1 01101 01141").arg(depth));
        ASSERT_TRUE(waitTaken(++taken)) << status.toStdString();
        Clock::advanceMs(1000);
        pair.simCommand(QStringLiteral("send ") + QString::fromLatin1(c.empty));
        ASSERT_TRUE(Wait::Until([&] { return link->counts().records + link->counts()[Fault::Empty] > taken + empties; }, 15000));
        ++empties;
        Clock::advanceMs(300);
        pair.simCommand(QStringLiteral("record 0108%1").arg(depth + 1));
        ASSERT_TRUE(waitTaken(++taken)) << status.toStdString();
        Clock::advanceMs(1000);
        want.insert(want.end(), {double(depth), double(depth + 1)});
    }
    // No row from the records without items (a silence gives one without values).
    EXPECT_EQ(depthsOf(cells()), want);
    EXPECT_EQ(Acquisition::LeftAside(Acquisition::LinkSource::Wits), leftAside) << "the record after one without items left aside";
    EXPECT_EQ(link->counts()[Fault::Empty], empties);
    EXPECT_TRUE(status.contains(QStringLiteral("%1 empty records").arg(empties))) << status.toStdString();
}

// Connections that send no record (one left idle, a port scanner at 100 connections a second
// closing each at once or resetting it, a health probe that asks and goes, one that sends a record
// without items) never take the link: every record of the sender is a row, nothing is set aside
// or replaced, and the connections standing at once stay within the cap.
TEST_F(WitsStreamTest, AsServerConnectionsThatSendNoRecordNeverTakeTheLink)
{
    listenOnAFreePort();
    link->start();
    link->setSilenceMs(1500);
    const quint16 port = link->serverPort();
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    SimProcess idle, scanner, resetting, probe, emptyProbe;
    ASSERT_TRUE(startCompanion(idle, port, QStringLiteral("idle")));
    ASSERT_TRUE(startCompanion(scanner, port, QStringLiteral("scanner"), {QStringLiteral("--rate"), QStringLiteral("100")}));
    ASSERT_TRUE(startCompanion(resetting, port, QStringLiteral("scanner"),
                               {QStringLiteral("--rate"), QStringLiteral("50"), QStringLiteral("--rst")}));
    ASSERT_TRUE(startCompanion(probe, port, QStringLiteral("probe"),
                               {QStringLiteral("--every"), QStringLiteral("200"), QStringLiteral("--say"),
                                QStringLiteral("GET /health HTTP/1.1\\r\\nHost: kora\\r\\n\\r\\n")}));
    ASSERT_TRUE(startCompanion(emptyProbe, port, QStringLiteral("probe"),
                               {QStringLiteral("--every"), QStringLiteral("150"), QStringLiteral("--say"), QStringLiteral("&&\\r\\n!!\\r\\n")}));
    ASSERT_TRUE(scanner.waitFor("SCANNED 100"));
    int most = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, connectionsStanding()); });
    watch.start(20);
    sender.command(QStringLiteral("paced 30 100"));
    ASSERT_TRUE(sender.waitFor("PACED", 15000));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 30; }, 15000)) << status.toStdString();
    std::vector<double> want;
    for (int k = 1; k <= 30; ++k)
        want.push_back(1000 + k);
    EXPECT_EQ(depthsOf(cells()), want) << status.toStdString();
    EXPECT_GE(scanner.printed("SCANNED"), 2) << "the scanner ran through the records";
    EXPECT_GE(probe.printed("PROBED"), 5);
    EXPECT_GE(emptyProbe.printed("PROBED"), 5);
    const Wits::Counts &c = link->counts();
    EXPECT_EQ(c.records, 30);
    EXPECT_EQ(c[Fault::SetAside], 0);
    EXPECT_EQ(c[Fault::Replaced], 0);
    EXPECT_EQ(c[Fault::LinkLost], 0);
    // What the probes said is no fault of the sender's.
    EXPECT_EQ(c[Fault::Garbage], 0);
    EXPECT_LE(most, Wits::SenderRule::kMaxWaiting + 1);
    EXPECT_EQ(sender.printed("CLOSED"), 0);
}

// Two senders at once: the one that sent first keeps the link while it sends, every record of
// the other is set aside and counted; once the first falls silent the other takes the link with
// its next record, and the replacement is counted and said.
TEST_F(WitsStreamTest, AsServerTwoSendersDoNotTakeTurns)
{
    listenOnAFreePort();
    link->start();
    link->setSilenceMs(2000);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(link->serverPort());
    TcpSender first, second;
    ASSERT_TRUE(first.start({QStringLiteral("--connect"), where}));
    ASSERT_TRUE(second.start({QStringLiteral("--connect"), where, QStringLiteral("--base"), QStringLiteral("5000")}));
    first.command(QStringLiteral("records 1"));
    ASSERT_TRUE(waitTaken(1));
    first.command(QStringLiteral("paced 20 150"));
    second.command(QStringLiteral("paced 15 180"));
    ASSERT_TRUE(first.waitFor("PACED", 15000));
    ASSERT_TRUE(second.waitFor("PACED", 15000));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 21 && link->counts()[Fault::SetAside] >= 15; }, 15000))
        << status.toStdString();
    std::vector<double> want;
    for (int k = 1; k <= 21; ++k)
        want.push_back(1000 + k);
    EXPECT_EQ(depthsOf(cells()), want);
    EXPECT_EQ(link->counts()[Fault::SetAside], 15);
    EXPECT_EQ(link->counts()[Fault::Replaced], 0);
    EXPECT_TRUE(status.contains(QStringLiteral("15 records of another connection set aside"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("Another connection sends records too"))) << status.toStdString();
    // The first falls silent: the second's next record takes the link.
    ASSERT_TRUE(waitCount(Fault::Silence, int(link->counts()[Fault::Silence]) + 1));
    second.command(QStringLiteral("records 1"));
    ASSERT_TRUE(waitTaken(22)) << status.toStdString();
    second.command(QStringLiteral("records 1"));
    ASSERT_TRUE(waitTaken(23)) << status.toStdString();
    EXPECT_EQ(depthsOf(cells()).back(), 5017.0);
    EXPECT_EQ(link->counts()[Fault::Replaced], 1);
    EXPECT_TRUE(status.contains(QStringLiteral("1 senders replaced"))) << status.toStdString();
    // And the first, back, is set aside in its turn.
    first.command(QStringLiteral("records 1"));
    ASSERT_TRUE(waitCount(Fault::SetAside, 16));
    EXPECT_EQ(first.printed("CLOSED") + second.printed("CLOSED"), 0);
}

// Two units connected long before either sends (at rig-up, say): the first begins after more than
// ten silence times, the second a moment later. The time no sender stood is no one's idleness: the
// second keeps its connection, and each of its records is set aside or, once the first falls
// silent, a row; nothing goes to nobody.
TEST_F(WitsStreamTest, AsServerAUnitThatBeginsJustAfterTheFirstKeepsItsConnection)
{
    listenOnAFreePort();
    link->start();
    const int silenceMs = 300;
    link->setSilenceMs(silenceMs);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(link->serverPort());
    TcpSender first, second;
    ASSERT_TRUE(first.start({QStringLiteral("--connect"), where}));
    ASSERT_TRUE(second.start({QStringLiteral("--connect"), where}));
    ASSERT_TRUE(Wait::Until([&] { return connectionsStanding() == 2; }, 15000));
    // Each plan's times count from when it is played; both are played at once.
    const qint64 begin = (Wits::SenderRule::kIdleSilences + 1) * silenceMs;
    const auto plan = [&](const QString &name, const std::vector<std::pair<int, qint64>> &records) {
        QJsonArray steps;
        for (const auto &[depth, at] : records)
            steps.append(QJsonObject{{QStringLiteral("seq"), depth},
                                     {QStringLiteral("at_ms"), double(at)},
                                     {QStringLiteral("pieces"), QJsonArray{QStringLiteral("&&\r\n0108%1\r\n!!\r\n").arg(depth)}}});
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("steps"), steps}}).toJson(QJsonDocument::Compact));
        return file;
    };
    std::vector<std::pair<int, qint64>> firsts;
    for (int k = 0; k < 8; ++k)
        firsts.emplace_back(1001 + k, begin + 100 * k);
    const QString firstPlan = plan(QStringLiteral("first.json"), firsts);
    // Past the first idle judgment after the first began; the last after the first fell silent.
    const QString secondPlan = plan(QStringLiteral("second.json"), {{5001, begin + 500}, {5002, begin + 600}, {5003, begin + 2000}});
    first.command(QStringLiteral("play ") + firstPlan);
    second.command(QStringLiteral("play ") + secondPlan);
    for (TcpSender *s : {&first, &second}) {
        const std::optional<QString> done = s->waitLine("PLAYDONE", 15000);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->trimmed().toStdString(), "") << "records sent to nobody";
    }
    const auto rowsAndSetAside = [&] { return std::int64_t(depthsOf(cells()).size()) + link->counts()[Fault::SetAside]; };
    ASSERT_TRUE(Wait::Until([&] { return rowsAndSetAside() >= 11; }, 15000)) << status.toStdString();
    link->takeWaiting();
    EXPECT_EQ(rowsAndSetAside(), 11) << status.toStdString();
    EXPECT_EQ(depthsOf(cells()).back(), 5003.0);
    EXPECT_EQ(first.printed("CLOSED") + second.printed("CLOSED"), 0);
}

// A burst of connections that each closed at once comes while the reader is held (busy, or not
// given the processor): the reader meets them all together, each already ended. They hold no place
// in the room: the sender, connected more than ten silence times ago and about to begin, is not let
// go to make room for them, and its record is a row.
TEST_F(WitsStreamTest, AsServerConnectionsThatEndedWhileTheReaderWasHeldTakeNoPlace)
{
    listenOnAFreePort();
    link->start();
    const int silenceMs = 300;
    link->setSilenceMs(silenceMs);
    const quint16 port = link->serverPort();
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(Wait::Until([&] { return connectionsStanding() == 1; }, 15000));
    // The sender's plan: a mark once it has been quiet for more than ten silence times, then its
    // record.
    const qint64 quiet = (Wits::SenderRule::kIdleSilences + 1) * silenceMs;
    QJsonArray steps{QJsonObject{{QStringLiteral("seq"), 0}, {QStringLiteral("at_ms"), double(quiet)}, {QStringLiteral("pieces"), QJsonArray()}},
                     QJsonObject{{QStringLiteral("seq"), 1},
                                 {QStringLiteral("at_ms"), double(quiet + 300)},
                                 {QStringLiteral("pieces"), QJsonArray{QStringLiteral("&&\r\n01081001\r\n!!\r\n")}}}};
    const QString planFile = dir.filePath(QStringLiteral("plan.json"));
    {
        QFile f(planFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("steps"), steps}}).toJson(QJsonDocument::Compact));
    }
    sender.command(QStringLiteral("play ") + planFile);
    // The reader held until the burst has come and gone and the sender has been quiet long enough.
    const auto release = std::make_shared<QSemaphore>();
    ReaderThread::Post([release] { release->tryAcquire(1, 30000); });
    auto letTheReaderGo = qScopeGuard([release] { release->release(); });
    for (int k = 0; k < Wits::SenderRule::kMaxWaiting + 4; ++k) {
        QTcpSocket burst;
        burst.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(burst.waitForConnected(5000));
        if (k % 2)
            burst.abort();
        else
            burst.disconnectFromHost();
    }
    ASSERT_TRUE(sender.waitFor("PLAYED 0"));
    release->release();
    letTheReaderGo.dismiss();
    const std::optional<QString> done = sender.waitLine("PLAYDONE", 15000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->trimmed().toStdString(), "") << "the sender's record went to nobody";
    ASSERT_TRUE(waitTaken(1)) << status.toStdString();
    EXPECT_EQ(depthsOf(cells()), std::vector<double>{1001.0});
    EXPECT_EQ(sender.printed("CLOSED"), 0);
}

// Connections held open that send nothing: no more than the cap wait beside the sender (the
// newest beyond it let go), those within it are let go after ten silence times, the sender never.
TEST_F(WitsStreamTest, AsServerConnectionsThatWaitAreCappedAndLetGoWhenIdle)
{
    listenOnAFreePort();
    link->start();
    link->setSilenceMs(300);
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    sender.command(QStringLiteral("records 1"));
    ASSERT_TRUE(waitTaken(1));
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int k = 0; k < 40; ++k) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, link->serverPort());
    }
    const auto closedByTheLink = [&] {
        int n = 0;
        for (const auto &s : flood)
            n += s->state() == QAbstractSocket::UnconnectedState;
        return n;
    };
    const int cap = Wits::SenderRule::kMaxWaiting;
    ASSERT_TRUE(Wait::Until([&] { return closedByTheLink() >= 40 - cap; }, 10000)) << closedByTheLink();
    EXPECT_EQ(closedByTheLink(), 40 - cap) << "more let go than the cap asks";
    // Idle for ten silence times: let go.
    ASSERT_TRUE(Wait::Until([&] { return closedByTheLink() == 40; }, 15000)) << closedByTheLink();
    // The sender, silent all the while, keeps its connection and is read.
    EXPECT_EQ(sender.printed("CLOSED"), 0);
    sender.command(QStringLiteral("records 1"));
    ASSERT_TRUE(Wait::Until([&] { return link->counts().records >= 2; }, 15000)) << status.toStdString();
    EXPECT_EQ(depthsOf(cells()).back(), 1002.0);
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
        std::optional<std::array<int, 4>> client;
        link->lookAtReaderSide([&](QObject &side) {
            if (QTcpSocket *s = side.findChild<QTcpSocket *>())
                client = keepAlive(s);
        });
        ASSERT_TRUE(client);
        expectShort(*client, "client");
        link->stop();
    }
    // As server.
    listenOnAFreePort();
    link->start();
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, link->serverPort());
    ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 10000));
    std::optional<std::array<int, 4>> server;
    link->lookAtReaderSide([&](QObject &side) {
        for (QTcpSocket *c : side.findChildren<QTcpSocket *>())
            if (c->state() == QAbstractSocket::ConnectedState)
                server = keepAlive(c);
    });
    ASSERT_TRUE(server);
    expectShort(*server, "server");
}

TEST_F(WitsStreamTest, OnlyRecordsOfTheChosenTypeMakeReadings)
{
    listenOnAFreePort();
    gWitsItem[3] = QStringLiteral("0801");
    gWitsReadingRecord = 1;
    link->start();
    TcpSender sender;
    ASSERT_TRUE(sender.start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())}));
    // Each once the one before is taken, a sampling interval later on the clock.
    const char *records[] = {"record 01083650 01103700", "record 080112.5 08027", "record 01083651 01103701", "record 080113.5 08027",
                             "record 01083652 01103702"};
    for (int k = 0; k < 5; ++k) {
        sender.command(QString::fromLatin1(records[k]));
        ASSERT_TRUE(waitTaken(k + 1)) << status.toStdString();
    }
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
    // (Start counts afresh: one record since, five now.) Each once the one before is taken, a
    // sampling interval later on the clock.
    for (int k = 0; k < 5; ++k) {
        pair->simCommand(QStringLiteral("record 0108%1 01103702 0114212").arg(3660 + k));
        ASSERT_TRUE(waitTaken(2 + k)) << status.toStdString();
    }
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
