// Reading a curve value back under the mouse: one read-back per mouse move over a history page
// of a recorded data file, for a measured parameter and for a formula parameter, on a file of
// one day (86,400 rows at 1 s) and one of thirty days (2,592,000 rows). The lookup is by the
// (Date, Time) index, so both files should cost the same per move. Before anything is timed, the
// tips of two pages' moves are checked: each shows the parameter's value in the row of its second.
//
// The files are made once in the folder named by KORA_BENCH_DATA (default: bench-data under the
// working folder) and reused by later runs.

#include "checked.h"

#include "datafile/dbase.h"
#include "graph/graphpage.h"
#include "graph/readvalue.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kMeasured = 16;
const double kStart = vb::DateSerial(2024, 3, 1);

class QuietHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("bench"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &) override {}
    void ApplyScroll(const Graph::ScrollBarState &) override {}
    void TimeColumnChanged() override {}
};

void defineParameters()
{
    gLiveMode = true;
    gNumberOfParameters = kMeasured;
    for (int j = 1; j <= kMeasured; ++j) {
        ParameterDefinition &p = gDisplayParameters[j];
        p.name = QStringLiteral("P%1").arg(j);
        p.format = QStringLiteral("#0.00");
        p.min = 0;
        p.max = 1000;
        p.FormIndex = std::int16_t(j);
        p.GraphVisible = true;
        gParameters[j] = p;
    }
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("avg({p1}) + {p2} * 2");
    gFormulaParameters[1] = gDisplayParameters[1];
    gFormulaParameters[1].name = QStringLiteral("F1");
    gFormulaParameters[1].resetStatistics();
    gDisplayParameters[kMeasured + 1] = gFormulaParameters[1];
    gDisplayParameterCount = kMeasured + 1;
    gPixelDivide = QStringLiteral("15");
    gSampleDays = 1.0 / 86400;
    gSampleSeconds = 1;
}

// Parameter j's value in row r (from 0) of the files.
double measuredValue(int r, int j) { return double(r % 1000) + j; }

// The first row of a file made here: a file made by a build that dated its rows wrongly is not
// measured.
void checkFirstRow(const QString &path)
{
    db::Connection con;
    con.open(path, db::OpenMode::ReadOnly);
    const QString first = con.scalar(QStringLiteral("SELECT \"Date\" || ' ' || \"Time\" FROM \"logData\" ORDER BY \"ID\" LIMIT 1")).toString();
    if (first != QStringLiteral("2024-03-01 00:00:00")) {
        std::fprintf(stderr, "%s: first row %s, expected 2024-03-01 00:00:00 (delete the file to make it again)\n", qPrintable(path),
                     qPrintable(first));
        std::exit(1);
    }
}

// The file of `rows` one-second rows, made when it is not there yet.
QString dataFile(int rows)
{
    const QString folder = qEnvironmentVariable("KORA_BENCH_DATA", QStringLiteral("bench-data"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("readback-%1.mdb").arg(rows));
    if (QFileInfo::exists(path)) {
        checkFirstRow(path);
        return path;
    }
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    dbase::CreateDataFile(path);
    dbase::State().m_MainCon.reset();
    db::Connection con;
    con.open(path, db::OpenMode::ReadWrite);
    QString sql = QStringLiteral("INSERT INTO \"logData\" VALUES (NULL, ?, ?");
    for (int j = 1; j <= kMeasured; ++j)
        sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');
    db::Transaction tr(con);
    db::Statement insert = con.prepare(sql);
    for (int r = 0; r < rows; ++r) {
        const double t = kStart + r / 86400.0;
        insert.bind(1, vb::FormatDate(t, QStringLiteral("yyyy-mm-dd")));
        insert.bind(2, vb::FormatDate(t, QStringLiteral("hh:mm:ss")));
        for (int j = 1; j <= kMeasured; ++j)
            insert.bind(j + 2, measuredValue(r, j));
        insert.execute();
    }
    tr.commit();
    checkFirstRow(path);
    return path;
}

// state.range(0): rows of the file; state.range(1): 0 a measured parameter, 1 a formula.
void BM_ReadBackPerMouseMove(benchmark::State &state)
{
    defineParameters();
    const int rows = int(state.range(0));
    dbase::OpenDataFile(dataFile(rows));
    const int parameter = state.range(1) ? kMeasured + 1 : 1;
    QuietHost host;
    Graph::GraphPage page({}, host);
    page.LiveView = false;
    // History pages of four minutes spread over the file; the mouse runs down each one. Move n
    // is over row `rowOf(n)`.
    const int pages = rows / 240;
    const auto rowOf = [pages](long n) { return int((n / 240 * 7919) % pages) * 240 + int(n % 240); };
    const auto move = [&](long n) {
        page.HistoryFrom = kStart + double(rowOf(n) - n % 240) / 86400.0;
        return Graph::ReadValueAt(page, double(n % 240) * 15 + 7, parameter);
    };
    // Checked before anything is timed: each tip of two pages' moves names the row's second and
    // shows its value (the formula over the row's values: p1 + 2 × p2, avg of one reading).
    for (long n = 0; n < 480; ++n) {
        const int r = rowOf(n);
        const double value = parameter == 1 ? measuredValue(r, 1) : measuredValue(r, 1) + 2 * measuredValue(r, 2);
        const QString want = gDisplayParameters[parameter].name + QStringLiteral(" at ") +
                             vb::FormatDate(kStart + r / 86400.0, QStringLiteral("hh:mm:ss")) + QStringLiteral(" : ") +
                             QString::number(value, 'f', 2);
        const Graph::ReadBackTip tip = move(n);
        if (!checked::Require(state, tip.action == Graph::ReadBackTip::Action::Show && tip.text == want,
                              "move " + std::to_string(n) + " shows \"" + tip.text.toStdString() + "\", not \"" +
                                  want.toStdString() + "\"")) {
            dbase::resetGlobals();
            return;
        }
    }
    long moves = 0, shown = 0;
    for (auto _ : state) {
        const Graph::ReadBackTip tip = move(moves++);
        shown += tip.action == Graph::ReadBackTip::Action::Show;
        benchmark::DoNotOptimize(tip.text.size());
    }
    checked::Require(state, shown == moves, "a move over a recorded second showed no value");
    state.SetItemsProcessed(moves);
    dbase::resetGlobals();
}

BENCHMARK(BM_ReadBackPerMouseMove)
    ->ArgNames({"rows", "formula"})
    ->Args({86400, 0})
    ->Args({2592000, 0})
    ->Args({86400, 1})
    ->Args({2592000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    checked::Reporter reporter;
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
