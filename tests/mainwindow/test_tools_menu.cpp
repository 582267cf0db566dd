// The Tools menu: which entries are open in each state and when the menu opens, the additional
// parameters (define, include, remove with the graph windows regrouped) and the access word.

#include "datafile/dbase.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/computedparameters.h"
#include "settings/eqeditor.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/listinputbox.h"
#include "settings/password.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "testsupport.h"
#include "toolsmenufixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>

using namespace testing_kora;
using namespace Dialogs;

namespace {

class ToolsMenuTest : public ToolsMenuFixture {
protected:
    void enterState(const MainWindowState::State &s) { form->ChangeCurrentStatus(MainWindowState::Text(s)); }
    // Measured parameters named as given, each in its own slot, then formula parameters over the
    // first of them, renamed as given.
    static void parameters(const QStringList &measured, const QStringList &formulas)
    {
        gLiveMode = true;
        gNumberOfParameters = std::int16_t(measured.size());
        for (int i = 1; i <= measured.size(); ++i) {
            ParameterDefinition &p = gParameters[i];
            p.name = measured[i - 1];
            p.units = QStringLiteral("m");
            p.max = 100;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = std::int16_t(i);
            p.GraphVisible = true;
            gDisplayParameters[i] = p;
        }
        gDisplayParameterCount = gNumberOfParameters;
        for (const QString &name : formulas) {
            ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("{%1}*2").arg(measured[0].toLower())));
            gFormulaParameters[gNumberOfFormulae].name = name;
            gFormulae[gNumberOfFormulae] = QStringLiteral("{%1}*%2").arg(measured[0].toLower(), name.toLower());
            gDisplayParameters[gDisplayParameterCount].name = name;
        }
    }
    // The main window on screen with real graph windows.
    void graphWindows()
    {
        form->resize(1280, 800);
        form->show();
        GraphFormNew::InstallHooks();
        gMaximumTime = QStringLiteral("3600");
        gPixelsLength = QStringLiteral("120");
        gPixelDivide = QStringLiteral("15");
        gFontSize = 10;
        gSampleDays = 1.0 / 86400;
        gSampleSeconds = 1;
    }
};

// The window of every Tools entry that opens one, as the parts owning them will plug them in.
const std::pair<const char *, const QString *> kOpeners[] = {
    {"mnuImprtLiveData", &WindowCommand::ImportLiveData}, {"mnuToolsCalibrate", &WindowCommand::CalibrateForm},
    {"mnuToolsLiveSurvey", &WindowCommand::ImportSurvey}, {"mnuToolsSurvey", &WindowCommand::SurveyEditor},
    {"mnuTools3DWell", &WindowCommand::Well3D},           {"mnuToolsWellProfileTable", &WindowCommand::WellProfileReport},
};

} // namespace

TEST_F(ToolsMenuTest, EntriesFollowTheStateOnceTheirWindowsExist)
{
    const MainWindowState::State *states[] = {&MainWindowState::Ready, &MainWindowState::ReadyToAcquire, &MainWindowState::ReadyToPlayback,
                                              &MainWindowState::AcquiringData, &MainWindowState::PlayingBack,
                                              &MainWindowState::AcquiringPaused, &MainWindowState::PlayingBackPaused};
    // Entries whose window is still missing stay off in every state.
    for (const auto *s : states) {
        enterState(*s);
        for (const auto &[name, _] : kOpeners)
            EXPECT_FALSE(entry(name)->isEnabled()) << name;
    }
    // A board's computer shows the board table entry.
    entry("mnuToolsTervoHardware")->setVisible(true);
    int opened = 0;
    for (const auto &[name, command] : kOpeners)
        form->setCommand(*command, [&] { ++opened; });
    // The live survey waits for a recording or played file as well; then it stays on.
    QMenu *tools = form->menu(QStringLiteral("mnuTools"));
    tools->popup(QPoint(0, 0));
    tools->hide();
    EXPECT_FALSE(entry("mnuToolsLiveSurvey")->isEnabled());
    for (QString *file : {&gRecordFile, &gDataFileName}) {
        *file = QStringLiteral("/data/well 9.mdb");
        tools->popup(QPoint(0, 0));
        tools->hide();
        EXPECT_TRUE(entry("mnuToolsLiveSurvey")->isEnabled());
        file->clear();
        enterState(MainWindowState::Ready);
        enterState(MainWindowState::AcquiringData);
        tools->popup(QPoint(0, 0));
        tools->hide();
        EXPECT_TRUE(entry("mnuToolsLiveSurvey")->isEnabled());
        form->menuEntry(QStringLiteral("mnuToolsLiveSurvey"))->setEnabled(false); // for the next file
        form->menuEntry(QStringLiteral("mnuToolsLiveSurvey"))->setProperty("stateEnabled", false);
    }

    // Per entry, enabled in Ready, Ready to Acquire, Ready to Playback, Acquiring Data, Playing
    // Back, Acquiring Paused, Playing Back Paused; "-" keeps what the state before it set.
    const std::pair<const char *, const char *> table[] = {
        {"mnuToolsDefine", "0110000"},        {"mnuToolsRemove", "0110000"}, {"mnuToolsInclude", "0110000"},
        {"mnuToolsCalibrate", "0100000"},     {"mnuToolsReset", "0101010"},  {"mnuToolsTervoHardware", "11-001-"},
        {"mnuImprtLiveData", "1111111"},      {"mnuToolsSurvey", "1111111"}, {"mnuTools3DWell", "1111111"},
        {"mnuToolsWellProfileTable", "1111111"},
    };
    for (bool before : {false, true}) {
        for (int col = 0; col < 7; ++col) {
            SCOPED_TRACE(std::string(states[col]->english) + (before ? " after Ready" : " after Acquiring Data"));
            // The board table entry is on after "Ready" and off after "Acquiring Data".
            enterState(before ? MainWindowState::Ready : MainWindowState::AcquiringData);
            enterState(*states[col]);
            for (const auto &[name, states] : table) {
                const char v = states[col];
                EXPECT_EQ(entry(name)->isEnabled(), v == '-' ? before : v == '1') << name;
            }
        }
    }
    // An opener runs the window's command.
    entry("mnuTools3DWell")->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(ToolsMenuTest, OpeningTheMenuSetsRemoveIncludeAndReset)
{
    struct Case {
        const MainWindowState::State *state;
        int formulas;
        const QString *protocol;
        bool removeInclude, reset;
    } cases[] = {
        {&MainWindowState::ReadyToAcquire, 0, &ProtocolName::SentWhenRequested, false, true},
        {&MainWindowState::ReadyToAcquire, 1, &ProtocolName::SentWhenRequested, true, true},
        {&MainWindowState::AcquiringData, 2, &ProtocolName::SentWhenRequested, true, true},
        {&MainWindowState::PlayingBack, 1, &ProtocolName::SentWhenRequested, true, false},
        {&MainWindowState::ReadyToAcquire, 1, &ProtocolName::Formatted, true, false},
        {&MainWindowState::AcquiringPaused, 0, &ProtocolName::Brixa5, false, false},
    };
    QMenu *tools = form->menu(QStringLiteral("mnuTools"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.state->english) + " " + std::to_string(c.formulas) + " " + c.protocol->toStdString());
        General::resetGlobals();
        parameters({QStringLiteral("Depth")}, {});
        for (int k = 1; k <= c.formulas; ++k)
            ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("{depth}+%1").arg(k)));
        gProtocol = *c.protocol;
        enterState(*c.state);
        // The menu as the user drops it down.
        tools->popup(QPoint(0, 0));
        tools->hide();
        EXPECT_EQ(entry("mnuToolsRemove")->isEnabled(), c.removeInclude);
        EXPECT_EQ(entry("mnuToolsInclude")->isEnabled(), c.removeInclude);
        EXPECT_EQ(entry("mnuToolsReset")->isEnabled(), c.reset);
    }
}

TEST_F(ToolsMenuTest, RemovingAnAdditionalParameterMovesTheLaterOnesDown)
{
    struct Case {
        QStringList formulas;
        int row; // -1: OK with nothing chosen
        bool ok;
        QStringList left;
    } cases[] = {
        {{"A", "B", "C"}, 1, true, {"A", "C"}},
        {{"A", "B", "C"}, 2, true, {"A", "B"}},
        {{"A"}, 0, true, {}},
        {{"A", "B"}, 0, false, {"A", "B"}},
        {{"A", "B"}, -1, true, {"A", "B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formulas.join(QLatin1Char(',')).toStdString() + " row " + std::to_string(c.row));
        General::resetGlobals();
        parameters({QStringLiteral("Depth"), QStringLiteral("Torque")}, c.formulas);
        QStringList shown;
        answerList(c.row, c.ok, &shown);
        form->mnuToolsRemove_Click();
        EXPECT_EQ(shown, QStringList({QStringLiteral("Remove Additional Parameter"), QStringLiteral("Select Additional Parameter to Remove")}) +
                             c.formulas);
        ASSERT_EQ(gNumberOfFormulae, c.left.size());
        EXPECT_EQ(gDisplayParameterCount, 2 + c.left.size());
        for (int k = 1; k <= c.left.size(); ++k) {
            const QString &name = c.left[k - 1];
            EXPECT_EQ(gFormulaParameters[k].name, name);
            EXPECT_EQ(gFormulae[k], QStringLiteral("{depth}*") + name.toLower()) << "each keeps its own formula";
            EXPECT_EQ(gDisplayParameters[2 + k].name, name);
            EXPECT_EQ(gDisplayParameters[2 + k].FormIndex, 2 + k) << "a formula in a slot of its own keeps one at its new place";
        }
        // The place left free holds no stale entry a new formula could refer to.
        if (c.left.size() < c.formulas.size()) {
            EXPECT_EQ(gDisplayParameters[2 + c.formulas.size()].name, QString());
        }
        if (c.left.isEmpty()) {
            EXPECT_EQ(gFormulae.UBound(), 0);
            EXPECT_EQ(gFormulaParameters.UBound(), 0);
        }
        EXPECT_TRUE(dialogs->allAnswered());
    }
}

TEST_F(ToolsMenuTest, RemovingAnAdditionalParameterRebuildsTheGraphWindows)
{
    graphWindows();
    parameters({QStringLiteral("Depth"), QStringLiteral("Torque")}, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    General::GroupGraphParameters(gDisplayParameterCount);
    General::RebuildGraphForms();

    const auto windows = [] {
        QStringList titles;
        for (int s = 1; s <= kMaxGraphSlots; ++s) {
            if (gGraphFormLoaded[s] == 0 || !gGraphForms[s])
                continue;
            titles << gGraphForms[s]->windowTitle();
            // Every curve draws a display entry in use that belongs to this slot.
            for (int c = 1; c <= gNumberOfCurves[s]; ++c) {
                const int p = gGraphParams(c, s);
                EXPECT_TRUE(p >= 1 && p <= gDisplayParameterCount) << "slot " << s << " curve " << c << " entry " << p;
                if (p >= 1 && p <= gDisplayParameterCount) {
                    EXPECT_EQ(gDisplayParameters[p].FormIndex, s) << gDisplayParameters[p].name.toStdString();
                }
            }
        }
        return titles;
    };
    ASSERT_EQ(windows(), QStringList({"Depth", "Torque", "A", "B", "C"}));

    answerList(1);
    form->mnuToolsRemove_Click();
    EXPECT_EQ(windows(), QStringList({"Depth", "Torque", "A", "C"}));

    // The next formula gets a window of its own, not C's.
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("{torque}/2")));
    General::GroupGraphParameters(gDisplayParameterCount);
    General::RebuildGraphForms();
    EXPECT_EQ(windows(), QStringList({"Depth", "Torque", "A", "C", "Additional Parameter 3"}));
    EXPECT_EQ(dialogs->messages(), QStringList());
}

TEST_F(ToolsMenuTest, DefineRunsIncludeWhichReopensClosedWindows)
{
    graphWindows();
    parameters({QStringLiteral("Depth"), QStringLiteral("Torque")}, {});
    General::GroupGraphParameters(gDisplayParameterCount);
    General::RebuildGraphForms();
    // The operator closes the Torque window.
    gGraphForms[2]->close();
    ASSERT_EQ(gGraphFormLoaded[2], 0);

    // The calculator closed without a formula: no inclusion dialog, the window comes back.
    bool calculatorShown = false;
    dialogs->answerModal([&](QDialog &d) {
        calculatorShown = dynamic_cast<EqEditor *>(&d) != nullptr;
        d.reject();
        return int(QDialog::Rejected);
    });
    form->mnuToolsDefine_Click();
    EXPECT_TRUE(calculatorShown);
    EXPECT_NE(gGraphFormLoaded[2], 0);
    EXPECT_FALSE(gGraphForms[2].isNull());

    // With a formula the inclusion dialog shows; leaving it unticked keeps its window away.
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("{depth}*2")));
    dialogs->cancelModal();
    bool inclusionShown = false;
    dialogs->answerModal([&](QDialog &d) {
        auto &c = dynamic_cast<ComputedParameters &>(d);
        inclusionShown = true;
        c.Check1[0]->setChecked(false);
        c.Command1_Click();
        return c.result();
    });
    form->mnuToolsDefine_Click();
    EXPECT_TRUE(inclusionShown);
    EXPECT_FALSE(gDisplayParameters[3].GraphVisible);
    EXPECT_EQ(gGraphFormLoaded[3], 0);
    EXPECT_NE(gGraphFormLoaded[1], 0);
    EXPECT_NE(gGraphFormLoaded[2], 0);
}

TEST_F(ToolsMenuTest, AccessWordMustMatchExactly)
{
    gIsTervoHardware = true;
    form->Timer2->setEnabled(true);
    struct Case {
        const char *typed;
        bool ok;
    } cases[] = {{"mupe", true}, {"MUPE", true}, {"Mupe ", true}, {"", true}, {"Cancel", true}, {"Mupe", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs->answerModal([c](QDialog &d) {
            auto &p = dynamic_cast<Password &>(d);
            p.Text1->setText(QString::fromLatin1(c.typed));
            if (c.ok)
                p.Command1_Click();
            else
                p.Command2_Click();
            return p.result();
        });
        form->mnuToolsTervoHardware_Click();
        // Nothing was read from a board, no table and no message showed.
        EXPECT_TRUE(form->Timer2->Enabled());
        EXPECT_TRUE(dialogs->allAnswered());
    }
    EXPECT_EQ(dialogs->messages(), QStringList());
}
