// The supervision of the live sources: a source silent for longer than its silence time goes
// down (the status bar names it and since when, a link alarm is on, a reading without values is
// recorded once a sampling interval) and comes up again with its next data.

#include "acquisition/alarmlist.h"
#include "acquisition/linksilence.h"
#include "acquisition/readingclock.h"
#include "platform/settingsstore.h"
#include "processorfixture.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <cmath>

using namespace testing_kora;
using namespace Acquisition;

namespace {

class LinkSilenceTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        ResetLinkSilence();
        gTimeOut = 3;
    }
    void TearDown() override
    {
        ResetLinkSilence();
        ProcessorTest::TearDown();
    }
    double at(double seconds) const { return t0 + seconds * kSecond; }
    void tick(double seconds, bool acquiring = true)
    {
        Clock::setNow(at(seconds));
        CheckLinkSilence(at(seconds), acquiring, host);
    }
    // Each row of the file: whether P1 and P2 have no value (NULL).
    std::vector<std::pair<bool, bool>> nulls(const QString &path) const
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        std::vector<std::pair<bool, bool>> out;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\" IS NULL, \"P2\" IS NULL FROM logData ORDER BY ID")); rs.next();)
            out.emplace_back(rs.value(0).toInt() != 0, rs.value(1).toInt() != 0);
        return out;
    }
};

struct SourceCase {
    const char *protocol;
    LinkSource source;
};

} // namespace

// Every source the protocol can read from goes down after its silence time (gTimeOut sampling
// intervals: more than 3 s here), says so with its name and the time of its last data, records
// a reading without values once a sampling interval, and comes up with its next data.
TEST_F(LinkSilenceTest, EverySourceGoesDownAfterItsSilenceTimeAndComesUpWithData)
{
    const SourceCase cases[] = {
        {"formatted and at regular intervals", LinkSource::Device},
        {"BRIXA version 5", LinkSource::Device},
        {"WITS Level 0", LinkSource::Wits},
        {"Modbus TCP", LinkSource::Modbus},
        {"OPC Server", LinkSource::Opc},
        {"KVS - Honeywell eZtrend", LinkSource::WebPage},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.protocol);
        configure(2);
        ResetLinkSilence();
        gTimeOut = 3;
        gProtocol = QString::fromLatin1(c.protocol);
        ASSERT_EQ(CurrentSource(), c.source);
        const QString file = startRecording();
        const QString name = LinkSourceName(c.source);

        tick(0);
        SourceAlive(c.source, at(1), host);
        gLastRecordTime = at(1);
        tick(4); // three seconds: not more than the silence time
        EXPECT_FALSE(SourceDown(c.source));
        EXPECT_TRUE(host.links.isEmpty());
        EXPECT_TRUE(nulls(file).empty());

        tick(4.5);
        ASSERT_TRUE(SourceDown(c.source));
        const QString said = getmsg(QStringLiteral("%1: no data since %2"), 28200).arg(name, QStringLiteral("10:00:01"));
        EXPECT_EQ(host.links, said);
        EXPECT_TRUE(host.linksDetail.contains(name)) << host.linksDetail.toStdString();
        ASSERT_EQ(LinkAlarms::Active().size(), 1);
        EXPECT_EQ(LinkAlarms::Active().front().text, said);
        EXPECT_TRUE(host.alarmsShown);
        EXPECT_EQ(host.beeps, 1);
        // The reading without values: empty labels, no line, NULL in the file.
        ASSERT_EQ(nulls(file), (std::vector<std::pair<bool, bool>>{{true, true}}));
        for (const GraphCall &l : callsOf("label"))
            EXPECT_TRUE(std::isnan(l.c));
        EXPECT_TRUE(callsOf("plot").empty());

        tick(5); // half an interval later: no reading yet
        EXPECT_EQ(nulls(file).size(), 1u);
        tick(5.5); // the next interval has begun: a record may still come in it
        EXPECT_EQ(nulls(file).size(), 1u);
        tick(6.5); // ... and it ended without one
        EXPECT_EQ(nulls(file).size(), 2u);
        EXPECT_EQ(host.beeps, 1) << "the alarm sounds when the link goes down, not at every reading";
        EXPECT_TRUE(host.alarmsShown) << "the link's alarm keeps the banner on through readings without values";

        SourceAlive(c.source, at(6.7), host);
        EXPECT_FALSE(SourceDown(c.source));
        EXPECT_TRUE(host.links.isEmpty());
        EXPECT_TRUE(LinkAlarms::Active().isEmpty());
        EXPECT_FALSE(host.alarmsShown);
        gLastRecordTime = at(6.7);
        tick(7.5);
        EXPECT_EQ(nulls(file).size(), 2u) << "no reading without values once data come";
        dbase::resetGlobals();
    }
}

// A source's own setting gives its silence time in seconds; the intermittent lines, silent by
// nature, are not watched unless it is set; the external table waits a minute.
TEST_F(LinkSilenceTest, SilenceTimesComeFromTheSettingsWithADefaultPerSource)
{
    gSamplingRate = 2 * kSecond;
    gTimeOut = 5;
    struct Case {
        const char *protocol;
        LinkSource source;
        const char *setting;
        qint64 ms;
    } const cases[] = {
        {"formatted and at regular intervals", LinkSource::Device, "", 10000},
        {"WITS Level 0", LinkSource::Wits, "", 10000},
        {"WITS Level 0", LinkSource::Wits, "30", 30000},
        {"Modbus RTU", LinkSource::Modbus, "2.5", 2500},
        {"intermittent and by request", LinkSource::Device, "", 0},
        {"intermittent and by request", LinkSource::Device, "600", 600000},
        {"OPC Server", LinkSource::ExternalTable, "", 60000},
        {"OPC Server", LinkSource::Opc, "0", 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " / " + c.setting);
        gProtocol = QString::fromLatin1(c.protocol);
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), SilenceKey(c.source), QString::fromLatin1(c.setting));
        EXPECT_EQ(SilenceMs(c.source), c.ms);
        SettingsStore::DeleteSetting(kSettingsApp, QStringLiteral("Protocol"), SilenceKey(c.source));
    }
    // The default is never below a second, nor below one sampling interval and a second: a
    // source at the sampling pace is never silent by its pace alone.
    gProtocol = QStringLiteral("WITS Level 0");
    gTimeOut = 1;
    const struct {
        double sampling;
        qint64 ms;
    } floors[] = {{0.1, 1100}, {1, 2000}, {5, 6000}, {60, 61000}};
    for (const auto &f : floors) {
        gSamplingRate = f.sampling * kSecond;
        EXPECT_EQ(SilenceMs(LinkSource::Wits), f.ms) << f.sampling << " s sampling";
    }
    gTimeOut = 3;
    gSamplingRate = 1 * kSecond;
    EXPECT_EQ(SilenceMs(LinkSource::Wits), 3000);
}

// A record that holds a value brings the source up; one without any value (a PLC that answered
// nothing, a WITS item past its hold time) does not. A PLC polled every interval makes its own
// readings without values, and the supervision adds none beside them. Stop ends the watch and
// the alarm.
TEST_F(LinkSilenceTest, RecordsWithValuesBringTheSourceUpAndStopEndsTheWatch)
{
    gProtocol = QStringLiteral("Modbus TCP");
    const QString file = startRecording();
    tick(0);
    tick(3.5);
    ASSERT_TRUE(SourceDown(LinkSource::Modbus));
    const std::size_t rowsWhenDown = nulls(file).size();

    QString empty = QStringLiteral("10:00:04,,\r\n");
    Clock::setNow(at(4.2));
    ProcessDataComRecord(empty, host);
    EXPECT_TRUE(SourceDown(LinkSource::Modbus)) << "a reading without any value is no data";
    // It came in the interval the supervision's reading without values has: one reading there.
    EXPECT_EQ(nulls(file).size(), rowsWhenDown);
    tick(4.5); // the next interval: its reading is the record that comes in it, if one does
    EXPECT_EQ(nulls(file).size(), rowsWhenDown);
    tick(4.9);
    EXPECT_EQ(nulls(file).size(), rowsWhenDown);

    QString half = QStringLiteral("10:00:05,7,\r\n");
    Clock::setNow(at(5));
    ProcessDataComRecord(half, host);
    EXPECT_FALSE(SourceDown(LinkSource::Modbus));
    ASSERT_EQ(nulls(file).size(), rowsWhenDown + 1);
    EXPECT_FALSE(nulls(file).back().first) << "the interval's reading is its record";
    EXPECT_TRUE(LinkAlarms::Active().isEmpty());

    // Down again, then stopped: the watch and its alarm end, and nothing more is said.
    tick(9);
    ASSERT_TRUE(SourceDown(LinkSource::Modbus));
    tick(9.5, false);
    EXPECT_FALSE(SourceDown(LinkSource::Modbus));
    EXPECT_TRUE(LinkAlarms::Active().isEmpty());
    EXPECT_TRUE(host.links.isEmpty());
    const std::size_t rowsAtStop = nulls(file).size();
    tick(30, false);
    EXPECT_FALSE(SourceDown(LinkSource::Modbus));
    EXPECT_EQ(nulls(file).size(), rowsAtStop);
}

// A source's faults stand beside its silence in the status bar, short, with the whole text
// behind; they end with the watch.
TEST_F(LinkSilenceTest, FaultsAreShownShortWithTheWholeTextBehind)
{
    gProtocol = QStringLiteral("WITS Level 0");
    tick(0);
    SourceFaults(LinkSource::Wits, QStringLiteral("WITS in: 2 faults"), QStringLiteral("2 checksum errors, 0 lines too long"), host);
    EXPECT_EQ(host.links, QStringLiteral("WITS in: 2 faults"));
    EXPECT_EQ(host.linksDetail, QStringLiteral("2 checksum errors, 0 lines too long"));
    tick(3.5);
    ASSERT_TRUE(SourceDown(LinkSource::Wits));
    EXPECT_TRUE(host.links.endsWith(QStringLiteral("; WITS in: 2 faults"))) << host.links.toStdString();
    tick(4, false);
    EXPECT_TRUE(host.links.isEmpty());
}

// The first record with values after a silence is recorded even when it comes within half a
// sampling interval of the last reading without values: the time gate would otherwise drop it.
TEST_F(LinkSilenceTest, TheFirstDataAfterASilenceAreNeverDropped)
{
    gProtocol = QStringLiteral("WITS Level 0");
    const QString file = startRecording();
    tick(0);
    tick(3.5);
    ASSERT_TRUE(SourceDown(LinkSource::Wits));
    ASSERT_EQ(nulls(file).size(), 1u);
    QString record = QStringLiteral("10:00:03,7,8\r\n");
    Clock::setNow(at(3.7));
    ProcessDataComRecord(record, host);
    EXPECT_EQ(nulls(file), (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
    EXPECT_FALSE(SourceDown(LinkSource::Wits));
    // The gate holds again for the next one.
    QString next = QStringLiteral("10:00:03,9,9\r\n");
    Clock::setNow(at(3.9));
    ProcessDataComRecord(next, host);
    EXPECT_EQ(nulls(file).size(), 2u);
}

// A silence that lasts past its silence time has one reading without values at the moment it is
// said, then one for each interval it lasts wholly: an interval in which the record that ends it
// comes has that record as its reading, and no reading without values beside it, whether the
// supervision's tick falls before the record in that interval or not. The ticks come every half
// second (at .25 and .75), as the supervision's; the silence time is 3 s.
TEST_F(LinkSilenceTest, ASilenceHasOneReadingWithoutValuesAndOneForEachIntervalItLastsWholly)
{
    const struct {
        double gap;     // from the last record before the silence to the one that ends it, s
        int noValues;   // readings without values between them
        double said = 0; // a record without any value (the source saying its silence), s after the last
    } cases[] = {
        {3.3, 1},  // the record in the interval the silence was said in
        {3.6, 1},  // in the next, before any tick there
        {3.9, 1},  // in the next, after a tick there
        {4.45, 1}, // at the end of the next
        {4.6, 2},  // after a whole interval: that interval ended, no tick had got to it yet
        {5.8, 3},  // after two whole intervals, each taken by the tick after its end
        {4.9, 2, 4.6}, // the source says its silence in the interval its record comes in
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "silence of " << c.gap << " s");
        configure(2);
        ResetLinkSilence();
        gProtocol = QStringLiteral("WITS Level 0");
        gTimeOut = 3;
        const QString file = startRecording();
        ReadingRunStarts();
        tick(0.75);
        QString first = QStringLiteral("10:00:01,7,8\r\n");
        Clock::setNow(at(1));
        ProcessDataComRecord(first, host);
        const double arrives = 1 + c.gap;
        bool said = c.said == 0;
        for (double t = 1.25; t < arrives; t += 0.5) {
            if (!said && 1 + c.said < t) {
                QString empty = QStringLiteral("10:00:04,,\r\n");
                Clock::setNow(at(1 + c.said));
                ProcessDataComRecord(empty, host);
                said = true;
            }
            tick(t);
        }
        ASSERT_TRUE(SourceDown(LinkSource::Wits));
        QString next = QStringLiteral("10:00:05,9,9\r\n");
        Clock::setNow(at(arrives));
        ProcessDataComRecord(next, host);
        tick(arrives + 0.1);
        std::vector<std::pair<bool, bool>> expected{{false, false}};
        expected.insert(expected.end(), std::size_t(c.noValues), {true, true});
        expected.push_back({false, false});
        EXPECT_EQ(nulls(file), expected);
        dbase::resetGlobals();
    }
}
