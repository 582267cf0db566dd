// The LAS log by depth and by time on recordings as rigs make them: a stray depth, a gap in the
// recording while drilling, trips and reaming, the clock set back, the end of summer time, four
// readings a second. Every log is read back by las-js and passes the LAS 2.0 rule check.

#include "lasfixture.h"

#include <functional>
#include <iomanip>

using namespace testing_kora;

namespace {

// Readings one a second from 2026-10-25 01:00:00 on the recorded clock, which a case may set back.
struct Recording {
    std::vector<Row> rows;
    int clock = 3600; // seconds of the day
    void add(std::optional<float> depth, float rop, int seconds = 1)
    {
        rows.push_back({QStringLiteral("2026-10-25"), timeOf(clock), {depth, rop}});
        clock += seconds;
    }
    // Drilling from `from` to `to` (not included) in steps of 0.01, ROP `rop`.
    void drill(double from, double to, float rop)
    {
        for (int k = 0; from + k * 0.01 < to - 1e-9; ++k)
            add(float(from + k * 0.01), rop);
    }
};

class LasDepthTest : public LasExportTest {
protected:
    struct Log {
        QJsonObject las;
        LasExport::Outcome outcome;
        // Level depth (in hundredths) to its line.
        std::map<long, QJsonArray> levels;
        QString other;
    };
    Log write(const Recording &rec, const QString &name, bool byDepth)
    {
        const QString mdb = dataFile(name + QStringLiteral(".mdb"), {QStringLiteral("Bit Depth"), QStringLiteral("ROP")},
                                     {QStringLiteral("m"), QStringLiteral("m/h")}, rec.rows);
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        LasExport::Options o;
        if (byDepth) {
            o.depth = QStringLiteral("Bit Depth");
            o.step = 0.1;
        }
        Log log;
        const QString path = file(name + QStringLiteral(".las"));
        EXPECT_TRUE(LasExport::WriteLas(con, o, path, {}, &log.outcome));
        EXPECT_EQ(lasFaults(path, byDepth ? QStringLiteral("M") : QString()), QString());
        log.las = readLas(path);
        for (const QJsonValue &line : log.las.value(QStringLiteral("data")).toArray())
            log.levels[std::lround(line.toArray()[0].toDouble() * 100)] = line.toArray();
        log.other = log.las.value(QStringLiteral("other")).toString();
        return log;
    }
};

double rop(const QJsonArray &line) { return line[2].toDouble(); }

} // namespace

// By depth. Each case: the recording, then what its log must show.
TEST_F(LasDepthTest, RigRecordingsByDepth)
{
    struct Case {
        const char *what;
        std::function<void(Recording &)> record;
        std::function<void(const Log &)> check;
    };
    const std::vector<Case> cases{
        {"a stray depth far ahead is set aside, and the hole goes on where it is",
         [](Recording &r) {
             r.drill(1000.0, 1005.0, 10);
             r.add(2500.0f, 99);
             r.drill(1005.0, 1015.005, 10);
         },
         [](const Log &l) {
             EXPECT_EQ(l.levels.size(), 150u); // 1000.1 … 1015.0, each once
             EXPECT_EQ(l.levels.begin()->first, 100010);
             EXPECT_EQ(l.levels.rbegin()->first, 101500);
             for (const auto &[level, line] : l.levels)
                 EXPECT_EQ(rop(line), 10) << level;
             EXPECT_TRUE(saysCount(l.other, QStringLiteral("Readings set aside as stray depths"), 1)) << l.other.toStdString();
             EXPECT_EQ(l.outcome.notes, QStringList{QStringLiteral(
                                            "1 reading was set aside as a stray depth (deeper than the hole, not confirmed by the readings after it).")});
         }},
        {"the same stray twice is set aside twice",
         [](Recording &r) {
             r.drill(1000.0, 1005.0, 10);
             r.add(2500.0f, 99);
             r.add(2500.0f, 99);
             r.drill(1005.0, 1006.005, 10);
         },
         [](const Log &l) {
             EXPECT_EQ(l.levels.rbegin()->first, 100600);
             EXPECT_TRUE(saysCount(l.other, QStringLiteral("Readings set aside as stray depths"), 2)) << l.other.toStdString();
         }},
        {"a gap in the recording while drilling leaves its levels without values",
         [](Recording &r) {
             r.drill(1000.0, 1001.005, 10);
             r.clock += 20 * 60;
             r.drill(1013.0, 1014.005, 20);
         },
         [](const Log &l) {
             EXPECT_EQ(l.levels.size(), 140u); // 1000.1 … 1014.0, each once
             for (const auto &[level, line] : l.levels) {
                 SCOPED_TRACE(level);
                 if (level > 100100 && level < 101300) {
                     EXPECT_EQ(line[1].toDouble(), LasExport::kNull); // no time the bit was seen there
                     EXPECT_EQ(rop(line), LasExport::kNull);
                 } else {
                     EXPECT_EQ(rop(line), level <= 100100 ? 10 : 20);
                 }
             }
         }},
        {"trips and reaming add no level, and none of their readings",
         [](Recording &r) {
             r.drill(1000.0, 1002.005, 10);
             for (int d = 1002; d >= 0; d -= 25) // out of the hole
                 r.add(float(d), 99);
             for (int d = 0; d <= 1000; d += 25) // back in
                 r.add(float(d), 99);
             for (double d = 1000; d <= 1002; d += 0.05) // reaming down to the bottom
                 r.add(float(d), 99);
             r.drill(1002.01, 1003.005, 20);
         },
         [](const Log &l) {
             EXPECT_EQ(l.levels.size(), 30u); // 1000.1 … 1003.0, each once
             for (const auto &[level, line] : l.levels)
                 EXPECT_EQ(rop(line), level <= 100200 ? 10 : 20) << level;
             EXPECT_TRUE(saysCount(l.other, QStringLiteral("Readings set aside as stray depths"), 0)) << l.other.toStdString();
         }},
        {"the clock set back ten minutes changes nothing but TIME",
         [](Recording &r) {
             r.drill(1000.0, 1001.005, 10);
             r.clock -= 600;
             r.drill(1001.01, 1002.005, 20);
         },
         [](const Log &l) {
             EXPECT_EQ(l.levels.size(), 20u);
             for (const auto &[level, line] : l.levels)
                 EXPECT_EQ(rop(line), level <= 100100 ? 10 : 20) << level;
         }},
        {"the end of summer time: an hour recorded twice by the clock",
         [](Recording &r) {
             r.clock = 2 * 3600 + 59 * 60; // 02:59 summer time
             r.drill(1000.0, 1001.205, 10); // past 03:00 summer time
             r.clock -= 3600;               // 02:01 winter time
             r.drill(1001.21, 1002.005, 20);
         },
         [](const Log &l) {
             EXPECT_EQ(l.levels.size(), 20u);
             for (const auto &[level, line] : l.levels)
                 EXPECT_EQ(rop(line), level <= 100120 ? 10 : 20) << level;
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recording rec;
        c.record(rec);
        c.check(write(rec, QStringLiteral("depth%1").arg(++n), true));
    }
}

// By time: the index never repeats or goes back, and what it does instead is said.
TEST_F(LasDepthTest, TheTimeIndexNeverRepeatsOrGoesBack)
{
    struct Case {
        const char *what;
        std::function<void(Recording &)> record;
        qint64 lines, shared, setAside;
    };
    const std::vector<Case> cases{
        {"four readings a second",
         [](Recording &r) {
             for (int k = 0; k < 1000; ++k)
                 r.add(float(k), float(k), k % 4 == 3 ? 1 : 0);
         },
         1000, 1000, 0},
        {"the clock set back 30 s",
         [](Recording &r) {
             for (int k = 0; k < 100; ++k)
                 r.add(float(k), float(k));
             r.clock -= 30;
             for (int k = 100; k < 200; ++k)
                 r.add(float(k), float(k));
         },
         171, 2, 29},
        {"the end of summer time",
         [](Recording &r) {
             r.clock = 2 * 3600;
             for (int k = 0; k < 360; ++k)
                 r.add(float(k), float(k), 10);
             r.clock -= 3600;
             for (int k = 360; k < 800; ++k)
                 r.add(float(k), float(k), 10);
         },
         441, 2, 359},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recording rec;
        c.record(rec);
        const Log l = write(rec, QStringLiteral("time%1").arg(++n), false);
        EXPECT_EQ(l.outcome.lines, c.lines);
        EXPECT_EQ(qint64(l.levels.size()), c.lines) << "index values, each once";
        EXPECT_TRUE(saysCount(l.other, QStringLiteral("Readings sharing a second"), c.shared)) << l.other.toStdString();
        EXPECT_TRUE(saysCount(l.other, QStringLiteral("end of summer time)"), c.setAside)) << l.other.toStdString();
        EXPECT_EQ(l.outcome.notes.size(), (c.shared > 0 ? 1 : 0) + (c.setAside > 0 ? 1 : 0)) << l.outcome.notes.join('|').toStdString();
    }
}

// Files recorded across the start and across the end of summer time in Berlin, the clock skipping
// an hour and going over one twice, and one that starts in the second pass of that hour, which its
// clock texts alone cannot tell from the first (tests/sim/summer_time_file.py, each row holding the
// instant it was taken, the last with the UTC offset its recorder kept): TIME rises by the seconds
// that really passed, by time (each reading) and by depth (the whole second the bit reached each
// level), and no reading is set aside.
TEST_F(LasDepthTest, TimeRisesByTheSecondsThatPassedAcrossTheChangesOfTheClock)
{
    zone = QStringLiteral("Europe/Berlin");
    const struct {
        const char *what, *name;
        QStringList args;
    } cases[] = {
        {"across the start of summer time", "spring.mdb", {QStringLiteral("--start")}},
        {"across the end of summer time", "autumn.mdb", {}},
        {"from 02:30 in the second pass of the repeated hour", "second.mdb",
         {QStringLiteral("--from"), QStringLiteral("02:30:00"), QStringLiteral("--second-pass"), QStringLiteral("--offsets")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString mdb = file(QString::fromLatin1(c.name));
        QProcess made;
        made.start(QStringLiteral(KORA_PYTHON), QStringList{QStringLiteral(KORA_SIM_DIR "/summer_time_file.py"), mdb} + c.args);
        ASSERT_TRUE(made.waitForFinished(60000));
        ASSERT_EQ(made.exitCode(), 0) << made.readAllStandardError().toStdString();
        std::vector<double> taken; // row by row, the instant in seconds since 1970
        {
            db::Connection con;
            con.open(mdb, db::OpenMode::ReadOnly);
            db::Recordset rs = con.query(QStringLiteral("SELECT \"Taken\" FROM \"logData\" ORDER BY \"ID\""));
            while (rs.next())
                taken.push_back(rs.value(0).toDouble());
        }
        ASSERT_GT(taken.size(), 100u);

        const KoraRun byTime = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("t.las")), QStringLiteral("--force")});
        ASSERT_EQ(byTime.code, 0) << byTime.err.toStdString();
        EXPECT_FALSE(byTime.err.contains(QStringLiteral("set aside"))) << byTime.err.toStdString();
        const QJsonArray lines = readLas(file(QStringLiteral("t.las"))).value(QStringLiteral("data")).toArray();
        ASSERT_EQ(std::size_t(lines.size()), taken.size());
        for (std::size_t i = 1; i < taken.size(); ++i)
            ASSERT_NEAR(lines[qsizetype(i)].toArray()[0].toDouble() - lines[qsizetype(i - 1)].toArray()[0].toDouble(), taken[i] - taken[i - 1], 0.001)
                << "reading " << i + 1;

        // Depth counts the rows, a metre a row: the level of depth d is reached by row d.
        const KoraRun byDepth = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("d.las")), QStringLiteral("--force"),
                                      QStringLiteral("--depth"), QStringLiteral("Depth"), QStringLiteral("--step"), QStringLiteral("1")});
        ASSERT_EQ(byDepth.code, 0) << byDepth.err.toStdString();
        const QJsonArray levels = readLas(file(QStringLiteral("d.las"))).value(QStringLiteral("data")).toArray();
        ASSERT_GT(levels.size(), 100);
        for (const QJsonValue &level : levels) {
            const QJsonArray l = level.toArray();
            const auto row = std::size_t(std::lround(l[0].toDouble()));
            ASSERT_TRUE(row >= 1 && row <= taken.size()) << l[0].toDouble();
            ASSERT_EQ(l[1].toDouble(), std::floor(taken[row - 1]) - std::floor(taken[0])) << "the level at " << row << " m";
        }
    }
}

// The command line says on the error stream what the log's ~OTHER says, and ends with 0.
TEST_F(LasDepthTest, TheCommandLineSaysWhatWasSpacedOrSetAside)
{
    Recording rec;
    for (int k = 0; k < 8; ++k)
        rec.add(float(k), float(k), k % 4 == 3 ? 1 : 0);
    rec.clock -= 5;
    rec.add(8.0f, 8.0f);
    const QString mdb = dataFile(QStringLiteral("fast.mdb"), {QStringLiteral("Bit Depth"), QStringLiteral("ROP")},
                                 {QStringLiteral("m"), QStringLiteral("m/h")}, rec.rows);
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("fast.las"))});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QStringLiteral("kora: 8 readings share their second with others: the log spaces them evenly through it.\n"
                                    "kora: 1 reading was set aside because its clock time lies before one already written (clock set "
                                    "back, end of summer time).\n"));
    const QJsonArray data = readLas(file(QStringLiteral("fast.las"))).value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), 8);
    const double index[] = {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(data[k].toArray()[0].toDouble(), index[k]) << k;
}

// A level's mean is taken and written in double: readings a double holds keep their digits (a
// mean a single cannot hold, or one it holds only by chance), and singles averaged give the mean
// of the values recorded. Each level against the mean worked out here.
TEST_F(LasDepthTest, ALevelsMeanKeepsTheDigitsOfADouble)
{
    struct Level {
        const char *what;
        std::vector<double> values; // read at 0.02, 0.04 … 0.10 below the level above
    };
    const std::vector<Level> levels{
        {"doubles whose mean no single holds", {308641970, 308641971, 308641973, 308641974, 308641976}},
        {"doubles whose mean a single holds",
         {double(0.1f) + 0.25, double(0.1f) - 0.25, double(0.1f) + 0.5, double(0.1f) - 0.5, double(0.1f)}},
        {"singles", {double(100.3f), double(100.4f), double(100.3f), double(100.4f), double(100.3f)}},
    };
    const QString mdb = dataFile(QStringLiteral("mean.mdb"), {QStringLiteral("Bit Depth"), QStringLiteral("Weight")},
                                 {QStringLiteral("m"), QStringLiteral("kg")}, {});
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadWrite);
        con.begin();
        int second = 3600;
        const auto add = [&](double depth, double value) {
            con.execute(QStringLiteral("INSERT INTO logData (\"Date\", \"Time\", \"Bit Depth\", \"Weight\") VALUES (?, ?, ?, ?)"),
                        {QStringLiteral("2026-10-25"), timeOf(second++), depth, value});
        };
        add(1000.0, 0); // where the hole stood
        for (std::size_t l = 0; l < levels.size(); ++l)
            for (std::size_t k = 0; k < levels[l].values.size(); ++k)
                add(1000.0 + double(l) * 0.1 + double(k + 1) * 0.02, levels[l].values[k]);
        add(1000.0 + double(levels.size()) * 0.1 + 0.02, 0); // past the last level
        con.commit();
    }
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    LasExport::Options o;
    o.depth = QStringLiteral("Bit Depth");
    o.step = 0.1;
    const QString path = file(QStringLiteral("mean.las"));
    ASSERT_TRUE(LasExport::WriteLas(con, o, path));
    EXPECT_EQ(lasFaults(path, QStringLiteral("M")), QString());
    const QJsonArray data = readLas(path).value(QStringLiteral("data")).toArray();
    ASSERT_GE(data.size(), qsizetype(levels.size()));
    for (std::size_t l = 0; l < levels.size(); ++l) {
        SCOPED_TRACE(levels[l].what);
        double sum = 0;
        for (const double v : levels[l].values)
            sum += v;
        const double mean = sum / double(levels[l].values.size());
        const QJsonArray line = data[qsizetype(l)].toArray();
        EXPECT_NEAR(line[0].toDouble(), 1000.1 + double(l) * 0.1, 1e-9);
        EXPECT_NEAR(line[2].toDouble(), mean, 1e-13 * std::fabs(mean)) << "read " << std::setprecision(17) << line[2].toDouble();
    }
}

// -999.25 stored in a data file (another program's NULL value) is no value: by depth it is left
// out of a level's mean, and a level of it alone is NULL; as a depth it is no depth.
TEST_F(LasDepthTest, AStoredNullValueIsNoValueInALevel)
{
    const QString mdb = dataFile(QStringLiteral("nulls.mdb"), {QStringLiteral("Bit Depth"), QStringLiteral("Weight")},
                                 {QStringLiteral("m"), QStringLiteral("kg")}, {});
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadWrite);
        con.begin();
        int second = 3600;
        const auto add = [&](double depth, double value) {
            con.execute(QStringLiteral("INSERT INTO logData (\"Date\", \"Time\", \"Bit Depth\", \"Weight\") VALUES (?, ?, ?, ?)"),
                        {QStringLiteral("2026-10-25"), timeOf(second++), depth, value});
        };
        add(1000.0, 0); // where the hole stood
        // Level 1000.1: 10 and -999.25 alternating; level 1000.2: -999.25 alone.
        for (int k = 1; k <= 5; ++k)
            add(1000.0 + k * 0.02, k % 2 ? 10.0 : -999.25);
        add(-999.25, 77); // no depth: not a reading of any level
        for (int k = 1; k <= 5; ++k)
            add(1000.1 + k * 0.02, -999.25);
        add(1000.32, 0); // past the last level
        con.commit();
    }
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    LasExport::Options o;
    o.depth = QStringLiteral("Bit Depth");
    o.step = 0.1;
    const QString path = file(QStringLiteral("nulls.las"));
    ASSERT_TRUE(LasExport::WriteLas(con, o, path));
    EXPECT_EQ(lasFaults(path, QStringLiteral("M")), QString());
    const QJsonArray data = readLas(path).value(QStringLiteral("data")).toArray();
    ASSERT_GE(data.size(), 2);
    EXPECT_NEAR(data[0].toArray()[0].toDouble(), 1000.1, 1e-9);
    EXPECT_DOUBLE_EQ(data[0].toArray()[2].toDouble(), 10.0) << "the mean of the values alone";
    EXPECT_NEAR(data[1].toArray()[0].toDouble(), 1000.2, 1e-9);
    const QJsonValue empty = data[1].toArray()[2];
    EXPECT_TRUE(empty.isNull() || empty.toDouble() == -999.25) << "a level without a value is NULL";
    for (const QJsonValue &line : data)
        EXPECT_NE(line.toArray()[2].toDouble(), 77.0) << "a reading without a depth is in no level";
}
