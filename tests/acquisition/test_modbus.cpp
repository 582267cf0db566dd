// A PLC over Modbus as a source: the register texts, how registers share requests, how words turn
// into values, and real readings from a Modbus server (tests/sim/modbus_server.py) over TCP and over
// a pty pair for RTU, into the data file value for value, with the faults a PLC link sees.

#include "processorfixture.h"
#include "modbussim.h"
#include "ptypair.h"

#include "acquisition/modbusframe.h"
#include "acquisition/modbusread.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <bit>
#include <cstdio>
#include <random>
#include <utility>
#include <cmath>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_kora;
using namespace Modbus;

namespace {

TEST(ModbusRegister, TextsReadAndWriteBack)
{
    const struct {
        const char *text;
        const char *shown; // nullptr: refused
    } cases[] = {
        {"HR 100 float32 BA", "HR 100 float32 BA"},
        {"hr 100 FLOAT32 ab", "HR 100 float32 AB"},
        {"IR 7 uint16", "IR 7 uint16"},
        {"HR 0", "HR 0 uint16"},
        {"HR 5 int32", "HR 5 int32 AB"},
        {"CO 12", "CO 12"},
        {"DI 65535", "DI 65535"},
        {"  IR   3   int16  ", "IR 3 int16"},
        {"", nullptr},
        {"XX 1", nullptr},
        {"HR", nullptr},
        {"HR -1", nullptr},
        {"HR 65536", nullptr},
        {"HR 65535 float32", nullptr}, // its second word would be beyond the last address
        {"HR 1 double", nullptr},
        {"HR 1 int32 CD", nullptr},
        {"HR 1 int16 AB", nullptr},    // a word order for one word
        {"CO 1 int16", nullptr},
        {"HR 1.5", nullptr},
        {"HR 5 uint32 CDAB", "HR 5 uint32 BA"},
        {"HR 5 int32 ABCD", "HR 5 int32 AB"},
        {"HR 5 int64 badc", "HR 5 int64 BADC"},
        {"IR 5 float64", "IR 5 float64 AB"},
        {"HR 5 float32 DCBA unit 247", "HR 5 float32 DCBA unit 247"},
        {"HR 2 int32 unit 3", "HR 2 int32 AB unit 3"},
        {"HR 1 uint16 UNIT 0", "HR 1 uint16 unit 0"},
        {"CO 3 unit 9", "CO 3 unit 9"},
        {"HR 65532 float64", "HR 65532 float64 AB"},
        {"HR 65533 int64", nullptr},
        {"HR 1 unit 248", nullptr},
        {"HR 1 unit", nullptr},
        {"HR 1 int16 unit x", nullptr},
        {"HR 1 uint16 BADC", nullptr}, // a byte order for one word
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<Register> r = ParseRegister(QString::fromLatin1(c.text), &error);
        if (!c.shown) {
            EXPECT_FALSE(r) << c.text;
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        ASSERT_TRUE(r) << c.text << ": " << error.toStdString();
        EXPECT_EQ(RegisterText(*r), QString::fromLatin1(c.shown));
        EXPECT_EQ(ParseRegister(RegisterText(*r)), r) << c.text;
    }
}

bool wholeReading(const Reading &r)
{
    return std::all_of(r.faults.begin(), r.faults.end(), [](const QString &f) { return f.isEmpty(); });
}

Register reg(Kind k, int address, Type t = Type::UInt16)
{
    Register r;
    r.kind = k;
    r.address = address;
    r.type = t;
    return r;
}

TEST(ModbusRegister, RequestsTakeContiguousAddressesOfOneKindUpToTheLimits)
{
    using K = Kind;
    using T = Type;
    struct Expect {
        K kind;
        int start, count;
        std::vector<int> parameters;
    };
    const struct {
        const char *what;
        std::vector<Register> registers;
        std::vector<Expect> requests;
    } cases[] = {
        {"contiguous words and a float across them",
         {reg(K::HoldingRegister, 10), reg(K::HoldingRegister, 11, T::Float32), reg(K::HoldingRegister, 13)},
         {{K::HoldingRegister, 10, 4, {0, 1, 2}}}},
        {"a gap starts a new request",
         {reg(K::HoldingRegister, 10), reg(K::HoldingRegister, 12)},
         {{K::HoldingRegister, 10, 1, {0}}, {K::HoldingRegister, 12, 1, {1}}}},
        {"out of order and overlapping",
         {reg(K::HoldingRegister, 21), reg(K::HoldingRegister, 20, T::Int32), reg(K::HoldingRegister, 20)},
         {{K::HoldingRegister, 20, 2, {1, 2, 0}}}},
        {"kinds never share",
         {reg(K::InputRegister, 5), reg(K::HoldingRegister, 5), reg(K::Coil, 6), reg(K::DiscreteInput, 7)},
         {{K::HoldingRegister, 5, 1, {1}}, {K::InputRegister, 5, 1, {0}}, {K::Coil, 6, 1, {2}},
          {K::DiscreteInput, 7, 1, {3}}}},
        {"125 registers at most",
         {reg(K::HoldingRegister, 0), reg(K::HoldingRegister, 1), reg(K::HoldingRegister, 124, T::Float32)},
         {{K::HoldingRegister, 0, 2, {0, 1}}, {K::HoldingRegister, 124, 2, {2}}}},
        {"a float that fits exactly",
         {reg(K::HoldingRegister, 0), reg(K::HoldingRegister, 1), reg(K::HoldingRegister, 123, T::Float32)},
         {{K::HoldingRegister, 0, 2, {0, 1}}, {K::HoldingRegister, 123, 2, {2}}}},
        {"no registers, no requests", {}, {}},
    };
    for (const auto &c : cases) {
        const std::vector<Request> got = PlanRequests(c.registers);
        ASSERT_EQ(got.size(), c.requests.size()) << c.what;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].kind, c.requests[k].kind) << c.what;
            EXPECT_EQ(got[k].start, c.requests[k].start) << c.what;
            EXPECT_EQ(got[k].count, c.requests[k].count) << c.what;
            EXPECT_EQ(got[k].parameters, c.requests[k].parameters) << c.what;
        }
    }
}

TEST(ModbusRegister, ManyContiguousRegistersAndCoilsSplitAtTheProtocolLimits)
{
    std::vector<Register> words, bits;
    for (int a = 0; a < 300; ++a)
        words.push_back(reg(Kind::InputRegister, a));
    for (int a = 0; a < 4500; ++a)
        bits.push_back(reg(Kind::Coil, a));
    const std::vector<Request> w = PlanRequests(words), b = PlanRequests(bits);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].count, kMaxRegisters);
    EXPECT_EQ(w[2].start + w[2].count, 300);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].count, kMaxBits);
    EXPECT_EQ(b[2].start + b[2].count, 4500);
}

TEST(ModbusRegister, WordsDecodeByTypeAndWordOrder)
{
    const quint32 floatBits = std::bit_cast<quint32>(-12.375f);
    const quint16 hi = quint16(floatBits >> 16), lo = quint16(floatBits & 0xFFFF);
    const struct {
        const char *text;
        std::vector<quint16> words; // from address 100
        double value;
    } cases[] = {
        {"HR 100 int16", {0xFFFE}, -2},
        {"HR 100 uint16", {0xFFFE}, 65534},
        {"HR 101 int16", {0, 0x7FFF}, 32767},
        {"HR 100 int32 AB", {0xFFFF, 0xFFFE}, -2},
        {"HR 100 int32 BA", {0xFFFE, 0xFFFF}, -2},
        {"HR 100 int32 AB", {0x0001, 0x0000}, 65536},
        {"HR 100 float32 AB", {hi, lo}, -12.375},
        {"HR 100 float32 BA", {lo, hi}, -12.375},
        {"CO 101", {0, 1}, 1},
        {"DI 100", {0, 1}, 0},
        // The int32 that single precision would make -123456768 comes exact.
        {"HR 100 int32 AB", {0xF8A4, 0x32FE}, -123456770},
        {"HR 100 int32 BA", {0x32FE, 0xF8A4}, -123456770},
        {"HR 100 int32 BADC", {0xA4F8, 0xFE32}, -123456770},
        {"HR 100 int32 DCBA", {0xFE32, 0xA4F8}, -123456770},
        {"HR 100 uint32 AB", {0xFFFF, 0xFFFE}, 4294967294.0},
        {"HR 100 float32 BADC", {quint16(hi << 8 | hi >> 8), quint16(lo << 8 | lo >> 8)}, -12.375},
        {"HR 100 int64 AB", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}, -2},
        {"HR 100 int64 BA", {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}, -2},
        {"HR 100 int64 AB", {0x0000, 0x0001, 0x0000, 0x0000}, 4294967296.0},
        {"HR 100 float64 AB", {0xC0C8, 0x1CD6, 0xE631, 0xF8A1}, -12345.6789},
        {"HR 100 float64 BA", {0xF8A1, 0xE631, 0x1CD6, 0xC0C8}, -12345.6789},
        {"HR 100 float64 BADC", {0xC8C0, 0xD61C, 0x31E6, 0xA1F8}, -12345.6789},
        {"HR 100 float64 DCBA", {0xA1F8, 0x31E6, 0xD61C, 0xC8C0}, -12345.6789},
    };
    for (const auto &c : cases) {
        const Register r = *ParseRegister(QString::fromLatin1(c.text));
        Request q;
        q.kind = r.kind;
        q.start = 100;
        q.count = int(c.words.size());
        EXPECT_EQ(Decode(r, q, c.words), c.value) << c.text;
    }
}

// What a register holds that no reading can: no value and the register named, never 0 from the
// text "nan" and never an overflow.
TEST(ModbusRegister, AValueNoReadingHoldsIsNoValueAndNamed)
{
    const struct {
        const char *text;
        std::vector<quint16> words;
        const char *fault; // nullptr: the value comes
        double value;
    } cases[] = {
        {"HR 0 float32", {0x7FC0, 0x0000}, "the register holds no number (HR 0 float32 AB)", 0},
        {"HR 0 float32", {0xFF80, 0x0000}, "the register holds no number (HR 0 float32 AB)", 0},
        {"HR 0 float64", {0x7E37, 0xE43C, 0x8800, 0x759C}, "1.0000000000000001e+300 is beyond the range of a reading (HR 0 float64 AB)", 0},
        {"HR 0 float64 DCBA", {0x9C75, 0x0088, 0x3CE4, 0x377E}, "1.0000000000000001e+300 is beyond the range of a reading (HR 0 float64 DCBA)", 0},
        {"HR 0 float64", {0x47E0, 0x0000, 0x0000, 0x0000}, nullptr, 3.402823669209385e38 / 2},
        // A reading holds what rounds to a finite single, as every other source's does.
        {"HR 0 float64", {0x47EF, 0xFFFF, 0xE54D, 0xAFF8}, nullptr, 3.4028235e38},
        {"HR 0 float64", {0x47EF, 0xFFFF, 0xF514, 0xA7BC}, "3.4028235999999999e+38 is beyond the range of a reading (HR 0 float64 AB)", 0},
        {"HR 0 int64", {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}, nullptr, 9223372036854775807.0},
    };
    for (const auto &c : cases) {
        const std::vector<Register> asked{*ParseRegister(QString::fromLatin1(c.text))};
        const std::vector<Request> q = PlanRequests(asked);
        Reading r;
        r.values.assign(1, std::nullopt);
        r.faults.assign(1, QString());
        TakeReply(r, q[0], asked, {0}, c.words);
        if (c.fault) {
            EXPECT_FALSE(r.values[0]) << c.text;
            EXPECT_EQ(r.faults[0], QString::fromLatin1(c.fault)) << c.text;
            EXPECT_FALSE(ReadingRecord(r, 0).contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << c.text;
        } else {
            EXPECT_EQ(r.values[0], std::optional<double>(c.value)) << c.text;
        }
    }
}

// ---------------------------------------------------------------- against a real server

class ModbusRead : public ProcessorTest {
protected:
    // Five parameters of the server's table and their values there.
    void SetUp() override
    {
        ProcessorTest::SetUp();
        configure(5);
        gProtocol = ProtocolName::ModbusTcp;
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
        const char *texts[] = {"HR 10 int16", "HR 11 float32 BA", "HR 13 int32 AB", "IR 4 uint16", "CO 3"};
        for (int i = 1; i <= 5; ++i) {
            gParameters[i].CommandString = QString::fromLatin1(texts[i - 1]);
            gParameters[i].max = 1e6;
            gParameters[i].min = -1e6;
            gDisplayParameters[i] = gParameters[i];
        }
        // Gain and offset apply as for every source: parameter 4 is scaled.
        gParameters[4].Gain = 0.5;
        gParameters[4].Offset = 10;
        const quint32 f = std::bit_cast<quint32>(3.25f);
        sets = {QStringLiteral("HR:10=%1").arg(quint16(-1234)),
                QStringLiteral("HR:11=%1,%2").arg(f & 0xFFFF).arg(f >> 16),
                QStringLiteral("HR:13=1,2"), // 65538
                QStringLiteral("IR:4=300"), QStringLiteral("CO:3=1")};
        expected = {-1234, 3.25, 65538, 300 * 0.5 + 10, 1};
        gTimeOut = 1;
        gSamplingRate = kSecond;
    }

    Poller::Link tcpLink(int port) const
    {
        Poller::Link l;
        l.host = QStringLiteral("127.0.0.1");
        l.port = port;
        l.unitId = 1;
        l.timeoutMs = 600;
        return l;
    }

    // One poll, waited for; the reading goes through the shared processing into the data file.
    std::optional<Reading> readOnce(Poller &poller, int ms = 10000)
    {
        std::optional<Reading> got;
        if (!poller.poll([&](const Reading &r) { got = r; }))
            return std::nullopt;
        Wait::Until([&] { return got.has_value(); }, ms);
        if (got) {
            QString record = ReadingRecord(*got, Clock::Now());
            Acquisition::ProcessDataComRecord(record, host);
            Clock::advanceMs(1000);
        }
        return got;
    }

    // Every row of the data file, a missing value as nothing.
    std::vector<std::vector<std::optional<double>>> fileRows(const QString &path) const
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        std::vector<std::vector<std::optional<double>>> out;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT P1,P2,P3,P4,P5 FROM logData ORDER BY ID")); rs.next();) {
            std::vector<std::optional<double>> row;
            for (int j = 0; j < 5; ++j)
                row.push_back(rs.value(j).isNull() ? std::nullopt : std::optional<double>(rs.value(j).toDouble()));
            out.push_back(row);
        }
        return out;
    }

    std::vector<std::optional<double>> all() const { return {expected.begin(), expected.end()}; }

    QStringList sets;
    std::vector<double> expected;
};

TEST_F(ModbusRead, TcpValuesReachTheDataFileValueForValueInThreeRequests)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    const QString path = startRecording();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    for (int n = 0; n < 2; ++n) {
        const std::optional<Reading> r = readOnce(poller);
        ASSERT_TRUE(r);
        for (const QString &f : r->faults)
            EXPECT_TRUE(f.isEmpty()) << f.toStdString();
    }
    // Holding registers 10..14 in one request, the input register and the coil in one each.
    EXPECT_EQ(plc.requests(), 6);
    const auto rows = fileRows(path);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &row : rows)
        EXPECT_EQ(row, all());
}

// The PLC loses power (SIGKILL) and comes back on the same port: the readings meanwhile name
// every parameter and record no value, and the reading after it is back has every value again.
TEST_F(ModbusRead, APlcKilledAndStartedAgainIsReadAgain)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    const int port = plc.port();
    const QString path = startRecording();
    Poller poller(tcpLink(port), Poller::RegistersOfSettings());
    std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r);
    plc.kill();
    r = readOnce(poller);
    ASSERT_TRUE(r);
    for (const QString &f : r->faults)
        EXPECT_FALSE(f.isEmpty());
    ModbusServer again;
    ASSERT_TRUE(again.start(sets, port));
    ASSERT_EQ(again.port(), port);
    // The link is made again by a later poll; meanwhile the readings have no values.
    bool back = false;
    for (QElapsedTimer since; !back && (!since.isValid() || since.elapsed() < 10000); Wait::Ms(100)) {
        if (!since.isValid())
            since.start();
        r = readOnce(poller);
        back = r && std::all_of(r->faults.begin(), r->faults.end(), [](const QString &f) { return f.isEmpty(); });
    }
    ASSERT_TRUE(back);
    const auto rows = fileRows(path);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.front(), all());
    using V = std::optional<double>;
    EXPECT_EQ(rows[1], std::vector<V>(5, std::nullopt));
    EXPECT_EQ(rows.back(), all());
}

TEST_F(ModbusRead, FaultsNameTheirParametersAndTheOthersStillComeThrough)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    // Parameter 3 asks beyond the server's table: an exception for it alone.
    gParameters[3].CommandString = QStringLiteral("HR 199 int32 AB");
    const QString path = startRecording();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    QStringList names{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"), QStringLiteral("P5")};

    std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[2], QStringLiteral("illegal data address at HR 199 int32 AB"));
    EXPECT_EQ(FaultSummary(*r, names), QStringLiteral("Modbus, no value: P3: illegal data address at HR 199 int32 AB"));

    // Busy: the next two requests (holding registers 10..12, then 199..200).
    ASSERT_TRUE(plc.knob(QStringLiteral("busy"), QStringLiteral("2")));
    r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[0], QStringLiteral("device busy"));
    EXPECT_EQ(r->faults[1], QStringLiteral("device busy"));
    EXPECT_EQ(r->faults[2], QStringLiteral("device busy"));
    EXPECT_TRUE(r->faults[3].isEmpty());
    EXPECT_TRUE(r->faults[4].isEmpty());

    // No reply at all: the time out names every parameter of the request left unanswered.
    ASSERT_TRUE(plc.knob(QStringLiteral("silent"), QStringLiteral("1")));
    r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[0], QStringLiteral("no reply in time"));
    EXPECT_EQ(r->faults[1], QStringLiteral("no reply in time"));

    // The server drops the connection: the reading after it connects again.
    ASSERT_TRUE(plc.knob(QStringLiteral("drop"), QStringLiteral("1")));
    Wait::Until([&] { return !poller.connected(); }, 5000);
    r = readOnce(poller);
    ASSERT_TRUE(r);
    for (int i : {0, 1, 3, 4})
        EXPECT_TRUE(r->faults[std::size_t(i)].isEmpty()) << i << r->faults[std::size_t(i)].toStdString();

    // The server goes away: every parameter is named, and nothing shifts.
    plc.stop();
    r = readOnce(poller);
    ASSERT_TRUE(r);
    for (const QString &f : r->faults)
        EXPECT_FALSE(f.isEmpty());

    using V = std::optional<double>;
    const V no;
    const std::vector<std::vector<V>> want = {
        {V(-1234), V(3.25), no, V(160), V(1)},
        {no, no, no, V(160), V(1)},
        {no, no, no, V(160), V(1)},
        {V(-1234), V(3.25), no, V(160), V(1)},
        {no, no, no, no, no},
    };
    EXPECT_EQ(fileRows(path), want);
}

TEST_F(ModbusRead, AReadingWithoutAValueDrawsNoLineAndShowsNoNumber)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    groupAndLoad();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    ASSERT_TRUE(readOnce(poller));
    ASSERT_TRUE(plc.knob(QStringLiteral("busy"), QStringLiteral("1")));
    calls.clear();
    ASSERT_TRUE(readOnce(poller));
    // Parameters 1..3 had no value: no line to them, and their label is blank (NaN).
    for (const GraphCall &c : callsOf("plot"))
        EXPECT_FALSE(std::isnan(c.c) || std::isnan(c.d));
    int blankLabels = 0;
    for (const GraphCall &c : callsOf("label"))
        blankLabels += std::isnan(c.b) ? 1 : 0;
    EXPECT_EQ(blankLabels, 3) << callsOf("label").size() << " labels, " << host.panels[1].toStdString();
    calls.clear();
    ASSERT_TRUE(readOnce(poller));
    // The value after a gap starts no line from the gap either.
    for (const GraphCall &c : callsOf("plot"))
        EXPECT_FALSE(std::isnan(c.c) || std::isnan(c.d));
    EXPECT_EQ(callsOf("plot").size(), 2u); // parameters 4 and 5 only
}

// The settings of serial port 3 to the pair's program end, over RTU.
void useRtuLine(const PtyPair &pty, int baud)
{
    pty.mapPort(3);
    gProtocol = ProtocolName::ModbusRtu;
    gPortNumber = 3;
    gBaudRate = baud;
    gParity = QStringLiteral("N");
    gDataBits = 8;
    gStopBits = QStringLiteral("1");
    gModbusUnitId = 1;
}

// The PLC on the far end of a pty pair, over RTU, and the settings of serial port 3 to it.
bool startRtuPlc(PtyPair &pty, const QStringList &sets, const QString &script = QStringLiteral("modbus_server.py"),
                 int baud = 9600, int seed = 0)
{
    QStringList a{QStringLiteral("--baud"), QString::number(baud)};
    if (seed != 0)
        a << QStringLiteral("--seed") << QString::number(seed);
    for (const QString &s : sets)
        a << QStringLiteral("--set") << s;
    if (!pty.startSimulator(script, a))
        return false;
    useRtuLine(pty, baud);
    return true;
}

TEST_F(ModbusRead, RtuOverAPtyPairValueForValueAndATimeOut)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(startRtuPlc(pty, sets));
    // Parameter 3 beyond the server's table: the exception over the serial line too.
    gParameters[3].CommandString = QStringLiteral("HR 199 int32 AB");
    Poller::Link link = Poller::LinkOfSettings();
    EXPECT_TRUE(link.rtu);
    link.timeoutMs = 800;
    const QString path = startRecording();
    Poller poller(link, Poller::RegistersOfSettings());
    std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[2], QStringLiteral("illegal data address at HR 199 int32 AB"));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("silent"), QStringLiteral("1")));
    r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[0], QStringLiteral("no reply in time"));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("busy"), QStringLiteral("1")));
    r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[0], QStringLiteral("device busy"));
    r = readOnce(poller);
    ASSERT_TRUE(r);
    // The device gone from the line: nothing answers, every parameter is named.
    pty.stopSimulator();
    r = readOnce(poller);
    ASSERT_TRUE(r);
    for (const QString &f : r->faults)
        EXPECT_FALSE(f.isEmpty());
    using V = std::optional<double>;
    const V no;
    const std::vector<V> whole = {V(-1234), V(3.25), no, V(160), V(1)};
    EXPECT_EQ(fileRows(path), (std::vector<std::vector<V>>{whole,
                                                           {no, no, no, V(160), V(1)},
                                                           {no, no, no, V(160), V(1)},
                                                           whole,
                                                           {no, no, no, no, no}}));
}

// An RTU reply names no request: a reply that comes after its time-out must not be taken for
// the next request's, which asks the same function for as many registers.
TEST_F(ModbusRead, ALateRtuReplyIsNotTakenForTheNextRequests)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(startRtuPlc(pty, sets + QStringList{QStringLiteral("HR:20=777")}));
    gParameters[2].CommandString = QStringLiteral("HR 20 int16"); // its own request, as parameter 1's
    gParameters[3].CommandString = QStringLiteral("HR 30 int16");
    Poller::Link link = Poller::LinkOfSettings();
    link.timeoutMs = 300;
    link.silenceMs = 5000;
    const QString path = startRecording();
    Poller poller(link, Poller::RegistersOfSettings());
    ASSERT_TRUE(readOnce(poller));
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("late"), QStringLiteral("450")));
    const std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[0], QStringLiteral("no reply in time"));
    EXPECT_EQ(r->values[1], std::optional<double>(777)) << r->faults[1].toStdString();
    EXPECT_TRUE(r->notes.contains(QStringLiteral("a late reply was let go"))) << r->notes.join(u';').toStdString();
    using V = std::optional<double>;
    const std::vector<V> whole = {V(-1234), V(777), V(0), V(160), V(1)};
    EXPECT_EQ(fileRows(path), (std::vector<std::vector<V>>{whole, {std::nullopt, V(777), V(0), V(160), V(1)}}));
}

// An RTU device that is gone: past its silence every reading comes at once, without values, and
// says so; when the device is back, so are the values.
TEST_F(ModbusRead, AnRtuDeviceGoneGivesEveryReadingWithoutValuesAndSaysSo)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(startRtuPlc(pty, sets));
    Poller::Link link = Poller::LinkOfSettings();
    link.timeoutMs = 300;
    link.silenceMs = 600;
    Poller poller(link, Poller::RegistersOfSettings());
    std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r && wholeReading(*r));
    pty.stopSimulator();
    QElapsedTimer since;
    since.start();
    int late = 0, withValues = 0, ticks = 0;
    QString text;
    std::optional<Reading> got;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        got.reset();
        const bool started = poller.poll([&](const Reading &x) { got = x; });
        // Silence plus one tick of slack: from then on each tick gives its reading there and then.
        if (since.elapsed() < link.silenceMs + 300)
            return;
        ++ticks;
        if (!started || !got) {
            ++late;
            return;
        }
        withValues += std::any_of(got->values.begin(), got->values.end(), [](const auto &v) { return v.has_value(); }) ? 1 : 0;
        text = FaultSummary(*got, {});
    });
    tick.start(100);
    Wait::Until([&] { return ticks >= 10; }, 10000);
    tick.stop();
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(withValues, 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Modbus: no answer from ") + link.device + QStringLiteral(" since ")))
        << text.toStdString();
    // The device back on its line.
    ASSERT_TRUE(startRtuPlc(pty, sets));
    bool back = false;
    QObject::disconnect(&tick, nullptr, nullptr, nullptr);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        poller.poll([&](const Reading &x) { back = back || wholeReading(x); });
    });
    tick.start(100);
    EXPECT_TRUE(Wait::Until([&] { return back; }, 10000));
}

// A PLC polled once a sampling interval answers about an interval after its last answer: polls
// that come a little late find it answering, never silent; one that stops answering is silent no
// sooner than the source's silence time (by default an interval and a second), then says so.
TEST_F(ModbusRead, APlcPolledOnceAnIntervalIsSilentOnlyPastTheSourcesSilenceTime)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    gModbusHost = QStringLiteral("127.0.0.1");
    gModbusPort = plc.port();
    gModbusUnitId = 1;
    gSamplingRate = kSecond / 5;
    const struct {
        const char *setting; // "SilenceModbus", in seconds; empty: none
        int silenceMs;
    } cases[] = {{"", 1200}, {"2", 2000}};
    for (const auto &c : cases) {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SilenceModbus"), QString::fromLatin1(c.setting));
        ASSERT_TRUE(plc.knob(QStringLiteral("silent"), QStringLiteral("0")));
        Poller poller(Poller::LinkOfSettings(), Poller::RegistersOfSettings());
        QElapsedTimer sinceAnswer;
        for (int n = 0; n < 4; ++n) {
            // Started before the poll: never later than the answer it times.
            sinceAnswer.start();
            const std::optional<Reading> r = readOnce(poller);
            ASSERT_TRUE(r) << c.setting;
            EXPECT_TRUE(wholeReading(*r)) << c.setting << " poll " << n << ": " << FaultSummary(*r, {}).toStdString();
            // The next tick, 150 ms late.
            Wait::Ms(200 + 150);
        }
        ASSERT_TRUE(plc.knob(QStringLiteral("silent"), QStringLiteral("-1")));
        qint64 saidAfter = -1;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            poller.poll([&](const Reading &r) {
                if (saidAfter < 0 && FaultSummary(r, {}).contains(QStringLiteral("no answer from 127.0.0.1")))
                    saidAfter = sinceAnswer.elapsed();
            });
        });
        tick.start(200);
        EXPECT_TRUE(Wait::Until([&] { return saidAfter >= 0; }, 15000)) << c.setting;
        EXPECT_GE(saidAfter, c.silenceMs) << c.setting;
    }
}

TEST_F(ModbusRead, APollStillOutSkipsTheNextAndAParameterWithoutARegisterIsNamed)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    gParameters[2].CommandString.clear();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    std::optional<Reading> got;
    ASSERT_TRUE(poller.poll([&](const Reading &r) { got = r; }));
    EXPECT_FALSE(poller.poll([](const Reading &) {}));
    ASSERT_TRUE(Wait::Until([&] { return got.has_value(); }, 10000));
    EXPECT_EQ(got->faults[1], QStringLiteral("no register is given"));
    EXPECT_FALSE(got->values[1]);
    EXPECT_EQ(got->values[2], 65538.0);
}

// ---------------------------------------------------------------- frames held against requests

TEST(ModbusFrame, RequestsAndTheRtuCheck)
{
    EXPECT_EQ(RtuRequest(1, {0, 0, 10}).toHex(), QByteArray("01030000000ac5cd"));
    EXPECT_EQ(TcpRequest(0x1234, 7, {1, 5, 2}).toHex(), QByteArray("123400000006070400050002"));
    EXPECT_EQ(ExceptionText(2), QStringLiteral("illegal data address"));
    // Any byte may come as an exception code and is named as it came.
    EXPECT_EQ(ExceptionText(0x99), QStringLiteral("exception 0x99"));
}

TEST(ModbusFrame, EveryReplyIsHeldAgainstItsRequest)
{
    const ReadPdu words{0, 10, 2}; // HR 10..11, function 3
    const ReadPdu bits{2, 0, 10};  // CO 0..9, function 1
    using S = Answer::Status;
    const struct {
        const char *what;
        bool rtu;
        ReadPdu q;
        const char *hex;
        S status;
        std::vector<quint16> words;
        int code;          // the exception code, or the transaction of a stale reply
        const char *fault; // a part of the fault's text
        int used;
    } cases[] = {
        {"two registers", false, words, "000500000007010304000100ff", S::Words, {1, 255}, 0, "", 13},
        {"one byte short", false, words, "000500000007010304000100", S::Incomplete, {}, 0, "", 0},
        {"the header alone", false, words, "00050000000701", S::Incomplete, {}, 0, "", 0},
        {"protocol id 1", false, words, "000500010007010304000100ff", S::Fault, {}, 0, "protocol id 1 in the reply", 13},
        {"length 0", false, words, "000500000000010304000100ff", S::Fault, {}, 0, "a reply length of 0 in its header", 13},
        {"length 0xFFFF", false, words, "00050000ffff01", S::Fault, {}, 0, "a reply length of 65535 in its header", 7},
        {"length shorter than the byte count", false, words, "000500000005010304000100ff", S::Fault, {}, 0,
         "a reply of 4 bytes for a byte count of 4", 11},
        {"another unit", false, words, "000500000007020304000100ff", S::Fault, {}, 0,
         "a reply from unit 2 to a request to unit 1", 13},
        {"another function", false, words, "000500000007010404000100ff", S::Fault, {}, 0, "function 4 in the reply to function 3",
         13},
        {"a byte count for one register", false, words, "0005000000050103020001", S::Fault, {}, 0,
         "byte count 2 in the reply, 4 expected", 11},
        {"another transaction", false, words, "000400000007010304000100ff", S::Stale, {}, 4, "", 13},
        {"exception 0x99", false, words, "000500000003018399", S::Exception, {}, 0x99, "", 9},
        {"an exception with a byte too many", false, words, "00050000000401839900", S::Fault, {}, 0,
         "an exception reply of 3 bytes", 10},
        {"coils", false, bits, "00050000000501010205 02", S::Words, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 0, "", 11},
        {"RTU two registers", true, words, "0103040001000a", S::Incomplete, {}, 0, "", 0},
        {"RTU exception", true, words, "018302c0f1", S::Exception, {}, 2, "", 5},
        // Over RTU a frame that is not the reply is waited past; the fault is named at the time-out.
        {"RTU wrong check", true, words, "018302c0f2", S::Incomplete, {}, 0, "a reply with a wrong CRC", 0},
        {"RTU another function, its check wrong too", true, words, "018402c0f1", S::Incomplete, {}, 0, "", 0},
    };
    for (const auto &c : cases) {
        QByteArray bytes = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
        const Answer a = c.rtu ? TakeRtuReply(bytes, 1, c.q) : TakeTcpReply(bytes, 5, 1, c.q);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.fault.toStdString();
        EXPECT_EQ(a.words, c.words) << c.what;
        if (c.status == S::Exception || c.status == S::Stale) {
            EXPECT_EQ(a.code, c.code) << c.what;
        }
        EXPECT_TRUE(a.fault.contains(QString::fromLatin1(c.fault))) << c.what << ": " << a.fault.toStdString();
        EXPECT_EQ(a.used, c.used) << c.what;
    }
    // A whole RTU reply with its check.
    QByteArray rtu = QByteArray::fromHex("0103040001000a");
    const quint16 crc = Crc16(rtu);
    rtu.append(char(crc & 0xFF)).append(char(crc >> 8));
    const Answer a = TakeRtuReply(rtu, 1, words);
    EXPECT_EQ(a.status, S::Words);
    EXPECT_EQ(a.words, (std::vector<quint16>{1, 10}));
    // Another unit's reply is another master's business on a shared line: no reply, and no fault.
    const Answer other = TakeRtuReply(rtu, 2, words);
    EXPECT_EQ(other.status, S::Incomplete);
    EXPECT_TRUE(other.fault.isEmpty()) << other.fault.toStdString();
}

QByteArray withCrc(QByteArray b)
{
    const quint16 crc = Crc16(b);
    return b.append(char(crc & 0xFF)).append(char(crc >> 8));
}

QByteArray withCrc(const char *hex) { return withCrc(QByteArray::fromHex(hex)); }

// What an RTU line carries besides the reply: noise, an echo of the request, another master's
// frames. The reply is found among them by its unit, function, byte count and CRC; without one,
// what came from the unit asked names the fault.
TEST(ModbusFrame, AnRtuReplyIsFoundAmongNoiseEchoesAndAnotherMastersFrames)
{
    const ReadPdu words{0, 10, 2}; // unit 1, HR 10..11: function 3, 4 bytes
    const QByteArray reply = withCrc("010304000100ff");
    QByteArray badCheck = reply;
    badCheck[badCheck.size() - 1] = char(badCheck.back() ^ 0x01);
    using S = Answer::Status;
    const struct {
        const char *what;
        QByteArray bytes;
        S status;
        qsizetype used;
        const char *fault; // the fault named at a time-out
    } cases[] = {
        {"noise before it", QByteArray::fromHex("ff0055") + reply, S::Words, 3 + 9, ""},
        {"noise holding a start of a reply", QByteArray::fromHex("ff01030401") + reply, S::Words, 5 + 9, ""},
        {"the request echoed", RtuRequest(1, words) + reply, S::Words, 8 + 9, ""},
        {"another master asks unit 7, and it answers", RtuRequest(7, {0, 0, 2}) + withCrc("07030400070008") + reply, S::Words,
         8 + 9 + 9, ""},
        {"noise after it", reply + QByteArray::fromHex("aa55"), S::Words, 9, ""},
        {"an exception after a stray byte", QByteArray::fromHex("00") + withCrc("018302"), S::Exception, 6, ""},
        {"a wrong check", badCheck, S::Incomplete, 0, "a reply with a wrong CRC"},
        {"another function", withCrc("010404000100ff"), S::Incomplete, 0, "function 4 in the reply to function 3"},
        {"another byte count", withCrc("0103020001"), S::Incomplete, 0, "byte count 2 in the reply, 4 expected"},
        {"part of a reply", QByteArray::fromHex("01030400"), S::Incomplete, 0, "an incomplete reply (4 bytes) when the time ran out"},
        {"only another unit's reply", withCrc("020304000100ff"), S::Incomplete, 0, ""},
        {"noise alone", QByteArray::fromHex("ff00aa5512"), S::Incomplete, 0, ""},
    };
    for (const auto &c : cases) {
        const Answer a = TakeRtuReply(c.bytes, 1, words);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.fault.toStdString();
        EXPECT_EQ(a.used, c.used) << c.what;
        EXPECT_EQ(a.fault, QString::fromLatin1(c.fault)) << c.what;
        if (c.status == S::Words) {
            EXPECT_EQ(a.words, (std::vector<quint16>{1, 255})) << c.what;
        }
    }
}

// ---------------------------------------------------------------- peers that misbehave

// Each wrong reply goes to the first request of a reading (holding registers 10..14, parameters
// 1..3); the input register and the coil come on. The fault is named, no value is made up, and
// the reading after it is whole again.
TEST_F(ModbusRead, EveryWrongReplyIsNamedRecordsNothingMadeUpAndTheLinkRecovers)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    const QString path = startRecording();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    const QStringList names{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"), QStringLiteral("P5")};
    std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r && wholeReading(*r));
    const struct {
        const char *fault;
        const char *named;
        bool valuesLost;
        bool reconnects;
    } cases[] = {
        {"short_length", "a reply of 10 bytes for a byte count of 10", true, true},
        {"length0", "a reply length of 0 in its header", true, true},
        {"lengthffff", "a reply length of 65535 in its header", true, true},
        {"garbage", "protocol id 12851 in the reply", true, true},
        {"extra100", "100 bytes that answer no request", false, true},
        {"header_only", "an incomplete reply (7 bytes)", true, true},
        {"other_unit", "a reply from unit 2 to a request to unit 1", true, true},
        {"other_function", "function 4 in the reply to function 3", true, true},
        {"protocol1", "protocol id 1 in the reply", true, true},
        {"twice", "a late or repeated reply", false, false},
        {"exception99", "exception 0x99", true, false},
    };
    for (const auto &c : cases) {
        const int connections = plc.stats().connections;
        ASSERT_TRUE(plc.fault(QString::fromLatin1(c.fault), 1));
        r = readOnce(poller);
        ASSERT_TRUE(r) << c.fault;
        const QString summary = FaultSummary(*r, names);
        EXPECT_TRUE(summary.contains(QString::fromLatin1(c.named))) << c.fault << ": " << summary.toStdString();
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(r->values[j].has_value(), !c.valuesLost) << c.fault << " P" << j + 1;
        EXPECT_TRUE(r->values[3] && r->values[4]) << c.fault << ": " << summary.toStdString();
        EXPECT_EQ(plc.stats().connections > connections, c.reconnects) << c.fault;
        r = readOnce(poller);
        ASSERT_TRUE(r) << c.fault;
        EXPECT_TRUE(wholeReading(*r)) << c.fault << ": " << FaultSummary(*r, names).toStdString();
    }
    // Every value recorded is one the server holds.
    for (const auto &row : fileRows(path))
        for (std::size_t j = 0; j < row.size(); ++j)
            if (row[j]) {
                EXPECT_EQ(*row[j], expected[j]) << "P" << j + 1;
            }
}

// A reading every fifth of a second from a PLC that takes 200 ms a reply, with a time-out of
// 500 ms (as 2 s a reply at the time-out of five intervals of a second): the three requests of a
// reading go one after the other, each within its time, and every reading is whole.
TEST_F(ModbusRead, ASlowPlcIsAskedOneRequestAtATimeAndEveryReadingIsWhole)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    ASSERT_TRUE(plc.slow(200));
    Poller::Link link = tcpLink(plc.port());
    link.timeoutMs = 500;
    Poller poller(link, Poller::RegistersOfSettings());
    int readings = 0, whole = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        poller.poll([&](const Reading &r) {
            ++readings;
            whole += wholeReading(r) ? 1 : 0;
        });
    });
    tick.start(200);
    ASSERT_TRUE(Wait::Until([&] { return readings >= 4; }, 15000));
    tick.stop();
    EXPECT_EQ(whole, readings);
    EXPECT_EQ(plc.stats().maxPending, 1);
}

// A row holds the values of its own interval. A PLC whose replies come slowly, each within the
// time-out, stretches a poll of three requests (holding registers, the input register, the coil)
// past the sampling interval of a second: a value read an interval or more before the reading's
// last reply is of an earlier interval, no value of it, and its fault says why. The reading bears
// the moment its last reply came. Answered within the interval, every value is the reading's.
TEST_F(ModbusRead, AValueReadAnIntervalBeforeTheReadingsLastReplyIsNoValueOfIt)
{
    Clock::useSystemClock();
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    const struct {
        int replyMs;
        std::vector<bool> kept; // by parameter
    } cases[] = {
        {250, {true, true, true, true, true}},
        // Replies 1.2, 2.4 and 3.6 s after the poll began.
        {1200, {false, false, false, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.replyMs);
        ASSERT_TRUE(plc.slow(c.replyMs));
        Poller::Link link = tcpLink(plc.port());
        link.timeoutMs = 2000;
        link.intervalMs = 1000;
        link.silenceMs = 20000;
        Poller poller(link, Poller::RegistersOfSettings());
        std::optional<Reading> got;
        qint64 handed = 0;
        ASSERT_TRUE(poller.poll([&](const Reading &r) {
            got = r;
            handed = Clock::TickMs();
        }));
        ASSERT_TRUE(Wait::Until([&] { return got.has_value(); }, 15000));
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(got->values[i].has_value(), c.kept[i]) << "P" << i + 1 << ": " << got->faults[i].toStdString();
            if (!c.kept[i]) {
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^read \\d+\\.\\d s before the reading's last reply, in an earlier interval$"))
                                .match(got->faults[i])
                                .hasMatch())
                    << got->faults[i].toStdString();
            }
        }
        EXPECT_LE(handed - got->at.steadyMs, 100) << "the reading's moment is its last reply's";
    }
}

// A PLC slower than the time-out: the requests given up do not pile up at the PLC (the
// connection is renewed after a few in a row), and once it answers in time again the readings
// are whole again.
TEST_F(ModbusRead, TimeOutsDoNotPileUpAndAPlcThatSpeedsUpIsReadAgain)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    ASSERT_TRUE(plc.slow(1500));
    Poller::Link link = tcpLink(plc.port());
    link.timeoutMs = 300;
    Poller poller(link, Poller::RegistersOfSettings());
    std::optional<Reading> last;
    int readings = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        poller.poll([&](const Reading &r) {
            last = r;
            ++readings;
        });
    });
    tick.start(100);
    Wait::Until([] { return false; }, 3000);
    const RawModbusServer::Stats slow = plc.stats();
    EXPECT_LE(slow.maxPending, Poller::kFailuresToReconnect);
    EXPECT_GE(slow.connections, 2);
    // Past its silence the readings come every interval, without values.
    EXPECT_GE(readings, 15);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->link.isEmpty());
    ASSERT_TRUE(plc.slow(0));
    EXPECT_TRUE(Wait::Until([&] { return last && wholeReading(*last); }, 8000)) << FaultSummary(*last, {}).toStdString();
    tick.stop();
}

// A PLC or gateway that closes the connection after every reply: each request of a reading is
// asked on a connection made again, and every reading is whole.
TEST_F(ModbusRead, APlcThatHangsUpAfterEachReplyIsConnectedToAgainAndEveryReadingIsWhole)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    ASSERT_TRUE(plc.hangUp(true));
    const QString path = startRecording();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    for (int n = 0; n < 3; ++n) {
        const std::optional<Reading> r = readOnce(poller);
        ASSERT_TRUE(r);
        EXPECT_TRUE(wholeReading(*r)) << FaultSummary(*r, {}).toStdString();
        EXPECT_TRUE(r->notes.isEmpty()) << r->notes.join(u';').toStdString();
    }
    // Three requests a reading, each on a connection of its own.
    EXPECT_GE(plc.stats().connections, 9);
    EXPECT_EQ(fileRows(path), std::vector<std::vector<std::optional<double>>>(3, all()));
}

// An RTU line that carries more than the replies: noise before a reply and between frames, an
// echo of each request, another master's request and its unit's reply. Every reading is whole,
// the port is never closed for it, and the line is quiet for 3.5 characters before each request.
TEST_F(ModbusRead, AnRtuLineWithNoiseEchoesAndASecondMasterGivesEveryValue)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(startRtuPlc(pty, sets, QStringLiteral("modbus_raw_server.py")));
    Poller::Link link = Poller::LinkOfSettings();
    link.timeoutMs = 800;
    link.silenceMs = 5000;
    const QString path = startRecording();
    Poller poller(link, Poller::RegistersOfSettings());
    const char *noises[] = {"leading", "between", "echo", "master2"};
    for (const char *noise : noises) {
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("noise"), QString::fromLatin1(noise)));
        for (int n = 0; n < 3; ++n) {
            const std::optional<Reading> r = readOnce(poller);
            ASSERT_TRUE(r) << noise;
            EXPECT_TRUE(wholeReading(*r)) << noise << ": " << FaultSummary(*r, {}).toStdString();
            EXPECT_TRUE(r->notes.isEmpty()) << noise << ": " << r->notes.join(u';').toStdString();
        }
    }
    EXPECT_EQ(poller.connectionsMade(), 1);
    EXPECT_EQ(fileRows(path), std::vector<std::vector<std::optional<double>>>(12, all()));
    // 3.5 characters of 10 bits at 9600 baud, from the end of each reply to the next request.
    const QString stats = pty.simAnswer(QStringLiteral("stats"), QStringLiteral("STATS "));
    const qsizetype at = stats.indexOf(QStringLiteral("mingap_us="));
    ASSERT_GE(at, 0) << stats.toStdString();
    EXPECT_GE(stats.mid(at + 10).section(u' ', 0, 0).toInt(), 3646) << stats.toStdString();
}

// An RTU reply names no request: on a line where something else speaks for our unit, a frame of
// its unit, function and byte count may come that is no reply to the request in flight. A
// converter that sends each reply again 10 ms later, or a second master asking the same unit for
// other registers, never puts a value the device does not hold into a reading or the file: the
// read gives no value and the fault is named. Every poll started gives one reading.
TEST_F(ModbusRead, AnRtuFrameThatIsNoReplyToTheRequestNeverBecomesAValue)
{
    const struct {
        const char *knob, *value;
        int baud;
    } cases[] = {
        {"repeat", "10", 9600},
        {"noise", "master2same", 9600},
        {"noise", "master2same", 19200},
    };
    // Five requests of four registers each: every reply has the same unit, function and size.
    QStringList values;
    for (int i = 1; i <= 5; ++i) {
        gParameters[i].CommandString = QStringLiteral("HR %1 int64").arg(10 * i);
        gParameters[i].Gain = 1;
        gParameters[i].Offset = 0;
        gDisplayParameters[i] = gParameters[i];
        values << QStringLiteral("HR:%1=0,0,0,%2").arg(10 * i).arg(100 + i);
    }
    const QString path = startRecording();
    const QString named = QStringLiteral("more than one frame from unit 1 in one exchange (");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.knob) + " " + c.value + " at " + std::to_string(c.baud));
        PtyPair pty;
        ASSERT_TRUE(pty.start());
        ASSERT_TRUE(startRtuPlc(pty, values, QStringLiteral("modbus_raw_server.py"), c.baud));
        ASSERT_TRUE(pty.setSimKnob(QString::fromLatin1(c.knob), QString::fromLatin1(c.value)));
        Poller::Link link = Poller::LinkOfSettings();
        link.timeoutMs = 800;
        link.silenceMs = 20000;
        Poller poller(link, Poller::RegistersOfSettings());
        int polls = 0, skipped = 0, readings = 0, wrong = 0, given = 0, faultNamed = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++polls;
            const bool started = poller.poll([&](const Reading &r) {
                ++readings;
                for (int i = 0; i < 5; ++i) {
                    if (r.values[std::size_t(i)]) {
                        ++given;
                        wrong += *r.values[std::size_t(i)] == 101 + i ? 0 : 1;
                    } else if (r.faults[std::size_t(i)].startsWith(named)) {
                        ++faultNamed;
                    }
                }
                QString record = ReadingRecord(r, Clock::Now());
                Acquisition::ProcessDataComRecord(record, host);
                Clock::advanceMs(1000);
            });
            skipped += started ? 0 : 1;
        });
        // Once a sampling interval of 2 s: the five exchanges of a poll share the 9600-baud line
        // with the other master's. (A poll still out when the next is due, as on busy cores,
        // skips that one.)
        tick.start(2000);
        ASSERT_TRUE(Wait::Until([&] { return readings >= 6; }, 40000)) << readings;
        tick.stop();
        ASSERT_TRUE(Wait::Until([&] { return !poller.busy(); }, 10000));
        EXPECT_EQ(wrong, 0) << given << " values given";
        // A repeat is the reply again, and may leave every value right; the other master's reply
        // in each exchange leaves none.
        if (QLatin1String(c.value) == QLatin1String("master2same")) {
            EXPECT_GT(faultNamed, 0);
        }
        EXPECT_EQ(readings, polls - skipped) << polls << " polls, " << skipped << " skipped";
    }
    // Nothing the device does not hold reached the file either.
    int wrongInFile = 0;
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    for (db::Recordset rs = con.query(QStringLiteral("SELECT P1,P2,P3,P4,P5 FROM logData")); rs.next();)
        for (int j = 0; j < 5; ++j)
            wrongInFile += !rs.value(j).isNull() && rs.value(j).toDouble() != 101 + j ? 1 : 0;
    EXPECT_EQ(wrongInFile, 0);
}

// A converter on the RTU line sends every reply again. A register whose value does not change
// answers the next poll word for word as before: once the last reply's repeat has come, the same
// words are the reply, and no exchange waits out its time-out for them, wherever the repeat falls:
// a few ms after its reply, about when the next request and its reply go (1 s on), or now and then
// held up in the middle of the frame past the end of its reply's exchange. The converter sends each repeat
// even when the machine holds it up. Polled once a second with a time-out of three seconds, every
// poll gives its reading with the register's value. The cases come from a seed
// (KORA_RTU_REPEAT_SEED, printed); the named ones were found failing.
struct RepeatCase {
    QString delay;      // of the repeat after its reply, ms: "lo-hi"
    int splitAfter = 0; // every second repeat: this long after its reply (ms), its first bytes,
    int splitAt = 0;    // then a pause, then the rest; 0 bytes: none split
    int pauseMs = 0;
    QString text() const
    {
        QString t = QStringLiteral("repeat after %1 ms").arg(delay);
        if (splitAt > 0)
            t += QStringLiteral("; every second one after %1 ms, %2 bytes, then %3 ms later the rest").arg(splitAfter).arg(splitAt).arg(pauseMs);
        return t;
    }
};

TEST_F(ModbusRead, OnAnRtuLineThatRepeatsRepliesAnUnchangedValueCostsNoWait)
{
    std::vector<RepeatCase> cases = {
        {QStringLiteral("5-40")},
        // Seen under load: an exchange ended with six bytes of the reply's repeat in, and the
        // last came after it.
        {QStringLiteral("15-40"), 1, 6, 20},
    };
    const int seed = qEnvironmentVariableIsSet("KORA_RTU_REPEAT_SEED") ? qEnvironmentVariableIntValue("KORA_RTU_REPEAT_SEED")
                                                                       : int(QDateTime::currentSecsSinceEpoch() % 100000);
    std::printf("RTU repeat seed %d (KORA_RTU_REPEAT_SEED)\n", seed);
    std::mt19937 rng{quint32(seed)};
    const auto draw = [&rng](int lo, int hi) { return lo + int(rng() % quint32(hi - lo + 1)); };
    for (int k = 0; k < 3; ++k) {
        // Soon after its reply, or about when the next request and its reply go.
        const bool soon = draw(0, 1) == 0;
        const int lo = soon ? draw(1, 40) : draw(940, 1060);
        RepeatCase c{QStringLiteral("%1-%2").arg(lo).arg(draw(lo, soon ? 40 : 1060))};
        if (draw(0, 1) == 0) {
            // Begun within its reply's exchange, ended after it, before the next request.
            c.splitAfter = draw(1, 4);
            c.splitAt = draw(1, 6);
            c.pauseMs = draw(20, 500);
        }
        cases.push_back(c);
    }
    gNumberOfParameters = 1;
    gParameters[1].CommandString = QStringLiteral("HR 10 int16");
    for (const RepeatCase &c : cases) {
        SCOPED_TRACE(c.text().toStdString());
        PtyPair pty;
        ASSERT_TRUE(pty.start());
        ASSERT_TRUE(startRtuPlc(pty, {QStringLiteral("HR:10=321")}, QStringLiteral("modbus_raw_server.py")));
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("paced"), QStringLiteral("1")));
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("held"), QStringLiteral("1")));
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("split"), QStringLiteral("%1:%2:%3").arg(c.splitAfter).arg(c.splitAt).arg(c.pauseMs)));
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("repeat"), c.delay));
        Poller::Link link = Poller::LinkOfSettings();
        link.timeoutMs = 3000;
        link.silenceMs = 20000;
        Poller poller(link, Poller::RegistersOfSettings());
        int polls = 0, skipped = 0, readings = 0, right = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++polls;
            const bool started = poller.poll([&](const Reading &r) {
                ++readings;
                right += r.values[0] == std::optional<double>(321) ? 1 : 0;
            });
            skipped += started ? 0 : 1;
        });
        tick.start(1000);
        ASSERT_TRUE(Wait::Until([&] { return readings >= 5; }, 40000)) << readings;
        tick.stop();
        ASSERT_TRUE(Wait::Until([&] { return !poller.busy(); }, 10000));
        EXPECT_EQ(poller.timeOutsWaited(), 0) << "exchanges that waited out their time out, in " << polls << " polls";
        EXPECT_EQ(readings, polls - skipped) << polls << " polls, " << skipped << " skipped";
        EXPECT_EQ(right, readings);
    }
}

// An RTU line from a unit that repeats its replies after delays drawn at random, sends noise or
// shares the line with a second master, at 9600, 19200 and 115200 baud, with every byte passed at
// the end of its character time. Five requests of the same size, each register but one holding a
// value of its own: a reply taken for another request's gives a value the unit does not hold there.
// The rule: no value but the register's own, and every read left without one says why. The
// cases come from seeds (KORA_RTU_SEEDS rounds from KORA_RTU_SEED, printed); the named cases are
// seeds or knobs once found failing.
struct RtuLineCase {
    int baud = 9600;
    QString knob, value; // empty knob: a clean line
    bool paced = true;
    int seed = 0;
};

std::string rtuCaseText(const RtuLineCase &c)
{
    return QStringLiteral("seed %1: %2 baud, %3 %4%5")
        .arg(c.seed)
        .arg(c.baud)
        .arg(c.knob.isEmpty() ? QStringLiteral("clean") : c.knob, c.value, c.paced ? QStringLiteral(", paced") : QString())
        .toStdString();
}

RtuLineCase rtuCaseOfSeed(int seed)
{
    std::mt19937 rng{quint32(seed)};
    const int bauds[] = {9600, 19200, 115200};
    RtuLineCase c;
    c.seed = seed;
    c.baud = bauds[rng() % 3];
    c.paced = rng() % 4 != 0;
    switch (rng() % 4) {
    case 0:
    case 1: {
        const int lo = int(rng() % 51);
        const int hi = lo + int(rng() % (51 - lo));
        c.knob = QStringLiteral("repeat");
        c.value = QStringLiteral("%1-%2").arg(std::max(1, lo)).arg(std::max(1, hi));
        break;
    }
    case 2: {
        const char *kinds[] = {"leading", "between", "echo", "master2"};
        c.knob = QStringLiteral("noise");
        c.value = QString::fromLatin1(kinds[rng() % 4]);
        break;
    }
    default:
        c.knob = QStringLiteral("noise");
        c.value = QStringLiteral("master2same");
        break;
    }
    return c;
}

TEST_F(ModbusRead, OnAnRtuLineThatRepeatsOrIsSharedEveryValueIsTheRegistersOwn)
{
    // The last register holds the same words as the first: a reply word for word the same may be
    // the reply.
    const char *texts[] = {"HR 0 int32 AB", "HR 10 float32 AB", "HR 20 int32 AB", "HR 30 float32 AB", "HR 40 int32 AB"};
    const double held[] = {70000, 12.5, -5, 1520.25, 70000};
    QStringList values;
    for (int i = 1; i <= 5; ++i) {
        gParameters[i].CommandString = QString::fromLatin1(texts[i - 1]);
        gParameters[i].Gain = 1;
        gParameters[i].Offset = 0;
        gDisplayParameters[i] = gParameters[i];
        const double v = held[i - 1];
        const quint32 bits = i % 2 == 0 ? std::bit_cast<quint32>(float(v)) : quint32(qint32(v));
        values << QStringLiteral("HR:%1=%2,%3").arg(10 * (i - 1)).arg(bits >> 16).arg(bits & 0xFFFF);
    }
    std::vector<RtuLineCase> cases = {
        // Found failing: the repeat of a poll's first reply taken for the next request's.
        {19200, QStringLiteral("repeat"), QStringLiteral("10-30"), true, -1},
        {9600, QStringLiteral("repeat"), QStringLiteral("20-30"), true, -2},
        {115200, QStringLiteral("repeat"), QStringLiteral("1-5"), true, -3},
        {9600, QString(), QString(), true, -4},
        {115200, QString(), QString(), false, -5},
    };
    const int first = qEnvironmentVariableIsSet("KORA_RTU_SEED") ? qEnvironmentVariableIntValue("KORA_RTU_SEED") : int(QDateTime::currentSecsSinceEpoch() % 100000);
    const int rounds = qEnvironmentVariableIsSet("KORA_RTU_SEEDS") ? qEnvironmentVariableIntValue("KORA_RTU_SEEDS") : 6;
    std::printf("RTU line seeds %d..%d (KORA_RTU_SEED, KORA_RTU_SEEDS)\n", first, first + rounds - 1);
    for (int s = first; s < first + rounds; ++s)
        cases.push_back(rtuCaseOfSeed(s));
    int givenInAll = 0;
    for (const RtuLineCase &c : cases) {
        SCOPED_TRACE(rtuCaseText(c));
        PtyPair pty;
        ASSERT_TRUE(pty.start());
        ASSERT_TRUE(startRtuPlc(pty, values, QStringLiteral("modbus_raw_server.py"), c.baud, c.seed));
        ASSERT_TRUE(pty.setSimKnob(QStringLiteral("paced"), c.paced ? QStringLiteral("1") : QStringLiteral("0")));
        if (!c.knob.isEmpty()) {
            ASSERT_TRUE(pty.setSimKnob(c.knob, c.value));
        }
        Poller::Link link = Poller::LinkOfSettings();
        // A clean line is held to every value: its time out leaves room for a simulator that a
        // busy machine holds up. (A unit that answers is never waited on for its time out.)
        link.timeoutMs = c.knob.isEmpty() ? 2000 : 400;
        link.silenceMs = 20000;
        Poller poller(link, Poller::RegistersOfSettings());
        int readings = 0, wrong = 0, given = 0, unsaid = 0;
        QStringList wrongSeen;
        const auto take = [&](const Reading &r) {
            ++readings;
            for (std::size_t i = 0; i < 5; ++i) {
                if (r.values[i]) {
                    ++given;
                    if (*r.values[i] != held[i]) {
                        ++wrong;
                        wrongSeen << QStringLiteral("P%1=%2").arg(i + 1).arg(*r.values[i], 0, 'g', 9);
                    }
                } else if (r.faults[i].isEmpty()) {
                    ++unsaid;
                }
            }
        };
        // Poll after poll, as fast as the line allows.
        const int polls = 8;
        for (int n = 0; n < polls; ++n) {
            const int before = readings;
            ASSERT_TRUE(Wait::Until([&] { return poller.poll(take); }, 5000));
            ASSERT_TRUE(Wait::Until([&] { return readings > before; }, 10000)) << "poll " << n;
        }
        std::printf("%s: %d of %d values given\n", rtuCaseText(c).c_str(), given, 5 * polls);
        std::fflush(stdout);
        EXPECT_EQ(wrong, 0) << given << " values given: " << wrongSeen.join(u' ').toStdString();
        EXPECT_EQ(unsaid, 0);
        if (c.knob.isEmpty()) {
            EXPECT_EQ(given, 5 * polls);
        }
        givenInAll += given;
    }
    // A reader that gives no value at all would keep the rule too.
    EXPECT_GT(givenInAll, 0);
}

// The unit on the far end of a pty pair, played frame by frame: each request it reads is answered
// by the frames the script gives for it (the words of a read reply of unit 1), each so many ms
// after the request came, in order.
class ScriptedRtuUnit {
public:
    struct Frame {
        int afterMs;
        std::vector<quint16> words;
    };
    // The request's number (from 0) and the first address it asks.
    using Script = std::function<std::vector<Frame>(int request, int address)>;

    ScriptedRtuUnit(const QString &path, Script script) : m_script(std::move(script))
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            m_notice = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notice.get(), &QSocketNotifier::activated, [this] { readable(); });
        }
    }
    ~ScriptedRtuUnit()
    {
        m_notice.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool opened() const { return m_fd >= 0; }
    int requests() const { return m_requests; }

    static QByteArray reply(const std::vector<quint16> &words)
    {
        QByteArray b;
        b.append(char(1));
        b.append(char(3));
        b.append(char(2 * words.size()));
        for (quint16 w : words) {
            b.append(char(w >> 8));
            b.append(char(w & 0xFF));
        }
        return withCrc(b);
    }

private:
    void readable()
    {
        char buf[256];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            m_in.append(buf, qsizetype(n));
        while (m_in.size() >= 8) {
            const int address = quint8(m_in[2]) << 8 | quint8(m_in[3]);
            m_in.remove(0, 8);
            for (const Frame &f : m_script(m_requests, address)) {
                const QByteArray bytes = reply(f.words);
                QTimer::singleShot(f.afterMs, Qt::PreciseTimer, &m_timers, [this, bytes] {
                    [[maybe_unused]] const ssize_t w = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
                });
            }
            ++m_requests;
        }
    }

    Script m_script;
    QObject m_timers; // frames still due go with the unit
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notice;
    QByteArray m_in;
    int m_requests = 0;
};

// On a line that repeats frames, the last reply's repeat may come late, inside the next exchange,
// where the same words could as well be that request's reply. Two registers of one request shape:
// polls show the line repeating until the poller has seen it; in the next, the first register's
// reply is taken, then the unit does as the case says for the second. A reply that cannot be told
// from the last one again gives no value and says why; the same words told apart (by their own
// repeat, or after the last one's repeat) and other words are given.
TEST_F(ModbusRead, AnRtuFrameThatMayBeTheLastReplyRepeatedLateIsNoValue)
{
    using F = ScriptedRtuUnit::Frame;
    const std::vector<quint16> eleven{0, 11}, other{0, 22};
    struct Case {
        const char *what;
        std::vector<quint16> second;            // the second register's words
        std::vector<F> first, reply;            // the second poll's frames for each request
        std::optional<double> want;             // the second register's value
    };
    // Where the second register has no value, neither has the first: a time out waited, or a
    // second reply, leaves the value read before it in doubt too.
    const Case cases[] = {
        {"the first reply again and nothing else: the unit did not answer", other, {{3, eleven}}, {{5, eleven}}, std::nullopt},
        {"the same words and nothing else: reply or repeat, cannot be told", eleven, {{3, eleven}}, {{3, eleven}}, std::nullopt},
        {"the first reply again, then the reply", other, {{3, eleven}}, {{5, eleven}, {8, other}}, std::nullopt},
        {"its own words", other, {{3, eleven}}, {{3, other}}, 22},
        {"the same words and their repeat", eleven, {{3, eleven}}, {{3, eleven}, {4, eleven}}, 11},
        {"the same words after the first reply's repeat", eleven, {{3, eleven}, {4, eleven}}, {{3, eleven}}, 11},
    };
    gNumberOfParameters = 2;
    gParameters[1].CommandString = QStringLiteral("HR 0 int32 AB");
    gParameters[2].CommandString = QStringLiteral("HR 10 int32 AB");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        ASSERT_TRUE(pty.start());
        useRtuLine(pty, 115200);
        // Polls with each reply repeated at once until the poller has seen the line repeat (a
        // starved first poll may not), then the case's poll.
        int caseFrom = -1;
        ScriptedRtuUnit unit(pty.deviceEnd(), [&](int request, int address) -> std::vector<F> {
            if (caseFrom < 0) {
                const std::vector<quint16> &words = address == 0 ? eleven : c.second;
                return {{3, words}, {4, words}};
            }
            switch (request - caseFrom) {
            case 0:
                return c.first;
            case 1:
                return c.reply;
            default:
                return {};
            }
        });
        ASSERT_TRUE(unit.opened());
        Poller::Link link = Poller::LinkOfSettings();
        link.timeoutMs = 300;
        link.silenceMs = 20000;
        Poller poller(link, Poller::RegistersOfSettings());
        std::vector<Reading> got;
        const auto pollOnce = [&] {
            const std::size_t before = got.size();
            return poller.poll([&](const Reading &r) { got.push_back(r); }) && Wait::Until([&] { return got.size() > before; }, 5000) &&
                   Wait::Until([&] { return !poller.busy(); }, 5000);
        };
        for (int n = 0; n < 10 && !poller.lineRepeats(); ++n) {
            ASSERT_TRUE(pollOnce());
            for (std::size_t p = 0; p < 2; ++p) {
                EXPECT_TRUE(!got.back().values[p] || *got.back().values[p] == (p == 0 ? 11 : c.second[1]));
            }
        }
        ASSERT_TRUE(poller.lineRepeats());
        caseFrom = unit.requests();
        ASSERT_TRUE(pollOnce());
        const Reading &r = got.back();
        EXPECT_EQ(r.values[0], c.want ? std::optional<double>(11) : std::nullopt) << r.faults[0].toStdString();
        EXPECT_EQ(r.values[1], c.want) << r.faults[1].toStdString();
        for (std::size_t p = 0; p < 2; ++p) {
            if (!r.values[p]) {
                EXPECT_FALSE(r.faults[p].isEmpty()) << "P" << p + 1;
            }
        }
        if (!c.want) {
            EXPECT_TRUE(r.faults[1].contains(QStringLiteral("no value is taken"))) << r.faults[1].toStdString();
        }
    }
}

// A unit that answers some requests late, past the time out but within the time a late reply is
// waited for, behind a converter that repeats every frame 10-30 ms after it: late replies and
// repeats fall into the exchanges of other requests of the same size, the words of one register
// also another's. Once the poller has seen the line repeat (polls answered at once until then), no
// value but the register's own is given, and every read without one says why. The rounds come
// from seeds (KORA_RTU_LATE_SEED, printed).
TEST_F(ModbusRead, AnRtuUnitThatAnswersLateBehindARepeaterGivesNoValueButItsOwn)
{
    using F = ScriptedRtuUnit::Frame;
    const quint16 held[] = {11, 12, 13, 14, 11};
    gNumberOfParameters = 5;
    for (int i = 1; i <= 5; ++i) {
        gParameters[i].CommandString = QStringLiteral("HR %1 int32 AB").arg(10 * (i - 1));
        gParameters[i].Gain = 1;
        gParameters[i].Offset = 0;
        gDisplayParameters[i] = gParameters[i];
    }
    const int first = qEnvironmentVariableIsSet("KORA_RTU_LATE_SEED") ? qEnvironmentVariableIntValue("KORA_RTU_LATE_SEED")
                                                                      : int(QDateTime::currentSecsSinceEpoch() % 100000);
    std::printf("RTU late-reply seeds %d..%d (KORA_RTU_LATE_SEED)\n", first, first + 2);
    int givenInAll = 0;
    for (int seed = first; seed < first + 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng{quint32(seed)};
        const auto draw = [&rng](int lo, int hi) { return lo + int(rng() % quint32(hi - lo + 1)); };
        PtyPair pty;
        ASSERT_TRUE(pty.start());
        useRtuLine(pty, 19200);
        // At 19200 baud a request and its reply take 9 ms on the line. One reply in five comes
        // 420-650 ms after its request, with the time out at 400 ms.
        // Until the poller has seen the line repeat, each reply comes at once and again 1 ms on.
        bool warm = false;
        ScriptedRtuUnit unit(pty.deviceEnd(), [&](int, int address) -> std::vector<F> {
            const std::vector<quint16> words{0, held[std::size_t(std::clamp(address / 10, 0, 4))]};
            if (!warm)
                return {{10, words}, {11, words}};
            const int after = draw(1, 5) == 1 ? draw(420, 650) : draw(10, 14);
            return {{after, words}, {after + draw(10, 30), words}};
        });
        ASSERT_TRUE(unit.opened());
        Poller::Link link = Poller::LinkOfSettings();
        link.timeoutMs = 400;
        link.silenceMs = 20000;
        Poller poller(link, Poller::RegistersOfSettings());
        for (int n = 0; n < 10 && !poller.lineRepeats(); ++n) {
            bool done = false;
            ASSERT_TRUE(Wait::Until([&] { return poller.poll([&](const Reading &) { done = true; }); }, 5000));
            ASSERT_TRUE(Wait::Until([&] { return done && !poller.busy(); }, 10000));
        }
        ASSERT_TRUE(poller.lineRepeats());
        warm = true;
        int given = 0;
        QStringList wrong, unsaid;
        for (int n = 0; n < 8; ++n) {
            bool done = false;
            const auto take = [&](const Reading &r) {
                done = true;
                for (std::size_t i = 0; i < 5; ++i) {
                    if (r.values[i] && *r.values[i] != held[i])
                        wrong << QStringLiteral("poll %1: P%2=%3").arg(n).arg(i + 1).arg(*r.values[i]);
                    else if (!r.values[i] && r.faults[i].isEmpty())
                        unsaid << QStringLiteral("poll %1: P%2").arg(n).arg(i + 1);
                    given += r.values[i] ? 1 : 0;
                }
            };
            ASSERT_TRUE(Wait::Until([&] { return poller.poll(take); }, 5000));
            ASSERT_TRUE(Wait::Until([&] { return done; }, 10000)) << "poll " << n;
        }
        std::printf("seed %d: %d of 40 values given\n", seed, given);
        std::fflush(stdout);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(unsaid.isEmpty()) << unsaid.join(QStringLiteral(", ")).toStdString();
        givenInAll += given;
    }
    // A reader that gives no value at all would keep the rule too.
    EXPECT_GT(givenInAll, 0);
}

// A gateway with a unit behind it that never answers (unit 3), between two that do (units 1 and
// 2, each a register holding the time of its reply). Once the silent unit has cost one reading,
// it is asked less often and behind the readings: no poll is skipped for it, and no value given
// is older than a read takes. When it answers again, it is read again.
TEST_F(ModbusRead, AUnitBehindAGatewayThatNeverAnswersHoldsTheOthersBackNoLonger)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets + QStringList{QStringLiteral("HR:20=77")}));
    ASSERT_TRUE(plc.clock(50));
    ASSERT_TRUE(plc.mute(3, true));
    gParameters[1].CommandString = QStringLiteral("HR 50 uint32 AB");
    gParameters[2].CommandString = QStringLiteral("HR 50 uint32 AB unit 2");
    gParameters[3].CommandString = QStringLiteral("HR 20 int16 unit 3");
    Poller::Link link = tcpLink(plc.port());
    link.timeoutMs = 450;
    link.silenceMs = 10000;
    Poller poller(link, Poller::RegistersOfSettings());
    const quint32 readAge = quint32(link.timeoutMs / 2);
    int ticks = 0, skipped = 0, readings = 0, withoutClock = 0, tooOld = 0;
    std::optional<Reading> last;
    const auto take = [&](const Reading &r) {
        QElapsedTimer clock;
        clock.start();
        const quint32 now = quint32(clock.msecsSinceReference());
        ++readings;
        last = r;
        for (std::size_t p : {0u, 1u}) {
            if (!r.values[p]) {
                ++withoutClock;
                continue;
            }
            if (now - quint32(qint64(*r.values[p])) > readAge)
                ++tooOld;
        }
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        skipped += poller.poll(take) ? 0 : 1;
    });
    tick.start(150);
    ASSERT_TRUE(Wait::Until([&] { return readings >= 16; }, 20000));
    tick.stop();
    // The first poll waited for unit 3 (three ticks, a fourth on a loaded machine): the values
    // read before that wait were too old to give. Waiting for it in every poll skips two ticks of
    // every three.
    EXPECT_LE(skipped, 5) << ticks << " ticks";
    EXPECT_EQ(tooOld, 0);
    EXPECT_LE(withoutClock, 2);
    EXPECT_LE(plc.stats().muted, 6);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->faults[2].startsWith(QStringLiteral("unit 3 has given no answer since "))) << last->faults[2].toStdString();
    EXPECT_TRUE(last->values[3] && last->values[4]);
    // Unit 3 back.
    ASSERT_TRUE(plc.mute(3, false));
    QObject::disconnect(&tick, nullptr, nullptr, nullptr);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        poller.poll([&](const Reading &r) { last = r; });
    });
    tick.start(150);
    EXPECT_TRUE(Wait::Until([&] { return last->values[2] == std::optional<double>(77); }, 10000))
        << last->faults[2].toStdString();
    tick.stop();
}

// A device that answers every request, but wrongly, is named by its last fault past the silence
// time too: it is not silent.
TEST_F(ModbusRead, PastTheSilenceTimeADeviceThatAnswersWronglyIsNamedByItsLastFault)
{
    RawModbusServer plc;
    ASSERT_TRUE(plc.start(sets));
    const struct {
        const char *fault;
        int slowMs; // each reply this late, past the time-out
        const char *named;
    } cases[] = {
        {"protocol1", 0, "protocol id 1 in the reply"},
        {"garbage", 0, "protocol id 12851 in the reply"},
        {"leading", 0, "protocol id 7 in the reply"},
        {"none", 450, "a late or repeated reply (transaction "},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(plc.fault(QString::fromLatin1(c.fault), -1));
        ASSERT_TRUE(plc.slow(c.slowMs));
        Poller::Link link = tcpLink(plc.port());
        link.timeoutMs = 300;
        link.silenceMs = 700;
        Poller poller(link, Poller::RegistersOfSettings());
        QString past;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const bool silent = poller.silent();
            poller.poll([&past, silent](const Reading &r) {
                if (silent)
                    past = FaultSummary(r, {});
            });
        });
        tick.start(100);
        EXPECT_TRUE(Wait::Until([&] { return !past.isEmpty(); }, 5000)) << c.fault;
        tick.stop();
        EXPECT_TRUE(past.contains(QString::fromLatin1(c.named))) << c.fault << ": " << past.toStdString();
        EXPECT_FALSE(past.contains(QStringLiteral("no answer from"))) << c.fault << ": " << past.toStdString();
    }
    ASSERT_TRUE(plc.slow(0));
}

// A reply refused for one register splits the request: its neighbours come, the refused one is
// named with its register and asked alone from then on.
TEST_F(ModbusRead, ARefusedRegisterCostsItsNeighboursNothing)
{
    ModbusServer plc;
    ASSERT_TRUE(plc.start(sets + QStringList{QStringLiteral("HR:198=7,9")}));
    gParameters[1].CommandString = QStringLiteral("HR 198 int16");
    gParameters[2].CommandString = QStringLiteral("HR 199 uint16");
    gParameters[3].CommandString = QStringLiteral("HR 200 uint16"); // beyond the server's table
    const QString path = startRecording();
    Poller poller(tcpLink(plc.port()), Poller::RegistersOfSettings());
    const QStringList names{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"), QStringLiteral("P5")};
    for (int n = 0; n < 2; ++n) {
        const std::optional<Reading> r = readOnce(poller);
        ASSERT_TRUE(r);
        EXPECT_EQ(FaultSummary(*r, names), QStringLiteral("Modbus, no value: P3: illegal data address at HR 200 uint16"));
    }
    // The first reading: 198..200 refused, each asked alone, then the input register and the
    // coil; the second: 198..199 together and 200 alone.
    EXPECT_EQ(plc.requests(), 6 + 4);
    using V = std::optional<double>;
    const std::vector<V> row = {V(7), V(9), std::nullopt, V(160), V(1)};
    EXPECT_EQ(fileRows(path), (std::vector<std::vector<V>>{row, row}));
}

// A formula over a value that did not come has no value either, without an error box; the next
// reading with the value works it out again.
TEST_F(ProcessorTest, AFormulaOverAMissingModbusValueHasNoneAndAsksNothing)
{
    configure(1);
    gProtocol = ProtocolName::ModbusTcp;
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("{p1}*2");
    gDisplayParameterCount = 2;
    gDisplayParameters[2] = gDisplayParameters[1];
    gDisplayParameters[2].name = QStringLiteral("Twice");
    const QString file = startRecording();
    feed(QStringLiteral("10:00:00,,\r\n"));
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_TRUE(std::isnan(gValues[2])) << gValues[2];
    feed(QStringLiteral("10:00:01,4,\r\n"));
    EXPECT_EQ(gValues[2], 8.0f);
    dbase::CloseLogTable();
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM logData WHERE P1 IS NULL")).toInt(), 1);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT count(*) FROM logData WHERE P1 = 4")).toInt(), 1);
}

} // namespace
