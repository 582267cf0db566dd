// The file being recorded or played keeps SQLite's locks whatever else reads it: an export from
// the window, readers in the program beside SQLite (a look at the file's contents as a file
// dialog takes it, a hash), and then another program's sqlite3 that reads the file and closes
// it. Had the program lost its locks, that sqlite3 would take the file for unused and delete its
// write-ahead log and its index while the program still writes and reads them.

#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "linefixture.h"
#include "mainwindow/mainform.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "recordingsetup.h"
#include "settings/general.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

// The locks this process holds on the file: the open file description locks its descriptors
// show, and its POSIX locks, each as its line of the system's lock table.
QStringList locksHeldOn(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino)) + ' ';
    QStringList held;
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fdinfo")).entryList(QDir::Files)) {
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("lock:") && line.contains(inode))
                held << QString::fromLatin1(line.mid(5).simplified());
    }
    const QByteArray pid = ' ' + QByteArray::number(::getpid()) + ' ';
    for (const QByteArray &line : lines)
        if (line.contains(" POSIX ") && line.contains(pid) && line.contains(inode))
            held << QString::fromLatin1(line.simplified());
    // Every lock held is one of the system's table.
    for (const QString &h : held) {
        const QByteArray what = h.toLatin1().mid(h.indexOf(QLatin1Char(' ')) + 1);
        if (std::none_of(lines.begin(), lines.end(), [&](const QByteArray &l) { return l.simplified().contains(what); }))
            return {};
    }
    return held;
}

// What else in the program may read the file beside SQLite: a look at its contents (as a file
// dialog takes it to choose an icon) and a hash of it, each opening and closing a descriptor.
void readBesideSqlite(const QString &path)
{
    QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    f.close();
}

// Another program's sqlite3 reads the file and ends.
QString countBySqlite3(const QString &path)
{
    QProcess shell;
    shell.start(QStringLiteral(KORA_SQLITE3), {path, QStringLiteral("SELECT count(*) FROM logData;")});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(shell.readAllStandardError());
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

int rowsOf(const QString &path)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    con.setBusyTimeout(2000);
    return con.scalar(QStringLiteral("SELECT count(*) FROM logData")).toInt();
}

} // namespace

class ExportLocksTest : public LineWindowTest {
protected:
    // File > Export MDB to CSV of the open file, every column, from the window.
    void exportFromTheWindow()
    {
        dialogs->clear();
        gExportMode = DataExport::kModeMdbToCsv;
        frmExport w(form.get());
        ASSERT_EQ(DataExport::KeptDataFile(), file);
        w.Command2_Click();
        dialogs->answerSave(folder.filePath(QStringLiteral("out.csv")));
        w.Command6_Click();
        dialogs->answerMsgBox(Dialogs::vbOK); // the rows written
        w.cmdOK_Click();
        EXPECT_TRUE(dialogs->allAnswered());
        EXPECT_EQ(w.result(), QDialog::Accepted) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        dialogs->clear();
    }

    // The locks of the file and of its log's index are there, and the log is.
    void expectHeld(const char *when)
    {
        SCOPED_TRACE(when);
        EXPECT_FALSE(locksHeldOn(file).isEmpty());
        EXPECT_FALSE(locksHeldOn(file + QStringLiteral("-shm")).isEmpty());
        EXPECT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
        EXPECT_TRUE(QFile::exists(file + QStringLiteral("-shm")));
    }

    QString file;
};

TEST_F(ExportLocksTest, WhileRecordingTheLocksStayAndRowsKeepReachingTheFile)
{
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--run"), QStringLiteral("--period"), QStringLiteral("100")}));
    SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
    loadAndOpenTheLink();
    DefineParameters();
    file = folder.filePath(QStringLiteral("rig.mdb"));
    dialogs->answerMsgBox(Dialogs::vbOK); // "File Name not Supplied"
    dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
        d.accept();
        return int(QDialog::Accepted);
    });
    form->mnuAcquireConnect_Click();
    RecordAndStart(*form, file);
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    dialogs->clear();
    ASSERT_TRUE(Wait::Until([&] { return rowsOf(file) >= 3; }, 30000));
    expectHeld("recording");

    exportFromTheWindow();
    expectHeld("after the export");
    ASSERT_NO_FATAL_FAILURE(readBesideSqlite(file));
    expectHeld("after the program's other readers");

    const int before = rowsOf(file);
    EXPECT_GE(countBySqlite3(file).toInt(), before);
    expectHeld("after another program's sqlite3");
    // Rows go on reaching the file, through its log, which stays.
    ASSERT_TRUE(Wait::Until([&] { return rowsOf(file) >= before + 3; }, 30000)) << rowsOf(file);
    expectHeld("rows recorded after sqlite3");
    EXPECT_GE(countBySqlite3(file).toInt(), before + 3);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    form->mnuAcquireStop_Click();
}

TEST_F(ExportLocksTest, WhilePlayingTheLocksStayAndTheFileIsReadWithoutAnError)
{
    // A file whose newest rows are in its log, as a recorder left it.
    file = folder.filePath(QStringLiteral("played.mdb"));
    {
        const QString source = folder.filePath(QStringLiteral("source.mdb"));
        db::Connection con;
        con.open(source, db::OpenMode::Create);
        con.exec(QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, \"P1\" REAL, \"P2\" REAL);"
                                "CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, NumberFormat TEXT, "
                                "GraphNumber INTEGER, CurveColor INTEGER);"
                                "CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT);"
                                "INSERT INTO GraphSettings VALUES ('P1', 'm', 0, 100, '#0.00', 1, 255), ('P2', 'm', 0, 100, '#0.00', 2, 255)"));
        con.useWriteAheadLog(true);
        for (int k = 0; k < 60; ++k)
            con.execute(QStringLiteral("INSERT INTO logData VALUES (NULL, '2026-03-02', ?, ?, ?)"),
                        {QStringLiteral("08:%1:%2").arg(k / 60, 2, 10, QLatin1Char('0')).arg(k % 60, 2, 10, QLatin1Char('0')), k, 2 * k});
        // Copied as they stand, the rows committed and not yet in the file itself.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            ASSERT_TRUE(QFile::copy(source + suffix, file + suffix));
    }
    ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
    SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
    loadAndOpenTheLink();
    dialogs->answerOpen(file);
    dialogs->answerModal([](QDialog &d) {
        dynamic_cast<dbase::frmIncParams &>(d).cmdClose->click();
        return int(QDialog::Accepted);
    });
    form->mnuFilePlayback_Click();
    ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
    form->mnuAcquireStart_Click();
    ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
    dialogs->clear();
    for (int k = 0; k < 5; ++k)
        form->Timer3_Timer();
    expectHeld("playing");

    exportFromTheWindow();
    ASSERT_NO_FATAL_FAILURE(readBesideSqlite(file));
    expectHeld("after the export and the program's other readers");
    EXPECT_EQ(countBySqlite3(file), QStringLiteral("60"));
    expectHeld("after another program's sqlite3");

    // The rest plays without an error box.
    for (int k = 5; k < 60; ++k)
        form->Timer3_Timer();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rowsOf(file), 60);
    form->mnuAcquireStop_Click();
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    form->Timer3_Timer();
}
