#pragma once
// A print page over a real data file in a temp folder, drawn on recording canvases whose scale
// is the page's millimetres. Rows and comments are written straight into the file with the
// texts the recorder writes.

#include "datafile/dbase.h"
#include "datafile/history.h"
#include "graph/globals.h"
#include "platform/database.h"
#include "platform/recordingcanvas.h"
#include "platform/vb.h"
#include "printing/printgraphpage.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "testsupport.h"

#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace testing_kora {

class PrintPageTest : public KoraTest {
public:
    using Op = RecordingCanvas::Op;
    static constexpr double kTwipsPerMm = 1440 / 25.4;

    static double at(int h, int m, int s = 0, int day = 5)
    {
        return vb::DateSerial(2024, 3, day) + vb::TimeSerial(h, m, s);
    }
    static double seconds(double n) { return n / 86400.0; }

protected:
    void SetUp() override
    {
        KoraTest::SetUp();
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
        dbase::resetGlobals(); // the file closed before its folder goes
        KoraTest::TearDown();
    }

    // Measured parameters 1..n drawn in slot 1 as curves 1..n, named "P<j>", scale 0..100;
    // then the formulas as the next curves.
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
        gDataFileName = dir.filePath(QStringLiteral("run.mdb"));
        dbase::CreateDataFile(gDataFileName);
        ASSERT_TRUE(dbase::State().m_MainCon);
    }

    db::Connection &con() { return *dbase::State().m_MainCon; }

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
        con().execute(QStringLiteral("INSERT INTO \"logData\" (") + names.join(u',') + QStringLiteral(") VALUES (") +
                          marks.join(u',') + u')',
                      v);
    }
    // Rows every `step` seconds from `from` to `to`, both included, value(second) in every column.
    void addRows(double from, double to, int step, const std::function<double(int second)> &value)
    {
        con().begin();
        int n = 0;
        for (double t = from; std::llround(t * 86400) <= std::llround(to * 86400); t = from + seconds(step * ++n))
            addRow(t, std::vector<double>(std::size_t(gNumberOfParameters), value(n * step)));
        con().commit();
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

    QTemporaryDir dir;
    PrintGraph::PrintGraphPage page;
    RecordingCanvas preview{210 * kTwipsPerMm, 297 * kTwipsPerMm};
    RecordingCanvas paper{210 * kTwipsPerMm, 297 * kTwipsPerMm};
};

} // namespace testing_kora
