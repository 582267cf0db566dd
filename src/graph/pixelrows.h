#pragma once
// A curve drawn at the device's resolution: of the points that fall on one device pixel row of
// the time axis only the first, the least, the greatest and the last (in time order) reach the
// canvas. Within a row every segment lies along that row, so these few points ink the same
// pixels as all of them; the segments into and out of the row, from the row before's last point
// and to the next row's first, are kept exactly (where they are cut at an edge depends on both
// of their ends). A least or greatest value equal to the point sent before it in the row adds
// nothing and is left out.
//
// Points come in time order, each on its device row and either
// joined to the point before or starting a new run (after a gap). A point that is not plain (its
// drawing depends on more than its place in the row, such as a wrapped copy) makes its whole row
// go out unreduced. What goes out is handed on in order: a point that starts a run, then the
// points joined to it.

#include <cstdint>
#include <utility>
#include <vector>

namespace Graph {

struct CurvePoint {
    double t = 0; // time (days)
    double v = 0; // value
};

// `Point` has at least CurvePoint's value `v`; whatever else it carries goes out with it.
template <class Out, class Point = CurvePoint>
class PixelRows {
public:
    // `out(point, startsRun)` receives the reduced points.
    explicit PixelRows(Out out) : m_out(std::move(out)) {}

    // A point on device row `row`; `joined` continues the run, otherwise a new run starts here.
    void Add(std::int64_t row, const Point &p, bool joined, bool plain = true)
    {
        const Held h{p, ++m_count};
        if (!joined || !m_inRun) {
            End();
            m_inRun = true;
            m_runStarts = true;
            startRow(row, h, plain);
            return;
        }
        if (row != m_row) {
            emitRow();
            startRow(row, h, plain);
            return;
        }
        if (m_points.empty())
            m_least = m_most = m_last = m_first; // the row's second point
        m_plain = m_plain && plain;
        m_points.push_back(p);
        // The latest of equal values, so that the row's last point often is one of them.
        if (p.v <= m_least.p.v)
            m_least = h;
        if (p.v >= m_most.p.v)
            m_most = h;
        m_last = h;
    }

    // The run ends here: what its last row holds goes out.
    void End()
    {
        if (m_inRun)
            emitRow();
        m_inRun = false;
    }

private:
    struct Held {
        Point p;
        std::uint64_t n = 0; // order of arrival
    };
    // A row of one point keeps it as its first alone; the others are filled in when a second
    // comes.
    void startRow(std::int64_t row, const Held &h, bool plain)
    {
        m_row = row;
        m_first = h;
        m_plain = plain;
        m_points.clear();
    }
    void emitRow()
    {
        send(m_first.p);
        if (m_points.empty())
            return;
        if (!m_plain) {
            for (const Point &p : m_points)
                send(p);
            return;
        }
        const Held *between[2] = {&m_least, &m_most};
        if (m_most.n < m_least.n)
            std::swap(between[0], between[1]);
        const Held *sent = &m_first;
        for (const Held *h : between) {
            if (h->n == sent->n || (h->n != m_last.n && h->p.v == sent->p.v))
                continue;
            send(h->p);
            sent = h;
        }
        if (m_last.n != sent->n)
            send(m_last.p);
    }
    void send(const Point &p)
    {
        m_out(p, m_runStarts);
        m_runStarts = false;
    }

    Out m_out;
    bool m_inRun = false;
    bool m_runStarts = false;
    std::int64_t m_row = 0;
    std::uint64_t m_count = 0;
    Held m_first, m_least, m_most, m_last;
    bool m_plain = true;
    std::vector<Point> m_points; // the row's points after its first, for a row that goes out whole
};

} // namespace Graph
