// The reading roads that do not come through the data link: the polled cycle on the reading
// timer, the port's receive event of the intermittent lines, the two web-page timers and the
// OPC record timers.

#include "mainform.h"

#include "acquisition/intermittentrecords.h"
#include "acquisition/linksilence.h"
#include "acquisition/modbusread.h"
#include "acquisition/opclink.h"
#include "acquisition/opcrecord.h"
#include "acquisition/polledcycle.h"
#include "acquisition/readingclock.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/webpages.h"
#include "acquisition/witslink.h"
#include "platform/clock.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QTimer>
#include <algorithm>

void MainForm::installReadingRoads()
{
    // Stalls of the program are told from here on: every road asks before it takes a record.
    Clock::StartPulse();
    Inet1 = new WebPages::PageReader(this);
    Wits::Link::Hooks wits;
    wits.record = [this](QString &record) { showAndProcess(record); };
    // The counts go to the links' panel, short, with the whole text behind it.
    wits.status = [this](const QString &text) {
        const std::int64_t faults = mWitsLink ? mWitsLink->counts().faultTotal() : 0;
        Acquisition::SourceFaults(Acquisition::LinkSource::Wits,
                                  faults > 0 ? getmsg(QStringLiteral("WITS in: %1 faults"), 28208).arg(faults) : QString(), text,
                                  readingHost());
    };
    mWitsLink = new Wits::Link(std::move(wits), this);
    connect(Timer1, &VbTimer::Timer, this, [this] { Timer1_Timer(); });
    connect(Timer4, &VbTimer::Timer, this, [this] { Timer4_Timer(); });
    connect(Timer5, &VbTimer::Timer, this, [this] { Timer5_Timer(); });
    connect(Timer7, &VbTimer::Timer, this, [this] { Timer7_Timer(); });
    connect(Timer8, &VbTimer::Timer, this, [this] { Timer8_Timer(); });
    connect(MSComm1, &MSComm::OnComm, this, [this] { MSComm1_OnComm(); });
    connect(MSComm1, &MSComm::Lost, this, [this](const QString &path) { MSComm1_Lost(path); });
    mPortReopen = new QTimer(this);
    mPortReopen->setInterval(2000);
    connect(mPortReopen, &QTimer::timeout, this, [this] {
        if (reopenReadingPort())
            mPortReopen->stop();
    });
}

bool MainForm::readingRoadHoldsPort() const
{
    // A polled device's port while data are acquired; the intermittent lines' from Start to
    // Stop (their state stays ready to acquire). The board tools and the port check say their
    // own errors.
    if (Acquisition::PolledProtocol(gProtocol))
        return MainWindowState::Is(MainWindowState::AcquiringData);
    return gProtocol == ProtocolName::Intermittent && !MainWindowState::Is(MainWindowState::Ready);
}

void MainForm::MSComm1_Lost(const QString &devicePath)
{
    if (!readingRoadHoldsPort())
        return;
    readingHost().SetStatusPanel(1, getmsg(QStringLiteral("The serial port %1 was lost (device unplugged or gone); it is opened again "
                                                          "when the device is back. Acquisition goes on."),
                                           28002)
                                        .arg(devicePath));
    sayLinkDevice(devicePath);
    mPortReopen->start();
}

bool MainForm::reopenReadingPort()
{
    if (!readingRoadHoldsPort())
        return true; // stopped or switched meanwhile: nothing to take again
    if (MSComm1->PortOpen())
        return true;
    try {
        MSComm1->setCommPort(gPortNumber);
        MSComm1->setSettings(QStringLiteral("%1,%2,%3,%4").arg(gBaudRate).arg(gParity).arg(gDataBits).arg(gStopBits));
        if (gProtocol == ProtocolName::Intermittent) {
            MSComm1->setHandshaking(MSComm::comXOnXoff);
            MSComm1->setRThreshold(1);
        } else {
            MSComm1->setHandshaking(gHandshake);
        }
        MSComm1->setPortOpen(true);
    } catch (const vb::VbError &e) {
        sayLinkDevice(SerialPaths::DevicePath(gPortNumber), e.description());
        return false;
    }
    sayLinkDevice(QString());
    if (gProtocol == ProtocolName::Intermittent)
        Acquisition::ForgetCutLine(MSComm1);
    readingHost().SetStatusPanel(1, getmsg(QStringLiteral("The serial port %1 is open again; readings are taken."), 28003).arg(MSComm1->devicePath()));
    if (Acquisition::PolledProtocol(gProtocol) && !mPollRunning) {
        Timer1->setInterval(Acquisition::PolledTickMs());
        Timer1->setEnabled(true);
    }
    return true;
}

void MainForm::Timer1_Timer()
{
    if (gClosing)
        return;
    if (ProtocolName::IsModbus(gProtocol)) {
        modbusTick();
        return;
    }
    // The calibration's readings: one record asked for or read per tick, not processed.
    if (mRawFeed && !MainWindowState::Is(MainWindowState::AcquiringData)) {
        if (mPollRunning)
            return;
        mPollRunning = true;
        Timer1->setEnabled(false);
        QString record;
        const bool read =
            ErrorTrap::Run(windowTitle(), QStringLiteral("Timer1_Timer"), {[&] { Acquisition::PollRecord(record, MSComm1); }});
        mPollRunning = false;
        if (read)
            feedRecord(record, false);
        if (mRawFeed && MSComm1->PortOpen()) {
            Timer1->setInterval(Acquisition::PolledTickMs());
            Timer1->setEnabled(true);
        }
        return;
    }
    // One poll at a time: the timer is re-armed once the poll is over, and only while data are
    // still being acquired from a polled device.
    if (mPollRunning)
        return;
    // A lost device is being waited for: its reopening starts the polls again.
    if (mPortReopen->isActive()) {
        Timer1->setEnabled(false);
        return;
    }
    mPollRunning = true;
    Timer1->setEnabled(false);
    // The polled devices are read and asked on the port of the serial settings, opened by the
    // first poll after a start (Stop closes it).
    const bool portReady = ErrorTrap::Run(windowTitle(), QStringLiteral("Timer1_Timer"), [this] {
        if (MSComm1->PortOpen() || !Acquisition::PolledProtocol(gProtocol))
            return;
        MSComm1->setCommPort(gPortNumber);
        MSComm1->setSettings(QStringLiteral("%1,%2,%3,%4").arg(gBaudRate).arg(gParity).arg(gDataBits).arg(gStopBits));
        MSComm1->setHandshaking(gHandshake);
        MSComm1->setPortOpen(true);
    });
    // A port that can't be opened has been reported once; polling stays off until the next start.
    const bool polling = portReady && MSComm1->PortOpen();
    if (polling)
        Acquisition::Timer1_Timer(readingHost(), MSComm1);
    mPollRunning = false;
    if (polling && MainWindowState::Is(MainWindowState::AcquiringData) && Acquisition::PolledProtocol(gProtocol)) {
        Timer1->setInterval(Acquisition::PolledTickMs());
        Timer1->setEnabled(true);
    }
}

void MainForm::MSComm1_OnComm()
{
    if (gProtocol != ProtocolName::Intermittent)
        return;
    if (!mRawFeed) {
        Acquisition::MSComm1_OnComm(readingHost(), MSComm1);
        return;
    }
    // The calibration's readings: the lines gathered, each handed on, none processed.
    if (MSComm1->CommEvent() != MSComm::comEvReceive)
        return;
    if (Acquisition::GatherLines(readingHost(), MSComm1))
        for (int k = 1; k <= gIntermittentCount && mRawFeed; ++k)
            feedRecord(gIntermittentRecords[k], false);
    Acquisition::AskAgainForWaitingLines(MSComm1);
}

void MainForm::IntermittentDataAnalysis()
{
    if (!gClosing)
        Acquisition::IntermittentDataAnalysis(readingHost());
}

void MainForm::showAndProcess(const QString &record, qint64 sinceMs)
{
    Text1->setText(record);
    if (!MainWindowState::Is(MainWindowState::AcquiringData)) {
        feedRecord(record, true);
        return;
    }
    // Data that may date from a stall of the program are set aside, never stamped now.
    if (Clock::MayDateFromStall(sinceMs) && Acquisition::SetAsideWaited(readingHost()))
        return;
    QString text = Text1->Text();
    ProcessDataComRecord(text);
}

void MainForm::Timer4_Timer()
{
    // A page still on its way: this tick is skipped.
    const qint64 asked = Clock::PulseMs();
    Inet1->fetch(WebPages::PageUrl(gDaqAddress, gDaqPage), [this, asked](const QString &page) {
        if (const std::optional<QString> record = WebPages::EzTrendRecord(page))
            showAndProcess(*record, asked);
    }, {});
}

void MainForm::Timer5_Timer()
{
    if (gClosing) {
        Timer5->setEnabled(false);
        return;
    }
    if (gProtocol != ProtocolName::NuvoHmi && gProtocol != ProtocolName::EzTrend) {
        showAndProcess(gTerminator);
        return;
    }
    const qint64 asked = Clock::PulseMs();
    Inet1->fetch(
        WebPages::PageUrl(gDaqAddress, gDaqPage),
        [this, asked](const QString &page) {
            bool complete = false;
            const QString record = gProtocol == ProtocolName::NuvoHmi ? WebPages::NuvoHmiRecord(page, Clock::Now(), &complete)
                                                                      : WebPages::EzTrendVarRecord(page, Clock::Now(), &complete);
            if (complete)
                showAndProcess(record, asked);
            else
                Text1->setText(record);
        },
        [this] { Text1->setText(gTerminator); });
}

void MainForm::Timer7_Timer()
{
    // Only while data are acquired, as on the other roads.
    if (!MainWindowState::Is(MainWindowState::AcquiringData))
        return;
    // A record built before a stall of the program holds values of then.
    if (Clock::MayDateFromStall(mOpcRecordMs) && Acquisition::SetAsideWaited(readingHost()))
        return;
    QString text = Text1->Text();
    ProcessDataComRecord(text);
}

void MainForm::Timer8_Timer()
{
    mOpcRecordMs = Clock::PulseMs();
    Text1->setText(Acquisition::OpcRecord(Clock::Now()));
    if (!MainWindowState::Is(MainWindowState::AcquiringData))
        feedRecord(Text1->Text(), true);
}

void MainForm::modbusTick()
{
    // While acquiring, and for the calibration's readings.
    if (!MainWindowState::Is(MainWindowState::AcquiringData) && !mRawFeed)
        return;
    if (!mModbus) {
        // The record is the program's own: a delimiter of the line protocols such as "." or "-"
        // would split its numbers and shift the values, so it takes its own, as the boards do.
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
        mModbus = new Modbus::Poller(Modbus::Poller::LinkOfSettings(), Modbus::Poller::RegistersOfSettings(), this);
    }
    // A poll still out: this interval is skipped.
    const qint64 asked = Clock::PulseMs();
    mModbus->poll([this, asked](const Modbus::Reading &r) {
        QStringList names;
        for (int i = 1; i <= gNumberOfParameters; ++i)
            names << gParameters[i].name;
        // The faults stay in the links' panel until a reading without any: a count there, and
        // every parameter's fault behind it.
        const QString faults = Modbus::FaultSummary(r, names);
        const auto without = std::count_if(r.faults.begin(), r.faults.end(), [](const QString &f) { return !f.isEmpty(); });
        Acquisition::SourceFaults(Acquisition::LinkSource::Modbus,
                                  faults.isEmpty() ? QString()
                                                   : getmsg(QStringLiteral("Modbus: %1 of %2 without value"), 28209)
                                                         .arg(without)
                                                         .arg(r.faults.size()),
                                  faults, readingHost(), r.lastFault);
        showAndProcess(Modbus::ReadingRecord(r, Clock::Now()), asked);
    });
}

void MainForm::stopModbus()
{
    // Later: Stop may come from inside one of its replies.
    if (mModbus)
        mModbus->deleteLater();
    mModbus = nullptr;
}
