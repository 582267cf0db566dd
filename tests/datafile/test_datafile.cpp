// Data file format and operations: column names, creating, appending, the compatibility check
// and the "CurrentKora" record.

#include "fixture.h"

#include "faultvfs.h"

#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <map>
#include <sys/stat.h>

namespace testing_kora {
namespace {

using dbase::State;

TEST(ColumnNaming, NamesLoseBadCharactersAndVacantOnesGetTheirNumber)
{
    const struct {
        int j;
        QString name;
        QString column;
    } cases[] = {
        {1, "Depth.", "Depth"},
        {2, "[Hook] Load!", "Hook Load"},
        {3, "Flow.In", "FlowIn"},
        {3, "", "BLANK3"},
        {12, "BLANK", "BLANK12"},
        {4, "blank", "blank"},
        {5, ".!.", "BLANK5"},
        {6, "Pump\tRate", "PumpRate"},
        {7, "Mud\nTemp\r", "MudTemp"},
        {8, "Bit's [WOB]", "Bits WOB"},
        {9, QString("A") + QChar(0) + QChar(31) + "B", "AB"},
        {10, "BLANK.", "BLANK10"},
        {11, " Torque ", " Torque "}, // blanks are kept
    };
    for (const auto &c : cases)
        EXPECT_EQ(dbase::ColumnName(c.j, c.name), c.column) << c.name.toStdString();
    EXPECT_EQ(dbase::CleanFieldName("BLANK"), "BLANK"); // the cleaning alone adds no number
    EXPECT_EQ(dbase::CleanFieldName("[Mud Weight]."), "Mud Weight");
    EXPECT_EQ(dbase::gFieldNameBadChars().size(), 37);
}

TEST_F(DataFileTest, CreatedFileHasTheThreeTablesInColumnOrder)
{
    setParameters({"Depth.", "WOB", "", "BLANK", "Hook Load", "Flow.In"});
    createFile(file("job.mdb"), [](dbase::frmIncParamInSum &dlg) {
        for (int b = 0; b < dlg.chkCount(); ++b)
            dlg.chk(b)->setChecked(b == 1 || b == 4);
        dlg.Text1[0]->setText("Casing");
        dlg.Text1[1]->setText("Mud Weight.");
    });
    ASSERT_TRUE(State().m_MainCon);
    auto con = inspect(file("job.mdb"));
    EXPECT_EQ(con->tableNames(), (QStringList{"logData", "GraphSettings", "SummaryReport", "FileIdentity"}));
    EXPECT_EQ(con->columnNames("logData"),
              (QStringList{"ID", "Date", "Time", "Depth", "WOB", "BLANK3", "BLANK4", "Hook Load", "FlowIn"}));
    EXPECT_EQ(con->columnNames("GraphSettings"),
              (QStringList{"ParameterName", "units", "Minimum", "Maximum", "NumberFormat", "GraphNumber", "CurveColor"}));
    EXPECT_EQ(con->columnNames("SummaryReport"),
              (QStringList{"Date", "Time", "WOB", "Hook Load", "Casing", "Mud Weight", "Comments"}));
    EXPECT_EQ(con->scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(con->scalar("SELECT count(*) FROM pragma_index_list('logData')").toInt(), 1);

    // One graph-settings row per parameter, names as the parameters bear them.
    db::Recordset rs = con->query("SELECT * FROM GraphSettings ORDER BY rowid");
    for (int j = 1; j <= 6; ++j) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value("ParameterName").toString(), gDisplayParameters[j].name);
        EXPECT_EQ(rs.value("units").toString(), QString("u%1").arg(j));
        EXPECT_EQ(rs.value("Minimum").toDouble(), j);
        EXPECT_EQ(rs.value("Maximum").toDouble(), 100 * j);
        EXPECT_EQ(rs.value("NumberFormat").toString(), "#0.00");
        EXPECT_EQ(rs.value("GraphNumber").toInt(), 1 + (j - 1) / 4);
        EXPECT_EQ(rs.value("CurveColor").toInt(), 1000 + j);
    }
    EXPECT_FALSE(rs.next());
}

// A program without windows installs no dialog hooks: a file is made and read back with the
// summary flags, fields and drawn flags as they stand, and nothing is asked.
TEST_F(DataFileTest, WithoutWindowsCreatingAndReadingAskNothing)
{
    dbase::Reset();
    setParameters({"Depth", "WOB", "Flow"});
    gDisplayParameters[2].InSummary = true;
    gSummaryExtraFields.ReDim(0, 1);
    gSummaryExtraFields[1] = "Casing";
    gSummaryExtraCount = 1;
    dbase::CreateDataFile(file("quiet.mdb"));
    EXPECT_EQ(inspect(file("quiet.mdb"))->columnNames("SummaryReport"),
              (QStringList{"Date", "Time", "WOB", "Casing", "Comments"}));
    EXPECT_FALSE(gDisplayParameters[1].InSummary);

    State().m_MainCon.reset();
    for (int j = 1; j <= 3; ++j)
        gDisplayParameters[j] = ParameterDefinition();
    dbase::OpenDataFile(file("quiet.mdb"));
    State().bAtPlayBack = true;
    dbase::ReadDataFileDefinitions();
    EXPECT_EQ(gFileParameterCount, 3);
    EXPECT_EQ(gDisplayParameters[3].name, "Flow");
    EXPECT_TRUE(gDisplayParameters[3].GraphVisible);
    EXPECT_TRUE(gDisplayParameters[2].InSummary);
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(DataFileTest, FileWithoutDeviceParameters)
{
    setParameters({});
    createFile(file("empty.mdb"));
    auto con = inspect(file("empty.mdb"));
    EXPECT_EQ(con->columnNames("logData"), (QStringList{"ID", "Date", "Time"}));
    EXPECT_EQ(con->scalar("SELECT count(*) FROM GraphSettings").toInt(), 0);
    EXPECT_EQ(con->columnNames("SummaryReport"), (QStringList{"Date", "Time", "Comments"}));
    dbase::OpenLogTable();
    dbase::AppendLogRow();
    EXPECT_EQ(con->scalar("SELECT count(*) FROM logData").toInt(), 1);
}

TEST_F(DataFileTest, CreatingFailsForDuplicateColumnsAndNeverOverwrites)
{
    setParameters({"Depth", "Depth."});
    EXPECT_THROW(dbase::CreateDataFile(file("dup.mdb")), vb::VbError); // fails before the summary dialog
    EXPECT_FALSE(State().m_MainCon);

    const QString existing = file("existing.mdb");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    setParameters({"Depth"});
    EXPECT_THROW(dbase::CreateDataFile(existing), vb::VbError);
    EXPECT_EQ(contents(existing), "keep me");
}

TEST_F(DataFileTest, CreationChecksEveryNameFirstAndLeavesNoFileWhenRefused)
{
    const QString long51(51, QChar('x'));
    const struct {
        QStringList parameters;
        QString units2;              // units of parameter 2 when set
        QString format1;             // number format of parameter 1 when set
        QStringList extraFields;     // typed into the summary dialog; empty: the dialog is not reached
        bool reachesDialog;
        const char *message;         // the refusal begins so
    } cases[] = {
        {{"Depth", "Date"}, {}, {}, {}, false, "A parameter cannot be named ID, Date or Time: Date"},
        {{"time."}, {}, {}, {}, false, "A parameter cannot be named ID, Date or Time: time."},
        {{"[ID]", "WOB"}, {}, {}, {}, false, "A parameter cannot be named ID, Date or Time: [ID]"},
        {{"Depth", "depth"}, {}, {}, {}, false, "Parameters 1 (Depth) and 2 (depth) would share the column Depth"},
        {{"Depth", "WOB", "Depth."}, {}, {}, {}, false, "Parameters 1 (Depth) and 3 (Depth.) would share"},
        {{"BLANK2", ""}, {}, {}, {}, false, "Parameters 1 (BLANK2) and 2 () would share the column BLANK2"},
        {{"Depth", QString(51, QChar('D'))}, {}, {}, {}, false, "The name of parameter 2 is longer than 50"},
        {{"Depth", "WOB"}, long51, {}, {}, false,
         "The units of parameter 2 (WOB) are longer than 50"},
        {{"Depth", "WOB"}, {}, "#0." + QString(48, QChar('0')), {}, false,
         "The number format of parameter 1 (Depth) is longer than 50"},
        {{"Depth", "WOB"}, {}, {}, {"Casing", "casing."}, true,
         "Summary fields 1 (Casing) and 2 (casing.) would share the column Casing"},
        {{"Depth", "WOB"}, {}, {}, {"Casing", "[WOB]"}, true,
         "Summary field 2 ([WOB]) would share the column WOB with parameter 2 (WOB)"},
        {{"Depth", "WOB"}, {}, {}, {"comments"}, true, "A summary field cannot be named Date, Time or Comments: comments"},
        {{"Depth", "WOB"}, {}, {}, {"DATE"}, true, "A summary field cannot be named Date, Time or Comments: DATE"},
        {{"Depth", "WOB"}, {}, {}, {"[.]"}, true, "Summary field 1 ([.]) has no character left"},
    };
    const QString path = file("job.mdb");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        setParameters(c.parameters);
        if (!c.units2.isEmpty())
            gDisplayParameters[2].units = c.units2;
        if (!c.format1.isEmpty())
            gDisplayParameters[1].format = c.format1;
        if (c.reachesDialog) {
            const QStringList fields = c.extraFields;
            answerSummaryDialog([fields](dbase::frmIncParamInSum &dlg) {
                for (int i = 0; i < fields.size(); ++i)
                    dlg.Text1[i]->setText(fields[i]);
            });
        }
        try {
            dbase::CreateDataFile(path);
            ADD_FAILURE() << "created";
        } catch (const vb::VbError &e) {
            EXPECT_TRUE(e.description().startsWith(c.message)) << e.description().toStdString();
        }
        EXPECT_TRUE(dialogs->allAnswered());
        EXPECT_FALSE(State().m_MainCon);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()); // nothing half-made
    }

    // Mended, the same file is made at once.
    setParameters({"Depth", "WOB"});
    createFile(path, [](dbase::frmIncParamInSum &dlg) { dlg.Text1[0]->setText("Casing"); });
    ASSERT_TRUE(State().m_MainCon);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.mdb"}, QDir::Files | QDir::Hidden), QStringList{"job.mdb"});
    EXPECT_EQ(inspect(path)->columnNames("SummaryReport"), (QStringList{"Date", "Time", "Depth", "WOB", "Casing", "Comments"}));
}

// A disk that fills at each write of a creation in turn: the file is made whole, or not at all
// and said as not made (the recording it was for does not begin), never with SQLite's bare words.
TEST_F(DataFileTest, ACreationThatMeetsAFullDiskSaysTheFileWasNotMadeAndLeavesNothing)
{
    FaultVfs::Install();
    setParameters({"Depth", "WOB"});
    const QString path = file("full.mdb");
    bool made = false;
    int failed = 0;
    for (int n = 1; n <= 200 && !made; ++n) {
        SCOPED_TRACE(n);
        FaultVfs::SetPlan({dir.path(), FaultVfs::AllFiles, FaultVfs::Failure::Full, n, -1});
        answerSummaryDialog();
        try {
            dbase::CreateDataFile(path);
            made = true;
        } catch (const vb::VbError &e) {
            ++failed;
            EXPECT_TRUE(e.description().startsWith("The data file could not be created: " + path + " (its disk ") &&
                        e.description().endsWith(" is full)"))
                << e.description().toStdString();
            EXPECT_FALSE(State().m_MainCon);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), ""); // nothing half-made
        }
        EXPECT_TRUE(dialogs->allAnswered());
    }
    FaultVfs::SetPlan({});
    EXPECT_TRUE(made) << "no creation got past the writes that fail";
    EXPECT_GT(failed, 0);
    ASSERT_TRUE(State().m_MainCon);
    EXPECT_EQ(State().m_MainCon->columnNames("logData"), (QStringList{"ID", "Date", "Time", "Depth", "WOB"}));
}

// A file of the name that is no longer there (renamed or removed while no program recorded into
// it) left its write-ahead log beside the name, holding its rows: a new file made at that name
// would take them for its own, its schema with them. The creation refuses the name and says
// why, leaving the log for the user; empty ones left beside the name (a log, its index) are
// removed and the file is made, holding no row. Before, the new file began with the old one's.
TEST_F(DataFileTest, ANewFileNeverTakesWhatAFileOfItsNameLeftBesideIt)
{
    setParameters({"Depth", "WOB"});
    const QString path = file("rig.mdb");
    {
        // Another recording's rows, in its log only.
        db::Connection other;
        other.open(file("other.mdb"), db::OpenMode::Create);
        other.useWriteAheadLog(true);
        other.exec("PRAGMA wal_autocheckpoint=0");
        other.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT, Depth REAL, WOB REAL)");
        for (int i = 1; i <= 10; ++i)
            other.execute("INSERT INTO logData (Date, Time, Depth, WOB) VALUES ('2026-12-17', '06:00:00', ?, ?)", {i, i});
        ASSERT_TRUE(QFile::copy(file("other.mdb-wal"), path + "-wal"));
    }
    answerSummaryDialog();
    try {
        dbase::CreateDataFile(path);
        ADD_FAILURE() << "a file was made beside the log of another";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.description().toStdString(),
                  ("The data file could not be created: " + path + " (" + path +
                   "-wal is there, left by a file of that name that is no longer there, and would be taken for the new file's own)")
                      .toStdString());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_GT(QFileInfo(path + "-wal").size(), 0) << "the log is left for the user";
    EXPECT_TRUE(dialogs->allAnswered());

    // Empty ones: removed, and the file is made with no row of any other.
    QFile::remove(path + "-wal");
    for (const char *side : {"-wal", "-shm"}) {
        QFile f(path + side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (QByteArray(side) == "-shm")
            f.write(QByteArray(32768, '\x5a'));
    }
    createFile(path);
    EXPECT_EQ(inspect(path)->scalar("SELECT count(*) FROM logData").toInt(), 0);
    EXPECT_EQ(inspect(path)->columnNames("logData"), (QStringList{"ID", "Date", "Time", "Depth", "WOB"}));
}

TEST_F(DataFileTest, AppendedRowsLandInTheirColumnsWithOneClockReading)
{
    setParameters({"Depth", "", "WOB"});
    createFile(file("rec.mdb"));
    gDataFileName = file("rec.mdb");
    dbase::SaveCurrentFileInfo();
    dbase::OpenLogTable();

    const struct {
        double when;
        float values[3];
        const char *date;
        const char *time;
    } rows[] = {
        {vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30), {1.5f, 2, -3.25f}, "2024-03-05", "10:20:30"},
        // Around midnight date and time come from the same moment: the second it falls in, never
        // the next one (a reading late in a second is not one of the second after it).
        {vb::DateSerial(2024, 3, 5) + (86399.4 / 86400.0), {4, 5, 6}, "2024-03-05", "23:59:59"},
        {vb::DateSerial(2024, 3, 5) + (86399.6 / 86400.0), {7, 8, 9}, "2024-03-05", "23:59:59"},
        {vb::DateSerial(2024, 3, 5) + (86399.999 / 86400.0), {7, 8, 9}, "2024-03-05", "23:59:59"},
        {vb::DateSerial(2024, 3, 6) + (0.4 / 86400.0), {7, 8, 9}, "2024-03-06", "00:00:00"},
    };
    for (const auto &r : rows) {
        Clock::setNow(r.when);
        for (int j = 1; j <= 3; ++j)
            gValues[j] = r.values[j - 1];
        dbase::AppendLogRow();
    }
    auto con = inspect(file("rec.mdb"));
    db::Recordset rs = con->query("SELECT ID, Date, Time, Depth, BLANK2, WOB FROM logData ORDER BY ID");
    int id = 0;
    for (const auto &r : rows) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.value("ID").toInt(), ++id);
        EXPECT_EQ(rs.value("Date").toString(), r.date);
        EXPECT_EQ(rs.value("Time").toString(), r.time);
        EXPECT_EQ(rs.value("Depth").toDouble(), r.values[0]);
        EXPECT_EQ(rs.value("BLANK2").toDouble(), r.values[1]);
        EXPECT_EQ(rs.value("WOB").toDouble(), r.values[2]);
    }
    EXPECT_FALSE(rs.next());
    EXPECT_EQ(SettingsStore::GetSetting("CurrentKora", "DBase", "LastUpdated"), "06-Mar-2024 00:00:00");
}

TEST_F(DataFileTest, AppendingGoesByColumnNameInAFileOfAnotherOrder)
{
    // An older file whose columns stand in another order than the parameters.
    const QString path = file("other.mdb");
    {
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Date TEXT, Time TEXT, "
                 "WOB REAL, Extra REAL, BLANK9 REAL, Depth REAL)");
    }
    setParameters({"Depth", "BLANK", "WOB"});
    ASSERT_TRUE(dbase::DataFileMatches(path));
    dbase::OpenDataFile(path);
    dbase::OpenLogTable();
    EXPECT_EQ(State().m_MainRecSet->targetColumns(), (QStringList{"Depth", "BLANK9", "WOB"}));
    gValues[1] = 1000;
    gValues[2] = 2;
    gValues[3] = 30;
    dbase::AppendLogRow();
    auto con = inspect(path);
    db::Recordset rs = con->query("SELECT WOB, Extra, BLANK9, Depth FROM logData");
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.value("Depth").toDouble(), 1000);
    EXPECT_EQ(rs.value("WOB").toDouble(), 30);
    EXPECT_EQ(rs.value("BLANK9").toDouble(), 2);
    EXPECT_TRUE(rs.value("Extra").isNull());

    // A named parameter without a column of its own refuses the file.
    setParameters({"Depth", "Torque"});
    EXPECT_THROW(dbase::OpenLogTable(), vb::VbError);
    EXPECT_FALSE(State().m_MainRecSet);
}

TEST_F(DataFileTest, AppendingWithoutAnOpenTableWritesNothing)
{
    setParameters({"Depth"});
    EXPECT_THROW(dbase::AppendLogRow(), vb::VbError);
    createFile(file("rec.mdb"));
    gDataFileName = file("rec.mdb");
    dbase::SaveCurrentFileInfo();
    Clock::advanceMs(5000);
    EXPECT_THROW(dbase::AppendLogRow(), vb::VbError);
    dbase::OpenLogTable();
    dbase::CloseLogTable();
    dbase::CloseLogTable(); // closing twice is harmless
    EXPECT_THROW(dbase::AppendLogRow(), vb::VbError);
    EXPECT_EQ(inspect(file("rec.mdb"))->scalar("SELECT count(*) FROM logData").toInt(), 0);
    EXPECT_EQ(SettingsStore::GetSetting("CurrentKora", "DBase", "LastUpdated"), "05-Mar-2024 10:20:30");
}

// The file as another program would read it now, and the inode it has (a rewrite makes a new one).
struct StoredRecord {
    QString lastUpdated;
    ino_t inode = 0;
};
StoredRecord storedRecord()
{
    const QString path = SettingsStore::ApplicationFile(dbase::kCurrentKoraApp);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {QSettings(path, QSettings::IniFormat).value("DBase/LastUpdated").toString(), st.st_ino};
}

TEST_F(DataFileTest, LastUpdatedReachesTheSettingsFileOnceAMinuteAndAtStop)
{
    setParameters({"Depth", "WOB"});
    createFile(file("rec.mdb"));
    gDataFileName = file("rec.mdb");
    dbase::SaveCurrentFileInfo();
    SettingsStore::Flush();
    dbase::OpenLogTable();
    const StoredRecord atStart = storedRecord();
    ASSERT_EQ(atStart.lastUpdated, "05-Mar-2024 10:20:30");

    // One reading a second. The minute runs from the first value that waits: reading 1 waits until
    // reading 61 writes the file, reading 62 until reading 122; no other reading writes it.
    StoredRecord expected = atStart;
    QString shown;
    for (int reading = 1; reading <= 130; ++reading) {
        Clock::advanceMs(1000);
        dbase::AppendLogRow();
        QCoreApplication::processEvents();
        shown = vb::FormatDate(Clock::Now(), QStringLiteral("dd-mmm-yyyy hh:mm:ss"));
        ASSERT_EQ(SettingsStore::GetSetting("CurrentKora", "DBase", "LastUpdated"), shown) << reading;
        const StoredRecord now = storedRecord();
        if (reading == 61 || reading == 122) {
            EXPECT_NE(now.inode, expected.inode) << reading;
            EXPECT_EQ(now.lastUpdated, shown) << reading;
            expected = now;
        } else {
            ASSERT_EQ(now.inode, expected.inode) << "the settings file was rewritten at reading " << reading;
            ASSERT_EQ(now.lastUpdated, expected.lastUpdated) << reading;
        }
    }
    EXPECT_EQ(expected.lastUpdated, "05-Mar-2024 10:22:32");

    // Stop: the last reading's time is in the file.
    dbase::CloseLogTable();
    EXPECT_EQ(storedRecord().lastUpdated, "05-Mar-2024 10:22:40");
    EXPECT_EQ(SettingsStore::GetSetting("CurrentKora", "DBase", "LastUpdated"), "05-Mar-2024 10:22:40");
    // Read anew from the file, the store has the same.
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting("CurrentKora", "DBase", "LastUpdated"), "05-Mar-2024 10:22:40");
}

// The .mdb copied alone (without the -wal beside it), as operators send it to town, holds every
// row recorded up to the last minute while recording, and every row once recording stops,
// though the file stays open.
TEST_F(DataFileTest, TheDataFileAloneHoldsTheRowsEachMinuteAndAtStop)
{
    setParameters({"Depth", "WOB"});
    const QString path = file("rec.mdb");
    createFile(path);
    gDataFileName = path;
    dbase::SaveCurrentFileInfo();
    dbase::OpenLogTable();
    const auto rowsInCopy = [&] {
        const QString copy = file("copy.mdb");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy + suffix);
        EXPECT_TRUE(QFile::copy(path, copy));
        db::Connection con;
        con.open(copy, db::OpenMode::ReadOnly);
        return con.scalar("SELECT count(*) FROM logData").toInt();
    };
    // One reading a second: the rows reach the file itself at the minute.
    const std::map<int, int> inCopy{{1, 0}, {59, 0}, {60, 60}, {119, 60}, {120, 120}, {150, 120}};
    for (int reading = 1; reading <= 150; ++reading) {
        Clock::advanceMs(1000);
        gValues[1] = float(reading);
        dbase::AppendLogRow();
        if (const auto it = inCopy.find(reading); it != inCopy.end()) {
            EXPECT_EQ(rowsInCopy(), it->second) << "after reading " << reading;
        }
    }
    // Stop, with the file still open for playback or the next recording.
    dbase::CloseLogTable();
    ASSERT_TRUE(dbase::State().m_MainCon && dbase::State().m_MainCon->isOpen());
    EXPECT_EQ(rowsInCopy(), 150);
    EXPECT_EQ(inspect(path)->scalar("SELECT max(Depth) FROM logData").toInt(), 150);
}

TEST_F(DataFileTest, CurrentKoraRecordDescribesTheRecording)
{
    setParameters({"Depth", "WOB"});
    gDataFileName = "/data/rig 7/job.mdb";
    dbase::SaveCurrentFileInfo();
    const struct {
        const char *section;
        const char *key;
        const char *value;
    } expected[] = {
        {"DBase", "TheFileName", "/data/rig 7/job.mdb"},
        {"DBase", "StartedAt", "05-Mar-2024 10:20:30"},
        {"DBase", "LastUpdated", "05-Mar-2024 10:20:30"},
        {"DBase", "NumberOfParameters", "2"},
        {"Parameters", "Parameter1", "BLANK"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(SettingsStore::GetSetting("CurrentKora", e.section, e.key), e.value) << e.key;
}

TEST_F(DataFileTest, OpeningWhatIsNotADataFileChangesNothing)
{
    setParameters({"Depth"});
    createFile(file("good.mdb"));
    const std::shared_ptr<db::Connection> before = State().m_MainCon;

    const QString text = file("notes.mdb");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Depth,WOB\n1,2\n").repeated(200));
    }
    const QString other = file("other.mdb");
    {
        db::Connection con;
        con.open(other, db::OpenMode::Create);
        con.exec("CREATE TABLE readings (Depth REAL)");
    }
    const QString noTime = file("notime.mdb");
    {
        db::Connection con;
        con.open(noTime, db::OpenMode::Create);
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Depth REAL)");
    }
    const QByteArray textBefore = contents(text);
    const QByteArray otherBefore = contents(other);
    const QByteArray noTimeBefore = contents(noTime);
    for (const QString &path : {text, other, noTime, file("missing.mdb")}) {
        try {
            dbase::OpenDataFile(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const vb::VbError &e) {
            EXPECT_TRUE(e.description().startsWith("The file is not a KORA data file: ")) << e.description().toStdString();
        }
        EXPECT_EQ(State().m_MainCon, before);
    }
    EXPECT_EQ(contents(text), textBefore);
    EXPECT_EQ(contents(other), otherBefore);
    EXPECT_EQ(contents(noTime), noTimeBefore);
    EXPECT_FALSE(QFile::exists(noTime + "-wal"));
    EXPECT_FALSE(QFile::exists(file("missing.mdb")));
    EXPECT_FALSE(QFile::exists(other + "-wal"));
}

// ---------------------------------------------------------------- compatibility check

class MatchTest : public DataFileTest {
protected:
    QString makeLog(const QStringList &columns)
    {
        const QString path = file(QString("m%1.mdb").arg(++m_count));
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        QStringList defs{"ID INTEGER PRIMARY KEY", "Date TEXT", "Time TEXT"};
        for (const QString &c : columns)
            defs << db::quoteIdentifier(c) + " REAL";
        con.exec("CREATE TABLE logData (" + defs.join(", ") + ")");
        return path;
    }
    int m_count = 0;
};

TEST_F(MatchTest, ColumnsAreLookedForByCleanedName)
{
    const struct {
        QStringList parameters;
        QStringList columns;
        bool matches;
    } cases[] = {
        {{"Depth", "WOB"}, {"Depth", "WOB"}, true},
        {{"Depth.", "[WOB]"}, {"Depth", "WOB"}, true},
        {{"depth"}, {"Depth"}, false},            // names are compared exactly
        {{"Depth", "Torque"}, {"Depth"}, false},   // a parameter without a column
        {{"Depth"}, {"Depth", "WOB", "Torque"}, true}, // more columns than parameters
        {{"BLANK"}, {"BLANK4"}, true},
        {{"BLANK"}, {"blank9"}, true},
        {{"BLANK"}, {"Depth"}, false},
        {{"BLANK", "BLANK"}, {"BLANK1", "BLANK2"}, true}, // not taken for duplicates
        {{"", "Depth"}, {"Depth"}, true},                 // an empty name is not looked for
        {{"", ""}, {}, true},
        {{}, {}, true},
    };
    for (const auto &c : cases) {
        setParameters(c.parameters);
        EXPECT_EQ(dbase::DataFileMatches(makeLog(c.columns)), c.matches)
            << c.parameters.join(",").toStdString() << " / " << c.columns.join(",").toStdString();
    }
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(MatchTest, DuplicateNamesAreRenamedThroughTheInputBox)
{
    const QString path = makeLog({"Depth", "Depth2"});
    std::vector<std::pair<int, bool>> rebuilt;
    dbase::Hooks hooks = dbase::DialogHooks();
    hooks.RebuildGraphWindow = [&](std::int16_t slot, bool show) { rebuilt.push_back({slot, show}); };
    dbase::Install(std::move(hooks));

    setParameters({"Depth", "Depth."});
    dialogs->answerInput(QString("Depth2"));
    EXPECT_TRUE(dbase::DataFileMatches(path));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].prompt, "Cannot have two parameters with the same name, please change name of (Depth.)");
    EXPECT_EQ(dialogs->shown()[0].title, "Database error");
    EXPECT_EQ(gDisplayParameters[2].name, "Depth2");
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0], (std::pair<int, bool>{1, true}));

    // The same name again is asked again; an empty answer ends with False.
    setParameters({"Depth", "Depth.", "WOB"});
    dialogs->answerInput(QString("Depth"));
    dialogs->answerInput(QString());
    EXPECT_FALSE(dbase::DataFileMatches(path));
    EXPECT_EQ(gDisplayParameters[2].name, "Depth"); // the names changed stay changed

    setParameters({"Depth", "Depth"});
    dialogs->answerInput(std::nullopt); // Cancel
    EXPECT_FALSE(dbase::DataFileMatches(path));
}

TEST_F(MatchTest, WhatIsNotADataFileIsReportedAndAnsweredFalse)
{
    setParameters({"Depth"});
    const QString text = file("notes.mdb");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database at all, just some text that is long enough to fill a header page");
    }
    const QString noLog = file("nolog.mdb");
    {
        db::Connection con;
        con.open(noLog, db::OpenMode::Create);
        con.exec("CREATE TABLE GraphSettings (ParameterName TEXT)");
    }
    const QByteArray before = contents(noLog);
    // A logData without its Date or Time column is no data file either, whatever else it holds.
    const QString noDate = makeLog({"Depth"});
    {
        db::Connection con;
        con.open(noDate, db::OpenMode::ReadWrite);
        con.exec("ALTER TABLE logData DROP COLUMN Date");
    }
    const QString noTime = file("notime.mdb");
    {
        db::Connection con;
        con.open(noTime, db::OpenMode::Create);
        con.exec("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Depth REAL)");
    }
    const QStringList paths{text, noLog, noDate, noTime};
    for (const QString &path : paths) {
        dialogs->answerMsgBox(Dialogs::vbOK);
        EXPECT_FALSE(dbase::DataFileMatches(path)) << path.toStdString();
    }
    ASSERT_EQ(dialogs->messages().size(), paths.size());
    for (const QString &m : dialogs->messages()) {
        EXPECT_TRUE(m.startsWith("Error is [The file is not a KORA data file: ")) << m.toStdString();
        EXPECT_TRUE(m.endsWith("]"));
    }
    EXPECT_TRUE(dialogs->messages()[2].contains("The table logData has no column Date"));
    EXPECT_TRUE(dialogs->messages()[3].contains("The table logData has no column Time"));
    EXPECT_EQ(contents(noLog), before);
}

} // namespace
} // namespace testing_kora
