// Survey and well files, and the file dialog's name tests.

#include "platform/dialogs.h"
#include "survey/frontend.h"
#include "survey/surveyfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace testing_kora;

namespace {

struct Station {
    double depth, inc, azi;
};

class SurveyFilesTest : public KoraTest {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void setStations(const std::vector<Station> &stations)
    {
        gStationCount = std::int32_t(stations.size());
        Frontend::ResizeStationArrays(gStationCount);
        for (int i = 1; i <= gStationCount; ++i) {
            gStationDepth[i] = stations[i - 1].depth;
            gStationInc[i] = stations[i - 1].inc;
            gStationAzi[i] = stations[i - 1].azi;
        }
    }
    // Reads a file that the reader refuses whole: one box with Retry and Cancel, answered with
    // `answer`, and whatever the answer, the stations, counts and unit systems as they were. The
    // box's text.
    QString readRefused(const QString &name, bool well, const QByteArray &bytes, int answer)
    {
        dialogs->clear();
        setStations({{0, 0, 0}, {50, 1, 1}});
        gGridStationCount = 9;
        gD15UnitSystem = 1;
        gDT5UnitSystem = 2;
        write(name, bytes);
        (well ? gWellFileName : gSurveyFileName) = path(name);
        dialogs->answerMsgBox(answer);
        if (well)
            Frontend::ReadWellFile();
        else
            Frontend::ReadSurveyFile();
        EXPECT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown().at(0).buttons & 7, Dialogs::vbRetryCancel);
        EXPECT_EQ(stations(), (std::vector<std::vector<double>>{{0, 0, 0}, {50, 1, 1}}));
        EXPECT_EQ(gStationDepth.UBound(), 2);
        EXPECT_EQ(gGridStationCount, 9);
        EXPECT_EQ(gD15UnitSystem, 1);
        EXPECT_EQ(gDT5UnitSystem, 2);
        return dialogs->messages().value(0);
    }
    static std::vector<std::vector<double>> stations()
    {
        std::vector<std::vector<double>> s;
        for (int i = 1; i <= gStationCount; ++i)
            s.push_back({gStationDepth[i], gStationInc[i], gStationAzi[i]});
        return s;
    }
};

TEST_F(SurveyFilesTest, WrittenByteForByteAndReadBack)
{
    struct Case {
        const char *name;
        std::vector<Station> stations;
        std::int16_t units;
        QByteArray bytes;
        bool readsBack = true; // a count of 0 is refused by the reader (ACountBelowOneIsRefused)
    };
    const Case cases[] = {
        {"example", {{0, 0, 0}, {500, 2.5, 45}, {1000, 10, 0}}, 0,
         " 3 \r\n 0 ,0,0\r\n 500 , 2.5 , 45 \r\n 1000 , 10 ,0\r\n 0 \r\n"},
        {"fractions and negatives", {{1234.56, .25, -12.5}}, 2, " 1 \r\n 1234.56 , .25 ,-12.5 \r\n 2 \r\n"},
        {"empty survey", {}, 1, " 0 \r\n 1 \r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setStations(c.stations);
        gD15UnitSystem = c.units;
        gSurveyFileName = path(QStringLiteral("out.d15"));
        Frontend::WriteSurveyFile();
        EXPECT_EQ(read(QStringLiteral("out.d15")), c.bytes);
        if (!c.readsBack)
            continue;

        const auto written = stations();
        setStations({{7, 7, 7}, {8, 8, 8}, {9, 9, 9}, {10, 10, 10}});
        gD15UnitSystem = 5;
        gGridStationCount = 99;
        Frontend::ReadSurveyFile();
        EXPECT_EQ(stations(), written);
        EXPECT_EQ(gD15UnitSystem, c.units);
        EXPECT_EQ(gGridStationCount, gStationCount);
    }
}

TEST_F(SurveyFilesTest, ReaderTakesMoreThanTheWriterWrites)
{
    const std::vector<std::vector<double>> two{{0, 0, 0}, {100, 1.5, 30}};
    struct Case {
        const char *name;
        QByteArray bytes;
        std::int32_t count;
        std::int16_t units; // gD15UnitSystem is 7 before each read
    };
    const Case cases[] = {
        {"words after the count", "2 stations\r\n0,0,0\r\n100,1.5,30\r\n1\r\n", 2, 1},
        {"a count of 2.5 is 2", "2.5\r\n0,0,0\r\n100,1.5,30\r\n1\r\n", 2, 1},
        {"no unit line keeps the unit system", "2\r\n0,0,0\r\n100,1.5,30\r\n", 2, 7},
        {"a comma after the last station is no unit field", "2\r\n0,0,0\r\n100,1.5,30,\r\n", 2, 7},
        {"a blank line after the stations is no unit field", "2\r\n0,0,0\r\n100,1.5,30\r\n\r\n", 2, 7},
        {"blanks around fields, LF lines", "  2 \n 0 , 0 , 0 \n 100 , 1.5 , 30 \n 1 \n", 2, 1},
        {"anything after the unit line is ignored", "2\r\n0,0,0\r\n100,1.5,30\r\n2\r\nchecked, night shift\r\n", 2, 2},
        {"a unit system written 1.0", "2\r\n0,0,0\r\n100,1.5,30\r\n1.0\r\n", 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("in.d15"), c.bytes);
        gSurveyFileName = path(QStringLiteral("in.d15"));
        gD15UnitSystem = 7;
        Frontend::ReadSurveyFile();
        EXPECT_EQ(gStationCount, c.count);
        EXPECT_EQ(stations(), two);
        EXPECT_EQ(gD15UnitSystem, c.units);
    }
}

TEST_F(SurveyFilesTest, WellFile)
{
    const std::vector<std::vector<double>> two{{0, 0, 0}, {100, 1.5, 30}};
    for (const QByteArray &bytes : {QByteArray("2\r\n0, 0, 0, 12.25, 9.625\r\n100, 1.5, 30, 12.25, 9.625\r\n1\r\n"),
                                    QByteArray("2\n0;0;0;12,25;9,625\n100;1,5;30;12,25;9,625\n1\n"),
                                    QByteArray("2, 0, 0, 0, 12.25, 9.625\r\n100, 1.5, 30, 12.25, 9.625\r\n1\r\n")}) {
        setStations({{5, 5, 5}}); // fewer than the file holds
        gGridStationCount = 4;
        write(QStringLiteral("w.dt5"), bytes);
        gWellFileName = path(QStringLiteral("w.dt5"));
        Frontend::ReadWellFile();
        EXPECT_EQ(stations(), two);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(gStationCol4[i], 12.25);
            EXPECT_EQ(gStationCol5[i], 9.625);
        }
        EXPECT_EQ(gDT5UnitSystem, 1);
        EXPECT_EQ(gGridStationCount, 4);
    }
}

TEST_F(SurveyFilesTest, MissingAndShortFiles)
{
    setStations({{0, 0, 0}, {50, 1, 1}});
    gGridStationCount = 9;
    gSurveyFileName = path(QStringLiteral("none.d15"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    Frontend::ReadSurveyFile();
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].endsWith(QStringLiteral(" does not exist, please check path and file name")));
    EXPECT_EQ(gGridStationCount, 2);
    EXPECT_EQ(gStationCount, 2);

    // Shorter than its count: Retry takes the stations read, the count following them.
    write(QStringLiteral("short.d15"), "3\r\n0,0,0\r\n100,1,2\r\n");
    gSurveyFileName = path(QStringLiteral("short.d15"));
    setStations({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    dialogs->answerMsgBox(Dialogs::vbRetry); // the third station; the unit system is not there
    const Frontend::FileReading read = Frontend::ReadSurveyFile();
    EXPECT_EQ(dialogs->messages().back(), QStringLiteral("The file holds 2 of the 3 stations it announces.\n"
                                                         "Stations read: 2; lines left out: 0. Retry takes the "
                                                         "stations read; Cancel leaves the survey as it was."));
    EXPECT_EQ(stations(), (std::vector<std::vector<double>>{{0, 0, 0}, {100, 1, 2}}));
    EXPECT_EQ(gStationDepth.UBound(), 2);
    EXPECT_EQ(gGridStationCount, 2);
    EXPECT_TRUE(read.taken);
    EXPECT_EQ(read.linesLeftOut, 0);

    // Cancel ends the reading and leaves the grid's count.
    gGridStationCount = 9;
    dialogs->answerMsgBox(Dialogs::vbCancel);
    Frontend::ReadSurveyFile();
    EXPECT_EQ(gGridStationCount, 9);

    // A negative count cannot size the stations.
    write(QStringLiteral("neg.d15"), "-1\r\n");
    gSurveyFileName = path(QStringLiteral("neg.d15"));
    dialogs->answerMsgBox(Dialogs::vbCancel);
    Frontend::ReadSurveyFile();
    EXPECT_EQ(gGridStationCount, 9);
    EXPECT_TRUE(dialogs->allAnswered());
}

// A count is held against the file's size before anything is sized for it: a few bytes announcing
// millions of stations are refused at once with the reader's box, whatever the answer, and nothing
// changes.
TEST_F(SurveyFilesTest, CountsTheFileCannotHold)
{
    struct Case {
        const char *name;
        bool well;
        QByteArray bytes;
        int answer;
    };
    const Case cases[] = {
        {"20-byte survey file of 1,000,000", false, "1000000\r\n0,0,0\r\n 0\r\n", Dialogs::vbRetry},
        {"survey file of 3,000,000", false, "3000000\r\n0,0,0\r\n0\r\n", Dialogs::vbCancel},
        {"survey file of 2e9", false, "2000000000\r\n0,0,0\r\n", Dialogs::vbRetry},
        {"24-byte well file of 50,000,000", true, "50000000, 0,0,0,12,9,1\r\n", Dialogs::vbRetry},
        {"well file of 2e9", true, "2e9, 0,0,0,12,9\r\n", Dialogs::vbCancel},
        {"one station short of its count", false, "3\r\n0,0,0\r\n100,1", Dialogs::vbRetry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.well ? QStringLiteral("big.dt5") : QStringLiteral("big.d15");
        EXPECT_TRUE(readRefused(name, c.well, c.bytes, c.answer).startsWith(QStringLiteral("The file announces ")));
    }
}

// Lines may end in CR LF, LF or CR alone, in both kinds of file.
TEST_F(SurveyFilesTest, LineEndings)
{
    const std::vector<std::vector<double>> two{{0, 0, 0}, {100, 1.5, 30}};
    struct Case {
        const char *name;
        bool well;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"survey, CR LF", false, "2\r\n0,0,0\r\n100,1.5,30\r\n1\r\n"},
        {"survey, LF", false, "2\n0,0,0\n100,1.5,30\n1\n"},
        {"survey, CR", false, "2\r0,0,0\r100,1.5,30\r1\r"},
        {"survey, mixed", false, "2\r0,0,0\n100,1.5,30\r\n1"},
        {"well, CR", true, "2\r0,0,0,12.25,9.625\r100,1.5,30,12.25,9.625\r1\r"},
        {"well, LF", true, "2\n0,0,0,12.25,9.625\n100,1.5,30,12.25,9.625\n1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setStations({{7, 7, 7}});
        gD15UnitSystem = 0;
        gDT5UnitSystem = 0;
        const QString name = c.well ? QStringLiteral("ends.dt5") : QStringLiteral("ends.d15");
        write(name, c.bytes);
        (c.well ? gWellFileName : gSurveyFileName) = path(name);
        if (c.well)
            Frontend::ReadWellFile();
        else
            Frontend::ReadSurveyFile();
        EXPECT_EQ(stations(), two);
        EXPECT_EQ(c.well ? gDT5UnitSystem : gD15UnitSystem, 1);
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    }
}

QString Fixture(const char *name)
{
    return qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/tests/survey/fixtures/") + QString::fromLatin1(name);
}

// Survey and well files as a text editor saves them: a UTF-8 byte-order mark, blank lines among
// the stations and before the unit line, stations pasted from a spreadsheet with TABs between
// the values. Each reads its stations and unit system without a word.
TEST_F(SurveyFilesTest, FilesAsATextEditorSavesThem)
{
    const std::vector<std::vector<double>> three{{0, 0, 0}, {500, 2.5, 45}, {1000, 10, 0}};
    struct Case {
        const char *fixture;
        bool well;
    };
    for (const Case c : {Case{"bom.d15", false}, Case{"blank-lines.d15", false}, Case{"tabs.d15", false},
                         Case{"tabs.dt5", true}}) {
        SCOPED_TRACE(c.fixture);
        dialogs->clear();
        setStations({{7, 7, 7}});
        gD15UnitSystem = 0;
        gDT5UnitSystem = 0;
        (c.well ? gWellFileName : gSurveyFileName) = Fixture(c.fixture);
        if (c.well)
            Frontend::ReadWellFile();
        else
            Frontend::ReadSurveyFile();
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(stations(), three);
        EXPECT_EQ(c.well ? gDT5UnitSystem : gD15UnitSystem, Metric);
        if (c.well) {
            EXPECT_EQ(gStationCol4[3], 12.25);
            EXPECT_EQ(gStationCol5[3], 9.625);
        } else {
            EXPECT_EQ(gGridStationCount, 3);
        }
    }
}

// A file whose values are separated by TABs or ";" has decimal commas: the listing pasted through
// a Russian spreadsheet (TABs, every row as wide as the widest) and a file typed with ";" read
// their stations and unit system without a word, each comma a decimal point.
TEST_F(SurveyFilesTest, DecimalCommasWhereTabsOrSemicolonsSeparate)
{
    struct Case {
        const char *fixture;
        std::vector<std::vector<double>> stations;
    };
    const Case cases[] = {
        {"ru-tabs.d15",
         {{0, 0, 0}, {500, 2.5, 45}, {1000, 10, 47.5}, {1500, 18.75, 50.25}, {2000, 27.5, 52}, {2500, 33.25, 52.5}}},
        {"semicolons.d15", {{0, 0, 0}, {500, 2.5, 45}, {1000, 10, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        dialogs->clear();
        setStations({{7, 7, 7}});
        gD15UnitSystem = 0;
        gSurveyFileName = Fixture(c.fixture);
        EXPECT_TRUE(Frontend::ReadSurveyFile().taken);
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(stations(), c.stations);
        EXPECT_EQ(gD15UnitSystem, Metric);
        EXPECT_EQ(gGridStationCount, std::int32_t(c.stations.size()));
    }
}

// One box for everything a file got wrong, naming its first line left out and the unit line
// when the program has no such unit system; never a box per line. A station is one line: a line
// of another number of values is told, and no value is taken from the next line. Retry goes on
// with the next line and takes only the stations read, the count following them; a unit line
// that is wrong leaves the unit system as it was. Cancel changes nothing, nor does any answer
// where no station can be read.
TEST_F(SurveyFilesTest, LinesThatCannotBeReadAreToldOnceAndLeftOut)
{
    const QString retryCancel =
        QStringLiteral("Retry takes the stations read; Cancel leaves the survey as it was.");
    const std::vector<std::vector<double>> before{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    struct Case {
        const char *name;
        QString file;
        bool well;
        int answer;
        QString message;
        std::vector<std::vector<double>> stations; // after the read
        std::int16_t units; // 7 before
        std::int32_t leftOut;
    };
    const QString noStation = QStringLiteral("No line holds a station that can be read: the survey stays as it was.");
    const Case cases[] = {
        {"a typing slip, Retry", Fixture("typo.d15"), false, Dialogs::vbRetry,
         "Line 5 cannot be read: \"750,4.O,45\".\nStations read: 3; lines left out: 1. " + retryCancel,
         {{0, 0, 0}, {500, 2.5, 45}, {1000, 10, 0}}, 1, 1},
        {"a typing slip, Cancel", Fixture("typo.d15"), false, Dialogs::vbCancel,
         "Line 5 cannot be read: \"750,4.O,45\".\nStations read: 3; lines left out: 1. " + retryCancel, before, 7, 0},
        // The heading names the columns and the grouped depth is read: only the row without its
        // depth and the note are left out.
        {"a heading, a grouped depth, no depth and a note, Retry", Fixture("retry.d15"), false, Dialogs::vbRetry,
         "Line 6 cannot be read: \",18.75,50.25\".\n1 more line cannot be read either.\nStations read: 4; lines left "
         "out: 2. " + retryCancel,
         {{0, 0, 0}, {500, 2.5, 45}, {1027.59, 10, 47.5}, {2000, 27.5, 52}}, 0, 2},
        {"a heading, a grouped depth, no depth and a note, Cancel", Fixture("retry.d15"), false, Dialogs::vbCancel,
         "Line 6 cannot be read: \",18.75,50.25\".\n1 more line cannot be read either.\nStations read: 4; lines left "
         "out: 2. " + retryCancel,
         before, 7, 0},
        {"seven columns a line", Fixture("listing7.d15"), false, Dialogs::vbRetry,
         "Values on line 2: 7; a station is one line of 3 values: \"0.0,0.0,0.0,0.0,0.0,0.0,0.0\".\n5 more lines "
         "cannot be read either.\n" + noStation,
         before, 7, 0},
        {"four values a line", path(QStringLiteral("four.d15")), false, Dialogs::vbRetry,
         "Values on line 2: 4; a station is one line of 3 values: \"0,0,0,100\".\n1 more line cannot be read "
         "either.\nStations read: 1; lines left out: 2. " + retryCancel,
         {{200, 3, 40}}, 1, 2},
        {"one value a line", path(QStringLiteral("one.d15")), false, Dialogs::vbRetry,
         "Values on line 2: 1; a station is one line of 3 values: \"0\".\n5 more lines cannot be read either.\n" +
             noStation,
         before, 7, 0},
        {"a unit system the program does not have, Retry", path(QStringLiteral("units.d15")), false, Dialogs::vbRetry,
         "Line 4 gives no unit system the program has (0 API English, 1 Metric, 2 User defined): \"73\".\n"
         "Stations read: 2; lines left out: 1. " + retryCancel,
         {{0, 0, 0}, {500, 2.5, 45}}, 7, 1},
        {"a unit system the program does not have, Cancel", path(QStringLiteral("units.d15")), false, Dialogs::vbCancel,
         "Line 4 gives no unit system the program has (0 API English, 1 Metric, 2 User defined): \"73\".\n"
         "Stations read: 2; lines left out: 1. " + retryCancel,
         before, 7, 0},
        {"more stations than announced", path(QStringLiteral("more.d15")), false, Dialogs::vbRetry,
         "Line 4 gives no unit system the program has (0 API English, 1 Metric, 2 User defined): "
         "\"1000,10,0\".\nStations read: 2; lines left out: 1. " + retryCancel,
         {{0, 0, 0}, {500, 2.5, 45}}, 7, 1},
        {"bad lines and too few stations", path(QStringLiteral("short.d15")), false, Dialogs::vbRetry,
         "Line 3 cannot be read: \"x,0,0\".\nThe file holds 3 of the 4 stations it announces.\nStations read: 2; "
         "lines left out: 1. " + retryCancel,
         {{0, 0, 0}, {100, 1, 2}}, 7, 1},
        {"a line of 2,000 values, shown by its start", path(QStringLiteral("long.d15")), false, Dialogs::vbRetry,
         "Values on line 2: 2000; a station is one line of 3 values: \"" + QString(QStringLiteral("0,")).repeated(50) +
             QChar(0x2026) + "\".\nStations read: 1; lines left out: 1. " + retryCancel,
         {{0, 0, 0}}, 1, 1},
        {"a well file of three values a line", path(QStringLiteral("three.dt5")), true, Dialogs::vbRetry,
         "Values on line 2: 3; a station is one line of 5 values: \"0,0,0\".\n1 more line cannot be read "
         "either.\n" + noStation,
         before, 7, 0},
        {"a well file on one line", path(QStringLiteral("oneline.dt5")), true, Dialogs::vbRetry,
         "Line 1 cannot be read: \"2, 0, 0, 0, 12.25, 9.625, 100, 1.5, 30, 12.25, 9.625, 1\".\n"
         "The file holds 0 of the 2 stations it announces.\n" + noStation,
         before, 7, 0},
        {"a well station cut in two", path(QStringLiteral("cut.dt5")), true, Dialogs::vbRetry,
         "Values on line 3: 2; a station is one line of 5 values: \"100,1.5\".\n1 more line cannot be read "
         "either.\nStations read: 1; lines left out: 2. " + retryCancel,
         {{0, 0, 0}}, 1, 2},
    };
    write(QStringLiteral("four.d15"), "2\r\n0,0,0,100\r\n1.5,30,2,200\r\n200,3,40\r\n1\r\n");
    write(QStringLiteral("one.d15"), "2\n0\n0\n0\n100\n1.5\n30\n1\n");
    write(QStringLiteral("units.d15"), "2\r\n0,0,0\r\n500,2.5,45\r\n73\r\n");
    write(QStringLiteral("more.d15"), "2\r\n0,0,0\r\n500,2.5,45\r\n1000,10,0\r\n1\r\n");
    write(QStringLiteral("short.d15"), "4\r\n0,0,0\r\nx,0,0\r\n100,1,2\r\n");
    write(QStringLiteral("long.d15"), "1\r\n" + QByteArray("0,").repeated(2000) + "\r\n0,0,0\r\n1\r\n");
    write(QStringLiteral("three.dt5"), "2\r\n0,0,0\r\n100,1.5,30\r\n1\r\n");
    write(QStringLiteral("oneline.dt5"), "2, 0, 0, 0, 12.25, 9.625, 100, 1.5, 30, 12.25, 9.625, 1\r\n");
    write(QStringLiteral("cut.dt5"), "2\r\n0,0,0,12.25,9.625\r\n100,1.5\r\n30,12.25,9.625\r\n1\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        setStations({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
        gD15UnitSystem = 7;
        gDT5UnitSystem = 7;
        gGridStationCount = 9;
        (c.well ? gWellFileName : gSurveyFileName) = c.file;
        dialogs->answerMsgBox(c.answer);
        const Frontend::FileReading read = c.well ? Frontend::ReadWellFile() : Frontend::ReadSurveyFile();
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].buttons & 7, Dialogs::vbRetryCancel);
        EXPECT_EQ(dialogs->messages()[0].toStdString(), c.message.toStdString());
        EXPECT_EQ(stations(), c.stations);
        EXPECT_EQ(gStationDepth.UBound(), std::int32_t(c.stations.size()));
        EXPECT_EQ(c.well ? gDT5UnitSystem : gD15UnitSystem, c.units);
        const bool taken = c.stations != before;
        EXPECT_EQ(read.taken, taken);
        EXPECT_EQ(read.linesLeftOut, c.leftOut);
        EXPECT_EQ(gGridStationCount, taken && !c.well ? gStationCount : 9);
    }
}

// Depths with thousands marks as spreadsheets and scripts write them in four languages: LibreOffice
// and Gnumeric with ";" or TABs (1,027.59 and 2,500 with decimal points in English, 1 027,59 with
// a no-break space or a narrow one in French and Russian, 1'027.59 and 1’027.59 in Swiss German),
// Node's Intl with TABs. The file's own numbers decide its decimal mark; every station is read
// without a word.
TEST_F(SurveyFilesTest, DepthsWithThousandsMarksAreReadInTheFilesOwnForm)
{
    const std::vector<std::vector<double>> four{{0, 0, 0}, {500, 2.5, 45}, {1027.59, 10, 47.5}, {2500, 12.5, 302.09}};
    for (const char *name : {"lo-en_US-semicolon.d15", "lo-en_US-tab.d15", "lo-fr_FR-semicolon.d15", "lo-fr_FR-tab.d15",
                             "lo-de_CH-semicolon.d15", "lo-de_CH-tab.d15", "lo-ru_RU-semicolon.d15", "lo-ru_RU-tab.d15",
                             "gn-en_US.d15", "gn-fr_FR.d15", "gn-de_CH.d15", "gn-ru_RU.d15", "node-fr-FR.d15", "node-de-CH.d15"}) {
        SCOPED_TRACE(name);
        dialogs->clear();
        setStations({{7, 7, 7}});
        gD15UnitSystem = 0;
        gSurveyFileName = Fixture((QByteArray("numbers/") + name).constData());
        EXPECT_TRUE(Frontend::ReadSurveyFile().taken);
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(stations(), four);
        EXPECT_EQ(gD15UnitSystem, Metric);
    }
}

// A file that does not tell its decimal mark, or tells both, is read in the form its separator
// implies and said in the reader's box, naming the numbers; a grouping that is not in threes is
// no number.
TEST_F(SurveyFilesTest, NumbersOfNoOrBothDecimalMarksAreSaid)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString said;
        std::vector<std::vector<double>> stations;
    };
    const QString retry = QStringLiteral("Retry takes the stations read; Cancel leaves the survey as it was.");
    const Case cases[] = {
        {"only 2,500", "2\r\n0;0;0\r\n2,500;10;45\r\n1\r\n",
         "No number of the file tells its decimal mark: \"2,500\" on line 3 is read as 2.5.\nStations read: 2; lines left out: 0. " + retry,
         {{0, 0, 0}, {2.5, 10, 45}}},
        // Texts are no numbers: a heading's abbreviation and a note leave the decimal comma alone.
        {"texts with points", "2\r\nГлубина;Зенит;Азимут;Верт. глубина\r\n0;0;0;0\r\n# ret. 2.5 m;;;\r\n1500;10,25;45;1499,2\r\n1\r\n",
         "Values on line 4: 1; a station is one line of 4 values: \"# ret. 2.5 m;;;\".\nThe stations are taken from the columns Глубина, Зенит and Азимут; the "
         "columns Верт. глубина are left out.\nStations read: 2; lines left out: 1. " + retry,
         {{0, 0, 0}, {1500, 10.25, 45}}},
        {"both marks", "2\r\n0;0,5;0\r\n1500;10.25;45\r\n1\r\n",
         "Line 3 cannot be read: \"1500;10.25;45\".\nLine 2 writes \"0,5\" with a decimal comma and line 3 writes \"10.25\" "
         "with a decimal point: the numbers are read with a decimal comma.\nStations read: 1; lines left out: 1. " + retry,
         {{0, 0.5, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        write(QStringLiteral("n.d15"), c.bytes);
        gSurveyFileName = path(QStringLiteral("n.d15"));
        dialogs->answerMsgBox(Dialogs::vbRetry);
        EXPECT_TRUE(Frontend::ReadSurveyFile().taken);
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_EQ(dialogs->messages()[0].toStdString(), c.said.toStdString());
        EXPECT_EQ(stations(), c.stations);
    }
}

// A TAB at a line's end or on a blank line separates nothing: the file stays comma-separated and
// its two stations are read without a word.
TEST_F(SurveyFilesTest, AStrayTabDoesNotMakeTheFileTabSeparated)
{
    for (const char *name : {"trailing-tab.d15", "tab-line.d15"}) {
        SCOPED_TRACE(name);
        dialogs->clear();
        setStations({{7, 7, 7}});
        gSurveyFileName = Fixture(name);
        EXPECT_TRUE(Frontend::ReadSurveyFile().taken);
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(stations(), (std::vector<std::vector<double>>{{0, 0, 0}, {500, 2.5, 45}}));
    }
}

// Listings with a heading row: the stations are taken from the columns of measured depth,
// inclination and azimuth by their names in English or Russian, with or without a count line;
// the other columns are left out with one note. Without a heading (listing7.d15) the listing is
// refused as before.
TEST_F(SurveyFilesTest, ListingsAreTakenByTheirHeadings)
{
    const std::vector<std::vector<double>> six{{0, 0, 0},          {500, 2.5, 45}, {1000, 10, 47.5},
                                               {1500, 18.75, 50.25}, {2000, 27.5, 52}, {2500, 33.25, 52.5}};
    const std::vector<std::vector<double>> three{{0, 0, 0}, {500, 2.5, 45}, {1000, 10, 0}};
    struct Case {
        const char *fixture;
        QString note;
        std::vector<std::vector<double>> stations;
        std::int16_t units;
    };
    const Case cases[] = {
        {"listing-heading.d15",
         "The stations are taken from the columns MD, Inc and Azi; the columns TVD, North, East, Dogleg are left out.", six, 2},
        {"ru-listing-heading.d15",
         "The stations are taken from the columns Глубина, Зенит and Азимут; the columns Верт. глубина, Север, Восток, "
         "Интенсивность are left out.",
         six, 2},
        {"ru-heading-1251.d15", QString(), three, 1},
        {"ru-heading-utf16.d15", QString(), three, 1},
        {"ru-heading-koi8r.d15", QString(), three, 1},
        {"ru-heading-ibm866.d15", QString(), three, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        dialogs->clear();
        setStations({{7, 7, 7}});
        gD15UnitSystem = 2;
        gSurveyFileName = Fixture(c.fixture);
        if (!c.note.isEmpty())
            dialogs->answerMsgBox(Dialogs::vbOK);
        const Frontend::FileReading read = Frontend::ReadSurveyFile();
        EXPECT_TRUE(read.taken);
        EXPECT_EQ(read.linesLeftOut, 0);
        EXPECT_EQ(dialogs->messages(), c.note.isEmpty() ? QStringList() : QStringList{c.note});
        if (!c.note.isEmpty()) {
            EXPECT_EQ(dialogs->shown()[0].buttons & 7, Dialogs::vbOKOnly);
        }
        EXPECT_EQ(stations(), c.stations);
        EXPECT_EQ(gD15UnitSystem, c.units);
        EXPECT_EQ(gGridStationCount, std::int32_t(c.stations.size()));
    }
}

// A line longer than 64 KiB (a file without line ends, or no survey at all) is not held: it is
// named as a line left out, by its start, and the other stations are read.
TEST_F(SurveyFilesTest, ALineBeyondTheLengthBoundIsLeftOutAndNamed)
{
    write(QStringLiteral("long.d15"), "2\r\n0,0,0\r\n" + QByteArray("1,").repeated(1 << 19) + "1\r\n500,2.5,45\r\n1\r\n");
    gSurveyFileName = path(QStringLiteral("long.d15"));
    dialogs->answerMsgBox(Dialogs::vbRetry);
    const Frontend::FileReading read = Frontend::ReadSurveyFile();
    EXPECT_TRUE(read.taken);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_EQ(dialogs->messages()[0].toStdString(),
              ("Line 3 is longer than 65536 characters and is not read: \"" + QString(QStringLiteral("1,")).repeated(50) + QChar(0x2026) +
               "\".\nStations read: 2; lines left out: 1. Retry takes the stations read; Cancel leaves the survey as it was.")
                  .toStdString());
    EXPECT_EQ(stations(), (std::vector<std::vector<double>>{{0, 0, 0}, {500, 2.5, 45}}));
}

// A count below 1 cannot size the stations: its box names the line, and nothing changes whatever
// the answer.
TEST_F(SurveyFilesTest, ACountBelowOneIsRefused)
{
    struct Case {
        const char *name;
        bool well;
        QByteArray bytes;
        QString message;
        int answer;
    };
    const Case cases[] = {
        {"the empty survey the editor writes", false, " 0 \r\n 1 \r\n",
         "Line 1 gives no station count of 1 or more: \"0\".", Dialogs::vbRetry},
        {"an empty file", false, "", "Line 1 gives no station count of 1 or more: \"\".", Dialogs::vbCancel},
        {"words before the count", false, "\xEF\xBB\xBF\r\nStations: 3\r\n0,0,0\r\n",
         "Line 2 gives no station count of 1 or more: \"Stations: 3\".", Dialogs::vbRetry},
        {"a negative count", false, "-1\r\n", "Line 1 gives no station count of 1 or more: \"-1\".", Dialogs::vbCancel},
        {"a well file with a heading", true, "\xEF\xBB\xBF" "Depth\tInc\tAzi\r\n0\t0\t0\r\n",
         "Line 1 gives no station count of 1 or more: \"Depth\tInc\tAzi\".", Dialogs::vbRetry},
        {"a well file of 0 stations", true, "0, 1\r\n", "Line 1 gives no station count of 1 or more: \"0, 1\".",
         Dialogs::vbRetry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.well ? QStringLiteral("count.dt5") : QStringLiteral("count.d15");
        EXPECT_EQ(readRefused(name, c.well, c.bytes, c.answer), c.message);
    }
    // What the editor's Save goes by before it writes no stations over a file: the stations the
    // file announces, none for these.
    EXPECT_EQ(Frontend::StationsInSurveyFile(Fixture("bom.d15")), 3);
    // A listing under its heading row, without a count line: its station lines.
    EXPECT_EQ(Frontend::StationsInSurveyFile(Fixture("listing-heading.d15")), 6);
    EXPECT_EQ(Frontend::StationsInSurveyFile(path(QStringLiteral("count.d15"))), 0);
    EXPECT_EQ(Frontend::StationsInSurveyFile(path(QStringLiteral("none.d15"))), 0);
}

TEST_F(SurveyFilesTest, FileDialogNameTests)
{
    QDir(dir.path()).mkdir(QStringLiteral("survey.old"));
    write(QStringLiteral("WELL1.D15"), "0\r\n");
    write(QStringLiteral("well4.d15"), "0\r\n");
    write(QStringLiteral("well2.d15"), "0\r\n");
    write(QStringLiteral("well1.abc"), "0\r\n");
    write(QStringLiteral("well3.Dt5"), "0\r\n");
    using K = Frontend::FileDialogKind;
    // The name keeps the case typed; an extension put in its place is the one the filter lists.
    struct Case {
        const char *name;
        K kind;
        QString def, alt1, alt2;
        QString chosen;
        QString want;
        QString filter;
    };
    const QString d = dir.path() + QLatin1Char('/');
    const QString survey = QStringLiteral("Survey Files (*.d15) |*.d15");
    const Case cases[] = {
        {"no extension gets d15", K::Open, "d15", "dt5", "*", d + "well4", d + "well4.d15", survey},
        {"no extension finds the file in capitals", K::Open, "d15", "dt5", "*", d + "well1", d + "WELL1.D15", survey},
        {"no extension finds the file in lower case", K::Open, "d15", "dt5", "*", d + "well2", d + "well2.d15", ""},
        {"any extension opens unchanged", K::Open, "d15", "dt5", "*", d + "well1.abc", d + "well1.abc", ""},
        {"extension in another case", K::Open, "d15", "dt5", "", d + "well3.Dt5", d + "well3.Dt5", ""},
        {"save keeps the case typed", K::Save, "d15", "", "", d + "myWell", d + "myWell.d15", survey},
        {"save of a name that exists in capitals", K::Save, "d15", "", "", d + "well1", d + "well1.d15", survey},
        {"save rebuilds the extension", K::Save, "d15", "", "", d + "well1.txt", d + "well1.d15", survey},
        {"save keeps the default extension as typed", K::Save, "d15", "", "", d + "Well5.D15", d + "Well5.D15", survey},
        {"the extension as the filter lists it", K::Save, "d15", "", "", d + "well6", d + "well6.D15",
         "Survey Files (*.D15) |*.D15"},
        {"dot in the folder name", K::Save, "d15", "", "", d + "survey.old/well1.txt", d + "survey.old/well1.d15", ""},
        {"report output", K::Save, "out", "", "", d + "Profile", d + "Profile.out", "Output Files (*.out) |*.out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frontend::CommonDialog dialog;
        dialog.filter = c.filter;
        if (c.kind == K::Open)
            dialogs->answerOpen(c.chosen);
        else
            dialogs->answerSave(c.chosen);
        EXPECT_TRUE(Frontend::ShowFileDialog(dialog, c.def, c.alt1, c.alt2, c.kind));
        EXPECT_EQ(dialog.fileName.toStdString(), c.want.toStdString());
        EXPECT_TRUE(dialogs->messages().isEmpty());
    }
}

TEST_F(SurveyFilesTest, FileDialogWarnsAndShowsAgain)
{
    using K = Frontend::FileDialogKind;
    const QString d = dir.path() + QLatin1Char('/');
    struct Case {
        const char *name;
        K kind;
        QString def;
        QString chosen;
        QString first, second;
        bool nameCleared;
    };
    const Case cases[] = {
        {"folder only", K::Open, "d15", d, "File name -  ", "  incomplete", true},
        {"folder only on save", K::Save, "d15", d, "File name -  ", "  incomplete", true},
        {"no such file", K::Open, "d15", d + "gone.d15", "File -  ", "  does not exist", false},
        {"no extension where any is wanted", K::Save, "*", d + "plain", "Filename -  ", "  has no extension", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        Frontend::CommonDialog dialog;
        if (c.kind == K::Open) {
            dialogs->answerOpen(c.chosen);
            dialogs->answerMsgBox(Dialogs::vbOK);
            dialogs->answerOpen(QString()); // cancel the second showing
        } else {
            dialogs->answerSave(c.chosen);
            dialogs->answerMsgBox(Dialogs::vbOK);
            dialogs->answerSave(QString());
        }
        EXPECT_FALSE(Frontend::ShowFileDialog(dialog, c.def, "dt5", "*", c.kind));
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_TRUE(dialogs->messages()[0].startsWith(c.first));
        EXPECT_TRUE(dialogs->messages()[0].endsWith(c.second));
        EXPECT_EQ(dialog.fileName.isEmpty(), c.nameCleared);
        EXPECT_TRUE(dialogs->allAnswered());
    }
}

} // namespace
