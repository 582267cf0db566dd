// Playback of a data file: the File menu's PlayBack command opens the file and prepares the
// graph windows and the timing, the speed bar sets the period of Timer3, and each tick of Timer3
// draws one row of the file into the graph windows. Start, Pause, Resume and Stop switch the
// timer (acquirecommands.cpp).

#include "mainform.h"
#include "playbacktimeline.h"

#include "commandsteps.h"

#include "acquisition/livesurvey.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/storednull.h"
#include "datafile/summarycache.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "settings/formula.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <optional>

using namespace MainWindowSteps;

namespace {

using PlaybackStep = std::function<void()>;

const QString kLinkedParameter = QStringLiteral("Linked Parameter");
// A file with no row to play: "no current record".
constexpr int kErrNoRows = 3021;

// Ends a playback tick without a word: the next tick carries out whatever ended it.
struct TickEnded {};

// Runs the steps; an error runs `beforeBox`, shows its description in a Retry/Cancel box titled
// `title`, then runs `afterBox`. Retry goes on with the next step; false when Cancel left them.
bool runTrapped(const QString &title, const std::vector<PlaybackStep> &steps, const PlaybackStep &beforeBox = {}, const PlaybackStep &afterBox = {})
{
    for (const PlaybackStep &step : steps) {
        try {
            step();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (beforeBox)
                beforeBox();
            const int answer = Dialogs::MsgBox(ErrorTrap::Describe(error), Dialogs::vbRetryCancel | Dialogs::vbCritical, title);
            if (afterBox)
                afterBox();
            if (answer != Dialogs::vbRetry)
                return false;
        }
    }
    return true;
}

// The period of the playback timer at the speed: 1000 / speed ms, halves to the even neighbour.
qint64 playbackPeriod(int speed)
{
    if (speed == 0)
        vb::Raise(vb::ErrDivisionByZero);
    return qint64(vb::RoundHalfEven(1000.0 / speed));
}

// A stored value of the row as a number: an empty (NULL) field is a reading without a value (NaN),
// as live; a text that is not a number is an error.
double fieldNumber(const db::Recordset &rows, int field)
{
    const QVariant v = rows.value(field);
    // Another program's NULL value (-999.25) is no value too.
    if (dbase::IsNoValue(v))
        return std::numeric_limits<double>::quiet_NaN();
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return vb::CDbl(v.toString());
    default:
        vb::Raise(vb::ErrTypeMismatch);
    }
}

db::Recordset &playedRows(dbase::DataFileState &file)
{
    if (!file.m_MainRecSet)
        vb::Raise(vb::ErrObjectNotSet);
    return file.m_MainRecSet->rows();
}

} // namespace

void MainForm::installPlayback()
{
    setCommand(QStringLiteral("mnuFilePlayback"), [this] { mnuFilePlayback_Click(); });
    // Only a change of value is a change: setting the value the bar has raises nothing.
    connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });
    // Rows are played on a running deadline, so a late row is followed at once by the next.
    Timer3->setKeepsPace(true);
    connect(Timer3, &VbTimer::Timer, this, [this] { Timer3_Timer(); });
    installTimeline();
}

void MainForm::mnuFilePlayback_Click() { openForPlayback(std::nullopt); }

void MainForm::PlayBackFile(const QString &path) { openForPlayback(QFileInfo(path).absoluteFilePath()); }

void MainForm::openForPlayback(const std::optional<QString> &named)
{
    using namespace MainWindowState;
    if (!Is(Ready)) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Unable to Playback while "), 449) + gCurrentStatus, Dialogs::vbOKOnly,
                        getmsg(QStringLiteral("Playback"), 552));
        return;
    }
    bool ended = false;
    const QString before = gDataFileName;
    const QString title = getmsg(QStringLiteral("Open playback file ... error"), 452);
    std::vector<PlaybackStep> steps = {
        [] {
            gLiveMode = false;
            // A formula that fails in this file is said once for it.
            Acquisition::Guard().mFormulaFaultsShown = 0;
        },
        [&] {
            if (named) {
                gDataFileName = *named;
                return;
            }
            Dialogs::FileRequest req;
            req.filter = getmsg(QStringLiteral("Data files (*.mdb)|*.mdb"), 450);
            req.initialDir = gLastDir;
            gDataFileName = Dialogs::GetOpenFileName(req);
            // The folder the dialog was left in is where it opens next time.
            if (!gDataFileName.isEmpty())
                gLastDir = QFileInfo(gDataFileName).absolutePath();
        },
        [&] {
            if (General::FileExists(gDataFileName))
                return;
            ended = true;
            // A cancelled dialog says nothing; a name given from outside is said.
            if (!named)
                return;
            gDataFileName = before;
            Dialogs::MsgBox(getmsg(QStringLiteral("File not found: %1"), 27003).arg(*named), Dialogs::vbOKOnly | Dialogs::vbExclamation,
                            title);
        },
        [&] {
            if (ended)
                return;
            // A file that is not a data file is said once, plainly; no Retry could mend it, and
            // nothing is changed.
            try {
                dbase::CheckDataFile(gDataFileName);
            } catch (const vb::VbError &e) {
                gDataFileName = before;
                ended = true;
                Dialogs::MsgBox(e.description(), Dialogs::vbOKOnly | Dialogs::vbExclamation, title);
            }
        },
    };
    const auto more = [&](std::initializer_list<PlaybackStep> list) {
        for (const PlaybackStep &s : list)
            steps.push_back([&ended, s] {
                if (!ended)
                    s();
            });
    };
    PlaybackSetUp setUp = PlaybackSetUp::Left;
    // The steps after the preparation need a prepared file: after a failed one, whatever the
    // answer to its box, the command ends in "Ready".
    const auto prepared = [&](PlaybackStep s) {
        return [&setUp, s = std::move(s)] {
            if (setUp == PlaybackSetUp::Done)
                s();
        };
    };
    more({
        [&] { panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + gDataFileName); },
        [&] { ChangeCurrentStatus(Text(ConfirmingFileFormat)); },
        [&] { keepLiveCounts(); },
        [&] {
            // A tick of the playback before draws nothing of this file.
            ++mPlaybackRun;
            mPlayedToTheEnd = false;
            // Opened to be looked at: nothing of the program can write to it (the summary for
            // zoomed views of a played file is kept in the user's cache folder).
            auto con = std::make_shared<db::Connection>();
            con->open(gDataFileName, db::OpenMode::ReadOnly);
            dataFile.m_MainRecSet.reset();
            dataFile.m_MainCon = std::move(con);
        },
        [&] { dataFile.bAtPlayBack = true; },
        [&] { SetOldPlayGraphSettings(); },
        [&] {
            auto table = std::make_unique<dbase::LogTable>();
            table->openQuery(dataFile.m_MainCon, QStringLiteral("SELECT * FROM logData"));
            dataFile.m_MainRecSet = std::move(table);
        },
        [] { dbase::ReadDataFileDefinitions(); },
        [&] {
            setUp = InitialisePlayback();
            if (setUp == PlaybackSetUp::NoRows)
                vb::Raise(kErrNoRows, getmsg(QStringLiteral("The data file holds no readings to play back: "), 22740) + gDataFileName);
        },
        prepared([&] { SetupPlayBackParam(); }),
        prepared([&] {
            button(QStringLiteral("Pause"))->setVisible(true);
            button(QStringLiteral("Stop"))->setVisible(true);
            button(QStringLiteral("RecordToDB"))->setVisible(false);
        }),
        // The speed box stands on the toolbar's "ScrollBar" place.
        prepared([&] { showSpeedBox(true); }),
        prepared([&] {
            Label1->setText(getmsg(QStringLiteral("Playback Speed "), 397) + QLatin1Char(' ') + QString::number(gPlaybackSpeed) +
                            QStringLiteral(":1"));
        }),
        prepared([&] { HScroll1->setValue(gPlaybackSpeed); }),
        prepared([&] { SaveData = true; }),
        prepared([&] { setOn(QStringLiteral("mnuToolsLiveSurvey"), true); }),
    });
    runTrapped(title, steps, {},
               [this] { ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready)); });
    // Left at the preparation's own box: that box has said what was wrong.
    if (setUp == PlaybackSetUp::Left && Is(ConfirmingFileFormat))
        ChangeCurrentStatus(Text(Ready));
    if (!Is(ReadyToPlayback))
        restoreLiveCounts();
    else
        showTimeline(true);
    letGoOfPlayedRows();
}

void MainForm::letGoOfPlayedRows()
{
    if (dataFile.bAtPlayBack && dataFile.m_MainRecSet)
        dataFile.m_MainRecSet->letGoOfRead();
}

void MainForm::releasePlayedFile()
{
    // Nothing of the program holds the file open any more; a tick still running finds no rows
    // and ends.
    mPlayedToTheEnd = dataFile.m_MainRecSet && dataFile.m_MainRecSet->rows().eof();
    dataFile.m_MainRecSet.reset();
    dataFile.m_MainCon.reset();
    dbase::SummaryCache::Forget();
}

void MainForm::keepLiveCounts()
{
    // Kept once: a file that failed to open before has put the live counts back already.
    if (!mLiveCounts)
        mLiveCounts = std::make_pair(gNumberOfParameters, gDisplayParameterCount);
}

void MainForm::restoreLiveCounts()
{
    if (!mLiveCounts)
        return;
    gNumberOfParameters = mLiveCounts->first;
    gDisplayParameterCount = mLiveCounts->second;
    mLiveCounts.reset();
}

void MainForm::showSpeedBox(bool shown)
{
    // The toolbar lays its widget out by the action: a widget shown or hidden on its own is
    // put back as the action stands.
    button(QStringLiteral("ScrollBar"))->setVisible(shown);
}

void MainForm::SetOldPlayGraphSettings()
{
    std::vector<PlaybackStep> steps;
    for (int i = 1; i <= kMaxParameters; ++i)
        steps.push_back([i] { gDisplayParameters[i] = gPlaybackParameters[i]; });
    ErrorTrap::Run(windowTitle(), QStringLiteral("SetOldPlayGraphSettings"), steps);
}

void MainForm::SetupPlayBackParam()
{
    std::vector<PlaybackStep> steps;
    for (int i = 1; i <= kMaxParameters; ++i)
        steps.push_back([i] { gPlaybackParameters[i] = gDisplayParameters[i]; });
    ErrorTrap::Run(windowTitle(), QStringLiteral("SetupPlayBackParam"), steps);
}

MainForm::PlaybackSetUp MainForm::InitialisePlayback()
{
    using namespace MainWindowState;
    Hourglass pointer;
    bool ended = false;
    PlaybackSetUp result = PlaybackSetUp::Done;
    std::optional<double> first;
    std::optional<double> second;
    std::vector<PlaybackStep> steps = {
        // Rows freshly opened: the first move finds whether there is any.
        [&] {
            if (!playedRows(dataFile).next()) {
                ended = true;
                result = PlaybackSetUp::NoRows;
            }
        },
        [&] {
            db::Recordset &rows = playedRows(dataFile);
            first = rowDateTime(rows.value(QStringLiteral("Date")).toString(), rows.value(QStringLiteral("Time")).toString());
        },
        // Everything starts from the first row's time: without it there is nothing to set up.
        [&] {
            if (!first) {
                ended = true;
                result = PlaybackSetUp::Left;
            }
        },
        [&] {
            db::Recordset &rows = playedRows(dataFile);
            rows.next();
            second = rowDateTime(rows.value(QStringLiteral("Date")).toString(), rows.value(QStringLiteral("Time")).toString());
        },
        [&] {
            // Whole seconds from the first row to the second; 1 s unless that is 1 to 10 s.
            gSampleSeconds = 1;
            if (second) {
                const double seconds = std::floor((*second - *first) * 86400.0 + 0.5);
                if (seconds >= 1 && seconds <= 10)
                    gSampleSeconds = seconds;
            }
        },
        [] { gDataIntervalDays = gSampleSeconds / 86400.0; },
        [&] {
            gFileStartTime = *first;
            gLastRecordTime = gNextScrollTime = gGraphStartTime = gFileStartTime;
        },
        [] { gSampleDays = gDataIntervalDays; },
        [] {
            gDisplayParameterCount = gFileParameterCount;
            gNumberOfParameters = gFileParameterCount;
        },
        [] { General::HideBlankGraphs(gDisplayParameterCount); },
        [&] {
            if (gFileParameterCount > 0)
                pointer.show();
        },
    };
    // A slot with curves whose window the rebuild could not load gets one of its own.
    for (int s = 1; s <= kMaxGraphSlots; ++s)
        steps.push_back([s] {
            if (gFileParameterCount <= 0 || s > gDisplayParameterCount)
                return;
            if (gNumberOfCurves[s] > 0 && gGraphFormLoaded[s] == 0)
                GraphWindows::CreateWindow(s);
        });
    steps.insert(steps.end(), {
        [&] { ChangeCurrentStatus(getmsg(QStringLiteral("Playback"), 552)); },
        [&] {
            // A stored speed outside the bar's range comes from an edited store: the nearest end.
            gPlaybackSpeed = std::clamp<std::int16_t>(gPlaybackSpeed, 1, 100);
            Timer3->setInterval(playbackPeriod(gPlaybackSpeed));
        },
        [] { gStopPlayback = false; },
        [&] { panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + gDataFileName); },
        [&] { ChangeCurrentStatus(Text(ReadyToPlayback)); },
        [&] { pointer.normal(); },
    });
    for (PlaybackStep &s : steps)
        s = [&ended, body = std::move(s)] {
            if (!ended)
                body();
        };
    if (!runTrapped(windowTitle() + QStringLiteral(" - InitialisePlayback"), steps, [&] { pointer.normal(); }))
        return PlaybackSetUp::Left;
    return result;
}

void MainForm::HScroll1_Change()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("HScroll1_Change"), {
        [&] { gPlaybackSpeed = std::int16_t(HScroll1->value()); },
        [&] {
            Label1->setText(getmsg(QStringLiteral("Playback Speed "), 397) + QString::number(gPlaybackSpeed) + QStringLiteral(":1"));
        },
        // A running playback goes on at the new rate.
        [&] { Timer3->setInterval(playbackPeriod(gPlaybackSpeed)); },
    });
}

void MainForm::Timer3_Timer()
{
    // A tick raised while one lets events run is skipped, so rows are drawn once and in order.
    if (mPlaybackTickBusy)
        return;
    mPlaybackTickBusy = true;
    struct Free {
        MainForm &form;
        ~Free()
        {
            form.mPlaybackTickBusy = false;
            form.letGoOfPlayedRows();
        }
    } free{*this};
    try {
        playbackTick();
    } catch (const TickEnded &) {
    }
}

void MainForm::playbackTick()
{
    const quint64 run = mPlaybackRun;
    // An error: silent when a stop is pending (the next tick stops), else the box; Retry goes on
    // with the next operation, Cancel asks the next tick to stop.
    const auto step = [&](auto &&operation) {
        try {
            operation();
        } catch (const TickEnded &) {
            throw;
        } catch (...) {
            if (gStopPlayback)
                throw TickEnded{};
            const int answer = Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()),
                                               Dialogs::vbRetryCancel | Dialogs::vbCritical,
                                               getmsg(QStringLiteral("Playback ... error"), 491));
            if (answer != Dialogs::vbRetry) {
                gStopPlayback = true;
                throw TickEnded{};
            }
            if (run != mPlaybackRun)
                throw TickEnded{};
        }
    };
    // Events run once a row: a pass per drawn value cost more than the drawing at full speed.
    // Stop given meanwhile has unloaded the graph windows: the row is not drawn and the next
    // tick carries the stop out. A playback opened meanwhile is not this tick's either.
    const auto pump = [&] {
        QCoreApplication::processEvents();
        if (gStopPlayback || run != mPlaybackRun)
            throw TickEnded{};
    };

    // No live reading is taken while a file plays.
    step([&] { Timer5->setEnabled(false); });

    if ((dataFile.m_MainRecSet && dataFile.m_MainRecSet->rows().eof()) || mPlayedToTheEnd) {
        step([&] {
            if (dataFile.m_MainRecSet)
                dataFile.m_MainRecSet->close();
        });
        mPlayedToTheEnd = false;
        gStopPlayback = false;
        Timer3->setEnabled(false);
        Dialogs::MsgBox(getmsg(QStringLiteral("End of playback"), 488), Dialogs::vbOKOnly);
        return;
    }
    if (gStopPlayback) {
        step([&] {
            if (dataFile.m_MainRecSet && dataFile.m_MainRecSet->isOpen())
                dataFile.m_MainRecSet->close();
        });
        gStopPlayback = false;
        mPlayedToTheEnd = false;
        Timer3->setEnabled(false);
        ply = false;
        Dialogs::MsgBox(getmsg(QStringLiteral("Playback is Stopped"), 489), Dialogs::vbOKOnly);
        return;
    }

    step([&] {
        const db::Recordset &rows = playedRows(dataFile);
        const QString date = rows.value(QStringLiteral("Date")).toString();
        const QString time = rows.value(QStringLiteral("Time")).toString();
        const double at = rowDateTime(date, time);
        panel(3)->setText(ShownDate(at));
        panel(4)->setText(vb::TimeText(at));
        gReadingTime = at;
        if (mTimeline)
            mTimeline->setCurrent(at);
    });
    // The one pass of events a row: what came in meanwhile (Pause, Stop, a new speed, the last
    // row's painting) is dealt with before this row is drawn.
    pump();

    // The first row of a run starts each curve at its own value: what gValues held before (nothing
    // read yet, or another file's last reading) is no reading of this file to draw from.
    const bool firstRow = mPlaybackDrawnRun != run;
    const double from = firstRow ? gReadingTime : gLastRecordTime;
    for (int i = 1; i <= gDisplayParameterCount; ++i) {
        float previous = 0;
        step([&] { previous = gValues[i]; });
        if (i <= gFileParameterCount) {
            step([&] {
                const ParameterDefinition &p = gDisplayParameters[i];
                gValues[i] = float(fieldNumber(playedRows(dataFile), i + 2) * p.Gain + p.Offset);
            });
            step([&] { Acquisition::SmoothValue(i); });
        }
        bool visible = false;
        step([&] { visible = gDisplayParameters[i].GraphVisible; });
        // A hidden formula parameter is not worked out.
        if (!visible)
            continue;
        if (i > gFileParameterCount) {
            step([&] {
                const int k = i - gFileParameterCount;
                const QString &formula = gFormulae[k];
                if (formula != kLinkedParameter) {
                    // A name that is no displayed parameter: the value stays as it was.
                    if (!Formula::FormulaResolves(formula))
                        return;
                    if (Formula::ReadsNoValue(formula, gValues)) {
                        gValues[i] = std::numeric_limits<float>::quiet_NaN();
                        return;
                    }
                    gValues[i] = Acquisition::FormulaReading(i, k, readingHost());
                    return;
                }
                // A linked value is the number its graph window shows for it.
                const int s = gDisplayParameters[i].FormIndex;
                int c = 1;
                while (gGraphParams(c, s) != i && c < gNumberOfCurves[s])
                    ++c;
                gValues[i] = float(vb::Val(GraphWindows::ValueLabelCaption(s, c)));
            });
        }
        // The display entry is read afresh: an error box lets events run.
        const auto slot = [i] { return int(gDisplayParameters[i].FormIndex); };
        step([&] {
            const int s = slot();
            if (gGraphParams(1, s) == i && gReadingTime >= gNextScrollTime) {
                const double sectionEnd = gNextScrollTime + gDataIntervalDays * vb::Val(gPixelsLength);
                GraphWindows::Picture2_Update(s, gNextScrollTime, sectionEnd);
                GraphWindows::UpdateScroll(s, gNextScrollTime);
            }
        });
        step([&] { GraphWindows::WriteValuesToLabels(slot(), i, gValues[i]); });
        step([&] {
            const ParameterDefinition &d = gDisplayParameters[i];
            GraphWindows::PlotValue(d.FormIndex, from, gReadingTime, firstRow ? gValues[i] : previous, gValues[i], d.min, d.max,
                                    d.color, d.Wrapping);
        });
    }
    mPlaybackDrawnRun = run;

    step([&] {
        if (gReadingTime < gNextScrollTime)
            return;
        gNextScrollTime += gDataIntervalDays * vb::Val(gPixelsLength);
        const int top = gGraphFormIndex[1];
        if (GraphWindows::IsLoaded(top))
            gGraphStartTime = GraphWindows::FormUpdatedTime(top);
    });
    // A played row goes to no outlet: a receiver that had it live would take it again as new.
    step([&] { gLastRecordTime = gReadingTime; });
    // A row later than the end of the section is drawn again at the next tick, one section on.
    step([&] {
        if (gReadingTime < gNextScrollTime)
            playedRows(dataFile).next();
    });
    step([&] {
        if (gLiveSurveyOn)
            CTCALC::RecordLiveSurveyStation();
    });
}
