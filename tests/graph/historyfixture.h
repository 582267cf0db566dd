#pragma once
// A graph page on recording canvases over a real data file in a temp folder: the rows and
// comments a test needs are written straight into the file, with the Date and Time texts the
// recorder writes.

#include "datafile/dbase.h"
#include "datafile/history.h"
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
#include "testsupport.h"

#include <QTemporaryDir>

#include <functional>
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

class HistoryTest : public KoraTest {
public:
    static double at(int h, int m, int s = 0, int day = 5)
    {
        return vb::DateSerial(2024, 3, day) + vb::TimeSerial(h, m, s);
    }
    static double seconds(double n) { return n / 86400.0; }

protected:
    using Op = RecordingCanvas::Op;
    static constexpr double kPlotLeft = 966;
    static constexpr double kPlotWidth = 4966; // 40 twips per unit of 0..100

    void SetUp() override
    {
        KoraTest::SetUp();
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
    void TearDown() override
    {
        dbase::resetGlobals(); // the file closed before its folder goes
        KoraTest::TearDown();
    }

    static double xOf(double v) { return kPlotLeft + v * 40; }

    // Measured parameters 1..n shown in slot 1 as curves 1..n, named "P<j>", 0..100; then the
    // formulas, shown as the next curves.
    void makeFile(int measured, const QStringList &formulas = {})
    {
        gNumberOfParameters = std::int16_t(measured);
        gNumberOfFormulae = std::int16_t(formulas.size());
        gFormulae.ReDim(0, int(formulas.size()));
        gFormulaParameters.ReDim(0, int(formulas.size()));
        const int total = measured + int(formulas.size());
        gNumberOfCurves[1] = std::int16_t(total);
        for (int p = 1; p <= total; ++p) {
            ParameterDefinition &r = gDisplayParameters[p];
            r = ParameterDefinition();
            r.name = QStringLiteral("P%1").arg(p);
            r.units = QStringLiteral("m");
            r.min = 0;
            r.max = 100;
            r.color = 0x10000 + p;
            r.format = QStringLiteral("#0.00");
            r.FormIndex = 1;
            r.GraphVisible = true;
            r.Gain = 1;
            gGraphParams(p, 1) = std::int16_t(p);
            if (p > measured) {
                gFormulae[p - measured] = formulas[p - measured - 1];
                gFormulaParameters[p - measured] = r;
                gFormulaParameters[p - measured].resetStatistics();
            }
        }
        gDisplayParameterCount = std::int16_t(total);
        dbase::CreateDataFile(dir.filePath(QStringLiteral("run.mdb")));
        ASSERT_TRUE(dbase::State().m_MainCon);
        page = std::make_unique<Graph::GraphPage>(
            Graph::PagePictures{&pic1, &pic2, &pic3, &pic4, &picture2, &pic3Hidden}, host);
        page->formIndex = 1;
        page->LiveView = true;
        page->PlotLeft = kPlotLeft;
        host.page = page.get();
    }

    // One logData row at time t with the measured values given (missing ones 0).
    void addRow(double t, const std::vector<double> &values)
    {
        QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")};
        QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
        QVariantList v{dbase::StoredDate(t), dbase::StoredTime(t)};
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            names << db::quoteIdentifier(dbase::ColumnName(j, gDisplayParameters[j].name));
            marks << QStringLiteral("?");
            v << (j - 1 < int(values.size()) ? values[std::size_t(j - 1)] : 0.0);
        }
        dbase::State().m_MainCon->execute(QStringLiteral("INSERT INTO \"logData\" (") + names.join(u',') +
                                              QStringLiteral(") VALUES (") + marks.join(u',') + u')',
                                          v);
    }
    // Rows every `step` seconds from `from` to `to`, both included, with value(t) in every column.
    void addRows(double from, double to, int step, const std::function<double(int second)> &value)
    {
        dbase::State().m_MainCon->begin();
        int n = 0;
        for (double t = from; std::llround(t * 86400) <= std::llround(to * 86400); t = from + seconds(step * ++n))
            addRow(t, std::vector<double>(std::size_t(gNumberOfParameters), value(n * step)));
        dbase::State().m_MainCon->commit();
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

    QTemporaryDir dir;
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
