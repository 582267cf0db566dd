// The playback timeline and the zoom of played-back windows: a file with a gap in its recording
// is played into real graph windows; the timeline is clicked and typed into as a user would, and
// the windows are zoomed with the wheel while the rows play on. Ticks are driven by hand.

#include "datafile/dbase.h"
#include "datafile/summarycache.h"
#include "datafile/timeline.h"
#include "graph/graphformnew.h"
#include "graph/plotgestures.h"
#include "datafile/viewsummary.h"
#include "graph/zoomview.h"
#include "graph/globals.h"
#include <QScrollBar>
#include "mainwindow/mainform.h"
#include "mainwindow/playbacktimeline.h"
#include "platform/colourscheme.h"
#include "platform/settingsstore.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "playbackfixture.h"
#include "queryplan.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

double clock(int h, int m, int s) { return vb::DateSerial(2023, 11, 2) + vb::TimeSerial(h, m, s); }

// Rows a second apart from 10:00:00 to 10:09:59 and from 10:30:00 to 10:39:59 (twenty minutes
// without a row between), Depth rising 0..599 and Speed 50; the file has its (Date, Time) index.
std::vector<Row> rowsWithAGap()
{
    std::vector<Row> rows;
    for (int part = 0; part < 2; ++part)
        for (int k = 0; k < 600; ++k) {
            const double t = clock(10, part * 30, 0) + k / 86400.0;
            rows.push_back({vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::TimeText(t), {double(k) / 6, 50.0}});
        }
    return rows;
}

class TimelineTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        gPlaybackSpeed = 7;
    }
    // The file with a gap, in the journal mode recording leaves it in.
    QString makeGapFile(const QString &name = QStringLiteral("gap.mdb"))
    {
        const QString path = makeFile(name, {{QStringLiteral("Depth"), 1}, {QStringLiteral("Speed"), 2}}, {});
        // The rows in one transaction, with the index recording makes.
        db::Connection con;
        con.open(path, db::OpenMode::ReadWrite);
        con.exec(QStringLiteral("CREATE INDEX logDataDateTime ON logData (\"Date\", \"Time\")"));
        con.begin();
        for (const Row &r : rowsWithAGap())
            con.execute(QStringLiteral("INSERT INTO logData VALUES (NULL, ?, ?, ?, ?)"), QVariantList{r.date, r.time} + r.values);
        con.commit();
        con.useWriteAheadLog(true);
        return path;
    }
    void openAndStart() { openAndStartFile(makeGapFile()); }
    void openAndStartFile(const QString &path)
    {
        open(path);
        ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        form->resize(1280, 800);
        form->show();
        ASSERT_TRUE(WaitLaidOut(*form));
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
        dialogs->clear();
    }
    void tick() { form->Timer3_Timer(); }
    PlaybackTimeline &timeline() { return *form->timeline(); }
    QString currentRowTime() const { return dbase::State().m_MainRecSet->rows().value(QStringLiteral("Time")).toString(); }
    GraphFormNew &win(int s) { return *gGraphForms[s]; }
    void typeTime(const QString &text)
    {
        timeline().timeBox->clear();
        QTest::keyClicks(timeline().timeBox, text);
        QTest::keyClick(timeline().timeBox, Qt::Key_Return);
    }
    void clickAt(double t)
    {
        TimelineBar *bar = timeline().bar;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->xOf(t), bar->height() / 2));
    }
    static void wheel(QWidget *w, QPoint at, int notches)
    {
        QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(TimelineTest, TheBarShowsTheWholeFileItsGapAndThePlacePlayed)
{
    openAndStart();
    ASSERT_TRUE(timeline().isVisible());
    TimelineBar &bar = *timeline().bar;
    EXPECT_EQ(std::llround(bar.first() * 86400), std::llround(clock(10, 0, 0) * 86400));
    EXPECT_EQ(std::llround(bar.last() * 86400), std::llround(clock(10, 39, 59) * 86400));
    // The columns of the twenty minutes without a row are gaps, the others recorded.
    const auto &recorded = bar.recorded();
    ASSERT_FALSE(recorded.empty());
    const auto columnOf = [&](double t) { return std::size_t(bar.xOf(t) - 1); };
    for (const double t : {clock(10, 0, 30), clock(10, 9, 0), clock(10, 31, 0), clock(10, 39, 0)})
        EXPECT_TRUE(recorded[std::min(columnOf(t), recorded.size() - 1)]) << vb::TimeText(t).toStdString();
    for (const double t : {clock(10, 12, 0), clock(10, 20, 0), clock(10, 28, 0)})
        EXPECT_FALSE(recorded[columnOf(t)]) << vb::TimeText(t).toStdString();

    tick();
    tick();
    ASSERT_TRUE(bar.current());
    EXPECT_EQ(vb::TimeText(*bar.current()), form->panel(4)->text());
}

TEST_F(TimelineTest, AClickGoesThereAndPlaysOnAtTheSameSpeed)
{
    openAndStart();
    for (int k = 0; k < 5; ++k)
        tick();
    const qint64 interval = form->Timer3->Interval();
    clickAt(clock(10, 35, 0));
    // The bar's pixel holds a few seconds of the file: the row played is the first at or after
    // the time under the pointer.
    const double wanted = timeline().bar->timeAt(timeline().bar->xOf(clock(10, 35, 0)));
    const auto first = dbase::FirstRowFrom(*dbase::State().m_MainCon, wanted);
    ASSERT_TRUE(first);
    EXPECT_EQ(currentRowTime(), vb::TimeText(first->time));
    tick();
    EXPECT_EQ(form->panel(4)->text(), vb::TimeText(first->time));
    tick();
    EXPECT_EQ(form->panel(4)->text(), vb::TimeText(first->time + 1 / 86400.0)) << "plays on from there";
    EXPECT_EQ(form->Timer3->Interval(), interval);
    EXPECT_TRUE(form->Timer3->Enabled());

    // The box says the time clicked, in the form it takes: Enter there goes to the same row.
    const auto second = [](double t) { return std::llround(t * 86400); };
    const std::optional<double> boxed = PlaybackTimeline::ParseTime(timeline().timeBox->text(), clock(10, 0, 0));
    ASSERT_TRUE(boxed) << timeline().timeBox->text().toStdString();
    EXPECT_EQ(second(*boxed), second(wanted)) << timeline().timeBox->text().toStdString();
    EXPECT_EQ(timeline().timeBox->text(), ShownDate(*boxed) + QLatin1Char(' ') + vb::TimeText(*boxed));
    QTest::keyClick(timeline().timeBox, Qt::Key_Return);
    EXPECT_EQ(currentRowTime(), vb::TimeText(first->time));

    // In the gap: the first row after it; the box says where the click was.
    clickAt(clock(10, 20, 0));
    EXPECT_EQ(currentRowTime(), QStringLiteral("10:30:00"));
    EXPECT_TRUE(timeline().timeBox->text().contains(QStringLiteral(" 10:"))) << timeline().timeBox->text().toStdString();
    EXPECT_EQ(second(*PlaybackTimeline::ParseTime(timeline().timeBox->text(), clock(10, 0, 0))),
              second(timeline().bar->timeAt(timeline().bar->xOf(clock(10, 20, 0)))));
    // Back before the place played: earlier rows play again.
    clickAt(clock(10, 0, 0));
    EXPECT_EQ(currentRowTime(), QStringLiteral("10:00:00"));
    EXPECT_TRUE(dialogs->shown().empty());
}

// Paused, a jump waits for Resume, which plays on from the new place.
TEST_F(TimelineTest, APausedPlaybackJumpsAndResumesFromThere)
{
    openAndStart();
    tick();
    form->mnuAcquireStart_Click(); // Pause
    ASSERT_EQ(gCurrentStatus, Text(PlayingBackPaused));
    ASSERT_FALSE(form->Timer3->Enabled());
    typeTime(QStringLiteral("10:33:00"));
    EXPECT_EQ(currentRowTime(), QStringLiteral("10:33:00"));
    EXPECT_FALSE(form->Timer3->Enabled()) << "still paused";
    EXPECT_EQ(gCurrentStatus, Text(PlayingBackPaused));
    form->mnuAcquireStart_Click(); // Resume
    ASSERT_TRUE(form->Timer3->Enabled());
    tick();
    EXPECT_EQ(form->panel(4)->text(), QStringLiteral("10:33:00"));
    EXPECT_EQ(vb::TimeText(*timeline().bar->current()), QStringLiteral("10:33:00"));
}

TEST_F(TimelineTest, ATypedTimeGoesThereAndATextThatIsNoTimeOfTheFileChangesNothing)
{
    openAndStart();
    tick();
    struct Case {
        const char *typed;
        const char *row;  // the row played next; empty: refused, the row stays
        const char *box;  // a word the box says
    } cases[] = {
        {"02-Nov-2023 10:05:30", "10:05:30", ""},
        {"10:32:15", "10:32:15", ""},
        {"2023-11-02 10:01:00", "10:01:00", ""},
        {"02-nov-2023 10:15", "10:30:00", ""},
        {"25:00:00", "", "is not a time"},
        {"02-Nov-2023 11:00:00", "", "not within this file"},
        {"31-Feb-2023 10:00:00", "", "is not a time"},
        {"depth 10:00", "", "is not a time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = currentRowTime();
        dialogs->clear();
        if (*c.box)
            dialogs->answerMsgBox(Dialogs::vbOK);
        typeTime(QString::fromLatin1(c.typed));
        if (*c.row) {
            EXPECT_EQ(currentRowTime(), QString::fromLatin1(c.row));
            EXPECT_TRUE(dialogs->shown().empty());
        } else {
            EXPECT_EQ(currentRowTime(), before);
            ASSERT_EQ(dialogs->shown().size(), 1u);
            EXPECT_TRUE(dialogs->shown()[0].prompt.contains(QString::fromLatin1(c.box))) << dialogs->shown()[0].prompt.toStdString();
            EXPECT_TRUE(dialogs->shown()[0].prompt.contains(QString::fromLatin1(c.typed).left(5)));
        }
    }
}

TEST_F(TimelineTest, APlayedBackWindowZoomsWhileTheRowsPlayOnAndAJumpStartsItsPageAgain)
{
    openAndStart();
    for (int k = 0; k < 200; ++k)
        tick();
    QWidget *plot = win(1).Pic2;
    wheel(plot, QPoint(plot->width() / 2, plot->height() / 4), 2);
    Graph::PlotGestures &g = *win(1).gestures();
    ASSERT_TRUE(g.zoom().active());
    const Graph::TimeRange zoomed = g.zoom().range();
    const QString before = currentRowTime();
    for (int k = 0; k < 10; ++k)
        tick();
    EXPECT_NE(currentRowTime(), before) << "the rows play on";
    EXPECT_EQ(g.zoom().range(), zoomed);
    // Zooming out far shows the whole file, the gap in it left blank.
    for (int k = 0; k < 40; ++k)
        wheel(plot, QPoint(plot->width() / 2, plot->height() / 2), -1);
    EXPECT_EQ(std::llround(g.zoom().range().span() * 86400), 39 * 60 + 59);
    const auto &rows = g.zoom().PixelRows()[0];
    const std::size_t gapRow = std::size_t(double(rows.size()) * 20.0 / 40.0);
    EXPECT_FALSE(rows[gapRow].any);
    EXPECT_TRUE(rows[2].any);

    // A jump on the timeline leaves the zoom: the page starts again at the new place.
    clickAt(clock(10, 31, 0));
    EXPECT_FALSE(g.zoom().active());
    EXPECT_TRUE(win(1).page().LiveView);
    tick();
    EXPECT_NE(win(1).page().FormUpdatedTime, 0.0);
    EXPECT_EQ(std::llround(gGraphStartTime * 1440), std::llround(clock(10, 31, 0) * 1440));
}

// The files of this process open on the data file or the files SQLite keeps beside it.
QStringList openHere(const QString &path)
{
    QStringList out;
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString to = fd.symLinkTarget();
        if (to == target || to == target + QStringLiteral("-wal") || to == target + QStringLiteral("-shm"))
            out << to;
    }
    return out;
}

// A file recorded before the program kept a summary for zoomed views gets one while it plays,
// made by the main window in slices between the ticks, up to its last whole minute, in the user's
// cache folder: the played file, the rig's record, is never changed (its bytes the same after the
// playback, the zoom and Stop), and Stop lets go of it. Played again, its zoom reads that summary
// from its first page.
TEST_F(TimelineTest, AFileWithoutASummaryGetsOneWhileItPlaysKeptApartFromIt)
{
    const QString path = makeGapFile();
    const std::string before = FileSha256(path);
    ASSERT_FALSE(before.empty());
    // None kept for it yet (while it plays, one may be made before a look could catch it missing).
    EXPECT_TRUE(QDir(dbase::SummaryCache::Folder()).entryList({QStringLiteral("*.summary")}, QDir::Files).isEmpty());
    openAndStartFile(path);
    db::Connection &con = *dbase::State().m_MainCon;
    ASSERT_NE(form->findChild<QTimer *>(QStringLiteral("ViewSummaryTimer")), nullptr);
    ASSERT_TRUE(Wait::Until([&] { return dbase::ViewSummary::Reader(con).usable(); }, 30000));
    EXPECT_EQ(dbase::ViewSummary::Reader(con).through(), dbase::ViewSummary::SecondOf(clock(10, 39, 0)));
    const QString rowBefore = currentRowTime();
    tick();
    EXPECT_NE(currentRowTime(), rowBefore);
    // The whole file zoomed out, drawn from the summary.
    QWidget *plot = win(1).Pic2;
    for (int k = 0; k < 40; ++k)
        wheel(plot, QPoint(plot->width() / 2, plot->height() / 2), -1);
    EXPECT_TRUE(win(1).gestures()->zoom().PixelRows()[0][2].any);
    EXPECT_FALSE(con.tableExists(dbase::ViewSummary::kMinuteTable));
    EXPECT_EQ(QDir(dbase::SummaryCache::Folder()).entryList({QStringLiteral("*.summary")}, QDir::Files).size(), 1);

    form->mnuAcquireStop_Click();
    dialogs->answerMsgBox(Dialogs::vbOK); // "Playback is Stopped"
    tick();
    EXPECT_FALSE(dbase::State().m_MainCon);
    EXPECT_EQ(openHere(path), QStringList());
    EXPECT_EQ(FileSha256(path), before);

    openAndStartFile(path);
    EXPECT_TRUE(dbase::ViewSummary::Reader(*dbase::State().m_MainCon).usable()) << "the summary made before is read at once";
    form->mnuAcquireStop_Click();
    dialogs->answerMsgBox(Dialogs::vbOK);
    tick();
    EXPECT_EQ(FileSha256(path), before);
}

TEST_F(TimelineTest, TheTimelinesReadsWalkTheIndex)
{
    openAndStart();
    db::Connection &con = *dbase::State().m_MainCon;
    QStringList plans;
    for (const QString &sql : statementsRun(con, [&] {
             dbase::LogTimeSpan(con);
             dbase::RecordedParts(con, clock(10, 0, 0), clock(10, 40, 0), 50);
             dbase::FirstRowFrom(con, clock(10, 20, 0));
         }))
        plans += queryPlan(con, sql);
    ASSERT_FALSE(plans.isEmpty());
    for (const QString &step : plans)
        EXPECT_TRUE(!step.startsWith(QStringLiteral("SCAN")) && !step.contains(QStringLiteral("TEMP B-TREE"))) << step.toStdString();
}

// The contrast of two colours as the guidelines for readable text measure it (1 to 21).
double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The time labels under the bar for files of a minute to a year, in both languages and both
// schemes, on a bar as wide as the main window's on a 1280-pixel screen: at whole steps of the
// clock, in order and apart, inside the bar, each centred where its time is, and drawn in ink
// that stands out from what lies behind it.
class TimelineLabels : public KoraTest {};

TEST_F(TimelineLabels, StandApartAtWholeStepsAndReadInBothLanguagesAndSchemes)
{
    QTemporaryDir folder;
    const double from = vb::DateSerial(2023, 11, 2) + vb::TimeSerial(10, 0, 7);
    struct Case {
        const char *what;
        double span; // days
        int stepAtMost; // seconds
    } cases[] = {
        {"a minute", 1.0 / 1440, 10},        {"forty minutes", 40.0 / 1440, 300}, {"a night", 0.55, 3600},
        {"a week", 7, 86400},                {"a quarter", 92, 604800},           {"a year", 366, 2678400},
    };
    for (const char *language : {"English", "Russian"}) {
        const BuiltTexts texts(QString::fromLatin1(language));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(language) + ", " + c.what);
            const QString path = folder.filePath(QString::fromLatin1(language) + QString::fromLatin1(c.what) + QStringLiteral(".mdb"));
            auto con = std::make_shared<db::Connection>();
            con->open(path, db::OpenMode::Create);
            con->exec(QStringLiteral("CREATE TABLE logData (ID INTEGER PRIMARY KEY, \"Date\" TEXT, \"Time\" TEXT, Depth REAL)"));
            con->exec(QStringLiteral("CREATE INDEX logDataDateTime ON logData (\"Date\", \"Time\")"));
            for (const double t : {from, from + c.span})
                con->execute(QStringLiteral("INSERT INTO logData VALUES (NULL, ?, ?, 1)"),
                             {vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")), vb::TimeText(t)});
            TimelineBar bar;
            bar.resize(1000, static_cast<QWidget &>(bar).sizeHint().height());
            bar.setFile(con);
            bar.show();
            ASSERT_TRUE(WaitLaidOut(bar));
            const std::vector<TimelineBar::TimeLabel> labels = bar.timeLabels();
            ASSERT_GE(labels.size(), 3u);
            const double step = labels[1].time - labels[0].time;
            EXPECT_LE(std::llround(step * 86400), c.stepAtMost);
            for (std::size_t k = 0; k < labels.size(); ++k) {
                const TimelineBar::TimeLabel &l = labels[k];
                SCOPED_TRACE(l.text.toStdString());
                EXPECT_GE(l.time, bar.first() - 1e-9);
                EXPECT_LE(l.time, bar.last() + 1e-9);
                EXPECT_TRUE(bar.rect().contains(l.place));
                EXPECT_GE(l.place.top(), bar.stripHeight());
                EXPECT_LE(std::abs(l.place.center().x() - bar.xOf(l.time)), 1);
                EXPECT_GE(l.place.width(), bar.fontMetrics().horizontalAdvance(l.text));
                if (k > 0) {
                    EXPECT_GE(l.place.left() - labels[k - 1].place.right(), bar.fontMetrics().averageCharWidth()) << "apart";
                }
                // A time of day, or a day with its month named in the language.
                const bool day = l.text.contains(QLatin1Char('-'));
                EXPECT_EQ(l.text, day ? ShownFormat(l.time, QStringLiteral("dd-mmm"))
                                      : vb::FormatDate(l.time, l.text.size() == 8 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm")));
                if (step < 28) {
                    EXPECT_EQ(std::llround(l.time * 86400) % std::llround(step * 86400), 0);
                } else {
                    EXPECT_EQ(vb::FormatDate(l.time, QStringLiteral("dd")), QStringLiteral("01")) << "a month's first day";
                }
            }
            for (const bool dark : {false, true}) {
                ColourScheme::Apply(dark);
                const QImage picture = bar.grab().toImage();
                for (const TimelineBar::TimeLabel &l : labels) {
                    // Behind the text: the colour most of the label's pixels have.
                    QHash<QRgb, int> counts;
                    for (int y = l.place.top(); y <= l.place.bottom(); ++y)
                        for (int x = l.place.left(); x <= l.place.right(); ++x)
                            ++counts[picture.pixel(x, y)];
                    QRgb ground = counts.begin().key();
                    for (auto it = counts.begin(); it != counts.end(); ++it)
                        if (it.value() > counts[ground])
                            ground = it.key();
                    double best = 1;
                    for (auto it = counts.begin(); it != counts.end(); ++it)
                        best = std::max(best, contrast(QColor(it.key()), QColor(ground)));
                    EXPECT_GE(best, 4.5) << (dark ? "dark " : "light ") << l.text.toStdString();
                }
            }
            ColourScheme::Apply(false);
            if (QString::fromLatin1(language) == QLatin1String("Russian") && c.span >= 7) {
                static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
                EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto &l) { return l.text.contains(cyrillic); }))
                    << "the months named in the language";
            }
        }
    }
}

// The main window in playback with a zoomed window, the readout and the timeline, in the
// language of the parameter.
class TimelinePictureTest : public TimelineTest, public ::testing::WithParamInterface<const char *> {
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
        gPlaybackSpeed = 7;
    }
    void TearDown() override
    {
        PlaybackFixture::TearDown();
        LoadQtTranslations(QStringLiteral("English"));
    }
};

TEST_P(TimelinePictureTest, ZoomReadoutAndTimeline)
{
    const QString language = QString::fromLatin1(GetParam());
    openAndStart();
    for (int k = 0; k < 300; ++k)
        tick();
    QWidget *plot = win(1).Pic2;
    for (int k = 0; k < 12; ++k)
        wheel(plot, QPoint(plot->width() / 2, plot->height() / 2), -1);
    ASSERT_TRUE(win(1).gestures()->zoom().active());
    const double t = clock(10, 5, 0);
    Graph::PlotGestures::ReadoutAcross(t);
    ASSERT_TRUE(Graph::PlotGestures::ReadoutTime());
    QApplication::processEvents();
    EXPECT_TRUE(timeline().isVisible());
    EXPECT_TRUE(KeepPicture(*form, language, QStringLiteral("MainForm-timeline-zoom-readout")));
    // The timeline lies inside the window, its parts side by side.
    const QRect inside = form->rect();
    for (QWidget *w : {static_cast<QWidget *>(timeline().bar), static_cast<QWidget *>(timeline().timeBox),
                       static_cast<QWidget *>(timeline().goButton)}) {
        EXPECT_TRUE(inside.contains(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()))) << w->objectName().toStdString();
    }
    // Its time labels, in the main window as wide as the screen.
    const std::vector<TimelineBar::TimeLabel> labels = timeline().bar->timeLabels();
    ASSERT_GE(labels.size(), 3u);
    for (const TimelineBar::TimeLabel &l : labels)
        EXPECT_TRUE(timeline().bar->rect().contains(l.place)) << l.text.toStdString();
    if (language == QLatin1String("Russian")) {
        EXPECT_EQ(timeline().goButton->text(), QStringLiteral("Перейти"));
        // Dates as the window writes them, and typed either way.
        EXPECT_EQ(timeline().timeBox->text(), QStringLiteral("02-ноя-2023 10:00:00"));
        for (const QString &typed : {QStringLiteral("02-ноя-2023 10:02:00"), QStringLiteral("02-Nov-2023 10:03:00")}) {
            SCOPED_TRACE(typed.toStdString());
            // Cyrillic is put in as an input method would; the keys cannot send it.
            timeline().timeBox->setText(typed);
            QTest::keyClick(timeline().timeBox, Qt::Key_Return);
            EXPECT_EQ(currentRowTime(), typed.right(8));
        }
    } else {
        EXPECT_EQ(timeline().timeBox->text(), QStringLiteral("02-Nov-2023 10:00:00"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TimelinePictureTest, ::testing::Values("English", "Russian"));

} // namespace

// A window zoomed to a minute beyond the place played is drawn again for a new scale set from
// its header: the zoomed minute is drawn again with its rows, without a box, before a page has
// scrolled (so before the page's sections were worked out) and after the window was resized.
TEST_F(TimelineTest, AZoomedWindowRebuiltForANewScaleStaysZoomedAndDrawn)
{
    struct Case {
        const char *what;
        bool resized;
    };
    for (const Case &c : {Case{"early in the file", false}, Case{"after a resize", true}}) {
        SCOPED_TRACE(c.what);
        openAndStartFile(makeGapFile(QStringLiteral("gap %1.mdb").arg(c.resized)));
        for (int k = 0; k < 30; ++k)
            tick();
        GraphFormNew &w = win(1);
        if (c.resized) {
            w.resize(w.width() - 40, w.height() - 40);
            QCoreApplication::processEvents();
        }
        QWidget *plot = w.Pic2;
        Graph::PlotGestures &g = *w.gestures();
        for (int k = 0; k < 12 && !(g.zoom().active() && g.zoom().range().span() * 86400 <= 60); ++k)
            wheel(plot, QPoint(plot->width() / 2, plot->height() * 9 / 10), 2);
        ASSERT_TRUE(g.zoom().active());
        const Graph::TimeRange zoomed = g.zoom().range();
        ASSERT_LE(std::llround(zoomed.span() * 86400), 60);
        ASSERT_GT(zoomed.from, gReadingTime) << "beyond the place played";
        dialogs->clear();

        // The header's minimum clicked, a new one typed: the window is built again.
        QWidget *header = w.Picture1;
        const QPoint at(header->width() / 10 + 40, 5);
        QTest::mouseMove(header, at);
        dialogs->answerInput(QStringLiteral("-10"));
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialogs->allAnswered());
        for (const auto &d : dialogs->shown())
            if (d.kind == QLatin1String("msgbox"))
                ADD_FAILURE() << d.title.toStdString() << ": " << d.prompt.toStdString();
        EXPECT_EQ(gDisplayParameters[1].min, -10);
        EXPECT_TRUE(g.zoom().active());
        EXPECT_EQ(g.zoom().range(), zoomed);
        // The curve's colour (red) is on the plot: the minute's rows are drawn.
        const QImage shown = w.Pic2->canvas().image();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor px = shown.pixelColor(x, y);
                red += px.red() > 200 && px.green() < 80 && px.blue() < 80;
            }
        EXPECT_GT(red, 20);
        form->mnuAcquireStop_Click();
        dialogs->clear();
        dialogs->allowAnyMsgBox(Dialogs::vbOK);
        tick();
        dialogs->clear();
    }
}
