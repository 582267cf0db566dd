// The reading processor drawing into real graph windows: readings reach every loaded window's
// page and labels, and a window the operator closed is passed over until the windows are rebuilt.

#include "processorfixture.h"

#include "graph/graphformnew.h"

#include <QCoreApplication>
#include <QLabel>

using namespace testing_kora;

namespace {

class ProcessorWindowsTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        configure(2);
        // Parameter 2 on a window of its own.
        gParameters[2].FormIndex = gDisplayParameters[2].FormIndex = 2;
        gDisplayParameters[1].format = gDisplayParameters[2].format = QStringLiteral("#0.0");
        // As the settings load them, and as Connect and Start leave the times.
        gPixelDivide = QStringLiteral("15");
        gPixelsLength = QStringLiteral("120");
        gMaximumTime = QStringLiteral("3600");
        gLiveMode = true;
        gFileStartTime = gGraphStartTime = gRecordGraphStartTime = gLastRecordTime = gNextScrollTime = t0;
        gSampleDays = gSamplingRate;
        GraphFormNew::InstallHooks();
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
        for (int s = 1; s <= 2; ++s)
            GraphWindows::SetFormUpdatedTime(s, gGraphStartTime);
    }
    void TearDown() override
    {
        for (int s = 1; s <= 2; ++s)
            if (GraphWindows::IsLoaded(s))
                GraphWindows::UnloadWindow(s);
        ProcessorTest::TearDown();
    }
    static QString valueLabel(int slot) { return gGraphForms[slot]->Label2[0]->text(); }
};

TEST_F(ProcessorWindowsTest, ReadingsReachEveryLoadedWindowAndSkipAClosedOne)
{
    ASSERT_TRUE(GraphWindows::IsLoaded(1));
    ASSERT_TRUE(GraphWindows::IsLoaded(2));
    feed(QStringLiteral("10:00:00,12.5,40\r\n"));
    EXPECT_EQ(valueLabel(1), QStringLiteral("12.5"));
    EXPECT_EQ(valueLabel(2), QStringLiteral("40.0"));
    EXPECT_NE(gGraphForms[1]->page().FormUpdatedTime, 0.0) << "the first segment sets the page's top time";

    // The operator closes window 2; it goes at the next turn of the event loop.
    gGraphForms[2]->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(GraphWindows::IsLoaded(2));
    EXPECT_TRUE(gGraphForms[2].isNull());

    // Nothing is drawn into the closed slot, and no error box comes up (the dialog seam would
    // fail the test on one).
    feed(QStringLiteral("10:00:01,13.5,41\r\n"));
    EXPECT_EQ(valueLabel(1), QStringLiteral("13.5"));

    // The next rebuild creates window 2 again, and readings reach it.
    General::RebuildGraphForms();
    ASSERT_TRUE(GraphWindows::IsLoaded(2));
    feed(QStringLiteral("10:00:02,14.5,42\r\n"));
    EXPECT_EQ(valueLabel(2), QStringLiteral("42.0"));
}

} // namespace
