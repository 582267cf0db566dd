// The data file fills up while the main window records an instrument at one reading a second
// (the line simulator on a pty pair; SQLite's page limit gives the SQLITE_FULL a full disk gives,
// and raising it again frees the room). No box comes and no reading is lost: the window goes on
// taking readings (its status time moves), one line of the status bar says how many wait, for
// which file and on which disk, and once there is room every reading is a row with its own time.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "linefixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QDialog>
#include <QLabel>
#include <QStorageInfo>

using namespace testing_kora;

namespace {

// Rows as wide as a rig's: many parameters, each with a value of its own, so a few readings fill
// a page of the file.
constexpr int kParameters = 40;

double valueOf(int reading, int parameter) { return reading + parameter / 100.0 + 0.001; }

QString recordCommand(int reading)
{
    QString command = QStringLiteral("record");
    for (int j = 1; j <= kParameters; ++j)
        command += QStringLiteral(" %1").arg(valueOf(reading, j), 0, 'f', 3);
    return command;
}

} // namespace

class FullDiskWindowTest : public LineWindowTest {
protected:
    void SetUp() override
    {
        LineWindowTest::SetUp();
        SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
        ASSERT_NO_FATAL_FAILURE(loadAndOpenTheLink());
        gNumberOfParameters = kParameters;
        gNumberOfFormulae = 0;
        for (int j = 1; j <= kParameters; ++j) {
            ParameterDefinition &p = gParameters[j];
            p = ParameterDefinition();
            p.name = QStringLiteral("P%1").arg(j);
            p.max = 100;
            p.Gain = 1;
            p.GraphVisible = false;
            gSmoothValue[j] = 1;
        }
        Clock::setNow(start);
        file = folder.filePath(QStringLiteral("rig.mdb"));
        dialogs->answerMsgBox(Dialogs::vbOK); // "File Name not Supplied", then the Record command
        dialogs->answerModal([](QDialog &d) { // the summary parameters of the new file
            d.accept();
            return int(QDialog::Accepted);
        });
        form->mnuAcquireConnect_Click();
        RecordAndStart(*form, file);
        dialogs->clear();
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
        ASSERT_EQ(gDataFileName, file);
        // The watchdog and the supervision are left out: the clock is moved by hand.
        form->Timer2->setEnabled(false);
        form->LinkWatch->setEnabled(false);
        // One reading a second: the clock moves on before the first record and after each one.
        Clock::advanceMs(1000);
        QObject::connect(form->TDataCom1, &TDataCom::DataReady, form.get(), [this] {
            ++delivered;
            Clock::advanceMs(1000);
        });
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("line_sim.py"), {QStringLiteral("--family"), QStringLiteral("formatted")}));
    }

    // Reading k sent and taken: the window has processed it and shows its time.
    void send(int k)
    {
        pty.simCommand(recordCommand(k));
        ASSERT_TRUE(Wait::Until([&] { return delivered >= k; }, 10000)) << "reading " << k;
        EXPECT_EQ(form->panel(4)->text(), vb::TimeText(timeOf(k))) << "the status time of reading " << k;
    }
    double timeOf(int k) const { return start + k / 86400.0; }
    db::Connection &recorder() { return *dbase::State().m_MainCon; }

    const double start = vb::DateSerial(2026, 12, 17) + vb::TimeSerial(6, 0, 0);
    QString file;
    int delivered = 0;
};

TEST_F(FullDiskWindowTest, NoReadingIsLostWhileTheFileIsFullAndEachRowKeepsItsTime)
{
    int k = 1;
    for (; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));

    // The file may grow no more.
    const qlonglong pages = recorder().scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    recorder().exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    QLabel *waiting = form->rowsWaitingPanel();
    int firstWaiting = 0;
    for (; k <= 40 && firstWaiting == 0; ++k) {
        ASSERT_NO_FATAL_FAILURE(send(k));
        if (!waiting->isHidden())
            firstWaiting = k;
    }
    ASSERT_GT(firstWaiting, 0) << "the file never filled up";
    // Eight readings more while it is full: each taken and shown, one line counting them.
    const QString why = getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(QStorageInfo(folder.path()).rootPath());
    for (const int last = k + 8; k < last; ++k) {
        ASSERT_NO_FATAL_FAILURE(send(k));
        EXPECT_EQ(waiting->text(), getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374)
                                       .arg(QString::number(k - firstWaiting + 1), file, why));
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    // Room again: the next reading takes every one that waited in with it.
    recorder().exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    ASSERT_NO_FATAL_FAILURE(send(k));
    EXPECT_TRUE(waiting->isHidden());
    form->mnuAcquireStop_Click();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    int row = 0;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
        ++row;
        EXPECT_EQ(rs.value(QStringLiteral("Date")).toString(), dbase::StoredDate(timeOf(row))) << "row " << row;
        EXPECT_EQ(rs.value(QStringLiteral("Time")).toString(), dbase::StoredTime(timeOf(row))) << "row " << row;
        for (int j = 1; j <= kParameters; ++j)
            EXPECT_FLOAT_EQ(float(rs.value(QStringLiteral("P%1").arg(j)).toDouble()), float(valueOf(row, j))) << "row " << row << " P" << j;
    }
    EXPECT_EQ(row, k) << "a row for every reading";
}
