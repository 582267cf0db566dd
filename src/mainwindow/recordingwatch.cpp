// The recording file between readings: the rows that wait for it (a full disk, another program's
// lock) go in as soon as it takes them, also after Stop, and the status bar says how many still
// wait; a file that is no longer at its path (renamed, removed, its folder removed, its disk taken
// away) is said at once and another file may be chosen, which takes the recording so far and the
// readings waiting; so may one that cannot be written (an I/O error, a file system turned
// read-only), which keeps what it holds while the file chosen takes the readings waiting.
// At the end of the program the exit question says what becomes of what waits, and recording ends
// with one message for what could not be kept.

#include "mainform.h"
#include "readinghost.h"

#include "acquisition/alarmlog.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ending.h"
#include "platform/errortrap.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

namespace {
// How often the file is looked after while no reading comes, and how long an offer waits for the
// reading in hand.
constexpr int kWatchMs = 1000;
constexpr int kOfferAgainMs = 100;

bool readingInHand() { return Acquisition::Guard().mReadingBusy || Acquisition::Guard().mEntering; }

bool sameOrBelow(const QString &folder, const QString &top)
{
    const QString f = QDir::cleanPath(QDir(folder).absolutePath()), t = QDir::cleanPath(QDir(top).absolutePath());
    return f == t || f.startsWith(t + QLatin1Char('/'));
}

// A folder to choose another file in, away from `lost`: the user's data folder, the documents
// folder or the home folder, the first that stands and is not the lost one or below it.
QString awayFrom(const QString &lost)
{
    for (const QString &f : {General::DefaultDataFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                             QDir::homePath()})
        if (!f.isEmpty() && QFileInfo(f).isDir() && !sameOrBelow(f, lost))
            return QDir::cleanPath(f);
    return QDir::rootPath();
}
} // namespace

void MainForm::installRecordingWatch()
{
    mRecordingWatch = new QTimer(this);
    mRecordingWatch->setObjectName(QStringLiteral("RecordingWatch"));
    connect(mRecordingWatch, &QTimer::timeout, this, [this] { watchRecordingFile(); });
    mRecordingWatch->start(kWatchMs);
}

void MainForm::watchRecordingFile()
{
    // Not inside a reading, a box or a command's dialog: they finish first.
    if (readingInHand() || QApplication::activeModalWidget() || gClosing || !m_loaded)
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("RecordingWatch"), {
        [] { dbase::RetryWaitingRows(); },
        [&] {
            // Stopped while rows still waited, and the file went away: there is no recording to go on
            // in another file, so it is saved apart now.
            if (!MainWindowState::Is(MainWindowState::Ready) || !dbase::RecordingFileGone())
                return;
            if (const QString said = dbase::SaveLostRecording(); !said.isEmpty())
                Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        },
        [&] { Acquisition::SayRowsWaiting(readingHost()); },
    });
}

void MainForm::ReadingHost::OfferAnotherRecordingFile(const QString &notice) { m.offerAnotherRecordingFile(notice); }

void MainForm::offerAnotherRecordingFile(const QString &notice)
{
    // Asked from the event loop once no reading is in hand, so the readings meanwhile are taken.
    QTimer::singleShot(kOfferAgainMs, this, [this, notice] {
        // Never over another box (the exit question, a box of Stop): answered there, it would
        // start a file dialog under it. Nor once the program ends.
        if (gClosing)
            return;
        if (readingInHand() || Dialogs::AnyUp() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            offerAnotherRecordingFile(notice);
            return;
        }
        // Recording into the lost file ended meanwhile (Stop, Exit, the switch off, the file back
        // at its path, the file taking the readings again): there is nothing left to choose a file for.
        if (!SaveData || !dbase::RecordingFileFails())
            return;
        if (Dialogs::MsgBox(notice, Dialogs::vbYesNo | Dialogs::vbExclamation) == Dialogs::vbYes)
            chooseAnotherRecordingFile();
    });
}

void MainForm::chooseAnotherRecordingFile()
{
    bool ended = false;
    bool existed = false;
    const auto unlessEnded = [&ended](std::function<void()> body) {
        return [&ended, body = std::move(body)] {
            if (!ended)
                body();
        };
    };
    // The name recording goes on under (Resume, the next numbered file) stays when no other
    // file is chosen.
    const QString recordFile = gRecordFile;
    // Never in the folder that went away: a folder of that name may stand there again (made again,
    // or the mount point of a disk taken away), and a file chosen in it is not where the user looks.
    const QString lost = QFileInfo(gDataFileName).absolutePath();
    if (gLastDir.isEmpty() || sameOrBelow(gLastDir, lost))
        gLastDir = awayFrom(lost);
    ErrorTrap::Run(windowTitle(), QStringLiteral("RecordingWatch"), {
        unlessEnded([&] { runCommand(QStringLiteral("mnuFileRecord")); }),
        // No file chosen, or recording ended meanwhile (Stop saved it apart): the readings go on
        // waiting, or there is nothing left to carry.
        unlessEnded([&] {
            ended = gRecordFile.size() <= 3 || !SaveData || !logTableOpen();
            if (gRecordFile.size() <= 3)
                gRecordFile = recordFile;
        }),
        unlessEnded([&] {
            existed = General::FileExists(gRecordFile);
            try {
                dbase::OpenOrCreateDataFile(gRecordFile);
            } catch (...) {
                // Not made: the readings go on waiting for the file that went away, which the
                // status bar names again; nothing here may save that one apart.
                ended = true;
                panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + gDataFileName);
                throw;
            }
        }),
        unlessEnded([&] {
            if (existed)
                dbase::ReadSummaryFlags();
        }),
        unlessEnded([] { gDataFileName = gRecordFile; }),
        unlessEnded([] { dbase::OpenLogTable(); }),
        unlessEnded([] { dbase::SaveCurrentFileInfo(); }),
        unlessEnded([&] { panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + gDataFileName); }),
        unlessEnded([&] { Acquisition::SayRowsWaiting(readingHost()); }),
    });
}

QString MainForm::exitQuestion() const
{
    const QString question = getmsg(QStringLiteral("Are you sure you want to exit KORA?"), 403);
    const QString notice = dbase::ExitNotice();
    return notice.isEmpty() ? question : notice + QStringLiteral("\n\n") + question;
}

void MainForm::endRecordingAtExit()
{
    // No reading is taken from here on: one more would find no file to go into.
    SaveData = false;
    // The alarms' last write failing keeps the recording's end from nothing: said after it.
    std::exception_ptr alarms;
    if (!dataFile.bAtPlayBack) {
        try {
            AlarmLog::Stop(Clock::Now());
        } catch (...) {
            alarms = std::current_exception();
        }
    }
    sayAtTheEnd(dbase::EndRecordingAtExit());
    if (alarms)
        std::rethrow_exception(alarms);
}

void MainForm::sayAtTheEnd(const QString &said)
{
    if (said.isEmpty())
        return;
    // An end nobody is there for (a signal, the session's end, the display gone) shows no box: it
    // is said on the error stream at once, and again at the next start.
    if (mShutdownRequested || Ending::Begun()) {
        Ending::Tell(QString(), said);
        dbase::SayAtNextStart(said);
    } else {
        Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
    }
}
