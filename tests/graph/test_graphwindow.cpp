// The graph windows under a real main window: one per used slot, their Window-menu entries, the
// label sets and header, the layout after a resize, the page redraw once started, the toolbar's
// states, key releases, the close that writes the records back, and a few pixels of the page.

#include "graph/globals.h"
#include "graph/graphformnew.h"
#include "graph/windowplaces.h"
#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/twips.h"
#include "platform/wait.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "graphwindowfixture.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QScrollBar>

using namespace testing_kora;

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class GraphWindowTest : public GraphWindowFixture {
protected:
    std::vector<int> menuEntries() const
    {
        std::vector<int> v;
        for (auto it = form->mnuWindow1.constBegin(); it != form->mnuWindow1.constEnd(); ++it)
            v.push_back(it.key());
        return v;
    }
    static void sizeTo(GraphFormNew *w, double widthTwips, double heightTwips)
    {
        w->resize(Twips::ToPx(int(widthTwips)), Twips::ToPx(int(heightTwips)));
        QCoreApplication::processEvents();
    }

};

TEST_F(GraphWindowTest, WindowsFollowTheUsedSlotsAndTheirMenuEntries)
{
    build({{"Depth", 2}, {"Torque", 5}, {"Hookload", 2}});
    EXPECT_EQ(loadedSlots(), (std::vector<int>{2, 5}));
    EXPECT_EQ(menuEntries(), (std::vector<int>{2, 5}));
    EXPECT_EQ(form->mnuWindow1.value(2)->text(), QStringLiteral("Depth"));
    EXPECT_EQ(window(5)->windowTitle(), QStringLiteral("Torque"));
    EXPECT_TRUE(form->mdiArea()->subWindowList().contains(window(2)));
    EXPECT_EQ(window(2)->labelSets(), 2);

    // The operator closes window 2: unloaded, entry gone, the object deleted.
    QPointer<GraphFormNew> two = window(2);
    two->close();
    EXPECT_EQ(gGraphFormLoaded[2], 0);
    EXPECT_EQ(menuEntries(), std::vector<int>{5});
    // Until it is gone, nothing is drawn into it.
    if (two) {
        GraphWindows::PlotValue(2, 0.5, 0.5, 1, 2, 0, 100, 0, false);
        EXPECT_EQ(two->page().FormUpdatedTime, 0);
    }
    // Deleted when control is back in the event loop.
    ASSERT_TRUE(Wait::Until(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return two.isNull();
        },
        5000));
    EXPECT_TRUE(gGraphForms[2].isNull());
    GraphWindows::PlotValue(2, 0.5, 0.5, 1, 2, 0, 100, 0, false);
    EXPECT_EQ(GraphWindows::FormUpdatedTime(2), 0);

    // The next rebuild makes it again, without regrouping.
    General::RebuildGraphForms();
    EXPECT_EQ(loadedSlots(), (std::vector<int>{2, 5}));
    EXPECT_EQ(menuEntries(), (std::vector<int>{2, 5}));

    // All on slot 5: window 2 is destroyed at once, 5 is new.
    QPointer<GraphFormNew> oldFive = window(5);
    for (int i = 1; i <= 3; ++i)
        gDisplayParameters[i].FormIndex = 5;
    General::GroupGraphParameters(3);
    General::RebuildGraphForms();
    EXPECT_TRUE(gGraphForms[2].isNull());
    EXPECT_TRUE(oldFive.isNull());
    EXPECT_EQ(loadedSlots(), std::vector<int>{5});
    EXPECT_EQ(window(5)->labelSets(), 3);

    // Nothing in use: no window, no entry.
    General::GroupGraphParameters(0);
    General::RebuildGraphForms();
    EXPECT_TRUE(loadedSlots().empty());
    EXPECT_TRUE(menuEntries().empty());
    EXPECT_TRUE(form->mdiArea()->subWindowList().isEmpty());
}

TEST_F(GraphWindowTest, LabelSetsAreSizedFromTheFirstNameAndStackedBelowEachOther)
{
    // A first name wider than the name label wraps: every name label is at least two lines high,
    // and as high as the labels' bold face needs for the whole name.
    build({{"Weight on bit, averaged over the stand", 1}, {"Torque", 1}, {"Hookload", 1, "#0.0"}});
    GraphFormNew *w = window(1);
    ImageCanvas measure(15, 15);
    measure.FontName = QStringLiteral("Arial");
    measure.FontSize = gFontSize;
    const double th = measure.TextHeight(gDisplayParameters[1].name);
    ASSERT_GT(measure.TextWidth(gDisplayParameters[1].name), 2100);
    const double setHeight = w->Line1Ends[0].Y1 - w->Label1Place[0].Top;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(w->Label1Place[k].Height, 2 * 1.08 * th);
        EXPECT_GE(w->Label2Place[k].Height, 1.15 * th);
        EXPECT_EQ(w->Label1Place[k].Height, w->Label1Place[0].Height);
        EXPECT_NEAR(w->Label1Place[k].Top, 600 + k * 1.05 * setHeight, 1e-6);
        EXPECT_NEAR(w->Line1Ends[k].Y1, w->Line1Ends[0].Y1 + k * 1.05 * setHeight, 1e-6);
        EXPECT_TRUE(w->Label1[k]->isVisible());
    }
    EXPECT_NEAR(w->Label2Place[0].Top, 600 + w->Label1Place[0].Height + 30, 1e-6);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Label1[0]->text(), gDisplayParameters[1].name);
    EXPECT_LE(w->Label1[0]->heightForWidth(w->Label1[0]->width()), w->Label1[0]->height());
    EXPECT_GE(w->Label2[0]->contentsRect().height(), w->Label2[0]->fontMetrics().height());
    // Captions: name, zero in the curve's format, units.
    EXPECT_EQ(w->Label1[1]->text(), QStringLiteral("Torque"));
    EXPECT_EQ(w->Label2[0]->text(), QStringLiteral("0.00"));
    EXPECT_EQ(w->Label2[2]->text(), QStringLiteral("0.0"));
    EXPECT_EQ(w->Label3[2]->text(), QStringLiteral("m"));

    // Header rows of 250 twips; the plot frame starts 100 below the last.
    EXPECT_EQ(w->page().HeaderBottom, 3 * 250);
    EXPECT_EQ(w->Frame1Place.Top, 3 * 250 + 100);
    EXPECT_EQ(w->Frame1Place.Height, 3600 + 100);
    EXPECT_EQ(w->Pic2->Height(), 3600);
    EXPECT_EQ(w->Pic2->Top(), 0);
    EXPECT_EQ(w->VScroll1Place.Top, w->Picture1->Top() + w->Frame1Place.Top);
}

// A name longer than three lines of its label is cut with "…" and shown whole in the label's
// tool tip; a long name on a later curve gets the room too, not only the first curve's.
TEST_F(GraphWindowTest, NameLabelsHoldTheLongestNameOrCutItWithATip)
{
    const QString cut = QStringLiteral("Weight on bit averaged over the last stand drilled, corrected for the hook load, "
                                       "the block weight and the line friction of the drawworks");
    build({{"Depth", 1}, {"Weight on bit, averaged over the stand", 1}, {cut.toUtf8().constData(), 1}});
    GraphFormNew *w = window(1);
    QCoreApplication::processEvents();
    const QString hint = QStringLiteral("Click me to change name, or right click for all properties");
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        QLabel *l = w->Label1[size_t(k)];
        EXPECT_LE(l->heightForWidth(l->width()), l->height()) << l->text().toStdString();
        EXPECT_GE(l->height(), 2 * l->fontMetrics().height());
    }
    EXPECT_EQ(w->Label1[1]->text(), QStringLiteral("Weight on bit, averaged over the stand"));
    EXPECT_EQ(w->Label1[1]->toolTip(), hint);
    EXPECT_TRUE(w->Label1[2]->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(cut.startsWith(w->Label1[2]->text().chopped(1)));
    EXPECT_EQ(w->Label1[2]->toolTip(), cut + QLatin1Char('\n') + hint);
}

// Tiled side by side in the main window at 1280 pixels, every header row keeps its minimum,
// name and maximum apart and inside the scale; a name cut short shows whole in the tool tip.
TEST_F(GraphWindowTest, TiledWindowsKeepTheHeaderTextsApart)
{
    build({{"Depth", 1}, {"Weight on bit", 2}, {"Standpipe pressure", 3}, {"Torque", 4}});
    for (int i = 1; i <= 4; ++i)
        gDisplayParameters[i].max = 500;
    form->mnuWindowTileVertically_Click();
    QCoreApplication::processEvents();
    for (int slot = 1; slot <= 4; ++slot) {
        SCOPED_TRACE(slot);
        GraphFormNew *w = window(slot);
        ASSERT_LT(w->width(), 330) << w->width();
        const auto &rows = w->page().HeaderRows;
        ASSERT_EQ(rows.size(), 1u);
        const auto &r = rows[0];
        EXPECT_GE(r.minLeft, w->page().PlotLeft);
        EXPECT_LT(r.minRight, r.maxLeft);
        EXPECT_LE(r.maxRight, w->Pic2->Width());
        if (!r.shown.isEmpty()) {
            EXPECT_LT(r.minRight, r.nameLeft);
            EXPECT_LT(r.nameRight, r.maxLeft);
        }
        if (r.shown != r.name) {
            EXPECT_TRUE(r.shown.isEmpty() || r.shown.endsWith(QChar(0x2026)));
            // The pointer over the middle of the row.
            const double x = (w->page().PlotLeft + w->Picture1->Width()) / 2;
            w->Picture1_MouseMove(x, 100);
            EXPECT_TRUE(w->Picture1->toolTip().startsWith(r.name + QLatin1Char('\n'))) << w->Picture1->toolTip().toStdString();
        }
    }
    EXPECT_NE(window(3)->page().HeaderRows[0].shown, window(3)->page().HeaderRows[0].name);
}

TEST_F(GraphWindowTest, ToolbarStatesFollowTheCurvesTheCopiedGraphAndTheDataFile)
{
    build({{"Depth", 1}, {"Torque", 3}, {"Hookload", 3}});
    const auto enabled = [&](int slot, const char *key) { return window(slot)->button(QString::fromLatin1(key))->isEnabled(); };
    EXPECT_TRUE(enabled(1, "Copy"));
    EXPECT_FALSE(enabled(1, "Remove"));
    EXPECT_FALSE(enabled(3, "Copy"));
    EXPECT_TRUE(enabled(3, "Remove"));

    gCopiedGraph = 3;
    window(3)->Form_Activate();
    window(1)->Form_Activate();
    EXPECT_FALSE(enabled(3, "Paste"));
    EXPECT_TRUE(enabled(1, "Paste"));
    // No recordset of a data file yet.
    EXPECT_FALSE(enabled(1, "ReadValue"));
    EXPECT_FALSE(enabled(3, "ReadValue"));
    gCopiedGraph = 0;
    window(1)->Form_Activate();
    EXPECT_FALSE(enabled(1, "Paste"));
}

// A key released in a graph window asks for nothing, with a data file or without: a box on a key
// would take the focus from the comment being typed. F1 opens help context 1500.
TEST_F(GraphWindowTest, KeyReleasesAskForNothingAndF1OpensHelp)
{
    build({{"Depth", 1}});
    GraphFormNew *w = window(1);
    // A key pressed and released in a control, as the keyboard sends it.
    const auto key = [](QWidget *to, Qt::Key k, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &release);
    };
    for (const QString &file : {QString(), QStringLiteral("/data/well.mdb")}) {
        SCOPED_TRACE(file.toStdString());
        gDataFileName = file;
        dialogs->clear();
        // Released in the comment box, it travels up through the window.
        w->Text1->show();
        key(w->Text1, Qt::Key_A, QStringLiteral("a"));
        key(w->VScroll1, Qt::Key_A, QStringLiteral("a"));
        key(w, Qt::Key_Escape, QString());
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();

        // F1: help 1500 (no help file here: its message).
        dialogs->answerMsgBox(Dialogs::vbOK);
        key(w, Qt::Key_F1, QString());
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("The help file was not found")));
    }
}

TEST_F(GraphWindowTest, CloseWritesTheCurvesBackToTheirSourceTables)
{
    // Live: measured entries go to gParameters, the formula entry to gFormulaParameters.
    build({{"Depth", 1}, {"Torque", 1}});
    gFormulaParameters.ReDim(1, 1);
    gNumberOfFormulae = 1;
    gDisplayParameters[3] = gDisplayParameters[1];
    gDisplayParameters[3].name = QStringLiteral("Ratio");
    gDisplayParameterCount = 3;
    for (int i = 1; i <= 3; ++i)
        gDisplayParameters[i].FormIndex = 1;
    General::GroupGraphParameters(3);
    General::RebuildGraphForms();
    gDisplayParameters[1].units = QStringLiteral("ft");
    gDisplayParameters[3].units = QStringLiteral("%");
    window(1)->close();
    EXPECT_EQ(gParameters[1].units, QStringLiteral("ft"));
    EXPECT_EQ(gFormulaParameters[1].units, QStringLiteral("%"));
    EXPECT_EQ(gGraphFormLoaded[1], 0);
    EXPECT_TRUE(form->mnuWindow1.isEmpty());

    // Playback: the played file's entries go to gPlaybackParameters.
    gLiveMode = false;
    gFileParameterCount = 2;
    General::RebuildGraphForms();
    gDisplayParameters[2].units = QStringLiteral("kN");
    window(1)->close();
    EXPECT_EQ(gPlaybackParameters[2].units, QStringLiteral("kN"));
    EXPECT_NE(gParameters[2].units, QStringLiteral("kN"));
}

TEST_F(GraphWindowTest, ResizeLaysOutTheHeaderPlotAndScrollBar)
{
    build({{"Depth", 1}});
    GraphFormNew *w = window(1);
    const struct {
        const char *what;
        double width, height;
        bool widths, height1;
    } cases[] = {
        {"design size", 13020, 8145, true, true},
        {"not wider than 2900", 2895, 6000, false, true},
        {"not higher than 1185", 9000, 1185, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sizeTo(w, 11000, 7000); // a known layout to start from
        const double p1w = w->Picture1->Width(), p1h = w->Picture1->Height(), f1w = w->Frame1Place.Width,
                     p2w = w->Pic2->Width(), sbl = w->VScroll1Place.Left;
        sizeTo(w, c.width, c.height);
        ASSERT_EQ(w->WidthTwips(), c.width);
        ASSERT_EQ(w->HeightTwips(), c.height);
        if (c.widths) {
            EXPECT_EQ(w->Picture1->Width(), c.width - 2800);
            EXPECT_EQ(w->Frame1Place.Width, c.width - 2900);
            EXPECT_EQ(w->Pic2->Width(), c.width - 2900);
            EXPECT_EQ(w->VScroll1Place.Left, c.width - 500);
        } else {
            EXPECT_EQ(w->Picture1->Width(), p1w);
            EXPECT_EQ(w->Frame1Place.Width, f1w);
            EXPECT_EQ(w->Pic2->Width(), p2w);
            EXPECT_EQ(w->VScroll1Place.Left, sbl);
        }
        EXPECT_EQ(w->Picture1->Height(), c.height1 ? c.height - 1185 : p1h);
        // The scroll bar runs from the plot frame's top to Picture1's foot; the hidden copies
        // take the plot's size.
        if (c.height1) {
            EXPECT_EQ(w->VScroll1Place.Top + w->VScroll1Place.Height, w->Picture1->Top() + w->Picture1->Height());
        }
        EXPECT_EQ(w->Picture2.Width(), w->Pic2->Width());
        EXPECT_EQ(w->Pic4.Height(), w->Pic2->Height());
    }
}

// Pixel rows inked in one column of an image.
std::vector<int> inkedRows(const QImage &img, int x)
{
    std::vector<int> v;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) != QColor(Qt::white))
            v.push_back(y);
    return v;
}

// Once started, a resize draws the grid again as far as the sections the readings reached: a
// window maximised and restored shows the grid it showed, as far down as the windows beside it.
// Before, the grid went to the page's foot, below the newest section and its time labels.
TEST_F(GraphWindowTest, ResizeRedrawsTheGridOfThePreparedSectionsOnlyOnceStarted)
{
    build({{"Depth", 1}});
    GraphFormNew *w = window(1);
    ImageCanvas &pic2 = w->Pic2->canvas();
    // Before Start the plot keeps what it shows.
    pic2.Cls();
    pic2.Line(3000, 0, 3000, 3600, 0xFF);
    sizeTo(w, 12000, 8000);
    const int x = Twips::ToPx(3000);
    EXPECT_EQ(inkedRows(pic2.image(), x).size(), std::size_t(pic2.image().height()));

    form->ply = true;
    const double t0 = vb::DateSerial(2024, 5, 6) + vb::TimeSerial(10, 0, 0);
    gGraphStartTime = gFileStartTime = t0;
    GraphWindows::SetFormUpdatedTime(1, t0);
    struct Case {
        const char *what;
        double nextScroll, reading;
        int rows; // the grid's pixel rows from the top
        bool wholePage;
    } cases[] = {
        {"the first section", t0 + 120.0 / 86400, t0 + 30.0 / 86400, 120, false},
        {"both sections of the page", t0 + 240.0 / 86400, t0 + 150.0 / 86400, pic2.image().height(), true},
    };
    int width = 13020;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gNextScrollTime = c.nextScroll;
        gReadingTime = c.reading;
        sizeTo(w, width, 8145);
        width -= 15;
        // A column between two vertical grid lines: horizontals every 300 twips (20 pixels) down to
        // the end of the sections, black every third, grey between.
        const double plotLeft = w->page().PlotLeft;
        const int between = Twips::ToPx(int(plotLeft + (pic2.Width() - plotLeft) / 20));
        std::vector<int> expected;
        for (int y = 0; y <= c.rows && y < pic2.image().height(); y += 20)
            expected.push_back(y);
        EXPECT_EQ(inkedRows(pic2.image(), between), expected);
        EXPECT_EQ(pic2.image().pixelColor(between, 60), QColor(Qt::black));
        EXPECT_EQ(pic2.image().pixelColor(between, 20), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(w->page().gridflg, c.wholePage);
    }
}

class GraphPixelTest : public GraphWindowTest {
protected:
    // One window of one curve 0..100 at the design size, started at 10:00.
    GraphFormNew *started()
    {
        build({{"Depth", 1}});
        GraphFormNew *w = window(1);
        sizeTo(w, 13020, 8145);
        t0 = vb::DateSerial(2024, 5, 6) + vb::TimeSerial(10, 0, 0);
        gGraphStartTime = gNextScrollTime = gLastRecordTime = gFileStartTime = t0;
        GraphWindows::SetFormUpdatedTime(1, t0);
        return w;
    }
    static double seconds(double s) { return s / 86400.0; }
    double t0 = 0;
};

TEST_F(GraphPixelTest, AScrollMovesTheLowerHalfUpAndLeavesItWhite)
{
    GraphFormNew *w = started();
    const double section = seconds(120);
    GraphWindows::Picture2_Update(1, t0, t0 + section);
    GraphWindows::Picture2_Update(1, t0 + section, t0 + 2 * section);
    // A mark in the second section, at 10:03 (2700 twips, pixel row 180).
    GraphWindows::PlotValue(1, t0 + seconds(180), t0 + seconds(181), 50, 50, 0, 100, 0xFF0000, false);
    const ImageCanvas &pic2 = w->Pic2->canvas();
    const int x = Twips::ToPx(int(w->page().PlotLeft + (pic2.Width() - w->page().PlotLeft) / 2));
    const auto blue = [&](int y) { return pic2.image().pixelColor(x, y) == QColor(0, 0, 255); };
    ASSERT_TRUE(blue(180));
    GraphWindows::Picture2_Update(1, t0 + 2 * section, t0 + 3 * section);
    // The mark is now at 10:03 on a page whose top is 10:02: row 60.
    EXPECT_TRUE(blue(60));
    EXPECT_FALSE(blue(180));
    // Below the middle only the new section's grid: no curve, and between two vertical grid
    // lines white but for the horizontals every 300 twips.
    const QImage img = pic2.image();
    for (int y = 121; y < img.height(); ++y)
        for (int px = 0; px < img.width(); ++px)
            ASSERT_NE(img.pixelColor(px, y), QColor(0, 0, 255)) << px << "," << y;
    const double plotLeft = w->page().PlotLeft;
    const int between = Twips::ToPx(int(plotLeft + (pic2.Width() - plotLeft) / 20));
    std::vector<int> lower, expected;
    for (int y : inkedRows(img, between))
        if (y >= img.height() / 2)
            lower.push_back(y);
    for (int y = img.height() / 2; y < img.height(); y += 20)
        expected.push_back(y);
    EXPECT_EQ(lower, expected);
}

TEST_F(GraphPixelTest, AWrappedCopyIsThreePixelsWideAndAGapLeavesADot)
{
    GraphFormNew *w = started();
    GraphWindows::Picture2_Update(1, t0, t0 + seconds(120));
    const ImageCanvas &pic2 = w->Pic2->canvas();
    const double plotLeft = w->page().PlotLeft, width = pic2.Width();
    const auto xOf = [&](double v) { return plotLeft + v * (width - plotLeft) / 100; };
    // 101 on a 0..100 curve: the copy one range lower, at 1, three pixels wide, a vertical run
    // from 10:00:10 to 10:00:14.
    GraphWindows::PlotValue(1, t0 + seconds(10), t0 + seconds(14), 101, 101, 0, 100, 0xFF, true);
    const QImage img = pic2.image();
    const int y = Twips::ToPx(12 * 15);
    int run = 0;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == QColor(255, 0, 0))
            ++run;
    EXPECT_EQ(run, 3);
    EXPECT_EQ(img.pixelColor(Twips::ToPx(int(xOf(1))), y), QColor(255, 0, 0));

    // Fifteen seconds apart: not joined, a dot at the new point only.
    GraphWindows::PlotValue(1, t0 + seconds(30), t0 + seconds(45), 20, 60, 0, 100, 0xFF00, false);
    const QImage after = pic2.image();
    const auto green = [&](int px, int py) { return after.pixelColor(px, py) == QColor(0, 255, 0); };
    const int dotX = Twips::ToPx(int(xOf(60))), dotY = Twips::ToPx(45 * 15);
    bool dot = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            dot = dot || green(dotX + dx, dotY + dy);
    EXPECT_TRUE(dot);
    EXPECT_FALSE(green(Twips::ToPx(int(xOf(40))), Twips::ToPx(int(37.5 * 15))));
}

TEST_F(GraphPixelTest, EveryDateStartsInsideTheTimeColumn)
{
    GraphFormNew *w = started();
    ImageCanvas &column = w->Picture3->canvas();
    const QString pattern = QStringLiteral("dd-mmm-yyyy");
    for (int month = 1; month <= 12; ++month) {
        const double day = vb::DateSerial(2024, month, 28);
        SCOPED_TRACE(vb::FormatDate(day, pattern).toStdString());
        // Measured with the plot's font, as the page places it.
        EXPECT_LE(1.05 * w->Pic2->canvas().TextWidth(vb::FormatDate(day, pattern)), column.Width());
        column.Cls();
        GraphWindows::SetFormUpdatedTime(1, day);
        GraphWindows::WriteDate(1, day, day + seconds(120));
        // Inked, and nothing cut off at the column's left edge.
        const QImage img = column.image();
        EXPECT_TRUE(inkedRows(img, 0).empty()) << "cut at the left";
        bool inked = false;
        for (int x = 0; x < img.width() && !inked; ++x)
            inked = !inkedRows(img, x).empty();
        EXPECT_TRUE(inked);
    }
}

} // namespace

// Where the user leaves the graph windows is kept with the settings: the next time the windows
// are made (the next Connect, a playback, the next start) they go back there, brought into the
// work area when it has shrunk. They are tiled only when nothing is kept for them.
TEST_F(GraphWindowTest, WindowsGoBackWhereTheUserLeftThemAndAreTiledOnlyWhenNothingIsKept)
{
    const auto unloadAll = [&] {
        for (int s : loadedSlots())
            GraphWindows::UnloadWindow(s);
        QCoreApplication::processEvents();
        ASSERT_TRUE(loadedSlots().empty());
    };
    gGraphWindowPlaces.clear();
    build({{"Depth", 1}, {"Torque", 2}});
    QCoreApplication::processEvents();
    const QRect area = window(1)->mdiArea()->viewport()->rect();
    EXPECT_EQ(window(1)->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(window(2)->geometry().top(), 0);
    EXPECT_GT(window(2)->geometry().left(), window(1)->geometry().right());

    window(1)->setGeometry(20, 30, 500, 300);
    window(2)->setGeometry(150, 300, 400, 200);
    unloadAll();
    build({{"Depth", 1}, {"Torque", 2}});
    QCoreApplication::processEvents();
    EXPECT_EQ(window(1)->geometry(), QRect(20, 30, 500, 300));
    EXPECT_EQ(window(2)->geometry(), QRect(150, 300, 400, 200));

    // The next start reads them from the settings file.
    window(2)->showMaximized();
    QCoreApplication::processEvents();
    unloadAll();
    General::SaveSettings();
    const QString kept = gGraphWindowPlaces;
    gGraphWindowPlaces.clear();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("GraphWindowPlaces"),
                                        QString()),
              kept);
    gGraphWindowPlaces = SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"),
                                                   QStringLiteral("GraphWindowPlaces"), QString());
    build({{"Depth", 1}, {"Torque", 2}});
    QCoreApplication::processEvents();
    EXPECT_EQ(window(1)->geometry(), QRect(20, 30, 500, 300));
    EXPECT_TRUE(window(2)->isMaximized());
    window(2)->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(window(2)->geometry(), QRect(150, 300, 400, 200));

    // A place kept on a larger screen is brought into the work area.
    unloadAll();
    gGraphWindowPlaces = QStringLiteral("1:%1,10,%2,300,n;2:0,0,400,%3,n")
                             .arg(area.width() - 100)
                             .arg(area.width() + 500)
                             .arg(area.height() * 3);
    build({{"Depth", 1}, {"Torque", 2}});
    QCoreApplication::processEvents();
    for (int s : {1, 2}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(area.contains(window(s)->geometry())) << window(s)->geometry().x() << "," << window(s)->geometry().width();
    }
    EXPECT_EQ(window(1)->geometry(), QRect(0, 10, area.width(), 300));
    EXPECT_EQ(window(2)->geometry(), QRect(0, 0, 400, area.height()));

    // A window the kept layout does not know: all are tiled again, and that is kept.
    unloadAll();
    gGraphWindowPlaces = QStringLiteral("1:20,30,500,300,n;2:150,300,400,200,n");
    build({{"Depth", 1}, {"Torque", 2}, {"Hookload", 3}});
    QCoreApplication::processEvents();
    for (int s : {1, 2, 3}) {
        EXPECT_TRUE(area.contains(window(s)->geometry())) << s;
        for (int t = s + 1; t <= 3; ++t)
            EXPECT_FALSE(window(s)->geometry().intersects(window(t)->geometry())) << s << " and " << t;
    }
    EXPECT_NE(window(1)->geometry(), QRect(20, 30, 500, 300));
    EXPECT_EQ(Graph::ParseWindowPlaces(gGraphWindowPlaces).size(), 3u);

    // Tiling from the Window menu is kept too.
    form->mnuWindowTileHorizontally_Click();
    QCoreApplication::processEvents();
    const Graph::WindowPlaces places = Graph::ParseWindowPlaces(gGraphWindowPlaces);
    for (int s : {1, 2, 3})
        EXPECT_EQ(places.at(s).rect, window(s)->geometry()) << s;
}

// The kept text is read back as written; entries that are damaged are left out.
TEST(WindowPlacesTest, TheKeptTextIsReadBackAndDamagedEntriesAreLeftOut)
{
    const Graph::WindowPlaces places{{1, {QRect(0, 0, 300, 200), 'n'}}, {12, {QRect(-5, 40, 640, 480), 'x'}}};
    EXPECT_EQ(Graph::ParseWindowPlaces(Graph::FormatWindowPlaces(places)), places);
    const struct {
        const char *text;
        std::size_t kept;
    } cases[] = {
        {"", 0},
        {"1:0,0,300,200,n", 1},
        {"1:0,0,300,200,n;;2:0,0,300,200,i", 2},
        {"0:0,0,300,200,n", 0},
        {"65:0,0,300,200,n", 0},
        {"1:0,0,0,200,n", 0},
        {"1:0,0,300,200", 0},
        {"1:0,0,3OO,200,n", 0},
        {"1:0,0,300,200,q", 0},
        {"x:0,0,300,200,n;2:1,1,10,10,n", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Graph::ParseWindowPlaces(QString::fromLatin1(c.text)).size(), c.kept) << c.text;
}
