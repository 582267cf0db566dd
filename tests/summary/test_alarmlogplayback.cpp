// Played files in a real main window: a file with an alarm log shows it in the Alarm Log window
// opened from the View menu, and a file made before the alarm log (no such table) still opens
// and plays, with an empty list and no box.

#include "acquisition/alarmlog.h"
#include "datafile/alarmtable.h"
#include "mainwindow/mainform.h"
#include "playbackfixture.h"
#include "summary/frmalarmlog.h"
#include "summary/summarywindows.h"

#include <QAction>
#include <QTableView>

using namespace testing_kora;
using namespace MainWindowState;

// Writes a three-row data file, plays it through the main form as a user would, and reads back
// what the alarm log window lists.
class AlarmLogPlayback : public PlaybackFixture {
protected:
    // The alarm row fits the data: WOB rises to 40, above the limit of 30, at 10:00:01 and is back
    // at 6 at 10:00:02. Without alarms the file is left just as makeFile wrote it.
    QString file(const QString &name, bool withAlarms)
    {
        const QString path = makeFile(name, {{QStringLiteral("Depth"), 1}, {QStringLiteral("WOB"), 2}},
                                      {{"2023-11-02", "10:00:00", {1.0, 2.0}},
                                       {"2023-11-02", "10:00:01", {3.0, 40.0}},
                                       {"2023-11-02", "10:00:02", {5.0, 6.0}}});
        if (withAlarms) {
            db::Connection con;
            con.open(path, db::OpenMode::ReadWrite);
            AlarmTable::Row r;
            r.parameter = QStringLiteral("WOB");
            r.units = QStringLiteral("m");
            r.kind = QStringLiteral("High");
            r.limit = QStringLiteral("30");
            r.start = vb::DateSerial(2023, 11, 2) + vb::TimeSerial(10, 0, 1);
            r.end = vb::DateSerial(2023, 11, 2) + vb::TimeSerial(10, 0, 2);
            r.acknowledged = r.end;
            r.extreme = 40;
            r.hasExtreme = true;
            AlarmTable::Write(con, r);
        }
        return path;
    }
    // Steps the form's timer by hand, one row per tick, so no real time passes. After three ticks
    // the first parameter, Depth, holds the last row's 5.0. An ASSERT that fails here leaves only
    // this helper, and the calling test goes on.
    void play(const QString &path)
    {
        open(path);
        ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
        for (int k = 0; k < 3; ++k)
            form->Timer3_Timer();
        EXPECT_FLOAT_EQ(gValues[1], 5) << "every row played";
    }
    // Counts message boxes alone; other kinds of dialog that were shown do not add to it.
    int boxes() const
    {
        int n = 0;
        for (const auto &shown : dialogs->shown())
            n += shown.kind == QLatin1String("msgbox") ? 1 : 0;
        return n;
    }
    // Gives one text per row, the first column and the worst value, such as "WOB 40 m". The window
    // must already exist, as the instance is dereferenced at once.
    QStringList listed() const
    {
        QStringList out;
        const Summary::AlarmLogModel &m = *frmAlarmLog::instance()->model();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, 0), Qt::DisplayRole).toString() + QLatin1Char(' ') +
                       m.data(m.index(r, Summary::AlarmLogModel::Worst), Qt::DisplayRole).toString();
        return out;
    }
};

TEST_F(AlarmLogPlayback, ThePlayedFilesLogOrNoneForAnOlderFile)
{
    SummaryWindows::Install(*form);
    // An alarm of the acquisition before is not the played file's.
    AlarmLog::LinkState(QStringLiteral("PLC"), true, Clock::Now());
    QAction *entry = form->menuEntry(QStringLiteral("mnuViewAlarmLog"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Alarm &Log"));

    play(file(QStringLiteral("with.mdb"), true));
    EXPECT_EQ(boxes(), 0);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    ASSERT_NE(frmAlarmLog::instance(), nullptr);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("WOB 40 m")});
    // The answer has to be queued before the next tick: the three rows are used up, so that tick
    // reaches the end of the file and asks.
    dialogs->answerMsgBox(Dialogs::vbOK); // end of playback
    form->Timer3_Timer();
    form->mnuAcquireStop_Click();
    // Forgets the end-of-playback box, so that boxes() counts from zero for the second file.
    dialogs->clear();

    play(file(QStringLiteral("before.mdb"), false));
    // The test does not close the window between the two files, so an empty list also shows that
    // the WOB row of the first file is gone.
    entry->trigger();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(boxes(), 0) << "no box for a file without the table";
    db::Connection con;
    con.open(QDir(config->path()).filePath(QStringLiteral("before.mdb")), db::OpenMode::ReadOnly);
    EXPECT_FALSE(con.tableExists(AlarmTable::kTable)) << "playing writes nothing into the file";
}
