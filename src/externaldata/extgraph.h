#pragma once
// The external-data graph without widgets: the window's clock and polling, the drawing of new
// rows on the graph page model, the history view, value reading and the curve edits. The window
// (frmExtGraphForm) supplies its pictures and labels through ExtGraphHost and forwards its events.

#include "importdata.h"
#include "settings/importlivedata.h"

#include "graph/graphpage.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace ExternalData {

// The Window-menu element of the external-data graph: past the 64 graph slots, so it never meets one.
constexpr int kWindowEntry = 65;
// The polling period.
constexpr int kPollMs = 7000;
// A row further ahead of the program's clock than this (days) is passed over: the other program's
// clock or its time form is wrong, and drawing it would leave every later row behind it.
constexpr double kFarAheadDays = 1;
// Polls that find the watched table missing before the status bar says so: the other program
// may be making it again.
constexpr int kMissingTablePolls = 3;
// The reader's index is built in slices of this length, one a tick of IndexTimer, from the load on.
constexpr int kIndexSliceMs = 10;
constexpr int kIndexTickMs = 1;

// What the graph needs of its window.
class ExtGraphHost {
public:
    virtual ~ExtGraphHost() = default;
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString &caption) = 0;
    virtual void DefaultPointer() = 0;
    virtual void IBeamPointer() = 0;
    // Label set n (from 1): captions and colour; the value label alone.
    virtual void SetCurveLabels(int set, const QString &name, const QString &value, const QString &units,
                                std::int32_t color) = 0;
    virtual void SetValueLabel(int set, const QString &text) = 0;
    // The value label shows the value in the format; a window fits it into the label's width.
    virtual void SetValueNumber(int set, double value, const QString &format)
    {
        SetValueLabel(set, std::isnan(value) ? QString() : vb::Format(value, format));
    }
    // Label set n (at least 2) made under set n − 1; one that exists is made again.
    virtual void LoadAnotherFrame(int set) = 0;
    virtual void UnloadFrame(int set) = 0;
    virtual void ApplyScroll(const Graph::ScrollBarState &state) = 0;
    virtual void TimeColumnChanged() = 0;
    virtual void SetPlotToolTip(const QString &text) = 0;
    virtual void SetHeaderToolTip(const QString &text) = 0;
    // The shared list dialog: index chosen (from 0), −1 when cancelled.
    virtual int ChooseFromList(const QString &caption, const QString &prompt, const QStringList &items) = 0;
    // The colour dialog (RGB long, red lowest); none when cancelled.
    virtual std::optional<std::int32_t> ChooseColour(const QString &title, std::int32_t initial) = 0;
    // The field properties dialog, modal.
    virtual void ShowFieldProperties(const std::shared_ptr<clsField> &field) = 0;
    virtual void Repaint() {}
};

class ExtGraph : private Graph::PageHost {
public:
    ExtGraph(Graph::PagePictures pictures, ExtGraphHost &host, clsImprtLiveData &settings);
    ~ExtGraph() override;

    Graph::GraphPage page;
    clsImprtLiveData *objImportData;
    std::unique_ptr<clsImportData> objReadImport;
    int formIndex = 0;
    VbTimer Timer1;
    // Builds the reader's index between the window's events; off once it is built.
    VbTimer IndexTimer;

    // The window's clock and the position of the live drawing.
    double mStartTime = 0;
    double mLastReadTime = 0;
    double mLastRowsAt = 0;
    // The row counted as read last (0: none yet): the next poll goes on from it in the order the
    // rows were written.
    qint64 mLastReadRowId = 0;
    double mPageEnd = 0;
    double mReplotTopTime = 0;
    double mHistoryStart = 0;
    const double mOneSecond = 1.0 / 86400.0;
    bool mReadValueOn = false;
    int mReadValueField = 0;
    QString mComment;
    // The header zone under the mouse.
    bool mMinZone = false, mMaxZone = false, mColourZone = false;
    int mHeaderRow = 0;

    // Builds the reader, the clock, the label sets, the header and the first band. The window has
    // sized its pictures before.
    void Form_Load();
    void Form_Unload();
    void StartReading();
    void StopReading();
    bool reading() const { return Timer1.Enabled(); }
    // When rows last came (the start of the reading before any did): the program's supervision
    // watches the table by it.
    double lastRowsAt() const { return mLastRowsAt; }
    // The table has been silent for longer than its silence time: every value label is emptied
    // until rows come again.
    void ShowNoValues();

    void Timer1_Timer();
    void IndexTimer_Timer();
    void PlotData(double FromTime, double ToTime);

    void RefreshForm();
    void InitialHeader();
    void WriteValuesToLabels(int field, double NewValue);

    // The history scroll bar moved to page.VScroll1.Value.
    void VScroll1_Change();
    void PlotOldData(double start, double end);
    // Value reading at a height on the plot (twips).
    void Pic2_MouseMove(double y);

    void Toolbar1_ButtonClick(const QString &key);
    void Form_KeyDown(int keyCode);

    // Curve edits; `index` is the label set's control index (curve index + 1).
    void Label1_Click(int index);
    void Label2_Click(int index);
    void Label3_Click(int index);
    void Label_MouseDown(int index, int button);
    void Picture1_MouseMove(double x, double y);
    void Picture1_Click();

    // Reads skipped because the other program held its lock.
    int busySkips() const { return m_busySkips; }

private:
    // PageHost
    QString Caption() const override;
    void DefaultPointer() override;
    void SetCurveLabels(int curve, const QString &name, const QString &value, const QString &units,
                        std::int32_t color) override;
    void SetValueLabel(int curve, const QString &text) override;
    void SetValueNumber(int curve, double value, const QString &format) override { m_host.SetValueNumber(curve, value, format); }
    void ApplyScroll(const Graph::ScrollBarState &state) override;
    void TimeColumnChanged() override;
    std::optional<std::vector<Graph::CurveRow>> CurveRows() const override;

    void IntilizeTime();
    // A cell of a drawn column: its value, or none for an empty cell or one that is no number,
    // which is said once a column.
    std::optional<float> curveValue(const ExtRecordset &rows, const QString &column);
    // The plot moves on by one band (gPixelsLength seconds).
    void nextBand();
    // Before a row that comes after a pause longer than a band: the empty bands are drawn up to
    // and with the row's own, so the row lands on the page; a pause longer than the page starts
    // the page again at the row's band. The pause stays empty, as a pause in a recording does.
    void passPause(double rowTime);
    // The page cleared and started again at a band's start, the page end there.
    void startPageAt(double bandStart);
    // A row whose time is before the row written before it (a logger's local time going back at
    // the end of summer time, a clock set back): its curves start again from it, and when it lies
    // above the page the page starts again with the band it falls in. Said once in the status bar.
    void timeGoesBack(double rowTime, double timeBefore);
    // A row past the clock by more than kFarAheadDays: said once.
    bool farAhead(double rowTime, double now);
    // Whether the last read found the watched table; a table missing poll after poll is said
    // once in the status bar, and its coming back puts the state text back.
    void tableMissing();
    void tableFound();
    // A file the reader found replaced (or written anew) is said once in the status bar; the
    // next poll puts the state text back.
    void replacedNotice(bool poll);
    // The index is built between events again whenever a read finds it unbuilt (a reader that
    // opened after the other program's lock, or started again on a table made again).
    void keepIndexing();
    enum class ReadAt { Busy, Nothing, Row };
    ReadAt readAt(double t);
    void PlotScrolledGraph(double start, double end);
    std::shared_ptr<clsField> field(int n) const; // from 1; raises when out of range
    void makeLabelSet(int i);
    std::shared_ptr<clsField> askCurveText(int index, QString clsField::*text, const QString &prompt);

    ExtGraphHost &m_host;
    bool m_inPass = false;
    int m_busySkips = 0;
    double m_lastCursorSecond = -1;
    bool m_loaded = false;
    // What a poll has to say once, said at its end; the columns and the far row already said.
    QStringList m_notices;
    QStringList m_saidColumns;
    bool m_saidFarAhead = false;
    int m_missingPolls = 0;
    bool m_saidMissing = false;
    bool m_saidReplaced = false, m_showsReplaced = false;
    bool m_saidBack = false, m_showsBack = false;
};

} // namespace ExternalData
