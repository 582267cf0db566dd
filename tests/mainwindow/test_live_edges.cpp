// Live devices at their edges, end to end: the main window's data link on one end of a pty pair
// and a simulator on the other. A device that falls silent, a board that does not answer
// Connect, and the reading processor's time gate on the real clock, checked row by row in the
// data file.

#include "drivers/cadc12ncom.h"
#include "drivers/frmstatus.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "linefixture.h"

#include "acquisition/linksilence.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace testing_kora;

namespace {

// One record as the data link handed it over, and the reading time the processor gave it.
struct Seen {
    QString record;
    double readingTime;
};

class LiveEdgesTest : public LineWindowTest {
protected:
    // The program loaded with formatted lines on port 1 ("," and CR LF), this sampling interval
    // and time-out, connected and recording into a new data file; the watchdog is ticked by hand.
    void startRecording(double samplingSeconds, int timeOut, const QString &delimiter = QStringLiteral(","))
    {
        SaveLineSettings(QStringLiteral("formatted and at regular intervals"), delimiter, QStringLiteral("\r\n"));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("SamplingRate"), vb::CStr(samplingSeconds / 86400.0));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("TheTimeOut"), QString::number(timeOut));
        loadAndOpenTheLink();
        if (HasFatalFailure())
            return;
        DefineParameters();
        file = folder.filePath(QStringLiteral("rig.mdb"));
        connectAndRecord(file);
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
        ASSERT_EQ(gDataFileName, file);
        ASSERT_EQ(gTimeOut, timeOut);
        form->Timer2->setEnabled(false);
        startTaken = gLastRecordTime;
        // Connected after the window's own handler: the record has been processed, which gave it
        // its reading time. The mark left here shows a record the processor did not take up.
        gReadingTime = -1;
        QObject::connect(form->TDataCom1, &TDataCom::DataReady, form.get(), [this](const QString &record) {
            seen.push_back({record, gReadingTime});
            gReadingTime = -1;
        });
    }

    // The data file's rows, as their two values.
    std::vector<std::pair<double, double>> rows() const
    {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        std::vector<std::pair<double, double>> got;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"P2\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
            got.emplace_back(rs.value(0).toDouble(), rs.value(1).toDouble());
        return got;
    }

    // What the time gate must do with the records seen: a reading is taken when at least half a
    // sampling interval has passed since the last one taken (the parameters are in no graph, so
    // no change takes one early). The rows are those records' values, scaled, in order.
    void expectTheGatesRows(int *kept, int *dropped)
    {
        ASSERT_FALSE(seen.empty());
        double last = startTaken;
        std::vector<QStringList> want;
        *kept = *dropped = 0;
        for (size_t k = 0; k < seen.size(); ++k) {
            ASSERT_GT(seen[k].readingTime, 0) << "record " << k + 1 << " was not processed";
            if (k > 0) {
                ASSERT_GE(seen[k].readingTime, seen[k - 1].readingTime) << "record " << k + 1;
            }
            if (seen[k].readingTime - last >= gSamplingRate / 2) {
                last = seen[k].readingTime;
                want.push_back(seen[k].record.trimmed().split(QLatin1Char(',')).mid(1));
                ++*kept;
            } else {
                ++*dropped;
            }
        }
        const auto got = rows();
        ASSERT_EQ(got.size(), want.size()) << *kept << " kept, " << *dropped << " dropped";
        for (size_t r = 0; r < got.size(); ++r) {
            ASSERT_EQ(want[r].size(), 2);
            EXPECT_FLOAT_EQ(float(got[r].first), float(vb::Val(want[r][0])) * kRecordGain[1] + kRecordOffset[1]) << "row " << r + 1;
            EXPECT_FLOAT_EQ(float(got[r].second), float(vb::Val(want[r][1])) * kRecordGain[2] + kRecordOffset[2]) << "row " << r + 1;
        }
    }

    // The program loaded for a board on port 1, in the state "Ready", with the board's waits
    // shortened.
    void loadForABoard()
    {
        SaveLineSettings(QStringLiteral("BRIXA version 5"), QStringLiteral(" "), QStringLiteral("\r\n"));
        loadAndOpenTheLink();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
        CAdc12nCom::Timing &t = gAdc12nCom->timing;
        t.modeSwitchWaitMs = 100;
        t.commandModeLimitMs = t.runModeLimitMs = t.commandLimitMs = t.dumpLineLimitMs = 400;
    }

    QString file;
    double startTaken = 0;
    std::vector<Seen> seen;
};

} // namespace

// The simulator dies while its line stays: no record comes, and when gTimeOut sampling intervals
// have passed the links' panel names the device and since when, the alarm banner is on and a
// row without values is recorded once a sampling interval. No box stops acquisition, the state
// stays, and the record after the silence is recorded and ends the alarm.
TEST_F(LiveEdgesTest, ADeviceThatFallsSilentIsSaidAndRecordedWithoutValuesUntilItIsBack)
{
    Clock::setNow(vb::DateSerial(2026, 3, 2) + vb::TimeSerial(8, 0, 0));
    ASSERT_NO_FATAL_FAILURE(startRecording(1.0, 3));
    form->LinkWatch->setEnabled(false);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    Clock::advanceMs(1000);
    pty.simCommand(QStringLiteral("record 1 2"));
    ASSERT_TRUE(Wait::Until([&] { return seen.size() == 1; }, 10000));
    const QString acquiring = form->panel(1)->text();
    const QString silent = getmsg(QStringLiteral("%1: no data since %2"), 28200)
                               .arg(getmsg(QStringLiteral("Serial device"), 28202), QStringLiteral("08:00:01"));
    const auto nulls = [&] {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        QStringList got;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\" IS NULL, \"P2\" IS NULL FROM \"logData\" ORDER BY \"ID\""));
             rs.next();)
            got << QStringLiteral("%1%2").arg(rs.value(0).toInt()).arg(rs.value(1).toInt());
        return got.join(QLatin1Char(' '));
    };

    pty.stopSimulator();
    Clock::advanceMs(3000);
    form->Timer2_Timer();
    EXPECT_TRUE(form->linkPanel()->text().isEmpty()) << "three intervals of silence are not yet too long";
    EXPECT_EQ(nulls(), QStringLiteral("00"));
    Clock::advanceMs(1000);
    form->Timer2_Timer();
    EXPECT_EQ(form->linkPanel()->text(), silent);
    EXPECT_EQ(form->panel(1)->text(), acquiring);
    EXPECT_FALSE(form->Command1->isHidden()) << "the alarm banner";
    EXPECT_EQ(nulls(), QStringLiteral("00 11"));
    // Three seconds later: a row for each of the two intervals that ended, none yet for the one
    // under way.
    Clock::advanceMs(3000);
    form->Timer2_Timer();
    EXPECT_EQ(form->linkPanel()->text(), silent);
    EXPECT_EQ(nulls(), QStringLiteral("00 11 11 11"));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));

    // The device is back on the same line.
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--start"), QStringLiteral("08:00:10")}));
    form->Timer2_Timer(); // the watchdog takes the line again
    ASSERT_TRUE(form->TDataCom1->isOpen());
    Clock::advanceMs(1000); // past the time gate of the last row without values
    pty.simCommand(QStringLiteral("record 3 4"));
    ASSERT_TRUE(Wait::Until([&] { return seen.size() == 2; }, 10000));
    EXPECT_TRUE(form->linkPanel()->text().isEmpty());
    EXPECT_TRUE(form->Command1->isHidden());
    EXPECT_EQ(form->panel(1)->text(), acquiring);
    // The interval that ended before the record came has its row without values first.
    EXPECT_EQ(nulls(), QStringLiteral("00 11 11 11 11 00"));
    const auto got = rows();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_FLOAT_EQ(float(got[5].first), 3 * kRecordGain[1] + kRecordOffset[1]);

    // Silent again: said again.
    Clock::advanceMs(5000);
    form->Timer2_Timer();
    EXPECT_EQ(form->linkPanel()->text(), getmsg(QStringLiteral("%1: no data since %2"), 28200)
                                             .arg(getmsg(QStringLiteral("Serial device"), 28202), QStringLiteral("08:00:09")));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// The device itself goes away while recording (an adapter pulled out: the line's far end gone, and
// its path with it): the links' panel names the device and that it is gone, beside its silence, for
// as long as it is gone; back at its path, the watchdog takes it again and the word goes. Before,
// only "no data" was said where the links are, the device never named.
TEST_F(LiveEdgesTest, ADeviceThatIsGoneIsNamedWhereTheLinksAreSaid)
{
    Clock::setNow(vb::DateSerial(2026, 3, 2) + vb::TimeSerial(8, 0, 0));
    ASSERT_NO_FATAL_FAILURE(startRecording(1.0, 3));
    form->LinkWatch->setEnabled(false);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    Clock::advanceMs(1000);
    pty.simCommand(QStringLiteral("record 1 2"));
    ASSERT_TRUE(Wait::Until([&] { return seen.size() == 1; }, 10000));
    const QString device = SerialPaths::DevicePath(1);
    const QString gone = getmsg(QStringLiteral("%1: %2 is gone"), 34420).arg(getmsg(QStringLiteral("Serial device"), 28202), device);
    const QString silent = getmsg(QStringLiteral("%1: no data since %2"), 28200)
                               .arg(getmsg(QStringLiteral("Serial device"), 28202), QStringLiteral("08:00:01"));
    // The loss is said once in a box; the panel names the device from then on.
    dialogs->allowAnyMsgBox(Dialogs::vbOK);
    pty.stop();
    ASSERT_TRUE(Wait::Until([&] { return !form->TDataCom1->isOpen(); }, 10000));
    for (int tick = 0; tick < 2; ++tick) {
        Clock::advanceMs(4000);
        form->Timer2_Timer();
        EXPECT_TRUE(form->linkPanel()->text().contains(gone)) << form->linkPanel()->text().toStdString();
        EXPECT_TRUE(form->linkPanel()->text().contains(silent)) << form->linkPanel()->text().toStdString();
        EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).contains(device + QStringLiteral(" is no longer there")))
            << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    }
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));

    // Back at its path: taken again, and no longer said to be gone.
    ASSERT_TRUE(pty.start());
    ASSERT_EQ(SerialPaths::DevicePath(1), device);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--start"), QStringLiteral("08:00:10")}));
    Clock::advanceMs(1000);
    form->Timer2_Timer();
    ASSERT_TRUE(form->TDataCom1->isOpen());
    EXPECT_FALSE(form->linkPanel()->text().contains(gone)) << form->linkPanel()->text().toStdString();
    Clock::advanceMs(1000);
    pty.simCommand(QStringLiteral("record 3 4"));
    ASSERT_TRUE(Wait::Until([&] { return seen.size() == 2; }, 10000));
    EXPECT_TRUE(form->linkPanel()->text().isEmpty()) << form->linkPanel()->text().toStdString();
}

// Lines parted by blanks keep the length measured at the start, so a device whose value gains a
// digit has every line refused from then on. Those lines are no data: the links' panel says at
// once that lines are refused, and after the silence time the device is down as a silent one is
// (no value, rows without values, the alarm banner). A pause and resume measure the lines anew.
TEST_F(LiveEdgesTest, LinesOfAnotherLengthAreNoDataAndTheirRefusalIsSaid)
{
    Clock::setNow(vb::DateSerial(2026, 3, 2) + vb::TimeSerial(8, 0, 0));
    ASSERT_NO_FATAL_FAILURE(startRecording(1.0, 3, QStringLiteral(" ")));
    form->LinkWatch->setEnabled(false);
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"),
                                                                   QStringLiteral("--delimiter"), QStringLiteral(" ")}));
    const auto send = [&](const QString &values, std::size_t count) {
        Clock::advanceMs(1000);
        pty.simCommand(QStringLiteral("record ") + values);
        return Wait::Until([&] { return seen.size() == count; }, 10000);
    };
    const auto nulls = [&] {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        QStringList got;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\" IS NULL FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
            got << rs.value(0).toString();
        return got.join(QLatin1Char(' '));
    };
    const QString refused = getmsg(QStringLiteral("%1: lines refused"), 29600).arg(getmsg(QStringLiteral("Serial device"), 28202));
    const QString silent = getmsg(QStringLiteral("%1: no data since %2"), 28200)
                               .arg(getmsg(QStringLiteral("Serial device"), 28202), QStringLiteral("08:00:01"));

    ASSERT_TRUE(send(QStringLiteral("1.5 2.5"), 1)); // 08:00:01, measures the length
    EXPECT_EQ(nulls(), QStringLiteral("0"));
    EXPECT_TRUE(form->linkPanel()->text().isEmpty());
    ASSERT_TRUE(send(QStringLiteral("10.5 2.5"), 2)); // one character longer
    EXPECT_TRUE(form->linkPanel()->text().contains(refused)) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(StatusPanels::ToolTipOf(form->linkPanel()).contains(QStringLiteral(" 17 ")))
        << StatusPanels::ToolTipOf(form->linkPanel()).toStdString();
    ASSERT_TRUE(send(QStringLiteral("11.5 2.5"), 3));
    ASSERT_TRUE(send(QStringLiteral("12.5 2.5"), 4));
    ASSERT_TRUE(send(QStringLiteral("13.5 2.5"), 5)); // 08:00:05: silent past three intervals
    form->Timer2_Timer();
    EXPECT_TRUE(form->linkPanel()->text().contains(silent)) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(form->linkPanel()->text().contains(refused));
    EXPECT_FALSE(form->Command1->isHidden()) << "the alarm banner";
    EXPECT_TRUE(std::isnan(gValues[1])) << "the last value taken is not shown as live";
    EXPECT_EQ(nulls(), QStringLiteral("0 1"));

    // Paused and resumed: the lines are measured anew and taken.
    form->mnuAcquireStart_Click();
    form->mnuAcquireStart_Click();
    ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
    ASSERT_TRUE(send(QStringLiteral("14.5 2.5"), 6));
    EXPECT_TRUE(form->linkPanel()->text().isEmpty()) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(form->Command1->isHidden());
    EXPECT_EQ(nulls(), QStringLiteral("0 1 0"));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// A board that does not answer Connect: the progress bar runs with the driver's waits, one box
// says the board did not answer, the port goes back to the data link and nothing is connected:
// the state stays "Ready" and the parameters are those of before.
TEST_F(LiveEdgesTest, ABoardThatDoesNotAnswerConnectIsSaidOnceAndLeavesTheProgramReady)
{
    ASSERT_NO_FATAL_FAILURE(loadForABoard());
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"), {QStringLiteral("--silent"), QStringLiteral("all")}));
    gNumberOfParameters = 5;

    // The progress window's bar, as the user would see it during the waits.
    std::vector<float> bar;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<frmStatus *>(w); s && s->isVisible() && (bar.empty() || bar.back() != s->value()))
                bar.push_back(s->value());
    });
    watch.start(5);
    dialogs->allowAnyMsgBox(Dialogs::vbCancel);
    form->mnuAcquireConnect_Click();
    watch.stop();

    EXPECT_EQ(dialogs->messages(),
              QStringList{getmsg(QStringLiteral("The board on port %1 did not answer, so its channel table was not read and the program "
                                                "is not connected. Check that the board is switched on and its cable is plugged in, then "
                                                "connect again."),
                                 22765)
                              .arg(1)});
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
    EXPECT_EQ(gNumberOfParameters, 5);
    EXPECT_TRUE(form->TDataCom1->isOpen()) << "the port is the data link's again";
    EXPECT_FALSE(form->MSComm1->PortOpen());
    ASSERT_GE(bar.size(), 3u) << "the bar stood still";
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_GT(bar.back(), 0.5f * 230) << "the waits run the bar most of its way";
}

// A board that answers its mode word but whose table does not come, or whose line goes away in
// the middle of it: the read's box, and Retry goes on without reading the board a second time
// for a table the driver does not hold (which only ended in a second box). The parameters stay.
TEST_F(LiveEdgesTest, ATableThatDoesNotComeIsOneBoxAndKeepsTheParameters)
{
    ASSERT_NO_FATAL_FAILURE(loadForABoard());
    const QStringList boards[] = {{QStringLiteral("--silent"), QStringLiteral("dump")}, {QStringLiteral("--unplug-after"), QStringLiteral("3")}};
    for (const QStringList &board : boards) {
        SCOPED_TRACE(board.join(QLatin1Char(' ')).toStdString());
        // A line of its own for each board; the data link stays off it.
        form->TDataCom1->Close();
        pty.stop();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("board_sim.py"), board));
        gNumberOfParameters = 5;
        dialogs->clear();
        dialogs->allowAnyMsgBox(Dialogs::vbRetry);
        form->MatchParameters();
        ASSERT_EQ(dialogs->shown().size(), 1u) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(dialogs->shown()[0].title.endsWith(QStringLiteral(" - MatchParameters")));
        EXPECT_EQ(gNumberOfParameters, 5);
        if (form->MSComm1->PortOpen())
            form->MSComm1->setPortOpen(false);
    }
}

// Lines 0.7 s apart at a sampling interval of 0.5 s, on the real clock: each comes more than
// half an interval after the one before and is recorded, unless the machine held the program
// back so that two were read within a quarter second, of which the second is dropped.
TEST_F(LiveEdgesTest, TheTimeGateOnTheRealClockKeepsLinesHalfAnIntervalApart)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(0.5, 5));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--run"),
                                                                   QStringLiteral("--period"), QStringLiteral("700")}));
    ASSERT_TRUE(Wait::Until([&] { return seen.size() >= 8; }, 60000)) << seen.size();
    int kept = 0, dropped = 0;
    ASSERT_NO_FATAL_FAILURE(expectTheGatesRows(&kept, &dropped));
    EXPECT_GE(kept, 1);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}

// Two lines in one write every 0.7 s: they come at one moment, which is one reading: the first
// line is the reading of its interval, the second is left aside and counted where the links are
// said. Every line is a row or counted.
TEST_F(LiveEdgesTest, TheSecondLineOfABurstIsLeftAsideAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(0.5, 5));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"),
                                   {QStringLiteral("--family"), QStringLiteral("formatted"), QStringLiteral("--run"), QStringLiteral("--period"),
                                    QStringLiteral("700"), QStringLiteral("--run-count"), QStringLiteral("2"), QStringLiteral("--burst"),
                                    QStringLiteral("2")}));
    ASSERT_TRUE(Wait::Until([&] { return seen.size() >= 10; }, 60000)) << seen.size();
    form->mnuAcquireStop_Click();
    // In the order sent (a handler that lets events run sees the next record before it returns).
    std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) { return a.record < b.record; });
    const auto got = rows();
    const std::int64_t aside = Acquisition::LeftAside(Acquisition::LinkSource::Device);
    EXPECT_EQ(std::int64_t(got.size()) + aside, std::int64_t(seen.size())) << "every line a row or counted";
    ASSERT_EQ(got.size(), (seen.size() + 1) / 2) << "one reading a burst";
    for (size_t r = 0; r < got.size(); ++r) {
        const QStringList first = seen[2 * r].record.trimmed().split(QLatin1Char(',')).mid(1);
        ASSERT_EQ(first.size(), 2);
        EXPECT_FLOAT_EQ(float(got[r].first), float(vb::Val(first[0])) * kRecordGain[1] + kRecordOffset[1]) << "row " << r + 1;
        EXPECT_FLOAT_EQ(float(got[r].second), float(vb::Val(first[1])) * kRecordGain[2] + kRecordOffset[2]) << "row " << r + 1;
    }
    EXPECT_TRUE(form->linkPanel()->text().contains(QStringLiteral("left aside")) || aside == 0) << form->linkPanel()->text().toStdString();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
}
