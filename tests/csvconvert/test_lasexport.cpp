// The LAS export and the command line, checked through the kora program run without a display
// and read back by an independent LAS reader (las-js under Node).

#include "lasfixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include "settings/jobtexts.h"

using namespace testing_kora;

// Time-indexed: one line per row in row order, seconds since the first row, Null as the NULL
// value; Cyrillic names kept in the descriptions and transliterated in the mnemonics; the
// comments with their times in ~OTHER.
TEST_F(LasExportTest, TimeIndexedLogReadsBackToTheStoredValues)
{
    // The second, third and fourth names each test one naming rule: Cyrillic letters, a dot and a
    // colon (both dividers in a LAS header line), and a name that becomes the same mnemonic as
    // Hole Depth once blanks turn into underscores.
    const QStringList params{QStringLiteral("Hole Depth"), QStringLiteral("Нагрузка на крюке"), QStringLiteral("W.O:B"), QStringLiteral("Hole_Depth")};
    // The rows cross midnight and leave two seconds out, so the index has to count real time
    // across the date and not just number the rows. The values reach from 1e-7 to the largest
    // single, 3.4028235e38, and one is missing.
    std::vector<Row> rows{
        {QStringLiteral("2026-12-16"), QStringLiteral("23:59:58"), {100.0f, 343.1f, std::nullopt, 1e-7f}},
        {QStringLiteral("2026-12-16"), QStringLiteral("23:59:59"), {100.05f, 0.1f, -5.5f, 1e20f}},
        {QStringLiteral("2026-12-17"), QStringLiteral("00:00:02"), {100.32f, 1234567.0f, 3.4028235e38f, -0.000123456f}},
    };
    // The comment carries the time of the second row, so its line in ~OTHER can be told from the
    // log's start time, which is a second earlier.
    const QString mdb = dataFile(QStringLiteral("day.mdb"), params, {QStringLiteral("m"), QStringLiteral("т"), QStringLiteral("klbs"), QString()}, rows,
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("23:59:59"), QStringLiteral("Начали бурение: 100 m")}});
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("day.las"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A run with nothing to report is silent. The three rows have different, rising times, so no
    // reading has to be spaced within a second or set aside, and no note about that is due.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QJsonObject las = readLas(file(QStringLiteral("day.las")));
    EXPECT_FALSE(las.value(QStringLiteral("wrap")).toBool());
    const QJsonArray header = las.value(QStringLiteral("header")).toArray();
    // Four parameters and the TIME index in front of them.
    ASSERT_EQ(header.size(), 5);
    EXPECT_EQ(header[0].toString(), QStringLiteral("TIME"));
    EXPECT_EQ(header[1].toString(), QStringLiteral("HOLE_DEPTH"));
    EXPECT_EQ(header[2].toString(), QStringLiteral("NAGRUZKA_NA_KRYUKE"));
    EXPECT_EQ(header[3].toString(), QStringLiteral("W_O_B"));
    // Hole_Depth gives HOLE_DEPTH as well, which the first parameter already has, so the later one
    // takes the suffix _2. Without it two curves would share a mnemonic, and the lookups by name
    // below could not tell them apart.
    EXPECT_EQ(header[4].toString(), QStringLiteral("HOLE_DEPTH_2"));
    const QJsonObject curves = las.value(QStringLiteral("curves")).toObject();
    // The description is in Latin letters too, but it keeps the case and the blanks that the
    // mnemonic loses.
    EXPECT_EQ(curves.value(QStringLiteral("NAGRUZKA_NA_KRYUKE")).toObject().value(QStringLiteral("description")).toString(),
              QStringLiteral("Nagruzka na kryuke"));
    EXPECT_EQ(curves.value(QStringLiteral("NAGRUZKA_NA_KRYUKE")).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("t"));
    // In a LAS header line the colon stands before the description, so the one inside the name is
    // written as a semicolon. The dot does no harm there and stays, while the mnemonic W_O_B loses
    // both.
    EXPECT_EQ(curves.value(QStringLiteral("W_O_B")).toObject().value(QStringLiteral("description")).toString(), QStringLiteral("W.O;B"));
    EXPECT_EQ(curves.value(QStringLiteral("HOLE_DEPTH")).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("m"));
    const QJsonObject well = las.value(QStringLiteral("well")).toObject();
    // 23:59:58 to 00:00:02 on the next day is 4 s. A count that ignored the date would go back at
    // midnight.
    EXPECT_EQ(well.value(QStringLiteral("STOP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("4"));
    EXPECT_EQ(well.value(QStringLiteral("NULL")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("-999.25"));
    const QString other = las.value(QStringLiteral("other")).toString();
    EXPECT_TRUE(other.contains(QStringLiteral("transliterated"))) << other.toStdString();
    // ~OTHER is free text, so the colon of the comment stays a colon here, unlike the one in the
    // description of W.O:B.
    EXPECT_TRUE(other.contains(QStringLiteral("16-Dec-2026 23:59:59  Nachali burenie: 100 m"))) << other.toStdString();

    const QJsonArray data = las.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), qsizetype(rows.size()));
    // Seconds since the first row, at 23:59:58: 23:59:59 is 1, and 00:00:02 on the next day is 4.
    const double seconds[] = {0, 1, 4};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QJsonArray line = data[qsizetype(i)].toArray();
        ASSERT_EQ(line.size(), 5);
        EXPECT_EQ(line[0].toDouble(), seconds[i]);
        // Column 0 is the index, so value k of the row stands in column k + 1.
        for (std::size_t k = 0; k < 4; ++k)
            expectValue(line[qsizetype(k) + 1], rows[i].values[k], "time-indexed");
    }
    // The text itself: the start stated in ~WELL, 1E-07 and 1E+20 written out.
    QFile f(file(QStringLiteral("day.las")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The reader hands back numbers, and 1E-07 and 0.0000001 are the same number. Only the raw
    // text shows which way it was written.
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" DATE.         16-Dec-2026 23:59:58 : LOG DATE"))) << text.toStdString();
    // The whole first line: index 0, then 100 and 343.1 in their shortest digits (not 343.100006,
    // the single spelled out), the missing value as -999.25, and a line end of CR LF.
    EXPECT_TRUE(text.contains(QStringLiteral("0 100 343.1 -999.25 0.0000001\r\n"))) << text.toStdString();
    // The single nearest to 1e20 is exactly 100000002004087734272. The log must hold the short
    // form, a 1 and twenty zeros, which reads back to the same single. The blank before it and the
    // line end after it make sure the match is the whole last column.
    EXPECT_TRUE(text.contains(QStringLiteral(" 100000000000000000000\r\n"))) << text.toStdString();
    EXPECT_EQ(lasFaults(file(QStringLiteral("day.las"))), QString());
}

// Depth-indexed: a line per step of new hole holding the readings taken while it was drilled
// (the mean, the maximum for gas) and the time the bit reached it; a level drilled past by one
// reading a second after the last holds that reading; pulling back and drilling the same hole
// again adds nothing.
TEST_F(LasExportTest, DepthIndexedLogHasOneLinePerStepOfNewHole)
{
    const QString day = QStringLiteral("2026-12-16");
    // The three rows that must add nothing (pulled back, no depth, old hole again) all carry gas
    // 99, more than any other row. As gas takes the maximum, a single one of them getting into a
    // level would show there as 99.
    std::vector<Row> rows{
        {day, QStringLiteral("10:00:00"), {99.96f, 1.0f, 10.0f}}, // where the hole stands
        {day, QStringLiteral("10:00:01"), {100.0f, 2.0f, 20.0f}}, // drills to 100.0
        {day, QStringLiteral("10:00:02"), {100.04f, 3.0f, 50.0f}}, // on towards 100.1
        {day, QStringLiteral("10:00:03"), {100.08f, 5.0f, 30.0f}},
        {day, QStringLiteral("10:00:04"), {100.25f, 4.0f, 40.0f}}, // past 100.1 and 100.2
        {day, QStringLiteral("10:00:05"), {99.0f, 5.0f, 99.0f}},   // pulled back
        {day, QStringLiteral("10:00:06"), {std::nullopt, 6.0f, 99.0f}},
        {day, QStringLiteral("10:00:07"), {100.25f, 7.0f, 99.0f}}, // old hole again
        {day, QStringLiteral("10:00:08"), {100.3f, std::nullopt, 60.0f}}, // reaches 100.3
    };
    // Total Gas is the column that must come out as a maximum: level 100.1 has gas 50 and 30,
    // which gives 50, where a mean would give 40. The Cyrillic units test the transliteration of
    // units.
    const QString mdb = dataFile(QStringLiteral("depth.mdb"), {QStringLiteral("Bit Depth"), QStringLiteral("ROP"), QStringLiteral("Total Gas")},
                                 {QStringLiteral("м"), QStringLiteral("м/ч"), QStringLiteral("%")}, rows);
    // Naming the depth column makes this a log by depth. The step has to come with it, as either
    // option alone is refused.
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("depth.las")), QStringLiteral("--depth"),
                        QStringLiteral("Bit Depth"), QStringLiteral("--step"), QStringLiteral("0.1")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(lasFaults(file(QStringLiteral("depth.las")), QStringLiteral("M")), QString());
    const QJsonObject las = readLas(file(QStringLiteral("depth.las")));
    const QJsonArray header = las.value(QStringLiteral("header")).toArray();
    // DEPT, TIME, ROP and gas. Bit Depth has become the index and is not written a second time as
    // a curve.
    ASSERT_EQ(header.size(), 4);
    EXPECT_EQ(header[0].toString(), QStringLiteral("DEPT"));
    EXPECT_EQ(header[1].toString(), QStringLiteral("TIME"));
    const QJsonObject curves = las.value(QStringLiteral("curves")).toObject();
    // The index has the unit M in capitals, although the column's own unit is a small Cyrillic
    // letter.
    EXPECT_EQ(curves.value(QStringLiteral("DEPT")).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("M"));
    // Units are transliterated letter by letter and not translated, so the Cyrillic ч gives ch and
    // not h.
    EXPECT_EQ(curves.value(QStringLiteral("ROP")).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("m/ch"));
    EXPECT_TRUE(las.value(QStringLiteral("other")).toString().contains(QStringLiteral("maximum for gas curves"))) << las.value(QStringLiteral("other")).toString().toStdString();
    // The time is in seconds since the first row, 10:00:00, which is itself in no level: level
    // 100.0 has ROP 2, not the 1.5 it would have with the reading at 99.96. In level 100.3 the
    // reading at 100.3 has no ROP, so the 4 comes from the one at 100.25 taken at 10:00:04. The 7
    // read there later, in old hole, would make it 5.5.
    struct Expected {
        double depth, time;
        std::optional<float> rop, gas;
    };
    // 99.96 is where the hole stood: the first level is 100.0. 100.1 holds 100.04 and 100.08
    // (mean ROP 4, most gas 50), reached at 4 s by 100.25, which also drilled 100.2.
    const std::vector<Expected> expected{
        {100.0, 1, 2.0f, 20.0f}, {100.1, 4, 4.0f, 50.0f}, {100.2, 4, 4.0f, 40.0f}, {100.3, 8, 4.0f, 60.0f}};
    const QJsonArray data = las.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonArray line = data[qsizetype(i)].toArray();
        // The comparison is exact, so the text must read back to the very double that 100.1 or
        // 100.3 is. Rounding errors from adding up steps of 0.1, or the digits of a single, would
        // fail here.
        EXPECT_EQ(line[0].toDouble(), expected[i].depth);
        EXPECT_EQ(line[1].toDouble(), expected[i].time);
        expectValue(line[2], expected[i].rop, "ROP");
        expectValue(line[3], expected[i].gas, "gas");
    }
    const QJsonObject well = las.value(QStringLiteral("well")).toObject();
    // These three are compared as text. The levels carry as many decimals as the step, hence 100.0
    // and not 100.
    EXPECT_EQ(well.value(QStringLiteral("STRT")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("100.0"));
    EXPECT_EQ(well.value(QStringLiteral("STOP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("100.3"));
    EXPECT_EQ(well.value(QStringLiteral("STEP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("0.1"));
}

// A day's file of readings (one a second) reads back value for value.
TEST_F(LasExportTest, DayFileReadsBackValueForValue)
{
    std::vector<Row> rows;
    rows.reserve(86400);
    // One reading for each second of the day. The second column is missing at every 97th second
    // from 0 on, 891 times in all, and the third, sevenths of a whole number, mostly needs all the
    // digits a single has.
    for (int s = 0; s < 86400; ++s)
        rows.push_back({QStringLiteral("2026-12-16"), timeOf(s),
                        {float(1000.0 + s * 0.0137), s % 97 == 0 ? std::nullopt : std::optional<float>(float(std::sin(s * 0.001) * 312.7)),
                         float(s) / 7.0f}});
    const QString mdb = dataFile(QStringLiteral("day.mdb"), {QStringLiteral("Depth"), QStringLiteral("SPP"), QStringLiteral("RPM")},
                                 {QStringLiteral("m"), QStringLiteral("bar"), QStringLiteral("rpm")}, rows);
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("day.las"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(lasFaults(file(QStringLiteral("day.las"))), QString());
    const QJsonArray data = readLas(file(QStringLiteral("day.las"))).value(QStringLiteral("data")).toArray();
    // This has to stop the test when it fails, because the loop below takes a line for every
    // second.
    ASSERT_EQ(data.size(), 86400);
    // The faults are counted and reported once. An expectation on each of the 259200 values could
    // print as many messages if the export were wrong throughout.
    int wrong = 0;
    for (int s = 0; s < 86400; ++s) {
        const QJsonArray line = data[s].toArray();
        // The rows are a second apart from midnight on, so line s must have index s. A line of the
        // wrong length or time counts as one fault, and its values are skipped because they cannot
        // be matched to a row.
        if (line.size() != 4 || line[0].toDouble() != s) {
            ++wrong;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const auto &v = rows[std::size_t(s)].values[std::size_t(k)];
            const double read = line[k + 1].toDouble();
            // The text holds just the digits that lead back to the stored single, so the number
            // read is made a single before comparing: 343.1 as a double is not equal to 343.1f. A
            // missing value is compared as a double, which holds -999.25 exactly.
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
    // The column Empty has no value in its only row, which the last case needs.
    const QString mdb = dataFile(QStringLiteral("ok.mdb"), {QStringLiteral("Depth"), QStringLiteral("Empty")}, {QStringLiteral("m"), QString()},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f, std::nullopt}}});
    // The name ends like a data file's, but the content is plain text, so the refusal must come
    // from what is in the file.
    const QString text = writeBytes(QStringLiteral("notes.mdb"), "these are no readings\n");
    // The first row is good and the second is not, so the fault comes to light only after a row
    // has been read. The output must be untouched even then.
    const QString badDate = dataFile(QStringLiteral("bad.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")},
                                     {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f}},
                                      {QStringLiteral("2026-13-40"), QStringLiteral("10:00:01"), {2.0f}}});
    // Every case that names an output names this one. Its old content shows whether a failed run
    // wrote to it.
    const QString out = writeBytes(QStringLiteral("kept.las"), "old\n");
    struct Case {
        QStringList args;
        QString language;
        QString says;
    };
    // Cases that fail for another reason pass --force when they name the output. Without it the
    // file already there could be the reason for the refusal, and the case would test the wrong
    // message. The step 0,1 must be refused as a whole, not read as 0 up to the comma.
    const std::vector<Case> cases{
        {{QStringLiteral("--export-las"), file(QStringLiteral("missing.mdb")), out, QStringLiteral("--force")}, QStringLiteral("English"), QStringLiteral("File not found: ")},
        {{QStringLiteral("--export-las"), file(QStringLiteral("missing.mdb")), out, QStringLiteral("--force")}, QStringLiteral("Russian"), QStringLiteral("Файл не найден: ")},
        {{QStringLiteral("--export-csv"), text, out, QStringLiteral("--force")}, QStringLiteral("English"), QStringLiteral("is not a KORA data file")},
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--force"), QStringLiteral("--depth"), QStringLiteral("Nothing"), QStringLiteral("--step"), QStringLiteral("0.1")},
         QStringLiteral("English"), QStringLiteral("no column Nothing")},
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--force"), QStringLiteral("--depth"), QStringLiteral("Depth"), QStringLiteral("--step"), QStringLiteral("0,1")},
         QStringLiteral("English"), QStringLiteral("above 0: 0,1")},
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--force"), QStringLiteral("--depth"), QStringLiteral("Depth")}, QStringLiteral("English"),
         QStringLiteral("--depth and --step go together")},
        {{QStringLiteral("--export-las"), mdb}, QStringLiteral("English"), QStringLiteral("kora --help")},
        {{QStringLiteral("--export-las"), badDate, out, QStringLiteral("--force")}, QStringLiteral("English"),
         QStringLiteral("Row 2 of the data file %1 has a date and time that cannot be read (Date \"2026-13-40\", Time \"10:00:01\")").arg(badDate)},
        {{QStringLiteral("--export-csv"), mdb, out, QStringLiteral("--force"), QStringLiteral("--step"), QStringLiteral("1")}, QStringLiteral("English"),
         QStringLiteral("--step does not go with --export-csv")},
        // An output that is there is replaced only with --force.
        {{QStringLiteral("--export-las"), mdb, out}, QStringLiteral("English"), QStringLiteral("exists already: ") + out},
        {{QStringLiteral("--export-csv"), mdb, out}, QStringLiteral("Russian"), QStringLiteral("уже существует: ") + out},
        // A parameter that holds no value gives no depth to index by.
        {{QStringLiteral("--export-las"), mdb, out, QStringLiteral("--force"), QStringLiteral("--depth"), QStringLiteral("Empty"),
          QStringLiteral("--step"), QStringLiteral("0.1")},
         QStringLiteral("English"), QStringLiteral("The depth parameter Empty holds no value")},
    };
    for (const Case &c : cases) {
        const KoraRun r = kora(c.args, c.language);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        // One line end in all: a second message, or a message broken over two lines, fails.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Checked after each case, so a run that spoils the file is named by its own arguments.
        EXPECT_EQ(f.readAll(), QByteArray("old\n")) << c.args.join(' ').toStdString();
    }
    // The four are ok.mdb, notes.mdb, bad.mdb and kept.las. A fifth would be a part-written output
    // left behind, or a missing.mdb made by the attempt to open it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4) << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
}

// An output replaced with --force keeps the mode it had: a read-only one stays read-only (for an
// owner who may replace it: root here; another user's export of it is refused and leaves it as
// it was), one others may not read stays so; a new output takes the user's usual mode.
TEST_F(LasExportTest, AReplacedOutputKeepsItsMode)
{
    const QString mdb = dataFile(QStringLiteral("m.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f}}});
    // Root may write a file whatever its mode says, so the result expected for the read-only modes
    // depends on who runs the test.
    const bool root = ::geteuid() == 0;
    for (const char *kind : {"--export-csv", "--export-las"}) {
        // The first two modes give the owner no right to write, the other three do. All five let
        // the owner read, which the check of the content below needs.
        for (const int mode : {0444, 0400, 0600, 0640, 0664}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(mode));
            const QString out = writeBytes(QStringLiteral("out.txt"), "old\n");
            // chmod sets the mode exactly, while a mode given when a file is made is cut by the
            // umask: under 022, 0664 would become 0644.
            ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), mode_t(mode)), 0);
            const KoraRun r = kora({QString::fromLatin1(kind), mdb, out, QStringLiteral("--force")});
            // 0200 is the owner's write bit: 0444 & 0200 is 0, so a user other than root must be
            // refused, while 0600 & 0200 is not 0.
            const bool writable = root || (mode & 0200);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
            // This holds for a refused export as well as for a done one. The mask takes in the
            // set-id and sticky bits, so none of these may appear either.
            EXPECT_EQ(int(st.st_mode & 07777), mode);
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            if (writable) {
                EXPECT_EQ(r.code, 0) << r.err.toStdString();
                EXPECT_NE(f.readAll(), QByteArray("old\n"));
            } else {
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(f.readAll(), QByteArray("old\n"));
            }
            // The mode is changed only now, after the mode and the content that the export left
            // have been checked.
            f.close();
            ::chmod(QFile::encodeName(out).constData(), 0644);
            QFile::remove(out);
        }
        // A new output: the user's usual mode, as any file the user makes.
        const QString fresh = file(QStringLiteral("fresh.txt"));
        // The umask can be read only by setting it, so the next line puts it back at once. That
        // has to happen before kora starts, because a child process inherits the umask and would
        // otherwise run with 022.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        ASSERT_EQ(kora({QString::fromLatin1(kind), mdb, fresh}).code, 0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
        // A umask of 022 gives 0644, one of 077 gives 0600.
        EXPECT_EQ(int(st.st_mode & 0777), int(0666 & ~mask));
        // The export above runs without --force, so the round for the second kind would be refused
        // if this file were still there.
        QFile::remove(fresh);
    }
}

// The help and the version without a display, the help in the language of the settings; the
// CSV export of the command line is the window's file with every field chosen.
TEST_F(LasExportTest, HelpVersionAndCsv)
{
    KoraRun r = kora({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    // The option's name is the same in each language; the sentence describing it is what changes.
    EXPECT_TRUE(r.out.contains(QStringLiteral("--export-las <DATAFILE>"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Shows the version."))) << r.out.toStdString();
    r = kora({QStringLiteral("--help")}, QStringLiteral("Russian"));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Показывает версию."))) << r.out.toStdString();
    r = kora({QStringLiteral("--version")});
    EXPECT_EQ(r.code, 0);
    // Only the start is compared, so a new version number does not break the test.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("kora ")));

    // The rows are stored against the order of their times: ID 1 is at 10:00:01 and ID 2 at
    // 10:00:00.
    const QString mdb = dataFile(QStringLiteral("c.mdb"), {QStringLiteral("Depth"), QStringLiteral("ROP")}, {QStringLiteral("m"), QString()},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:01"), {2.5f, std::nullopt}},
                                  {QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {343.1f, 7.0f}}});
    r = kora({QStringLiteral("--export-csv"), mdb, file(QStringLiteral("c.csv"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(file(QStringLiteral("c.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is sorted by time, so ID 2 comes first. The bytes also fix the CR LF line ends, the
    // date form, the shortest digits (343.1, 7) and the word Null for a missing value, where a LAS
    // log has -999.25.
    EXPECT_EQ(f.readAll(), QByteArray("ID,Date,Time,Depth,ROP\r\n2,16-Dec-2026,10:00:00,343.1,7\r\n1,16-Dec-2026,10:00:01,2.5,Null\r\n"));
}

// The job texts the program holds name the well (Client, Well, Field); a UWI is written when
// given; a cancel through the progress callback leaves no file.
TEST_F(LasExportTest, JobTextsNameTheWellAndACancelWritesNothing)
{
    const QString mdb = dataFile(QStringLiteral("job.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")},
                                 {{QStringLiteral("2026-12-16"), QStringLiteral("10:00:00"), {1.0f}}});
    // The order is client, field, well, job, as the checks on COMP, FLD and WELL below show. The
    // texts must be set before JobWellTexts is called.
    gJobTexts = {QStringLiteral("Северная нефть"), QStringLiteral("Field A"), QStringLiteral("Well 12/3"), QStringLiteral("Job 7")};
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    LasExport::Options o;
    o.well = LasExport::JobWellTexts();
    // Set after the line above, which replaces all the well texts at once and would overwrite a
    // UWI given earlier.
    o.well.uwi = QStringLiteral("100123456789W500");
    ASSERT_TRUE(LasExport::WriteLas(con, o, file(QStringLiteral("job.las"))));
    const QJsonObject well = readLas(file(QStringLiteral("job.las"))).value(QStringLiteral("well")).toObject();
    // The soft sign at the end of the Russian name has no Latin letter and is dropped.
    EXPECT_EQ(well.value(QStringLiteral("COMP")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Severnaya neft"));
    EXPECT_EQ(well.value(QStringLiteral("WELL")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Well 12/3"));
    EXPECT_EQ(well.value(QStringLiteral("FLD")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Field A"));
    EXPECT_EQ(well.value(QStringLiteral("UWI")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("100123456789W500"));

    // The command line names the well through its options, and ~W's texts stay ASCII.
    const KoraRun r = kora({QStringLiteral("--export-las"), mdb, file(QStringLiteral("cli.las")), QStringLiteral("--comp"),
                            QStringLiteral("Северная нефть"), QStringLiteral("--well"), QStringLiteral("Well 12/3"), QStringLiteral("--fld"),
                            QStringLiteral("Field A"), QStringLiteral("--loc"), QStringLiteral("Pad 4"), QStringLiteral("--srvc"),
                            QStringLiteral("Mud Co"), QStringLiteral("--uwi"), QStringLiteral("100123456789W500")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(lasFaults(file(QStringLiteral("cli.las"))), QString());
    const QJsonObject cli = readLas(file(QStringLiteral("cli.las"))).value(QStringLiteral("well")).toObject();
    const std::pair<const char *, const char *> given[] = {{"COMP", "Severnaya neft"}, {"WELL", "Well 12/3"}, {"FLD", "Field A"},
                                                           {"LOC", "Pad 4"}, {"SRVC", "Mud Co"}, {"UWI", "100123456789W500"}};
    for (const auto &[mnemonic, value] : given)
        EXPECT_EQ(cli.value(QString::fromLatin1(mnemonic)).toObject().value(QStringLiteral("value")).toString(), QString::fromUtf8(value))
            << mnemonic;

    // Too few rows for the callback to be asked: the file is written.
    o.well = {};
    // job.las is there already and is replaced: refusing an existing output is the command line's
    // rule, not that of WriteLas. The callback's false would mean cancel.
    EXPECT_TRUE(LasExport::WriteLas(con, o, file(QStringLiteral("job.las")), [](qint64, qint64) { return false; }));
    std::vector<Row> rows;
    // Enough rows for the callback to be asked at least once; its first false ends the export.
    for (int s = 0; s < 5000; ++s)
        rows.push_back({QStringLiteral("2026-12-16"), timeOf(s), {float(s)}});
    const QString big = dataFile(QStringLiteral("big.mdb"), {QStringLiteral("Depth")}, {QStringLiteral("m")}, rows);
    db::Connection con2;
    con2.open(big, db::OpenMode::ReadOnly);
    // A cancel is reported by the return value false, not by an exception, which would fail the
    // test here.
    EXPECT_FALSE(LasExport::WriteLas(con2, o, file(QStringLiteral("big.las")), [](qint64, qint64) { return false; }));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("big.las"))));
    // Hidden files are listed too, so a temporary file with big.las in its name would be found.
    // The data file big.mdb does not match.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("big.las")), QStringList());
}
