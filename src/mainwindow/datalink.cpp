// The data link of the main window: TDataCom1 set up from the serial settings, its records shown
// and handed to the reading processor, the watchdog (Timer2) that reopens a silent link, the
// reports of a lost link and of an overlong record; and the board's port, which the link hands
// over for direct talk with the board (EnablePort, LinkPause, LinkResume), and the port check.

#include "mainform.h"
#include "readinghost.h"

#include "acquisition/linksilence.h"
#include "acquisition/polledcycle.h"
#include "acquisition/readingclock.h"
#include "acquisition/witslink.h"
#include "drivers/cadc12ncom.h"
#include "drivers/datalink.h"
#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/serialdevices.h"
#include "platform/serialpaths.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

void MainForm::installDataLink()
{
    connect(TDataCom1, &TDataCom::DataReady, this, [this](const QString &record, const Clock::Arrival &arrival) {
        takeInTurn([this, record, arrival] { TDataCom1_DataReady(record, arrival); });
    });
    connect(TDataCom1, &TDataCom::Lost, this, [this](const QString &path) { TDataCom1_Lost(path); });
    // Said after the reading in hand, never in the middle of taking records apart.
    connect(TDataCom1, &TDataCom::RecordDropped, this, [this] { TDataCom1_RecordDropped(); }, Qt::QueuedConnection);
    // A line the device broke off costs no reading of its own: counted with the link's faults.
    connect(TDataCom1, &TDataCom::FragmentDropped, this, [this] {
        if (MainWindowState::Is(MainWindowState::AcquiringData))
            Acquisition::LineFragment(readingHost());
    });
    connect(Timer2, &VbTimer::Timer, this, [this] { Timer2_Timer(); });
    // Every source is watched here, whatever road its records take.
    LinkWatch = new VbTimer(this, true, 500);
    connect(LinkWatch, &VbTimer::Timer, this, [this] { superviseLinks(); });
    // What the board windows need of the data link.
    // The port changes hands with them: the serial road of the polled protocols and of the
    // intermittent lines, when it holds the port, lets it go at the link pause and takes it again
    // at the link resume.
    DataLink::Hooks link;
    link.closeDataCom = [this] {
        closeLink();
        if (SerialRoad1->isOpen()) {
            SerialRoad1->Close();
            mSerialRoadHandedOver = true;
        }
    };
    link.openDataCom = [this] {
        if (!std::exchange(mSerialRoadHandedOver, false)) {
            openLink();
            return;
        }
        if (readingRoadHoldsPort() || mRawFeed)
            openSerialRoad(Acquisition::PolledProtocol(gProtocol) &&
                           (MainWindowState::Is(MainWindowState::AcquiringData) || bool(mRawFeed)));
    };
    link.dataComOpen = [this] { return TDataCom1->isOpen() || SerialRoad1->isOpen(); };
    // A protocol without the data link has no watchdog: it would take the line from its road.
    link.setWatchdogEnabled = [this](bool on) { Timer2->setEnabled(on && readsThroughDataLink()); };
    link.enablePort = [this] { EnablePort(); };
    link.serialPort = [this] { return MSComm1; };
    link.checkSerialPort = [this] { CheckSerialPort(); };
    DataLink::Install(std::move(link));
    setCommand(QStringLiteral("SetTDataCom"), [this] { SetTDataCom(); });
    setCommand(QStringLiteral("CloseTDataCom"), [this] { TDataCom1->Close(); });
}

void MainForm::setLinkPictures(bool open)
{
    setButtonPicture(QStringLiteral("connect"), open ? 16 : 17);
    setButtonPicture(QStringLiteral("disconnect"), open ? 15 : 18);
}

bool MainForm::readsThroughDataLink()
{
    return gProtocol == ProtocolName::Formatted || gProtocol == ProtocolName::NationalOilWell || gProtocol == ProtocolName::AnySerial ||
           gIsTervoHardware;
}

void MainForm::SetTDataCom()
{
    const bool usesLink = readsThroughDataLink();
    ErrorTrap::Run(windowTitle(), QStringLiteral("SetTDataCom"), {
        [&] {
            if (gIsTervoHardware) {
                gDelimiter = QStringLiteral(" ");
                gTerminator = vb::vbCrLf;
            }
            gUseDataCom = usesLink;
        },
        [&] {
            if (!usesLink) {
                // A protocol without the link needs no watchdog; left on it would keep reopening a closed port.
                Timer2->setEnabled(false);
                return;
            }
            setLinkPort();
        },
        [&] {
            if (!usesLink)
                return;
            TDataCom1->Open();
            mLinkLossReported = false;
        },
        [&] {
            if (usesLink)
                setLinkPictures(true);
        },
        [&] {
            if (!usesLink)
                return;
            const double period = std::round(gSamplingRate * 86400.0 * 3000.0);
            if (!General::SamplingRateInRange(gSamplingRate) || !(period >= 1)) {
                // A period of 0 would never tick (or, on a plain timer, tick without end), and one
                // beyond the timer's range can't be set: say so.
                Timer2->setEnabled(false);
                Timer2->setInterval(0);
                Dialogs::MsgBox(getmsg(QStringLiteral("The sampling interval is not valid, so a silent data link will not be reopened. Set the sampling interval in the serial port settings."), 20011),
                                Dialogs::vbExclamation);
                return;
            }
            Timer2->setInterval(qint64(period));
            Timer2->setEnabled(true);
        },
    });
}

void MainForm::setLinkPort()
{
    TDataCom1->BaudRate = gBaudRate;
    TDataCom1->DataBits = gDataBits;
    TDataCom1->Parity = gParity;
    TDataCom1->StopBits = gStopBits;
    TDataCom1->Handshaking = gHandshake;
    TDataCom1->CommPort = gPortNumber;
    TDataCom1->FixedSetting = 1000;
    TDataCom1->Terminator = gTerminator;
    TDataCom1->TimeOut = gTimeOut;
}

void MainForm::TDataCom1_DataReady(QString record, std::optional<Clock::Arrival> arrived)
{
    const Clock::Arrival arrival = arrived ? *arrived : Clock::Arrival{Clock::Stamp(), false};
    ErrorTrap::Run(windowTitle(), QStringLiteral("TDataCom1_DataReady"), {
        [&] { Text1->setText(record.size() > kShownRecordTail ? record.right(kShownRecordTail) : record); },
        [&] {
            // Not acquiring: the record is the calibration's, if it samples.
            if (!MainWindowState::Is(MainWindowState::AcquiringData)) {
                feedRecord(record, true);
                return;
            }
            ProcessDataComRecord(record, arrival);
        },
        [&] {
            mLastDataMs = arrival.at.steadyMs;
            Acquisition::LinkRecordArrived(arrival.at, MainWindowState::Is(MainWindowState::AcquiringData), readingHost());
        },
    });
}

void MainForm::ProcessDataComRecord(QString &record, std::optional<Clock::Arrival> arrival)
{
    // The program is ending: its recording has ended, and no reading is taken any more.
    if (gClosing)
        return;
    if (arrival)
        Acquisition::ProcessDataComRecord(record, *m_readingHost, *arrival);
    else
        Acquisition::ProcessDataComRecord(record, *m_readingHost);
}

void MainForm::Timer2_Timer()
{
    // The port is the board driver's now; the link resume switches the watchdog on again.
    if (MSComm1->PortOpen())
        return;
    // Just after a stall of the program the line's silence can't be judged: what the device sent
    // meanwhile waits in the port, and reopening would throw it away unsaid.
    if (Clock::StalledSince(Clock::PulseMs() - 1000))
        return;
    const Clock::Moment now = Clock::Stamp();
    Acquisition::CheckLinkSilence(now, MainWindowState::Is(MainWindowState::AcquiringData), readingHost());
    // The line's silence runs from the last record the reader handed over, taken or not: a record
    // the busy window has not got to yet ended it, and reopening the port would throw it away.
    qint64 lastMs = mLastDataMs;
    if (Arrivals::InFlight() > 0)
        lastMs = std::max(lastMs, Arrivals::LastSentMs());
    // Nor is the time the whole program did not run, short of a stall: what the device sent then
    // waits in the port for the reader, and reopening would throw it away unsaid. The silence runs
    // from the pause's end.
    if (const Clock::Pause pause = Clock::LastPause(); pause.number > 0 && lastMs >= 0 && pause.toSteady <= now.steadyMs)
        lastMs = std::max(lastMs, pause.toSteady);
    bool silentTooLong = true;
    // Whole seconds on the steady clock: a step of the wall clock is no silence.
    if (lastMs >= 0) {
        const qint64 silence = now.steadyMs / 1000 - lastMs / 1000;
        silentTooLong = double(silence) > gSamplingRate * 86400.0 * 5.0;
    }
    if (!silentTooLong)
        return;
    if (mLinkLossReported) {
        // Said once already: go on trying without a box on every tick; the links' panel says why.
        QString why;
        if (openLinkQuietly(&why)) {
            sayLinkDevice(QString());
            emit linkReopened();
        } else {
            sayLinkDevice(SerialPaths::DevicePath(gPortNumber), why);
        }
        return;
    }
    ErrorTrap::Run(windowTitle(), QStringLiteral("Timer2_Timer"), {[&] {
        closeLink();
        try {
            TDataCom1->Open();
        } catch (...) {
            mLinkLossReported = true;
            throw;
        }
        setLinkPictures(true);
        emit linkReopened();
    }});
}

void MainForm::superviseLinks()
{
    using namespace Acquisition;
    const Clock::Moment now = Clock::Stamp();
    // The external table is watched while its window reads it, whatever the state.
    const std::optional<double> rows = externalTableLastRows ? externalTableLastRows() : std::nullopt;
    WatchSource(LinkSource::ExternalTable, rows.has_value(), now, readingHost());
    if (rows && *rows > mExtRowsSeen) {
        mExtRowsSeen = *rows;
        // The rows bear the times the other program wrote them at: its silence runs from there.
        SourceAlive(LinkSource::ExternalTable, Clock::MomentOf(*rows), readingHost());
    }
    const bool tableWasDown = SourceDown(LinkSource::ExternalTable);
    // A WITS record that has reached the line or the socket is taken before the silence is judged.
    if (mWitsLink)
        mWitsLink->takeWaiting();
    CheckLinkSilence(Clock::Stamp(), MainWindowState::Is(MainWindowState::AcquiringData), readingHost());
    if (!tableWasDown && SourceDown(LinkSource::ExternalTable) && externalTableSilent)
        externalTableSilent();
}

void MainForm::closeLink()
{
    TDataCom1->Close();
    setLinkPictures(false);
}

void MainForm::openLink()
{
    TDataCom1->Open();
    mLinkLossReported = false;
    setLinkPictures(true);
}

bool MainForm::openLinkQuietly(QString *why)
{
    closeLink();
    try {
        openLink();
    } catch (const vb::VbError &e) {
        if (why)
            *why = e.description();
        return false;
    }
    return true;
}

void MainForm::sayLinkDevice(const QString &path, const QString &why)
{
    using namespace Acquisition;
    if (path.isEmpty()) {
        SourceFaults(LinkSource::Device, {}, {}, readingHost());
        return;
    }
    const QString source = LinkSourceName(LinkSource::Device);
    if (!QFileInfo::exists(path))
        SourceFaults(LinkSource::Device, getmsg(QStringLiteral("%1: %2 is gone"), 34420).arg(source, path),
                     getmsg(QStringLiteral("The serial device %1 is no longer there: it was unplugged, or its adapter or driver went "
                                           "away. No reading comes from it; it is opened again as soon as it is back."),
                            34422)
                         .arg(path),
                     readingHost());
    else
        SourceFaults(LinkSource::Device, getmsg(QStringLiteral("%1: %2 cannot be opened"), 34421).arg(source, path),
                     why.isEmpty() ? path : why, readingHost());
}

void MainForm::reportOnce(bool &said, const QString &text)
{
    if (said)
        return;
    said = true;
    Dialogs::MsgBox(text, Dialogs::vbExclamation);
}

void MainForm::TDataCom1_Lost(const QString &devicePath)
{
    setLinkPictures(false);
    sayLinkDevice(devicePath);
    reportOnce(mLinkLossReported,
               getmsg(QStringLiteral("The serial port of the data link (%1) was lost: the device was unplugged or hung up. The link is "
                                     "tried again quietly and the records are taken again when the device is back."),
                      20701)
                   .arg(devicePath));
}

void MainForm::TDataCom1_RecordDropped() { Acquisition::RecordTooLong(TDataCom::kMaxRecord, readingHost()); }

void MainForm::EnablePort()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("EnablePort"), {
        [&] {
            if (gIsTervoHardware)
                closeLink();
        },
        // While the driver holds the port the watchdog would only fight it for the port.
        [&] { Timer2->setEnabled(false); },
        [&] {
            if (!gAdc12nCom)
                vb::Raise(vb::ErrObjectNotSet);
            gAdc12nCom->SetupComPort(MSComm1, gPortNumber, gBaudRate, gHandshake);
        },
    });
}

void MainForm::LinkPause()
{
    closeLink();
    Timer2->setEnabled(false);
    EnablePort();
}

void MainForm::LinkResume()
{
    if (MSComm1->PortOpen())
        MSComm1->setPortOpen(false);
    Timer2->setEnabled(true);
    openLink();
}

void MainForm::CheckSerialPort()
{
    QString list;
    std::vector<std::pair<int, QString>> valid;
    for (int i = 1; i <= 16; ++i) {
        bool ok = false;
        // The port our own data link or serial road holds is in use by us, not by anything else.
        if ((TDataCom1->isOpen() && TDataCom1->CommPort == i) || (SerialRoad1->isOpen() && SerialRoad1->CommPort() == i)) {
            gComPortValid[i] = true;
            list += getmsg(QStringLiteral(" Com"), 393) + QString::number(i) + QLatin1Char(' ');
            valid.emplace_back(i, SerialPaths::DevicePath(i));
            continue;
        }
        try {
            MSComm1->setCommPort(i);
            MSComm1->setPortOpen(true);
            MSComm1->setPortOpen(false);
            ok = true;
        } catch (const vb::VbError &) {
            ok = false;
        }
        gComPortValid[i] = ok;
        if (ok) {
            list += getmsg(QStringLiteral(" Com"), 393) + QString::number(i) + QLatin1Char(' ');
            valid.emplace_back(i, SerialPaths::DevicePath(i));
        }
    }
    // Under the list, the device behind each port and the computer's other serial devices, with
    // why those the user may not open are closed (else an ordinary user sees an empty list).
    const QString devices = SerialDevices::PortsAndDevices(valid, SerialDevices::List());
    Dialogs::MsgBox(getmsg(QStringLiteral("Valid Ports are "), 394) + list + (devices.isEmpty() ? QString() : QStringLiteral("\n\n") + devices));
}
