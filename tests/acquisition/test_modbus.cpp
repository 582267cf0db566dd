// A PLC over Modbus as a source: the register texts, how registers share requests, how words turn
// into values, and real readings from a Modbus server (tests/sim/modbus_server.py) over TCP and over
// a pty pair for RTU, into the data file value for value, with the faults a PLC link sees.

#include "processorfixture.h"
#include "modbussim.h"
#include "ptypair.h"

#include "acquisition/modbusread.h"
#include "platform/wait.h"

#include <QModbusClient>

#include <bit>
#include <cmath>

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
    // The link is made again at the next poll; a poll may still meet the old connection's end.
    bool back = false;
    for (int k = 0; k < 5 && !back; ++k) {
        r = readOnce(poller);
        ASSERT_TRUE(r);
        back = std::all_of(r->faults.begin(), r->faults.end(), [](const QString &f) { return f.isEmpty(); });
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
    EXPECT_EQ(r->faults[2], QStringLiteral("illegal data address"));
    EXPECT_EQ(FaultSummary(*r, names), QStringLiteral("Modbus, no value: P3: illegal data address"));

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
    Wait::Until([&] { return poller.client()->state() == QModbusDevice::UnconnectedState; }, 5000);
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

TEST_F(ModbusRead, RtuOverAPtyPairValueForValueAndATimeOut)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("modbus_server.py"), [&] {
        QStringList a;
        for (const QString &s : sets)
            a << QStringLiteral("--set") << s;
        return a;
    }()));
    pty.mapPort(3);
    gProtocol = ProtocolName::ModbusRtu;
    gPortNumber = 3;
    gBaudRate = 9600;
    gParity = QStringLiteral("N");
    gDataBits = 8;
    gStopBits = QStringLiteral("1");
    gModbusUnitId = 1;
    // Parameter 3 beyond the server's table: the exception over the serial line too.
    gParameters[3].CommandString = QStringLiteral("HR 199 int32 AB");
    Poller::Link link = Poller::LinkOfSettings();
    EXPECT_TRUE(link.rtu);
    link.timeoutMs = 800;
    const QString path = startRecording();
    Poller poller(link, Poller::RegistersOfSettings());
    std::optional<Reading> r = readOnce(poller);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faults[2], QStringLiteral("illegal data address"));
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
