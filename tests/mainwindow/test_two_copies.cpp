// Two copies of the program and one data file. The copy recording into the file holds it: the
// other copy reads it and plays it back, but is never offered to append to it, cannot start
// recording into it, and says which copy holds it. The recorder is the main window in a process
// of its own, started under the program's name and recording from the line simulator; the second
// copy is this process's main window. Another program holding the file locked for writing (a
// sqlite3 shell) meanwhile costs the recorder no reading.

#include "datafile/dbase.h"
#include "datafile/fileexist.h"
#include "datafile/incparams.h"
#include "datafile/recordinghold.h"
#include "linefixture.h"
#include "mainwindow/mainform.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <csignal>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

QString userName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

QString refusal(const QString &file, const QString &holder)
{
    return getmsg(QStringLiteral("The data file %1 is being recorded by %2. It can be played back here, but it cannot be recorded into, "
                                 "appended to or replaced until that recording ends."),
                  29000)
        .arg(file, holder);
}

QByteArray sha256(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

} // namespace

class TwoCopiesTest : public LineWindowTest {
protected:
    void TearDown() override
    {
        for (QProcess *p : {&recorder, &holder})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        LineWindowTest::TearDown();
    }

    // The second copy: the main window of this process with the recorder's parameters, connected,
    // its line left to the recorder.
    void loadTheSecondCopy()
    {
        SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        dbase::Install(dbase::DialogHooks());
        DefineParameters();
        form->mnuAcquireConnect_Click();
        ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    }

    // The Record command on `file`: what the existing-file dialog offered ("Create New File"
    // pressed).
    void recordInto(const QString &file, bool &appendEnabled, QString &line)
    {
        dialogs->answerSave(file);
        dialogs->answerModal([&](QDialog &d) {
            auto &f = dynamic_cast<dbase::frmFileExist &>(d);
            appendEnabled = f.Command1[1]->isEnabled();
            line = f.Label2[1]->text();
            f.Command1[0]->click();
            return f.result();
        });
        form->mnuFileRecord_Click();
    }

    // Start with `file` named for recording (chosen before another copy began to record into it):
    // refused with its box, answered Cancel; then Stop.
    void startRecordingInto(const QString &file)
    {
        gRecordFile = file;
        form->SaveData = true;
        dialogs->answerMsgBox(Dialogs::vbCancel);
        form->mnuAcquireStart_Click();
        EXPECT_NE(gDataFileName, file);
        form->mnuAcquireStop_Click();
    }

    // Plays the file back: it is opened only to be read.
    void playBack(const QString &file)
    {
        dialogs->answerOpen(file);
        dialogs->answerModal([](QDialog &d) {
            dynamic_cast<dbase::frmIncParams &>(d).cmdClose->click();
            return int(QDialog::Accepted);
        });
        form->mnuFilePlayback_Click();
        ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        ASSERT_TRUE(form->dataFile.m_MainCon);
        EXPECT_EQ(sqlite3_db_readonly(form->dataFile.m_MainCon->handle(), "main"), 1);
        form->mnuAcquireStart_Click();
        EXPECT_EQ(gCurrentStatus, Text(PlayingBack));
        form->Timer3_Timer(); // its first row
        EXPECT_EQ(gCurrentStatus, Text(PlayingBack));
    }
    // Stop, and the playback's next tick that says so.
    void stopPlayback()
    {
        form->mnuAcquireStop_Click();
        dialogs->answerMsgBox(Dialogs::vbOK);
        form->Timer3_Timer();
    }
    static QString stopped() { return getmsg(QStringLiteral("Playback is Stopped"), 489); }

    // The recorder, another process under the program's name as the installed program runs,
    // records the instrument (one record every 100 ms) into `file`, one reading a sampling
    // interval of 0.2 s; it has written its first rows.
    void startTheRecorder()
    {
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                       QStringLiteral("--run"), QStringLiteral("--period"), QStringLiteral("100")}));
        SettingsStore::Flush(); // the port map, for the recorder
        file = folder.filePath(QStringLiteral("rig.mdb"));
        const QString kora = folder.filePath(QStringLiteral("kora"));
        ASSERT_TRUE(QFile::link(QStringLiteral(KORA_RECORDING_CHILD), kora));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
        recorder.setProcessEnvironment(env);
        recorder.start(kora, {file, QStringLiteral("0.2"), QStringLiteral("readings")});
        ASSERT_TRUE(Wait::Until(
            [&] {
                readRecorder();
                return out.contains("recording\n") || recorder.state() == QProcess::NotRunning;
            },
            60000))
            << err.toStdString();
        ASSERT_TRUE(out.contains("recording\n")) << err.toStdString();
        ASSERT_TRUE(Wait::Until([&] { return recorded().size() >= 3; }, 30000));
    }
    // A command on the recorder's input; its answer, the line that begins with `answer`.
    QByteArray tellTheRecorder(const QByteArray &command, const QByteArray &answer)
    {
        readRecorder();
        const qsizetype from = out.size();
        recorder.write(command + '\n');
        QByteArray line;
        Wait::Until(
            [&] {
                readRecorder();
                const qsizetype at = out.indexOf('\n' + answer, from - 1);
                const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at + 1);
                if (end > at)
                    line = out.mid(at + 1, end - at - 1);
                return end > at;
            },
            30000);
        return line;
    }
    // The .mdb alone, as a copy of it without its write-ahead log: what sqlite3 says of it
    // ("ok" and its number of rows, or the error).
    QString readAlone()
    {
        const QString copy = folder.filePath(QStringLiteral("alone.mdb"));
        QFile::remove(copy);
        if (!QFile::copy(file, copy))
            return QStringLiteral("not copied");
        QProcess shell;
        shell.start(QStringLiteral(KORA_SQLITE3), {copy, QStringLiteral("PRAGMA integrity_check; SELECT count(*) FROM logData;")});
        shell.waitForFinished(30000);
        QFile::remove(copy);
        return QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError()).trimmed();
    }

    // The recorder's lines so far.
    void readRecorder()
    {
        out += recorder.readAllStandardOutput();
        err += recorder.readAllStandardError();
    }
    // The P1 of the readings it took after it said "recording", in order.
    QList<float> taken() const
    {
        QList<float> values;
        const qsizetype from = out.indexOf("recording\n");
        for (const QByteArray &line : out.mid(from < 0 ? out.size() : from).split('\n'))
            if (line.startsWith("taken "))
                values << line.mid(6).toFloat();
        return values;
    }
    // The boxes it showed besides its start-up questions.
    QStringList boxes() const
    {
        QStringList shown;
        for (const QByteArray &line : err.split('\n'))
            if (line.startsWith("box: "))
                shown << QString::fromUtf8(line.mid(5));
        shown.removeAll(getmsg(QStringLiteral("Continue with current serial port settings?"), 573));
        shown.removeAll(getmsg(QStringLiteral("File Name not Supplied"), 499));
        return shown;
    }
    // The P1 of the file's rows, in order; nothing when the file cannot be read now.
    QList<float> recorded() const
    {
        QList<float> values;
        try {
            db::Connection con;
            con.open(file, db::OpenMode::ReadOnly);
            con.setBusyTimeout(2000);
            for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
                values << float(rs.value(0).toDouble());
        } catch (const vb::VbError &) {
            return {};
        }
        return values;
    }

    QString file;
    QProcess recorder;
    QProcess holder;
    QByteArray out, err;
};

TEST_F(TwoCopiesTest, TheRecorderLosesNoReadingAndTheSecondCopyOnlyReadsItsFile)
{
    ASSERT_NO_FATAL_FAILURE(startTheRecorder());

    // A sqlite3 shell holds the file locked for writing while the recorder takes readings.
    {
        db::Connection shell;
        shell.open(file, db::OpenMode::ReadWrite);
        shell.setBusyTimeout(10000);
        shell.begin();
        // Counted from here: readings taken while the file is locked.
        readRecorder();
        const qsizetype before = taken().size();
        EXPECT_TRUE(Wait::Until(
            [&] {
                readRecorder();
                return taken().size() >= before + 3;
            },
            30000));
        shell.rollback();
    }

    // The second copy: Record offers no appending to the file and names the recorder; Start
    // with the file named is refused; the file plays back read-only.
    ASSERT_NO_FATAL_FAILURE(loadTheSecondCopy());
    const QString recorderName = getmsg(QStringLiteral("another copy of KORA (process %1, user %2)"), 29001)
                                     .arg(QString::number(recorder.processId()), userName());
    bool appendEnabled = true;
    QString line;
    recordInto(file, appendEnabled, line);
    EXPECT_FALSE(appendEnabled);
    EXPECT_EQ(line, getmsg(QStringLiteral("The file [%1] is being recorded by %2"), 29005).arg(file, recorderName));
    EXPECT_EQ(gRecordFile, folder.filePath(QStringLiteral("rig#1.mdb")));
    startRecordingInto(file);
    ASSERT_NO_FATAL_FAILURE(playBack(file));
    stopPlayback();
    EXPECT_EQ(dialogs->messages().join(QLatin1Char('\n')), QStringList({refusal(file, recorderName), stopped()}).join(QLatin1Char('\n')));
    EXPECT_TRUE(dialogs->allAnswered());

    // The instrument stops; a last record marks the end (the one a sampling interval lets the
    // recorder take), and once its row is in the file the recorder ends.
    ASSERT_TRUE(pty.setSimKnob(QStringLiteral("run"), QStringLiteral("0")));
    constexpr float kMark = 2 * 9999 + 1; // P1 of the record "9999 9999"
    const auto marked = [&] {
        readRecorder();
        return taken().contains(kMark);
    };
    for (int attempt = 0; attempt < 20 && !marked(); ++attempt) {
        pty.simCommand(QStringLiteral("record 9999 9999"));
        Wait::Until(marked, 1000);
    }
    ASSERT_TRUE(marked()) << err.toStdString();
    ASSERT_TRUE(Wait::Until([&] { return recorded().contains(kMark); }, 30000));
    recorder.kill();
    ASSERT_TRUE(recorder.waitForFinished(30000));
    readRecorder();

    // Every reading taken is in the file, in order, and no box stopped the recorder.
    QList<float> took = taken();
    took = took.mid(0, took.indexOf(kMark) + 1);
    QList<float> rows = recorded();
    rows = rows.mid(0, rows.indexOf(kMark) + 1);
    ASSERT_GE(rows.size(), took.size());
    EXPECT_EQ(rows.mid(rows.size() - took.size()), took);
    EXPECT_EQ(boxes(), QStringList()) << err.toStdString();
}

// Another program holds the data file (flock, as a recording program holds it): the Record
// command offers no appending and names it, Start is refused, playback and a comment change
// nothing: the file's sha256 is as it was.
TEST_F(TwoCopiesTest, AFileHeldByAnotherProgramIsNotChangedByThisOne)
{
    file = folder.filePath(QStringLiteral("held.mdb"));
    SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
    {
        // Recorded here first; recording into it ends.
        DefineParameters();
        gDisplayParameters[1] = gParameters[1];
        gDisplayParameters[2] = gParameters[2];
        dialogs->answerModal([](QDialog &d) {
            d.accept();
            return int(QDialog::Accepted);
        });
        dbase::Install(dbase::DialogHooks());
        dbase::CreateDataFile(file);
        dbase::OpenLogTable();
        for (int k = 1; k <= 5; ++k) {
            gValues[1] = float(k);
            gValues[2] = float(-k);
            dbase::AppendLogRow();
        }
        dbase::CloseLogTable();
        dbase::resetGlobals();
        dialogs->clear();
    }
    holder.start(QStringLiteral("flock"), {file, QStringLiteral("cat")});
    ASSERT_TRUE(Wait::Until([&] { return dbase::HeldElsewhere(file); }, 30000));
    const QByteArray before = sha256(file);

    ASSERT_NO_FATAL_FAILURE(loadTheSecondCopy());
    const QString holderName = getmsg(QStringLiteral("another program, %1 (process %2, user %3)"), 29002)
                                   .arg(QStringLiteral("flock"), QString::number(holder.processId()), userName());
    bool appendEnabled = true;
    QString line;
    recordInto(file, appendEnabled, line);
    EXPECT_FALSE(appendEnabled);
    EXPECT_EQ(line, getmsg(QStringLiteral("The file [%1] is being recorded by %2"), 29005).arg(file, holderName));
    startRecordingInto(file);
    ASSERT_NO_FATAL_FAILURE(playBack(file));
    dialogs->answerMsgBox(Dialogs::vbCancel);
    General::WriteSummaryReportGuarded(QStringLiteral("Bit change"));
    stopPlayback();
    EXPECT_EQ(dialogs->messages().join(QLatin1Char('\n')),
              QStringList({refusal(file, holderName), refusal(file, holderName), stopped()}).join(QLatin1Char('\n')));
    dialogs->allowAnyMsgBox(Dialogs::vbYes);
    form.reset();
    EXPECT_EQ(sha256(file), before);

    // Let go by the other program, the file is this one's to append to again.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_FALSE(dbase::HeldElsewhere(file));
}

// The .mdb alone, copied while the recorder (another copy) records and right after its Stop,
// while this copy plays the file at one row a second: every copy is a readable database holding
// every row written before the recorder's last copy of its log into the file, and, after Stop,
// all of them. A sqlite3 shell reading the file in a transaction keeps that copy from being made:
// the file alone then lacks the newest rows, and is still readable. Before, the player held its
// read through the whole playback, the recorder's copy left out the pages written since, and
// every copy of the file alone was "malformed".
TEST_F(TwoCopiesTest, TheFileAloneIsReadableWhileASecondCopyPlaysIt)
{
    ASSERT_NO_FATAL_FAILURE(startTheRecorder());
    ASSERT_NO_FATAL_FAILURE(loadTheSecondCopy());
    form->mnuAcquireStop_Click();
    ASSERT_NO_FATAL_FAILURE(playBack(file));
    const auto rowsOf = [](const QString &said) {
        const QStringList lines = said.split(QLatin1Char('\n'));
        return lines.size() == 2 && lines[0] == QLatin1String("ok") ? lines[1].toInt() : -1;
    };
    int copied = 0;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Wait::Ms(1000); // rows recorded, rows played
        const int before = int(recorded().size());
        EXPECT_EQ(tellTheRecorder("checkpoint", "checkpoint"), "checkpoint whole");
        const QString alone = readAlone();
        EXPECT_GE(rowsOf(alone), before) << alone.toStdString();
        copied = rowsOf(alone);
    }
    EXPECT_EQ(gCurrentStatus, Text(PlayingBack));

    // A sqlite3 shell reads in a transaction while rows go on: nothing is copied.
    {
        QProcess shell;
        shell.start(QStringLiteral(KORA_SQLITE3), {file});
        ASSERT_TRUE(shell.waitForStarted(10000));
        shell.write("BEGIN;\nSELECT count(*) FROM logData;\n");
        ASSERT_TRUE(shell.waitForReadyRead(10000));
        Wait::Ms(1000);
        EXPECT_EQ(tellTheRecorder("checkpoint", "checkpoint"), "checkpoint not whole");
        EXPECT_EQ(readAlone(), QStringLiteral("ok\n%1").arg(copied));
        shell.write("COMMIT;\n.quit\n");
        shell.closeWriteChannel();
        ASSERT_TRUE(shell.waitForFinished(10000));
    }

    // Stop: right after it, and for three seconds, the file alone holds every row.
    ASSERT_EQ(tellTheRecorder("stop", "stopped"), "stopped");
    const int rows = int(recorded().size());
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(readAlone(), QStringLiteral("ok\n%1").arg(rows));
        Wait::Ms(500);
    }
    EXPECT_EQ(gCurrentStatus, Text(PlayingBack));
    stopPlayback();
    EXPECT_EQ(boxes(), QStringList()) << err.toStdString();
}
