#include "extgraph.h"

#include "datafile/dbase.h"
#include "graph/globals.h"
#include "graph/graphdialogs.h"
#include "graph/numberformats.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

namespace ExternalData {

namespace {

constexpr double kDaySeconds = 86400.0;

double toWholeSeconds(double days) { return std::floor(days * kDaySeconds + 0.5) / kDaySeconds; }
double cutToMinute(double days)
{
    const double s = std::floor(days * kDaySeconds + 0.5);
    return std::floor(s / 60.0) * 60.0 / kDaySeconds;
}
double secondsSetting(const QString &text) { return vb::CDbl(text); }

// Steps of one procedure: an error asks Retry (go on with the next step) or Cancel (skip the rest).
class Steps {
public:
    Steps(ExtGraphHost &host, const char *procedure) : m_host(host), m_procedure(procedure) {}
    template <class F>
    void operator()(F &&f)
    {
        if (m_cancelled)
            return;
        try {
            f();
        } catch (...) {
            m_host.DefaultPointer();
            if (ErrorTrap::Report(m_host.Caption(), QString::fromLatin1(m_procedure), std::current_exception()) !=
                Dialogs::vbRetry)
                m_cancelled = true;
        }
    }
    bool cancelled() const { return m_cancelled; }

private:
    ExtGraphHost &m_host;
    const char *m_procedure;
    bool m_cancelled = false;
};

bool isBusy(const db::DbError &e)
{
    const int primary = e.sqliteCode() & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace

ExtGraph::ExtGraph(Graph::PagePictures pictures, ExtGraphHost &host, clsImprtLiveData &settings)
    : page(pictures, *this), objImportData(&settings), m_host(host)
{
    page.Style.timeUnitDays = 1.0 / kDaySeconds;
    page.Style.joinSeconds = 5;
    page.Style.gridByLineStyle = true;
    page.Style.ownTopTime = true;
    page.Style.comments = false;
    page.Style.historyLabelMinutes = 1;
    page.formIndex = 0;
    QObject::connect(&Timer1, &VbTimer::Timer, [this] { Timer1_Timer(); });
    QObject::connect(&IndexTimer, &VbTimer::Timer, [this] { IndexTimer_Timer(); });
}

ExtGraph::~ExtGraph()
{
    Timer1.setEnabled(false);
    IndexTimer.setEnabled(false);
    if (m_loaded)
        MainWindowLink::RemoveWindowEntry(kWindowEntry);
}

// ---------------------------------------------------------------- page host

QString ExtGraph::Caption() const { return m_host.Caption(); }
void ExtGraph::DefaultPointer() { m_host.DefaultPointer(); }
void ExtGraph::SetCurveLabels(int curve, const QString &name, const QString &value, const QString &units,
                              std::int32_t color)
{
    m_host.SetCurveLabels(curve, name, value, units, color);
}
void ExtGraph::SetValueLabel(int curve, const QString &text) { m_host.SetValueLabel(curve, text); }
void ExtGraph::ApplyScroll(const Graph::ScrollBarState &state) { m_host.ApplyScroll(state); }
void ExtGraph::TimeColumnChanged() { m_host.TimeColumnChanged(); }

std::optional<std::vector<Graph::CurveRow>> ExtGraph::CurveRows() const
{
    std::vector<Graph::CurveRow> rows;
    for (const auto &f : objImportData->m_Fields)
        rows.push_back({f->DisplayName, f->Unit, f->Min, f->max, f->Colour});
    return rows;
}

std::shared_ptr<clsField> ExtGraph::field(int n) const
{
    if (n < 1 || n > objImportData->m_Fields.size())
        vb::Raise(vb::ErrSubscript);
    return objImportData->m_Fields[n - 1];
}

// ---------------------------------------------------------------- life cycle

void ExtGraph::IntilizeTime()
{
    mStartTime = cutToMinute(Clock::Now());
    mLastReadTime = mPageEnd = page.SavedTopTime = page.FormUpdatedTime = mStartTime;
    page.StartTime = mStartTime;
}

void ExtGraph::Form_Load()
{
    Steps step(m_host, "Form_Load");
    step([&] { m_host.SetCaption(getmsg(QStringLiteral("External Data Display"), 170)); });
    step([&] {
        MainWindowLink::AddWindowEntry(kWindowEntry, m_host.Caption());
        m_loaded = true;
    });
    step([&] {
        auto reader = std::make_unique<clsImportData>();
        objReadImport = std::move(reader);
        try {
            objReadImport->Initialize(objImportData->DBaseName(), objImportData->TableName(), objImportData->DateField(),
                                      objImportData->TimeField(), &objImportData->m_Fields);
        } catch (const FileBeingWritten &) {
            // Emptied by the other program as it writes it anew: the reader opens at a later read.
        } catch (const db::DbError &e) {
            // The other program's lock, as at a poll: the reader opens at a later read.
            if (!IsLockError(e))
                throw;
        }
        // The first poll and the history need the index: it is built while the window waits.
        IndexTimer.setInterval(kIndexTickMs);
        IndexTimer.setEnabled(true);
    });
    step([&] { IntilizeTime(); });
    const int n = int(objImportData->m_Fields.size());
    for (int i = 1; i <= n && !step.cancelled(); ++i)
        step([&] { makeLabelSet(i); });
    step([&] { InitialHeader(); });
    step([&] {
        const double len = secondsSetting(gPixelsLength) * mOneSecond;
        page.Picture2_Update(page.FormUpdatedTime, page.FormUpdatedTime + len);
        page.WriteDate(page.FormUpdatedTime, page.FormUpdatedTime + len);
        page.LiveView = true;
    });
}

void ExtGraph::Form_Unload()
{
    Steps step(m_host, "Form_Unload");
    step([&] {
        Timer1.setEnabled(false);
        IndexTimer.setEnabled(false);
    });
    step([&] { objReadImport.reset(); });
    step([&] {
        if (m_loaded) {
            m_loaded = false;
            MainWindowLink::RemoveWindowEntry(kWindowEntry);
        }
    });
}

void ExtGraph::StartReading()
{
    Steps step(m_host, "StartReading");
    step([&] {
        mLastRowsAt = Clock::Now();
        Timer1.setInterval(kPollMs);
        Timer1.setEnabled(true);
    });
}

void ExtGraph::ShowNoValues()
{
    if (!objImportData)
        return;
    const int n = int(objImportData->m_Fields.size());
    for (int i = 1; i <= n; ++i)
        m_host.SetValueLabel(i, QString());
}

void ExtGraph::StopReading()
{
    Steps step(m_host, "StopReading");
    step([&] {
        Timer1.setInterval(0);
        Timer1.setEnabled(false);
    });
}

// ---------------------------------------------------------------- polling

void ExtGraph::IndexTimer_Timer()
{
    try {
        if (!objReadImport || objReadImport->IndexSlice(kIndexSliceMs))
            IndexTimer.setEnabled(false);
    } catch (const FileBeingWritten &) {
        IndexTimer.setEnabled(false); // the next read builds it on
    } catch (const db::DbError &e) {
        // A lock of the other program: the next tick goes on, or, while the reader is not yet
        // open, the next read. Anything else the reads report.
        if (!isBusy(e) || !objReadImport->initialised())
            IndexTimer.setEnabled(false);
    } catch (...) {
        IndexTimer.setEnabled(false);
    }
}

void ExtGraph::keepIndexing()
{
    if (objReadImport && !objReadImport->indexReady() && !IndexTimer.Enabled()) {
        IndexTimer.setInterval(kIndexTickMs);
        IndexTimer.setEnabled(true);
    }
}

// The history and the value readings read at one time alike; a lock of the other program, or
// the table missing while the other program makes it again, is only "no read this time".
ExtGraph::ReadAt ExtGraph::readAt(double t)
{
    try {
        const bool none = !objReadImport || objReadImport->ReadAt(t);
        keepIndexing();
        replacedNotice(false);
        return none ? ReadAt::Nothing : ReadAt::Row;
    } catch (const MissingTable &) {
        return ReadAt::Busy;
    } catch (const FileBeingWritten &) {
        return ReadAt::Busy;
    } catch (const db::DbError &e) {
        if (!isBusy(e))
            throw;
        return ReadAt::Busy;
    }
}

void ExtGraph::tableMissing()
{
    if (++m_missingPolls < kMissingTablePolls || m_saidMissing)
        return;
    m_saidMissing = true;
    MainWindowLink::ShowStatus(getmsg(QStringLiteral("The table %1 is not in the database %2 at present: it is read again once it is back."),
                                      23104)
                                   .arg(objImportData->TableName(), objImportData->DBaseName()));
}

void ExtGraph::replacedNotice(bool poll)
{
    const bool replaced = objReadImport && objReadImport->TakeReplaced();
    if (replaced && !m_saidReplaced) {
        m_saidReplaced = m_showsReplaced = true;
        MainWindowLink::ShowStatus(getmsg(QStringLiteral("The file %1 was replaced by another file or written anew: it is read again "
                                                         "from the last row drawn."),
                                          24100)
                                       .arg(objImportData->DBaseName()));
    } else if (poll && m_showsReplaced) {
        m_showsReplaced = false;
        MainWindowLink::ShowStatus(MainWindowLink::CurrentStatus());
    }
}

void ExtGraph::tableFound()
{
    m_missingPolls = 0;
    if (!m_saidMissing)
        return;
    m_saidMissing = false;
    MainWindowLink::ShowStatus(MainWindowLink::CurrentStatus());
}

std::optional<float> ExtGraph::curveValue(const ExtRecordset &rows, const QString &column)
{
    const ExtRecordset::CellNumber cell = rows.ReadNumber(column);
    if (!cell.value && !m_saidColumns.contains(column)) {
        m_saidColumns << column;
        m_notices << getmsg(QStringLiteral("%1 The curve leaves out such rows."), 23102).arg(cell.problem);
    }
    return cell.value;
}

bool ExtGraph::farAhead(double rowTime, double now)
{
    if (!(rowTime > now + kFarAheadDays))
        return false;
    if (!m_saidFarAhead) {
        m_saidFarAhead = true;
        m_notices << getmsg(QStringLiteral("Rows of the table lie far ahead of this computer's clock, the first at %1: they are "
                                           "passed over until the clock comes near them."),
                            23103)
                         .arg(ShownFormat(rowTime, QStringLiteral("dd-mmm-yyyy hh:mm:ss")));
    }
    return true;
}

void ExtGraph::Timer1_Timer()
{
    // A tick that comes while a pass lets events run is skipped; the next one reads on.
    if (m_inPass || !objReadImport)
        return;
    Steps step(m_host, "Timer1_Timer");
    bool rows = false;
    double firstRowTime = 0, nextRowTime = 0;
    step([&] {
        try {
            const bool none = objReadImport->ReadData(mLastReadTime, mLastReadTime, mLastReadRowId);
            tableFound();
            keepIndexing();
            if (none)
                return;
        } catch (const MissingTable &) {
            // Dropped and not yet made again: nothing to read this time.
            tableMissing();
            return;
        } catch (const FileBeingWritten &) {
            // Caught half written by the other program: the next poll reads it whole.
            return;
        } catch (const db::DbError &e) {
            // The other program holds its lock longer than the reader waits: this poll is skipped.
            if (!isBusy(e))
                throw;
            ++m_busySkips;
            return;
        }
        const ExtRecordset &d = objReadImport->oData;
        if (d.EOFs() || d.BOF())
            return;
        firstRowTime = d.Time();
        // The first row later than the first: rows of the first row's second (several a second
        // from a fast writer) come before it.
        ExtRecordset next = d;
        for (next.MoveNext(); !next.EOFs() && next.Time() <= firstRowTime; next.MoveNext()) {
        }
        if (!next.EOFs())
            nextRowTime = next.Time();
        rows = true;
        mLastRowsAt = Clock::Now();
    });
    step([&] { replacedNotice(true); });
    step([&] {
        // The word on times going back stays until the next poll.
        if (std::exchange(m_showsBack, false))
            MainWindowLink::ShowStatus(MainWindowLink::CurrentStatus());
    });
    if (rows)
        step([&] {
            // A poll draws a span of rows from its first row, the one drawn last. After a pause
            // longer than the span the span counts from the first row after the pause (the first
            // of a later second), so the rows that follow a pause of any length are drawn.
            const double span = std::round(gSampleSeconds * secondsSetting(gPixelsLength)) * mOneSecond;
            double to = toWholeSeconds(firstRowTime + span);
            if (nextRowTime > to)
                to = toWholeSeconds(nextRowTime + span);
            PlotData(mLastReadTime, to);
        });
    step([&] {
        if (page.FormUpdatedTime != 0)
            page.SavedTopTime = page.FormUpdatedTime;
    });
    // Date or time cells the reader cannot read leave their rows undrawn, empty or bad cells of
    // the drawn columns leave their curves: said once a column, with a row far ahead, in one box.
    step([&] {
        QStringList said;
        for (const UnreadableColumn &u : objReadImport->TakeUnreadable())
            said << (u.time ? getmsg(QStringLiteral("The time column %1 holds cells that cannot be read as a time of day, such as \"%2\"; "
                                                    "their rows are not drawn."),
                                     22781)
                            : getmsg(QStringLiteral("The date column %1 holds cells that cannot be read as a date, such as \"%2\"; "
                                                    "their rows are not drawn."),
                                     22780))
                            .arg(u.column, u.sample);
        said << std::exchange(m_notices, {});
        if (!said.isEmpty())
            vb::Raise(vb::ErrTypeMismatch, said.join(QLatin1Char('\n')));
    });
}

void ExtGraph::PlotData(double FromTime, double ToTime)
{
    // The pass walks its own copy of the rows and of the field list: a mouse move that reads
    // again, or an edit of the fields while events run, changes neither.
    ExtRecordset rows = objReadImport ? objReadImport->oData : ExtRecordset();
    const FieldList fields = objImportData->m_Fields;
    const int n = int(fields.size());
    // Each curve's last point: an empty cell leaves it where it is, and the curve goes on from it
    // at the column's next value.
    struct Point {
        double time = 0;
        float value = 0;
        bool set = false;
    };
    std::vector<Point> previous(size_t(n) + 1);
    const double now = Clock::Now();
    Steps step(m_host, "PlotData");
    struct Pass {
        bool &flag;
        explicit Pass(bool &f) : flag(f) { flag = true; }
        ~Pass() { flag = false; }
    } pass(m_inPass);

    rows.MoveFirst();
    // Rows come in the order they were written: a row far ahead of the clock is passed over, and
    // the rows written after it in the ordinary way are drawn.
    while (!rows.EOFs() && farAhead(rows.Time(), now))
        rows.MoveNext();
    if (rows.EOFs())
        return;
    double prevTime = 0;
    step([&] { prevTime = rows.Time(); });
    step([&] { mReplotTopTime = cutToMinute(FromTime); });
    for (int i = 1; i <= n && !step.cancelled(); ++i)
        step([&] {
            if (const auto v = curveValue(rows, fields[i - 1]->Name))
                previous[size_t(i)] = {prevTime, *v, true};
        });
    rows.MoveNext();
    while (!rows.EOFs() && !step.cancelled()) {
        double curTime = 0;
        step([&] { curTime = rows.Time(); });
        if (farAhead(curTime, now)) {
            rows.MoveNext();
            continue;
        }
        if (curTime < prevTime) {
            step([&] { timeGoesBack(curTime, prevTime); });
            for (Point &p : previous)
                p.set = false;
        }
        // After a pause longer than a band the page is moved on to the row before it is drawn.
        step([&] { passPause(curTime); });
        for (int i = 1; i <= n && !step.cancelled(); ++i) {
            step([&] {
                const clsField &f = *fields[i - 1];
                const auto v = curveValue(rows, f.Name);
                if (!v)
                    return;
                Point &last = previous[size_t(i)];
                if (last.set)
                    page.PlotValue(last.time, curTime, last.value, *v, f.Min, f.max, f.Colour, f.Wrapping);
                last = {curTime, *v, true};
                WriteValuesToLabels(i, *v);
            });
            QCoreApplication::processEvents();
        }
        if (step.cancelled())
            return;
        // The row past the end is drawn but not counted: the next poll starts from it again.
        if (curTime > ToTime)
            return;
        mLastReadTime = curTime;
        mLastReadRowId = rows.RowId();
        if (mLastReadTime >= mPageEnd)
            step([&] { nextBand(); });
        prevTime = curTime;
        rows.MoveNext();
    }
}

void ExtGraph::timeGoesBack(double rowTime, double timeBefore)
{
    if (!m_saidBack) {
        m_saidBack = m_showsBack = true;
        MainWindowLink::ShowStatus(getmsg(QStringLiteral("The times of the table %1 go back, from %2 to %3: its rows are drawn in the "
                                                         "order they were written."),
                                          25521)
                                       .arg(objImportData->TableName(), ShownFormat(timeBefore, QStringLiteral("dd-mmm-yyyy hh:mm:ss")),
                                            ShownFormat(rowTime, QStringLiteral("dd-mmm-yyyy hh:mm:ss"))));
    }
    if (!(rowTime < page.FormUpdatedTime))
        return;
    // Above the page: the page starts again with the band the row falls in.
    const double len = secondsSetting(gPixelsLength) * mOneSecond;
    startPageAt(mPageEnd - std::ceil((mPageEnd - rowTime) / len) * len);
    while (rowTime >= mPageEnd)
        nextBand();
}

void ExtGraph::nextBand()
{
    const double len = secondsSetting(gPixelsLength) * mOneSecond;
    page.Picture2_Update(mPageEnd, mPageEnd + len);
    if (MainWindowLink::SaveData())
        page.UpdateScroll(mPageEnd + len);
    mPageEnd = mPageEnd + len;
}

void ExtGraph::passPause(double rowTime)
{
    const double len = secondsSetting(gPixelsLength) * mOneSecond;
    if (!(rowTime >= mPageEnd + len))
        return;
    Canvas &plot = page.PlotTarget ? *page.PlotTarget : *page.pictures().Pic2;
    const double shown = plot.Height() / secondsSetting(gPixelDivide) * mOneSecond;
    // Longer than the page shows: the page starts again with the band the row falls in.
    if (rowTime - mPageEnd > shown)
        startPageAt(mPageEnd + std::floor((rowTime - mPageEnd) / len) * len);
    while (rowTime >= mPageEnd)
        nextBand();
}

void ExtGraph::startPageAt(double bandStart)
{
    const double len = secondsSetting(gPixelsLength) * mOneSecond;
    Canvas &plot = page.PlotTarget ? *page.PlotTarget : *page.pictures().Pic2;
    mPageEnd = bandStart;
    plot.Cls();
    if (page.TimeTarget)
        page.TimeTarget->Cls();
    page.SavedTopTime = page.FormUpdatedTime = mPageEnd;
    page.WriteDate(mPageEnd, mPageEnd + len);
}

// ---------------------------------------------------------------- header and labels

void ExtGraph::InitialHeader() { page.InitialHeader(); }

// The load and a refresh make each field's label set alike, the first being there already.
void ExtGraph::makeLabelSet(int i)
{
    if (i > 1)
        m_host.LoadAnotherFrame(i);
    const clsField &f = *field(i);
    m_host.SetCurveLabels(i, f.DisplayName, vb::Format(0, f.Format), f.Unit, f.Colour);
}

void ExtGraph::RefreshForm()
{
    Steps step(m_host, "RefreshForm");
    step([&] { InitialHeader(); });
    const int n = int(objImportData->m_Fields.size());
    for (int i = 1; i <= n && !step.cancelled(); ++i)
        step([&] { makeLabelSet(i); });
    step([&] { m_host.Repaint(); });
}

void ExtGraph::WriteValuesToLabels(int i, double NewValue)
{
    Steps step(m_host, "WriteValuesToLabels");
    step([&] { m_host.SetValueNumber(i, NewValue, field(i)->Format); });
}

// ---------------------------------------------------------------- history and value reading

void ExtGraph::VScroll1_Change()
{
    if (page.ScrollBySystem)
        return;
    Steps step(m_host, "VScroll1_Change");
    double start = 0, end = 0;
    step([&] {
        const int p = page.VScroll1.Value;
        start = p > 0 ? cutToMinute(mStartTime) + p * gSampleSeconds * mOneSecond : mStartTime;
        end = start + 2 * gTimeDivisions / 1440.0;
    });
    step([&] { PlotScrolledGraph(start, end); });
}

void ExtGraph::PlotScrolledGraph(double start, double)
{
    Steps step(m_host, "PlotScrolledGraph");
    bool go = false;
    double end = 0;
    const Graph::PagePictures &pic = page.pictures();
    step([&] {
        // The first row decides the window's end; the read then stops after the first row past it.
        // Under the other program's lock nothing is read this time.
        const ReadAt read = readAt(start);
        if (read == ReadAt::Busy)
            return;
        if (read == ReadAt::Nothing) {
            Dialogs::MsgBox(getmsg(QStringLiteral("Unable to read the data"), 187));
            return;
        }
        if (objReadImport->oData.EOFs()) {
            Dialogs::MsgBox(getmsg(QStringLiteral("No Data availble to plot"), 195));
            return;
        }
        const double span = gSampleSeconds * secondsSetting(gPixelsLength) * 2;
        end = objReadImport->oData.Time() + span * mOneSecond;
        try {
            objReadImport->ReadWindow(start, end);
        } catch (const MissingTable &) {
            return;
        } catch (const FileBeingWritten &) {
            return;
        } catch (const db::DbError &e) {
            if (!isBusy(e))
                throw;
            return;
        }
        const bool history = std::round((end - start) * kDaySeconds) >= span &&
                             page.VScroll1.Value < page.VScroll1.Max;
        go = true;
        if (!history) {
            if (page.LiveView)
                return;
            pic.Pic2->Cls();
            pic.Pic2->SetScaleMode(Canvas::Scale::Pixels);
            pic.Picture2->SetScaleMode(Canvas::Scale::Pixels);
            pic.Pic2->BlockCopy(0, 0, vb::CLng(pic.Picture2->ScaleWidth()), vb::CLng(pic.Picture2->ScaleHeight()),
                                *pic.Picture2, 0, 0);
            pic.Pic2->SetScaleMode(Canvas::Scale::Twips);
            pic.Picture2->SetScaleMode(Canvas::Scale::Twips);
            pic.Picture3->Cls();
            pic.Picture3->SetScaleMode(Canvas::Scale::Pixels);
            pic.Pic3_Hidden->SetScaleMode(Canvas::Scale::Pixels);
            pic.Picture3->BlockCopy(0, 0, vb::CLng(pic.Pic3_Hidden->ScaleWidth()),
                                    vb::CLng(pic.Pic3_Hidden->ScaleHeight()), *pic.Pic3_Hidden, 0, 0);
            pic.Picture3->SetScaleMode(Canvas::Scale::Twips);
            pic.Pic3_Hidden->SetScaleMode(Canvas::Scale::Twips);
            page.PlotTarget = pic.Pic2;
            page.TimeTarget = pic.Picture3;
            page.ScrollBySystem = true;
            page.VScroll1.Value = page.VScroll1.Max;
            try {
                m_host.ApplyScroll(page.VScroll1);
            } catch (...) {
                page.ScrollBySystem = false;
                throw;
            }
            page.ScrollBySystem = false;
            page.LiveView = true;
            pic.Pic2->Refresh();
            go = false;
            return;
        }
        if (page.LiveView) {
            // The live page is set aside; live drawing goes on into the copies.
            const auto setAside = [](Canvas &from, Canvas &to) {
                to.Resize(from.Width(), from.Height());
                to.Cls();
                from.SetScaleMode(Canvas::Scale::Pixels);
                to.SetScaleMode(Canvas::Scale::Pixels);
                to.BlockCopy(0, 0, vb::CLng(from.ScaleWidth()), vb::CLng(from.ScaleHeight()), from, 0, 0);
                from.SetScaleMode(Canvas::Scale::Twips);
                to.SetScaleMode(Canvas::Scale::Twips);
            };
            setAside(*pic.Pic2, *pic.Picture2);
            setAside(*pic.Picture3, *pic.Pic3_Hidden);
            page.PlotTarget = pic.Picture2;
            page.TimeTarget = pic.Pic3_Hidden;
        }
        page.LiveView = false;
    });
    if (!go)
        return;
    step([&] { page.Picture2_Update2(start, end); });
    step([&] { PlotOldData(start, end); });
    step([&] { mHistoryStart = start; });
    step([&] { pic.Pic2->Refresh(); });
}

void ExtGraph::PlotOldData(double start, double end)
{
    Steps step(m_host, "PlotOldData");
    ExtRecordset rows = objReadImport ? objReadImport->oData : ExtRecordset();
    const FieldList fields = objImportData->m_Fields;
    const int n = int(fields.size());
    rows.MoveFirst();
    if (rows.EOFs())
        return;
    step([&] { page.ReplotTopTime = mReplotTopTime = cutToMinute(start); });
    // Each field's rows are reduced to the picture's pixel rows as they come; the first row only
    // starts the curves.
    std::vector<std::unique_ptr<Graph::GraphPage::ReplotCurve>> curves;
    for (int i = 1; i <= n; ++i) {
        const clsField &f = *fields[i - 1];
        curves.push_back(std::make_unique<Graph::GraphPage::ReplotCurve>(page, f.Min, f.max, f.Colour, f.Wrapping));
    }
    while (!rows.EOFs() && !step.cancelled()) {
        double t = 0;
        step([&] { t = rows.Time(); });
        // An empty cell or one that is no number is left out, as the live drawing leaves it.
        for (int i = 1; i <= n && !step.cancelled(); ++i)
            step([&] {
                if (const auto v = rows.ReadNumber(fields[i - 1]->Name).value)
                    curves[size_t(i - 1)]->Add(t, *v);
            });
        if (t > end)
            break;
        rows.MoveNext();
    }
    for (auto &curve : curves)
        curve->End();
}

void ExtGraph::Pic2_MouseMove(double y)
{
    if (!mReadValueOn)
        return;
    Steps step(m_host, "Pic2_MouseMove");
    step([&] {
        const double pd = secondsSetting(gPixelDivide);
        const double top = page.LiveView ? page.FormUpdatedTime : mHistoryStart;
        const double t = toWholeSeconds(top + std::floor(y / pd) * mOneSecond);
        if (page.LiveView && t > Clock::Now()) {
            m_host.SetPlotToolTip(QString());
            m_lastCursorSecond = -1;
            return;
        }
        // The table is read again only when the cursor's second changes.
        if (t == m_lastCursorSecond)
            return;
        // Under the other program's lock nothing is read this time; the tip stays.
        const ReadAt read = readAt(t);
        if (read == ReadAt::Busy)
            return;
        if (read == ReadAt::Nothing) {
            // Right after the load the index may still be in the making: no value yet.
            if (objReadImport && objReadImport->initialised() && !objReadImport->indexReady()) {
                m_host.SetPlotToolTip(QString());
                return;
            }
            Dialogs::MsgBox(getmsg(QStringLiteral("Unable to read the data"), 187));
            return;
        }
        m_lastCursorSecond = t;
        const ExtRecordset &d = objReadImport->oData;
        if (d.EOFs())
            return;
        const clsField &f = *field(mReadValueField);
        // An empty cell or one that is no number: the tip says so, naming the column and the row.
        const ExtRecordset::CellNumber v = d.ReadNumber(f.Name);
        if (!v.value) {
            m_host.SetPlotToolTip(v.problem);
            return;
        }
        m_host.SetPlotToolTip(f.DisplayName + getmsg(QStringLiteral(" at "), 188) + vb::FormatDate(t, QStringLiteral("hh:mm:ss")) +
                              QStringLiteral(" : ") + vb::Format(*v.value, f.Format));
    });
}

// ---------------------------------------------------------------- keys and toolbar

void ExtGraph::Form_KeyDown(int keyCode)
{
    Steps step(m_host, "Form_KeyDown");
    // F7: the window has no comment entry, so an empty comment goes nowhere.
    if (keyCode == 118)
        step([&] { mComment.clear(); });
}

void ExtGraph::Toolbar1_ButtonClick(const QString &key)
{
    Steps step(m_host, "Toolbar1_ButtonClick");
    if (key == QLatin1String("Print")) {
        step([&] {
            if (gDataFileName.size() <= 1) {
                Dialogs::MsgBox(getmsg(QStringLiteral("File Name should be Supplied first."), 191));
                return;
            }
            gPrintFormIndex = std::int16_t(formIndex);
            gPrintImportedData = true;
            try {
                GraphDialogs::ShowPrintGraph();
            } catch (...) {
                gPrintImportedData = false;
                throw;
            }
            gPrintImportedData = false;
        });
    } else if (key == QLatin1String("ReadValue")) {
        step([&] {
            const int n = int(objImportData->m_Fields.size());
            if (n == 1) {
                mReadValueField = 1;
                mReadValueOn = true;
                return;
            }
            QStringList names;
            for (const auto &f : objImportData->m_Fields)
                names << f->DisplayName;
            const int chosen = m_host.ChooseFromList(getmsg(QStringLiteral("Read Value from Graph"), 193),
                                                     getmsg(QStringLiteral("Select the Parameter to Read"), 194), names);
            if (chosen != -1) {
                mReadValueField = chosen + 1;
                mReadValueOn = true;
                m_lastCursorSecond = -1;
            }
        });
    } else if (key == QLatin1String("AddComment")) {
        step([&] { mComment.clear(); });
    }
}

// ---------------------------------------------------------------- curve edits

// The name and the units of a curve are asked alike; a cancelled or empty answer changes nothing
// and gives no field back.
std::shared_ptr<clsField> ExtGraph::askCurveText(int index, QString clsField::*text, const QString &prompt)
{
    const auto f = field(index + 1);
    const auto answer = Dialogs::InputBox(prompt, getmsg(QStringLiteral("KORA Graphs"), 172), (*f).*text);
    if (!answer || answer->isEmpty())
        return nullptr;
    (*f).*text = *answer;
    m_host.SetCurveLabels(index + 1, f->DisplayName, vb::Format(0, f->Format), f->Unit, f->Colour);
    return f;
}

void ExtGraph::Label1_Click(int index)
{
    Steps step(m_host, "Label1_Click");
    step([&] {
        const auto f = askCurveText(index, &clsField::DisplayName, getmsg(QStringLiteral("Enter parameter name"), 171));
        if (!f)
            return;
        if (index == 0)
            m_host.SetCaption(f->DisplayName);
        InitialHeader();
    });
}

void ExtGraph::Label2_Click(int index)
{
    Steps step(m_host, "Label2_Click");
    step([&] {
        const auto f = field(index + 1);
        const int chosen = m_host.ChooseFromList(getmsg(QStringLiteral("Number Format"), 173),
                                                 getmsg(QStringLiteral("Select Number Format"), 174),
                                                 Graph::NumberFormatSamples());
        if (chosen == -1)
            return;
        f->Format = Graph::NumberFormatPattern(chosen);
        m_host.SetValueLabel(index + 1, vb::Format(0, f->Format));
        InitialHeader();
    });
}

void ExtGraph::Label3_Click(int index)
{
    Steps step(m_host, "Label3_Click");
    step([&] {
        if (askCurveText(index, &clsField::Unit, getmsg(QStringLiteral("Enter parameter units"), 177)))
            InitialHeader();
    });
}

void ExtGraph::Label_MouseDown(int index, int button)
{
    if (button != 2)
        return;
    Steps step(m_host, "Label1_MouseDown");
    std::shared_ptr<clsField> f;
    step([&] { f = field(index + 1); });
    if (!f)
        return;
    step([&] { m_host.ShowFieldProperties(f); });
    step([&] { RefreshForm(); });
}

void ExtGraph::Picture1_MouseMove(double x, double y)
{
    Steps step(m_host, "Picture1_MouseMove");
    step([&] {
        m_host.DefaultPointer();
        if (y >= page.HeaderBottom) {
            mMinZone = mMaxZone = mColourZone = false;
            m_host.SetHeaderToolTip(QString());
            return;
        }
        const double L = page.PlotLeft, W = page.pictures().Picture1->Width();
        const float a = float(L + (W - L) * 0.35), b = float(L + (W - L) * 0.65);
        mMinZone = x < a;
        mColourZone = !mMinZone && x <= b;
        mMaxZone = x > b;
        m_host.IBeamPointer();
        if (mMinZone)
            m_host.SetHeaderToolTip(getmsg(QStringLiteral("Click here to change the minimum value"), 184));
        else if (mColourZone)
            m_host.SetHeaderToolTip(getmsg(QStringLiteral("Click here to change the curve color"), 186));
        else
            m_host.SetHeaderToolTip(getmsg(QStringLiteral("Click here to change the maximum value"), 185));
        mHeaderRow = int(std::floor(y / page.HeaderRowHeight)) + 1;
    });
}

void ExtGraph::Picture1_Click()
{
    Steps step(m_host, "Picture1_Click");
    bool stop = false;
    const auto scale = [&](bool minimum) {
        const auto f = field(mHeaderRow);
        const double current = minimum ? f->Min : f->max;
        const auto answer = Dialogs::InputBox(
            minimum ? getmsg(QStringLiteral("Enter new minimum value"), 178) : getmsg(QStringLiteral("Enter new maximum value"), 181),
            getmsg(QStringLiteral("Graph Scales"), 179), vb::CStr(current));
        if (!answer || answer->isEmpty()) {
            stop = true;
            return;
        }
        const double v = vb::Val(*answer);
        if (minimum ? v >= f->max : v <= f->Min) {
            Dialogs::MsgBox(minimum ? getmsg(QStringLiteral("Minimum scale must be less than maximum scale"), 180)
                                    : getmsg(QStringLiteral("Maximum scale must be greater than minimum scale"), 182),
                            Dialogs::vbCritical);
            stop = true;
            return;
        }
        (minimum ? f->Min : f->max) = vb::CDbl(*answer);
    };
    if (mMinZone)
        step([&] { scale(true); });
    if (stop)
        return;
    if (mMaxZone)
        step([&] { scale(false); });
    if (stop)
        return;
    if (mColourZone)
        step([&] {
            const auto f = field(mHeaderRow);
            const auto chosen =
                m_host.ChooseColour(getmsg(QStringLiteral("Select a color for "), 183) + f->DisplayName, f->Colour);
            if (chosen && *chosen != 0)
                f->Colour = *chosen;
        });
    if (step.cancelled())
        return;
    step([&] {
        for (int k = int(objImportData->m_Fields.size()); k >= 2; --k)
            m_host.UnloadFrame(k);
    });
    step([&] { RefreshForm(); });
}

} // namespace ExternalData
