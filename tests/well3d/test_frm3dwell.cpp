// The 3D well window: opening, the view controls, the timer's automatic scrolling, the redraw's
// error box and printing the view to a PDF.

#include "well3d/frm3dwell.h"

#include "platform/dialogs.h"
#include "platform/picturebox.h"
#include "platform/twips.h"
#include "platform/wait.h"
#include "survey/frontend.h"
#include "well3d/surveysource.h"
#include "well3d/view3d.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

using namespace testing_kora;

namespace {

class Frm3DWellTest : public KoraTest {
protected:
    std::unique_ptr<frm3DWell> open()
    {
        auto w = std::make_unique<frm3DWell>();
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->Form_Load();
        w->show();
        return w;
    }
    // A path going down 1000 and then 500 East.
    static void path()
    {
        Frontend::ResizeResultArrays(3);
        gResultCount = 3;
        const double e[] = {0, 0, 500}, t[] = {0, 1000, 1400};
        for (int i = 1; i <= 3; ++i) {
            gResEast[i] = e[i - 1];
            gResNorth[i] = i == 1 ? 0 : 300; // off the VD-East surface, which is drawn over the path
            gResTVD[i] = t[i - 1];
        }
    }
    // Prints the view to a PDF file through the printer and font dialogs; the page's text.
    QString printedPage(frm3DWell &w)
    {
        const QString pdf = config->path() + QStringLiteral("/view.pdf");
        dialogs->answerPrinter([&](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        });
        dialogs->answerFont(QFont(QStringLiteral("DejaVu Sans")));
        w.mnuPrint_Click();
        EXPECT_TRUE(QFile::exists(pdf));
        return run("pdftotext", {pdf, QStringLiteral("-")});
    }
    // The colour the picture shows at a point of the view's 0..1023 scale.
    static QColor pixelOf(frm3DWell &w, double x, double y)
    {
        const QImage &img = w.Picture1->canvas().image();
        const QRectF view = Well3D::ViewCorners(w.Picture1->Width(), w.Picture1->Height());
        return img.pixelColor(int(std::lround((x - view.left()) * img.width() / view.width())),
                              int(std::lround((y - view.top()) * img.height() / view.height())));
    }
    static QString run(const char *name, const QStringList &args)
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QString::fromLatin1(name)), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        // Ligatures ("ﬁ") back into letters.
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
};

} // namespace

TEST_F(Frm3DWellTest, OpensWithCaptionUnitsAndADistanceFromTheDeepestCurve)
{
    gDepthUnitLabel = QStringLiteral("feet");
    gSurveyFileName = QStringLiteral("/data/well 7.d15");
    for (const auto &[maxTvd, distance] : {std::pair{0.0, "1000"}, {2345.6, "3000"}, {3000.0, "4000"}}) {
        gMaxTVD = maxTvd;
        auto w = open();
        EXPECT_EQ(w->Text1[2]->text(), QString::fromLatin1(distance)) << maxTvd;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("3D Well Profile: /data/well 7.d15"));
        EXPECT_EQ(w->Label2->text(), QStringLiteral("Depth units are  feet"));
        EXPECT_TRUE(w->Timer1.Enabled());
        EXPECT_EQ(w->Timer1.Interval(), 100);
        EXPECT_FALSE(w->mnuPrint->isEnabled()); // until the first redraw
        w->Timer1_Timer();
        EXPECT_TRUE(w->mnuPrint->isEnabled());
    }
}

// The path is drawn in the stations' unit, so the label names that unit, whatever system the
// report last showed (which set gDepthUnitLabel).
TEST_F(Frm3DWellTest, DepthUnitIsTheStations)
{
    gUserUnitLabel[kLengthQuantity] = QStringLiteral("yd");
    struct Case {
        std::int16_t stations;
        const char *reportLabel;
        const char *label;
    };
    for (const Case &c : {Case{Metric, "feet", "Depth units are  m"}, Case{ApiEnglish, "m", "Depth units are  feet"},
                          Case{UserDefined, "feet", "Depth units are  yd"}}) {
        SCOPED_TRACE(c.label);
        gD15UnitSystem = c.stations;
        gDepthUnitLabel = QString::fromLatin1(c.reportLabel);
        auto w = open();
        EXPECT_EQ(w->Label2->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(Well3D::CurrentSurvey().depthUnitLabel, QString::fromLatin1(c.label).mid(17));
    }
}

TEST_F(Frm3DWellTest, AutomaticScrollingStepsAndWrapsTheScrollBars)
{
    auto w = open();
    w->cmdScroll_Click(0);
    w->HScroll1->setValue(359);
    EXPECT_EQ(w->Text1[1]->text(), QStringLiteral("179"));
    w->Timer1_Timer();
    EXPECT_EQ(w->HScroll1->value(), 0);
    EXPECT_EQ(w->Text1[1]->text(), QStringLiteral("-180"));

    w->cmdScroll_Click(1);
    w->VScroll1->setValue(179);
    w->Timer1_Timer();
    EXPECT_EQ(w->VScroll1->value(), -180);
    EXPECT_EQ(w->Text1[0]->text(), QStringLiteral("-180"));
    EXPECT_EQ(w->HScroll1->value(), 0); // horizontal mode is off now

    w->cmdScroll_Click(2);
    w->Timer1_Timer();
    EXPECT_EQ(w->HScroll1->value(), 1);
    EXPECT_EQ(w->VScroll1->value(), -179);
}

TEST_F(Frm3DWellTest, ScrollModesToggleOneAtATime)
{
    auto w = open();
    const Well3D::Members &m = Well3D::frm3DWell();
    const auto modes = [&] { return std::make_tuple(m.mAutoScrollH, m.mAutoScrollV, m.mAutoScrollBoth); };
    w->cmdScroll_Click(0);
    EXPECT_EQ(modes(), std::make_tuple(true, false, false));
    w->cmdScroll_Click(1);
    EXPECT_EQ(modes(), std::make_tuple(false, true, false));
    w->cmdScroll_Click(1);
    EXPECT_EQ(modes(), std::make_tuple(false, false, false));
    w->cmdScroll_Click(2);
    // The mode outlives the window.
    w.reset();
    w = open();
    EXPECT_EQ(modes(), std::make_tuple(false, false, true));
}

TEST_F(Frm3DWellTest, LeavingATiltBoxRoundsItOntoTheScrollBar)
{
    auto w = open();
    struct Case {
        int before;
        const char *typed;
        int after;
        const char *shown;
    } cases[] = {{0, "44.5", 44, "44"}, {0, "45.5", 46, "46"}, {45, "45.4", 45, "45.4"}, {10, "200", 10, "200"}};
    for (const Case &c : cases) {
        w->VScroll1->setValue(c.before);
        w->Text1[0]->setText(QString::fromLatin1(c.typed));
        w->Text1_LostFocus(0);
        EXPECT_EQ(w->VScroll1->value(), c.after) << c.typed;
        EXPECT_EQ(w->Text1[0]->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    EXPECT_TRUE(w->mnuPrint->isEnabled()); // leaving a box redraws
    // The azimuth box: -200 is out of range, the bar stays.
    w->HScroll1->setValue(200);
    w->Text1[1]->setText(QStringLiteral("-200"));
    w->Text1_LostFocus(1);
    EXPECT_EQ(w->HScroll1->value(), 200);
}

TEST_F(Frm3DWellTest, UpDownArrowsStepTheDistanceByAThousand)
{
    auto w = open();
    w->Text1[2]->setText(QStringLiteral("500"));
    w->UpDown1_DownClick();
    EXPECT_EQ(w->Text1[2]->text(), QStringLiteral("-500"));
    w->Text1[2]->setText(QStringLiteral("2500.6"));
    w->UpDown1_UpClick();
    EXPECT_EQ(w->Text1[2]->text(), QStringLiteral("3501"));
    w->Text1[2]->setText(QStringLiteral("abc"));
    w->UpDown1_UpClick();
    EXPECT_EQ(w->Text1[2]->text(), QStringLiteral("1000"));
}

TEST_F(Frm3DWellTest, AutoRedrawMenuGovernsScrollBarsOnly)
{
    auto w = open();
    w->mnuRedraw_Click();
    EXPECT_TRUE(w->mnuRedrawTrue->isChecked());
    EXPECT_FALSE(w->mnuRedrawFalse->isChecked());
    w->mnuRedrawFalse_Click();
    w->mnuRedraw_Click();
    EXPECT_TRUE(w->mnuRedrawFalse->isChecked());
    // A scroll bar change rewrites the box but does not redraw; the tick does.
    w->VScroll1->setValue(30);
    EXPECT_EQ(w->Text1[0]->text(), QStringLiteral("30"));
    EXPECT_FALSE(w->mnuPrint->isEnabled());
    w->Timer1_Timer();
    EXPECT_TRUE(w->mnuPrint->isEnabled());
}

TEST_F(Frm3DWellTest, AFailedRedrawAsksAndCancelStopsTheTimer)
{
    path();
    auto w = open();
    w->Text1[3]->setText(QStringLiteral("1e400")); // beyond a Double
    dialogs->answerMsgBox(Dialogs::vbRetry);
    w->cmdRedraw_Click();
    EXPECT_TRUE(w->Timer1.Enabled());
    EXPECT_TRUE(w->mnuPrint->isEnabled()); // Retry went on to the last step
    ASSERT_FALSE(dialogs->shown().empty());
    EXPECT_EQ(dialogs->shown().back().title, Dialogs::appTitle());

    dialogs->answerMsgBox(Dialogs::vbCancel);
    w->cmdRedraw_Click();
    EXPECT_FALSE(w->Timer1.Enabled());
    w->Text1[3]->clear();
    w->cmdRedraw_Click();
    EXPECT_TRUE(w->Timer1.Enabled());
}

TEST_F(Frm3DWellTest, DrawsTheWellIntoThePicture)
{
    path();
    auto w = open();
    w->Text1[2]->setText(QStringLiteral("3000"));
    w->cmdRedraw_Click();
    const Well3D::Members &m = Well3D::frm3DWell();
    // From above, the head sits on the focal point; the path runs from it in red.
    EXPECT_DOUBLE_EQ(m.mScreenPoints(1, 1), 511.5);
    EXPECT_DOUBLE_EQ(m.mScreenPoints(1, 2), 255.75);
    EXPECT_EQ(pixelOf(*w, (m.mScreenPoints(2, 1) + m.mScreenPoints(3, 1)) / 2, (m.mScreenPoints(2, 2) + m.mScreenPoints(3, 2)) / 2),
              QColor(255, 0, 0));
}

// Widened, or made taller, the picture takes the room up to the window's edges; its drawing keeps
// one unit across as down and the view's focal point in its middle across.
TEST_F(Frm3DWellTest, AWidenedOrTallerWindowsPictureFillsIt)
{
    path();
    auto w = open();
    ASSERT_TRUE(WaitLaidOut(*w));
    QWidget *area = w->Picture1->parentWidget();
    const int margin = int(std::lround(60 / Twips::kPerPixel)) + 1;
    for (const QSize grow : {QSize(420, 0), QSize(0, 260)}) {
        SCOPED_TRACE(grow.width() ? "wider" : "taller");
        const QSize before = area->size();
        w->resize(w->size() + grow);
        ASSERT_TRUE(Wait::Until([&] { return area->size() == before + grow; }, 2000));
        w->cmdRedraw_Click();
        const QRect pic = w->Picture1->geometry();
        EXPECT_GE(pic.right() + 1, area->width() - margin) << "the picture stops short of the window's right edge";
        EXPECT_EQ(w->HScroll1->geometry().left(), pic.left());
        EXPECT_EQ(w->HScroll1->width(), pic.width());
        EXPECT_EQ(w->HScroll1->geometry().bottom(), area->height() - 1) << "the picture stops short of the window's bottom";
        EXPECT_EQ(w->VScroll1->height(), pic.height());

        const QImage &img = w->Picture1->canvas().image();
        EXPECT_EQ(img.size(), pic.size());
        const QRectF view = Well3D::ViewCorners(w->Picture1->Width(), w->Picture1->Height());
        EXPECT_NEAR(view.width() / img.width(), view.height() / img.height(), 1e-9) << "the view is stretched";
        EXPECT_DOUBLE_EQ(view.center().x(), 511.5);
        const Well3D::Members &m = Well3D::frm3DWell();
        EXPECT_EQ(pixelOf(*w, (m.mScreenPoints(2, 1) + m.mScreenPoints(3, 1)) / 2, (m.mScreenPoints(2, 2) + m.mScreenPoints(3, 2)) / 2),
                  QColor(255, 0, 0));
    }
}

TEST_F(Frm3DWellTest, PrintsTheViewOnOnePage)
{
    path();
    auto w = open();
    w->Timer1_Timer();
    const QString pdf = config->path() + QStringLiteral("/view.pdf");
    // The printer dialog cancelled: nothing at all.
    dialogs->answerPrinter([](QPrinter &) { return false; });
    w->mnuPrint_Click();
    EXPECT_FALSE(QFile::exists(pdf));

    const QString text = printedPage(*w);
    for (const char *s : {"Client Name:", "Date:", "3D Well Profile", "Depth units are", "TVD 10000", "S 1000"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s << "\n" << text.toStdString();
    EXPECT_EQ(Well3D::frm3DWell().mPagePoints(1, 1), 105.0);
}

TEST_F(Frm3DWellTest, TheTimerStandsStillWhileTheErrorBoxIsOpen)
{
    auto w = open();
    w->cmdScroll_Click(0);
    w->Text1[3]->setText(QStringLiteral("1e400"));
    // Ticks arriving while the box waits for its answer.
    struct TickingDialogs : ScriptedDialogs {
        std::function<void()> during;
        int msgBox(const QString &prompt, int buttons, const QString &title) override
        {
            if (during)
                during();
            return ScriptedDialogs::msgBox(prompt, buttons, title);
        }
    };
    {
        TickingDialogs box;
        box.answerMsgBox(Dialogs::vbCancel);
        box.during = [&] {
            w->Timer1_Timer();
            w->Timer1_Timer();
        };
        const int before = w->HScroll1->value();
        w->cmdRedraw_Click();
        EXPECT_EQ(w->HScroll1->value(), before);
        EXPECT_EQ(box.messages().size(), 1); // no second box from a tick's own redraw
        EXPECT_TRUE(box.allAnswered());
    }
    Dialogs::setProvider(dialogs.get());
    EXPECT_FALSE(w->Timer1.Enabled());
}

TEST_F(Frm3DWellTest, ClosingUnloadsTheWindowButNotItsMembers)
{
    auto *w = new frm3DWell; // deletes itself when closed, as the main window's command makes it
    w->Form_Load();
    w->show();
    ASSERT_EQ(frm3DWell::Instance(), w);
    w->mnuRedrawFalse_Click();
    w->mnuExit_Click();
    EXPECT_EQ(frm3DWell::Instance(), nullptr);
    EXPECT_TRUE(Well3D::frm3DWell().mNoAutoRedraw); // the setting lasts while the program runs
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

class Frm3DWellLanguageTest : public Frm3DWellTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

// The picture's distance labels in the user's language, on the screen and on the printed page
// alike; the window's picture is kept in the build folder for a look.
TEST_P(Frm3DWellLanguageTest, LabelsSpeakTheLanguage)
{
    const QString language = QString::fromLatin1(GetParam());
    BuiltTexts texts(language);
    path();
    auto w = open();
    ASSERT_TRUE(WaitLaidOut(*w));
    // Tilted and turned so that every label's anchor lies in the picture.
    for (const auto &[box, typed] : {std::pair{0, "60"}, std::pair{1, "30"}, std::pair{2, "5000"}}) {
        QLineEdit *edit = w->Text1[size_t(box)];
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        QTest::mouseClick(w->cmdRedraw, Qt::LeftButton);
    }
    EXPECT_TRUE(KeepPicture(*w, language, QStringLiteral("frm3DWell")));
    {
        // Widened across the rig computer's screen, for a look: the view fills the window.
        QWidget *area = w->Picture1->parentWidget();
        const int wider = area->width() + 1270 - w->width();
        w->resize(1270, w->height());
        EXPECT_TRUE(Wait::Until([&] { return area->width() == wider; }, 2000));
        QTest::mouseClick(w->cmdRedraw, Qt::LeftButton);
        EXPECT_TRUE(KeepPicture(*w, language, QStringLiteral("frm3DWell-widened")));
    }

    const QString page = printedPage(*w).simplified();
    const bool russian = language == QLatin1String("Russian");
    const QStringList labels = russian ? QStringList{"ИВГ 10000", "Ю 1000", "С 1000", "З 1000", "В 1000"}
                                       : QStringList{"TVD 10000", "S 1000", "N 1000", "W 1000", "E 1000"};
    for (const QString &label : labels)
        EXPECT_TRUE(page.contains(label)) << label.toStdString() << "\n" << page.toStdString();
    if (russian) {
        for (const char *english : {"TVD", "S 1000", "N 1000", "W 1000", "E 1000"})
            EXPECT_FALSE(page.contains(QString::fromLatin1(english))) << english;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Frm3DWellLanguageTest, ::testing::Values("English", "Russian"));
