// The reading roads that do not come through the data link: the serial road of the polled
// protocols and of the intermittent lines (read on the reader thread, opened by the reading timer
// or by Start), the two web-page timers and the OPC record timers.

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
#include "platform/arrivals.h"
#include "platform/clock.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

void MainForm::installReadingRoads()
{
    // Stalls of the program are told from here on: every road asks before it takes a record.
    Clock::StartPulse();
    Inet1 = new WebPages::PageLink(this);
    connect(Inet1, &WebPages::PageLink::PageReady, this,
            [this](int timer, const QString &page, const Clock::Arrival &arrival) { webPageCame(timer, page, arrival); });
    connect(Inet1, &WebPages::PageLink::PageFailed, this, [this](int timer) { webPageFailed(timer); });
    // The timers keep the switches the program's steps turn; the fetches and polls tick on the
    // reader thread, which nothing the window does holds up.
    Timer4->setTicksElsewhere([] { return true; });
    connect(Timer4, &VbTimer::Switched, this, [this](bool on, qint64 ms) { webPagesSwitched(4, on, ms); });
    Timer5->setTicksElsewhere([] { return gProtocol == ProtocolName::NuvoHmi || gProtocol == ProtocolName::EzTrend; });
    connect(Timer5, &VbTimer::Switched, this, [this](bool on, qint64 ms) { webPagesSwitched(5, on, ms); });
    Timer1->setTicksElsewhere([] { return ProtocolName::IsModbus(gProtocol); });
    connect(Timer1, &VbTimer::Switched, this, [this](bool on, qint64 ms) { modbusSwitched(on, ms); });
    Wits::Link::Hooks wits;
    // Each record under the moment it came, taken in turn with every other road's records.
    wits.record = [this](QString &record, const Clock::Arrival &arrival) {
        takeInTurn([this, record, arrival] { showAndProcess(record, arrival); });
    };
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
    // What the serial road reads is taken in turn with every other road's records.
    connect(SerialRoad1, &Acquisition::SerialRoad::RecordReady, this, [this](const QString &record, const Clock::Arrival &arrival) {
        takeInTurn([this, record, arrival] { serialRoadRecord(record, arrival); });
    });
    connect(SerialRoad1, &Acquisition::SerialRoad::PollDone, this, [this](const Acquisition::SerialRoad::Poll &poll) {
        takeInTurn([this, poll] { serialRoadPoll(poll); });
    });
    connect(SerialRoad1, &Acquisition::SerialRoad::LinesReady, this, [this](const std::vector<Acquisition::SerialRoad::Line> &lines) {
        takeInTurn([this, lines] { serialRoadLines(lines); });
    });
    // A line the device broke off costs no reading of its own: counted with the link's faults.
    connect(SerialRoad1, &Acquisition::SerialRoad::FragmentDropped, this, [this] {
        if (MainWindowState::Is(MainWindowState::AcquiringData))
            Acquisition::LineFragment(readingHost());
    });
    connect(SerialRoad1, &Acquisition::SerialRoad::Lost, this, [this](const QString &path) { readingPortLost(path); });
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

void MainForm::readingPortLost(const QString &devicePath)
{
    // A port the calibration's sampling opened is its own: the sampling ends on its silence.
    if (!readingRoadHoldsPort() || mRawFeedOpened.port)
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
    if (SerialRoad1->isOpen() || mSerialRoadHandedOver)
        return true;
    const bool polling = Acquisition::PolledProtocol(gProtocol) && MainWindowState::Is(MainWindowState::AcquiringData);
    try {
        openSerialRoad(polling);
    } catch (const vb::VbError &e) {
        sayLinkDevice(SerialPaths::DevicePath(gPortNumber), e.description());
        return false;
    }
    sayLinkDevice(QString());
    readingHost().SetStatusPanel(1, getmsg(QStringLiteral("The serial port %1 is open again; readings are taken."), 28003)
                                        .arg(SerialPaths::DevicePath(SerialRoad1->CommPort())));
    if (polling) {
        Timer1->setInterval(Acquisition::PolledTickMs());
        Timer1->setEnabled(true);
    }
    return true;
}

void MainForm::openSerialRoad(bool polling)
{
    SerialRoad1->Open(Acquisition::SerialRoad::OfSettings(), polling);
}

void MainForm::closeSerialRoad()
{
    mSerialRoadHandedOver = false;
    SerialRoad1->Close();
}

void MainForm::Timer1_Timer()
{
    if (gClosing)
        return;
    if (ProtocolName::IsModbus(gProtocol)) {
        modbusTick();
        return;
    }
    // The polled devices are asked and read by their serial road on the reader thread; the
    // reading timer opens it at the first tick after a start (Stop closes it) and keeps it polling
    // while data are acquired.
    if (!Acquisition::PolledProtocol(gProtocol) || !MainWindowState::Is(MainWindowState::AcquiringData)) {
        Timer1->setEnabled(false);
        return;
    }
    // A lost device is being waited for, or a window talks on the port: their end opens it again.
    if (mPortReopen->isActive() || mSerialRoadHandedOver)
        return;
    if (SerialRoad1->isOpen()) {
        if (!SerialRoad1->polling())
            SerialRoad1->setPolling(true);
        return;
    }
    // The records of a protocol read through the data link (a board profile applied) come there.
    if (readsThroughDataLink()) {
        Timer1->setEnabled(false);
        return;
    }
    // A port that can't be opened is said once; polling stays off until the next start.
    Timer1->setEnabled(false);
    const bool opened = ErrorTrap::Run(windowTitle(), QStringLiteral("Timer1_Timer"), [this] { openSerialRoad(true); });
    if (opened && SerialRoad1->isOpen() && MainWindowState::Is(MainWindowState::AcquiringData))
        Timer1->setEnabled(true);
}

void MainForm::serialRoadRecord(const QString &record, const Clock::Arrival &arrival)
{
    if (gClosing)
        return;
    Text1->setText(record.size() > kShownRecordTail ? record.right(kShownRecordTail) : record);
    // Not acquiring: the record is the calibration's, if it samples.
    if (!MainWindowState::Is(MainWindowState::AcquiringData)) {
        if (mRawFeed)
            feedRecord(Acquisition::PolledRecord(record), false);
        return;
    }
    Acquisition::ProcessPolledRecord(record, readingHost(), arrival);
}

void MainForm::serialRoadPoll(const Acquisition::SerialRoad::Poll &poll)
{
    if (gClosing)
        return;
    if (!MainWindowState::Is(MainWindowState::AcquiringData)) {
        if (!mRawFeed)
            return;
        const Acquisition::PollReading r = Acquisition::ReadPoll(poll);
        Text1->setText(r.record);
        if (!r.record.isEmpty())
            feedRecord(r.record, false);
        return;
    }
    const Acquisition::PollReading r = Acquisition::ReadPoll(poll);
    Text1->setText(r.record);
    Acquisition::ProcessPoll(r, int(poll.replies.size()), readingHost());
}

void MainForm::serialRoadLines(const std::vector<Acquisition::SerialRoad::Line> &lines)
{
    if (gClosing || gProtocol != ProtocolName::Intermittent)
        return;
    if (!mRawFeed) {
        Acquisition::IntermittentLines(lines, readingHost());
        return;
    }
    // The calibration's readings: the lines gathered, each handed on, none processed.
    Acquisition::GatherLines(lines, readingHost());
    for (int k = 1; k <= gIntermittentCount && mRawFeed; ++k)
        feedRecord(gIntermittentRecords[k], false);
}

void MainForm::IntermittentDataAnalysis()
{
    if (!gClosing)
        Acquisition::IntermittentDataAnalysis(readingHost());
}

void MainForm::takeInTurn(std::function<void()> handle)
{
    mInbox.push_back(std::move(handle));
    // Records that wait their turn end the silence they would be judged in (the window was busy):
    // the supervision judges none until they are taken.
    Acquisition::SourceRecordInHand(Acquisition::CurrentSource(), true);
    if (mTakingIn)
        return;
    mTakingIn = true;
    const auto done = qScopeGuard([this] {
        mTakingIn = false;
        Acquisition::SourceRecordInHand(Acquisition::CurrentSource(), false);
    });
    while (!mInbox.empty()) {
        const std::function<void()> next = std::move(mInbox.front());
        mInbox.pop_front();
        next();
    }
}

void MainForm::showAndProcess(const QString &record, const Clock::Arrival &arrival)
{
    Text1->setText(record);
    if (!MainWindowState::Is(MainWindowState::AcquiringData)) {
        feedRecord(record, true);
        return;
    }
    QString text = Text1->Text();
    ProcessDataComRecord(text, arrival);
}

void MainForm::Timer4_Timer()
{
    // A page still on its way: this tick is skipped.
    Inet1->fetch(4, WebPages::PageUrl(gDaqAddress, gDaqPage));
}

void MainForm::Timer5_Timer()
{
    if (gClosing) {
        Timer5->setEnabled(false);
        return;
    }
    if (gProtocol != ProtocolName::NuvoHmi && gProtocol != ProtocolName::EzTrend) {
        showAndProcess(gTerminator, Clock::Arrival{Clock::Stamp(), false});
        return;
    }
    Inet1->fetch(5, WebPages::PageUrl(gDaqAddress, gDaqPage));
}

void MainForm::webPagesSwitched(int timer, bool on, qint64 intervalMs)
{
    Inet1->fetchEvery(timer, WebPages::PageUrl(gDaqAddress, gDaqPage), on ? intervalMs : 0);
}

void MainForm::webPageCame(int timer, const QString &page, const Clock::Arrival &arrival)
{
    // The address as it is now, for the fetches to come.
    Inet1->setUrl(timer, WebPages::PageUrl(gDaqAddress, gDaqPage));
    if (timer == 4) {
        if (const std::optional<QString> record = WebPages::EzTrendRecord(page))
            takeInTurn([this, record = *record, arrival] { showAndProcess(record, arrival); });
        return;
    }
    if (gClosing) {
        Timer5->setEnabled(false);
        return;
    }
    bool complete = false;
    const QString record = gProtocol == ProtocolName::NuvoHmi ? WebPages::NuvoHmiRecord(page, arrival.at.wall, &complete)
                                                              : WebPages::EzTrendVarRecord(page, arrival.at.wall, &complete);
    if (complete)
        takeInTurn([this, record, arrival] { showAndProcess(record, arrival); });
    else
        Text1->setText(record);
}

void MainForm::webPageFailed(int timer)
{
    Inet1->setUrl(timer, WebPages::PageUrl(gDaqAddress, gDaqPage));
    // The eZtrend tick ends silently; the other shows the terminator alone.
    if (timer == 5)
        Text1->setText(gTerminator);
}

void MainForm::Timer7_Timer()
{
    // Only while data are acquired, as on the other roads.
    if (!MainWindowState::Is(MainWindowState::AcquiringData))
        return;
    // Each record built once: taken again it would be a reading its values were not read for.
    if (mOpcRecordPulse < 0 || mOpcRecordAt.steadyMs == mOpcTakenMs)
        return;
    mOpcTakenMs = mOpcRecordAt.steadyMs;
    // A record built before a stall of the program holds values of then.
    QString text = Text1->Text();
    ProcessDataComRecord(text, Clock::Arrival{mOpcRecordAt, Clock::StalledSince(mOpcRecordPulse)});
}

void MainForm::Timer8_Timer()
{
    // The simulated servers live in this program: their values are as of the moment the record
    // is built.
    mOpcRecordPulse = Clock::PulseMs();
    mOpcRecordAt = Clock::Stamp();
    Text1->setText(Acquisition::OpcRecord(mOpcRecordAt.wall));
    if (!MainWindowState::Is(MainWindowState::AcquiringData))
        feedRecord(Text1->Text(), true);
}

bool MainForm::haveModbus()
{
    // While acquiring, and for the calibration's readings.
    if (!MainWindowState::Is(MainWindowState::AcquiringData) && !mRawFeed)
        return false;
    if (!mModbus) {
        // The record is the program's own: a delimiter of the line protocols such as "." or "-"
        // would split its numbers and shift the values, so it takes its own, as the boards do.
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
        mModbus = new Modbus::PlcLink(Modbus::Poller::LinkOfSettings(), Modbus::Poller::RegistersOfSettings(), this);
        // The readings of a link let go of (Stop) go with it.
        connect(mModbus, &Modbus::PlcLink::ReadingReady, this, [this, link = mModbus](const Modbus::Reading &r, const Clock::Arrival &arrival) {
            if (link == mModbus)
                modbusReading(r, arrival);
        });
    }
    return true;
}

void MainForm::modbusTick()
{
    // A poll still out: this one is skipped.
    if (haveModbus())
        mModbus->pollNow();
}

void MainForm::modbusSwitched(bool on, qint64 intervalMs)
{
    if (!on) {
        if (mModbus)
            mModbus->pollEvery(0);
        return;
    }
    if (haveModbus())
        mModbus->pollEvery(intervalMs);
}

void MainForm::modbusReading(const Modbus::Reading &r, const Clock::Arrival &arrival)
{
    QStringList names;
    for (int i = 1; i <= gNumberOfParameters; ++i)
        names << gParameters[i].name;
    // The faults stay in the links' panel until a reading without any: a count there, and every
    // parameter's fault behind it.
    const QString faults = Modbus::FaultSummary(r, names);
    const auto without = std::count_if(r.faults.begin(), r.faults.end(), [](const QString &f) { return !f.isEmpty(); });
    Acquisition::SourceFaults(Acquisition::LinkSource::Modbus,
                              faults.isEmpty() ? QString()
                                               : getmsg(QStringLiteral("Modbus: %1 of %2 without value"), 28209)
                                                     .arg(without)
                                                     .arg(r.faults.size()),
                              faults, readingHost(), r.lastFault);
    takeInTurn([this, record = Modbus::ReadingRecord(r, arrival.at.wall), arrival] { showAndProcess(record, arrival); });
}

void MainForm::stopModbus()
{
    // Later: Stop may come from inside one of its readings.
    if (mModbus) {
        mModbus->pollEvery(0);
        mModbus->deleteLater();
    }
    mModbus = nullptr;
}
