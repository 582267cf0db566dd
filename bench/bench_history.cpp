// One history window of a graph page drawn from the data file: 4 minutes at 1 s, 64 curves of
// which 10 are formulas, from a file of one day (86,400 rows) and one of thirty days
// (2,592,000 rows). The window is one range query on the file's (Date, Time) index, so both
// should cost the same. The files are made once, in a temp folder, on the first run.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "graph/globals.h"
#include "graph/graphpage.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kMeasured = 54;
constexpr int kFormulas = 10;
constexpr int kCurves = kMeasured + kFormulas;

class NullCanvas : public Canvas {
public:
    NullCanvas(double w, double h) : m_w(w), m_h(h) {}
    double Width() const override { return m_w; }
    double Height() const override { return m_h; }
    void Resize(double w, double h) override { m_w = w, m_h = h; }
    Scale ScaleMode() const override { return m_scale; }
    void SetScaleMode(Scale mode) override { m_scale = mode; }
    void SetUserScale(double, double, double, double) override { m_scale = Scale::User; }
    double ScaleWidth() const override { return m_scale == Scale::Pixels ? m_w / 15 : m_w; }
    double ScaleHeight() const override { return m_scale == Scale::Pixels ? m_h / 15 : m_h; }
    void SetScaleHeight(double) override {}
    void Cls() override {}
    void Line(double x1, double, double, double, std::int32_t) override
    {
        ++lines;
        benchmark::DoNotOptimize(x1);
    }
    void Box(double, double, double, double, std::int32_t, bool) override {}
    void Circle(double x, double, double, std::int32_t) override { benchmark::DoNotOptimize(x); }
    void Print(const QString &) override {}
    double TextWidth(const QString &text) const override { return text.size() * 100.0; }
    double TextHeight(const QString &) const override { return 200; }
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}
    long long lines = 0;

private:
    double m_w, m_h;
    Scale m_scale = Scale::Twips;
};

class NullHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("Graph"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &) override {}
    void ApplyScroll(const Graph::ScrollBarState &) override {}
    void TimeColumnChanged() override {}
};

const double kStart = vb::DateSerial(2024, 3, 1);

void setUpParameters()
{
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gSampleDays = 1.0 / 86400;
    gSampleSeconds = 1;
    gTimeDivisions = 1;
    gLiveMode = true;
    gNumberOfParameters = kMeasured;
    gNumberOfFormulae = kFormulas;
    gFormulae.ReDim(0, kFormulas);
    gFormulaParameters.ReDim(0, kFormulas);
    gNumberOfCurves[1] = kCurves;
    const QStringList formulas = {
        QStringLiteral("{p1}+{p2}"),         QStringLiteral("avg({p3})"),       QStringLiteral("max({p4})"),
        QStringLiteral("min({p5})"),         QStringLiteral("{p6}*2-{p7}/3"),   QStringLiteral("sqr(abs({p8}))"),
        QStringLiteral("({p9}+{p10})/2"),    QStringLiteral("{p11}*{p12}/100"), QStringLiteral("avg({p13}+{p14})"),
        QStringLiteral("{p15}-{p16}+{p17}"),
    };
    for (int p = 1; p <= kCurves; ++p) {
        ParameterDefinition &r = gDisplayParameters[p];
        r.name = QStringLiteral("P%1").arg(p);
        r.units = QStringLiteral("m");
        r.min = 0;
        r.max = 100;
        r.color = p;
        r.format = QStringLiteral("#0.00");
        r.FormIndex = 1;
        r.GraphVisible = true;
        r.Gain = 1;
        gGraphParams(p, 1) = std::int16_t(p);
        if (p > kMeasured) {
            gFormulae[p - kMeasured] = formulas[p - kMeasured - 1];
            gFormulaParameters[p - kMeasured] = r;
            gFormulaParameters[p - kMeasured].resetStatistics();
        }
    }
    gDisplayParameterCount = kCurves;
}

// A data file of `rows` rows at 1 s from kStart, made once.
QString dataFile(int rows)
{
    static QTemporaryDir dir;
    static std::map<int, QString> made;
    if (made.count(rows))
        return made[rows];
    const QString path = dir.filePath(QStringLiteral("day%1.mdb").arg(rows));
    dbase::CreateDataFile(path);
    db::Connection &con = *dbase::State().m_MainCon;
    QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")}, marks{QStringLiteral("?"), QStringLiteral("?")};
    for (int j = 1; j <= kMeasured; ++j) {
        names << db::quoteIdentifier(dbase::ColumnName(j, gDisplayParameters[j].name));
        marks << QStringLiteral("?");
    }
    db::Statement insert = con.prepare(QStringLiteral("INSERT INTO \"logData\" (") + names.join(u',') +
                                       QStringLiteral(") VALUES (") + marks.join(u',') + u')');
    con.begin();
    for (int r = 0; r < rows; ++r) {
        const double t = kStart + r / 86400.0;
        insert.bind(1, dbase::StoredDate(t));
        insert.bind(2, dbase::StoredTime(t));
        for (int j = 1; j <= kMeasured; ++j)
            insert.bind(j + 2, double((r + j) % 100));
        insert.execute();
    }
    con.commit();
    dbase::resetGlobals();
    made[rows] = path;
    return path;
}

void BM_HistoryWindow(benchmark::State &state)
{
    setUpParameters();
    const int rows = int(state.range(0));
    const QString path = dataFile(rows);
    dbase::OpenDataFile(path);
    MainWindowLink::Hooks hooks;
    hooks.saveData = [] { return true; };
    MainWindowLink::Install(hooks);

    NullCanvas pic1{9000, 2000}, pic2{10000, 3600}, pic3{963, 3600}, pic4{10000, 3600}, picture2{10000, 3600},
        pic3h{963, 3600};
    NullHost host;
    Graph::GraphPage page({&pic1, &pic2, &pic3, &pic4, &picture2, &pic3h}, host);
    page.formIndex = 1;
    page.PlotLeft = 966;
    // The window in the middle of the file.
    const double from = dbase::WholeMinute(kStart + rows / 2 / 86400.0);
    const double to = from + 240 / 86400.0;
    for (auto _ : state)
        page.PlotOldData(from, to);
    state.counters["segments_per_window"] = double(pic2.lines) / double(state.iterations());
    dbase::resetGlobals();
    MainWindowLink::Reset();
}
BENCHMARK(BM_HistoryWindow)->Arg(86400)->Arg(2592000)->Unit(benchmark::kMillisecond);

// The window's rows alone: the query and one pass over its rows, nothing drawn.
void BM_WindowRows(benchmark::State &state)
{
    setUpParameters();
    const int rows = int(state.range(0));
    dbase::OpenDataFile(dataFile(rows));
    db::Connection &con = *dbase::State().m_MainCon;
    const double from = dbase::WholeMinute(kStart + rows / 2 / 86400.0);
    const double to = from + 240 / 86400.0;
    long long read = 0;
    for (auto _ : state) {
        for (db::Recordset rs = dbase::LogRowsBetween(con, from, to); rs.next();)
            benchmark::DoNotOptimize(rs.value(3));
        ++read;
    }
    benchmark::DoNotOptimize(read);
    dbase::resetGlobals();
}
BENCHMARK(BM_WindowRows)->Arg(86400)->Arg(2592000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    General::resetGlobals();
    // Both files are made before anything is timed, so that neither run follows a file's making.
    setUpParameters();
    for (int rows : {86400, 2592000})
        dataFile(rows);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
