// Settings templates: named copies of a job's settings in the same store.

#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "snapshotprint.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>

using namespace testing_kora;

// Checks that a job's settings saved under a template name come back into the global variables,
// and that other settings are left alone. Each test sets globals, calls General::SaveTemplate,
// changes the globals or the stored keys, then calls General::LoadTemplate and compares. State
// passes through the globals and the settings store, so the fixture loads the settings before each
// test body. Loads that must fail go through errorOf, which turns the thrown vb::VbError into its
// number.
class TemplateTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        General::LoadSettings();
    }
    // 0 means that f finished without throwing. Only vb::VbError is caught, so an exception of
    // another type still fails the test.
    static int errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const vb::VbError &e) {
            return e.number();
        }
        return 0;
    }
};

TEST_F(TemplateTest, SaveAndLoadAJob)
{
    gProtocol = QStringLiteral("sent when requested");
    gSamplingRate = 10.0 / 86400.0;
    gNumberOfParameters = 3;
    // Smoothing is 3 in slot 2 and 0 in slot 3, and the gain below is 0, because a loader could
    // easily take a stored 0 for a missing value.
    gSmoothValue[2] = 3;
    gParameters[2].name = QStringLiteral("Torque");
    gParameters[2].Gain = 0;
    gSmoothValue[3] = 0;
    gPlaybackParameters[1].FormIndex = 6;
    gNumberOfFormulae = 1;
    // The bounds are 0 to 1, so both arrays must be sized before slot 1 is written.
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulae[1] = QStringLiteral("{Torque}*2");
    gFormulaParameters[1].name = QStringLiteral("Twice");
    gFormulaParameters[1].Wrapping = false;
    gFormulaParameters[1].Offset = 2.5;
    gFormulaParameters[1].FormIndex = 4;
    gLogoInserted = true;
    General::SaveTemplate(QStringLiteral("Rig 5"));

    // The template holds only the job's keys.
    const QString app = General::TemplateApplication(QStringLiteral("Rig 5"));
    EXPECT_EQ(SettingsStore::GetSetting(app, QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")), QStringLiteral("3"));
    for (const auto &[section, key] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("General"), QStringLiteral("intFontSize")}, {QStringLiteral("General"), QStringLiteral("MaximumTime")},
             {QStringLiteral("General"), QStringLiteral("CompanyLogoVisible")}, {QStringLiteral("General"), QStringLiteral("Current_language")},
             {QStringLiteral("PrintGraph"), QStringLiteral("TextInserted")}, {QStringLiteral("Protocol"), QStringLiteral("daqIPAddress")},
             {QStringLiteral("Protocol"), QStringLiteral("daqHTML")}}) {
        EXPECT_FALSE(SettingsStore::KeyExists(app, section, key)) << key.toStdString();
    }

    // Now change everything, including what a template does not hold.
    General::resetGlobals();
    // Resetting and reloading keep the later checks from passing on values still in memory from
    // before the save.
    General::LoadSettings();
    gFontSize = 18;
    gMaximumTime = QStringLiteral("999");
    gPixelsLength = QStringLiteral("40");
    gPixelDivide = QStringLiteral("8");
    gCompanyLogoVisible = false;
    gTextInserted = true;
    gDaqAddress = QStringLiteral("127.0.0.2");
    gDaqPage = QStringLiteral("other.htm");

    General::LoadTemplate(QStringLiteral("Rig 5"));
    EXPECT_EQ(gProtocol, QStringLiteral("sent when requested"));
    // The rate has no finite decimal form, so both sides are compared as CStr text and not as
    // exact doubles.
    EXPECT_EQ(vb::CStr(gSamplingRate), vb::CStr(10.0 / 86400.0));
    EXPECT_EQ(gNumberOfParameters, 3);
    EXPECT_EQ(gParameters[2].name, QStringLiteral("Torque"));
    EXPECT_EQ(gSmoothValue[2], 3);
    EXPECT_EQ(gParameters[2].Gain, 0.0) << "a template keeps a gain of 0";
    EXPECT_EQ(gSmoothValue[3], 0) << "and a smoothing of 0";
    EXPECT_EQ(gPlaybackParameters[1].FormIndex, 6);
    // A wrong count stops the test here, before slot 1 of the formula arrays is read.
    ASSERT_EQ(gNumberOfFormulae, 1);
    EXPECT_EQ(gFormulae[1], QStringLiteral("{Torque}*2"));
    EXPECT_FALSE(gFormulaParameters[1].Wrapping);
    EXPECT_EQ(gFormulaParameters[1].Offset, 2.5);
    // StatMin is not set in this test, so this is its untouched starting value and not 0.
    EXPECT_EQ(gFormulaParameters[1].StatMin, 99999999.0);
    EXPECT_TRUE(gLogoInserted);
    // Untouched by the template:
    EXPECT_EQ(gFontSize, 18);
    EXPECT_EQ(gMaximumTime, QStringLiteral("999"));
    EXPECT_EQ(gPixelsLength, QStringLiteral("40"));
    EXPECT_EQ(gPixelDivide, QStringLiteral("8"));
    EXPECT_FALSE(gCompanyLogoVisible);
    EXPECT_TRUE(gTextInserted);
    EXPECT_EQ(gDaqAddress, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(gDaqPage, QStringLiteral("other.htm"));
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(TemplateTest, FormulaWrappingDefaultsOnInATemplate)
{
    gNumberOfFormulae = 1;
    gFormulae.ReDim(0, 1);
    gFormulaParameters.ReDim(0, 1);
    gFormulaParameters[1].FormIndex = 1;
    General::SaveTemplate(QStringLiteral("T"));
    // Saving writes the key, so it has to be removed to make the load fall back on the default.
    SettingsStore::DeleteSetting(General::TemplateApplication(QStringLiteral("T")), QStringLiteral("Formula1"), QStringLiteral("Wrapping"));
    General::LoadTemplate(QStringLiteral("T"));
    EXPECT_TRUE(gFormulaParameters[1].Wrapping);
}

TEST_F(TemplateTest, NamesNeverReachTheProgramsOwnSettings)
{
    // 9 goes into the program's own settings and 3 into the templates, so a template that
    // overwrote KORA2 would show up as 3 below.
    gTimeOut = 9;
    General::SaveSettings();
    // Put straight after "KORA", the first two names would give KORA2 and KORATemplates. The next
    // three hold path parts, and the last two differ only in case.
    const QStringList names = {QStringLiteral("2"), QStringLiteral("Templates"), QStringLiteral("../x"), QStringLiteral("a/b"),
                               QStringLiteral(".."), QStringLiteral("Rig 5"), QStringLiteral("rig 5")};
    QStringList files;
    for (const QString &n : names) {
        SCOPED_TRACE(n.toStdString());
        gTimeOut = 3;
        General::SaveTemplate(n);
        const QString app = General::TemplateApplication(n);
        EXPECT_NE(app, QStringLiteral("KORA2"));
        EXPECT_NE(app, QStringLiteral("KORATemplates"));
        const QString file = SettingsStore::ApplicationFile(app);
        // absolutePath is the folder that holds the file, so equality means the file lies directly
        // in the store folder and not above or below it.
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(SettingsStore::StoreFolder()).absolutePath());
        // Two names sharing one file would let the later save replace the earlier template.
        EXPECT_FALSE(files.contains(file));
        files << file;
    }
    // Nothing beside the store but the fixture's own list of user folders.
    EXPECT_EQ(QDir(config->path()).entryList(QDir::Files), QStringList{QStringLiteral("user-dirs.dirs")});
    SettingsStore::Reset();
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("General"), QStringLiteral("TheTimeOut")), QStringLiteral("9"));
    for (const QString &n : names) {
        // Set to 0 before each load, so that the 3 from the previous name can't satisfy the check.
        gTimeOut = 0;
        General::LoadTemplate(n);
        EXPECT_EQ(gTimeOut, 3);
    }
}

TEST_F(TemplateTest, MissingOrDamagedTemplateChangesNothing)
{
    gParameters[1].name = QStringLiteral("Depth");
    gTimeOut = 8;
    General::SaveTemplate(QStringLiteral("Good"));
    gParameters[1].name = QStringLiteral("Current");
    gTimeOut = 4;
    // Taken after the template was saved and the globals changed, so it differs from what "Good"
    // holds. A load that stopped halfway would no longer match it.
    const General::SettingsSnapshot current = General::CaptureSettings();

    EXPECT_EQ(errorOf([] { General::LoadTemplate(QStringLiteral("Nowhere")); }), vb::ErrFileNotFound);
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Current"));
    EXPECT_EQ(General::CaptureSettings(), current);

    // A damaged template: one playback section lost its slot.
    SettingsStore::DeleteSetting(General::TemplateApplication(QStringLiteral("Good")), QStringLiteral("PlaybackParameter40"),
                                 QStringLiteral("FormIndex"));
    // "Good" holds "Depth" and 8. Seeing "Current" and 4 afterwards shows that the parts still
    // readable were not applied either.
    EXPECT_EQ(errorOf([] { General::LoadTemplate(QStringLiteral("Good")); }), vb::ErrTypeMismatch);
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Current"));
    EXPECT_EQ(gTimeOut, 4);
    EXPECT_EQ(General::CaptureSettings(), current);
}

TEST_F(TemplateTest, BadKeyInATemplateIsReportedAndTakesItsDefault)
{
    gTimeOut = 8;
    General::SaveTemplate(QStringLiteral("T"));
    SettingsStore::SaveSetting(General::TemplateApplication(QStringLiteral("T")), QStringLiteral("Parameter2"), QStringLiteral("max"),
                               QStringLiteral("lots"));
    // The answer is queued before the load, because the message box comes up while LoadTemplate
    // runs.
    dialogs->answerMsgBox(Dialogs::vbOK);
    General::LoadTemplate(QStringLiteral("T"));
    // Unlike the lost FormIndex above, an unreadable number doesn't stop the load: max becomes 100
    // and the time-out of 8 still arrives.
    EXPECT_EQ(gParameters[2].max, 100.0);
    EXPECT_EQ(gTimeOut, 8);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("Parameter2 / max")));
}
