// A write of the data files that fails, at every step of a short recording session, as SQLite's
// own tests fail every write: the session (Connect, Record, readings, Pause and Resume, another
// file chosen while recording, readings, Stop, Exit, then the next start) runs once to count the
// writes of its data files, then again for every N with the N-th write failing, once with a full
// disk that stays full until the program has ended, once with an I/O error of that write alone.
// For every N: no exception leaves a command, the window's state is one of its states, at most
// one box comes from the readings for each of the two files they go to (never one a reading),
// every reading taken while recording is a row with its own time
// or counted in a message the user saw, and once the next start has taken in what the end left,
// each file alone (without its write-ahead log) is a readable database holding every row.
//
// KORA_WRITE_FAULT_ROUNDS (default 1) repeats the session with more readings per round: 3 runs a
// longer session, also with a full disk that comes back after one write and an I/O error that stays.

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
            if (title == getmsg(QStringLiteral("Acquiring data ... error"), 487))
                ++readingBoxes;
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
        ResetAllGlobals();
        FaultVfs::SetPlan(plan);
        Answers answers;
        answers.retry = retry;
        answers.files = {QDir(folder).filePath(QStringLiteral("a.mdb")), QDir(folder).filePath(QStringLiteral("b.mdb"))};
        Dialogs::setProvider(&answers);
        Clock::setNow(m_t0);
        SaveLineSettings(ProtocolName::Formatted, QStringLiteral(","), QStringLiteral("\r\n"));

        // Reading k: P1 = k, taken at t0 + k s. Those taken while recording is on.
        std::set<int> recording;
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
                if (form->SaveData && dbase::State().m_MainRecSet && dbase::State().m_MainRecSet->isAppending())
                    recording.insert(k);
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
        if (answers.readingBoxes > 2)
            fault("the readings raised " + std::to_string(answers.readingBoxes) + " boxes");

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

        // Every row of every data file, checked against its reading.
        std::set<int> rows;
        QStringList files;
        for (const QString &where : {home.path(), saved})
            for (QDirIterator it(where, {QStringLiteral("*.mdb")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                files << it.next();
        for (const QString &file : files) {
            if (HeldFiles::HolderOf(file) != HeldFiles::Holder::None)
                fault(QFileInfo(file).fileName().toStdString() + " is still held");
            int inFile = 0;
            try {
                db::Connection con;
                con.open(file, db::OpenMode::ReadOnly);
                for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"Date\", \"Time\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
                    ++inFile;
                    const int reading = int(std::lround(rs.value(0).toDouble()));
                    if (!rows.insert(reading).second)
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
            const QString copy = home.filePath(QStringLiteral("alone.copy"));
            QFile::remove(copy);
            QFile::copy(file, copy);
            try {
                db::Connection con;
                con.open(copy, db::OpenMode::ReadOnly);
                const QString check = con.integrityCheck();
                const int alone = con.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt();
                if (check != QLatin1String("ok") || alone != inFile)
                    fault(QFileInfo(file).fileName().toStdString() + " alone holds " + std::to_string(alone) + " of its " +
                          std::to_string(inFile) + " rows (" + check.toStdString() + ")");
            } catch (const vb::VbError &e) {
                fault(QFileInfo(file).fileName().toStdString() + " alone cannot be read: " + e.description().toStdString());
            }
            QFile::remove(copy);
        }
        const int missing = int(recording.size()) - int(rows.size());
        if (missing != lost)
            fault(std::to_string(recording.size()) + " readings taken while recording, " + std::to_string(rows.size()) +
                  " rows, " + std::to_string(lost) + " counted as lost in the messages seen");
        if (!o.faults.empty())
            o.faults.insert(o.faults.begin(), name.toStdString() + ": " + answers.boxes.join(QStringLiteral(" | ")).toStdString());
        Dialogs::setProvider(dialogs.get());
        dbase::resetGlobals();
        return o;
    }

    const double m_t0 = vb::DateSerial(2026, 12, 17) + vb::TimeSerial(6, 0, 0);
    int m_rounds = 1;
};

TEST_F(WriteFaultsTest, EveryFailedWriteOfASessionKeepsOrSaysEveryReading)
{
    QElapsedTimer clock;
    clock.start();
    struct Kind {
        const char *name;
        FaultVfs::Failure failure;
        int count; // writes failing from the N-th: -1 all
    };
    std::vector<Kind> kinds = {{"full disk from write", FaultVfs::Failure::Full, -1}, {"I/O error of write", FaultVfs::Failure::IoError, 1}};
    if (m_rounds >= 3)
        kinds.insert(kinds.end(), {{"full disk at write", FaultVfs::Failure::Full, 1}, {"I/O errors from write", FaultVfs::Failure::IoError, -1}});
    int tried = 0;
    for (int round = 1; round <= m_rounds; ++round) {
        const int perStep = 2 + round;
        const Outcome clean = session(QStringLiteral("no failure"), {}, false, perStep);
        for (const std::string &f : clean.faults)
            ADD_FAILURE() << f;
        ASSERT_GT(clean.writes, 10) << "the session wrote its files";
        for (const Kind &kind : kinds)
            for (int n = 1; n <= clean.writes; ++n) {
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
    std::printf("write failure points tried: %d (%d round%s), in %.1f s\n", tried, m_rounds, m_rounds == 1 ? "" : "s",
                double(clock.elapsed()) / 1000.0);
}
