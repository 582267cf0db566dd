#pragma once
// A print page over a real data file in a temp folder, drawn on recording canvases whose scale
// is the page's millimetres. Rows and comments are written straight into the file with the
// texts the recorder writes.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "datafilefixture.h"
#include "graph/globals.h"
#include "platform/database.h"
#include "platform/recordingcanvas.h"
#include "platform/vb.h"
#include "printing/printgraphpage.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"


namespace testing_kora {

class PrintPageTest : public DataFileTest {
public:
    using Op = RecordingCanvas::Op;
    static constexpr double kTwipsPerMm = 1440 / 25.4;

protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        gPrintFormIndex = 1;
        gCurrentFont = QStringLiteral("MS Sans Serif");
        paper.SetPixelsPerInch(600);
        // The page's scale, as the preview and the paper carry it.
        preview.SetUserScale(0, 0, 210, 297);
        paper.SetUserScale(0, 0, 210, 297);
        preview.Clear();
        paper.Clear();
    }
    void TearDown() override
    {
        page.CloseSource();
        DataFileTest::TearDown();
    }

    // The data file of DataFileTest, named as the file in use.
    void makeFile(int measured, const QStringList &formulas = {})
    {
        gDataFileName = dataFilePath();
        createDataFile(measured, formulas);
    }

    // A summary row at time t; a null QVariant leaves the comment empty.
    void addComment(double t, const QVariant &text)
    {
        const QStringList cols = con().columnNames(QStringLiteral("SummaryReport"));
        con().execute(QStringLiteral("INSERT INTO \"SummaryReport\" (\"Date\", \"Time\", ") + db::quoteIdentifier(cols.last()) +
                          QStringLiteral(") VALUES (?, ?, ?)"),
                      {dbase::StoredDate(t), dbase::StoredTime(t), text});
    }

    // The page opened on the file over [from, from + 4 divisions] and its furniture drawn.
    void openPage(double from, double division)
    {
        page.FilesAndTime();
        page.mSelectingTime = true;
        page.PrintStartTime = from;
        page.PrintEndTime = from + 4 * division;
        page.FilesAndTime();
        page.TimeDivision = division;
        page.DrawHeader(preview);
    }

    // Curve segments of one colour (lines at the curve widths).
    static std::vector<Op> segments(const RecordingCanvas &c, std::int32_t color)
    {
        std::vector<Op> out;
        for (const Op &op : c.ops(Op::Line))
            if (op.color == color && op.width >= 3)
                out.push_back(op);
        return out;
    }
    static std::vector<Op> prints(const RecordingCanvas &c, const QString &text)
    {
        std::vector<Op> out;
        for (const Op &op : c.ops(Op::Print))
            if (op.text == text)
                out.push_back(op);
        return out;
    }

    PrintGraph::PrintGraphPage page;
    RecordingCanvas preview{210 * kTwipsPerMm, 297 * kTwipsPerMm};
    RecordingCanvas paper{210 * kTwipsPerMm, 297 * kTwipsPerMm};
};

} // namespace testing_kora
