// The OPC record: the time and every item's latest value, handed to the reading processor.

#include "processorfixture.h"

#include "acquisition/opclink.h"
#include "acquisition/opcrecord.h"
#include "platform/vb.h"

using namespace testing_kora;

namespace {

class OpcRecordTest : public ProcessorTest {
protected:
    void TearDown() override
    {
        OpcLink::Reset();
        ProcessorTest::TearDown();
    }
    // An in-process item source: item k's latest value, empty until it reports.
    void items(const QStringList &values)
    {
        latest = values;
        OpcLink::Hooks h;
        h.itemCount = [this] { return int(latest.size()); };
        h.itemText = [this](int k) { return latest[k - 1].isEmpty() ? QString() : gDelimiter + latest[k - 1]; };
        OpcLink::Install(std::move(h));
    }
    QStringList latest;
};

} // namespace

TEST_F(OpcRecordTest, TimeThenEveryItemThenTheTerminator)
{
    const double at = vb::DateSerial(2025, 12, 13) + vb::TimeSerial(8, 15, 30);
    const struct {
        const char *delimiter;
        QStringList values;
        const char *record;
    } cases[] = {
        {" ", {"12.5", "300", "0.75"}, "08:15:30 12.5 300 0.75\r"},
        {",", {"12.5", "300", "0.75"}, "08:15:30,12.5,300,0.75\r"},
        // An item that has not reported yet keeps its place with an empty field.
        {",", {"12.5", "", "0.75"}, "08:15:30,12.5,,0.75\r"},
        {",", {}, "08:15:30\r"},
    };
    gTerminator = QStringLiteral("\r");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        gDelimiter = QString::fromLatin1(c.delimiter);
        items(c.values);
        EXPECT_EQ(Acquisition::OpcRecord(at), QString::fromLatin1(c.record));
    }
}

TEST_F(OpcRecordTest, LaterItemsKeepTheirParametersWhileOneIsSilent)
{
    configure(3);
    gProtocol = ProtocolName::OpcServer;
    gTerminator = QStringLiteral("\r");
    const QString file = startRecording();
    items({QStringLiteral("12.5"), QString(), QStringLiteral("0.75")});
    QString record = Acquisition::OpcRecord(Clock::Now());
    Acquisition::ProcessDataComRecord(record, host);
    EXPECT_FLOAT_EQ(gValues[1], 12.5f);
    // Not reported yet is no value, not a made-up 0.
    EXPECT_TRUE(std::isnan(gValues[2])) << gValues[2];
    EXPECT_FLOAT_EQ(gValues[3], 0.75f);
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE P2 IS NULL AND P1 IS NOT NULL AND P3 IS NOT NULL")).toInt(), 1);
    EXPECT_TRUE(dialogs->shown().empty());
}
