// Edit Parameters with the OPC server as the input, on the screen of a rig computer (1280x800)
// in English and Russian: every column in sight without sideways scrolling, every heading and
// every cell but the long item tags whole, the tags showing their items and naming their whole
// source in their tips.

#include "languagewindowfixture.h"
#include "parameters/parameterstable.h"
#include "parameters/tablecells.h"
#include "platform/wait.h"
#include "settings/parameters.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"
#include "testsupport.h"
#include "windowwalk.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>

using namespace testing_kora;
using TheGridEditor::TextMatrix;

namespace {

class OpcGridTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        form->resize(1280, 800);
        form->show();
    }
};

} // namespace

TEST_P(OpcGridTest, EveryColumnIsInSightWithoutSidewaysScrolling)
{
    const QStringList tags = {QStringLiteral("KORA.RigSimulator.1\\Drawworks\\Rig.Drawworks.HookLoad"),
                              QStringLiteral("KORA.RigSimulator.1\\Drawworks\\Rig.Drawworks.Depth")};
    ParameterTable::Install({[tags] { return tags; }});
    gProtocol = ProtocolName::OpcServer;
    gLiveMode = true;
    const QStringList names = {QStringLiteral("HookLoad"), QStringLiteral("Depth"),
                               getmsg(QStringLiteral("Additional Parameter "), 214) + QStringLiteral("1")};
    gDisplayParameterCount = 3;
    for (int i = 1; i <= 3; ++i) {
        ParameterDefinition &p = gDisplayParameters(i);
        p = ParameterDefinition{};
        p.name = names[i - 1];
        p.units = getmsg(QStringLiteral("Units"), 140);
        p.max = 100;
        p.format = QStringLiteral("#0.0000");
        p.FormIndex = std::int16_t(i);
        p.loweralarm = p.upperalarm = QStringLiteral("None");
        p.Gain = 1;
    }

    ParametersTable window(form.get());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(WaitLaidOut(window));
    QTableWidget *grid = window.Grid1;
    ASSERT_EQ(grid->columnCount(), 12);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << "the grid scrolls sideways";
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_LE(grid->columnViewportPosition(c) + grid->columnWidth(c), grid->viewport()->width())
            << TextMatrix(grid, 0, c).toStdString() << " is out of sight";
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(TextMatrix(grid, r, 0), tags[r - 1]) << "the cell keeps the whole tag";
        EXPECT_EQ(grid->item(r, 0)->toolTip(), tags[r - 1]);
    }

    // Nothing else cut off, and the window within the screen; the tags may give way.
    static const QRegularExpression tagCell(QStringLiteral("^Grid1 cell [1-9][0-9]*,0: "));
    QStringList clipped = windowwalk::Clipped(&window);
    clipped.removeIf([](const QString &entry) { return tagCell.match(entry).hasMatch(); });
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    const QStringList english = windowwalk::English(windowwalk::VisibleTexts(&window), names + tags);
    if (language() == QLatin1String("Russian")) {
        EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(KeepPicture(window, language(), QStringLiteral("ParametersTable-opc")));
    window.close();
}

INSTANTIATE_TEST_SUITE_P(Languages, OpcGridTest, ::testing::Values("English", "Russian"));
