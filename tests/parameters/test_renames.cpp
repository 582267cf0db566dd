// A parameter that an additional parameter's formula uses, renamed each way a user renames one:
// in the parameters table, in its properties dialog and on a graph window's name label. The
// formula follows the new name, the user is told which formulas changed, and the additional
// parameter keeps its value. In English and Russian, the windows grabbed to look at.

#include "graph/graphformnew.h"
#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "parameters/parameterstable.h"
#include "parameters/properties.h"
#include "platform/wait.h"
#include "settings/formula.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"
#include "testsupport.h"
#include "windowwalk.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace testing_kora;
using TheGridEditor::TextMatrix;

namespace {

class RenameTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        GraphFormNew::InstallHooks();
        form->resize(1280, 800);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(WaitLaidOut(*form));
    }
    // Types the text a key at a time into `first`, then into whatever has the focus: the grid
    // opens its editor on the first key. Cyrillic keys carry their text as a keyboard sends it.
    static void type(QWidget *first, const QString &text)
    {
        QWidget *to = first;
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, to, Qt::Key_unknown, QString(c), Qt::NoModifier);
            to = QApplication::focusWidget();
        }
    }

    static QString parameter(int i) { return getmsg(QStringLiteral("Parameter "), 98) + QString::number(i); }

    // Three device parameters on graph 1 and the additional parameter {Parameter 1}+{Parameter 3}.
    void define()
    {
        gLiveMode = true;
        gNumberOfParameters = gDisplayParameterCount = 3;
        for (int i = 1; i <= 3; ++i) {
            ParameterDefinition &p = gDisplayParameters(i);
            p = ParameterDefinition{};
            p.name = parameter(i);
            p.max = 100;
            p.color = 255;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = 1;
            p.GraphVisible = true;
            p.loweralarm = p.upperalarm = QStringLiteral("None");
            p.Gain = 1;
            gParameters(i) = p;
        }
        ASSERT_TRUE(Formula::AddFormulaParameter((QStringLiteral("{") + parameter(1) + QStringLiteral("}+{") + parameter(3) +
                                                  QStringLiteral("}"))
                                                     .toLower()));
        gDisplayParameters(4).FormIndex = 1;
        gValues(1) = 2.5f;
        gValues(2) = 40;
        gValues(3) = 4;
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
        ASSERT_FALSE(gGraphForms[1].isNull());
    }

    double additional() const
    {
        ParameterDefinition scratch = gFormulaParameters[1];
        return Formula::FormulaValue(gFormulae[1], scratch);
    }

    // The one box that tells the renames, with the formula as it now reads.
    QString told(const QString &from, const QString &to) const
    {
        return getmsg(QStringLiteral("Renamed parameters:"), 24300) + QLatin1Char('\n') +
               getmsg(QStringLiteral("\"%1\" is now \"%2\""), 24301).arg(from, to) + QStringLiteral("\n\n") +
               getmsg(QStringLiteral("These additional parameters use them and now refer to the new names:"), 24302) +
               QLatin1Char('\n') + gDisplayParameters(4).name + QStringLiteral(" = ") + gFormulae[1];
    }

    void look(QWidget &w, const QString &name, const QStringList &kept = {})
    {
        SCOPED_TRACE(name.toStdString());
        QCoreApplication::processEvents();
        windowwalk::ExpectReadable(&w, language(), name, kept);
    }
};

} // namespace

TEST_P(RenameTest, AFormulaFollowsItsParameterRenamedInTheTableTheDialogOrTheGraph)
{
    define();
    ASSERT_DOUBLE_EQ(additional(), 6.5);
    const QStringList names = {QStringLiteral("Hook Load"), QStringLiteral("Flow"), QStringLiteral("Bit Weight")};

    // The parameters table: the first name typed over, Enter, the window closed.
    {
        ParametersTable window(form.get());
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(WaitLaidOut(window));
        QTableWidget *grid = window.Grid1;
        grid->setFocus();
        const QModelIndex cell = grid->model()->index(1, window.columns().name());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        type(grid, names[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(TextMatrix(grid, 1, window.columns().name()), names[0]);
        look(window, QStringLiteral("ParametersTable-renamed"), names);
        dialogs->answerMsgBox(Dialogs::vbOK);
        window.close();
    }
    EXPECT_EQ(gFormulae[1], (QStringLiteral("{hook load}+{") + parameter(3) + QStringLiteral("}")).toLower());
    EXPECT_EQ(dialogs->messages(), QStringList{told(parameter(1), names[0])});
    EXPECT_DOUBLE_EQ(additional(), 6.5) << "the additional parameter keeps reading its parameters";

    // The properties dialog of the third: its name box typed over, O.K.
    dialogs->clear();
    {
        Properties properties(form.get());
        properties.ParameterIndex = 3;
        properties.Form_Load();
        properties.show();
        QApplication::setActiveWindow(&properties);
        ASSERT_TRUE(WaitLaidOut(properties));
        QLineEdit *name = properties.Text1[0];
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, names[1]);
        look(properties, QStringLiteral("Properties-renamed"), names);
        dialogs->answerMsgBox(Dialogs::vbOK);
        QTest::mouseClick(properties.Command1, Qt::LeftButton);
    }
    EXPECT_EQ(gFormulae[1], QStringLiteral("{hook load}+{flow}"));
    EXPECT_EQ(dialogs->messages(), QStringList{told(parameter(3), names[1])});
    EXPECT_DOUBLE_EQ(additional(), 6.5);

    // The graph window's name label of its first curve.
    dialogs->clear();
    GraphFormNew *graph = gGraphForms[1];
    ASSERT_EQ(gGraphParams(1, 1), 1);
    ASSERT_EQ(graph->Label1[0]->text(), names[0]);
    dialogs->answerInput(names[2]);
    dialogs->answerMsgBox(Dialogs::vbOK);
    QTest::mouseClick(graph->Label1[0], Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(Wait::Until([&] { return dialogs->allAnswered(); }, 5000));
    EXPECT_EQ(gFormulae[1], QStringLiteral("{bit weight}+{flow}"));
    EXPECT_EQ(dialogs->messages(), QStringList{told(names[0], names[2])});
    EXPECT_DOUBLE_EQ(additional(), 6.5);

    // A name whose formulas are none, and a change of case only, say nothing.
    dialogs->clear();
    {
        ParametersTable window(form.get());
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(WaitLaidOut(window));
        QTableWidget *grid = window.Grid1;
        grid->setFocus();
        for (const auto &[row, typed] : {std::pair{2, QStringLiteral("Torque")}, std::pair{3, QStringLiteral("FLOW")}}) {
            const QModelIndex cell = grid->model()->index(row, window.columns().name());
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            type(grid, typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        window.close();
    }
    EXPECT_EQ(gDisplayParameters(3).name, QStringLiteral("FLOW"));
    EXPECT_EQ(gFormulae[1], QStringLiteral("{bit weight}+{flow}"));
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_DOUBLE_EQ(additional(), 6.5);
}

// Two names that trade places in one closing of the table: each formula keeps reading the
// parameter it read, and one box tells both.
TEST_P(RenameTest, NamesThatTradePlacesInTheTableKeepEachReference)
{
    define();
    {
        ParametersTable window(form.get());
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(WaitLaidOut(window));
        QTableWidget *grid = window.Grid1;
        grid->setFocus();
        for (const auto &[row, typed] : {std::pair{1, parameter(3)}, std::pair{3, parameter(1)}}) {
            const QModelIndex cell = grid->model()->index(row, window.columns().name());
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            type(grid, typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        dialogs->answerMsgBox(Dialogs::vbOK);
        window.close();
    }
    EXPECT_EQ(gFormulae[1], (QStringLiteral("{") + parameter(3) + QStringLiteral("}+{") + parameter(1) + QStringLiteral("}")).toLower());
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].contains(getmsg(QStringLiteral("\"%1\" is now \"%2\""), 24301).arg(parameter(1), parameter(3))));
    EXPECT_TRUE(dialogs->messages()[0].contains(getmsg(QStringLiteral("\"%1\" is now \"%2\""), 24301).arg(parameter(3), parameter(1))));
    EXPECT_DOUBLE_EQ(additional(), 6.5);
}

INSTANTIATE_TEST_SUITE_P(Languages, RenameTest, ::testing::Values("English", "Russian"));
