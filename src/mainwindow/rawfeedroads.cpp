// Readings for the two-point calibration from the roads of the input in use, while nothing is
// acquired ("Ready to Acquire"): each road that does not run by itself in that state is started
// for the calibration's sampling and stopped again after it, and the records it delivers go to
// the calibration instead of the reading processor. Nothing is opened that the input does not use.

#include "mainform.h"

#include "acquisition/intermittentrecords.h"
#include "acquisition/modbusread.h"
#include "acquisition/opclink.h"
#include "acquisition/polledcycle.h"
#include "acquisition/rawfeed.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/witslink.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QTimer>

#include <algorithm>

void MainForm::installRawFeed()
{
    RawFeed::Hooks hooks;
    hooks.start = [this](std::function<void(const QString &)> record) { return startRawFeed(std::move(record)); };
    hooks.stop = [this] { stopRawFeed(); };
    RawFeed::Install(std::move(hooks));
}

QString MainForm::startRawFeed(std::function<void(const QString &)> record)
{
    using namespace ProtocolName;
    stopRawFeed();
    const QString input = Shown(gProtocol);
    if (!MainWindowState::Is(MainWindowState::ReadyToAcquire))
        return getmsg(QStringLiteral("the program is not connected to its input and ready to acquire (now: %1)"), 32642).arg(gCurrentStatus);
    if (gProtocol == ViaDll)
        return getmsg(QStringLiteral("the input \"%1\" gives the program no readings of its own"), 32643).arg(input);
    if (gProtocol == OpcServer && OpcLink::ItemCount() == 0)
        return getmsg(QStringLiteral("the input is the OPC server, and no OPC item is connected"), 32644);
    // Intermittent lines arrive on the port that Start opened: that is an acquisition.
    if (gProtocol == Intermittent && SerialRoad1->isOpen())
        return getmsg(QStringLiteral("data are being acquired from the input; stop the acquisition first"), 32645);
    if (!Offered().contains(gProtocol) && gProtocol != OpcServer)
        return getmsg(QStringLiteral("no input is chosen; choose one in Edit Settings"), 32646);
    mRawFeed = std::move(record);
    RawFeedOpened &opened = mRawFeedOpened;
    opened = RawFeedOpened();
    try {
        if (readsThroughDataLink()) {
            if (!TDataCom1->isOpen()) {
                opened.link = true;
                setLinkPort();
                openLink();
            }
        } else if (gProtocol == WitsLevel0) {
            if (!mWitsLink->running()) {
                opened.wits = true;
                mWitsLink->start();
            }
        } else if (gProtocol == EzTrend) {
            opened.timer4 = !Timer4->Enabled();
            Timer4->setEnabled(true);
        } else if (gProtocol == NuvoHmi) {
            opened.timer5 = !Timer5->Enabled();
            Timer5->setEnabled(true);
        } else if (gProtocol == OpcServer) {
            opened.timer8 = !Timer8->Enabled();
            Timer8->setEnabled(true);
        } else if (IsModbus(gProtocol)) {
            // The PLC is asked as Start asks it: once per sampling interval.
            opened.poll = true;
            Timer1->setInterval(std::max(100, Acquisition::PolledTickMs() * 2));
            Timer1->setEnabled(true);
        } else if (gProtocol == Intermittent || Acquisition::PolledProtocol(gProtocol)) {
            // The serial road reads (and asks) the device as it does while acquiring, on the port
            // of the serial settings.
            if (!SerialRoad1->isOpen()) {
                opened.port = true;
                openSerialRoad(true);
            }
        }
    } catch (...) {
        const QString why = ErrorTrap::Describe(std::current_exception());
        stopRawFeed();
        return why;
    }
    return {};
}

void MainForm::stopRawFeed()
{
    const RawFeedOpened opened = std::exchange(mRawFeedOpened, RawFeedOpened());
    const bool wasOn = bool(mRawFeed);
    mRawFeed = nullptr;
    if (!wasOn)
        return;
    // Each undone on its own: one that fails leaves the others to be undone.
    const auto quietly = [](const std::function<void()> &f) {
        try {
            f();
        } catch (...) {
        }
    };
    if (opened.poll) {
        quietly([&] { Timer1->setEnabled(false); });
        // Let go of at once, not when the dialog's loop ends: the next sampling's client opens the
        // same port, and two on one line would take each other's replies.
        if (Modbus::PlcLink *plc = std::exchange(mModbus, nullptr))
            QTimer::singleShot(0, this, [plc] { delete plc; });
    }
    if (opened.port)
        quietly([&] { closeSerialRoad(); });
    if (opened.link)
        quietly([&] { closeLink(); });
    if (opened.wits)
        quietly([&] { mWitsLink->stop(); });
    if (opened.timer4)
        quietly([&] { Timer4->setEnabled(false); });
    if (opened.timer5)
        quietly([&] { Timer5->setEnabled(false); });
    if (opened.timer8)
        quietly([&] { Timer8->setEnabled(false); });
}

void MainForm::feedRecord(QString record, bool pushed)
{
    if (!mRawFeed)
        return;
    // A record its parser cannot take apart is no reading for the calibration; the parsers say
    // their own faults.
    if (pushed) {
        try {
            Acquisition::ParseRecord(record);
        } catch (...) {
            return;
        }
    }
    // The receiver may end the feed.
    const auto receiver = mRawFeed;
    receiver(record);
}
