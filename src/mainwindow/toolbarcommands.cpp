// The main toolbar: each key runs its menu entry's command (which applies that entry's own tests
// of the window's state, even when the entry is disabled); the recording switch and the start and
// stop of the source's link are the toolbar's own.

#include "mainform.h"

#include "acquisition/readingprocessor.h"

#include "acquisition/alarmlog.h"
#include "acquisition/witslink.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/tdatacom.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/wits.h"
#include "settings/translation.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

// The recording switch's pictures: off, on.
constexpr int kRecordingOff = 12;
constexpr int kRecordingOn = 13;

// The live summary-report window, supplied by its subsystem: shown, not modal.
const QString kShowLiveSummary = QStringLiteral("frmRTSumRep.Show");

} // namespace

void MainForm::Toolbar1_ButtonClick(const QString &key)
{
    static const QMap<QString, QString> entryOf = {
        {QStringLiteral("Record"), QStringLiteral("mnuFileRecord")},     {QStringLiteral("PlayBack"), QStringLiteral("mnuFilePlayback")},
        {QStringLiteral("Exit"), QStringLiteral("mnuFileExit")},         {QStringLiteral("Acquire"), QStringLiteral("mnuAcquireConnect")},
        {QStringLiteral("Help"), QStringLiteral("mnuHelpContents")},     {QStringLiteral("Pause"), QStringLiteral("mnuAcquireStart")},
        {QStringLiteral("Stop"), QStringLiteral("mnuAcquireStop")},      {QStringLiteral("Alarms"), QStringLiteral("Alarms")},
    };
    if (const auto it = entryOf.constFind(key); it != entryOf.constEnd()) {
        // The command traps its own errors.
        runCommand(*it);
        return;
    }
    const QString caption = windowTitle();
    const QString procedure = QStringLiteral("Toolbar1_ButtonClick");
    if (key == QLatin1String("Edit") || key == QLatin1String("Tools")) {
        ErrorTrap::Run(caption, procedure, [&] {
            QMenu *m = menu(key == QLatin1String("Edit") ? QStringLiteral("mnuEdit") : QStringLiteral("mnuTools"));
            QWidget *w = Toolbar1->widgetForAction(button(key));
            m->popup(w ? w->mapToGlobal(QPoint(0, w->height())) : QCursor::pos());
        });
    } else if (key == QLatin1String("RecordToDB")) {
        RecordToDB();
    } else if (key == QLatin1String("connect") || key == QLatin1String("disconnect")) {
        ErrorTrap::Run(caption, procedure, [&] { switchSourceLink(key == QLatin1String("connect")); });
    }
}

void MainForm::switchSourceLink(bool open)
{
    // The link the protocol's records come by, never the serial port of another protocol: a
    // source over TCP or a web page has no port to open, and opening the port of the serial
    // settings would only take a device that the source does not use.
    if (readsThroughDataLink()) {
        if (open)
            TDataCom1->Open();
        else
            TDataCom1->Close();
    } else if (gProtocol == ProtocolName::WitsLevel0) {
        // Its records are shown as they come and taken from Start, as the data link's are.
        if (!open)
            mWitsLink->stop();
        else if (!mWitsLink->running())
            mWitsLink->start();
    } else if (gProtocol == ProtocolName::EzTrend) {
        Timer4->setEnabled(open);
    } else if (gProtocol == ProtocolName::NuvoHmi) {
        Timer5->setEnabled(open);
    } else {
        Dialogs::MsgBox(getmsg(QStringLiteral("The source \"%1\" has no link of its own to connect or disconnect: its port or "
                                              "connection is opened by Start and closed by Stop."),
                               29201)
                            .arg(ProtocolName::Shown(gProtocol)),
                        Dialogs::vbInformation);
        return;
    }
    setLinkPictures(open);
}

void MainForm::RecordToDB()
{
    if (buttonPicture(QStringLiteral("RecordToDB")) == kRecordingOff)
        recordingOn();
    else
        recordingOff();
}

void MainForm::recordingOn()
{
    using namespace MainWindowState;
    bool ended = false;
    const auto unlessEnded = [&ended](std::function<void()> body) {
        return [&ended, body = std::move(body)] {
            if (!ended)
                body();
        };
    };
    // Recording stays off unless the file is open and its log table takes rows; the status bar
    // then names no file that was not made.
    const QString fileShown = panel(2)->text();
    const auto stayOff = [&] {
        setButtonPicture(QStringLiteral("RecordToDB"), kRecordingOff);
        SaveData = false;
        panel(2)->setText(fileShown);
        ended = true;
    };
    ErrorTrap::Run(windowTitle(), QStringLiteral("Toolbar1_ButtonClick"), {
        unlessEnded([&] {
            if (Is(AcquiringData))
                mnuAcquireStart_Click();
        }),
        unlessEnded([&] { runCommand(QStringLiteral("mnuFileRecord")); }),
        unlessEnded([&] {
            // No file chosen: an acquisition paused above stays paused.
            if (gRecordFile.size() <= 3)
                stayOff();
        }),
        unlessEnded([&] {
            // A file that could not be made or opened ends the switch: the connection may still
            // be on another file, which must never take these rows.
            try {
                dbase::OpenOrCreateDataFile(gRecordFile);
            } catch (...) {
                stayOff();
                throw;
            }
        }),
        unlessEnded([] { dbase::ReadSummaryFlags(); }),
        unlessEnded([&] { setButtonPicture(QStringLiteral("RecordToDB"), kRecordingOn); }),
        unlessEnded([] { gDataFileName = gRecordFile; }),
        unlessEnded([&] {
            try {
                dbase::OpenLogTable();
            } catch (...) {
                stayOff();
                throw;
            }
        }),
        unlessEnded([&] {
            Acquisition::RecordingBegins();
            SaveData = true;
            setOn(QStringLiteral("mnuViewSummaryReport"), true);
        }),
        unlessEnded([] { dbase::SaveCurrentFileInfo(); }),
        unlessEnded([&] { runCommand(kShowLiveSummary); }),
        unlessEnded([&] { mnuAcquireStart_Click(); }),
    });
    // Left by Cancel part-way: the switch is off, so nothing is armed without a log table.
    if (buttonPicture(QStringLiteral("RecordToDB")) != kRecordingOn)
        SaveData = false;
}

void MainForm::recordingOff()
{
    // The acquisition goes on; its readings are no longer written.
    ErrorTrap::Run(windowTitle(), QStringLiteral("Toolbar1_ButtonClick"), {
        [&] { SaveData = false; },
        [&] { setButtonPicture(QStringLiteral("RecordToDB"), kRecordingOff); },
        [] { AlarmLog::RecordTo(nullptr); },
        [] { dbase::CloseLogTable(); },
        [&] { setOn(QStringLiteral("mnuViewSummaryReport"), false); },
        [&] { Acquisition::SayRowsWaiting(readingHost()); },
    });
}
