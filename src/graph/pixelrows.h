#pragma once
// A curve drawn at the device's resolution: of the points that fall on one device pixel row of
// the time axis only the first, the least, the greatest and the last (in time order) reach the
// canvas. Within a row every segment lies along that row, so these few points ink the same
// pixels as all of them; the segments into and out of the row, from the row before's last point
// and to the next row's first, are kept exactly (where they are cut at an edge depends on both
// of their ends). A least or greatest value equal to the point sent before it in the row adds
// nothing and is left out.
//
// Points come in time order (times rising within a run), each on its device row and either
// joined to the point before or starting a new run (after a gap). What goes out is handed on in
// order: a point that starts a run, then the points joined to it.

#include <cstdint>
#include <utility>

namespace Graph {

struct CurvePoint {
    double t = 0; // time (days)
    double v = 0; // value
};

template <class Out>
class PixelRows {
public:
    // `out(point, startsRun)` receives the reduced points.
    explicit PixelRows(Out out) : m_out(std::move(out)) {}

    // A point on device row `row`; `joined` continues the run, otherwise a new run starts here.
    void Add(std::int64_t row, const CurvePoint &p, bool joined)
    {
        if (!joined || !m_inRun) {
            End();
            m_inRun = true;
            m_runStarts = true;
            startRow(row, p);
            return;
        }
        if (row != m_row) {
            emitRow();
            startRow(row, p);
            return;
        }
        // The latest of equal values, so that the row's last point often is one of them.
        if (p.v <= m_least.v)
            m_least = p;
        if (p.v >= m_most.v)
            m_most = p;
        m_last = p;
    }

    // The run ends here: what its last row holds goes out.
    void End()
    {
        if (m_inRun)
            emitRow();
        m_inRun = false;
    }

private:
    void startRow(std::int64_t row, const CurvePoint &p)
    {
        m_row = row;
        m_first = m_least = m_most = m_last = p;
    }
    void emitRow()
    {
        const CurvePoint *between[2] = {&m_least, &m_most};
        if (m_most.t < m_least.t)
            std::swap(between[0], between[1]);
        const CurvePoint *sent = &m_first;
        send(m_first);
        for (const CurvePoint *p : between) {
            if (p->t == sent->t || (p->t != m_last.t && p->v == sent->v))
                continue;
            send(*p);
            sent = p;
        }
        if (m_last.t != sent->t)
            send(m_last);
    }
    void send(const CurvePoint &p)
    {
        m_out(p, m_runStarts);
        m_runStarts = false;
    }

    Out m_out;
    bool m_inRun = false;
    bool m_runStarts = false;
    std::int64_t m_row = 0;
    CurvePoint m_first, m_least, m_most, m_last;
};

} // namespace Graph
