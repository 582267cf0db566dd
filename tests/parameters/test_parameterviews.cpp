// Every view of a parameter shows its name and units after each way of changing them: the
// properties dialog from the name or the units label (which waits for its O.K.), the name and
// units labels' own boxes, and the parameters table. The boxes that refuse a typed value are
// looked at on a 1280 x 800 screen, in English and Russian.

#include "graph/graphformnew.h"
#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "parameters/parameterstable.h"
#include "parameters/properties.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/translation.h"
#include "settings/useroptions.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace testing_kora;

namespace {

class ParameterViewsTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        GraphFormNew::InstallHooks();
        Properties::InstallHooks();
        form->resize(1280, 800);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(WaitLaidOut(*form));
        gLiveMode = true;
        gNumberOfParameters = gDisplayParameterCount = 2;
        const char *names[] = {"Depth", "Torque"}, *units[] = {"m", "kN.m"};
        for (int i = 1; i <= 2; ++i) {
            ParameterDefinition &p = gDisplayParameters(i);
            p = ParameterDefinition{};
            p.name = QString::fromLatin1(names[i - 1]);
            p.units = QString::fromLatin1(units[i - 1]);
            p.max = 100;
            p.color = 0xFF << (8 * (i - 1));
            p.format = QStringLiteral("#0.00");
            p.FormIndex = 1;
            p.GraphVisible = true;
            p.loweralarm = p.upperalarm = QStringLiteral("None");
            p.Gain = 1;
            gParameters(i) = p;
        }
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
        ASSERT_FALSE(gGraphForms[1].isNull());
        // Not maximised, so that its caption shows in its own title bar.
        gGraphForms[1]->setGeometry(0, 0, 1100, 560);
        ASSERT_TRUE(WaitLaidOut(*form));
    }

    GraphFormNew *graph() const { return gGraphForms[1]; }

    // What each view shows of the first curve: the window's caption, its Window-menu entry, the
    // name and units labels, the scale header's row, and the record the settings keep.
    QStringList views() const
    {
        GraphFormNew *w = graph();
        const QAction *entry = form->mnuWindow1.value(1);
        const auto &rows = w->page().HeaderRows;
        return {w->windowTitle(),
                entry ? entry->text() : QString(),
                w->Label1[0]->text(),
                w->Label3[0]->text(),
                rows.empty() ? QString() : rows[0].name,
                gParameters(1).name + QStringLiteral(" | ") + gParameters(1).units};
    }
    static QStringList expected(const QString &name, const QString &units)
    {
        return {name, name, name, units, name + QStringLiteral(" (") + units + QLatin1Char(')'), name + QStringLiteral(" | ") + units};
    }

    // The properties dialog of the next modal answer: name and units typed over, O.K.
    void answerProperties(const QString &name, const QString &units, const QString &picture = QString())
    {
        dialogs->answerModal([=, this](QDialog &d) {
            auto &p = dynamic_cast<Properties &>(d);
            p.Text1[0]->setText(name);
            p.Text1[1]->setText(units);
            if (!picture.isEmpty())
                screen(picture);
            p.Command1_Click();
            return d.result();
        });
    }
    void click(QWidget *label, Qt::MouseButton button)
    {
        QTest::mouseClick(label, button, {}, QPoint(2, 2));
        ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 5000));
        QCoreApplication::processEvents();
    }

    // The screen as the user sees it: the main window, then each window over it where it
    // stands, with a strip above a dialog for its caption.
    void screen(const QString &name)
    {
        QCoreApplication::processEvents();
        QImage shot(1280, 800, QImage::Format_RGB32);
        shot.fill(Qt::darkGray);
        QPainter p(&shot);
        p.drawPixmap(form->pos(), form->grab());
        // The dialogs, then the message box over them.
        QList<QWidget *> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible() && qobject_cast<QDialog *>(w))
                windows.insert(qobject_cast<QMessageBox *>(w) ? windows.size() : 0, w);
        for (QWidget *w : windows) {
            const QRect r = w->geometry();
            const QRect strip(r.left(), r.top() - 24, r.width(), 24);
            p.fillRect(strip, QColor(0x2b, 0x57, 0x9a));
            p.setPen(Qt::white);
            p.drawText(strip.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
            p.drawPixmap(r.topLeft(), w->grab());
        }
        p.end();
        const QString folder = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + language();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Runs `trigger` with the real message boxes: the one that opens is pictured and its text
    // returned, then it is closed with OK.
    QString realBox(const QString &picture, const std::function<void()> &trigger)
    {
        QString text;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !text.isEmpty())
                return;
            text = box->text();
            screen(picture);
            box->accept();
        });
        Dialogs::setProvider(nullptr);
        poll.start();
        trigger();
        EXPECT_TRUE(Wait::Until([&] { return !text.isEmpty(); }, 5000));
        poll.stop();
        Dialogs::setProvider(dialogs.get());
        return text;
    }
};

} // namespace

TEST_P(ParameterViewsTest, EveryViewShowsTheNameAndUnitsAfterEachWayOfChangingThem)
{
    ASSERT_EQ(views(), expected(QStringLiteral("Depth"), QStringLiteral("m")));

    // The name label's properties: the window waits for O.K. and then shows what was stored.
    answerProperties(QStringLiteral("Bit depth"), QStringLiteral("ft"), QStringLiteral("Properties-from-name-label"));
    click(graph()->Label1[0], Qt::RightButton);
    EXPECT_EQ(views(), expected(QStringLiteral("Bit depth"), QStringLiteral("ft")));
    screen(QStringLiteral("Graph-renamed-by-properties"));

    // The units label's properties rename the window too.
    answerProperties(QStringLiteral("Hole depth"), QStringLiteral("m"));
    click(graph()->Label3[0], Qt::RightButton);
    EXPECT_EQ(views(), expected(QStringLiteral("Hole depth"), QStringLiteral("m")));
    screen(QStringLiteral("Graph-renamed-from-units-label"));

    // The labels' own boxes.
    dialogs->answerInput(QStringLiteral("Measured depth"));
    click(graph()->Label1[0], Qt::LeftButton);
    EXPECT_EQ(views(), expected(QStringLiteral("Measured depth"), QStringLiteral("m")));
    dialogs->answerInput(QStringLiteral("m MD"));
    click(graph()->Label3[0], Qt::LeftButton);
    EXPECT_EQ(views(), expected(QStringLiteral("Measured depth"), QStringLiteral("m MD")));

    // The second curve's name leaves the caption with the first's.
    answerProperties(QStringLiteral("Rotary torque"), QStringLiteral("kN.m"));
    click(graph()->Label1[1], Qt::RightButton);
    EXPECT_EQ(views(), expected(QStringLiteral("Measured depth"), QStringLiteral("m MD")));
    EXPECT_EQ(graph()->Label1[1]->text(), QStringLiteral("Rotary torque"));
    EXPECT_EQ(gParameters(2).name, QStringLiteral("Rotary torque"));

    // The parameters table.
    {
        ParametersTable window(form.get());
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(WaitLaidOut(window));
        window.Grid1->item(1, window.columns().name())->setText(QStringLiteral("Depth"));
        window.Grid1->item(1, window.columns().units())->setText(QStringLiteral("m"));
        window.close();
    }
    EXPECT_EQ(views(), expected(QStringLiteral("Depth"), QStringLiteral("m")));
    graph()->setGeometry(0, 0, 1100, 560);
    screen(QStringLiteral("Graph-renamed-by-table"));
}

// The boxes that refuse a typed value, on the screen: the properties dialog's minimum and User
// Options' curves per graph.
TEST_P(ParameterViewsTest, RefusedValuesOnTheScreen)
{
    const bool russian = language() == QLatin1String("Russian");
    dialogs->answerModal([&](QDialog &d) {
        auto &p = dynamic_cast<Properties &>(d);
        p.Text1[2]->setText(QStringLiteral("abc"));
        const QString told = realBox(QStringLiteral("Properties-minimum-refused"), [&] { p.Command1_Click(); });
        EXPECT_EQ(told, russian ? QStringLiteral("Минимум: значение «abc» недопустимо; нужно число, дробная часть отделяется точкой "
                                                 "(например, -12.5).")
                                : QStringLiteral("Minimum value: \"abc\" is not acceptable; it must be a number, with a point before any "
                                                 "decimals (such as -12.5)."));
        EXPECT_EQ(p.focusWidget(), p.Text1[2]) << "the cursor goes back to the box";
        p.Command2_Click();
        return d.result();
    });
    click(graph()->Label3[0], Qt::RightButton);
    EXPECT_EQ(gDisplayParameters(1).min, 0);

    dialogs->answerModal([&](QDialog &d) {
        auto &o = dynamic_cast<frmUserOptions &>(d);
        QApplication::setActiveWindow(&o);
        EXPECT_TRUE(WaitLaidOut(o));
        QLineEdit *curves = o.Text1[4];
        curves->setFocus();
        curves->selectAll();
        QTest::keyClick(curves, Qt::Key_Backspace);
        QTest::keyClicks(curves, QStringLiteral("99999999999"));
        const QString told = realBox(QStringLiteral("UserOptions-curves-refused"), [&] { o.Text1[0]->setFocus(Qt::TabFocusReason); });
        EXPECT_TRUE(told.endsWith(russian ? QStringLiteral("«99999999999» недопустимо; нужно целое число от 1 до 32767.")
                                          : QStringLiteral("\"99999999999\" is not acceptable; it must be a whole number from 1 to 32767.")))
            << told.toStdString();
        EXPECT_EQ(o.focusWidget(), curves) << "the cursor goes back to the box";
        o.Command2->click();
        return d.result();
    });
    frmUserOptions options(form.get());
    Dialogs::ShowModal(options);
}

INSTANTIATE_TEST_SUITE_P(Languages, ParameterViewsTest, ::testing::Values("English", "Russian"));
