#pragma once
// A graph page on recording canvases over a real data file in a temp folder: the rows and
// comments a test needs are written straight into the file, with the Date and Time texts the
// recorder writes.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "datafilefixture.h"
#include "graph/globals.h"
#include "graph/graphpage.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/recordingcanvas.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <map>

namespace testing_kora {

class HistoryHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("Depth"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &) override {}
    void ApplyScroll(const Graph::ScrollBarState &state) override
    {
        scrolls.push_back(state);
        bySystem.push_back(page && page->ScrollBySystem);
    }
    void TimeColumnChanged() override {}
    // The window's resize handler, reduced to its page redraw.
    void Form_Resize() override
    {
        ++resizes;
        if (page)
            page->RedrawPage();
    }

    Graph::GraphPage *page = nullptr;
    std::vector<Graph::ScrollBarState> scrolls;
    std::vector<bool> bySystem;
    int resizes = 0;
};

class HistoryTest : public DataFileTest {
protected:
    using Op = RecordingCanvas::Op;
    static constexpr double kPlotLeft = 966;
    static constexpr double kPlotWidth = 4966; // 40 twips per unit of 0..100

    void SetUp() override
    {
        DataFileTest::SetUp();
        gPixelDivide = QStringLiteral("15");
        gPixelsLength = QStringLiteral("120");
        gMaximumTime = QStringLiteral("3600"); // a page of 4 minutes at 1 s, 15 twips a second
        gSampleDays = seconds(1);
        gSampleSeconds = 1;
        gTimeDivisions = 1;
        gLiveMode = true;
        Clock::setNow(at(10, 30));
        recording = true;
        MainWindowLink::Hooks hooks;
        hooks.saveData = [this] { return recording; };
        hooks.playing = [] { return true; };
        MainWindowLink::Install(hooks);
    }
    static double xOf(double v) { return kPlotLeft + v * 40; }

    // The data file of DataFileTest and a page in live view on it.
    void makeFile(int measured, const QStringList &formulas = {})
    {
        ASSERT_NO_FATAL_FAILURE(createDataFile(measured, formulas));
        page = std::make_unique<Graph::GraphPage>(
            Graph::PagePictures{&pic1, &pic2, &pic3, &pic4, &picture2, &pic3Hidden}, host);
        page->formIndex = 1;
        page->LiveView = true;
        page->PlotLeft = kPlotLeft;
        host.page = page.get();
    }

    // A comment stored at time t.
    void addComment(double t, const QString &text)
    {
        Clock::setNow(t);
        General::WriteSummaryReportGuarded(text);
    }

    // The curve segments drawn on a canvas (width 2).
    static std::vector<Op> segments(const RecordingCanvas &c, std::int32_t color = -1)
    {
        std::vector<Op> out;
        for (const Op &op : c.ops(Op::Line))
            if (op.width == 2 && (color < 0 || op.color == color))
                out.push_back(op);
        return out;
    }
    void clearAll()
    {
        for (RecordingCanvas *c : {&pic1, &pic2, &pic3, &pic4, &picture2, &pic3Hidden})
            c->Clear();
    }

    bool recording = true;
    RecordingCanvas pic1{9000, 2000};
    RecordingCanvas pic2{kPlotWidth, 3600};
    RecordingCanvas pic3{963, 3600};
    RecordingCanvas pic4{kPlotWidth, 3600};
    RecordingCanvas picture2{kPlotWidth, 3600};
    RecordingCanvas pic3Hidden{963, 3600};
    HistoryHost host;
    std::unique_ptr<Graph::GraphPage> page;
};

} // namespace testing_kora
