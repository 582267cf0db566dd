#pragma once
// WITS in from a sender of our own into a real data file: parameters 1..3 fed by bit depth, hole
// depth and hookload (items 0108, 0110, 0114), no hold time, the reading processor as for every
// source, and the clock a sampling interval on after each reading.

#include "processorfixture.h"
#include "ptypair.h"

#include "acquisition/witslink.h"
#include "settings/wits.h"

#include <memory>

namespace testing_kora {

class WitsLinkTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        freshLink();
    }
    void TearDown() override
    {
        link.reset();
        ProcessorTest::TearDown();
    }

    // Clean globals, a new data file to record into and a new link, not started.
    void freshLink()
    {
        link.reset();
        configure(3);
        gProtocol = ProtocolName::WitsLevel0;
        gWitsItem[1] = QStringLiteral("0108");
        gWitsItem[2] = QStringLiteral("0110");
        gWitsItem[3] = QStringLiteral("0114");
        gWitsNullValue = QStringLiteral("-999.25");
        gWitsHoldSeconds = 0;
        gTimeOut = 5;
        path = startRecording();
        readings = 0;
        status.clear();
        Wits::Link::Hooks hooks;
        hooks.record = [this](QString &record, const Clock::Arrival &arrival) {
            Acquisition::ProcessDataComRecord(record, host, arrival);
            Clock::advanceMs(1000);
            ++readings;
        };
        hooks.status = [this](const QString &text) { status = text; };
        link = std::make_unique<Wits::Link>(std::move(hooks));
    }

    // The link on serial port 3, the program's end of the pair, at 9600 baud, 8N1.
    void serialOn(PtyPair &pair)
    {
        pair.mapPort(3);
        gPortNumber = 3;
        gBaudRate = 9600;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        gWitsTransport = Wits::Serial;
    }

    // Every row's device cells; no value is NaN.
    std::vector<std::vector<double>> cells() const { return cellsOrNone(path); }

    QString path;
    int readings = 0;
    QString status; // what the link last said
    std::unique_ptr<Wits::Link> link;
};

} // namespace testing_kora
