// The survey's shared state: checked tables, the resize operations, labels and unit settings.

#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "survey/frontend.h"
#include "testsupport.h"

using namespace testing_kora;

namespace {

// Exercises the survey's global tables, logarithm, unit labels and user unit settings directly,
// with no window open. Each test calls Frontend functions and then reads the globals they changed,
// so the order of calls within a test matters: a later check often depends on what an earlier call
// left behind. The fixture adds nothing to KoraTest.
class SurveyStateTest : public KoraTest {};

TEST_F(SurveyStateTest, TablesAreOneBasedAndChecked)
{
    Frontend::ResizeStationArrays(3);
    gStationDepth[3] = 300;
    // Valid indexes run from 1 to the size last asked for, so after a resize to 3 both 0 and 4
    // throw.
    EXPECT_THROW(gStationDepth[0], vb::VbError);
    EXPECT_THROW(gStationDepth[4], vb::VbError);
    EXPECT_EQ(gStationCount, 0); // the count is the caller's

    Frontend::ResizeResultArrays(10);
    for (int i = 1; i <= 10; ++i)
        gResTVD[i] = i;
    // Shrinking keeps elements 1 to 3. Growing again to 5 must then give 0 at index 5, not the 5
    // stored there before the shrink.
    Frontend::ResizeResultArrays(3);
    EXPECT_EQ(gResTVD.UBound(), 3);
    EXPECT_EQ(gResTVD[3], 3);
    EXPECT_EQ(gResCasingSize.UBound(), 3);
    Frontend::ResizeResultArrays(5);
    EXPECT_EQ(gResTVD[5], 0); // new elements are empty

    Survey::resetGlobals();
    EXPECT_EQ(gStationDepth.size(), 0);
    EXPECT_EQ(gResTVD.size(), 0);
}

TEST_F(SurveyStateTest, Log10AsTheQuotientOfLogarithms)
{
    EXPECT_EQ(Frontend::Log10(100), 2.0);
    // The quotient of the two logarithms falls just short of 3 in double arithmetic, so truncating
    // it to int gives 2. An exactly rounded base-ten logarithm would fail both this check and the
    // next.
    EXPECT_EQ(Frontend::Log10(1000), 2.9999999999999996);
    EXPECT_EQ(int(Frontend::Log10(1000)), 2);
    EXPECT_THROW(Frontend::Log10(0), vb::VbError);
    EXPECT_THROW(Frontend::Log10(-1), vb::VbError);
}

TEST_F(SurveyStateTest, LabelsOfTheThreeSystems)
{
    EXPECT_TRUE(gDepthUnitLabel.isEmpty());
    Frontend::SetApiEnglishLabels();
    EXPECT_EQ(gDepthUnitLabel, QStringLiteral("feet"));
    EXPECT_EQ(gAngleUnitLabel, QStringLiteral("degrees"));
    Frontend::SetMetricLabels();
    EXPECT_EQ(gDepthUnitLabel, QStringLiteral("m"));
    EXPECT_EQ(gMetricFactor[kLengthQuantity], 0.3048);
    Frontend::SetUserLabels();
    EXPECT_EQ(gDepthUnitLabel, QStringLiteral("ft"));
    EXPECT_EQ(gAngleUnitLabel, QStringLiteral("deg"));
    // Cleared names must replace the "ft" and "deg" set just above; no default steps in here.
    gUserUnitLabel[kLengthQuantity].clear();
    gUserUnitLabel[kAngleQuantity].clear();
    Frontend::SetUserLabels();
    EXPECT_TRUE(gDepthUnitLabel.isEmpty());
    EXPECT_TRUE(gAngleUnitLabel.isEmpty());
}

TEST_F(SurveyStateTest, RussianLabels)
{
    clstranslation messages;
    messages.loadTranslationDB(qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/') + kMessageDatabase,
                               QStringLiteral("Russian"));
    // The global points at a local object, so it is set back to null before that object goes out
    // of scope. The labels keep their text afterwards.
    gTranslation = &messages;
    Frontend::SetMetricLabels();
    gTranslation = nullptr;
    EXPECT_EQ(gDepthUnitLabel, QStringLiteral("м"));
    EXPECT_EQ(gAngleUnitLabel, QStringLiteral("градусы"));
}

TEST_F(SurveyStateTest, UserSystemFromTheSettings)
{
    // A null string means the setting is not saved at all, while a blank one is saved as it
    // stands.
    struct Case {
        QString factor, depth, angle;
        double wantFactor;
        QString wantDepth, wantAngle;
    };
    const Case cases[] = {
        {{}, {}, {}, 1.0, QStringLiteral("ft"), QStringLiteral("deg")},
        {QStringLiteral("0.9144"), QStringLiteral("yd"), QStringLiteral("grad"), 0.9144, QStringLiteral("yd"),
         QStringLiteral("grad")},
        // No usable factor and blank names keep the defaults.
        {QStringLiteral("0"), QStringLiteral("  "), {}, 1.0, QStringLiteral("ft"), QStringLiteral("deg")},
        {QStringLiteral("abc"), {}, {}, 1.0, QStringLiteral("ft"), QStringLiteral("deg")},
    };
    for (const Case &c : cases) {
        // Without this, the "grad" saved by the second case would still be there for the third,
        // which saves no angle name.
        SettingsStore::DeleteSection(kSettingsApp, Frontend::kSurveySection);
        if (!c.factor.isNull())
            SettingsStore::SaveSetting(kSettingsApp, Frontend::kSurveySection, QStringLiteral("UserLengthFactor"), c.factor);
        if (!c.depth.isNull())
            SettingsStore::SaveSetting(kSettingsApp, Frontend::kSurveySection, QStringLiteral("UserDepthUnit"), c.depth);
        if (!c.angle.isNull())
            SettingsStore::SaveSetting(kSettingsApp, Frontend::kSurveySection, QStringLiteral("UserAngleUnit"), c.angle);
        Frontend::LoadUnitSettings();
        EXPECT_EQ(gUserFactor[kLengthQuantity], c.wantFactor) << c.factor.toStdString();
        EXPECT_EQ(gUserUnitLabel[kLengthQuantity], c.wantDepth);
        EXPECT_EQ(gUserUnitLabel[kAngleQuantity], c.wantAngle);
        EXPECT_EQ(gMetricFactor[kLengthQuantity], 0.3048);
    }
}

} // namespace
