// Lines that a device sends when it has them, each with its own date and time: framed by the
// port's serial road on a real serial line, the lines of one read a batch, drawn, tested and
// recorded in order.

#include "processorfixture.h"

#include "acquisition/intermittentrecords.h"
#include "acquisition/serialroad.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"

#include <cfloat>
#include <cmath>

using namespace testing_kora;

namespace {

constexpr std::int32_t kButtonFace = std::int32_t(0x8000000F);
constexpr std::int32_t kWhite = 0xFFFFFF;

class IntermittentTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        gProtocol = ProtocolName::Intermittent;
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r");
        gSamplingRate = 1.0 / 86400.0;
        // Value labels that show a caption, as the graph window's do.
        GraphWindows::Hooks h;
        h.writeValuesToLabels = [this](int slot, int p, double v) { calls.push_back({"label", slot, double(p), v}); };
        h.plotValue = [this](int slot, double t1, double t2, double v1, double v2, double, double, std::int32_t, bool) {
            calls.push_back({"plot", slot, t1, t2, v1, v2});
        };
        h.pictureUpdate = [this](int slot, double from, double to) { calls.push_back({"page", slot, from, to}); };
        h.valueLabelBackColor = [this](int slot, int curve) { return labelColour[{slot, curve}]; };
        h.setValueLabelBackColor = [this](int slot, int curve, std::int32_t c) { labelColour[{slot, curve}] = c; };
        h.valueLabelCaption = [this](int, int) { return caption; };
        GraphWindows::Install(std::move(h));
        groupAndLoad();

        QObject::connect(&road, &Acquisition::SerialRoad::LinesReady, [this](const std::vector<Acquisition::SerialRoad::Line> &lines) {
            Acquisition::IntermittentLines(lines, host);
            batches.push_back(gIntermittentCount);
        });
        openRoad();
    }
    void TearDown() override
    {
        road.Close();
        pty.stop();
        ProcessorTest::TearDown();
    }
    // The port taken afresh on the serial settings of the moment.
    void openRoad()
    {
        gPortNumber = 1;
        gBaudRate = 9600;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        road.Open(Acquisition::SerialRoad::OfSettings());
    }
    // The device sends; returns once everything has been read and the lines it ended handled.
    bool send(const QByteArray &bytes) { return pty.deliverToProgram(bytes); }
    // The device sends the start of a line and stops: the line is cut once it has waited its time.
    bool sendCut(const QByteArray &bytes) { return send(bytes) && Wait::Until([&] { return road.lineCut(); }, 5000); }
    std::vector<double> labelValues(int parameter) const
    {
        std::vector<double> out;
        for (const GraphCall &c : callsOf("label"))
            if (int(c.a) == parameter)
                out.push_back(c.b);
        return out;
    }

    // The device end to a simulated instrument (line_sim.py) with these options.
    bool startInstrument(const QStringList &options)
    {
        return pty.startSimulator(QStringLiteral("line_sim.py"), QStringList{QStringLiteral("--family"), QStringLiteral("any")} + options);
    }

    PtyPair pty;
    Acquisition::SerialRoad road;
    std::vector<int> batches;
    QString caption;
};

} // namespace

TEST_F(IntermittentTest, BatchIsDrawnInOrderAtTheTimesTheLinesCarry)
{
    const QString path = startRecording();
    ASSERT_TRUE(send("13-Dec-2025 08:15:30,1.5,2\r13-Dec-2025 08:15:31,3.5,4\r"));
    ASSERT_FALSE(batches.empty());
    // Both lines arrived in one write, so they were one batch (some systems split a write:
    // then every batch still holds whole lines).
    int lines = 0;
    for (int n : batches)
        lines += n;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(labelValues(1), (std::vector<double>{1.5, 3.5}));
    EXPECT_EQ(labelValues(2), (std::vector<double>{2, 4}));
    EXPECT_DOUBLE_EQ(gReadingTime, vb::DateSerial(2025, 12, 13) + vb::TimeSerial(8, 15, 31));
    EXPECT_DOUBLE_EQ(gFileStartTime, vb::DateSerial(2025, 12, 13) + vb::TimeSerial(8, 15, 0));
    EXPECT_EQ(host.panels[4], QStringLiteral("08:15:31"));
    // Rows are appended while recording is on.
    EXPECT_EQ(rows(path), (std::vector<std::vector<double>>{{1.5, 2}, {3.5, 4}}));

    // A later line is a batch of its own.
    batches.clear();
    ASSERT_TRUE(send("13-Dec-2025 08:16:02,5,6\r"));
    EXPECT_EQ(batches, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(gFileStartTime, vb::DateSerial(2025, 12, 13) + vb::TimeSerial(8, 16, 0));
    EXPECT_EQ(rows(path).size(), 3u);
}

TEST_F(IntermittentTest, AlarmsBlinkTheLabelAndShowOnlyTheButton)
{
    gDisplayParameters[1].loweralarm = QStringLiteral("10");
    gDisplayParameters[1].upperalarm = QStringLiteral("50");
    const struct {
        const char *value;
        bool alarm;
    } cases[] = {{"5", true}, {"60", true}, {"7", true}, {"20", false}};
    std::int32_t colour = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(send(QByteArray("13-Dec-2025 08:15:30,") + c.value + ",1\r"));
        EXPECT_EQ(bool(gAlarmOn[1]), c.alarm);
        const std::int32_t now = labelColour[{1, 1}];
        if (c.alarm) {
            // The label changes colour on every line in alarm.
            EXPECT_NE(now, colour);
            EXPECT_TRUE(now == kButtonFace || now == kWhite);
        } else {
            EXPECT_EQ(now, kWhite);
        }
        colour = now;
        EXPECT_EQ(host.alarmsShown, c.alarm);
    }
    EXPECT_EQ(host.beeps, 0);
}

TEST_F(IntermittentTest, LinkedParameterTakesItsLabelsValue)
{
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("Linked Parameter");
    gFormulaParameters.ReDim(0, 1);
    ParameterDefinition linked = gDisplayParameters[1];
    linked.name = QStringLiteral("L");
    gDisplayParameters[3] = linked;
    gDisplayParameterCount = 3;
    groupAndLoad();
    caption = QStringLiteral("12.5");
    ASSERT_TRUE(send("13-Dec-2025 08:15:30,1,2\r"));
    EXPECT_FLOAT_EQ(gValues[3], 12.5f);
}

TEST_F(IntermittentTest, RollOverWithoutANameMakesTheNumberTheName)
{
    gRecordFile.clear();
    gRecordGraphStartTime = 0;
    ASSERT_TRUE(send("13-Dec-2025 08:15:30,1,2\r"));
    EXPECT_EQ(gRecordFile, QStringLiteral("001"));
    EXPECT_EQ(host.panels[2], QStringLiteral("Current File: 001"));
}

TEST_F(IntermittentTest, LineCutOffInTheMiddleDoesNotHoldTheProgram)
{
    // The rest of the line is given a little while; what came waits for it, and nothing is drawn.
    ASSERT_TRUE(sendCut("13-Dec-2025 08:15:30,1"));
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(callsOf("label").empty());
    // The rest of a line that only came slowly makes it whole; the rest of a line the device broke
    // off ends a fragment, set aside and said. The next whole line is read as it comes, in the same
    // batch or the next.
    struct Case {
        const char *tail, *next;
        std::vector<double> labels; // of parameter 1, since the case began
        int fragments;
    };
    const Case cases[] = {{",2\r", "13-Dec-2025 08:15:31,3,4\r", {1, 3}, 0},
                          {"\r13-Dec-2025 08:15:32,5,6\r", nullptr, {5}, 1},
                          {"13-Dec-2025 08:15:33,7,8\r", nullptr, {7}, 2}};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        if (k > 0) {
            ASSERT_TRUE(sendCut("13-Dec-2025 08:15:3"));
        }
        calls.clear();
        ASSERT_TRUE(send(cases[k].tail));
        if (cases[k].next) {
            ASSERT_TRUE(send(cases[k].next));
        }
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
        EXPECT_EQ(labelValues(1), cases[k].labels);
        if (cases[k].fragments > 0) {
            EXPECT_TRUE(host.links.contains(QStringLiteral("%1 lines cut off").arg(cases[k].fragments))) << host.links.toStdString();
        }
    }
}

// CR, LF and CR LF each end a line whichever the terminator set; an empty line is none. A line the
// device broke off and the next line right after it: the next line is read, the fragment set
// aside and said.
TEST_F(IntermittentTest, EveryLineEndEndsALineAndAFragmentCostsNotTheNextLine)
{
    const struct {
        const char *terminator;
        const char *sent;
        std::vector<double> labels;
        int fragments;
    } cases[] = {
        {"\r", "13-Dec-2025 08:15:30,1,2\r\n13-Dec-2025 08:15:31,3,4\n13-Dec-2025 08:15:32,5,6\r", {1, 3, 5}, 0},
        {"\n", "13-Dec-2025 08:15:30,1,2\r13-Dec-2025 08:15:31,3,4\n\r\n13-Dec-2025 08:15:32,5,6\r\n", {1, 3, 5}, 0},
        {"\r", "13-Dec-2025 08:15:30,1.13-Dec-2025 08:15:31,3,4\r", {3}, 1},
        {"\n", "13-Dec-2025 08:13-Dec-2025 08:15:31,3,4\n", {3}, 1},
    };
    int fragments = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        gTerminator = QString::fromLatin1(c.terminator);
        openRoad();
        calls.clear();
        ASSERT_TRUE(send(c.sent));
        EXPECT_EQ(labelValues(1), c.labels);
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
        fragments += c.fragments;
        if (fragments > 0) {
            EXPECT_TRUE(host.links.contains(QStringLiteral("%1 lines cut off").arg(fragments))) << host.links.toStdString();
        }
    }
}

// A port opened afresh after a cut line reads its first line: nothing of the cut line is left.
TEST_F(IntermittentTest, PortOpenedAfreshReadsItsFirstLine)
{
    ASSERT_TRUE(sendCut("13-Dec-2025 08:15:30,1"));
    EXPECT_TRUE(callsOf("label").empty());
    road.Close();
    openRoad();
    ASSERT_TRUE(send("13-Dec-2025 08:15:31,7,8\r"));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
    ASSERT_FALSE(labelValues(1).empty());
    EXPECT_EQ(labelValues(1).back(), 7);
}

// A line that arrives while a batch is drawn is read as it comes and drawn once the batch is done,
// not when the device next sends.
TEST_F(IntermittentTest, LineArrivingWhileABatchIsDrawnIsReadAfterIt)
{
    ASSERT_TRUE(startInstrument({}));
    bool sent = false;
    host.panelSet = [&](int panel) {
        if (panel != 4 || sent)
            return;
        sent = true;
        pty.simCommand(QStringLiteral("send 13-Dec-2025 08:15:31,3,4\\r"));
        EXPECT_TRUE(pty.syncSimulator());
    };
    pty.simCommand(QStringLiteral("send 13-Dec-2025 08:15:30,1,2\\r"));
    ASSERT_TRUE(Wait::Until([&] { return labelValues(1).size() >= 2; }, 5000)) << "the second line waits";
    EXPECT_EQ(labelValues(1), (std::vector<double>{1, 3}));
}

// A value a reading cannot hold in a line, as read or after its gain, and a field without a
// number give that parameter no value: no box, the line is drawn and recorded with NULL in its
// place, the batch goes on, and the links' panel counts them. A formula over it has none.
TEST_F(ProcessorTest, IntermittentFieldsWithoutAValueAreNullAndTheLinesGoOn)
{
    using Rows = std::vector<std::vector<double>>;
    using Batch = std::vector<const char *>;
    const double none = std::nan("");
    const struct {
        const char *name;
        double gain1;
        std::vector<Batch> batches;
        Rows rows;
        int said;
    } cases[] = {
        {"1e39, then a normal line", 1, {{"08:15:30,1e39,2", "08:15:31,5,6"}}, {{none, 2}, {5, 6}}, 1},
        {"-1e39 on the second field", 1, {{"08:15:30,1,-1e39", "08:15:31,5,6"}}, {{1, none}, {5, 6}}, 1},
        {"3e38 with gain 2", 2, {{"08:15:30,3e38,2", "08:15:31,5,6"}}, {{none, 2}, {10, 6}}, 1},
        {"3.4028235e38 is the largest reading", 1, {{"08:15:30,3.4028235e38,2"}}, {{double(FLT_MAX), 2}}, 0},
        {"the texts inf and nan", 1, {{"08:15:30,inf,nan"}, {"08:15:32,7,8"}}, {{none, none}, {7, 8}}, 2},
        {"hexadecimal and a unit", 1, {{"08:15:30,0x1F,12.5bar"}}, {{none, 12.5}}, 1},
        {"an empty field", 1, {{"08:15:30,,4"}}, {{none, 4}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        configure(2);
        gProtocol = ProtocolName::Intermittent;
        gTerminator = QStringLiteral("\r");
        gNumberOfFormulae = 1;
        gFormulae.ReDim(0, 1);
        gFormulaParameters.ReDim(0, 1);
        gFormulae[1] = QStringLiteral("{p1}+1");
        gDisplayParameterCount = 3;
        gDisplayParameters[3] = gDisplayParameters[1];
        gDisplayParameters[3].name = QStringLiteral("F");
        groupAndLoad();
        dialogs->clear();
        gDisplayParameters[1].Gain = c.gain1;
        const QString file = startRecording();
        for (const Batch &b : c.batches) {
            gIntermittentCount = std::int16_t(b.size());
            gIntermittentRecords.ReDim(0, gIntermittentCount);
            for (int k = 1; k <= gIntermittentCount; ++k)
                gIntermittentRecords[k] = QStringLiteral("13-Dec-2025 ") + QString::fromLatin1(b[k - 1]) + gTerminator;
            Acquisition::IntermittentDataAnalysis(host);
        }
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
        for (const GraphCall &label : callsOf("label"))
            EXPECT_FALSE(std::isinf(label.b));
        for (const GraphCall &plot : callsOf("plot"))
            EXPECT_TRUE(std::isfinite(plot.c) && std::isfinite(plot.d)) << "no line to or from no value";
        if (std::isnan(c.rows.back()[0])) {
            EXPECT_TRUE(std::isnan(gValues[3])) << "a formula over no value has none";
        }
        dbase::CloseLogTable();
        EXPECT_EQ(rowsText(rowsWithNulls(file)), rowsText(c.rows));
        if (c.said > 0) {
            EXPECT_EQ(host.links.toStdString(), QStringLiteral("Serial device: %1 fields without value").arg(c.said).toStdString());
        } else {
            EXPECT_TRUE(host.links.isEmpty());
        }
    }
}
