#pragma once
// A graph page's pictures and host that keep nothing, so that a benchmark times the page logic
// (and its reads) without the painting. The canvas counts its lines, and apart the curves' lines
// (drawn 2 wide; the grid's are 1), and the host its value labels, for the benchmarks' checks of
// what they drew; while a check asks for them, it also keeps where the curves' lines lie.

#include "graph/graphpage.h"
#include "platform/canvas.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace nullpage {

// A curve's line: its ends in the canvas's units, and its colour.
struct Segment {
    double x1, y1, x2, y2;
    std::int32_t color;
};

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
    void Line(double x1, double y1, double x2, double y2, std::int32_t color) override
    {
        ++lines;
        segments += DrawWidth == 2;
        if (kept && DrawWidth == 2)
            kept->push_back({x1, y1, x2, y2, color});
        benchmark::DoNotOptimize(x1);
    }
    void Box(double, double, double, double, std::int32_t, bool) override {}
    void Circle(double x, double, double, std::int32_t) override { benchmark::DoNotOptimize(x); }
    void Print(const QString &) override {}
    double TextWidth(const QString &text) const override { return text.size() * 100.0; }
    double TextHeight(const QString &) const override { return 200; }
    void BlockCopy(int, int, int, int, const Canvas &, int, int) override {}
    void Refresh() override {}
    long long lines = 0, segments = 0;
    std::vector<Segment> *kept = nullptr; // the curves' lines go here while it is set

private:
    double m_w, m_h;
    Scale m_scale = Scale::Twips;
};

// The window's resize handler is reduced to the page's redraw, once a page is given.
class NullHost : public Graph::PageHost {
public:
    QString Caption() const override { return QStringLiteral("Graph"); }
    void DefaultPointer() override {}
    void SetCurveLabels(int, const QString &, const QString &, const QString &, std::int32_t) override {}
    void SetValueLabel(int, const QString &text) override
    {
        ++labels;
        benchmark::DoNotOptimize(text.size());
    }
    void ApplyScroll(const Graph::ScrollBarState &) override {}
    void TimeColumnChanged() override {}
    void Form_Resize() override
    {
        if (page)
            page->RedrawPage();
    }
    Graph::GraphPage *page = nullptr;
    long long labels = 0;
};

// A graph window's six pictures at the sizes of its form, in twips.
struct Pictures {
    Graph::PagePictures all() { return {&pic1, &pic2, &pic3, &pic4, &picture2, &pic3h}; }
    NullCanvas pic1{9000, 2000}, pic2{10000, 3600}, pic3{963, 3600}, pic4{10000, 3600}, picture2{10000, 3600},
        pic3h{963, 3600};
};

} // namespace nullpage
