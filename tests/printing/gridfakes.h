/*
 * Replaces the printer and the data grid that PrintDataGrid works with, so that a print run can be
 * checked in memory. Everything printed goes onto one canvas that is not cleared between pages;
 * newPage only notes how many operations there were, and printed later uses those marks to cut the
 * list into pages. The grid is a cursor over rows a test has filled in, moving from the first row
 * to one past the last.
 */
#pragma once
// A printer that records its pages on a recording canvas (fixed text metrics: a character is
// FontSize x 12 twips wide and a line FontSize x 24 high), and a grid held in memory.

#include "printing/printdatagrid.h"
#include "platform/recordingcanvas.h"
#include "platform/vb.h"

#include <vector>

namespace testing_kora {

class RecordingPrinter : public PrintDataGrid::Printer {
public:
    RecordingPrinter(double portraitWidth, double portraitHeight, double landscapeWidth, double landscapeHeight)
        : m_pw(portraitWidth), m_ph(portraitHeight), m_lw(landscapeWidth), m_lh(landscapeHeight), m_canvas(20000, 20000)
    {
    }
    Canvas &page() override { return m_canvas; }
    void setOrientation(Orientation o) override { m_orientation = o; }
    Orientation orientation() const override { return m_orientation; }
    double pageWidth() const override { return m_orientation == Orientation::Portrait ? m_pw : m_lw; }
    double pageHeight() const override { return m_orientation == Orientation::Portrait ? m_ph : m_lh; }
    int pageNumber() const override { return int(pageStarts.size()) + 1; }
    void newPage() override { pageStarts.push_back(m_canvas.ops().size()); }
    void endDoc() override { ended = true; }

    // The texts printed on page p (1-based), with their place and size.
    std::vector<RecordingCanvas::Op> printed(int p) const
    {
        const auto &ops = m_canvas.ops();
        // Page 1 has no mark of its own; page p starts at mark p - 2. With marks 10 and 25 and 30
        // operations, page 2 is 10 to 24 and page 3 is 25 to 29. A page that was never begun makes
        // at() throw.
        const std::size_t from = p == 1 ? 0 : pageStarts.at(std::size_t(p - 2));
        const std::size_t to = std::size_t(p - 1) < pageStarts.size() ? pageStarts[std::size_t(p - 1)] : ops.size();
        std::vector<RecordingCanvas::Op> out;
        for (std::size_t i = from; i < to; ++i)
            if (ops[i].kind == RecordingCanvas::Op::Print)
                out.push_back(ops[i]);
        return out;
    }
    int pages() const { return int(pageStarts.size()) + 1; }
    bool anyOutput() const { return !m_canvas.ops(RecordingCanvas::Op::Print).empty(); }

    std::vector<std::size_t> pageStarts;
    bool ended = false;

private:
    double m_pw, m_ph, m_lw, m_lh;
    Orientation m_orientation = Orientation::Portrait;
    RecordingCanvas m_canvas;
};

class MemoryGrid : public PrintDataGrid::GridSource {
public:
    std::vector<Column> cols;
    std::vector<QStringList> rows; // the texts shown, one per column
    // Runs parallel to rows, one moment for each. Fill both through addRow, or moment() reads past
    // the end.
    std::vector<double> moments;
    int pos = 0;

    // A row every second from 1 March 2004 06:00:00.
    void addRow(const QStringList &texts)
    {
        // Taken before the row is added, so the first row falls on 06:00:00 exactly.
        moments.push_back(vb::DateSerial(2004, 3, 1) + vb::TimeSerial(6, 0, 0) + double(rows.size()) / 86400.0);
        rows.push_back(texts);
    }
    std::vector<Column> columns() const override { return cols; }
    bool bof() const override { return pos < 0 || rows.empty(); }
    bool eof() const override { return pos >= int(rows.size()) || rows.empty(); }
    void moveFirst() override { pos = 0; }
    // Gives -1 for an empty grid, where bof and eof both hold anyway.
    void moveLast() override { pos = int(rows.size()) - 1; }
    void moveNext() override { pos = std::min(pos + 1, int(rows.size())); }
    double moment() const override
    {
        if (bof() || eof())
            vb::Raise(3021);
        return moments[std::size_t(pos)];
    }
    // A row shorter than the columns gives an empty text for the missing ones.
    QString text(int columnIndex) override { return rows.at(std::size_t(pos)).value(columnIndex); }
};

} // namespace testing_kora
