// The live survey: stations from the recorded readings into surveyData, and back into the profile.

#include "livefixture.h"

#include "survey/ctcalc.h"

#include <cmath>
#include <limits>

using namespace testing_kora;

namespace {

class LiveSurveyTest : public LiveSurveyFixture {
protected:
    void SetUp() override
    {
        LiveSurveyFixture::SetUp();
        startRecording(QStringLiteral("live.mdb"));
        mapSlots();
        CTCALC::CreateSurveyTable();
    }
};

// The current row of the log table, by column, without a query per value.
TEST_F(LiveSurveyTest, LogTableCurrentRow)
{
    dbase::LogTable &table = *dbase::State().m_MainRecSet;
    EXPECT_FALSE(table.hasCurrentRow());
    const int depth = table.columnOf(QStringLiteral("Depth"));
    const int date = table.columnOf(QStringLiteral("Date"));
    EXPECT_EQ(table.columnOf(QStringLiteral("depth")), -1);
    gValues[2] = 1234.5f;
    dbase::AppendLogRow();
    ASSERT_TRUE(table.hasCurrentRow());
    EXPECT_EQ(table.currentValue(depth).toDouble(), 1234.5);
    EXPECT_EQ(table.currentValue(date).toString(), QStringLiteral("2024-03-05"));
    EXPECT_THROW(table.currentValue(99), vb::VbError);
    gValues[2] = 7;
    dbase::AppendLogRow();
    EXPECT_EQ(table.currentValue(depth).toDouble(), 7);

    // Playback: the row the query stands on, none past the end.
    const quint64 before = table.generation();
    table.openQuery(dbase::State().m_MainCon, QStringLiteral("SELECT * FROM logData"));
    EXPECT_NE(table.generation(), before);
    EXPECT_FALSE(table.hasCurrentRow());
    const int playedDepth = table.columnOf(QStringLiteral("Depth"));
    ASSERT_TRUE(table.rows().next());
    EXPECT_EQ(table.currentValue(playedDepth).toDouble(), 1234.5);
    table.rows().next();
    EXPECT_EQ(table.currentValue(playedDepth).toDouble(), 7);
    table.rows().next();
    EXPECT_FALSE(table.hasCurrentRow());
}

TEST_F(LiveSurveyTest, StationWindows)
{
    struct Reading {
        double speed, depth;
    };
    struct Case {
        const char *name;
        std::int16_t filter;
        std::int32_t interval;
        std::vector<Reading> readings;
        std::vector<double> stored; // depths of the stations appended
        std::int32_t count;         // readings in the open window at the end
        double meanDepth;
        double lastDepth;
    };
    const Case cases[] = {
        {"three readings close one window", SpeedRunningIn, 10, {{1, 4}, {1, 8}, {1, 12}}, {8}, 0, 8, 8},
        {"the next counted reading opens a new window", SpeedRunningIn, 10, {{1, 4}, {1, 8}, {1, 12}, {1, 13}}, {8},
         1, 13, 8},
        {"running in ignores speed 0 and below", SpeedRunningIn, 10, {{1, 4}, {0, 50}, {-1, 60}}, {}, 1, 4, 0},
        {"pulling out counts speed below 0", SpeedPullingOut, 10, {{1, 40}, {-1, 20}}, {20}, 0, 20, 20},
        {"a move equal to the interval stays open", SpeedRunningIn, 10, {{1, 10}}, {}, 1, 10, 0},
        {"speed 0 closes under all but stores nothing", SpeedAll, 10, {{0, 20}, {1, 5}}, {}, 1, 5, 0},
        {"depth 0 or less stores nothing", SpeedAll, 10, {{-1, -20}}, {}, 0, -20, 0},
        {"interval 0: every move closes", SpeedRunningIn, 0, {{1, 1}, {1, 2}, {1, 2}}, {1, 2}, 1, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CTCALC::ResetLiveState();
        CTCALC::CreateSurveyTable();
        gSpeedFilter = c.filter;
        CTCALC::gCalcInterval = c.interval;
        for (const Reading &r : c.readings)
            reading(r.speed, r.depth);
        std::vector<double> stored;
        for (const Row &row : surveyRows())
            stored.push_back(row.depth);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(CTCALC::gLiveMeanCount, c.count);
        EXPECT_DOUBLE_EQ(CTCALC::gLiveMeanDepth, c.meanDepth);
        EXPECT_EQ(CTCALC::gLiveLastDepth, c.lastDepth);
    }
}

TEST_F(LiveSurveyTest, FirstCallMakesTheSurfaceStation)
{
    gSpeedFilter = SpeedRunningIn;
    reading(0, 100); // not counted
    EXPECT_EQ(gStationCount, 1);
    EXPECT_EQ(gStationDepth[1], 0);
    EXPECT_EQ(CTCALC::gLiveMeanCount, 0);
    EXPECT_EQ(CTCALC::gLiveMeanDepth, 0);
}

TEST_F(LiveSurveyTest, StoredStationValues)
{
    gSpeedFilter = SpeedAll;
    CTCALC::gCalcInterval = 50;
    reading(1, 40, 10, 359, 60);
    Clock::setNow(vb::DateSerial(2024, 3, 6) + vb::TimeSerial(1, 2, 3));
    reading(1, 120, 20, 1, 80);
    const std::vector<Row> rows = surveyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].depth, 80);
    EXPECT_DOUBLE_EQ(rows[0].inc, 15);
    EXPECT_NEAR(std::remainder(rows[0].azi, 360.0), 0, 1e-9); // 359° and 1° meet at north
    EXPECT_EQ(rows[0].rpm, 80);
    EXPECT_EQ(rows[0].date, QStringLiteral("2024-03-06"));
    EXPECT_EQ(rows[0].time, QStringLiteral("01:02:03"));
    EXPECT_EQ(CTCALC::gLiveMeanDate, QStringLiteral("06-Mar-2024"));
    EXPECT_EQ(CTCALC::gLiveMeanTime, QStringLiteral("01:02:03"));
    // From the surface station (0, 0°, 0°) to (80, 15°, 0°).
    EXPECT_NEAR(rows[0].dogLeg, 15.0 * 100 / 80, 1e-9);
}

// A reading with a value that is not a finite number (a float overflow gives infinity) is not
// counted: the means, the stored stations and the profile go on as if it had not come.
TEST_F(LiveSurveyTest, ReadingsThatAreNotNumbers)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Reading {
        double speed, depth, inc, azi, rpm;
    };
    struct Case {
        const char *name;
        Reading bad;
    };
    const Case cases[] = {
        {"depth not a number", {1, nan, 3, 15, 60}},
        {"infinite depth", {1, inf, 3, 15, 60}},
        {"depth beyond a float", {1, 1e39, 3, 15, 60}},
        {"inclination not a number", {1, 6, nan, 15, 60}},
        {"infinite azimuth", {1, 6, 3, -inf, 60}},
        {"speed not a number", {nan, 6, 3, 15, 60}},
        {"infinite RPM", {1, 6, 3, 15, inf}},
    };
    const auto give = [](const Reading &r) { reading(r.speed, r.depth, r.inc, r.azi, r.rpm); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Survey::resetGlobals();
        mapSlots();
        CTCALC::CreateSurveyTable();
        gSpeedFilter = SpeedAll;
        CTCALC::gCalcInterval = 10;
        give({1, 4, 2, 10, 50});
        give(c.bad);
        give({1, 8, 4, 20, 55});
        give({1, 12, 6, 30, 60}); // closes the window of 4, 8 and 12
        std::vector<Row> rows = surveyRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(rows[0].depth, 8);
        EXPECT_DOUBLE_EQ(rows[0].inc, 4);
        EXPECT_NEAR(rows[0].azi, 20, 1e-9);
        EXPECT_EQ(rows[0].rpm, 60);
        EXPECT_TRUE(std::isfinite(rows[0].dogLeg));

        // The first reading of a new window, after one that is not counted.
        give(c.bad);
        EXPECT_EQ(CTCALC::gLiveMeanCount, 0);
        give({1, 30, 8, 40, 70});
        EXPECT_EQ(CTCALC::gLiveMeanCount, 0); // closed at once: 30 is more than 10 past 8
        rows = surveyRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].depth, 30);
        EXPECT_EQ(rows[1].azi, 40);

        CTCALC::LoadSurveyAndCalculate();
        EXPECT_EQ(gStationCount, 3);
        ASSERT_GE(gResultCount, 3);
        EXPECT_EQ(gResDepth[gResultCount], 30);
        EXPECT_TRUE(std::isfinite(gResTVD[gResultCount]));
    }

    // A window that starts over a mean left not a number takes the reading's own values.
    CTCALC::gLiveMeanDepth = nan;
    CTCALC::gLiveMeanInc = nan;
    CTCALC::gLiveMeanCount = 0;
    CTCALC::gCalcInterval = 1000;
    give({1, 35, 9, 45, 70});
    EXPECT_EQ(CTCALC::gLiveMeanDepth, 35);
    EXPECT_EQ(CTCALC::gLiveMeanInc, 9);

    // Rows that an older version stored from such readings are passed over by the reload.
    auto &con = *dbase::State().m_MainCon;
    con.execute(QStringLiteral("INSERT INTO surveyData (Depth, Inclination, Azimuth) VALUES (?, ?, ?)"), {inf, 1.0, 2.0});
    con.execute(QStringLiteral("INSERT INTO surveyData (Depth, Inclination, Azimuth) VALUES (?, ?, ?)"),
                {50.0, QVariant(), 2.0});
    CTCALC::LoadSurveyAndCalculate();
    EXPECT_EQ(gStationCount, 3);
    EXPECT_EQ(gResDepth[gResultCount], 30);
}

TEST_F(LiveSurveyTest, LiveDogLeg)
{
    struct Case {
        double d1, i1, a1, d2, i2, a2, want;
    };
    const Case cases[] = {
        {0, 20, 0, 100, 20, 90, 27.9909},   // a turn at constant inclination
        {100, 10, 0, 200, 20, 0, 10.0},      // 10° of build over 100
        {100, 10, 350, 200, 10, 10, 3.4559}, // across north the short way
        {100, 10, 0, 100, 30, 40, 0},        // no depth moved
        {200, 10, 0, 100, 20, 0, 10.0},      // pulling out
    };
    for (const Case &c : cases) {
        CTCALC::gLiveLastDepth = c.d1;
        CTCALC::gLiveLastInc = c.i1;
        CTCALC::gLiveLastAzi = c.a1;
        CTCALC::gLiveMeanDepth = c.d2;
        CTCALC::gLiveMeanInc = c.i2;
        CTCALC::gLiveMeanAzi = c.a2;
        EXPECT_NEAR(CTCALC::LiveDogLeg(), c.want, 1e-4) << c.a1 << " " << c.a2;
    }
}

TEST_F(LiveSurveyTest, MeanAzimuthIsCircular)
{
    gSpeedFilter = SpeedAll;
    CTCALC::gCalcInterval = 1000;
    reading(1, 10, 5, 359);
    reading(1, 11, 5, 1);
    EXPECT_NEAR(std::remainder(CTCALC::gLiveMeanAzi, 360.0), 0, 1e-9);
    EXPECT_GE(CTCALC::gLiveMeanAzi, 0);
    EXPECT_LT(CTCALC::gLiveMeanAzi, 360);
    reading(1, 12, 5, 90);
    EXPECT_NEAR(CTCALC::gLiveMeanAzi, std::atan2(1.0 / 3, (2 * std::cos(1 * Frontend::kPi / 180)) / 3) * 180 /
                                          Frontend::kPi, 1e-4);
}

TEST_F(LiveSurveyTest, LoadIntoStationsAndCalculate)
{
    // An empty table changes nothing and calculates nothing.
    gStationCount = 1;
    Frontend::ResizeStationArrays(1);
    gStationInc[1] = 3;
    gResultCount = 0;
    CTCALC::LoadSurveyAndCalculate();
    EXPECT_EQ(gStationCount, 1);
    EXPECT_EQ(gResultCount, 0);

    // Rows written in any order come back by depth from station 2 on; station 1 stays.
    auto &con = *dbase::State().m_MainCon;
    for (double d : {300.0, 100.0, 200.0})
        con.execute(QStringLiteral("INSERT INTO surveyData (Depth, Inclination, Azimuth) VALUES (?, ?, ?)"),
                    {d, d / 10, 45.0});
    CTCALC::gCalcInterval = 0;
    CTCALC::LoadSurveyAndCalculate();
    ASSERT_EQ(gStationCount, 4);
    EXPECT_EQ(gStationDepth.UBound(), 4);
    EXPECT_EQ(gStationInc[1], 3);
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(gStationDepth[i], 100.0 * (i - 1));
    EXPECT_EQ(CTCALC::gCalcInterval, 100);
    EXPECT_EQ(gResultCount, 4);
    EXPECT_EQ(gResDepth[4], 300);

    // A file without the table: the load ends silently and leaves the profile.
    con.exec(QStringLiteral("DROP TABLE surveyData"));
    CTCALC::LoadSurveyAndCalculate();
    EXPECT_EQ(gResultCount, 4);
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

TEST_F(LiveSurveyTest, PlaybackReadsTheRowItStandsOn)
{
    gSpeedFilter = SpeedAll;
    CTCALC::gCalcInterval = 10;
    gValues[1] = 1;
    for (double d : {5.0, 20.0, 40.0}) {
        gValues[2] = float(d);
        dbase::AppendLogRow();
    }
    auto &s = dbase::State();
    s.m_MainRecSet->openQuery(s.m_MainCon, QStringLiteral("SELECT * FROM logData"));
    // An old table is emptied while the played rows are being read.
    s.m_MainCon->execute(QStringLiteral("INSERT INTO surveyData (Depth) VALUES (1)"));
    ASSERT_TRUE(s.m_MainRecSet->rows().next());
    CTCALC::CreateSurveyTable();
    EXPECT_TRUE(surveyRows().empty());
    CTCALC::RecordLiveSurveyStation(); // depth 5: window open
    s.m_MainRecSet->rows().next();
    CTCALC::RecordLiveSurveyStation(); // depth 20: closes at the mean 12.5
    s.m_MainRecSet->rows().next();
    s.m_MainRecSet->rows().next(); // past the end
    CTCALC::RecordLiveSurveyStation();
    const std::vector<Row> rows = surveyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].depth, 12.5);
    EXPECT_EQ(CTCALC::gLiveMeanCount, 0);
}

// A played row without a value (a NULL cell, as recording writes a reading without one) is left
// out of the means, never read as 0, and gives no box.
TEST_F(LiveSurveyTest, PlaybackLeavesOutARowWithoutAValue)
{
    gSpeedFilter = SpeedAll;
    CTCALC::gCalcInterval = 10;
    gValues[1] = 1;
    for (double d : {5.0, std::numeric_limits<double>::quiet_NaN(), 20.0}) {
        gValues[2] = float(d);
        dbase::AppendLogRow();
    }
    auto &s = dbase::State();
    ASSERT_EQ(s.m_MainCon->scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE Depth IS NULL")).toInt(), 1);
    s.m_MainRecSet->openQuery(s.m_MainCon, QStringLiteral("SELECT * FROM logData"));
    CTCALC::CreateSurveyTable();
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(s.m_MainRecSet->rows().next());
        CTCALC::RecordLiveSurveyStation();
    }
    EXPECT_TRUE(dialogs->shown().empty());
    const std::vector<Row> rows = surveyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].depth, 12.5);
}

TEST_F(LiveSurveyTest, SlotWithoutItsField)
{
    gSurveyField[SlotRPM].name = QStringLiteral("Torque");
    gValues[1] = 1;
    dbase::AppendLogRow();
    try {
        CTCALC::RecordLiveSurveyStation();
        FAIL() << "no error";
    } catch (const vb::VbError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("\"Torque\"")));
    }
}

TEST_F(LiveSurveyTest, StartingWithoutADataFileLeavesTheSurveyOff)
{
    gSurveyTableReady = false;
    dbase::resetGlobals();
    dialogs->answerMsgBox(Dialogs::vbOK);
    EXPECT_FALSE(CTCALC::StartLiveSurvey());
    EXPECT_FALSE(gLiveSurveyOn);
    EXPECT_FALSE(gSurveyTableReady);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("The live survey could not start: ")));
}

TEST_F(LiveSurveyTest, FollowOnFileReportsOnce)
{
    gSpeedFilter = SpeedAll;
    CTCALC::gCalcInterval = 10;
    ASSERT_TRUE(CTCALC::StartLiveSurvey());
    EXPECT_TRUE(gLiveSurveyOn);
    reading(1, 20);
    ASSERT_EQ(surveyRows().size(), 1u);

    // Recording goes on in a follow-on file.
    dbase::CreateDataFile(file(QStringLiteral("live1.mdb")));
    dbase::OpenDataFile(file(QStringLiteral("live1.mdb")));
    dbase::OpenLogTable();
    dialogs->answerMsgBox(Dialogs::vbOK);
    reading(1, 40);
    reading(1, 60);
    reading(1, 80);
    EXPECT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(CTCALC::gLiveLastDepth, 20);

    // OK on the new file records there again.
    ASSERT_TRUE(CTCALC::StartLiveSurvey());
    reading(1, 100);
    ASSERT_EQ(surveyRows().size(), 1u);
    EXPECT_EQ(surveyRows()[0].depth, 100);
}

} // namespace
