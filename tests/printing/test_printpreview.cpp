// The print preview window over a real data file: its opening, toolbar, Adjustments panel, the
// print to a PDF file read back with pdfinfo/pdftotext/pdftoppm, the mouse on the page, the
// JPEG save read back, and the logo resize dialog.

#include "printfixture.h"

#include "platform/frmprinterselect.h"
#include "platform/imagecanvas.h"
#include "platform/picturebox.h"
#include "platform/printerchoice.h"
#include "platform/twips.h"
#include "printing/frmimage.h"
#include "printing/frmprintgraph.h"
#include "printing/pagejpeg.h"
#include "graph/zoomview.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRubberBand>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <functional>

#include <sys/stat.h>

using namespace testing_kora;

namespace {
constexpr double kMinute = 1.0 / 1440;
constexpr std::int32_t kRed = 0x0000FF;

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool isRed(QColor c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; }
// Red pixels from row `top` down (the legend above the plot shows each curve's colour).
int redPixels(const QImage &img, int top = 0)
{
    int n = 0;
    for (int y = top; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += isRed(img.pixelColor(x, y));
    return n;
}

struct PdfPrinter : PrinterChoice::Source {
    QString file;
    QStringList printerNames() const override { return {QStringLiteral("PDF")}; }
    QString defaultPrinter() const override { return QStringLiteral("PDF"); }
    QString outputFile(const QString &) const override { return file; }
};

class PreviewTest : public PrintPageTest {
protected:
    void SetUp() override
    {
        PrintPageTest::SetUp();
        makeFile(1);
        gDisplayParameters[1].color = kRed;
        addRows(at(10, 0), at(11, 0), 60, [](int) { return 50; });
        addComment(at(10, 30), QStringLiteral("DrillBreak"));
        printer.file = dir.filePath(QStringLiteral("page.pdf"));
        PrinterChoice::setSource(&printer);
    }
    void TearDown() override
    {
        form.reset();
        PrinterChoice::setSource(nullptr);
        PrintPageTest::TearDown();
    }
    frmPrintGraph &open()
    {
        form = std::make_unique<frmPrintGraph>();
        return *form;
    }
    frmPrintGraph::FormState &st() { return frmPrintGraph::State(); }
    QImage previewImage() const { return form->Picture1->canvas().image(); }
    // Red pixels in the plot area of the preview.
    int curvePixels() const { return redPixels(previewImage(), form->pixelY(frmPrintGraph::State().page.mPlotTop) + 2); }
    // A logo picture file of w × h pixels in one colour.
    QString logoFile(int w, int h, QColor colour = Qt::red)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.filePath(QStringLiteral("logo.png"));
        img.save(path);
        return path;
    }

    PdfPrinter printer;
    std::unique_ptr<frmPrintGraph> form;
};
} // namespace

// ---------------------------------------------------------------- the window

TEST_F(PreviewTest, FirstOpeningShowsTheFurnitureWithDefaults)
{
    frmPrintGraph &f = open();
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_TRUE(f.Picture4->isHidden());
    EXPECT_EQ(f.Picture4->pos(), QPoint(f.pixelX(20), f.pixelY(10))); // inside the page's margins
    for (int i = 4; i <= 7; ++i)
        EXPECT_EQ(f.Text3[std::size_t(i)]->text(), QStringLiteral("0.0")) << i;
    EXPECT_EQ(f.Text3[8]->text(), QStringLiteral("10.0"));
    EXPECT_EQ(f.Text3[9]->text(), QStringLiteral("20.0"));
    EXPECT_FALSE(f.button(QStringLiteral("Logo"))->isEnabled());
    EXPECT_EQ(st().page.PrintStartTime, at(10, 0));
    EXPECT_EQ(st().page.Zoom, 50);
    // The page is as high as 85 % of the window and A4 in proportion.
    EXPECT_EQ(f.Picture1->height(), int(0.85 * f.height()));
    EXPECT_NEAR(double(f.Picture1->width()) / f.Picture1->height(), 210.0 / 297, 0.01);
    // Furniture alone: no curve until DrawCurves.
    EXPECT_EQ(curvePixels(), 0);
    f.Toolbar1_ButtonClick(QStringLiteral("DrawCurves"));
    EXPECT_GT(curvePixels(), 50);
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(PreviewTest, AutoScaleToManualTakesAValidStartAndKeepsAnEndThatIsNoDate)
{
    gAutoTimeScale = true;
    frmPrintGraph &f = open();
    const double end = st().page.PrintEndTime;
    dialogs->answerInput(QStringLiteral("05-Mar-2024 10:20:00"));
    dialogs->answerInput(QStringLiteral("not a date"));
    f.Toolbar1_ButtonClick(QStringLiteral("AutoScale"));
    EXPECT_FALSE(gAutoTimeScale);
    EXPECT_EQ(f.button(QStringLiteral("AutoScale"))->toolTip(), QStringLiteral("Manual Scaling"));
    EXPECT_NEAR(st().page.PrintStartTime, at(10, 20), 1e-9);
    EXPECT_NEAR(st().page.TimeDivision, (end - at(10, 20)) / 4, 1e-9);
    EXPECT_NEAR(st().page.PrintEndTime, end, 1e-9);
    ASSERT_EQ(dialogs->shown().size(), 2u);
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Enter start date and time"));
    EXPECT_EQ(dialogs->shown()[1].title, QStringLiteral("Start date and time"));
}

// A graph window zoomed to a range: asking for manual times offers that range, and keeping the
// offered times prints it; a window showing its own page offers the preview's range.
TEST_F(PreviewTest, ManualTimesOfferTheRangeAZoomedWindowShows)
{
    struct Case {
        const char *what;
        bool zoomed;
    } cases[] = {{"zoomed", true}, {"not zoomed", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gAutoTimeScale = true;
        Graph::SetZoomedRange(1, c.zoomed ? std::optional<Graph::TimeRange>({at(10, 21, 30), at(10, 23)}) : std::nullopt);
        frmPrintGraph &f = open();
        const double start = st().page.PrintStartTime, end = st().page.PrintEndTime;
        dialogs->clear();
        dialogs->answerInput(std::nullopt);
        dialogs->answerInput(std::nullopt);
        f.Toolbar1_ButtonClick(QStringLiteral("AutoScale"));
        ASSERT_EQ(dialogs->inputDefaults().size(), 2);
        EXPECT_EQ(dialogs->inputDefaults()[0], c.zoomed ? QStringLiteral("05-Mar-2024 10:21:30") : ShownFormat(start, QStringLiteral("dd-mmm-yyyy hh:mm:ss")));
        EXPECT_EQ(dialogs->inputDefaults()[1], c.zoomed ? QStringLiteral("05-Mar-2024 10:23:00") : ShownFormat(end, QStringLiteral("dd-mmm-yyyy hh:mm:ss")));
        EXPECT_NEAR(st().page.PrintStartTime, c.zoomed ? at(10, 21, 30) : start, 1e-9);
        EXPECT_NEAR(st().page.PrintEndTime, c.zoomed ? at(10, 23) : end, 1e-9);
        Graph::SetZoomedRange(1, std::nullopt);
    }
}

TEST_F(PreviewTest, ManualTimesTypedTheWrongWayRoundAreTakenInOrder)
{
    gAutoTimeScale = true;
    frmPrintGraph &f = open();
    dialogs->answerInput(QStringLiteral("05-Mar-2024 10:40:00"));
    dialogs->answerInput(QStringLiteral("05-Mar-2024 10:20:00"));
    f.Toolbar1_ButtonClick(QStringLiteral("AutoScale"));
    EXPECT_NEAR(st().page.PrintStartTime, at(10, 20), 1e-9);
    EXPECT_NEAR(st().page.TimeDivision, 5 * kMinute, 1e-9);
    EXPECT_NEAR(st().page.PrintEndTime, at(10, 40), 1e-9);
    EXPECT_EQ(dialogs->shown().size(), 2u);
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(PreviewTest, FullViewAfterASelectionIsTheWholeSourceManualAndLeavesLiveTimesAlone)
{
    gAutoTimeScale = true;
    gFileStartTime = 111;
    gReadingTime = 222;
    frmPrintGraph &f = open();
    f.Toolbar1_ButtonClick(QStringLiteral("Zoom"));
    f.Picture1_MouseDown(Qt::LeftButton, 100, 100);
    f.Picture1_MouseUp(Qt::LeftButton, 100, 150);
    ASSERT_GT(st().page.PrintStartTime, at(10, 0));
    f.Toolbar1_ButtonClick(QStringLiteral("FullView"));
    EXPECT_EQ(st().page.PrintStartTime, at(10, 0));
    EXPECT_NEAR(st().page.TimeDivision, 15 * kMinute, 1e-9);
    EXPECT_FALSE(gAutoTimeScale);
    EXPECT_EQ(gFileStartTime, 111);
    EXPECT_EQ(gReadingTime, 222);
}

TEST_F(PreviewTest, PrintCancelledPrintsNothingAndOkPrintsOneWholePage)
{
    frmPrintGraph &f = open();
    dialogs->answerModal([](QDialog &) { return int(QDialog::Rejected); });
    f.Toolbar1_ButtonClick(QStringLiteral("Print"));
    EXPECT_FALSE(QFile::exists(printer.file));
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);

    // The preview shows no curves and no comments; the paper gets both.
    dialogs->answerModal([](QDialog &d) {
        static_cast<frmPrinterSelect &>(d).Command1_Click();
        return int(QDialog::Accepted);
    });
    f.Toolbar1_ButtonClick(QStringLiteral("Print"));
    ASSERT_TRUE(QFile::exists(printer.file));
    EXPECT_TRUE(run(QStringLiteral(KORA_PDFINFO), {printer.file}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const QString text = run(QStringLiteral(KORA_PDFTOTEXT), {printer.file, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Time")));
    EXPECT_TRUE(text.contains(QStringLiteral("DrillBreak")));
    const QString png = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral(KORA_PDFTOPPM), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                        printer.file, png});
    EXPECT_GT(redPixels(QImage(png + QStringLiteral(".png"))), 20);
    EXPECT_EQ(curvePixels(), 0);

    // Comments afterwards land on the preview with its own bottom line.
    f.Toolbar1_ButtonClick(QStringLiteral("Comments"));
    EXPECT_EQ(st().page.mDestination, PrintGraph::kPicture1);
    EXPECT_EQ(st().page.Bottom(), PrintGraph::kPreviewBottom);
    EXPECT_TRUE(st().mCommentsShown);
}

// In Russian the dates name their month in Russian: the manual time scale's boxes and the
// printed page; a date typed back reads in either language.
TEST_F(PreviewTest, DatesNameTheirMonthInTheUsersLanguage)
{
    clstranslation russian;
    russian.add(QStringLiteral("22808"), {true, QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec"),
                                          QStringLiteral("янв фев мар апр май июн июл авг сен окт ноя дек")});
    gTranslation = &russian;
    gAutoTimeScale = true;
    frmPrintGraph &f = open();
    f.show();
    ASSERT_TRUE(WaitLaidOut(f));
    const auto click = [&f](const QString &key) {
        QWidget *b = f.Toolbar1->widgetForAction(f.button(key));
        ASSERT_NE(b, nullptr) << key.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    };
    dialogs->answerInput(QStringLiteral("05-МАР-2024 10:20:00"));
    dialogs->answerInput(std::nullopt);
    click(QStringLiteral("AutoScale"));
    ASSERT_EQ(dialogs->inputDefaults().size(), 2);
    EXPECT_EQ(dialogs->inputDefaults()[0], QStringLiteral("05-мар-2024 10:00:00"));
    EXPECT_NEAR(st().page.PrintStartTime, at(10, 20), 1e-9);

    dialogs->answerModal([](QDialog &d) {
        static_cast<frmPrinterSelect &>(d).Command1_Click();
        return int(QDialog::Accepted);
    });
    click(QStringLiteral("Print"));
    gTranslation = nullptr;
    ASSERT_TRUE(QFile::exists(printer.file));
    const QString text = run(QStringLiteral(KORA_PDFTOTEXT), {printer.file, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("05-мар-24"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Mar"))) << text.toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
}

// The logo and the header box lie on the page: showing, hiding, moving or resizing them leaves
// what is drawn on the preview (the curves, the comments) drawn.
TEST_F(PreviewTest, TheLogoAndTheHeaderBoxLeaveTheCurvesAndCommentsDrawn)
{
    gCompanyLogoFile = logoFile(40, 30, Qt::blue);
    frmPrintGraph &f = open();
    f.Toolbar1_ButtonClick(QStringLiteral("DrawCurves"));
    f.Toolbar1_ButtonClick(QStringLiteral("Comments"));
    ASSERT_GT(curvePixels(), 50);
    ASSERT_TRUE(f.commentsOnPreview());
    const struct {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        {"logo inserted", [&] { f.Toolbar1_ButtonClick(QStringLiteral("Logo")); }},
        {"logo dragged", [&] { f.Picture1_DragDrop(60, 120); }},
        {"logo resized",
         [&] {
             dialogs->answerModal([](QDialog &d) {
                 d.resize(d.width(), d.height() / 2);
                 return int(QDialog::Accepted);
             });
             f.Image1_MouseDown(Qt::RightButton);
         }},
        {"header box shown", [&] { f.Toolbar1_ButtonClick(QStringLiteral("InsertText")); }},
        {"header box hidden", [&] { f.Toolbar1_ButtonClick(QStringLiteral("InsertText")); }},
        {"logo removed", [&] { f.Toolbar1_ButtonClick(QStringLiteral("Logo")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_GT(curvePixels(), 50);
        EXPECT_TRUE(f.curvesOnPreview());
        EXPECT_TRUE(f.commentsOnPreview());
        EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_TRUE(dialogs->allAnswered());

    // Before the curves are drawn, the logo leaves the furniture alone.
    open();
    form->Toolbar1_ButtonClick(QStringLiteral("Logo"));
    EXPECT_EQ(curvePixels(), 0);
}

TEST_F(PreviewTest, OkOfThePanelBringsCurvesBackOnlyAfterDrawCurves)
{
    frmPrintGraph &f = open();
    f.Command3_Click();
    EXPECT_FALSE(f.Picture3->isHidden());
    f.Command2_Click();
    EXPECT_TRUE(f.Picture3->isHidden());
    EXPECT_EQ(curvePixels(), 0);
    f.Toolbar1_ButtonClick(QStringLiteral("DrawCurves"));
    f.Command3_Click();
    f.Command2_Click();
    EXPECT_GT(curvePixels(), 50);
}

TEST_F(PreviewTest, ANonNumberInThePanelAsksRetryOrCancel)
{
    struct Case {
        int answer;
        bool panelOpen;
    };
    for (const Case c : {Case{Dialogs::vbRetry, false}, Case{Dialogs::vbCancel, true}}) {
        SCOPED_TRACE(c.answer);
        st().mLogoLeft = 0;
        gHeaderText.clear();
        frmPrintGraph &f = open();
        st().mLogoTop = 7;
        f.Text3[4]->setText(QStringLiteral("abc"));
        f.Text3[5]->setText(QStringLiteral("12.5"));
        f.Text3[0]->setText(QStringLiteral("Acme"));
        f.Command3_Click();
        dialogs->answerMsgBox(c.answer);
        f.Command2_Click();
        EXPECT_EQ(st().mLogoTop, 7); // left as it was
        EXPECT_EQ(f.Picture3->isHidden(), !c.panelOpen);
        EXPECT_EQ(st().mLogoLeft, c.panelOpen ? 0 : 12.5f);
        EXPECT_EQ(gHeaderText.contains(QStringLiteral("Acme")), !c.panelOpen);
        form.reset();
    }
    EXPECT_TRUE(dialogs->allAnswered());
}

TEST_F(PreviewTest, ClosingWithTheLogoHiddenKeepsItsStoredPlace)
{
    gCompanyLogoFile = logoFile(40, 30);
    gLogoInserted = false;
    gPrintGraphImageX = 30;
    gPrintGraphImageY = 25;
    gPrintGraphImageW = 20;
    gPrintGraphImageH = 15;
    frmPrintGraph &f = open();
    EXPECT_TRUE(f.button(QStringLiteral("Logo"))->isEnabled());
    f.done(QDialog::Accepted);
    EXPECT_FALSE(gLogoInserted);
    EXPECT_EQ(gPrintGraphImageX, 30);
    EXPECT_EQ(gPrintGraphImageW, 20);
    form.reset();

    // Shown again at the picture's own size.
    frmPrintGraph &g = open();
    g.Toolbar1_ButtonClick(QStringLiteral("Logo"));
    EXPECT_FALSE(g.Image1->isHidden());
    EXPECT_EQ(g.Image1->size(), QSize(40, 30));
    EXPECT_EQ(g.button(QStringLiteral("Logo"))->toolTip(), QStringLiteral("Remove Company Logo"));
}

// Without a logo file the logo's button cannot be pressed, and its tool tip says where the file is
// chosen; once one is chosen it is the plain command again.
TEST_F(PreviewTest, TheLogoButtonSaysWhereItsFileIsChosen)
{
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a logo file" : "no logo file");
        gCompanyLogoFile = chosen ? logoFile(40, 30) : QString();
        frmPrintGraph &f = open();
        QAction *logo = f.button(QStringLiteral("Logo"));
        EXPECT_EQ(logo->isEnabled(), chosen);
        if (chosen) {
            EXPECT_EQ(logo->toolTip(), QStringLiteral("Insert Company Logo"));
        } else {
            EXPECT_TRUE(logo->toolTip().contains(QStringLiteral("clicking the company logo"))) << logo->toolTip().toStdString();
        }
        f.done(QDialog::Accepted);
        form.reset();
    }
}

TEST_F(PreviewTest, TheHeaderBoxKeepsItsPlaceInMillimetresAcrossOpenings)
{
    gTextInserted = true;
    gPrintGraphText1X = 30.3f;
    gPrintGraphText1Y = 12.7f;
    for (int opening = 0; opening < 3; ++opening) {
        frmPrintGraph &f = open();
        EXPECT_FALSE(f.Picture4->isHidden());
        EXPECT_EQ(f.Picture4->pos(), QPoint(f.pixelX(30.3), f.pixelY(12.7)));
        form.reset();
        EXPECT_FLOAT_EQ(gPrintGraphText1X, 30.3f);
        EXPECT_FLOAT_EQ(gPrintGraphText1Y, 12.7f);
    }
}

TEST_F(PreviewTest, TheHeaderStandsOnceInsideThePageMargins)
{
    frmPrintGraph &f = open();
    f.show();
    ASSERT_TRUE(WaitLaidOut(f));
    const auto press = [&](const char *key) {
        QWidget *b = f.Toolbar1->widgetForAction(f.button(QString::fromLatin1(key)));
        ASSERT_NE(b, nullptr) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    // Shown for the first time: level with the frame's left edge, 10 mm below the page's top;
    // the panel shows that place.
    press("InsertText");
    ASSERT_FALSE(f.Picture4->isHidden());
    const QPoint place(f.pixelX(20), f.pixelY(10));
    EXPECT_EQ(f.Picture4->pos(), place);
    EXPECT_EQ(f.Text3[8]->text(), QStringLiteral("10.0"));
    EXPECT_EQ(f.Text3[9]->text(), QStringLiteral("20.0"));

    // The job texts typed into the panel: its O.K. leaves the box where it stands.
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    QTest::keyClicks(f.Text3[0], QStringLiteral("Rig 7"));
    QTest::keyClicks(f.Text3[2], QStringLiteral("Well 12"));
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    EXPECT_TRUE(f.Picture3->isHidden());
    EXPECT_EQ(f.Picture4->pos(), place);
    EXPECT_TRUE(gHeaderText.contains(QStringLiteral("Rig 7")));

    // Every redraw shows the header as drawn once, never drawn over itself.
    const QImage once = f.Picture4->canvas().image();
    for (int i = 0; i < 3; ++i)
        press("DrawCurves");
    EXPECT_EQ(f.Picture4->canvas().image(), once);

    // On paper too the header stands inside the margins.
    dialogs->answerModal([](QDialog &d) {
        static_cast<frmPrinterSelect &>(d).Command1_Click();
        return int(QDialog::Accepted);
    });
    press("Print");
    ASSERT_TRUE(QFile::exists(printer.file));
    const QString words = run(QStringLiteral(KORA_PDFTOTEXT), {QStringLiteral("-bbox"), printer.file, QStringLiteral("-")});
    const QRegularExpressionMatch client =
        QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Client<")).match(words);
    ASSERT_TRUE(client.hasMatch()) << words.toStdString();
    const double pointsPerMm = 72 / 25.4;
    EXPECT_GE(client.captured(1).toDouble(), 20 * pointsPerMm);
    EXPECT_GE(client.captured(2).toDouble(), 10 * pointsPerMm);
}

TEST_F(PreviewTest, ChangeFontCancelledChangesNothing)
{
    gCurrentFont = QStringLiteral("DejaVu Serif");
    frmPrintGraph &f = open();
    dialogs->answerFont(std::nullopt);
    f.Command1_Click();
    EXPECT_EQ(gCurrentFont, QStringLiteral("DejaVu Serif"));
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPointSize(12);
    dialogs->answerFont(chosen);
    f.Command1_Click();
    EXPECT_EQ(gCurrentFont, QStringLiteral("DejaVu Sans"));
}

TEST_F(PreviewTest, ALogoFileThatCannotBeLoadedAsksRetryOrCancelAtLoad)
{
    gLogoInserted = true;
    gCompanyLogoFile = dir.filePath(QStringLiteral("missing.png"));
    gPrintGraphImageX = 30;
    gPrintGraphImageY = 25;
    gPrintGraphImageW = 20;
    gPrintGraphImageH = 15;
    for (const int answer : {Dialogs::vbRetry, Dialogs::vbCancel}) {
        SCOPED_TRACE(answer);
        st().page.PrintStartTime = 0;
        dialogs->answerMsgBox(answer);
        frmPrintGraph &f = open();
        EXPECT_FALSE(f.Image1->isHidden());
        EXPECT_TRUE(f.logoPicture().isNull());
        // Cancel leaves the rest of the load undone: no range.
        EXPECT_EQ(st().page.PrintStartTime, answer == Dialogs::vbRetry ? at(10, 0) : 0);
        form.reset();
    }
    EXPECT_TRUE(dialogs->allAnswered());
}

// ---------------------------------------------------------------- the mouse

class PreviewMouseTest : public PreviewTest {
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        open();
        st().page.mPlotTop = 40;
        st().page.PrintStartTime = at(10, 0);
        st().page.TimeDivision = 15 * kMinute;
        form->Toolbar1_ButtonClick(QStringLiteral("Zoom"));
        // The range as the mouse test sets it, without a redraw moving mPlotTop.
        st().page.mPlotTop = 40;
    }
};

TEST_F(PreviewMouseTest, TheToolTipShowsTheTimeUnderThePointer)
{
    struct Case {
        double y;
        const char *tip;
    };
    form->Picture1->setToolTip(QStringLiteral("before"));
    for (const Case c : {Case{40, "before"}, Case{158.5, "05/03/24 10:30:00"}, Case{277, "05/03/24 11:00:00"},
                         Case{290, "05/03/24 11:03:17"}, Case{20, "05/03/24 11:03:17"}}) {
        form->Picture1_MouseMove(Qt::NoButton, 100, c.y);
        EXPECT_EQ(form->Picture1->toolTip(), QString::fromLatin1(c.tip)) << c.y;
    }
}

TEST_F(PreviewMouseTest, ASelectionDownOrUpTakesTheTimesInOrder)
{
    for (const auto &[from, to] : {std::pair{100.0, 200.0}, std::pair{200.0, 100.0}}) {
        SCOPED_TRACE(from);
        st().page.PrintStartTime = at(10, 0);
        st().page.TimeDivision = 15 * kMinute;
        st().page.mPlotTop = 40;
        st().page.mSelectingTime = true;
        form->Picture1_MouseDown(Qt::LeftButton, 100, from);
        form->Picture1_MouseMove(Qt::LeftButton, 120, to);
        EXPECT_FALSE(form->Band->isHidden());
        st().page.mPlotTop = 40;
        form->Picture1_MouseUp(Qt::LeftButton, 120, to);
        EXPECT_FALSE(st().page.mSelectingTime);
        EXPECT_TRUE(form->Band->isHidden());
        EXPECT_EQ(std::llround(st().page.PrintStartTime * 86400), std::llround(at(10, 15, 11) * 86400));
        EXPECT_EQ(std::llround((st().page.PrintStartTime + 4 * st().page.TimeDivision) * 86400), std::llround(at(10, 40, 30) * 86400));
    }
}

TEST_F(PreviewMouseTest, TheMouseOnThePageReachesTheHandlers)
{
    QWidget *page = form->Picture1;
    const auto send = [&](QEvent::Type type, double y, Qt::MouseButton b, Qt::MouseButtons held) {
        const QPointF at(form->pixelX(100), form->pixelY(y));
        QMouseEvent e(type, at, page->mapToGlobal(at), b, held, Qt::NoModifier);
        QApplication::sendEvent(page, &e);
    };
    send(QEvent::MouseButtonPress, 100, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, 200, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(form->Band->isHidden());
    EXPECT_FALSE(form->Picture1->toolTip().isEmpty());
    st().page.mPlotTop = 40;
    send(QEvent::MouseButtonRelease, 200, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(st().page.mSelectingTime);
    // Whole pixels: to within the second or two a pixel spans.
    EXPECT_NEAR(st().page.PrintStartTime, at(10, 15, 11), 3.0 / 86400);
    EXPECT_NEAR(st().page.PrintStartTime + 4 * st().page.TimeDivision, at(10, 40, 30), 3.0 / 86400);
}

TEST_F(PreviewMouseTest, PressesAndReleasesOutsideThePlotLeaveTheModeOn)
{
    for (const double y : {277.0, 290.0, 40.0, 10.0}) {
        form->Picture1_MouseDown(Qt::LeftButton, 100, y);
        EXPECT_EQ(st().mSelectionStart, 0) << y;
        form->Picture1_MouseUp(Qt::LeftButton, 100, y);
        EXPECT_TRUE(st().page.mSelectingTime) << y;
        EXPECT_EQ(st().page.PrintStartTime, at(10, 0)) << y;
    }
    // A selection of no height gets one second a division.
    form->Picture1_MouseDown(Qt::LeftButton, 100, 100);
    st().page.mPlotTop = 40;
    form->Picture1_MouseUp(Qt::LeftButton, 100, 100);
    EXPECT_NEAR(st().page.TimeDivision * 86400, 1, 1e-6);
}

TEST_F(PreviewMouseTest, AReleaseInThePlotEndsNoSelectionPressedOutsideIt)
{
    QWidget *page = form->Picture1;
    const auto px = [&](double y) { return QPoint(form->pixelX(100), form->pixelY(y)); };
    // Before the press on the legend: nothing, or a selection begun in the plot and let go below it.
    for (const bool earlierPressInPlot : {false, true}) {
        SCOPED_TRACE(earlierPressInPlot);
        st().page.mSelectingTime = true;
        st().page.mPlotTop = 40;
        if (earlierPressInPlot) {
            QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, px(100));
            QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, px(290));
            ASSERT_TRUE(st().page.mSelectingTime);
        }
        QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, px(20));
        QTest::mouseMove(page, px(200));
        st().page.mPlotTop = 40;
        QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, px(200));
        EXPECT_TRUE(st().page.mSelectingTime);
        EXPECT_EQ(st().page.PrintStartTime, at(10, 0));
        EXPECT_NEAR(st().page.TimeDivision, 15 * kMinute, 1e-9);
    }
    // The mode is still on: a selection pressed in the plot works as ever.
    QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, px(100));
    QTest::mouseMove(page, px(200));
    st().page.mPlotTop = 40;
    QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, px(200));
    EXPECT_FALSE(st().page.mSelectingTime);
    EXPECT_NEAR(st().page.PrintStartTime, at(10, 15, 11), 3.0 / 86400);
}

TEST_F(PreviewMouseTest, TheLogoDroppedOnThePageTakesItsPlaceElsewhereItStays)
{
    form->placeLogo(10, 10, 20, 15);
    form->Picture1_DragDrop(60, 80, false);
    EXPECT_EQ(st().mLogoLeft, 0);
    EXPECT_EQ(form->logoLeft(), 10);
    form->Picture1_DragDrop(60, 80);
    EXPECT_EQ(st().mLogoLeft, 60);
    EXPECT_EQ(st().mLogoTop, 80);
    EXPECT_EQ(st().mLogoWidth, 20);
    EXPECT_EQ(st().mLogoHeight, 15);
}

// Dragging the logo with the left button shows an outline of its size that follows the pointer
// from the first move, over the page as the window paints it; the release puts the logo where
// the outline was and takes the outline away.
TEST_F(PreviewMouseTest, AnOutlineFollowsTheDraggedLogoUntilItIsDropped)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    form->setLogoPicture(red);
    form->placeLogo(10, 2, 20, 15);
    form->Image1->show();
    QLabel *logo = form->Image1;
    const QPoint grip(5, 5); // where the press takes the logo
    // The pointer, in the logo's coordinates, that puts the logo's corner at (x, y) mm.
    const auto pointerFor = [&](double x, double y) {
        return QPoint(form->pixelX(x), form->pixelY(y)) + grip - logo->pos();
    };
    // The outline's corner in the window, and the darkness of its four sides there.
    const auto sidesAt = [&](double x, double y) {
        QCoreApplication::processEvents();
        const QImage shot = form->grab().toImage();
        const QPoint tl = form->Picture1->mapTo(form.get(), QPoint(form->pixelX(x), form->pixelY(y)));
        const QSize size = logo->size();
        const QPoint sides[] = {{tl.x(), tl.y() + size.height() / 2},
                                {tl.x() + size.width() - 1, tl.y() + size.height() / 2},
                                {tl.x() + size.width() / 2, tl.y()},
                                {tl.x() + size.width() / 2, tl.y() + size.height() - 1}};
        int lightest = 0;
        for (const QPoint &p : sides)
            lightest = std::max(lightest, qGray(shot.pixel(p)));
        return lightest;
    };

    QTest::mousePress(logo, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_TRUE(form->LogoOutline->isHidden()) << "nothing moved yet";
    // Along the blank top of the page, then down into the plot.
    QTest::mouseMove(logo, pointerFor(100, 3));
    EXPECT_LT(sidesAt(100, 3), 60) << "an outline at the pointer";
    EXPECT_EQ(form->logoLeft(), 10) << "the logo itself waits for the drop";
    QTest::mouseMove(logo, pointerFor(120, 150));
    EXPECT_LT(sidesAt(120, 150), 60) << "the outline followed";
    EXPECT_GT(qGray(form->grab().toImage().pixel(form->Picture1->mapTo(
                  form.get(), QPoint(form->pixelX(100), form->pixelY(3) + logo->height() / 2)))),
              200)
        << "and left nothing behind";
    QTest::mouseRelease(logo, Qt::LeftButton, Qt::NoModifier, pointerFor(120, 150));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->LogoOutline->isHidden());
    EXPECT_NEAR(form->logoLeft(), 120, 0.5);
    EXPECT_NEAR(form->logoTop(), 150, 0.5);
    EXPECT_EQ(st().mLogoLeft, float(form->logoLeft()));
}

// ---------------------------------------------------------------- save to file

TEST(PageJpegPath, TheSuffixBecomesJpg)
{
    struct Case {
        const char *chosen, *path;
    };
    for (const Case c : {Case{"/d/graph.png", "/d/graph.jpg"}, Case{"/d/graph", "/d/graph.jpg"}, Case{"/d/a.jpeg", "/d/a.jpg"},
                         Case{"/d/a.jpg", "/d/a.jpg"}, Case{"/d.x/run", "/d.x/run.jpg"}})
        EXPECT_EQ(PageJpeg::JpegPath(QString::fromLatin1(c.chosen)), QString::fromLatin1(c.path)) << c.chosen;
}

class PreviewSaveTest : public PreviewTest {
protected:
    QString save(const QString &chosen)
    {
        dialogs->answerSave(chosen);
        form->Command4_Click();
        return PageJpeg::JpegPath(chosen);
    }
    QDir out() const { return QDir(dir.filePath(QStringLiteral("out"))); }
    // The picture's size: the preview's, or the page at 100 % when that is larger.
    QSize pictureSize() const { return previewImage().width() >= 794 ? previewImage().size() : QSize(794, 1123); }
    void SetUp() override
    {
        PreviewTest::SetUp();
        QDir(dir.path()).mkdir(QStringLiteral("out"));
    }
};

TEST_F(PreviewSaveTest, APngNameWritesOnlyTheJpgAtThePictureSize)
{
    open();
    const QString path = save(out().filePath(QStringLiteral("graph.png")));
    EXPECT_EQ(out().entryList(QDir::Files), QStringList{QStringLiteral("graph.jpg")});
    const QImage img(path);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), pictureSize());
    EXPECT_EQ(form->windowTitle(), path);
}

// Saved with the button, the caption names the picture's path as it is: on a file system that
// tells case apart, the same path in capitals names no file.
TEST_F(PreviewSaveTest, TheCaptionNamesThePathAsItIs)
{
    open();
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    ASSERT_TRUE(out().mkdir(QStringLiteral("Rig7")));
    dialogs->answerSave(out().filePath(QStringLiteral("Rig7/Run3 page.png")));
    QTest::mouseClick(form->Command4, Qt::LeftButton);
    const QString path = out().filePath(QStringLiteral("Rig7/Run3 page.jpg"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(form->windowTitle(), path);
}

// The picture is the larger of the preview's own image and the page at 100 % (A4 at its real
// size on a screen of 96 dots an inch, 794 × 1123 pixels, not the 433 × 612 of a small preview),
// and shows what the preview shows: the curves while they are on it, not after a redraw of the
// furniture took them off.
TEST_F(PreviewSaveTest, ThePictureIsThePageAtFullSizeShowingWhatThePreviewShows)
{
    open();
    ASSERT_LT(previewImage().width(), 794) << "the preview of the test's screen is small";
    const QString path = out().filePath(QStringLiteral("page.jpg"));
    struct Case {
        const char *name;
        std::function<void()> act;
        bool curves;
    };
    const Case cases[] = {
        {"as opened", [] {}, false},
        {"curves drawn", [&] { form->Toolbar1_ButtonClick(QStringLiteral("DrawCurves")); }, true},
        {"header box shown: the curves stay", [&] { form->Toolbar1_ButtonClick(QStringLiteral("InsertText")); }, true},
        {"another range: the furniture alone again", [&] { form->Toolbar1_ButtonClick(QStringLiteral("FullView")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        save(path);
        const QImage img(path);
        ASSERT_EQ(img.size(), QSize(794, 1123));
        // The frame's left edge at 20 mm, drawn at this size (not the preview's pixels enlarged).
        const int y = int(std::lround(200 * 1123 / 297.0));
        int darkest = 255;
        for (int x = 70; x <= 81; ++x)
            darkest = std::min(darkest, qGray(img.pixel(x, y)));
        EXPECT_LT(darkest, 80);
        EXPECT_EQ(redPixels(img, int(std::lround((st().page.mPlotTop + 2) * 1123 / 297.0))) > 0, c.curves);
    }

    // A preview larger than that is taken as it is.
    form->Picture1->Move(0, 720, Twips::FromPx(900), Twips::FromPx(1273));
    form->Toolbar1_ButtonClick(QStringLiteral("FullView"));
    ASSERT_EQ(previewImage().size(), QSize(900, 1273));
    save(path);
    EXPECT_EQ(QImage(path).size(), QSize(900, 1273));
}

TEST_F(PreviewSaveTest, TheLogoGoesInAtItsOwnPixelSizeOnceCutAtTheEdge)
{
    gCompanyLogoFile = logoFile(40, 30);
    open();
    form->Toolbar1_ButtonClick(QStringLiteral("Logo"));
    // Shown twice its size, near the right edge: in the picture at 40 × 30, cut at the edge.
    const QSize px = pictureSize();
    const double left = 210.0 * (px.width() - 25) / px.width();
    form->placeLogo(left, 50, 2 * form->pageX(40), 2 * form->pageY(30));
    const QString path = save(out().filePath(QStringLiteral("page.jpg")));
    QImage img(path);
    ASSERT_FALSE(img.isNull());
    const QPoint at = PageJpeg::PixelOf(left, 50, 210, 297, px);
    EXPECT_TRUE(isRed(img.pixelColor(px.width() - 3, at.y() + 15)));
    EXPECT_TRUE(isRed(img.pixelColor(at.x() + 3, at.y() + 27)));
    EXPECT_FALSE(isRed(img.pixelColor(at.x() + 3, at.y() + 35))); // not the doubled size
    EXPECT_EQ(curvePixels(), 0); // the preview is left as it was

    // Moved and saved again: one logo, in its new place.
    form->placeLogo(20, 150, form->pageX(40), form->pageY(30));
    save(out().filePath(QStringLiteral("page.jpg")));
    img = QImage(path);
    EXPECT_FALSE(isRed(img.pixelColor(px.width() - 3, at.y() + 15)));
    const QPoint moved = PageJpeg::PixelOf(20, 150, 210, 297, px);
    EXPECT_TRUE(isRed(img.pixelColor(moved.x() + 20, moved.y() + 15)));
}

TEST_F(PreviewSaveTest, AReplacedFileKeepsItsTimesAndPermissions)
{
    open();
    const QString path = out().filePath(QStringLiteral("page.jpg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.flush();
        const QDateTime then(QDate(2020, 1, 2), QTime(3, 4, 5));
        f.setFileTime(then, QFileDevice::FileModificationTime);
        f.setFileTime(then.addDays(1), QFileDevice::FileAccessTime);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    save(path);
    const QFileInfo info(path);
    EXPECT_GT(info.size(), 3);
    EXPECT_EQ(info.lastModified(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(info.lastRead(), QDateTime(QDate(2020, 1, 3), QTime(3, 4, 5)));
    EXPECT_EQ(info.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
}

TEST_F(PreviewSaveTest, CancelAndAFailedWriteWriteNothingAndKeepTheOldFile)
{
    open();
    const QString title = form->windowTitle();
    dialogs->answerSave(QString());
    form->Command4_Click();
    EXPECT_TRUE(out().entryList(QDir::Files).isEmpty());
    EXPECT_EQ(form->windowTitle(), title);

    // A folder without write access (not for root, whom it does not stop), and a name as long
    // as the system allows, beside which no other file can be made.
    struct Case {
        QString name;
        bool readOnlyFolder;
    };
    std::vector<Case> cases{{QString(251, QLatin1Char('p')) + QStringLiteral(".jpg"), false}};
    if (::geteuid() != 0)
        cases.push_back({QStringLiteral("page.jpg"), true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.readOnlyFolder);
        const QString path = out().filePath(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        if (c.readOnlyFolder) {
            ASSERT_EQ(::chmod(QFile::encodeName(out().path()).constData(), 0555), 0);
        }
        dialogs->answerSave(path);
        dialogs->answerMsgBox(Dialogs::vbOK);
        form->Command4_Click();
        ::chmod(QFile::encodeName(out().path()).constData(), 0755);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old"));
        EXPECT_EQ(out().entryList(QDir::Files), QStringList{c.name});
        EXPECT_EQ(form->windowTitle(), title);
        ASSERT_FALSE(dialogs->messages().isEmpty());
        EXPECT_TRUE(dialogs->messages().back().startsWith(QStringLiteral("The page could not be saved as ")));
        f.remove();
    }
    EXPECT_TRUE(dialogs->allAnswered());
}

// ---------------------------------------------------------------- the logo resize dialog

class LogoResizeTest : public PreviewTest {
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        gCompanyLogoFile = logoFile(80, 40);
        open();
        form->Toolbar1_ButtonClick(QStringLiteral("Logo"));
        form->placeLogo(10, 10, 40, 20);
    }
    // Opens the dialog with a right click; `user` works it before it closes.
    void resize(const std::function<void(frmImage &)> &user)
    {
        dialogs->answerModal([user](QDialog &d) {
            auto &dlg = static_cast<frmImage &>(d);
            EXPECT_FALSE(dlg.loading());
            user(dlg);
            return int(QDialog::Accepted);
        });
        form->Image1_MouseDown(Qt::RightButton);
    }
};

TEST_F(LogoResizeTest, TheHeightSetsTheSizeAndSuccessiveOpeningsMultiply)
{
    resize([](frmImage &d) { EXPECT_EQ(d.pictureSize(), QSize(80, 40)); });
    EXPECT_EQ(form->logoWidth(), 40);
    EXPECT_EQ(form->logoHeight(), 20);

    resize([](frmImage &d) {
        d.resize(d.width(), 20);
        EXPECT_EQ(d.pictureSize(), QSize(40, 20));
        EXPECT_EQ(d.width(), 40);
    });
    EXPECT_FLOAT_EQ(form->logoWidth(), 20);
    EXPECT_FLOAT_EQ(form->logoHeight(), 10);
    resize([](frmImage &d) { d.resize(d.width(), 20); });
    EXPECT_FLOAT_EQ(form->logoWidth(), 10);
    EXPECT_FLOAT_EQ(form->logoHeight(), 5);
    EXPECT_EQ(form->logoLeft(), 10);
}

TEST_F(LogoResizeTest, AWidthDragSnapsBackAndTheLeastHeightKeepsAPixel)
{
    resize([](frmImage &d) {
        d.resize(200, 40);
        EXPECT_EQ(d.width(), 80);
        d.resize(80, 0);
        EXPECT_GE(d.pictureSize().height(), 1);
        EXPECT_GE(d.pictureSize().width(), 1);
    });
    EXPECT_GT(form->logoHeight(), 0);
    EXPECT_GT(form->logoWidth(), 0);
}

TEST_F(LogoResizeTest, WithoutAPictureTheLogoStaysAsItWas)
{
    QFile::remove(gCompanyLogoFile);
    dialogs->answerMsgBox(Dialogs::vbRetry);
    resize([](frmImage &d) { d.resize(d.width(), 5); });
    EXPECT_EQ(form->logoWidth(), 40);
    EXPECT_EQ(form->logoHeight(), 20);
}
