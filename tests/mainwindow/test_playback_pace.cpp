// The pace of a playback: Timer3 runs on the program's clock, which the test holds and moves,
// while the rows are drawn by the real timer into real graph windows.

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "playbackfixture.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/readingtimes.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

constexpr int kParameters = 3;
constexpr int kRows = 6;

// Counts the passes of the event loop: its event is posted again as it is taken, and an event
// posted while posted events are being sent waits for the next pass.
class PassCounter : public QObject {
public:
    PassCounter() { post(); }
    int passes = 0;

protected:
    void customEvent(QEvent *) override
    {
        ++passes;
        post();
    }

private:
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
};

} // namespace

class PlaybackPaceTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        gPlaybackSpeed = 100;
    }

    // kParameters parameters, each on a graph window of its own, and kRows rows one second
    // apart from 10:00:00; opened with the PlayBack command and started.
    void openAndStart()
    {
        std::vector<FileParameter> params;
        for (int p = 1; p <= kParameters; ++p)
            params.push_back({QStringLiteral("P%1").arg(p), p});
        std::vector<Row> rows;
        for (int r = 0; r < kRows; ++r)
            rows.push_back({QStringLiteral("2023-11-02"), rowTime(r), {10 + r, 20 + r, 30 + r}});
        open(makeFile(QStringLiteral("paced.mdb"), params, rows));
        ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        for (int p = 1; p <= kParameters; ++p)
            ASSERT_NE(gGraphForms[p].data(), nullptr) << "slot " << p;
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
        dialogs->clear();
    }
    static QString rowTime(int r) { return QStringLiteral("10:00:%1").arg(r, 2, 10, QLatin1Char('0')); }

    // Lets events run until the condition holds; false when it does not within a few seconds.
    template <typename Cond> bool spinUntil(Cond cond)
    {
        const QDeadlineTimer bound(5000);
        while (!cond()) {
            if (bound.hasExpired())
                return false;
            QCoreApplication::processEvents();
        }
        return true;
    }
};

// The clock moves on by the period, then by two and a half: the row that was late is followed
// at once by the next, no row comes before its time, and every row is drawn once, in order.
TEST_F(PlaybackPaceTest, ALateRowIsFollowedAtOnceAndNoneComesEarly)
{
    PassCounter counter;
    QStringList drawn;
    std::vector<int> drawnAtPass;
    openAndStart();
    ASSERT_EQ(form->Timer3->Interval(), 10);
    QObject::connect(form->Timer3, &VbTimer::Timer, form.get(), [&] {
        drawn << form->panel(4)->text();
        drawnAtPass.push_back(counter.passes);
    });
    const auto idle = [&](int rowsDrawn) {
        const int until = counter.passes + 50;
        spinUntil([&] { return counter.passes >= until; });
        EXPECT_EQ(drawn.size(), rowsDrawn) << "a row came before its time";
    };

    idle(0);
    Clock::advanceMs(10);
    ASSERT_TRUE(spinUntil([&] { return drawn.size() == 1; }));
    idle(1);

    // Rows 2 and 3 were due 10 and 20 ms after row 1; it is now 35 ms after.
    Clock::advanceMs(25);
    ASSERT_TRUE(spinUntil([&] { return drawn.size() == 3; }));
    EXPECT_LE(drawnAtPass[2] - drawnAtPass[1], 2) << "the late row was not followed at once";
    idle(3);
    Clock::advanceMs(5);
    ASSERT_TRUE(spinUntil([&] { return drawn.size() == 4; }));
    idle(4);

    dialogs->answerMsgBox(Dialogs::vbOK);
    for (int r = 4; r <= kRows; ++r) {
        Clock::advanceMs(10);
        ASSERT_TRUE(spinUntil([&] { return drawn.size() == r + 1; })) << r;
    }
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("End of playback")});
    dialogs->clear();
    EXPECT_FALSE(form->Timer3->Enabled());

    QStringList expected;
    for (int r = 0; r < kRows; ++r)
        expected << rowTime(r);
    // The last tick finds the end of the file and draws nothing.
    expected << rowTime(kRows - 1);
    EXPECT_EQ(drawn, expected);
    for (int p = 1; p <= kParameters; ++p)
        EXPECT_FLOAT_EQ(gValues[p], float(10 * p + kRows - 1)) << p;
}

// Events run once for each row drawn, however many curves it has.
TEST_F(PlaybackPaceTest, EventsRunOnceARow)
{
    openAndStart();
    form->Timer3->setEnabled(false);
    PassCounter counter;
    for (int r = 0; r < kRows; ++r) {
        const int before = counter.passes;
        form->Timer3_Timer();
        EXPECT_EQ(form->panel(4)->text(), rowTime(r));
        EXPECT_EQ(counter.passes - before, 1) << "row " << r;
    }
}
