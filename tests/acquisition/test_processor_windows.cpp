// The reading processor drawing into real graph windows: readings reach every loaded window's
// page and labels, a window the operator closed is passed over until the windows are rebuilt,
// and device values beyond single precision give no value, without a box.

#include "processorfixture.h"

#include "graph/graphformnew.h"

#include "acquisition/linksilence.h"
#include "platform/vb.h"

#include <QApplication>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace testing_kora;
using namespace Dialogs;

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

// A device value a reading cannot hold, as read or after its gain and offset, gives that
// parameter no value: no error box, an empty label, NULL in the row, nothing in the smoothing,
// and the links' panel counts it. Every record is still a row with its own values, so no reading
// is lost and none is shown under another's time.
TEST_F(ProcessorWindowsTest, ValuesBeyondSinglePrecisionHaveNoValueAndAcquisitionGoesOn)
{
    using Rows = std::vector<std::vector<double>>;
    const double none = std::nan("");
    const struct {
        const char *name;
        double gain1;
        int smooth1;
        std::vector<const char *> records;
        Rows rows;
        const char *label1; // parameter 1's value label at the end
        int said;           // fields counted without value
    } cases[] = {
        {"3.4e39", 1, 1, {"10:00:00,3.4e39,2", "10:00:01,5,6"}, {{none, 2}, {5, 6}}, "5.0", 1},
        {"-3.4e39 on the second parameter", 1, 1, {"10:00:00,1,2", "10:00:01,3,-3.4e39", "10:00:02,5,6"},
         {{1, 2}, {3, none}, {5, 6}}, "5.0", 1},
        {"3.4028236e38 rounds past the largest Single", 1, 1, {"10:00:00,3.4028236e38,2"}, {{none, 2}}, "", 1},
        {"3.4028235e38 rounds to the largest Single", 1, 1, {"10:00:00,3.4028235e38,2"}, {{double(FLT_MAX), 2}}, nullptr, 0},
        {"-3.4028235e38 as well", 1, 1, {"10:00:00,-3.4028235e38,2"}, {{-double(FLT_MAX), 2}}, nullptr, 0},
        // The reading holds the scaled value (a case a random seed found).
        {"3.4028236e38 with gain 0.5 is within", 0.5, 1, {"10:00:00,3.4028236e38,2"}, {{double(float(3.4028236e38 * 0.5)), 2}}, nullptr, 0},
        {"1e38 with gain 10", 10, 1, {"10:00:00,1e38,2", "10:00:01,5,6"}, {{none, 2}, {50, 6}}, "50.0", 1},
        {"3e38 with gain 2", 2, 1, {"10:00:00,3e38,2", "10:00:01,5,6"}, {{none, 2}, {10, 6}}, "10.0", 1},
        {"1e308 with gain 2 (beyond a Double too)", 2, 1, {"10:00:00,1e308,2", "10:00:01,5,6"}, {{none, 2}, {10, 6}}, "10.0", 1},
        {"1e400, beyond a Double as read", 1, 1, {"10:00:00,1e400,-1e400", "10:00:01,5,6"}, {{none, none}, {5, 6}}, "5.0", 2},
        // The mean over 3 of 3, 6, 9 with the value that has none left out: 1, (none), 3, 6.
        {"3.4e39 with smoothing over 3", 1, 3, {"10:00:00,3,1", "10:00:01,3.4e39,1", "10:00:02,6,1", "10:00:03,9,1"},
         {{1, 1}, {none, 1}, {3, 1}, {6, 1}}, "6.0", 1},
        {"two in a row with smoothing over 2", 1, 2, {"10:00:00,4,1", "10:00:01,1e39,1", "10:00:02,1e39,1", "10:00:03,8,1"},
         {{2, 1}, {none, 1}, {none, 1}, {6, 1}}, "6.0", 2},
        // The smoothing's mean of the largest readings is the largest reading, never beyond it.
        {"a mean of the largest Singles", 1, 3, {"10:00:00,3.4028235e38,1", "10:00:01,3.4028235e38,1", "10:00:02,3.4028235e38,1"},
         {{double(float(FLT_MAX / 3)), 1}, {double(float(2 * double(FLT_MAX) / 3)), 1}, {double(FLT_MAX), 1}}, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dbase::resetGlobals();
        dialogs->clear();
        Acquisition::ClearSmoothBuffer();
        Acquisition::ResetReadingGuard();
        host.links.clear();
        Acquisition::ResetLinkSilence();
        Clock::setNow(t0);
        gLastRecordTime = t0 - kSecond;
        gParameters[1].Gain = gDisplayParameters[1].Gain = c.gain1;
        gSmoothValue[1] = std::int16_t(c.smooth1);
        const QString file = startRecording();
        for (const char *r : c.records) {
            feed(QString::fromLatin1(r) + QStringLiteral("\r\n"));
            EXPECT_FALSE(Acquisition::Guard().mReadingBusy);
        }
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
        dbase::CloseLogTable();
        EXPECT_EQ(rowsText(rowsWithNulls(file)), rowsText(c.rows));
        if (c.label1) {
            EXPECT_EQ(valueLabel(1).toStdString(), c.label1);
        }
        if (c.said > 0) {
            EXPECT_EQ(host.links.toStdString(), QStringLiteral("Serial device: %1 fields without value").arg(c.said).toStdString());
        } else {
            EXPECT_TRUE(host.links.isEmpty()) << host.links.toStdString();
        }
        for (int k = 1; k <= gSmoothValue[1]; ++k)
            EXPECT_TRUE(std::isfinite(gSmoothBuffer(1, k))) << k;
    }
}

// An alarmed value flashes between white and the face of a button as the palette paints it (the
// processor flashes with the system colour, not with a near-black RGB), and the value stays
// readable on both: the label's own pixels show it.
TEST_F(ProcessorWindowsTest, AlarmFlashesThePalettesButtonFaceUnderItsValue)
{
    const QPalette before = QApplication::palette();
    QPalette pal = before;
    const QColor face(40, 180, 90);
    pal.setColor(QPalette::Button, face);
    QApplication::setPalette(pal);
    gDisplayParameters[1].upperalarm = gParameters[1].upperalarm = QStringLiteral("50");
    QLabel *label = gGraphForms[1]->Label2[0];
    label->resize(std::max(label->width(), 80), std::max(label->height(), 20));

    struct Seen {
        QColor corner;
        int inkPixels = 0; // pixels that stand out from the background
    };
    const auto look = [&] {
        QCoreApplication::processEvents();
        const QImage img = label->grab().toImage();
        Seen s{img.pixelColor(1, 1)};
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                s.inkPixels += std::abs(qGray(img.pixel(x, y)) - qGray(s.corner.rgb())) > 80;
        return s;
    };
    const QColor white(Qt::white);
    const struct {
        const char *record;
        QColor back;
    } steps[] = {
        {"10:00:00,60,1", face}, // the alarm flashes on
        {"10:00:01,61,1", white}, // and off at the next reading
        {"10:00:02,62,1", face},
        {"10:00:03,40,1", white}, // below the limit: white again
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.record);
        feed(QString::fromLatin1(st.record) + QStringLiteral("\r\n"));
        const Seen s = look();
        EXPECT_EQ(s.corner.name().toStdString(), st.back.name().toStdString());
        EXPECT_GT(s.inkPixels, 0) << "the value stands out from the colour";
    }
    QApplication::setPalette(before);
}


} // namespace

// A value too wide for its value label shows a shorter form of the same number (or marks), never
// the middle of its digits; fitted again when the label is resized, whole again when it fits.
TEST_F(ProcessorWindowsTest, AValueTooWideForItsLabelShowsAShorterFormOfItself)
{
    QLabel *label = gGraphForms[1]->Label2[0];
    const auto fits = [label](const QString &t) {
        return QFontMetrics(label->font()).horizontalAdvance(t) <= label->contentsRect().width();
    };
    gDisplayParameters[1].format = QStringLiteral("#0.0000");
    const struct {
        const char *record;
        double value;
    } cases[] = {
        {"10:00:00,3.4e38,1", double(3.4e38f)},
        {"10:00:01,-3.4e38,1", -double(3.4e38f)},
        {"10:00:02,1234567890123,1", double(1234567890123.0f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        feed(QString::fromLatin1(c.record) + QStringLiteral("\r\n"));
        const QString shown = label->text();
        EXPECT_TRUE(fits(shown)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("00000"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(u'E')) << shown.toStdString();
        EXPECT_NEAR(vb::Val(shown) / c.value, 1.0, 1e-3) << shown.toStdString();
    }
    // Narrower: a shorter form still; wide enough: the number in its format again.
    const double last = double(1234567890123.0f);
    label->resize(QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("1.2E+12")) + 12, label->height());
    EXPECT_TRUE(fits(label->text())) << label->text().toStdString();
    EXPECT_NEAR(vb::Val(label->text()) / last, 1.0, 0.1) << label->text().toStdString();
    const QString whole = vb::Format(last, QStringLiteral("#0.0000"));
    label->resize(QFontMetrics(label->font()).horizontalAdvance(whole) + 30, label->height());
    EXPECT_EQ(label->text(), whole);
    // No value: an empty label; another text is kept whatever the size.
    feed(QStringLiteral("10:00:03,abc,1\r\n"));
    EXPECT_TRUE(label->text().isEmpty());
    label->resize(label->width() - 30, label->height());
    EXPECT_TRUE(label->text().isEmpty());
}
