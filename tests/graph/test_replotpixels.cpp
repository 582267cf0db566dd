// A history page drawn again from the data file inks, on a real image, the very pixels that
// drawing each row's step on its own inks, also where many rows share a pixel row.

#include "historyfixture.h"

#include "ink.h"
#include "platform/imagecanvas.h"
#include "settings/formula.h"

#include <QImage>
#include <QSet>

using namespace testing_kora;

namespace {

class ReplotPixelsTest : public HistoryTest {};

} // namespace

// An hour of one reading a second on a page one twip a second high, fifteen rows to a pixel
// row: a curve that jumps about past both ends of its scale without wrapping, one that wraps and
// swings through several ranges, one that climbs in steps; gaps that leave dots, rows with equal
// times and a clock set back.
TEST_F(ReplotPixelsTest, AHistoryPageInksThePixelsOfEveryStep)
{
    gPixelDivide = QStringLiteral("1");
    makeFile(3);
    gDisplayParameters[1].color = 0x0000FF;
    gDisplayParameters[2].color = 0x00A000;
    gDisplayParameters[2].Wrapping = true;
    gDisplayParameters[3].color = 0xFF0000;
    const auto value = [](int s, int j) -> double {
        const auto noise = std::uint32_t(s * 2654435761u + std::uint32_t(j) * 40503u) >> 16;
        switch (j) {
        case 1: return std::round(50 + 70 * std::sin(s / 300.0)) + double(noise % 21) - 10;
        case 2: return std::round(50 + 170 * std::sin(s / 500.0));
        default: return double((s / 7) % 120) - 10;
        }
    };
    // Seconds after 10:00, in the order recorded.
    std::vector<int> seconds;
    for (int s = 0; s <= 3600; ++s) {
        if ((s > 1000 && s < 1040) || (s > 2000 && s < 2100 && s % 20 != 0))
            continue; // a gap of 40 s, then rows 20 s apart: dots
        seconds.push_back(s);
        if (s == 1500)
            seconds.push_back(1500); // the same time twice
        if (s == 2500)
            for (int back = 2400; back < 2410; ++back)
                seconds.push_back(back); // the clock set back
    }
    dbase::State().m_MainCon->begin();
    for (int s : seconds)
        addRow(at(10, 0) + HistoryTest::seconds(s), {value(s, 1), value(s, 2), value(s, 3)});
    dbase::State().m_MainCon->commit();

    const double width = kPlotLeft + kPlotWidth;
    ImageCanvas reduced(width, 3600), reference(width, 3600);
    RecordingCanvas others(width, 3600);
    const auto pageOn = [&](Canvas &pic2) {
        auto p = std::make_unique<Graph::GraphPage>(Graph::PagePictures{&others, &pic2, &others, &others, &others, &others}, host);
        p->formIndex = 1;
        p->LiveView = true;
        p->PlotLeft = kPlotLeft;
        return p;
    };
    const auto drawn = pageOn(reduced);
    drawn->PlotOldData(at(10, 0), at(11, 0));

    // Each row's step on its own, as the rows come.
    const auto steps = pageOn(reference);
    steps->ReplotTopTime = at(10, 0);
    std::vector<double> previous(4);
    double previousTime = 0;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const int s = seconds[i];
        const double t = at(10, 0) + HistoryTest::seconds(s);
        for (int p = 1; p <= 3; ++p) {
            const ParameterDefinition &d = gDisplayParameters[p];
            if (i > 0)
                steps->PlotValue2(previousTime, t, previous[std::size_t(p)], value(s, p), d.min, d.max, d.color, d.Wrapping);
            previous[std::size_t(p)] = value(s, p);
        }
        previousTime = t;
    }

    ASSERT_EQ(reduced.image().size(), reference.image().size());
    const InkComparison ink = CompareInk(reduced.image(), reference.image());
    EXPECT_EQ(ink.differing(), 0);
    EXPECT_GT(ink.inkedFirst, 20000);
    EXPECT_TRUE(dialogs->shown().empty());

    // What reaches a canvas: for the curve inside its scale a few points a pixel row, not a
    // step a row.
    RecordingCanvas recorded(width, 3600);
    pageOn(recorded)->PlotOldData(at(10, 0), at(11, 0));
    EXPECT_LT(segments(recorded, 0xFF0000).size(), seconds.size() / 3);
}

// Four minutes of a window of 64 curves, ten of them formulas (one a name the language does not
// know before a bracket), one reading a second on a page of 15 twips a second: every curve's
// colour lies where drawing each row's steps in turn, curve after curve, leaves it, also where
// curves cross and cover one another.
TEST_F(ReplotPixelsTest, AWindowOfManyCurvesKeepsEveryColourOfTheRowByRowDrawing)
{
    constexpr int kMeasured = 54;
    const QStringList formulas = {
        QStringLiteral("{p1}+{p2}"),      QStringLiteral("avg({p3})"),       QStringLiteral("max({p4})"),
        QStringLiteral("min({p5})"),      QStringLiteral("{p6}*2-{p7}/3"),   QStringLiteral("sqr(abs({p8}))"),
        QStringLiteral("({p9}+{p10})/2"), QStringLiteral("{p11}*{p12}/100"), QStringLiteral("avg({p13}+{p14})"),
        QStringLiteral("{p15}-{p16}+{p17}"),
    };
    makeFile(kMeasured, formulas);
    const int curves = kMeasured + int(formulas.size());
    // Some values off the 0..100 scale; neighbouring curves meet and cross every few rows.
    const auto stored = [](int s, int j) { return double((s / 7 + j * 13) % 120) - 10 + (s % 5) * 0.25; };
    constexpr int kRows = 241;
    dbase::State().m_MainCon->begin();
    for (int s = 0; s < kRows; ++s) {
        std::vector<double> row;
        for (int j = 1; j <= kMeasured; ++j)
            row.push_back(stored(s, j));
        addRow(at(10, 0) + HistoryTest::seconds(s), row);
    }
    dbase::State().m_MainCon->commit();

    constexpr double kWidth = 10000;
    ImageCanvas replotted(kWidth, 3600), reference(kWidth, 3600);
    RecordingCanvas others(kWidth, 3600);
    const auto pageOn = [&](Canvas &pic2) {
        auto p = std::make_unique<Graph::GraphPage>(Graph::PagePictures{&others, &pic2, &others, &others, &others, &others}, host);
        p->formIndex = 1;
        p->LiveView = true;
        p->PlotLeft = kPlotLeft;
        return p;
    };
    pageOn(replotted)->PlotOldData(at(10, 0), at(10, 4));

    // The same rows' values as a reading gives them, the formulas' statistics from the first row.
    const auto steps = pageOn(reference);
    steps->ReplotTopTime = at(10, 0);
    vb::VbArray<float> values(gValues);
    vb::VbArray<ParameterDefinition> statistics(gFormulaParameters);
    std::vector<double> previous(std::size_t(curves) + 1), now(std::size_t(curves) + 1);
    for (int s = 0; s < kRows; ++s) {
        for (int j = 1; j <= kMeasured; ++j)
            now[std::size_t(j)] = values[j] = float(stored(s, j));
        for (int k = 1; k <= int(formulas.size()); ++k)
            now[std::size_t(kMeasured + k)] = float(Formula::FormulaValue(gFormulae[k], statistics[k], values));
        for (int p = 1; s > 0 && p <= curves; ++p) {
            const ParameterDefinition &d = gDisplayParameters[p];
            steps->PlotValue2(at(10, 0) + HistoryTest::seconds(s - 1), at(10, 0) + HistoryTest::seconds(s), previous[std::size_t(p)],
                              now[std::size_t(p)], d.min, d.max, d.color, d.Wrapping);
        }
        previous = now;
    }

    const QImage a = replotted.image().convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(a.size(), b.size());
    long long differing = 0, inked = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y);
            inked += Inked(a.pixel(x, y));
            colours.insert(a.pixel(x, y));
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 20000);
    EXPECT_GT(colours.size(), curves / 2); // curves cover one another, but many show
    EXPECT_TRUE(dialogs->shown().empty());
}
