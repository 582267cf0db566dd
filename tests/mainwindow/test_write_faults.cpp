// A write of the data files that fails, at every step of a short recording session, as SQLite's
// own tests fail every write: the session (Connect, Record, readings, Pause and Resume, another
// file chosen while recording, readings, Stop, Exit, then the next start) runs once to count the
// writes of its data files, then again for every N with each kind of failure the system and SQLite
// give beginning at the N-th write: a disk that fills and stays full until the program has ended,
// an I/O error of that write alone, SQLite's own code of a full disk from there on, a file system
// turned read-only, leave to write taken away, another program's lock held a while, and the data
// file removed or renamed at that write.
// The second parameter is in alarm from the sixth reading on, so the alarm log writes its rows
// with the readings' rows. For every N: no exception leaves a command, the window's state is one of its states, no box
// comes from a reading (a failed write is said once, never by the reading's error box), every
// reading taken while recording is a row with its own time or counted in a message the user saw,
// no file holds a row it was not given (a file made later never takes the rows of one that went
// away) and nothing of a file is left beside a name where no file is; once the program has ended,
// each file alone (without its write-ahead log) is a readable database (where the failure itself
// cannot have left a page half-copied: a disk without room, a lock, leave taken away, the file
// moved), and once the next start has taken in what the end left, each file alone holds every
// row. A file renamed keeps every row recorded into it (its rows are also in the copy the
// recording went on in, and counted there).
//
// Each kind is a case of its own. KORA_WRITE_FAULT_ROUNDS (default 1) repeats the session with
// more readings per round: 3 runs a longer session, and the cases of a full disk that comes back
// after one write, an I/O error that stays and a lock that is never let go (skipped, as not run,
// without it). KORA_WRITE_FAULT_POINT="<kind>:<N>" runs one point alone.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "datafile/incparams.h"
#include "datafile/recordinghold.h"
#include "faultvfs.h"
#include "folderformfixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/filehold.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

// Answers every dialog as a user going on would: Yes to a question, Retry or Cancel to an error
// box (by the run), OK else; the save dialog names the next file; a form is accepted.
class Answers : public Dialogs::Provider {
public:
    QStringList boxes;      // every box's text, in order
    int errorBoxes = 0;     // of them, those with Retry and Cancel
    int readingBoxes = 0;   // of them, those of a reading
    QStringList readingBoxTexts;
    bool retry = false;
    QStringList files;      // the names the save dialog gives, in turn
    int msgBox(const QString &prompt, int buttons, const QString &title) override
    {
        boxes << prompt;
        switch (buttons & 7) {
        case Dialogs::vbYesNo:
        case Dialogs::vbYesNoCancel: return Dialogs::vbYes;
        case Dialogs::vbRetryCancel:
            ++errorBoxes;
            if (title == getmsg(QStringLiteral("Acquiring data ... error"), 487)) {
                ++readingBoxes;
                readingBoxTexts << prompt;
            }
            return retry ? Dialogs::vbRetry : Dialogs::vbCancel;
        default: return Dialogs::vbOK;
        }
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return files.isEmpty() ? QString() : files.takeFirst(); }
    std::optional<QColor> chooseColor(const QColor &, const QString &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &dialog) override
    {
        dialog.accept();
        return QDialog::Accepted;
    }
    bool printerSetup(QPrinter &) override { return false; }
};

// The readings a message counts as not kept.
int countedAsLost(const QString &text)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(\\d+) readings could not be written to the data file")),
        QRegularExpression(QStringLiteral("the (\\d+) readings that waited are lost")),
        QRegularExpression(QStringLiteral("and the (\\d+) readings waiting to be written would take more memory")),
        QRegularExpression(QStringLiteral("and the (\\d+) readings that waited for it could not be saved")),
    };
    int lost = 0;
    for (const QRegularExpression &p : patterns)
        for (auto it = p.globalMatch(text); it.hasNext();)
            lost += it.next().captured(1).toInt();
    return lost;
}

struct Outcome {
    int writes = 0;          // of the data files, counted in the session
    std::vector<std::string> faults; // what broke the rule
};

// Whether the failure may leave a checkpoint's copy into a file part-made until the next start
// copies the rest: a write that fails in the middle of it, as no disk without room does.
bool mayLeaveAHalfCopy(FaultVfs::Failure f)
{
    return f == FaultVfs::Failure::Full || f == FaultVfs::Failure::IoError || f == FaultVfs::Failure::ReadOnly;
}

} // namespace

class WriteFaultsTest : public FolderFormTest {
protected:
    void SetUp() override
    {
        FolderFormTest::SetUp();
        FaultVfs::Install();
        const QByteArray rounds = qgetenv("KORA_WRITE_FAULT_ROUNDS");
        m_rounds = std::max(1, rounds.isEmpty() ? 1 : rounds.toInt());
    }
    void TearDown() override
    {
        FaultVfs::SetPlan({});
        Dialogs::setProvider(dialogs.get());
        FolderFormTest::TearDown();
    }

    // One session in a folder of its own under `plan` (its folder set here); what it broke.
    Outcome session(const QString &name, FaultVfs::Plan plan, bool retry, int readingsPerStep)
    {
        Outcome o;
        const auto fault = [&](const std::string &what) { o.faults.push_back(what); };
        // In memory where there is such a folder: a session's commits wait for no disk.
        QTemporaryDir home(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/kora-write-faults-XXXXXX")
                                                                              : QString());
        const QString folder = QDir(home.path()).filePath(QStringLiteral("data"));
        QDir().mkpath(folder);
        const QString saved = General::DefaultDataFolder();
        QDir(saved).removeRecursively();
        plan.folder = home.path();
        // Whether the file removed was still held for its recording (going on, or ending) when it
        // went: once let go (Stop said it whole, or recording moved to another file) it is the
        // user's to remove, its rows with it.
        bool removedWhileHeld = false;
        ResetAllGlobals();
        FaultVfs::SetPlan(plan, [&](const QString &path) { removedWhileHeld = HeldFiles::HolderOf(path) == HeldFiles::Holder::ThisProcess; });
        Answers answers;
        answers.retry = retry;
        // The file recorded, the other chosen while recording, and one more for an offer of another
        // file when the one recorded into fails.
        answers.files = {QDir(folder).filePath(QStringLiteral("a.mdb")), QDir(folder).filePath(QStringLiteral("b.mdb")),
                         QDir(folder).filePath(QStringLiteral("c.mdb"))};
        Dialogs::setProvider(&answers);
        Clock::setNow(m_t0);
        SaveLineSettings(ProtocolName::Formatted, QStringLiteral(","), QStringLiteral("\r\n"));

        // Reading k: P1 = k, taken at t0 + k s. Those taken while recording is on.
        std::set<int> recording;
        std::map<int, QString> recordedInto; // the file each of them went to, as the window named it
        int k = 0;
        bool ended = false;
        const auto step = [&](const char *what, const std::function<void()> &body) {
            try {
                body();
            } catch (const std::exception &e) {
                fault(std::string("an exception left ") + what + ": " + e.what());
            } catch (...) {
                fault(std::string("an exception left ") + what);
            }
            const QString state = gCurrentStatus;
            bool known = false;
            for (const auto s : {Ready, ReadyToAcquire, AcquiringData, AcquiringPaused})
                known = known || state == Text(s);
            if (!known && !ended)
                fault(std::string("after ") + what + " the state is \"" + state.toStdString() + "\"");
        };
        const auto readings = [&](int n) {
            for (int i = 0; i < n; ++i) {
                ++k;
                Clock::setNow(m_t0 + k / 86400.0);
                if (!Is(AcquiringData))
                    continue;
                if (form->SaveData && dbase::State().m_MainRecSet && dbase::State().m_MainRecSet->isAppending()) {
                    recording.insert(k);
                    recordedInto[k] = gDataFileName;
                }
                QString record = QStringLiteral("10:00:00,%1,%2\r\n").arg(k).arg(k + 1000);
                step("a reading", [&] { form->ProcessDataComRecord(record); });
            }
        };

        form = std::make_unique<MainForm>();
        step("the start", [&] {
            if (!form->MDIForm_Load())
                fault("the window did not load");
        });
        dbase::Install(dbase::DialogHooks());
        DefineParameters();
        for (int j = 1; j <= 2; ++j) {
            gParameters[j].Gain = 1;
            gParameters[j].Offset = 0;
        }
        // From the sixth reading on P2 is above its alarm limit: the alarm's rows are written with
        // the readings' rows, and when the alarm ends (Stop, Exit).
        gParameters[2].upperalarm = QStringLiteral("1005.5");
        gParameters[2].GraphVisible = true; // alarms are tested on the parameters drawn
        gSamplingRate = 1.0 / 86400.0;
        step("Connect", [&] { form->mnuAcquireConnect_Click(); });
        step("Record", [&] { form->Toolbar1_ButtonClick(QStringLiteral("Record")); });
        step("Start", [&] { form->mnuAcquireStart_Click(); });
        readings(readingsPerStep);
        step("Pause", [&] { form->mnuAcquireStart_Click(); });
        readings(1);
        step("Resume", [&] { form->mnuAcquireStart_Click(); });
        readings(readingsPerStep);
        // Another file while recording: chosen, then taken at the resume.
        step("Record another file", [&] { form->Toolbar1_ButtonClick(QStringLiteral("Record")); });
        step("Pause", [&] { form->mnuAcquireStart_Click(); });
        step("Resume", [&] { form->mnuAcquireStart_Click(); });
        readings(readingsPerStep);
        step("Stop", [&] { form->mnuAcquireStop_Click(); });
        step("Exit", [&] {
            if (!form->close())
                fault("the window did not close");
        });
        ended = true;
        step("the end", [&] { form.reset(); });
        o.writes = FaultVfs::Writes();
        if (answers.readingBoxes > 0)
            fault("the readings raised " + std::to_string(answers.readingBoxes) + " error boxes: " +
                  answers.readingBoxTexts.join(QStringLiteral(" | ")).toStdString());
        const QString renamed = plan.failure == FaultVfs::Failure::Renamed ? FaultVfs::Moved() : QString();
        // Every data file of the session, as the program left it.
        const auto dataFiles = [&] {
            QStringList files;
            for (const QString &where : {home.path(), saved})
                for (QDirIterator it(where, {QStringLiteral("*.mdb")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                    files << it.next();
            return files;
        };
        // The file alone, copied without its log: its rows, or why it cannot be read.
        // (Copied outside the folder whose writes fail: the copy is the test's, not the program's.)
        QTemporaryDir aside;
        const auto alone = [&](const QString &file, int &rows) -> QString {
            const QString copy = aside.filePath(QStringLiteral("alone.copy"));
            QFile::remove(copy);
            QFile::copy(file, copy);
            QString why;
            try {
                db::Connection con;
                con.open(copy, db::OpenMode::ReadOnly);
                why = con.integrityCheck();
                rows = con.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt();
                if (why == QLatin1String("ok"))
                    why.clear();
            } catch (const vb::VbError &e) {
                why = e.description();
            }
            QFile::remove(copy);
            return why;
        };
        if (!mayLeaveAHalfCopy(plan.failure))
            for (const QString &file : dataFiles()) {
                int rows = 0;
                if (const QString why = alone(file, rows); !why.isEmpty())
                    fault(QFileInfo(file).fileName().toStdString() + " alone, as the program left it, cannot be read: " + why.toStdString());
            }

        // The next start, the disk room again: what the end left is taken in, and said.
        FaultVfs::Heal();
        step("the next start", [&] {
            for (const QString &said : {dbase::TakeInRecordingLeftOpen(), dbase::TakeSaidAtNextStart()})
                if (!said.isEmpty())
                    answers.boxes << said;
        });
        int lost = 0;
        for (const QString &b : answers.boxes)
            lost += countedAsLost(b);

        // Every row of every data file, checked against its reading; a file the user renamed keeps
        // its rows, which the recording's copy also holds.
        std::set<int> rows;
        std::set<int> kept; // rows of the file the user renamed
        const QStringList files = dataFiles();
        for (const QString &file : files) {
            const bool usersOwn = file == renamed;
            if (HeldFiles::HolderOf(file) != HeldFiles::Holder::None)
                fault(QFileInfo(file).fileName().toStdString() + " is still held");
            int inFile = 0;
            try {
                db::Connection con;
                con.open(file, db::OpenMode::ReadOnly);
                for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"Date\", \"Time\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
                    ++inFile;
                    const int reading = int(std::lround(rs.value(0).toDouble()));
                    if (usersOwn)
                        kept.insert(reading);
                    else if (!rows.insert(reading).second)
                        fault("reading " + std::to_string(reading) + " is a row twice");
                    if (!recording.count(reading))
                        fault("reading " + std::to_string(reading) + " was not taken while recording, and is a row");
                    const double at = m_t0 + reading / 86400.0;
                    if (rs.value(1).toString() != dbase::StoredDate(at) || rs.value(2).toString() != dbase::StoredTime(at))
                        fault("reading " + std::to_string(reading) + " has the time " + rs.value(2).toString().toStdString());
                }
            } catch (const vb::VbError &e) {
                fault(QFileInfo(file).fileName().toStdString() + " cannot be read: " + e.description().toStdString());
                continue;
            }
            // The file alone.
            int inAlone = 0;
            const QString why = alone(file, inAlone);
            if (!why.isEmpty() || inAlone != inFile)
                fault(QFileInfo(file).fileName().toStdString() + " alone holds " + std::to_string(inAlone) + " of its " +
                      std::to_string(inFile) + " rows (" + why.toStdString() + ")");
        }
        // Nothing of a file is left beside a name where no file is: a file made there later would
        // take it for its own.
        for (const QString &where : {home.path(), saved})
            for (QDirIterator it(where, {QStringLiteral("*-wal"), QStringLiteral("*-shm"), QStringLiteral("*-journal")}, QDir::Files | QDir::Hidden,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                const QString side = it.next();
                if (!QFileInfo::exists(side.left(side.lastIndexOf(QLatin1Char('-')))))
                    fault(QFileInfo(side).fileName().toStdString() + " is left where no file of its name is");
            }
        // A file removed once let go takes the readings recorded into it: no reading is owed there.
        if (plan.failure == FaultVfs::Failure::Removed && !removedWhileHeld && !FaultVfs::Moved().isEmpty())
            std::erase_if(recording, [&](int k) { return recordedInto[k] == FaultVfs::Moved(); });
        // What the renamed file keeps and no other file holds (its recording ended before it was
        // renamed, so no copy was made) is recorded all the same.
        rows.insert(kept.begin(), kept.end());
        const int missing = int(std::count_if(recording.begin(), recording.end(), [&](int k) { return !rows.count(k); }));
        if (missing != lost)
            fault(std::to_string(recording.size()) + " readings taken while recording, " + std::to_string(rows.size()) +
                  " rows, " + std::to_string(lost) + " counted as lost in the messages seen");
        if (!o.faults.empty())
            o.faults.insert(o.faults.begin(), name.toStdString() + ": " + answers.boxes.join(QStringLiteral(" | ")).toStdString());
        Dialogs::setProvider(dialogs.get());
        dbase::resetGlobals();
        FaultVfs::SetPlan({});
        return o;
    }

    const double m_t0 = vb::DateSerial(2026, 12, 17) + vb::TimeSerial(6, 0, 0);
    int m_rounds = 1;
};

namespace {

// A kind of failure, from the N-th write on. The longer kinds run with the longer session alone.
struct Kind {
    const char *name;
    const char *id; // the case's name
    FaultVfs::Failure failure;
    int count; // failing from the N-th write: -1 all (FaultVfs::Plan)
    bool longer = false;
};
// The case's parameter as a test's name shows it.
[[maybe_unused]] void PrintTo(const Kind &kind, std::ostream *os) { *os << kind.id; }
using F = FaultVfs::Failure;
const Kind kKinds[] = {
    {"disk full from write", "DiskFull", F::NoRoom, -1},
    {"I/O error of write", "IoError", F::IoError, 1},
    {"SQLite's full-disk code from write", "SqliteFullCode", F::Full, -1},
    {"file system read-only from write", "ReadOnlyFileSystem", F::ReadOnly, -1},
    {"leave to write taken away from write", "PermissionTakenAway", F::NoPermission, -1},
    {"another program's lock, 40 tries, from write", "LockHeldAWhile", F::LockHeld, 40},
    {"data file removed at write", "FileRemoved", F::Removed, 1},
    {"data file renamed at write", "FileRenamed", F::Renamed, 1},
    {"disk full for one write at write", "DiskFullForOneWrite", F::NoRoom, 1, true},
    {"I/O errors from write", "IoErrors", F::IoError, -1, true},
    {"another program's lock, never let go, from write", "LockNeverLetGo", F::LockHeld, -1, true},
};

} // namespace

class WriteFaultKindsTest : public WriteFaultsTest, public testing::WithParamInterface<Kind> {};

TEST_P(WriteFaultKindsTest, EveryFailedWriteOfASessionKeepsOrSaysEveryReading)
{
    const Kind &kind = GetParam();
    if (kind.longer && m_rounds < 3)
        GTEST_SKIP() << "runs with the longer session, KORA_WRITE_FAULT_ROUNDS=3";
    QElapsedTimer clock;
    clock.start();
    // KORA_WRITE_FAULT_POINT="<kind>:<N>" runs that one point alone (a failure seen, run again).
    const QString only = qEnvironmentVariable("KORA_WRITE_FAULT_POINT");
    int tried = 0;
    for (int round = 1; round <= m_rounds; ++round) {
        const int perStep = 2 + round;
        const Outcome clean = session(QStringLiteral("no failure"), {}, false, perStep);
        for (const std::string &f : clean.faults)
            ADD_FAILURE() << f;
        ASSERT_GT(clean.writes, 10) << "the session wrote its files";
        for (int n = 1; n <= clean.writes; ++n) {
            if (!only.isEmpty() && only != QStringLiteral("%1:%2").arg(QString::fromLatin1(kind.name)).arg(n))
                continue;
            FaultVfs::Plan plan;
            plan.failure = kind.failure;
            plan.first = n;
            plan.count = kind.count;
            const Outcome o = session(QStringLiteral("%1 %2").arg(QString::fromLatin1(kind.name)).arg(n), plan, n % 2 == 0, perStep);
            ++tried;
            for (const std::string &f : o.faults)
                ADD_FAILURE() << f;
        }
    }
    std::printf("write failure points tried, %s: %d (%d round%s), in %.1f s\n", kind.name, tried, m_rounds, m_rounds == 1 ? "" : "s",
                double(clock.elapsed()) / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteFaultKindsTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind> &info) { return std::string(info.param.id); });
