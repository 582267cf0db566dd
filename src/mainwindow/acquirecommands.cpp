// The Data Acquisition menu of the main window: Connect to Hardware (with the reading of the
// board's channel table), Start (which also pauses and resumes, and drives playback) and Stop;
// and the alarms button.

#include "mainform.h"

#include "acquisition/witslink.h"
#include "settings/wits.h"

#include "commandsteps.h"

#include "acquisition/alarmlog.h"
#include "acquisition/alarms.h"
#include "acquisition/intermittentrecords.h"
#include "acquisition/opclink.h"
#include "acquisition/polledcycle.h"
#include "acquisition/readingclock.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "drivers/cadc12ncom.h"
#include "settings/importlivedata.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <algorithm>

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using namespace MainWindowSteps;

namespace {

using Step = std::function<void()>;

// The commands of the external-data graph window, set by its subsystem: unload it when it exists,
// start and stop its reading.
const QString kUnloadExtGraph = QStringLiteral("frmExtGraphForm.Unload");
const QString kExtGraphStartReading = QStringLiteral("frmExtGraphForm.StartReading");
const QString kExtGraphStopReading = QStringLiteral("frmExtGraphForm.StopReading");

// Each step runs only while the command has not ended by its own decision.
std::vector<Step> unless(const bool &ended, std::vector<Step> steps)
{
    for (Step &s : steps)
        s = [&ended, body = std::move(s)] {
            if (!ended)
                body();
        };
    return steps;
}

} // namespace

bool MainForm::runCommand(const QString &name)
{
    const auto it = m_commands.constFind(name);
    if (it == m_commands.constEnd() || !*it)
        return false;
    (*it)();
    return true;
}

void MainForm::addUnloadGraphSteps(std::vector<Step> &steps, bool pump)
{
    for (int s = 1; s <= kMaxGraphSlots; ++s)
        steps.push_back([s, pump] {
            if (gGraphFormLoaded[s] == 0)
                return;
            GraphWindows::UnloadWindow(s);
            if (pump)
                pumpEvents();
        });
}

bool MainForm::logTableOpen() const { return dataFile.m_MainRecSet && dataFile.m_MainRecSet->isAppending(); }

bool MainForm::recordFileOpen() const
{
    if (!dataFile.m_MainCon || !dataFile.m_MainCon->isOpen() || gRecordFile.isEmpty())
        return false;
    return QFileInfo(dataFile.m_MainCon->path()).absoluteFilePath() == QFileInfo(gRecordFile).absoluteFilePath();
}

void MainForm::setStartCaption(const QString &text)
{
    button(QStringLiteral("Pause"))->setToolTip(text);
    setCaption(menuEntry(QStringLiteral("mnuAcquireStart")), text);
}

void MainForm::mnuAcquireConnect_Click()
{
    using namespace MainWindowState;
    Hourglass pointer;
    bool ended = false;
    bool answered = true;
    std::vector<Step> steps = {
        [&] {
            setOn(QStringLiteral("mnuAcquireStart"), true);
            setOn(QStringLiteral("mnuAcquireStop"), true);
        },
        [&] {
            if (Is(Ready))
                return;
            ended = true;
            Dialogs::MsgBox(getmsg(QStringLiteral("Unable to acquire data while "), 404) + gCurrentStatus, Dialogs::vbOKOnly,
                            getmsg(QStringLiteral("Acquire Data"), 405));
        },
        [&] { pointer.show(); },
        // A board: the link lets go of the port while its channel table is read.
        [&] {
            if (!gIsTervoHardware)
                return;
            TDataCom1->Close();
            setLinkPictures(false);
            Timer2->setEnabled(false);
        },
        [&] {
            if (gIsTervoHardware)
                answered = MatchParameters();
        },
        [&] {
            if (gIsTervoHardware)
                LinkResume();
        },
        // A board that did not answer gives nothing to acquire: the state stays "Ready".
        [&] { ended = !answered; },
        [] { gRecordFile.clear(); },
        [] { AlarmLog::Reset(); },
    };
    addUnloadGraphSteps(steps, true);
    steps.insert(steps.end(), {
        [&] {
            runCommand(kUnloadExtGraph);
            pumpEvents();
        },
        [] { pumpEvents(); },
        [] { gLiveMode = true; },
        [&] { setWindowState(windowState() | Qt::WindowMaximized); },
        [] { gTimedOut = false; },
        [] { fillDisplayParameters(); },
        [&] { pointer.show(); },
        [] { gSampleDays = gSamplingRate; },
        [] { General::GroupGraphParameters(gDisplayParameterCount); },
        [] { General::RebuildGraphForms(); },
        [&] {
            if (gNumberOfParameters > 0)
                ChangeCurrentStatus(Text(CheckingHardware));
        },
        [] { pumpEvents(); },
        [&] {
            button(QStringLiteral("Pause"))->setVisible(true);
            button(QStringLiteral("Stop"))->setVisible(true);
        },
        [&] { SaveData = false; },
        [&] { setButtonPicture(QStringLiteral("RecordToDB"), 12); },
        [] { dbase::CloseLogTable(); },
        [&] { Acquisition::SayRowsWaiting(readingHost()); },
        [&] {
            if (!dataFile.bAtPlayBack)
                button(QStringLiteral("RecordToDB"))->setVisible(true);
        },
        [] { pumpEvents(); },
        [] { Acquisition::ResetReadingGuard(); },
        [&] { Acquisition::ResetStallWord(readingHost()); },
        [&] { Timer1->setEnabled(false); },
        [&] {
            setOn(QStringLiteral("mnuAcquireStart"), true);
            setOn(QStringLiteral("mnuAcquireStop"), true);
        },
        [&] { ChangeCurrentStatus(Text(ReadyToAcquire)); },
        [&] { pointer.normal(); },
    });
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuAcquireConnect_Click"), unless(ended, std::move(steps)));
}

bool MainForm::MatchParameters()
{
    std::int16_t n = 0;
    // A board that never answered has been said once; asking for its table again would only
    // wait as long once more and end in another box.
    bool answered = true;
    bool held = false;
    ErrorTrap::Run(windowTitle(), QStringLiteral("MatchParameters"), {
        [&] { EnablePort(); },
        [&] {
            if (!gAdc12nCom)
                vb::Raise(vb::ErrObjectNotSet);
            if (MSComm1->Input().isEmpty())
                gAdc12nCom->SendRun();
        },
        [&] {
            answered = gAdc12nCom->GetChannelsData() == 0;
            if (!answered)
                Dialogs::MsgBox(getmsg(QStringLiteral("The board on port %1 did not answer, so its channel table was not read and the "
                                                      "program is not connected. Check that the board is switched on and its cable is "
                                                      "plugged in, then connect again."),
                                       22765)
                                    .arg(gPortNumber),
                                Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle() + QStringLiteral(" - MatchParameters"));
        },
        [&] {
            // A read that failed with its own box (Retry) copies what the driver holds; with
            // nothing held, asking would read the board again and fail with a second box.
            held = answered && gAdc12nCom->dataLoaded();
            if (!held)
                return;
            for (int i = 1; i <= gChannelCount; ++i) {
                gHardwareSettingsTable(i, 1) = gAdc12nCom->GetOffset(std::int16_t(i));
                gHardwareSettingsTable(i, 2) = gAdc12nCom->GetGain(std::int16_t(i));
                double limit = 0;
                gHardwareSettingsTable(i, 4) = gAdc12nCom->GetUpperAlarm(std::int16_t(i), limit) ? QVariant(limit) : QVariant(QString());
                gHardwareSettingsTable(i, 5) = gAdc12nCom->GetLowerAlarm(std::int16_t(i), limit) ? QVariant(limit) : QVariant(QString());
                if (vb::CDbl(vb::CStr(gHardwareSettingsTable(i, 2).toDouble())) != 0 && n < 64) {
                    ++n;
                    gParamChannel[n] = std::int16_t(i);
                }
            }
        },
        [&] {
            if (held)
                gNumberOfParameters = n;
        },
    });
    return answered;
}

void MainForm::mnuAcquireStart_Click()
{
    using namespace MainWindowState;
    const QString pause = getmsg(QStringLiteral("Pause"), 498);
    const QString resume = getmsg(QStringLiteral("Resume"), 503);
    bool ended = false;
    std::vector<Step> steps = {[&] { ply = true; }};
    // A playback goes on alike from its start and from a pause.
    const auto appendPlayOn = [&] {
        steps.insert(steps.end(), {
            [&] { setButtonPicture(QStringLiteral("Pause"), 7); },
            [&] { setStartCaption(pause); },
            [&] { ChangeCurrentStatus(Text(PlayingBack)); },
            [&] { Timer3->setEnabled(true); },
        });
    };

    // Read by the steps, which run after this choice of them.
    const bool starting = Is(ReadyToAcquire);
    bool switched = false;
    if (Is(ReadyToAcquire) || Is(AcquiringPaused)) {
        steps.insert(steps.end(), {
            [&] {
                // The OPC server as the input with no item in its link gives no reading: the
                // graphs would draw what the last source left, as if read now.
                if (!starting || gProtocol != ProtocolName::OpcServer || OpcLink::ItemCount() > 0)
                    return;
                ended = true;
                Dialogs::MsgBox(getmsg(QStringLiteral("No source is set up: the input is the OPC server, and no OPC item is "
                                                      "connected. Add its server, groups and items in Edit Settings, OPC Server, "
                                                      "and close that window to keep them; then connect and start."),
                                       24307),
                                Dialogs::vbOKOnly | Dialogs::vbExclamation, getmsg(QStringLiteral("Acquire Data"), 405));
            },
            [&] {
                if (!SaveData || !gRecordFile.isEmpty())
                    return;
                Dialogs::MsgBox(getmsg(QStringLiteral("File Name not Supplied"), 499), Dialogs::vbOKOnly);
                runCommand(QStringLiteral("mnuFileRecord"));
                // No name chosen (or no Record command): nothing else happens.
                if (gRecordFile.isEmpty())
                    ended = true;
            },
            [&] { setButtonPicture(QStringLiteral("Pause"), 7); },
            [&] { setStartCaption(pause); },
        });
        if (starting) {
            steps.insert(steps.end(), {
                // A new run: what the last one left aside or could not take is its own.
                [&] { Acquisition::ResetStallWord(readingHost()); },
                [] { gFileStartTime = wholeMinute(Clock::Now()); },
                [&] {
                    if (!SaveData)
                        return;
                    // The recording switch may have opened it already.
                    if (!recordFileOpen())
                        dbase::OpenOrCreateDataFile(gRecordFile);
                    // Named only once it is open: rows never go to a file that is not there.
                    gDataFileName = gRecordFile;
                },
                [] { dbase::SaveCurrentFileInfo(); },
                [] {
                    gLastRecordTime = gNextScrollTime = gGraphStartTime = gFileStartTime;
                    gRecordGraphStartTime = gGraphStartTime;
                },
                [] {
                    const double pageEnd = gGraphStartTime + gSamplingRate * vb::CDbl(gPixelsLength);
                    for (int i = 1; i <= gDisplayParameterCount; ++i) {
                        const ParameterDefinition &p = gDisplayParameters[i];
                        if (p.GraphVisible && p.FormIndex == i)
                            GraphWindows::WriteDate(i, gGraphStartTime, pageEnd);
                    }
                },
            });
        } else {
            steps.insert(steps.end(), {
                [&] {
                    // The name rolled over while recording: the file of the new name takes the
                    // rows from here on. Should it fail, the rows keep going into the open file.
                    if (!SaveData || recordFileOpen())
                        return;
                    dbase::OpenOrCreateDataFile(gRecordFile);
                    gDataFileName = gRecordFile;
                    switched = true;
                },
                [&] {
                    if (switched)
                        dbase::SaveCurrentFileInfo();
                },
            });
        }
        steps.insert(steps.end(), {
            [&] {
                if (gProtocol == ProtocolName::OpcServer)
                    Timer7->setEnabled(true);
            },
            [&] {
                if (gProtocol == ProtocolName::Intermittent) {
                    // The lines come through the port's receive event, on the port and line of the
                    // serial settings.
                    if (!MSComm1->PortOpen()) {
                        MSComm1->setCommPort(gPortNumber);
                        MSComm1->setSettings(QStringLiteral("%1,%2,%3,%4").arg(gBaudRate).arg(gParity).arg(gDataBits).arg(gStopBits));
                        MSComm1->setPortOpen(true);
                        Acquisition::ForgetCutLine(MSComm1);
                    }
                    MSComm1->setHandshaking(MSComm::comXOnXoff);
                    MSComm1->setRThreshold(1);
                    return;
                }
                MSComm1->setHandshaking(gHandshake);
            },
            [&] {
                if (gProtocol == ProtocolName::Intermittent)
                    return;
                ChangeCurrentStatus(Text(AcquiringData));
                gFormattedLineLength = 0;
                Acquisition::ResetReadingGuard();
                // The reading timer polls only the devices the program asks itself; the others
                // push their records.
                if (Acquisition::PolledProtocol(gProtocol)) {
                    Timer1->setInterval(Acquisition::PolledTickMs());
                    Timer1->setEnabled(true);
                } else if (ProtocolName::IsModbus(gProtocol)) {
                    // The PLC is read once per sampling interval.
                    Timer1->setInterval(std::max(100, Acquisition::PolledTickMs() * 2));
                    Timer1->setEnabled(true);
                }
            },
            [&] {
                if (gProtocol != ProtocolName::WitsLevel0)
                    return;
                mWitsLink->start();
                // The toolbar shows the state of the source's link.
                setLinkPictures(true);
            },
            [&] {
                if (gProtocol != ProtocolName::Intermittent && oExtImportData && oExtImportData->Import())
                    runCommand(kExtGraphStartReading);
            },
            [] { Acquisition::ClearSmoothBuffer(); },
            [] { gSampleSeconds = gSamplingRate * 86400.0; },
            [&] {
                if (!SaveData)
                    return;
                if (recordFileOpen())
                    dbase::OpenLogTable();
                else if (starting || !logTableOpen()) {
                    // Recording is off until a file is open: no reading meets the missing file.
                    SaveData = false;
                    setButtonPicture(QStringLiteral("RecordToDB"), 12);
                    vb::Raise(vb::ErrObjectNotSet,
                              getmsg(QStringLiteral("The data file is not open, so no reading is recorded: "), 20900) + gRecordFile);
                }
                // The file the rows go into, which a roll-over that could not be made is not.
                panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + gDataFileName);
            },
        });
    } else if (Is(AcquiringData)) {
        steps.insert(steps.end(), {
            // The interval under way ends with the run: its reading is taken.
            [&] { Acquisition::TakeHeldReading(readingHost()); },
            [&] { setButtonPicture(QStringLiteral("Pause"), 9); },
            [&] { setStartCaption(resume); },
            [&] { ChangeCurrentStatus(Text(AcquiringPaused)); },
            [] { gSampleSeconds = gSamplingRate * 86400.0; },
            [&] { Timer1->setEnabled(false); },
            [&] {
                if (oExtImportData && oExtImportData->Import())
                    runCommand(kExtGraphStopReading);
            },
        });
    } else if (Is(ReadyToPlayback)) {
        steps.insert(steps.end(), {
            [&] {
                // Left on the first row, as the playback tick expects it. A tick still letting
                // events run draws nothing of the rows it began with.
                ++mPlaybackRun;
                auto table = std::make_unique<dbase::LogTable>();
                table->openQuery(dataFile.m_MainCon, QStringLiteral("SELECT * FROM logData ORDER BY id ASC"));
                dataFile.m_MainRecSet = std::move(table);
                dataFile.m_MainRecSet->rows().next();
            },
            [&] {
                db::Recordset &rows = dataFile.m_MainRecSet->rows();
                gFileStartTime = wholeMinute(rowDateTime(rows.value(QStringLiteral("Date")).toString(), rows.value(QStringLiteral("Time")).toString()));
            },
            [] {
                for (int i = 1; i <= gDisplayParameterCount; ++i) {
                    const ParameterDefinition &p = gDisplayParameters[i];
                    if (!p.GraphVisible || p.FormIndex != i)
                        continue;
                    gLastRecordTime = gNextScrollTime = gGraphStartTime = gFileStartTime;
                    gSampleDays = gDataIntervalDays;
                    GraphWindows::SetFormUpdatedTime(i, gGraphStartTime);
                }
            },
        });
        appendPlayOn();
    } else if (Is(PlayingBackPaused)) {
        appendPlayOn();
    } else if (Is(PlayingBack)) {
        steps.insert(steps.end(), {
            [&] { setButtonPicture(QStringLiteral("Pause"), 9); },
            [&] { setStartCaption(resume); },
            [&] { ChangeCurrentStatus(Text(PlayingBackPaused)); },
            [&] { Timer3->setEnabled(false); },
        });
    }

    for (int s = 1; s <= kMaxGraphSlots; ++s)
        steps.push_back([s] { GraphWindows::EnablePrint(s); });
    steps.push_back([&] {
        if (dataFile.bAtPlayBack)
            return;
        button(QStringLiteral("RecordToDB"))->setEnabled(true);
        button(QStringLiteral("RecordToDB"))->setVisible(true);
    });
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuAcquireStart_Click"), unless(ended, std::move(steps)));
    letGoOfPlayedRows();
}

void MainForm::mnuAcquireStop_Click()
{
    using namespace MainWindowState;
    std::vector<Step> steps = {
        // The interval under way ends with the run: its reading is taken, and recorded.
        [&] {
            if (Is(AcquiringData))
                Acquisition::TakeHeldReading(readingHost());
        },
        // No reading is recorded once Stop begins: one taken while a box of the steps below is up
        // would find its file let go, or go into a file already said to be whole.
        [&] { SaveData = false; },
        // Written while the recording file is still the one the alarms went to.
        [&] {
            if (!dataFile.bAtPlayBack)
                AlarmLog::Stop(Clock::Now());
        },
        // Recording has ended: the file alone holds every row, and is let go for other programs.
        [] { dbase::FinishRecording(); },
        [&] {
            if (MSComm1->PortOpen())
                MSComm1->setPortOpen(false);
        },
        [&] { Timer1->setEnabled(false); },
        [&] {
            mWitsLink->stop();
            if (gProtocol == ProtocolName::WitsLevel0)
                setLinkPictures(false);
        },
        [&] { stopModbus(); },
        [&] {
            for (const char *key : {"Pause", "Stop", "RecordToDB"})
                button(QString::fromLatin1(key))->setVisible(false);
        },
        [&] {
            SaveData = false;
            ply = false;
        },
        [&] { setButtonPicture(QStringLiteral("RecordToDB"), 12); },
        [] {
            gStopPlayback = true;
            gTimedOut = true;
        },
        [&] { ChangeCurrentStatus(Text(Ready)); },
        [&] { setButtonPicture(QStringLiteral("Pause"), 9); },
        [&] { setStartCaption(getmsg(QStringLiteral("Start"), 505)); },
        [&] { showSpeedBox(false); },
        [&] { showTimeline(false); },
        [&] {
            // The alarms were those of the readings that have stopped.
            for (int i = gAlarmOn.LBound(); i <= gAlarmOn.UBound(); ++i)
                gAlarmOn[i] = false;
            Command1->setVisible(false);
            button(QStringLiteral("Alarms"))->setVisible(false);
        },
    };
    addUnloadGraphSteps(steps, false);
    steps.insert(steps.end(), {
        // The windows have written their curves back: the played file's counts give way to the
        // live ones.
        [&] { restoreLiveCounts(); },
        [&] {
            if (oExtImportData && oExtImportData->Import() && !dataFile.bAtPlayBack)
                runCommand(kExtGraphStopReading);
        },
        [&] {
            if (dataFile.bAtPlayBack)
                releasePlayedFile();
        },
        [&] { dataFile.bAtPlayBack = false; },
        [&] {
            setOn(QStringLiteral("mnuAcquireStart"), false);
            setOn(QStringLiteral("mnuAcquireStop"), false);
        },
        // What still waits for the recording file, or nothing.
        [&] { Acquisition::SayRowsWaiting(readingHost()); },
    });
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuAcquireStop_Click"), steps);
}

void MainForm::Command1_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"), [this] {
        Alarms window(this);
        Dialogs::ShowModal(window);
    });
}
