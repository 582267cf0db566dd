// The LAS export and the command line, checked through the kora program run without a display
// and read back by an independent LAS reader (las-js under Node).

#include "csvfixture.h"
#include "csvconvert/laswriter.h"
#include "platform/database.h"
#include "settings/jobtexts.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <optional>

using namespace testing_kora;

namespace {

struct KoraRun {
    int code = -1;
    QString out, err;
};

// One reading: the date and time texts, then the parameter values (nullopt for Null).
struct Row {
    QString date, time;
    std::vector<std::optional<float>> values;
};

class LasExportTest : public CsvTest {
protected:
    // kora without a display: no DISPLAY, no platform plugin named; settings in the test's folder.
    KoraRun kora(const QStringList &args, const QString &language = QStringLiteral("English"))
    {
        QDir(config->path()).mkpath(QStringLiteral("kora"));
        QFile ini(config->path() + QStringLiteral("/kora/KORA2.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[%General]\nCurrent_language=" + language.toUtf8() + "\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/kora"), args);
        KoraRun r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "kora did not finish";
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // What las-js reads from the file.
    QJsonObject readLas(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral(KORA_NODE), {QStringLiteral(KORA_LASJS "/readlas.js"), path});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    // A data file as the recorder makes it: logData with its (Date, Time) index, GraphSettings and
    // SummaryReport.
    QString dataFile(const QString &name, const QStringList &params, const QStringList &units, const std::vector<Row> &rows,
                     const QList<QStringList> &comments = {})
    {
        const QString path = file(name);
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        QString create = QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT");
        QString insert = QStringLiteral("INSERT INTO logData (\"Date\", \"Time\"");
        QString marks = QStringLiteral("?, ?");
        for (const QString &p : params) {
            create += QStringLiteral(", ") + db::quoteIdentifier(p) + QStringLiteral(" REAL");
            insert += QStringLiteral(", ") + db::quoteIdentifier(p);
            marks += QStringLiteral(", ?");
        }
        con.exec(create + QStringLiteral(");CREATE INDEX DateTime ON logData (\"Date\", \"Time\");"
                                         "CREATE TABLE GraphSettings (\"ParameterName\" TEXT, \"units\" TEXT);"
                                         "CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT);"));
        con.begin();
        for (qsizetype k = 0; k < params.size(); ++k)
            con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES (?, ?)"), {params[k], units[k]});
        for (const QStringList &c : comments)
            con.execute(QStringLiteral("INSERT INTO SummaryReport VALUES (?, ?, ?)"), {c[0], c[1], c[2]});
        db::Statement st = con.prepare(insert + QStringLiteral(") VALUES (") + marks + QStringLiteral(")"));
        for (const Row &r : rows) {
            st.bind(1, r.date);
            st.bind(2, r.time);
            for (std::size_t k = 0; k < r.values.size(); ++k) {
                if (r.values[k])
                    st.bindDouble(int(k) + 3, double(*r.values[k]));
                else
                    st.bind(int(k) + 3, QVariant());
            }
            st.execute();
        }
        con.commit();
        return path;
    }
};

QString timeOf(int second)
{
    return QStringLiteral("%1:%2:%3").arg(second / 3600 % 24, 2, 10, QLatin1Char('0')).arg(second / 60 % 60, 2, 10, QLatin1Char('0')).arg(second % 60, 2, 10, QLatin1Char('0'));
}

// A value las-js read back equals the stored single (the digits written give it back).
void expectValue(const QJsonValue &read, std::optional<float> stored, const char *where)
{
    ASSERT_TRUE(read.isDouble()) << where;
    if (!stored)
        EXPECT_EQ(read.toDouble(), LasExport::kNull) << where;
    else
        EXPECT_EQ(float(read.toDouble()), *stored) << where << " read " << read.toDouble();
}

} // namespace

// Time-indexed: one line per row in row order, seconds since the first row, Null as the NULL
// value; Cyrillic names kept in the descriptions and transliterated in the mnemonics; the
// comments with their times in ~OTHER.
TEST_F(LasExportTest, TimeIndexedLogReadsBackToTheStoredValues)
{
    const QStringList params{QStringLiteral("Hole Depth"), QStringLiteral("Нагрузка на крюке"), QStringLiteral("W.O:B"), QStringLiteral("Hole_Depth")};
    std::vector<Row> rows{
        {QStringLiteral("2026-12-16"), QStringLiteral("23:59:58"), {100.0f, 343.1f, std::nullopt, 1e-7f}},
        {QStringLiteral("2026-12-16"), QStringLiteral("23:59:59"), {100.05f, 0.1f, -5.5f, 1e20f}},
        {QStringLiteral("2026-12-17"), QStringLiteral("00:00:02"), {100.32f, 1234567.0f, 3.4028235e38f, -0.000123456f}},
    };
    const QString mdb = dataFile(QStringLiteral("day.mdb"), params, {QStringLiteral("m"), QStringLiteral("т"), QStringLiteral("klbs"), QString()}, rows,
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("23:59:59"), QStringLiteral("Начали бурение: 100 m")}});
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("day.las"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QJsonObject las = readLas(file(QStringLiteral("day.las")));
    EXPECT_FALSE(las.value(QStringLiteral("wrap")).toBool());
    const QJsonArray header = las.value(QStringLiteral("header")).toArray();
    ASSERT_EQ(header.size(), 5);
    EXPECT_EQ(header[0].toString(), QStringLiteral("TIME"));
    EXPECT_EQ(header[1].toString(), QStringLiteral("HOLE_DEPTH"));
    EXPECT_EQ(header[2].toString(), QStringLiteral("NAGRUZKA_NA_KRYUKE"));
    EXPECT_EQ(header[3].toString(), QStringLiteral("W_O_B"));
    EXPECT_EQ(header[4].toString(), QStringLiteral("HOLE_DEPTH_2"));
    const QJsonObject curves = las.value(QStringLiteral("curves")).toObject();
    EXPECT_EQ(curves.value(QStringLiteral("NAGRUZKA_NA_KRYUKE")).toObject().value(QStringLiteral("description")).toString(),
              QStringLiteral("Нагрузка на крюке"));
    EXPECT_EQ(curves.value(QStringLiteral("HOLE_DEPTH")).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("m"));
    const QJsonObject well = las.value(QStringLiteral("well")).toObject();
    EXPECT_EQ(well.value(QStringLiteral("STOP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("4"));
    EXPECT_EQ(well.value(QStringLiteral("NULL")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("-999.25"));
    const QString other = las.value(QStringLiteral("other")).toString();
    EXPECT_TRUE(other.contains(QStringLiteral("UTF-8"))) << other.toStdString();
    EXPECT_TRUE(other.contains(QStringLiteral("16-Dec-2026 23:59:59  Начали бурение: 100 m"))) << other.toStdString();

    const QJsonArray data = las.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), qsizetype(rows.size()));
    const double seconds[] = {0, 1, 4};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QJsonArray line = data[qsizetype(i)].toArray();
        ASSERT_EQ(line.size(), 5);
        EXPECT_EQ(line[0].toDouble(), seconds[i]);
        for (std::size_t k = 0; k < 4; ++k)
            expectValue(line[qsizetype(k) + 1], rows[i].values[k], "time-indexed");
    }
    // The text itself: the start stated in ~WELL.
    QFile f(file(QStringLiteral("day.las")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" DATE.         16-Dec-2026 23:59:58 : LOG DATE"))) << text.toStdString();
}

// Depth-indexed: a line per step of new hole, with the values of the reading that reached it;
// pulling back and drilling the same hole again adds nothing.
TEST_F(LasExportTest, DepthIndexedLogHasOneLinePerStepOfNewHole)
{
    const QString day = QStringLiteral("2026-12-16");
    std::vector<Row> rows{
        {day, QStringLiteral("10:00:00"), {99.96f, 1.0f}},
        {day, QStringLiteral("10:00:01"), {100.0f, 2.0f}},  // reaches 100.0
        {day, QStringLiteral("10:00:02"), {100.08f, 3.0f}}, // no new step
        {day, QStringLiteral("10:00:03"), {100.25f, 4.0f}}, // reaches 100.1 and 100.2
        {day, QStringLiteral("10:00:04"), {99.0f, 5.0f}},   // pulled back
        {day, QStringLiteral("10:00:05"), {std::nullopt, 6.0f}},
        {day, QStringLiteral("10:00:06"), {100.25f, 7.0f}}, // old hole again
        {day, QStringLiteral("10:00:07"), {100.3f, std::nullopt}}, // reaches 100.3
    };
    const QString mdb = dataFile(QStringLiteral("depth.mdb"), {QStringLiteral("Bit Depth"), QStringLiteral("ROP")},
                                 {QStringLiteral("m"), QStringLiteral("m/h")}, rows);
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("depth.las")), QStringLiteral("--depth"),
                        QStringLiteral("Bit Depth"), QStringLiteral("--step"), QStringLiteral("0.1")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject las = readLas(file(QStringLiteral("depth.las")));
    const QJsonArray header = las.value(QStringLiteral("header")).toArray();
    ASSERT_EQ(header.size(), 2);
    EXPECT_EQ(header[0].toString(), QStringLiteral("BIT_DEPTH"));
    EXPECT_EQ(las.value(QStringLiteral("curves")).toObject().value(QStringLiteral("BIT_DEPTH")).toObject().value(QStringLiteral("unit")).toString(),
              QStringLiteral("m"));
    struct Expected {
        double depth;
        std::optional<float> rop;
    };
    // 99.96 is no whole step yet: the first step is 100.0, reached by the second row.
    const std::vector<Expected> expected{{100.0, 2.0f}, {100.1, 4.0f}, {100.2, 4.0f}, {100.3, std::nullopt}};
    const QJsonArray data = las.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonArray line = data[qsizetype(i)].toArray();
        EXPECT_EQ(line[0].toDouble(), expected[i].depth) << i;
        expectValue(line[1], expected[i].rop, "depth-indexed");
    }
    const QJsonObject well = las.value(QStringLiteral("well")).toObject();
    EXPECT_EQ(well.value(QStringLiteral("STRT")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("100.0"));
    EXPECT_EQ(well.value(QStringLiteral("STOP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("100.3"));
    EXPECT_EQ(well.value(QStringLiteral("STEP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("0.1"));
}

// A day's file of readings (one a second) reads back value for value.
TEST_F(LasExportTest, DayFileReadsBackValueForValue)
{
    std::vector<Row> rows;
    rows.reserve(86400);
    for (int s = 0; s < 86400; ++s)
        rows.push_back({QStringLiteral("2026-12-16"), timeOf(s),
                        {float(1000.0 + s * 0.0137), s % 97 == 0 ? std::nullopt : std::optional<float>(float(std::sin(s * 0.001) * 312.7)),
                         float(s) / 7.0f}});
    const QString mdb = dataFile(QStringLiteral("day.mdb"), {QStringLiteral("Depth"), QStringLiteral("SPP"), QStringLiteral("RPM")},
                                 {QStringLiteral("m"), QStringLiteral("bar"), QStringLiteral("rpm")}, rows);
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("day.las"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonArray data = readLas(file(QStringLiteral("day.las"))).value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), 86400);
    int wrong = 0;
    for (int s = 0; s < 86400; ++s) {
        const QJsonArray line = data[s].toArray();
        if (line.size() != 4 || line[0].toDouble() != s) {
            ++wrong;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const auto &v = rows[std::size_t(s)].values[std::size_t(k)];
            const double read = line[k + 1].toDouble();
            if (v ? float(read) != *v : read != LasExport::kNull)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Failures: exit status 1, one line on the error stream in the language of the settings, and no
// output file touched.
TEST_F(LasExportTest, FailuresGiveOneLineAndLeaveTheOutputAsItWas)
{
    const QString mdb = dataFile(QStringLiteral("ok.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f}}});
    const QString text = writeBytes(QStringLiteral("notes.mdb"), "these are no readings\n");
    const QString badDate = dataFile(QStringLiteral("bad.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")},
                                     {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f}},
                                      {QStringLiteral("2026-13-40"), QStringLiteral("10:00:01"), {2.0f}}});
    const QString out = writeBytes(QStringLiteral("kept.las"), "old\n");
    struct Case {
        QStringList args;
        QString language;
        QString says;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--export-las"), file(QStringLiteral("missing.mdb")), out}, QStringLiteral("English"), QStringLiteral("File not found: ")},
        {{QStringLiteral("--export-las"), file(QStringLiteral("missing.mdb")), out}, QStringLiteral("Russian"), QStringLiteral("Файл не найден: ")},
        {{QStringLiteral("--export-csv"), text, out}, QStringLiteral("English"), QStringLiteral("is not a KORA data file")},
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--depth"), QStringLiteral("Nothing"), QStringLiteral("--step"), QStringLiteral("0.1")},
         QStringLiteral("English"), QStringLiteral("no column Nothing")},
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--depth"), QStringLiteral("Depth"), QStringLiteral("--step"), QStringLiteral("0,1")},
         QStringLiteral("English"), QStringLiteral("above 0: 0,1")},
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--depth"), QStringLiteral("Depth")}, QStringLiteral("English"),
         QStringLiteral("--depth and --step go together")},
        {{QStringLiteral("--export-las"), mdb}, QStringLiteral("English"), QStringLiteral("kora --help")},
        {{QStringLiteral("--export-las"), badDate, out}, QStringLiteral("English"),
         QStringLiteral("date and time cannot be read: \"2026-13-40\" \"10:00:01\"")},
        {{QStringLiteral("--export-csv"), mdb, out, QStringLiteral("--step"), QStringLiteral("1")}, QStringLiteral("English"),
         QStringLiteral("--step does not go with --export-csv")},
    };
    for (const Case &c : cases) {
        const KoraRun r = kora(c.args, c.language);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old\n")) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4) << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
}

// The help and the version without a display, the help in the language of the settings; the
// CSV export of the command line is the window's file with every field chosen.
TEST_F(LasExportTest, HelpVersionAndCsv)
{
    KoraRun r = kora({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("--export-las <DATAFILE>"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Shows the version."))) << r.out.toStdString();
    r = kora({QStringLiteral("--help")}, QStringLiteral("Russian"));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Показывает версию."))) << r.out.toStdString();
    r = kora({QStringLiteral("--version")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("kora ")));

    const QString mdb = dataFile(QStringLiteral("c.mdb"), {QStringLiteral("Depth"), QStringLiteral("ROP")}, {QStringLiteral("m"), QString()},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:01"), {2.5f, std::nullopt}},
                                  {QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {343.1f, 7.0f}}});
    r = kora({QStringLiteral("--export-csv"), mdb, file(QStringLiteral("c.csv"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(file(QStringLiteral("c.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ID,Date,Time,Depth,ROP\r\n2,16-Dec-2026,10:00:00,343.1,7\r\n1,16-Dec-2026,10:00:01,2.5,Null\r\n"));
}

// The job texts the program holds name the well (Client, Well, Field); a UWI is written when
// given; a cancel through the progress callback leaves no file.
TEST_F(LasExportTest, JobTextsNameTheWellAndACancelWritesNothing)
{
    const QString mdb = dataFile(QStringLiteral("job.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f}}});
    gJobTexts = {QStringLiteral("Северная нефть"), QStringLiteral("Field A"), QStringLiteral("Well 12/3"), QStringLiteral("Job 7")};
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    LasExport::Options o;
    o.well = LasExport::JobWellTexts();
    o.well.uwi = QStringLiteral("100123456789W500");
    ASSERT_TRUE(LasExport::WriteLas(con, o, file(QStringLiteral("job.las"))));
    const QJsonObject well = readLas(file(QStringLiteral("job.las"))).value(QStringLiteral("well")).toObject();
    EXPECT_EQ(well.value(QStringLiteral("COMP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Северная нефть"));
    EXPECT_EQ(well.value(QStringLiteral("WELL")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Well 12/3"));
    EXPECT_EQ(well.value(QStringLiteral("FLD")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Field A"));
    EXPECT_EQ(well.value(QStringLiteral("UWI")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("100123456789W500"));

    // Too few rows for the callback to be asked: the file is written.
    o.well = {};
    EXPECT_TRUE(LasExport::WriteLas(con, o, file(QStringLiteral("job.las")), [](qint64, qint64) { return false; }));
    std::vector<Row> rows;
    for (int s = 0; s < 5000; ++s)
        rows.push_back({QStringLiteral("2026-12-16"), timeOf(s), {float(s)}});
    const QString big = dataFile(QStringLiteral("big.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")}, rows);
    db::Connection con2;
    con2.open(big, db::OpenMode::ReadOnly);
    EXPECT_FALSE(LasExport::WriteLas(con2, o, file(QStringLiteral("big.las")), [](qint64, qint64) { return false; }));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("big.las"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("big.las")), QStringList());
}
