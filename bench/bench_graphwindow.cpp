// The graph windows' share of a reading, painted: 64 curves, one in each of 64 graph windows in a
// document area, drawn through the GraphWindows functions in the order the reading procedures
// call them (a new section when the reading reaches it, the value label, the new segment).
//  - BM_LiveReading: one live reading while recording, drawing only (the windows repaint later).
//  - BM_PlaybackRow: one played-back row with the event processing that a 10 ms playback tick
//    allows, so the windows also repaint what the row drew. At 100x a row may take 10 ms.

#include "checked.h"

#include "datafile/dbase.h"
#include "graph/graphformnew.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCurves = 64;

// 64 measured parameters, parameter s on graph slot s, each window built and shown.
class Windows {
public:
    explicit Windows(bool playback)
    {
        General::resetGlobals();
        dbase::resetGlobals();
        m_area.resize(1280, 800);
        m_area.show();
        MainWindowLink::Hooks link;
        link.saveData = [] { return true; };
        link.showChildWindow = [this](QWidget *child) {
            auto *sub = qobject_cast<QMdiSubWindow *>(child);
            m_area.addSubWindow(sub);
            sub->show();
        };
        MainWindowLink::Install(std::move(link));
        GraphFormNew::InstallHooks();

        gMaximumTime = QStringLiteral("3600");
        gPixelsLength = QStringLiteral("120");
        gPixelDivide = QStringLiteral("15");
        gFontSize = 10;
        gLiveMode = !playback;
        dbase::State().bAtPlayBack = playback;
        gNumberOfParameters = kCurves;
        gFileParameterCount = playback ? kCurves : 0; // the played file's parameters
        for (int i = 1; i <= kCurves; ++i) {
            ParameterDefinition &p = gParameters[i];
            p.name = QStringLiteral("Parameter %1").arg(i);
            p.units = QStringLiteral("m");
            p.min = 0;
            p.max = 100;
            p.color = 0xFF;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = std::int16_t(i);
            p.GraphVisible = true;
            p.Wrapping = true;
            gDisplayParameters[i] = p;
        }
        gDisplayParameterCount = kCurves;
        General::GroupGraphParameters(kCurves);
        General::RebuildGraphForms();
        QCoreApplication::processEvents();

        // Start at 10:00, one reading a second.
        gSamplingRate = gDataIntervalDays = gSampleDays = 1.0 / 86400;
        gSampleSeconds = 1;
        m_section = gSampleDays * vb::Val(gPixelsLength);
        gFileStartTime = 45000 + 10.0 / 24;
        gGraphStartTime = gNextScrollTime = gLastRecordTime = gFileStartTime;
        for (int s = 1; s <= kCurves; ++s) {
            GraphWindows::SetFormUpdatedTime(s, gGraphStartTime);
            GraphWindows::WriteDate(s, gGraphStartTime, gGraphStartTime + m_section);
        }
        m_previous.assign(kCurves + 1, 0.0);
        m_playback = playback;
    }
    ~Windows()
    {
        General::GroupGraphParameters(0);
        General::RebuildGraphForms();
        GraphWindows::Reset();
        MainWindowLink::Reset();
    }

    // The curve's value at reading n.
    static double valueAt(long n, int curve) { return 55 + 50 * std::sin(double(n) / 40 + curve); }

    // After readings 0 .. n: what a window lacks of them (its value label showing reading n's
    // value, a red pixel of its curve on the page), empty when every window has it all.
    std::string fault(long n) const
    {
        for (int i = 1; i <= kCurves; ++i) {
            GraphFormNew *w = gGraphForms[gDisplayParameters[i].FormIndex];
            if (!w)
                return "curve " + std::to_string(i) + " has no graph window";
            bool ok = false;
            const double shown = w->Label2.empty() ? 0 : w->Label2[0]->text().toDouble(&ok);
            if (!ok || std::abs(shown - valueAt(n, i)) > 0.006)
                return "the value label of curve " + std::to_string(i) + " shows \"" +
                       (w->Label2.empty() ? std::string() : w->Label2[0]->text().toStdString()) + "\", not " + std::to_string(valueAt(n, i));
            const QImage &plot = w->Pic2->canvas().image();
            bool red = false;
            for (int y = 0; y < plot.height() && !red; ++y)
                for (int x = 0; x < plot.width() && !red; ++x) {
                    const QRgb c = plot.pixel(x, y);
                    red = qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
                }
            if (!red)
                return "the page of curve " + std::to_string(i) + " shows no pixel of its curve";
        }
        return {};
    }

    // One reading (or row) n seconds after the start, as the reading procedures draw it.
    void reading(long n)
    {
        gReadingTime = gFileStartTime + double(n) * gSampleDays;
        for (int i = 1; i <= kCurves; ++i) {
            const ParameterDefinition &p = gDisplayParameters[i];
            const int s = p.FormIndex;
            if (gGraphParams(1, s) == i && gReadingTime >= gNextScrollTime) {
                GraphWindows::Picture2_Update(s, gNextScrollTime, gNextScrollTime + m_section);
                GraphWindows::UpdateScroll(s, m_playback ? gNextScrollTime : gNextScrollTime + m_section);
            }
            // A slow wave, each curve shifted, running over the top now and then (wrapped copies).
            const double value = valueAt(n, i);
            if (n == 0)
                m_previous[std::size_t(i)] = value;
            GraphWindows::WriteValuesToLabels(s, i, value);
            GraphWindows::PlotValue(s, gLastRecordTime, gReadingTime, m_previous[std::size_t(i)], value, p.min, p.max,
                                    p.color, p.Wrapping);
            m_previous[std::size_t(i)] = value;
        }
        if (const double top = GraphWindows::FormUpdatedTime(gDisplayParameters[1].FormIndex); top != 0)
            gGraphStartTime = top;
        if (gReadingTime >= gNextScrollTime)
            gNextScrollTime += m_section;
        gLastRecordTime = gReadingTime;
    }

private:
    QMdiArea m_area;
    double m_section = 0;
    bool m_playback = false;
    std::vector<double> m_previous;
};

void BM_LiveReading(benchmark::State &state)
{
    Windows windows(false);
    // Checked before timing: two readings show in every window, label and curve.
    windows.reading(0);
    windows.reading(1);
    if (!checked::Require(state, windows.fault(1)))
        return;
    long n = 2;
    for (auto _ : state)
        windows.reading(n++);
    state.counters["readings/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("64 curves in 64 windows, drawing only");
}
BENCHMARK(BM_LiveReading)->Unit(benchmark::kMicrosecond);

void BM_PlaybackRow(benchmark::State &state)
{
    Windows windows(true);
    windows.reading(0);
    windows.reading(1);
    QCoreApplication::processEvents();
    if (!checked::Require(state, windows.fault(1)))
        return;
    long n = 2;
    for (auto _ : state) {
        windows.reading(n++);
        QCoreApplication::processEvents();
    }
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("64 curves in 64 windows, drawing and repainting; 100x needs under 10 ms");
}
BENCHMARK(BM_PlaybackRow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Headless unless a display is there; settings go to a folder of their own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    checked::Reporter reporter;
    return checked::Run(argc, argv, reporter);
}
