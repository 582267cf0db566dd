// What the exports write and what they refuse: an output that is the data file by any name, a
// disk that fills, an output that is there already, a data file in a folder the user may not
// write, and options the program does not know, from the command line and the window.

#include "lasfixture.h"

#include "csvconvert/dataexport.h"
#include "csvconvert/exportcommands.h"
#include "csvconvert/frmexport.h"
#include "datafile/dbase.h"
#include "datafile/recordinghold.h"
#include "platform/wait.h"
#include "settings/translation.h"

#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_kora;

namespace {

class ExportFilesTest : public LasExportTest {
protected:
    // A data file of `rows` readings a second apart.
    QString readings(const QString &name, int rows)
    {
        std::vector<Row> r;
        for (int s = 0; s < rows; ++s)
            r.push_back({QStringLiteral("2026-12-16"), timeOf(s), {float(1000 + s * 0.01), float(s % 7)}});
        return dataFile(name, {QStringLiteral("Depth"), QStringLiteral("ROP")}, {QStringLiteral("m"), QStringLiteral("m/h")}, r);
    }
    static qint64 rowsIn(const QString &mdb)
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        return con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toLongLong();
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder's files, hidden ones too.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

// While it lives, files are checked on this thread as another user's when the test runs as root
// (root would pass any mode).
class AsAnotherUser {
public:
    AsAnotherUser()
    {
        if (::geteuid() == 0)
            ::setfsuid(65534);
    }
    ~AsAnotherUser()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
    }
};

} // namespace

// The data file given as the output, through a symbolic link, a hard link or another spelling of
// its path: every export refuses it and the recording stays as it was.
TEST_F(ExportFilesTest, AnOutputThatIsTheDataFileIsRefusedByAnyName)
{
    const QString mdb = readings(QStringLiteral("s.mdb"), 3);
    const QByteArray before = bytesOf(mdb);
    ASSERT_TRUE(QFile::link(mdb, file(QStringLiteral("link.las"))));
    ASSERT_EQ(::link(QFile::encodeName(mdb).constData(), QFile::encodeName(file(QStringLiteral("hard.csv"))).constData()), 0);
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QStringList outputs{mdb, file(QStringLiteral("link.las")), file(QStringLiteral("hard.csv")), file(QStringLiteral("sub/../s.mdb"))};
    for (const QString &mode : {QStringLiteral("--export-las"), QStringLiteral("--export-csv")}) {
        for (const QString &out : outputs) {
            SCOPED_TRACE((mode + QLatin1Char(' ') + out).toStdString());
            const KoraRun r = kora({mode, mdb, out, QStringLiteral("--force")});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, QStringLiteral("kora: The output file is the data file being exported, or a file that belongs to it: ") + out +
                                 QLatin1Char('\n'));
            EXPECT_EQ(bytesOf(mdb), before);
        }
    }
    EXPECT_EQ(rowsIn(mdb), 3);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("link.las"))).isSymLink());

    // A file SQLite keeps beside the data file while it is written (its write-ahead log).
    db::Connection writer;
    writer.open(mdb, db::OpenMode::ReadWrite);
    writer.useWriteAheadLog(true);
    writer.exec(QStringLiteral("INSERT INTO logData (Date, Time) VALUES ('2026-12-16', '10:00:00')"));
    ASSERT_TRUE(QFileInfo::exists(mdb + QStringLiteral("-wal")));
    const QByteArray log = bytesOf(mdb + QStringLiteral("-wal"));
    EXPECT_THROW(DataExport::WriteCsv(writer, DataExport::QueryOf(DataExport::kModeMdbToCsv), {QStringLiteral("ID")},
                                      mdb + QStringLiteral("-wal")),
                 vb::VbError);
    EXPECT_THROW(DataExport::WriteXml(writer, QStringLiteral("logData"), mdb + QStringLiteral("-wal")), vb::VbError);
    EXPECT_THROW(LasExport::WriteLas(writer, {}, mdb + QStringLiteral("-wal")), vb::VbError);
    EXPECT_EQ(bytesOf(mdb + QStringLiteral("-wal")), log);
    EXPECT_EQ(writer.scalar(QStringLiteral("SELECT count(*) FROM logData")).toInt(), 4);
}

// An output named as a file SQLite keeps beside a database (its journal, write-ahead log or its
// index), of the data file or of any file there, is refused even when no such file is there yet:
// the next open of that database would delete it or read it as its own. So is a symbolic link to
// such a name that does not exist yet: the export would write the file the link names.
TEST_F(ExportFilesTest, AnOutputNamedAsAFileSqliteKeepsBesideADatabaseIsRefused)
{
    const QString mdb = readings(QStringLiteral("s.mdb"), 3);
    const QString other = readings(QStringLiteral("other.mdb"), 2);
    const QString notes = file(QStringLiteral("notes.txt"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shift notes\n");
    }
    const QByteArray before = bytesOf(mdb), otherBefore = bytesOf(other);
    const QString own = QStringLiteral("The output file is the data file being exported, or a file that belongs to it: %1");
    const QString side = QStringLiteral("%1 has the name of a file SQLite keeps beside %2 (its journal or write-ahead log): the next open "
                                        "of %2 would delete it or read it as its own. Choose another name.");
    const struct {
        QString output, said;
    } cases[] = {
        {mdb + QStringLiteral("-journal"), own.arg(mdb + QStringLiteral("-journal"))},
        {mdb + QStringLiteral("-shm"), own.arg(mdb + QStringLiteral("-shm"))},
        {other + QStringLiteral("-wal"), side.arg(other + QStringLiteral("-wal"), other)},
        {notes + QStringLiteral("-journal"), side.arg(notes + QStringLiteral("-journal"), notes)},
        {file(QStringLiteral("out.las")), own.arg(mdb + QStringLiteral("-journal"))},
        {file(QStringLiteral("chain.las")), own.arg(mdb + QStringLiteral("-journal"))},
        {file(QStringLiteral("side.csv")), side.arg(other + QStringLiteral("-wal"), other)},
    };
    // Dangling links, one through another.
    ASSERT_TRUE(QFile::link(mdb + QStringLiteral("-journal"), file(QStringLiteral("out.las"))));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("out.las")), file(QStringLiteral("chain.las"))));
    ASSERT_TRUE(QFile::link(other + QStringLiteral("-wal"), file(QStringLiteral("side.csv"))));
    for (const QString &mode : {QStringLiteral("--export-las"), QStringLiteral("--export-csv")}) {
        for (const auto &c : cases) {
            SCOPED_TRACE((mode + QLatin1Char(' ') + c.output).toStdString());
            const KoraRun r = kora({mode, mdb, c.output, QStringLiteral("--force")});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, QStringLiteral("kora: ") + c.said + QLatin1Char('\n'));
            EXPECT_FALSE(QFileInfo::exists(c.output)); // nor what a link names
        }
    }
    EXPECT_EQ(bytesOf(mdb), before);
    EXPECT_EQ(bytesOf(other), otherBefore);
    // A name that only looks like one, with no file before its suffix, is written.
    const KoraRun r = kora({QStringLiteral("--export-csv"), mdb, file(QStringLiteral("shift-wal"))});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

// An output that is a data file being recorded, here by another program (flock holds it as a
// recording program does), or a file SQLite keeps beside it, is refused, naming the holder; the
// file stays as it was.
TEST_F(ExportFilesTest, AnOutputThatIsADataFileBeingRecordedIsRefused)
{
    const QString mdb = readings(QStringLiteral("s.mdb"), 3);
    const QString held = readings(QStringLiteral("held.mdb"), 2);
    const QByteArray before = bytesOf(held);
    QProcess holder;
    holder.start(QStringLiteral("flock"), {held, QStringLiteral("cat")});
    ASSERT_TRUE(Wait::Until([&] { return dbase::HeldElsewhere(held); }, 30000));
    const passwd *pw = ::getpwuid(::geteuid());
    const QString refusal =
        getmsg(QStringLiteral("The data file %1 is being recorded by %2. It can be played back here, but it cannot be recorded into, "
                              "appended to or replaced until that recording ends."),
               29000)
            .arg(held, getmsg(QStringLiteral("another program, %1 (process %2, user %3)"), 29002)
                           .arg(QStringLiteral("flock"), QString::number(holder.processId()), QString::fromLocal8Bit(pw->pw_name)));
    for (const QString &mode : {QStringLiteral("--export-las"), QStringLiteral("--export-csv")}) {
        for (const QString &out : {held, held + QStringLiteral("-wal")}) {
            SCOPED_TRACE((mode + QLatin1Char(' ') + out).toStdString());
            const KoraRun r = kora({mode, mdb, out, QStringLiteral("--force")});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, QStringLiteral("kora: ") + refusal + QLatin1Char('\n'));
        }
    }
    EXPECT_EQ(bytesOf(held), before);
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
}

// The window refuses it too, in every mode, before it asks whether to replace the file.
TEST_F(ExportFilesTest, TheWindowRefusesTheDataFileAsItsOutput)
{
    const QString mdb = readings(QStringLiteral("w.mdb"), 3);
    const QByteArray before = bytesOf(mdb);
    ASSERT_TRUE(QFile::link(mdb, file(QStringLiteral("w.csv"))));
    for (const QString &mode : {DataExport::kModeMdbToCsv, DataExport::kModeMdbToXml, DataExport::kModeMdbToLas}) {
        SCOPED_TRACE(mode.toStdString());
        dialogs->clear();
        gDataFileName = mdb;
        gExportMode = mode;
        frmExport w;
        w.Command2_Click();
        dialogs->answerSave(file(QStringLiteral("w.csv")));
        w.Command6_Click();
        dialogs->answerMsgBox(Dialogs::vbCancel); // the error box
        w.cmdOK_Click();
        EXPECT_TRUE(dialogs->allAnswered());
        ASSERT_EQ(dialogs->messages().size(), 1) << dialogs->messages().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(dialogs->messages().front().contains(QStringLiteral("is the data file being exported")))
            << dialogs->messages().front().toStdString();
        EXPECT_NE(w.result(), QDialog::Accepted);
        EXPECT_EQ(bytesOf(mdb), before);
    }
}

// A disk that fills while the file is written: nothing is left at the output, no temporary file
// beside it, exit status 1 with the reason (a file-size limit stands in for the full disk).
TEST_F(ExportFilesTest, AFullDiskLeavesNoFileAndSaysWhy)
{
    const QString mdb = readings(QStringLiteral("big.mdb"), 20000);
    fileLimitBlocks = 256; // 128 KiB: the header and some thousand lines fit
    const struct {
        QStringList args;
    } cases[] = {
        {{QStringLiteral("--export-csv"), mdb, file(QStringLiteral("out.csv"))}},
        {{QStringLiteral("--export-las"), mdb, file(QStringLiteral("out.las"))}},
        {{QStringLiteral("--export-las"), mdb, file(QStringLiteral("out.las")), QStringLiteral("--depth"), QStringLiteral("Depth"),
          QStringLiteral("--step"), QStringLiteral("0.001")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const KoraRun r = kora(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("kora: The file could not be written: ") + c.args[2])) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_EQ(files(), QStringList{QStringLiteral("big.mdb")});
    }
    // Without the limit the same exports are whole.
    fileLimitBlocks = 0;
    const KoraRun r = kora({QStringLiteral("--export-csv"), mdb, file(QStringLiteral("out.csv"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(bytesOf(file(QStringLiteral("out.csv"))).count('\n'), 20001);
}

// A disk that is full for real (a small file system in namespaces of the program's own) is named
// as such, in the user's language, and not left to the file's own "Unknown error".
TEST_F(ExportFilesTest, AFullDiskSaysTheDiskIsFull)
{
    QProcess probe;
    probe.start(QStringLiteral(KORA_UNSHARE), {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                               QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("mount -t tmpfs tmpfs \"$0\""),
                                               dir.path()});
    // A host that gives a process no namespaces cannot run this case; that is the host's limit.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "this host gives no user and mount namespaces: " << probe.readAllStandardError().toStdString();
    const QString mdb = readings(QStringLiteral("big.mdb"), 20000);
    QDir(dir.path()).mkdir(QStringLiteral("small"));
    smallDisk = file(QStringLiteral("small"));
    const struct {
        QStringList args;
        const char *language, *reason;
    } cases[] = {
        {{QStringLiteral("--export-csv"), mdb, file(QStringLiteral("small/out.csv"))}, "English", "(the disk is full)"},
        {{QStringLiteral("--export-las"), mdb, file(QStringLiteral("small/out.las"))}, "English", "(the disk is full)"},
        {{QStringLiteral("--export-las"), mdb, file(QStringLiteral("small/out.las")), QStringLiteral("--depth"), QStringLiteral("Depth"),
          QStringLiteral("--step"), QStringLiteral("0.001")},
         "Russian", "(диск заполнен)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const KoraRun r = kora(c.args, QString::fromLatin1(c.language));
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("kora: ")) && r.err.contains(c.args[2])) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QString::fromUtf8(c.reason) + QLatin1Char('\n'))) << r.err.toStdString();
    }
}

// The same in the writers the window calls, the XML one among them: files are limited in this
// process for the while (SIGXFSZ ignored, so a write past the limit fails as on a full disk).
TEST_F(ExportFilesTest, EveryWriterLeavesNothingOnAFullDisk)
{
    const QString mdb = readings(QStringLiteral("w.mdb"), 20000);
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    const QString sql = DataExport::QueryOf(DataExport::kModeMdbToCsv);
    const QStringList columns = con.query(sql).fieldNames();
    const struct {
        const char *what;
        std::function<void(const QString &)> write;
    } cases[] = {
        {"CSV", [&](const QString &out) { DataExport::WriteCsv(con, sql, columns, out); }},
        {"XML", [&](const QString &out) { DataExport::WriteXml(con, QStringLiteral("logData"), out); }},
        {"LAS", [&](const QString &out) { LasExport::WriteLas(con, {}, out); }},
    };
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = file(QStringLiteral("out.") + QString::fromLatin1(c.what).toLower());
        rlimit limited = before;
        limited.rlim_cur = 128 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        QString error;
        try {
            c.write(out);
        } catch (const vb::VbError &e) {
            error = e.description();
        }
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_TRUE(error.startsWith(QStringLiteral("The file could not be written: ") + out)) << error.toStdString();
        EXPECT_EQ(files(), QStringList{QStringLiteral("w.mdb")});
    }
    std::signal(SIGXFSZ, oldHandler);
}

// A data file in a folder the user may not write (another user's recordings, a read-only mount)
// is read as it lies: its write-ahead log's shared memory cannot be made there, and none is
// needed when no log is left beside it.
TEST_F(ExportFilesTest, ADataFileInAFolderTheUserMayNotWriteIsRead)
{
    // Under /tmp, every folder above open to others (the test's own temporary folder is not).
    QTemporaryDir shared(QStringLiteral("/tmp/kora-readonly-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    const QString folder = shared.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString mdb = folder + QStringLiteral("/rec.mdb");
    ASSERT_TRUE(QFile::rename(readings(QStringLiteral("rec.mdb"), 5), mdb));
    {
        // As the recorder leaves it: in write-ahead mode, closed.
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadWrite);
        con.useWriteAheadLog(true);
        con.exec(QStringLiteral("INSERT INTO logData (Date, Time, Depth) VALUES ('2026-12-16', '10:00:05', 1000.05)"));
    }
    ASSERT_FALSE(QFileInfo::exists(mdb + QStringLiteral("-wal")));
    const QString junk = folder + QStringLiteral("/notes.mdb");
    QFile(writeBytes(QStringLiteral("notes.mdb"), "these are no readings\n")).rename(junk);
    // One whose write-ahead log still holds rows (a recorder killed there): reading them needs the
    // folder, and the message says so.
    const QString pending = folder + QStringLiteral("/pending.mdb");
    {
        db::Connection writer;
        writer.open(mdb, db::OpenMode::ReadWrite);
        writer.useWriteAheadLog(true);
        writer.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        writer.exec(QStringLiteral("INSERT INTO logData (Date, Time, Depth) VALUES ('2026-12-16', '10:00:06', 1000.06)"));
        ASSERT_TRUE(QFile::copy(mdb, pending));
        ASSERT_TRUE(QFile::copy(mdb + QStringLiteral("-wal"), pending + QStringLiteral("-wal")));
        writer.exec(QStringLiteral("DELETE FROM logData WHERE Time = '10:00:06'"));
    }
    ASSERT_GT(QFileInfo(pending + QStringLiteral("-wal")).size(), 0);
    const QString outFolder = shared.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(outFolder));
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    ::chmod(QFile::encodeName(outFolder).constData(), 0777);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(mdb).constData(), 0644);
    ::chmod(QFile::encodeName(junk).constData(), 0644);
    ::chmod(QFile::encodeName(pending).constData(), 0644);
    ::chmod(QFile::encodeName(pending + QStringLiteral("-wal")).constData(), 0644);
    {
        AsAnotherUser other;
        QString error;
        QStringList notes;
        EXPECT_TRUE(ExportCommands::ExportCsv(mdb, outFolder + QStringLiteral("/rec.csv"), false, error)) << error.toStdString();
        EXPECT_TRUE(ExportCommands::ExportLas(mdb, outFolder + QStringLiteral("/rec.las"), {}, false, error, notes)) << error.toStdString();
        EXPECT_NO_THROW(dbase::CheckDataFile(mdb));
        // What is no data file is still said to be none.
        EXPECT_FALSE(ExportCommands::ExportCsv(junk, outFolder + QStringLiteral("/junk.csv"), false, error));
        EXPECT_TRUE(error.contains(QStringLiteral("is not a KORA data file"))) << error.toStdString();
        EXPECT_FALSE(ExportCommands::ExportCsv(pending, outFolder + QStringLiteral("/pending.csv"), false, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("The database file %1 has rows in its write-ahead log %1-wal that can be read only "
                                                    "with leave to write to its folder")
                                         .arg(pending)))
            << error.toStdString();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(bytesOf(outFolder + QStringLiteral("/rec.csv")).count('\n'), 7);
    EXPECT_EQ(lasFaults(outFolder + QStringLiteral("/rec.las")), QString());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("notes.mdb"), QStringLiteral("pending.mdb"), QStringLiteral("pending.mdb-wal"), QStringLiteral("rec.mdb")}));
}

// Options the program does not know, a mode's switch with one dash, or no display for the
// window: one line on the error stream and status 1 (or the mode's own work), never Qt's abort.
TEST_F(ExportFilesTest, UnknownOptionsAndNoDisplayGiveOneLine)
{
    const QString mdb = readings(QStringLiteral("o.mdb"), 2);
    struct Case {
        QStringList args;
        int code;
        QString says;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--foo")}, 1, QStringLiteral("kora: Unknown option 'foo'.\n")},
        {{QStringLiteral("-style"), QStringLiteral("fusion")}, 1, QStringLiteral("kora: Unknown option 'style'.\n")},
        {{}, 1, QStringLiteral("kora: There is no display to open the window on; kora --help lists what runs without one.\n")},
        {{QStringLiteral("-export-las"), mdb, file(QStringLiteral("o.las"))}, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const KoraRun r = kora(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.says);
    }
    EXPECT_EQ(lasFaults(file(QStringLiteral("o.las"))), QString());
}

// The export window's boxes for these in both languages, kept as pictures (windows/<language>/
// in the build folder): a log whose readings were spaced and set aside, and the data file chosen
// as the output.
TEST_F(ExportFilesTest, TheWindowsBoxesInBothLanguages)
{
    std::vector<Row> rows;
    for (int k = 0; k < 8; ++k)
        rows.push_back({QStringLiteral("2026-12-16"), timeOf(k / 4), {float(1000 + k * 0.01), float(k)}});
    rows.push_back({QStringLiteral("2026-12-16"), timeOf(0), {1000.2f, 9.0f}}); // the clock set back
    const QString mdb = dataFile(QStringLiteral("fast.mdb"), {QStringLiteral("Depth"), QStringLiteral("ROP")},
                                 {QStringLiteral("m"), QStringLiteral("m/h")}, rows);
    const auto lastBox = [&] {
        ShownDialog box;
        for (const ShownDialog &d : dialogs->shown())
            if (d.kind == QLatin1String("msgbox"))
                box = d;
        return box;
    };
    for (const QString &language : {QStringLiteral("English"), QStringLiteral("Russian")}) {
        SCOPED_TRACE(language.toStdString());
        BuiltTexts texts(language);
        dialogs->clear();
        gDataFileName = mdb;
        gExportMode = DataExport::kModeMdbToLas;
        {
            frmExport w;
            w.Command2_Click();
            QFile::remove(file(QStringLiteral("fast.las")));
            dialogs->answerSave(file(QStringLiteral("fast.las")));
            w.Command6_Click();
            dialogs->answerMsgBox(Dialogs::vbOK);
            w.cmdOK_Click();
            EXPECT_EQ(w.result(), QDialog::Accepted);
        }
        const ShownDialog done = lastBox();
        EXPECT_TRUE(done.prompt.contains(language == QLatin1String("English") ? QStringLiteral("8 readings share their second")
                                                                              : QStringLiteral("8 отсчётов делят свою секунду")))
            << done.prompt.toStdString();
        EXPECT_EQ(done.prompt.count(QLatin1Char('\n')), 2) << done.prompt.toStdString();
        EXPECT_TRUE(KeepMessageBoxPicture(done, language, QStringLiteral("Export-las-readings-spaced")));

        dialogs->clear();
        {
            frmExport w;
            w.Command2_Click();
            dialogs->answerSave(mdb);
            w.Command6_Click();
            dialogs->answerMsgBox(Dialogs::vbCancel);
            w.cmdOK_Click();
        }
        const ShownDialog refused = lastBox();
        EXPECT_TRUE(refused.prompt.endsWith(mdb)) << refused.prompt.toStdString();
        EXPECT_TRUE(KeepMessageBoxPicture(refused, language, QStringLiteral("Export-output-is-the-data-file")));
    }
}
