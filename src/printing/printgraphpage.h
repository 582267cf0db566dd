#pragma once
// The printed graph page: one portrait A4 page, 210 × 297 units of about a millimetre, time
// running down the page over four divisions, values across it. The page keeps the state of the
// print preview that the drawing uses and draws through the canvas, on the preview's image or on
// paper alike; the preview window owns a page and calls these in the order
//   FilesAndTime, DrawHeader (preview) / PrintHeader (paper), DrawCurves, InsertReportComments.
//
// The page reads the live parameter model and the data file but writes none of the live state:
// its working row, the previous point of each curve and the formulas' running statistics are
// its own, so a print behind a running acquisition changes nothing that acquisition records.

#include "printsource.h"

#include "platform/vbarray.h"
#include "settings/parameters.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Canvas;
class QImage;

// The header box's text: four lines joined by CR LF; built by the preview, held for the run.
inline QString gHeaderText;
// Time divisions from the fixed ladders (true) or a quarter of the span; held for the run.
inline bool gAutoTimeScale = false;

namespace PrintGraph {

// mDestination while the paper is drawn on, and while the preview is.
inline const QString kPrinter = QStringLiteral("Printer");
inline const QString kPicture1 = QStringLiteral("Picture1");

// Page geometry, page units.
constexpr double kPageWidth = 210;
constexpr double kPageHeight = 297;
constexpr double kFrameLeft = 20;
constexpr double kValueLeft = 40;
constexpr double kValueRight = 190;
constexpr double kPaperBottom = 257;
constexpr double kPreviewBottom = 277;

// The company logo as it lies on the page: a picture stretched into its rectangle. The window
// loads the picture.
struct LogoPlace {
    bool Visible = false;
    float Left = 0, Top = 0, Width = 0, Height = 0;
    std::shared_ptr<const QImage> Picture;
};

// The header box as it lies on the page.
struct HeaderPlace {
    bool Visible = false;
    float Left = 0, Top = 0, Height = 0;
};

// One curve of the printed graph, in drawing order.
struct PageCurve {
    std::int32_t color = 0;
    double min = 0, max = 0;
    QString caption;
    bool wrapping = false;
    int index = 0; // the display parameter, or the external field
};

class PrintGraphPage {
public:
    PrintGraphPage();
    ~PrintGraphPage();
    PrintGraphPage(const PrintGraphPage &) = delete;
    PrintGraphPage &operator=(const PrintGraphPage &) = delete;

    // The preview's form state that the drawing shares.
    double PrintStartTime = 0;
    double PrintEndTime = 0;
    double TimeDivision = 0; // days
    float Zoom = 50;
    std::int32_t mSpanDays = 0, mSpanHours = 0, mSpanMinutes = 0, mSpanSeconds = 0;
    bool mSelectingTime = false;
    float mPlotTop = 0;
    QString mDestination = kPicture1;
    // The print source is open (FilesAndTime opened it; CloseSource closes it).
    bool mRecordsetOpen = false;

    // The logo (Image1) and the header box (Picture4) as the window places them.
    LogoPlace Image1;
    HeaderPlace Picture4;

    // The first and last row times of the source, as FilesAndTime found them.
    double mFirstRowTime = 0;
    double mLastRowTime = 0;

    // The window's part in the error trap: its caption, and the pointer put back to the default.
    QString Caption = QStringLiteral("Graph Print Preview");
    std::function<void()> DefaultPointer;

    // Opens the print source when mSelectingTime is false (else only clears it) and works out
    // the range and TimeDivision.
    void FilesAndTime();
    // The page furniture on the preview (cleared first); sets mPlotTop and PrintEndTime.
    void DrawHeader(Canvas &picture1);
    // The page furniture on the paper's current page, logo and header text included; sets mPlotTop.
    void PrintHeader(Canvas &printer);
    // The curves from PrintStartTime to PrintEndTime; mDestination names the surface.
    void DrawCurves(Canvas &dest);
    // One step of a curve between two rows, clipped to the value area, with its wrapped copies.
    void PlotLine(Canvas &dest, std::int32_t TheColor, float MinV, float MaxV, float NewV, float OldV,
                  const double &NewTime, const double &OldTime, bool Wrapping);
    // Clips the segment (x1, y1)–(x2, y2) to x0..xmax in place.
    static void ClipLine(double &x0, double &x1, double &x2, double &y1, double &y2, double &xmax);
    // The summary report's comments at their times, right-aligned near the frame's right edge.
    void InsertReportComments(Canvas &surface);
    // On paper, below the frame: the alarms of the data file's alarm log that were on at some
    // time of the printed range, as many as fit, and how many more the alarm log holds.
    void PrintAlarms(Canvas &paper);
    // The window's unload: the source is closed.
    void CloseSource();
    // Walks `source` in place of the one FilesAndTime opened, and gives that one back: a reader
    // to compare the page with.
    std::unique_ptr<PrintSource> UseSource(std::unique_ptr<PrintSource> source)
    {
        m_source.swap(source);
        return source;
    }

    // The printed graph's curves: graph slot gPrintFormIndex, or the external table's fields.
    std::vector<PageCurve> Curves() const;
    // The bottom of the plot area on the current destination.
    double Bottom() const { return mDestination == kPrinter ? kPaperBottom : kPreviewBottom; }

    // The working row of the last DrawCurves (entries 1..64), for tests and the window.
    const vb::VbArray<float> &Values() const { return m_values; }

private:
    class Trap;
    void drawFurniture(Canvas &c, bool paper);
    void formulaValue(int p, int n);
    // The value columns (1..n) a walk reads for these curves, in order.
    static std::vector<int> ColumnsRead(const std::vector<PageCurve> &curves, int n, bool imported);

    std::unique_ptr<PrintSource> m_source;
    vb::VbArray<float> m_values;   // 0..64
    vb::VbArray<float> m_previous; // 0..64
    vb::VbArray<ParameterDefinition> m_statistics; // scratch statistics per formula
};

// Process start state of the globals above.
void resetGlobals();

} // namespace PrintGraph
