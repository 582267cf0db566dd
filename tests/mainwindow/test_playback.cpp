// Playing a data file back: opening it, the speed bar, and the rows drawn tick by tick into real
// graph windows. Ticks are driven by hand.

#include "acquisition/livesurvey.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/hooks.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "playbackfixture.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <cmath>
#include <limits>
#include <map>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

double at(int y, int mo, int d, int h, int mi, int s) { return vb::DateSerial(y, mo, d) + vb::TimeSerial(h, mi, s); }

// Rows one second apart from 10:00:00 on 2 Nov 2023, the values given per row.
std::vector<Row> rowsEverySecond(const std::vector<QVariantList> &values)
{
    std::vector<Row> rows;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double t = at(2023, 11, 2, 10, 0, 0) + double(k) / 86400.0;
        rows.push_back({vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::TimeText(t), values[k]});
    }
    return rows;
}

} // namespace

class PlaybackTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        gPlaybackSpeed = 1;
    }

    // Two parameters on slots 1 and 2.
    QString twoParameterFile(const std::vector<Row> &rows)
    {
        return makeFile(QStringLiteral("played.mdb"), {{QStringLiteral("Depth"), 1}, {QStringLiteral("Speed"), 2}}, rows);
    }

    void openAndStart(const QString &path)
    {
        open(path);
        ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
        ASSERT_TRUE(boxes().empty());
        dialogs->clear();
    }
    void tick() { form->Timer3_Timer(); }
    QString shownDate() const { return form->panel(3)->text(); }
    QString shownTime() const { return form->panel(4)->text(); }
    // The row the played rows stand on now.
    QString currentRowTime() const { return dbase::State().m_MainRecSet->rows().value(QStringLiteral("Time")).toString(); }
    GraphFormNew *window(int slot) const { return gGraphForms[slot].data(); }
    // The message boxes shown, the file and choice dialogs left out.
    std::vector<ShownDialog> boxes() const
    {
        std::vector<ShownDialog> out;
        for (const auto &shown : dialogs->shown())
            if (shown.kind == QLatin1String("msgbox"))
                out.push_back(shown);
        return out;
    }
    void expectNoBox()
    {
        for (const auto &shown : boxes())
            ADD_FAILURE() << shown.title.toStdString() << ": " << shown.prompt.toStdString();
        dialogs->clear();
    }
    // What the user sees once the window is on the screen and its toolbar laid out.
    bool speedBoxShown()
    {
        // Wide enough for every toolbar button: none goes into the overflow menu.
        form->resize(1600, 900);
        form->show();
        EXPECT_TRUE(WaitLaidOut(*form));
        QCoreApplication::processEvents();
        return form->Picture1->isVisible();
    }
};

TEST_F(PlaybackTest, RefusedWhileAcquiring)
{
    form->ChangeCurrentStatus(Text(AcquiringData));
    gDataFileName = QStringLiteral("recording.mdb");
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
    ASSERT_EQ(dialogs->shown().size(), 1u) << "no file dialog";
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Unable to Playback while Acquiring Data"));
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Playback"));
    EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_EQ(gDataFileName, QStringLiteral("recording.mdb"));
    EXPECT_FALSE(dbase::State().bAtPlayBack);
}

TEST_F(PlaybackTest, CancelledDialogLeavesReadyWithNoFileName)
{
    gDataFileName = QStringLiteral("earlier.mdb");
    gLastDir = config->path();
    dialogs->answerOpen(QString());
    form->Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].kind, QStringLiteral("open"));
    dialogs->clear();
    expectNoBox();
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    EXPECT_TRUE(gDataFileName.isEmpty());
    EXPECT_FALSE(dbase::State().bAtPlayBack);
    EXPECT_FALSE(speedBoxShown());
}

// A file that is not a data file is said once, in the user's words, with only OK: no Retry could
// mend it. The state, the current file and the file itself stay as they were.
TEST_F(PlaybackTest, AFileThatIsNotADataFileIsSaidOnceAndChangesNothing)
{
    const auto sqliteFile = [&](const QString &name, const QString &sql) {
        const QString path = QDir(config->path()).filePath(name);
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        con.execute(sql);
        return path;
    };
    struct Case {
        const char *what;
        std::function<QString()> make;
        QString why; // the reason given after the file's name
    };
    const std::vector<Case> cases = {
        {"no logData table", [&] { return makeFile(QStringLiteral("nolog.mdb"), {{QStringLiteral("Depth"), 1}}, {}, false); },
         QStringLiteral("The database has no table logData")},
        {"not a database", [&] {
             const QString path = QDir(config->path()).filePath(QStringLiteral("notes.mdb"));
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("these are notes, not a data file\n");
             return path;
         }, QStringLiteral("it is not a database file")},
        {"the translation database", [&] {
             const QString path = QDir(config->path()).filePath(kMessageDatabase);
             EXPECT_TRUE(QFile::copy(qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/') + kMessageDatabase, path));
             return path;
         }, QStringLiteral("The database has no table logData")},
        {"another program's database", [&] { return sqliteFile(QStringLiteral("contacts.mdb"), QStringLiteral("CREATE TABLE people(name TEXT)")); },
         QStringLiteral("The database has no table logData")},
        {"a logData table without Time", [&] {
             return sqliteFile(QStringLiteral("halfway.mdb"), QStringLiteral("CREATE TABLE logData(ID INTEGER, Date TEXT, Depth REAL)"));
         }, QStringLiteral("The table logData has no column Time")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        form->ChangeCurrentStatus(Text(Ready));
        form->panel(2)->setText(QStringLiteral("Current File: earlier.mdb"));
        gDataFileName = QStringLiteral("earlier.mdb");
        const QString path = c.make();
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        dialogs->answerOpen(path);
        dialogs->answerMsgBox(Dialogs::vbOK);
        form->Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].title, QStringLiteral("Open playback file ... error"));
        EXPECT_EQ(boxes()[0].prompt, QStringLiteral("The file is not a KORA data file: ") + path + QStringLiteral(" (") + c.why + u')');
        EXPECT_EQ(boxes()[0].buttons & 7, Dialogs::vbOKOnly);
        EXPECT_EQ(gCurrentStatus, Text(Ready));
        EXPECT_EQ(gDataFileName, QStringLiteral("earlier.mdb"));
        EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: earlier.mdb"));
        EXPECT_FALSE(dbase::State().bAtPlayBack);
        EXPECT_FALSE(speedBoxShown());
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before);
        dialogs->clear();
    }
}

// A file named from outside (the command line, a file manager) opens as the PlayBack command
// opens the file it is given, with no file dialog; a name that is no data file, or no file, is
// said in one box and changes nothing.
TEST_F(PlaybackTest, AFileNamedFromOutsideOpensWithoutTheDialogOrIsSaidOnce)
{
    const QString data = twoParameterFile({{"2023-11-02", "10:00:00", {1.0, 2.0}}, {"2023-11-02", "10:00:01", {3.0, 4.0}}});
    const QString notes = QDir(config->path()).filePath(QStringLiteral("notes.mdb"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are notes, not a data file\n");
    }
    const QString gone = QDir(config->path()).filePath(QStringLiteral("gone.mdb"));
    struct Case {
        QString path;
        QString box; // empty: opened
    };
    const std::vector<Case> cases = {
        {notes, QStringLiteral("The file is not a KORA data file: ") + notes + QStringLiteral(" (it is not a database file)")},
        {gone, QStringLiteral("File not found: ") + gone},
        {data, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        form->panel(2)->setText(QStringLiteral("Current File: earlier.mdb"));
        gDataFileName = QStringLiteral("earlier.mdb");
        if (c.box.isEmpty())
            dialogs->answerModal([](QDialog &d) {
                dynamic_cast<dbase::frmIncParams &>(d).cmdClose->click();
                return int(QDialog::Accepted);
            });
        else
            dialogs->answerMsgBox(Dialogs::vbOK);
        form->PlayBackFile(c.path);
        EXPECT_TRUE(dialogs->allAnswered());
        if (!c.box.isEmpty()) {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].title, QStringLiteral("Open playback file ... error"));
            EXPECT_EQ(boxes()[0].prompt, c.box);
            EXPECT_EQ(gCurrentStatus, Text(Ready));
            EXPECT_EQ(gDataFileName, QStringLiteral("earlier.mdb"));
            EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: earlier.mdb"));
            EXPECT_FALSE(dbase::State().bAtPlayBack);
        } else {
            expectNoBox();
            EXPECT_EQ(gCurrentStatus, Text(ReadyToPlayback));
            EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: ") + data);
            EXPECT_EQ(gDataFileName, data);
            EXPECT_TRUE(dbase::State().bAtPlayBack);
        }
        for (const auto &shown : dialogs->shown())
            EXPECT_NE(shown.kind, QStringLiteral("open")) << "no file dialog";
        dialogs->clear();
    }
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(PlaybackTest, OpenPreparesGraphsTimingAndControls)
{
    gPlaybackParameters[2].Gain = 3; // from the playback before
    const QString path = twoParameterFile({{"2023-11-02", "23:59:41", {1.0, 2.0}}, {"2023-11-02", "23:59:44", {3.0, 4.0}}});
    open(path);
    expectNoBox();
    EXPECT_EQ(gCurrentStatus, Text(ReadyToPlayback));
    EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: ") + path);
    EXPECT_TRUE(dbase::State().bAtPlayBack);
    EXPECT_TRUE(form->SaveData);
    EXPECT_FALSE(gLiveMode);
    EXPECT_EQ(gFileParameterCount, 2);
    EXPECT_EQ(gDisplayParameterCount, 2);
    EXPECT_EQ(gNumberOfParameters, 2);
    const double first = at(2023, 11, 2, 23, 59, 41);
    for (double t : {gFileStartTime, gLastRecordTime, gNextScrollTime, gGraphStartTime})
        EXPECT_NEAR(t, first, 1e-9);
    EXPECT_EQ(gSampleSeconds, 3);
    EXPECT_DOUBLE_EQ(gSampleDays, 3.0 / 86400);
    for (int s : {1, 2}) {
        ASSERT_NE(window(s), nullptr) << s;
        EXPECT_TRUE(window(s)->Loaded()) << s;
    }
    EXPECT_EQ(gPlaybackParameters[1].name, QStringLiteral("Depth")) << "the choice goes back into the playback table";
    EXPECT_EQ(gDisplayParameters[2].Gain, 3) << "fields the file does not carry come from the playback before";
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_EQ(form->Timer3->Interval(), 1000);
    EXPECT_FALSE(gStopPlayback);
    EXPECT_TRUE(speedBoxShown());
    EXPECT_TRUE(form->button(QStringLiteral("Pause"))->isVisible());
    EXPECT_TRUE(form->button(QStringLiteral("Stop"))->isVisible());
    EXPECT_FALSE(form->button(QStringLiteral("RecordToDB"))->isVisible());
}

// While a file plays, the count of parameters in use is the file's: the serial port settings show
// and store the settings' own count, and the file's stays in use until Stop puts the live one
// back. Before, the file's count went into the settings, and the next start had the file's
// parameters, one of three here.
TEST_F(PlaybackTest, APlayedFilesParameterCountNeverGoesIntoTheSettings)
{
    gNumberOfParameters = 3;
    General::SaveParameterCount();
    SettingsStore::Flush();
    open(makeFile(QStringLiteral("one.mdb"), {{QStringLiteral("Depth"), 1}}, {{"2023-11-02", "10:00:00", {1.0}}, {"2023-11-02", "10:00:01", {2.0}}}));
    ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
    ASSERT_EQ(gNumberOfParameters, 1);
    dialogs->clear();
    for (const int answer : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        SCOPED_TRACE(answer == QDialog::Accepted ? "O.K." : "Cancel");
        QString shown;
        dialogs->answerMsgBox(Dialogs::vbOK); // the serial ports found on this computer
        dialogs->answerModal([&](QDialog &d) {
            shown = d.findChild<QLineEdit *>(QStringLiteral("Text1"))->text();
            return answer;
        });
        form->mnuEditSerialPort_Click();
        EXPECT_EQ(shown, QStringLiteral("3")) << "the serial port settings show the settings' count";
        SettingsStore::Reset();
        EXPECT_EQ(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")),
                  QStringLiteral("3"));
        EXPECT_EQ(gNumberOfParameters, 1) << "the file plays on with its own count";
    }
    form->mnuAcquireStop_Click();
    EXPECT_EQ(gNumberOfParameters, 3);
}

// The interval is measured from the first two rows: 1 to 10 s as measured, anything else 1 s.
TEST_F(PlaybackTest, IntervalFromTheFirstTwoRows)
{
    const struct {
        const char *second;
        double seconds;
    } cases[] = {{"10:00:01", 1}, {"10:00:10", 10}, {"10:00:11", 1}, {"10:00:00", 1}, {"09:59:59", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        form->mnuAcquireStop_Click();
        const QString path = twoParameterFile({{"2023-11-02", "10:00:00", {1.0, 2.0}}, {"2023-11-02", c.second, {1.0, 2.0}}});
        open(path);
        expectNoBox();
        EXPECT_EQ(gSampleSeconds, c.seconds);
        EXPECT_DOUBLE_EQ(gDataIntervalDays, c.seconds / 86400);
        EXPECT_DOUBLE_EQ(gSampleDays, gDataIntervalDays);
        form->mnuAcquireStop_Click();
        QFile::remove(path);
    }
}

// A single row has no second one to measure against: the box, and Retry sets up with 1 s.
TEST_F(PlaybackTest, ASingleRowFileAsksThenPlaysAtOneSecond)
{
    const QString path = twoParameterFile({{"2023-11-02", "10:00:05", {1.0, 2.0}}});
    open(path, {Dialogs::vbRetry});
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, form->windowTitle() + QStringLiteral(" - InitialisePlayback"));
    dialogs->clear();
    EXPECT_EQ(gCurrentStatus, Text(ReadyToPlayback));
    EXPECT_EQ(gSampleSeconds, 1);
    EXPECT_NEAR(gFileStartTime, at(2023, 11, 2, 10, 0, 5), 1e-9);
}

TEST_F(PlaybackTest, SpeedBarSetsLabelAndPeriod)
{
    open(twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}})));
    expectNoBox();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Playback Speed  1:1")) << "the bar stood at the speed: no change event";

    const struct {
        int speed, ms;
    } table[] = {{2, 500}, {1, 1000}, {3, 333}, {6, 167}, {7, 143}, {9, 111}, {10, 100},
                 {16, 62}, {25, 40},  {50, 20}, {80, 12}, {100, 10}, {5, 200}};
    for (const auto &row : table) {
        form->HScroll1->setValue(row.speed);
        EXPECT_EQ(gPlaybackSpeed, row.speed);
        EXPECT_EQ(form->Timer3->Interval(), row.ms) << row.speed;
        EXPECT_EQ(form->Label1->text(), QStringLiteral("Playback Speed %1:1").arg(row.speed));
    }

    // While playing the new period applies at once and the timer keeps running.
    form->mnuAcquireStart_Click();
    form->HScroll1->setValue(80);
    EXPECT_TRUE(form->Timer3->Enabled());
    EXPECT_TRUE(form->Timer3->isTicking());
    EXPECT_EQ(form->Timer3->Interval(), 12);
    expectNoBox();
}

// The next file opens at the stored speed; a stored speed outside the bar's range is brought to its nearest end.
TEST_F(PlaybackTest, OpeningShowsTheStoredSpeed)
{
    const struct {
        int stored, speed, ms;
        const char *label;
    } cases[] = {{5, 5, 200, "Playback Speed 5:1"}, {0, 1, 1000, "Playback Speed  1:1"}, {250, 100, 10, "Playback Speed 100:1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        form->mnuAcquireStop_Click();
        form->HScroll1->setValue(1);
        gPlaybackSpeed = std::int16_t(c.stored);
        const QString path = twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}}));
        open(path);
        expectNoBox();
        EXPECT_EQ(gPlaybackSpeed, c.speed);
        EXPECT_EQ(form->HScroll1->value(), c.speed);
        EXPECT_EQ(form->Timer3->Interval(), c.ms);
        EXPECT_EQ(form->Label1->text(), QString::fromUtf8(c.label));
        form->mnuAcquireStop_Click();
        QFile::remove(path);
    }
}

TEST_F(PlaybackTest, EachTickDrawsOneRowAndShowsItsDateAndTime)
{
    gPlaybackParameters[1].Gain = 2;
    gPlaybackParameters[1].Offset = 1;
    gPlaybackParameters[2].Gain = 1;
    openAndStart(twoParameterFile({{"2023-11-02", "23:59:59", {10.0, 20.0}},
                                   {"2023-11-03", "00:00:00", {11.0, 21.0}},
                                   {"2023-11-03", "00:00:01", {12.0, 22.0}}}));
    const struct {
        const char *date, *time;
        float depth, speed;
    } rows[] = {{"02-Nov-2023", "23:59:59", 21, 20}, {"03-Nov-2023", "00:00:00", 23, 21}, {"03-Nov-2023", "00:00:01", 25, 22}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.time);
        tick();
        expectNoBox();
        EXPECT_EQ(shownDate(), QString::fromLatin1(r.date));
        EXPECT_EQ(shownTime(), QString::fromLatin1(r.time));
        EXPECT_FLOAT_EQ(gValues[1], r.depth);
        EXPECT_FLOAT_EQ(gValues[2], r.speed);
        EXPECT_NEAR(gLastRecordTime, gReadingTime, 1e-12);
        // Each window shows its curve's value.
        EXPECT_EQ(window(1)->Label2[0]->text(), vb::Format(r.depth, QStringLiteral("#0.00")));
        EXPECT_EQ(window(2)->Label2[0]->text(), vb::Format(r.speed, QStringLiteral("#0.00")));
    }
    // The rows are done: the next tick says so and stops the timer; the state waits for Stop.
    dialogs->answerMsgBox(Dialogs::vbOK);
    tick();
    ASSERT_EQ(dialogs->messages(), QStringList{QStringLiteral("End of playback")});
    dialogs->clear();
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_EQ(gCurrentStatus, Text(PlayingBack));
    EXPECT_FALSE(dbase::State().m_MainRecSet->isOpen());
    EXPECT_TRUE(form->ply);
}

// A row further on than the end of the section is drawn again at each tick while the pages move
// on one section at a time, until the row lies inside the current section.
TEST_F(PlaybackTest, AGapRepeatsTheRowOneSectionPerTick)
{
    // Sections of 120 one-second intervals; the third row comes seven and a half minutes later.
    gPixelsLength = QStringLiteral("120");
    openAndStart(twoParameterFile({{"2023-11-02", "10:00:00", {1.0, 2.0}},
                                   {"2023-11-02", "10:00:01", {1.0, 2.0}},
                                   {"2023-11-02", "10:07:30", {5.0, 6.0}},
                                   {"2023-11-02", "10:07:31", {7.0, 8.0}}}));
    const double section = 120.0 / 86400;
    tick();
    tick();
    EXPECT_NEAR(gNextScrollTime, at(2023, 11, 2, 10, 2, 0), 1e-9);
    // 10:07:30 is drawn as the sections from 10:02, 10:04 and 10:06 begin; inside the last it moves on.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        tick();
        EXPECT_EQ(shownTime(), QStringLiteral("10:07:30"));
        EXPECT_EQ(currentRowTime(), k < 3 ? QStringLiteral("10:07:30") : QStringLiteral("10:07:31"));
        EXPECT_NEAR(gNextScrollTime, at(2023, 11, 2, 10, 2, 0) + k * section, 1e-9);
        EXPECT_EQ(gGraphStartTime, GraphWindows::FormUpdatedTime(gGraphFormIndex[1]));
    }
    tick();
    EXPECT_EQ(shownTime(), QStringLiteral("10:07:31"));
    EXPECT_FLOAT_EQ(gValues[1], 7);
    expectNoBox();
}

// The drawn value is the mean of the last ten scaled values; the history is the live one and is
// not emptied when playback starts.
TEST_F(PlaybackTest, SmoothingOfTenAveragesTheLastTenValues)
{
    gSmoothValue[1] = 10;
    gSmoothValue[2] = 1;
    std::vector<QVariantList> values;
    for (int k = 1; k <= 14; ++k)
        values.push_back({10.0 * k, 1.0 * k});
    openAndStart(twoParameterFile(rowsEverySecond(values)));
    // Earlier readings left 50 in the history.
    for (int k = 1; k <= 10; ++k)
        gSmoothBuffer(1, k) = 50;
    std::vector<double> seen(10, 50.0);
    for (int k = 1; k <= 14; ++k) {
        SCOPED_TRACE(k);
        tick();
        seen.push_back(10.0 * k);
        double sum = 0;
        for (std::size_t j = seen.size() - 10; j < seen.size(); ++j)
            sum += seen[j];
        EXPECT_FLOAT_EQ(gValues[1], float(sum / 10));
        EXPECT_FLOAT_EQ(gValues[2], float(k)) << "a count of 1 draws the value itself";
    }
    EXPECT_FLOAT_EQ(gValues[1], 95);
    expectNoBox();
}

// Formula parameters added while the file is open follow its parameters in the display table.
TEST_F(PlaybackTest, FormulaParametersAreWorkedOutFromTheRow)
{
    open(twoParameterFile(rowsEverySecond({{10.0, 2.0}, {20.0, 4.0}})));
    expectNoBox();
    const struct {
        const char *formula;
        bool visible;
        float before, after;
    } formulas[] = {
        {"{depth}*2+{speed}", true, -1, 44},
        {"{nope}+1", true, 7, 7},     // names no displayed parameter: keeps its value, no message
        {"{depth}*100", false, 3, 3}, // hidden: not worked out
        {"Linked Parameter", true, 0, 12.5},
    };
    const int n = int(std::size(formulas));
    gNumberOfFormulae = std::int16_t(n);
    gFormulae.ReDim(0, n);
    gFormulaParameters.ReDim(0, n);
    for (int k = 1; k <= n; ++k) {
        gFormulae[k] = QString::fromLatin1(formulas[k - 1].formula);
        ParameterDefinition &d = gDisplayParameters[2 + k];
        d = ParameterDefinition();
        d.name = QStringLiteral("F%1").arg(k);
        d.max = 100;
        d.format = QStringLiteral("#0.00");
        d.GraphVisible = formulas[k - 1].visible;
        d.FormIndex = 3;
        gValues[2 + k] = formulas[k - 1].before;
    }
    gDisplayParameterCount = std::int16_t(2 + n);
    General::GroupGraphParameters(gDisplayParameterCount);
    General::RebuildGraphForms();
    form->mnuAcquireStart_Click();
    // The linked value is the number its window shows for it.
    ASSERT_NE(window(3), nullptr);
    GraphWindows::WriteValuesToLabels(3, 2 + n, 12.5);
    tick();
    tick();
    expectNoBox();
    for (int k = 1; k <= n; ++k)
        EXPECT_FLOAT_EQ(gValues[2 + k], formulas[k - 1].after) << formulas[k - 1].formula;
}

// A formula that fails at a played row has no value there, which the status bar says once; the
// playback goes on without a box.
TEST_F(PlaybackTest, AFormulaThatFailsAtARowHasNoValueSaidOnce)
{
    open(twoParameterFile(rowsEverySecond({{10.0, 2.0}, {20.0, 4.0}, {30.0, 6.0}})));
    expectNoBox();
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("{depth}/({speed}-{speed})");
    ParameterDefinition &d = gDisplayParameters[3];
    d = ParameterDefinition();
    d.name = QStringLiteral("F1");
    d.max = 100;
    d.format = QStringLiteral("#0.00");
    d.GraphVisible = true;
    d.FormIndex = 3;
    gDisplayParameterCount = 3;
    General::GroupGraphParameters(gDisplayParameterCount);
    General::RebuildGraphForms();
    form->mnuAcquireStart_Click();
    tick();
    expectNoBox();
    EXPECT_TRUE(std::isnan(gValues[3]));
    EXPECT_EQ(form->panel(1)->text(), QStringLiteral("F1 has no value: its formula {depth}/({speed}-{speed}) gives \"Division by zero\"."));
    form->panel(1)->setText(QStringLiteral("-"));
    tick();
    tick();
    expectNoBox();
    EXPECT_TRUE(std::isnan(gValues[3]));
    EXPECT_EQ(form->panel(1)->text(), QStringLiteral("-")) << "said once";
}

// -999.25 stored in a played file (another program's NULL value) is no value, as NULL is: the
// parameter has none for that row, the rest of the row goes on, and no box.
TEST_F(PlaybackTest, AStoredNullValuePlaysAsNoValue)
{
    const QString path = twoParameterFile(rowsEverySecond({{10.0, 2.0}, {-999.25, 4.0}, {30.0, -999.25}, {-999.2, 8.0}}));
    openAndStart(path);
    tick();
    EXPECT_FLOAT_EQ(gValues[1], 10);
    tick();
    EXPECT_TRUE(std::isnan(gValues[1])) << gValues[1];
    EXPECT_FLOAT_EQ(gValues[2], 4);
    tick();
    EXPECT_FLOAT_EQ(gValues[1], 30);
    EXPECT_TRUE(std::isnan(gValues[2])) << gValues[2];
    tick();
    EXPECT_FLOAT_EQ(gValues[1], -999.2f);
    expectNoBox();
}

// A field holding a text that is no number (a broken file) stops at the error box: Retry draws the
// parameter's previous value, Cancel stops the playback at the next tick.
TEST_F(PlaybackTest, ATextThatIsNoNumberAsksRetryOrCancel)
{
    for (int answer : {int(Dialogs::vbRetry), int(Dialogs::vbCancel)}) {
        SCOPED_TRACE(answer);
        form->mnuAcquireStop_Click();
        gStopPlayback = false;
        const QString path = twoParameterFile(rowsEverySecond({{10.0, 2.0}, {QStringLiteral("12x"), 4.0}, {30.0, 6.0}}));
        openAndStart(path);
        tick();
        dialogs->answerMsgBox(answer);
        tick();
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].title, QStringLiteral("Playback ... error"));
        dialogs->clear();
        if (answer == Dialogs::vbRetry) {
            EXPECT_FLOAT_EQ(gValues[1], 10) << "the previous value, drawn again";
            EXPECT_FLOAT_EQ(gValues[2], 4) << "the rest of the row goes on";
            tick();
            EXPECT_FLOAT_EQ(gValues[1], 30);
            EXPECT_TRUE(form->Timer3->Enabled());
        } else {
            EXPECT_TRUE(gStopPlayback);
            dialogs->answerMsgBox(Dialogs::vbOK);
            tick();
            EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("Playback is Stopped")});
            dialogs->clear();
            EXPECT_FALSE(form->Timer3->Enabled());
        }
        form->mnuAcquireStop_Click();
        QFile::remove(path);
    }
}

// Stop closes the graph windows at once and the next tick says the playback is stopped; a Stop
// when the rows are just done gives the end-of-playback message instead.
TEST_F(PlaybackTest, StopAndEndOfFileGiveTheirOwnMessages)
{
    const struct {
        int ticksBeforeStop;
        const char *message;
    } cases[] = {{1, "Playback is Stopped"}, {2, "End of playback"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const QString path = twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}}));
        openAndStart(path);
        for (int k = 0; k < c.ticksBeforeStop; ++k)
            tick();
        form->mnuAcquireStop_Click();
        EXPECT_EQ(gCurrentStatus, Text(Ready));
        for (int s = 1; s <= kMaxGraphSlots; ++s)
            EXPECT_EQ(gGraphFormLoaded[s], 0) << s;
        EXPECT_TRUE(form->Timer3->Enabled()) << "the next tick ends the playback";
        dialogs->answerMsgBox(Dialogs::vbOK);
        tick();
        EXPECT_EQ(dialogs->messages(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(dialogs->shown()[0].title, Dialogs::appTitle());
        dialogs->clear();
        EXPECT_FALSE(form->Timer3->Enabled());
        EXPECT_FALSE(gStopPlayback);
        // Let go of at Stop: nothing of the program holds the played file.
        EXPECT_FALSE(dbase::State().m_MainRecSet);
        EXPECT_FALSE(dbase::State().m_MainCon);
        QFile::remove(path);
    }
}

// Stop given while a tick lets events run: the tick draws nothing more, the played file is let go,
// and the next tick stops.
TEST_F(PlaybackTest, StopFromInsideATickEndsItThere)
{
    openAndStart(twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}})));
    tick();
    const double lastBefore = gLastRecordTime;
    QTimer::singleShot(0, form.get(), [this] { form->mnuAcquireStop_Click(); });
    tick();
    EXPECT_EQ(gCurrentStatus, Text(Ready));
    EXPECT_FALSE(dbase::State().m_MainRecSet) << "the played file is let go at Stop";
    EXPECT_EQ(gLastRecordTime, lastBefore) << "nothing more was drawn";
    EXPECT_EQ(window(1), nullptr);
    expectNoBox();
    dialogs->answerMsgBox(Dialogs::vbOK);
    tick();
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("Playback is Stopped")});
    dialogs->clear();
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_FALSE(form->ply);
}

// A tick raised while another lets events run is skipped: every row is drawn once, in order.
TEST_F(PlaybackTest, NoTickStartsWhileOneRuns)
{
    openAndStart(twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}})));
    QTimer::singleShot(0, form.get(), [this] { tick(); });
    tick();
    EXPECT_EQ(shownTime(), QStringLiteral("10:00:00"));
    EXPECT_EQ(currentRowTime(), QStringLiteral("10:00:01"));
    tick();
    EXPECT_EQ(shownTime(), QStringLiteral("10:00:01"));
    EXPECT_FLOAT_EQ(gValues[1], 3);
    expectNoBox();
}

// The live survey sees the row the rows stand on after the move: the next one.
TEST_F(PlaybackTest, TheLiveSurveyReadsTheNextRow)
{
    QStringList seen;
    CTCALC::Hooks h;
    h.recordLiveSurveyStation = [&] {
        const auto &table = dbase::State().m_MainRecSet;
        seen << (table->rows().eof() ? QStringLiteral("end") : table->rows().value(QStringLiteral("Time")).toString());
    };
    CTCALC::Install(std::move(h));
    openAndStart(twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}})));
    gLiveSurveyOn = true;
    tick();
    tick();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("10:00:01"), QStringLiteral("end")}));
    expectNoBox();
}

// A file that cannot be prepared for playback (no row, or a first row whose date cannot be read)
// or whose preparation is cancelled leaves the window in "Ready" after its one message, whatever
// the answer: the playback controls stay hidden, the live parameter count comes back and another
// file then opens.
TEST_F(PlaybackTest, AFileThatCannotBePreparedReturnsToReady)
{
    const QString caption = form->windowTitle() + QStringLiteral(" - InitialisePlayback");
    const struct {
        const char *what;
        std::vector<Row> rows;
        int answer;
        const char *title; // empty: the preparation's own box
        const char *text;
    } cases[] = {
        {"no row, Retry", {}, Dialogs::vbRetry, "Open playback file ... error", "The data file holds no readings to play back: "},
        {"no row, Cancel", {}, Dialogs::vbCancel, "Open playback file ... error", "The data file holds no readings to play back: "},
        {"unreadable first date, Retry", {{"2023-13-45", "10:00:00", {1.0, 2.0}}, {"2023-11-02", "10:00:01", {1.0, 2.0}}},
         Dialogs::vbRetry, "", "Type mismatch"},
        {"unreadable first date, Cancel", {{"2023-13-45", "10:00:00", {1.0, 2.0}}, {"2023-11-02", "10:00:01", {1.0, 2.0}}},
         Dialogs::vbCancel, "", "Type mismatch"},
        {"a single row, Cancel", {{"2023-11-02", "10:00:05", {1.0, 2.0}}}, Dialogs::vbCancel, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        form->mnuAcquireStop_Click();
        gNumberOfParameters = 5;
        gDisplayParameterCount = 6;
        const QString path = twoParameterFile(c.rows);
        open(path, {c.answer});
        ASSERT_EQ(boxes().size(), 1u);
        const ShownDialog box = boxes()[0];
        EXPECT_EQ(box.title, *c.title ? QString::fromLatin1(c.title) : caption);
        EXPECT_EQ(box.buttons & 7, Dialogs::vbRetryCancel);
        if (*c.text) {
            EXPECT_TRUE(box.prompt.startsWith(QString::fromLatin1(c.text))) << box.prompt.toStdString();
        }
        if (QString::fromLatin1(c.text).startsWith(QLatin1String("The data file"))) {
            EXPECT_EQ(box.prompt, QString::fromLatin1(c.text) + path);
        }
        dialogs->clear();
        EXPECT_EQ(gCurrentStatus, Text(Ready));
        EXPECT_FALSE(speedBoxShown());
        EXPECT_FALSE(form->button(QStringLiteral("Pause"))->isVisible());
        EXPECT_FALSE(form->SaveData);
        EXPECT_EQ(gNumberOfParameters, 5);
        EXPECT_EQ(gDisplayParameterCount, 6);

        // Start has nothing to start; a good file opens at once.
        form->mnuAcquireStart_Click();
        EXPECT_EQ(gCurrentStatus, Text(Ready));
        const QString good = makeFile(QStringLiteral("good.mdb"), {{QStringLiteral("Depth"), 1}}, rowsEverySecond({{1.0}, {2.0}}));
        open(good);
        expectNoBox();
        EXPECT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        form->mnuAcquireStop_Click();
        EXPECT_EQ(gNumberOfParameters, 5);
        QFile::remove(path);
        QFile::remove(good);
    }
}

// The speed box is on the toolbar only while a file is open for playback: not at start-up, not
// while acquiring, not after Stop.
TEST_F(PlaybackTest, TheSpeedBoxShowsOnlyWithAFileToPlay)
{
    EXPECT_FALSE(speedBoxShown()) << "at start-up";
    open(twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}})));
    expectNoBox();
    EXPECT_TRUE(speedBoxShown()) << "ready to play";
    EXPECT_TRUE(form->Toolbar1->rect().contains(form->Picture1->geometry()));
    form->mnuAcquireStart_Click();
    EXPECT_TRUE(speedBoxShown()) << "playing";
    form->mnuAcquireStop_Click();
    EXPECT_FALSE(speedBoxShown()) << "after Stop";

    gProtocol = ProtocolName::ViaDll;
    form->mnuAcquireConnect_Click();
    EXPECT_FALSE(speedBoxShown()) << "ready to acquire";
    form->mnuAcquireStart_Click();
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_FALSE(speedBoxShown()) << "acquiring";
    form->mnuAcquireStop_Click();
    EXPECT_FALSE(speedBoxShown()) << "after Stop";
    expectNoBox();
}

namespace {

struct RecordedRow {
    QString time;
    double p1;
};

// The rows of a recorded file, in their order.
std::vector<RecordedRow> recordedRows(const QString &path)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    std::vector<RecordedRow> out;
    db::Recordset rows = con.query(QStringLiteral("SELECT \"Time\", \"P1\" FROM logData ORDER BY ID"));
    while (rows.next())
        out.push_back({rows.value(0).toString(), rows.value(1).toDouble()});
    return out;
}

} // namespace

// Live readings from the data link recorded into files, and the files played back, in one main
// window with real graph windows. Readings come a second apart on the program's clock.
class LiveAndPlaybackTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        // Pushed records, taken as they come (no parser, no polling).
        gProtocol = ProtocolName::ViaDll;
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r\n");
        gSamplingRate = 1.0 / 86400.0;
        gSensitivityCriterion = 20;
        gPixelsLength = QStringLiteral("120");
        gNumberOfParameters = 2;
        gNumberOfFormulae = 0;
        for (int i = 1; i <= 2; ++i) {
            ParameterDefinition p;
            p.name = QStringLiteral("P%1").arg(i);
            p.max = 1000;
            p.Gain = 1;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = 1;
            p.GraphVisible = true;
            p.loweralarm = QStringLiteral("None");
            p.upperalarm = QStringLiteral("None");
            gParameters[i] = p;
        }
        for (int i = 1; i <= kMaxParameters; ++i) {
            gSmoothValue[i] = 1;
            gPlaybackParameters[i].Gain = 1;
            gPlaybackParameters[i].Offset = 0;
        }
        GraphWindows::Hooks h = HookPoint::Installed<GraphWindows::Hooks>();
        h.enablePrint = [this](int slot) { printEnabled << slot; };
        GraphWindows::Install(std::move(h));
    }

    void connect()
    {
        form->mnuAcquireConnect_Click();
        ASSERT_EQ(gCurrentStatus, Text(ReadyToAcquire));
    }
    // A new data file asks which parameters go into its summary report: closed as it opens.
    void answerSummaryChoice()
    {
        dialogs->answerModal([](QDialog &d) {
            dynamic_cast<dbase::frmIncParamInSum &>(d).cmdClose->click();
            return int(QDialog::Accepted);
        });
    }
    void startRecording(const QString &path)
    {
        form->SaveData = true;
        gRecordFile = path;
        answerSummaryChoice();
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
        ASSERT_EQ(gDataFileName, path);
    }
    // One reading a second after the last: P1 counts the readings, P2 is twice that.
    void feed()
    {
        ++readings;
        Clock::advanceMs(1000);
        QString record = QStringLiteral("10:00:00,%1,%2\r\n").arg(readings).arg(2 * readings);
        form->ProcessDataComRecord(record);
    }
    // Readings until the recording name rolls over (the graphs move to a new start time).
    void feedToRollOver()
    {
        const QString before = gRecordFile;
        for (int n = 0; n < 1000 && gRecordFile == before; ++n)
            feed();
        ASSERT_NE(gRecordFile, before);
    }
    // Pause and Resume, answering what the resume asks.
    void pauseAndResume(bool newFile)
    {
        printEnabled.clear();
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(AcquiringPaused));
        if (newFile)
            answerSummaryChoice();
        form->mnuAcquireStart_Click();
    }
    // Plays the file to its end; the value of P1 drawn at each tick.
    std::vector<double> playBack(const QString &path)
    {
        std::vector<double> drawn;
        open(path);
        expectNoBox();
        EXPECT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        form->mnuAcquireStart_Click();
        dialogs->answerMsgBox(Dialogs::vbOK);
        for (int n = 0; n < 2000 && dialogs->messages().isEmpty(); ++n) {
            tick();
            if (dialogs->messages().isEmpty())
                drawn.push_back(gValues[1]);
        }
        EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("End of playback")});
        dialogs->clear();
        form->mnuAcquireStop_Click();
        return drawn;
    }
    // A folder of its own for the files of a case.
    void newFolder()
    {
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        readings = 0;
        gRecordFileCounter = 0;
    }
    QString file(const QString &name) const { return QDir(folder->path()).filePath(name); }

    std::unique_ptr<QTemporaryDir> folder;
    int readings = 0;
    QList<int> printEnabled;
};

// Pause and Resume after the recording name has rolled over: the resume makes the file of the new
// name and the rows go there, with no message; the status bar names it. Each file plays back its
// own rows, in order, none lost or repeated.
TEST_F(LiveAndPlaybackTest, ResumeAfterARollOverRecordsIntoTheFileOfTheNewName)
{
    const struct {
        const char *what;
        std::vector<bool> pauseAfterRollOver; // per roll-over: paused and resumed after it
        QStringList files; // in the order of their names
    } cases[] = {
        {"a pause after each roll-over", {true, true}, {"well.001.mdb", "well.002.mdb", "well.mdb"}},
        {"a pause after the second roll-over only", {false, true}, {"well.002.mdb", "well.mdb"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        newFolder();
        connect();
        startRecording(file(QStringLiteral("well.mdb")));
        // Where each reading went: rows are written before the name rolls over.
        std::map<QString, std::vector<double>> expected;
        for (bool pause : c.pauseAfterRollOver) {
            const QString receiving = gDataFileName;
            const int before = readings;
            feedToRollOver();
            for (int k = before + 1; k <= readings; ++k)
                expected[QFileInfo(receiving).fileName()].push_back(k);
            expectNoBox();
            if (!pause)
                continue;
            pauseAndResume(!QFileInfo::exists(gRecordFile));
            expectNoBox();
            EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
            EXPECT_EQ(gDataFileName, gRecordFile);
            EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: ") + gRecordFile);
            EXPECT_TRUE(form->button(QStringLiteral("RecordToDB"))->isEnabled()) << "Start went to its end";
            EXPECT_TRUE(printEnabled.contains(1));
        }
        const QString last = gDataFileName;
        for (int n = 0; n < 5; ++n) {
            feed();
            expected[QFileInfo(last).fileName()].push_back(readings);
        }
        form->mnuAcquireStop_Click();
        expectNoBox();

        QStringList made = QDir(folder->path()).entryList({QStringLiteral("well*.mdb")}, QDir::Files, QDir::Name);
        EXPECT_EQ(made.join(QLatin1Char(' ')).toStdString(), c.files.join(QLatin1Char(' ')).toStdString());
        for (const QString &name : c.files) {
            SCOPED_TRACE(name.toStdString());
            std::vector<double> stored;
            for (const RecordedRow &r : recordedRows(file(name)))
                stored.push_back(r.p1);
            EXPECT_EQ(stored, expected[name]);
            EXPECT_EQ(playBack(file(name)), expected[name]);
        }
    }
}

// A recording name typed without an extension: the file is made as name.mdb, which the PlayBack
// dialog's filter lists, and the status bar names the file that receives the rows, after the
// name has rolled over too (rows still go into the open file) and after the resume that moves
// them to the numbered file.
TEST_F(LiveAndPlaybackTest, ANameTypedWithoutAnExtensionRecordsIntoItsMdbFileAsTheStatusBarSays)
{
    newFolder();
    connect();
    const QString run1 = file(QStringLiteral("run1.mdb"));
    const auto shownFile = [&] { return form->panel(2)->text().toStdString(); };
    const auto says = [](const QString &path) { return (QStringLiteral("Current File: ") + path).toStdString(); };
    dialogs->answerSave(file(QStringLiteral("run1")));
    answerSummaryChoice();
    form->button(QStringLiteral("RecordToDB"))->trigger();
    ASSERT_EQ(gCurrentStatus, Text(AcquiringData));
    EXPECT_EQ(gDataFileName, run1);
    EXPECT_EQ(shownFile(), says(run1));
    feed();
    feedToRollOver();
    EXPECT_EQ(shownFile(), says(run1));
    EXPECT_FALSE(QFileInfo::exists(gRecordFile)) << "the numbered name takes rows from the next start";
    pauseAndResume(true);
    const QString next = file(QStringLiteral("run1.001.mdb"));
    EXPECT_EQ(gDataFileName, next);
    EXPECT_EQ(shownFile(), says(next));
    feed();
    form->mnuAcquireStop_Click();
    expectNoBox();
    EXPECT_EQ(QDir(folder->path()).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("run1.001.mdb"), QStringLiteral("run1.mdb")}));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("run1"))));
}

// The file of the new name cannot be made (a folder stands in its place): its error box. Retry
// goes on recording into the file that is open, which the status bar names, with no second box;
// Cancel leaves acquisition paused, and the next Resume makes the file.
TEST_F(LiveAndPlaybackTest, AResumeThatCannotMakeTheNewFileAsksRetryOrCancel)
{
    for (int answer : {int(Dialogs::vbRetry), int(Dialogs::vbCancel)}) {
        SCOPED_TRACE(answer);
        newFolder();
        const QString first = file(QStringLiteral("well.mdb"));
        connect();
        startRecording(first);
        feedToRollOver();
        const int beforePause = readings;
        QDir().mkpath(gRecordFile);
        dialogs->answerMsgBox(answer);
        pauseAndResume(false);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_TRUE(boxes()[0].title.endsWith(QStringLiteral(" - mnuAcquireStart_Click")));
        EXPECT_FALSE(boxes()[0].prompt.contains(getmsg(QStringLiteral("The data file is not open, so no reading is recorded: "), 20900)));
        dialogs->clear();
        EXPECT_EQ(gDataFileName, first);
        if (answer == Dialogs::vbRetry) {
            EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
            EXPECT_EQ(form->panel(2)->text(), QStringLiteral("Current File: ") + first);
            feed();
            expectNoBox();
            EXPECT_EQ(recordedRows(first).size(), std::size_t(beforePause + 1)) << "the open file keeps the rows";
        } else {
            EXPECT_EQ(gCurrentStatus, Text(AcquiringPaused));
            QDir(gRecordFile).removeRecursively();
            answerSummaryChoice();
            form->mnuAcquireStart_Click();
            expectNoBox();
            EXPECT_EQ(gCurrentStatus, Text(AcquiringData));
            EXPECT_EQ(gDataFileName, gRecordFile);
            feed();
            EXPECT_EQ(recordedRows(gRecordFile).size(), 1u);
            EXPECT_EQ(recordedRows(first).size(), std::size_t(beforePause));
        }
        form->mnuAcquireStop_Click();
        expectNoBox();
    }
}

// A played file's parameter count is the live one only while it plays: after Stop the serial
// settings keep the live count, whatever way their dialog is closed, and Connect builds the live
// parameters.
TEST_F(LiveAndPlaybackTest, StopPutsTheLiveParameterCountBack)
{
    std::vector<FileParameter> eight;
    QVariantList values;
    for (int i = 1; i <= 8; ++i) {
        eight.push_back({QStringLiteral("Q%1").arg(i), 1});
        values << double(i);
    }
    const QString path = makeFile(QStringLiteral("eight.mdb"), eight, rowsEverySecond({values, values, values}));
    open(path);
    expectNoBox();
    ASSERT_EQ(gNumberOfParameters, 8);
    form->mnuAcquireStart_Click();
    tick();
    form->mnuAcquireStop_Click();
    EXPECT_EQ(gNumberOfParameters, 2);

    dialogs->allowAnyMsgBox(Dialogs::vbOK); // what the data link says of its port
    dialogs->cancelModal();
    form->mnuEditSerialPort_Click();
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")),
              QStringLiteral("2"));
    dialogs->clear();

    form->mnuAcquireConnect_Click();
    EXPECT_EQ(gDisplayParameterCount, 2);
    EXPECT_EQ(gDisplayParameters[1].name, QStringLiteral("P1"));
    EXPECT_EQ(gDisplayParameters[2].name, QStringLiteral("P2"));
}

// Stop ends the alarms of the readings: a file opened for playback after them shows none.
TEST_F(LiveAndPlaybackTest, NoAlarmIsShownOnceAcquisitionHasStopped)
{
    gParameters[1].loweralarm = QStringLiteral("50");
    connect();
    form->mnuAcquireStart_Click();
    feed();
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    ASSERT_TRUE(form->Command1->isVisible()) << "P1 is below its lower limit";
    ASSERT_TRUE(form->button(QStringLiteral("Alarms"))->isVisible());
    form->mnuAcquireStop_Click();
    open(twoParameterFile(rowsEverySecond({{1.0, 2.0}, {3.0, 4.0}})));
    expectNoBox();
    ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
    ASSERT_TRUE(WaitLaidOut(*form));
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->Command1->isVisible());
    EXPECT_FALSE(form->button(QStringLiteral("Alarms"))->isVisible());
    for (int i = 1; i <= kMaxParameters; ++i)
        EXPECT_FALSE(gAlarmOn[i]) << i;
}

namespace {

// A file recorded through the recording path's own row writer, with a run of readings without a
// value for Depth (NULL cells), played back into one graph window of both curves, in the
// language of the test's parameter.
class PlaybackGapTest : public PlaybackFixture, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        FolderFormTest::SetUp();
        ASSERT_TRUE(UseBuiltLanguage(config->path(), QString::fromLatin1(GetParam())));
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   ProtocolName::SentWhenRequested);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        GraphFormNew::InstallHooks();
        gPlaybackSpeed = 1;
    }
    void TearDown() override
    {
        PlaybackFixture::TearDown();
        LoadQtTranslations(QStringLiteral("English"));
    }

    // Depth 20 for 30 s, no value for 40 s, 80 for 30 s; Speed 50 throughout.
    QString record()
    {
        gNumberOfParameters = 2;
        const struct {
            const char *name;
            std::int32_t color;
        } params[] = {{"Depth", 0xFF}, {"Speed", 0xFF0000}};
        for (int j = 1; j <= 2; ++j) {
            ParameterDefinition &d = gDisplayParameters[j];
            d = ParameterDefinition();
            d.name = QString::fromLatin1(params[j - 1].name);
            d.units = QStringLiteral("m");
            d.max = 100;
            d.format = QStringLiteral("#0.00");
            d.FormIndex = 1;
            d.color = params[j - 1].color;
            d.GraphVisible = true;
            d.Gain = 1;
        }
        const QString path = QDir(config->path()).filePath(QStringLiteral("gap.mdb"));
        dialogs->answerModal([](QDialog &d) {
            d.accept();
            return int(QDialog::Accepted);
        });
        dbase::CreateDataFile(path);
        gDataFileName = path;
        dbase::OpenLogTable();
        for (int k = 0; k < kRows; ++k) {
            Clock::setNow(at(2023, 11, 2, 10, 0, 0) + k / 86400.0);
            gValues[1] = k < 30 ? 20.0f : k < 70 ? std::numeric_limits<float>::quiet_NaN() : 80.0f;
            gValues[2] = 50;
            dbase::AppendLogRow();
        }
        dbase::CloseLogTable();
        dbase::State().m_MainCon.reset();
        dialogs->clear();
        return path;
    }
    static constexpr int kRows = 100;
};

// Pixel rows of an image holding the colour, as runs [first, last].
std::vector<std::pair<int, int>> runsOf(const QImage &img, const QColor &color)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < img.height(); ++y) {
        bool any = false;
        for (int x = 0; x < img.width() && !any; ++x)
            any = img.pixelColor(x, y) == color;
        if (!any)
            continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.push_back({y, y});
    }
    return runs;
}

} // namespace

TEST_P(PlaybackGapTest, ReadingsWithoutAValuePlayBackAsAGapWithoutABox)
{
    const QString path = record();
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        ASSERT_EQ(con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE Depth IS NULL")).toInt(), 40);
    }
    form->resize(1280, 800);
    form->show();
    open(path);
    ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
    form->mnuAcquireStart_Click();
    ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
    dialogs->clear();
    GraphFormNew *w = gGraphForms[1].data();
    ASSERT_NE(w, nullptr);
    w->showMaximized();
    ASSERT_TRUE(WaitLaidOut(*form));
    for (int k = 0; k < kRows; ++k) {
        SCOPED_TRACE(k);
        form->Timer3_Timer();
        // No box for a row without a value: any box fails the test at once.
        ASSERT_TRUE(dialogs->shown().empty()) << dialogs->shown()[0].prompt.toStdString();
        const bool none = k >= 30 && k < 70;
        EXPECT_EQ(std::isnan(gValues[1]), none);
        EXPECT_FLOAT_EQ(gValues[2], 50);
        EXPECT_EQ(w->Label2[0]->text(), none ? QString() : vb::Format(k < 30 ? 20 : 80, QStringLiteral("#0.00")));
        EXPECT_EQ(w->Label2[1]->text(), QStringLiteral("50.00"));
    }
    QCoreApplication::processEvents();
    // Depth (red) in two runs with the rows without a value between them left blank; Speed (blue)
    // in one.
    const QImage img = w->Pic2->canvas().image();
    const auto depth = runsOf(img, QColor(255, 0, 0));
    ASSERT_EQ(depth.size(), 2u);
    const auto speed = runsOf(img, QColor(0, 0, 255));
    ASSERT_EQ(speed.size(), 1u);
    // The blank is as long as the forty seconds without a value, less the pen's width.
    const double perSecond = double(speed[0].second - speed[0].first) / (kRows - 1);
    EXPECT_GT(depth[1].first - depth[0].second, 38 * perSecond);
    EXPECT_NEAR(depth[0].first, speed[0].first, 2);
    EXPECT_NEAR(depth[1].second, speed[0].second, 2);
    const QString pictures = qEnvironmentVariable("KORA_PICTURES");
    if (!pictures.isEmpty()) {
        QDir().mkpath(pictures);
        form->grab().save(pictures + QStringLiteral("/playback-gap-%1.png").arg(QString::fromLatin1(GetParam())));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, PlaybackGapTest, ::testing::Values("English", "Russian"));
