// Defining formula parameters, and their statistics across a settings load.

#include "settings/formula.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "testsupport.h"

using testing_kora::KoraTest;

namespace {

// Starts each test with two devices in display slots 1 and 2, so the first formula parameter a
// test adds lands in slot 3.
class FormulaParametersTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        setDevices({QStringLiteral("Speed"), QStringLiteral("Depth")});
    }
    // Slots are 1-based, hence i + 1. Only the listed slots and the two counts are written:
    // entries past the end keep their old content, and an empty list just sets both counts to 0.
    // The formula count is not touched.
    static void setDevices(const QStringList &names)
    {
        for (int i = 0; i < names.size(); ++i) {
            gParameters[i + 1].name = names[i];
            gDisplayParameters[i + 1] = gParameters[i + 1];
        }
        gNumberOfParameters = std::int16_t(names.size());
        gDisplayParameterCount = gNumberOfParameters;
    }
    // What a refused formula must leave alone: both counts, the upper bound of the formula array,
    // which would show a slot added and left behind, and the name in the last display slot.
    struct Snapshot {
        int formulae, display, formulaSlots;
        QString lastDisplayName;
        bool operator==(const Snapshot &) const = default;
    };
    static Snapshot snapshot()
    {
        // With no display entries the index is raised to 1, so slot 0 is not read.
        return {gNumberOfFormulae, gDisplayParameterCount, gFormulaParameters.UBound(),
                gDisplayParameters[std::max<int>(gDisplayParameterCount, 1)].name};
    }
};

TEST_F(FormulaParametersTest, NewParameterGetsTheDefaultRecordAndTheNextDisplayEntry)
{
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("3*{speed}")));
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("2*pi")));

    EXPECT_EQ(gNumberOfFormulae, 2);
    EXPECT_EQ(gDisplayParameterCount, 4);
    EXPECT_EQ(gFormulae[1], QStringLiteral("3*{speed}"));
    EXPECT_EQ(gFormulae[2], QStringLiteral("2*pi"));

    const ParameterDefinition &p = gFormulaParameters[1];
    EXPECT_EQ(p.name, QStringLiteral("Additional Parameter 1"));
    EXPECT_EQ(p.units, QStringLiteral("Units"));
    EXPECT_EQ(p.min, 0);
    EXPECT_EQ(p.max, 100);
    EXPECT_EQ(p.format, QStringLiteral("#0.0000"));
    // The index is the display slot, not the formula number: two devices come first, so formula 1
    // has 3 and formula 2 has 4.
    EXPECT_EQ(p.FormIndex, 3);
    EXPECT_TRUE(p.GraphVisible);
    EXPECT_EQ(p.loweralarm, QStringLiteral("None"));
    EXPECT_EQ(p.upperalarm, QStringLiteral("None"));
    EXPECT_EQ(p.Gain, 1);
    EXPECT_TRUE(p.Wrapping);
    EXPECT_EQ(p.StatCount, 0);
    // The extremes start reversed, so an ordinary first reading replaces both.
    EXPECT_EQ(p.StatMin, 99999999);
    EXPECT_EQ(p.StatMax, -99999999);
    EXPECT_FALSE(p.InSummary);

    EXPECT_EQ(gDisplayParameters[3].name, QStringLiteral("Additional Parameter 1"));
    EXPECT_EQ(gDisplayParameters[4].name, QStringLiteral("Additional Parameter 2"));
    EXPECT_EQ(gDisplayParameters[4].FormIndex, 4);
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(FormulaParametersTest, UnknownReferenceIsRefusedAndNothingChanges)
{
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("{depth}")));
    const Snapshot before = snapshot();
    // The second text has a valid reference before the unknown one, so checking must go past the
    // first. The third differs from the accepted "{speed}" only in case: a reference has to be
    // written in lower case even though the device is called "Speed".
    for (const char *f : {"{nosuch}*2", "{speed}+{nosuch}", "{Speed}"}) {
        SCOPED_TRACE(f);
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        EXPECT_FALSE(Formula::AddFormulaParameter(QString::fromLatin1(f)));
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_TRUE(dialogs->shown()[0].prompt.startsWith(QStringLiteral("Formula Error, Parameter {")));
        EXPECT_TRUE(dialogs->shown()[0].prompt.endsWith(QStringLiteral("} does not exist")));
        EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbCritical);
    }
    // The list is cleared at the start of each pass, so it still holds the message for the last
    // text, with the reference spelled as typed.
    EXPECT_EQ(dialogs->shown()[0].prompt, QStringLiteral("Formula Error, Parameter {Speed} does not exist"));
}

TEST_F(FormulaParametersTest, TheSixtyFifthDisplayEntryIsRefused)
{
    // The limit counts display entries, not formulas: 64 formulas fill it with no devices, and 4
    // are enough after 60.
    for (int devices : {0, 60}) {
        SCOPED_TRACE(devices);
        // Drops the formulas of the previous round, which setDevices would leave counted.
        General::resetGlobals();
        QStringList names;
        for (int i = 1; i <= devices; ++i)
            names << QStringLiteral("P%1").arg(i);
        setDevices(names);
        for (int k = devices + 1; k <= 64; ++k)
            ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("1")));
        EXPECT_EQ(gDisplayParameterCount, 64);
        const Snapshot before = snapshot();
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);
        EXPECT_FALSE(Formula::AddFormulaParameter(QStringLiteral("1")));
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_EQ(dialogs->messages()[0],
                  QStringLiteral("No more additional parameters can be defined: at most 64 parameters can be displayed."));
    }
}

TEST_F(FormulaParametersTest, StatisticsStartOverWhenFormulasAreLoaded)
{
    ASSERT_TRUE(Formula::AddFormulaParameter(QStringLiteral("min({speed})")));
    // Saved before any reading, so the minimum of 4 below exists only in memory when the load
    // runs.
    General::SaveSettings();

    gValues[1] = 4;
    EXPECT_EQ(Formula::FormulaValue(gFormulae[1], gFormulaParameters[1]), 4);
    EXPECT_EQ(gFormulaParameters[1].StatMin, 4);

    General::LoadSettings();
    ASSERT_EQ(gNumberOfFormulae, 1);
    EXPECT_EQ(gFormulae[1], QStringLiteral("min({speed})"));
    EXPECT_EQ(gFormulaParameters[1].StatMin, 99999999);
    EXPECT_EQ(gFormulaParameters[1].StatMax, -99999999);
    EXPECT_EQ(gFormulaParameters[1].StatCount, 0);
    EXPECT_EQ(gFormulaParameters[1].StatSum, 0);

    // min over 7 then 4 after the load.
    gDisplayParameters[1].name = QStringLiteral("Speed");
    // 7 has to come first: a minimum of 4 surviving the load would give 4 here, whereas a second
    // reading of 4 alone could not tell the two apart.
    gValues[1] = 7;
    EXPECT_EQ(Formula::FormulaValue(gFormulae[1], gFormulaParameters[1]), 7);
    gValues[1] = 4;
    EXPECT_EQ(Formula::FormulaValue(gFormulae[1], gFormulaParameters[1]), 4);
}

} // namespace
