// Loading and saving the whole settings, the hardware profile of the boards, and the small
// shared helpers.

#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "snapshotprint.h"
#include "testsupport.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

using namespace testing_kora;

namespace {

// Drives the settings through the global variables, the store and the user's message boxes. A
// typical test plants raw texts with `put` or sets globals, calls General::LoadSettings or
// SaveSettings, then checks the globals, the stored texts and the boxes raised. The globals and
// the store outlive a single call, so loops over cases clear what the case before left behind.
// SettingsStore::Reset followed by General::resetGlobals stands for a new start of the program:
// the next load has only the file to go by. The answer to a box has to be queued before the load
// that raises it. Tests of General::NextField and its view variant need no store.
const QString App = QStringLiteral("KORA2");

// Writes the text straight to the store, past SaveSettings, so a test can plant what a save would
// not produce, such as "abc" under a numeric key.
void put(const QString &section, const QString &key, const QString &value) { SettingsStore::SaveSetting(App, section, key, value); }
// Reads the raw text without the conversions of LoadSettings. The marker "<missing>" comes back
// for a key that is not there, which keeps an absent key apart from one stored as an empty text or
// as a default value.
QString stored(const QString &section, const QString &key, const QString &def = QStringLiteral("<missing>"))
{
    return SettingsStore::GetSetting(App, section, key, def);
}

} // namespace

// The base class supplies `config`, whose path holds the store's folder and the documents folder,
// and `dialogs`, which records the boxes shown and hands out the answers queued for them.
class SettingsStoreTest : public KoraTest {};

TEST_F(SettingsStoreTest, EmptyStoreLoadsEveryDefault)
{
    // Nothing has been planted, so every value checked below is the one LoadSettings falls back
    // to. A change of a default in the load has to be made here as well.
    General::LoadSettings();
    EXPECT_TRUE(dialogs->shown().empty());

    EXPECT_EQ(gCurrentFont, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(gCompanyLogoFile, QString());
    // Data files go into the user's documents folder, never where the program was started.
    EXPECT_EQ(gLastDir, config->path() + QStringLiteral("/Documents/KORA"));
    // Naming the folder is not enough: it has to exist once the load is done.
    EXPECT_TRUE(QFileInfo(gLastDir).isDir());
    // One second as a part of a day: 1/86400 = 1.15740740740740...E-05, which CStr rounds to 15
    // digits. The texts are compared because the 15 digits do not give back the exact quotient.
    EXPECT_EQ(vb::CStr(gSamplingRate), QStringLiteral("1.15740740740741E-05"));
    EXPECT_EQ(gTimeOut, 5);
    EXPECT_EQ(gSensitivityCriterion, 20);
    EXPECT_EQ(gFontSize, 10);
    EXPECT_EQ(gMaximumTime, QStringLiteral("3600"));
    EXPECT_EQ(gPixelsLength, QStringLiteral("120"));
    EXPECT_EQ(gPixelDivide, QStringLiteral("15"));
    EXPECT_TRUE(gCompanyLogoVisible);

    EXPECT_FALSE(gLogoInserted);
    EXPECT_FALSE(gTextInserted);
    EXPECT_EQ(gPrintGraphImageW, 0.0f);

    // Ports are counted from 1, so the entry for port n is gComPortValid[n].
    for (int n = 1; n <= 16; ++n)
        EXPECT_FALSE(gComPortValid[n]);
    EXPECT_EQ(gPortNumber, 1);
    EXPECT_EQ(gBaudRate, 9600);
    EXPECT_EQ(gHandshake, 0);
    EXPECT_EQ(gParity, QStringLiteral("N"));
    EXPECT_EQ(gDataBits, 8);
    EXPECT_EQ(gStopBits, QStringLiteral("1"));
    EXPECT_EQ(gDelimiter, QStringLiteral(" "));
    EXPECT_EQ(gTerminator, QStringLiteral("\r"));
    EXPECT_EQ(gProtocol, QStringLiteral("formatted and at regular intervals"));
    EXPECT_EQ(gFormattedLineLength, 0);
    EXPECT_FALSE(gDaqAddress.isEmpty());
    EXPECT_EQ(gDaqPage, QStringLiteral("pens.htm"));

    EXPECT_EQ(gNumberOfParameters, 1);
    for (int i = 1; i <= 64; ++i) {
        SCOPED_TRACE(i);
        // Device and playback parameters share these defaults. They part only at FormIndex,
        // checked after this loop.
        for (const ParameterDefinition *p : {&gParameters[i], &gPlaybackParameters[i]}) {
            EXPECT_EQ(p->name, QStringLiteral("Parameter %1").arg(i));
            EXPECT_EQ(p->units, QStringLiteral("Units"));
            EXPECT_EQ(p->min, 0.0);
            EXPECT_EQ(p->max, 100.0);
            EXPECT_EQ(p->color, 0);
            EXPECT_EQ(p->format, QStringLiteral("#0.0000"));
            EXPECT_TRUE(p->GraphVisible);
            EXPECT_EQ(p->CommandString, QString());
            EXPECT_EQ(p->loweralarm, QStringLiteral("None"));
            EXPECT_EQ(p->upperalarm, QStringLiteral("None"));
            EXPECT_EQ(p->ResetCommand, QString());
            EXPECT_EQ(p->Gain, 1.0);
            EXPECT_EQ(p->Offset, 0.0);
            EXPECT_TRUE(p->Wrapping);
        }
        // A device parameter starts with the form of its own number, so parameter 7 has 7, while a
        // playback parameter starts with 0.
        EXPECT_EQ(gParameters[i].FormIndex, i);
        EXPECT_EQ(gPlaybackParameters[i].FormIndex, 0);
        EXPECT_EQ(gSmoothValue[i], 1);
    }
    EXPECT_EQ(gPlaybackSpeed, 1);
    EXPECT_EQ(gPlaybackFirstDataLine, 1);
    EXPECT_EQ(gPlaybackNoOfFields, 1);
    EXPECT_EQ(gPlaybackDelimiter, QString());
    EXPECT_EQ(gNumberOfFormulae, 0);
    // Formulae are numbered from 1 and the arrays start at 0, so an upper bound of 0 means that
    // there is no formula, though entry 0 is there.
    EXPECT_EQ(gFormulaParameters.UBound(), 0);
    EXPECT_EQ(gFormulae.UBound(), 0);
    EXPECT_EQ(gNumberOfTemplates, 0);
}

TEST_F(SettingsStoreTest, SaveThenLoadKeepsEverySection)
{
    // Gives every global a loaded value first. The snapshot at the end then also covers the
    // settings this test leaves alone.
    General::LoadSettings();
    gCurrentFont = QStringLiteral("DejaVu Sans");
    // The comma and the space have to come back as part of one text; a store that took the comma
    // for a separator of values would break this path.
    gCompanyLogoFile = QStringLiteral("/srv/logo, final.png");
    gLastDir = config->path() + QStringLiteral("/data/rig 5");
    // The folder has to exist before the reload. LoadSettings swaps a stored folder it cannot use
    // for the documents folder, and gLastDir would then differ from the snapshot.
    ASSERT_TRUE(QDir().mkpath(gLastDir));
    gSamplingRate = 5.0 / 86400.0;
    gTimeOut = 7;
    gSensitivityCriterion = 35;
    gFontSize = 14;
    gMaximumTime = QStringLiteral("1200");
    gPixelsLength = QStringLiteral("30");
    gPixelDivide = QStringLiteral("20");
    gCompanyLogoVisible = false;
    gLogoInserted = true;
    gTextInserted = true;
    gPrintGraphText1X = 12.5f;
    // A third has no finite decimal text, so this value shows the loss to 7 digits, whereas 12.5
    // above comes back exactly.
    gPrintGraphText1Y = 1.0f / 3.0f;
    gPrintGraphImageX = -4;
    gPrintGraphImageY = 250;
    gPrintGraphImageH = 33.25f;
    gPrintGraphImageW = 0.001f;
    gComPortValid[1] = true;
    gComPortValid[16] = true;
    gPortNumber = 3;
    gBaudRate = 115200;
    gHandshake = 1;
    gParity = QStringLiteral("E");
    gDataBits = 7;
    gStopBits = QStringLiteral("2");
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    gProtocol = QStringLiteral("Data Taker b");
    gFormattedLineLength = 80;
    gDaqAddress = QStringLiteral("127.0.0.1");
    gDaqPage = QStringLiteral("table.htm");
    gNumberOfParameters = 9; // not written by the save

    ParameterDefinition &p = gParameters[5];
    p.name = QStringLiteral("Hook Load");
    p.units = QStringLiteral("t");
    p.min = -10.5;
    // Beyond the range of a 64-bit whole number, yet 1E+20 needs a single digit and an exponent,
    // so it survives the trip through text unchanged.
    p.max = 1e20;
    p.color = 0x00FF8040;
    p.format = QStringLiteral("#0.0");
    // Differs from the parameter's own number on purpose: the default for parameter 5 is 5, so a 2
    // after the reload can only come from the store.
    p.FormIndex = 2;
    p.GraphVisible = false;
    // The carriage return at the end has to survive in a store file that is made of lines; the
    // same goes for gTerminator above.
    p.CommandString = QStringLiteral("R5\r");
    p.loweralarm = QStringLiteral("1.5");
    p.upperalarm = QStringLiteral("None");
    p.ResetCommand = QStringLiteral("Z5");
    p.Gain = 1.0 / 3.0;
    p.Offset = -0.25;
    p.Wrapping = false;
    gSmoothValue[5] = 4;

    gPlaybackSpeed = 50;
    gPlaybackFirstDataLine = 3;
    gPlaybackNoOfFields = 12;
    gPlaybackDelimiter = QStringLiteral(";");
    gPlaybackParameters[64].name = QStringLiteral("Flow In");
    gPlaybackParameters[64].FormIndex = 7;
    // Zero is a legal gain for playback and has to come back as 0. The same text under a device
    // parameter would load as 1, as ReadRules shows.
    gPlaybackParameters[64].Gain = 0;

    gNumberOfFormulae = 2;
    // Both arrays have to reach up to gNumberOfFormulae before the entries are filled. ReDim(0, 2)
    // gives the entries 0 to 2, of which 1 and 2 hold the two formulae.
    gFormulae.ReDim(0, 2);
    gFormulaParameters.ReDim(0, 2);
    gFormulae[1] = QStringLiteral("{Hook Load}*2");
    gFormulae[2] = QStringLiteral("avg({Parameter 1})");
    gFormulaParameters[1].name = QStringLiteral("Double load");
    gFormulaParameters[1].FormIndex = 9;
    gFormulaParameters[1].GraphVisible = false;
    gFormulaParameters[1].Wrapping = true;
    gFormulaParameters[2].name = QStringLiteral("Mean");
    gFormulaParameters[2].FormIndex = 0;
    gFormulaParameters[2].GraphVisible = true;

    gNumberOfTemplates = 2;
    gTemplateNames.ReDim(0, 2);
    gTemplateNames[1] = QStringLiteral("Rig 5");
    // A Cyrillic name, which is lost if any step between the global and the file narrows the text
    // to Latin-1.
    gTemplateNames[2] = QStringLiteral("Рига");

    General::SaveSettings();

    // What the load must give back: the same, with numbers at the precision of their stored text
    // (a Single keeps 7 digits, a Double 15), the formula statistics started, and
    // NumberOfParameters as the store holds it, for the save leaves it alone.
    gSamplingRate = vb::CDbl(vb::CStr(5.0 / 86400.0));
    // From here the globals are bent to what the stored texts can give back, because the snapshot
    // below is compared for equality. A third kept as a Single reads back as 0.3333333, and the
    // Double in Gain as 0.333333333333333.
    gPrintGraphText1Y = vb::CSng(QStringLiteral("0.3333333"));
    gParameters[5].Gain = vb::CDbl(QStringLiteral("0.333333333333333"));
    // Starts at 0, not 1, because entry 0 is part of the array too.
    for (int k = 0; k <= 2; ++k)
        gFormulaParameters[k].resetStatistics();
    // The 9 set above was not stored and this store has no such key, so the load falls back to 1.
    gNumberOfParameters = 1;
    const General::SettingsSnapshot expected = General::CaptureSettings();

    // The snapshot has to be taken before this point. With the globals and the store's own state
    // gone, whatever matches it afterwards was read from the file.
    General::resetGlobals();
    SettingsStore::Reset();
    General::LoadSettings();
    EXPECT_EQ(General::CaptureSettings(), expected);

    // Template names are kept under a second application name, KORATemplates, apart from the other
    // settings, so they get checks of their own.
    ASSERT_EQ(gNumberOfTemplates, 2);
    EXPECT_EQ(gTemplateNames[1], QStringLiteral("Rig 5"));
    EXPECT_EQ(gTemplateNames[2], QStringLiteral("Рига"));
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(SettingsStoreTest, SaveWritesTheStoredFormsAndLeavesSomeKeysAlone)
{
    General::LoadSettings();
    // A value that must not reach the store: the two checks of NumberOfParameters below would read
    // "12" if the save wrote it.
    gNumberOfParameters = 12;
    General::SaveSettings();
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("intMaxNoParamsInForm")), QStringLiteral("64"));
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("SamplingRate")), QStringLiteral("1.15740740740741E-05"));
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("CompanyLogoVisible")), QStringLiteral("True"));
    EXPECT_EQ(stored(QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")), QStringLiteral("<missing>"));
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("Current_language")), QStringLiteral("<missing>"));
    // Only device parameters have a SmoothValue. The playback sections are written without that
    // key, as the next check shows.
    EXPECT_EQ(stored(QStringLiteral("Parameter64"), QStringLiteral("SmoothValue")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("PlaybackParameter64"), QStringLiteral("SmoothValue")), QStringLiteral("<missing>"));
    EXPECT_EQ(stored(QStringLiteral("PlaybackParameter1"), QStringLiteral("FormIndex")), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("Formulae"), QStringLiteral("NumberOfFormulae")), QStringLiteral("0"));
    EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"), QStringLiteral("NumberOfTemplates")),
              QStringLiteral("0"));

    // The store now says 4 while the global still holds 12. The second save has to leave the 4
    // standing, which shows that it neither overwrites nor removes the key.
    put(QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters"), QStringLiteral("4"));
    General::SaveSettings();
    EXPECT_EQ(stored(QStringLiteral("Parameters"), QStringLiteral("NumberOfParameters")), QStringLiteral("4"));
}

// Saves five formulae and then only two. The second save lowers the count but does not remove the
// sections Formula3 to Formula5, and the load goes by the count, so the old sections do no harm.
// Code that looks through the sections themselves must not take each one it finds for a live
// formula.
TEST_F(SettingsStoreTest, FormulaSectionsAboveTheCountStayButAreNotRead)
{
    General::LoadSettings();
    gNumberOfFormulae = 5;
    gFormulae.ReDim(0, 5);
    gFormulaParameters.ReDim(0, 5);
    for (int k = 1; k <= 5; ++k) {
        // Gives each section a text of its own: the fifth becomes "5*2", which the last check
        // finds again after the count has dropped to 2.
        gFormulae[k] = QStringLiteral("%1*2").arg(k);
        gFormulaParameters[k].name = QStringLiteral("F%1").arg(k);
    }
    General::SaveSettings();
    gNumberOfFormulae = 2;
    General::SaveSettings();
    General::LoadSettings();
    EXPECT_EQ(gNumberOfFormulae, 2);
    // The load sizes the arrays by the stored count, so the bound goes back from 5 to 2.
    EXPECT_EQ(gFormulaParameters.UBound(), 2);
    EXPECT_EQ(gFormulaParameters[2].name, QStringLiteral("F2"));
    EXPECT_EQ(stored(QStringLiteral("Formula5"), QStringLiteral("Formula")), QStringLiteral("5*2"));
}

// How stored texts read, one rule per row: what is stored, and what the load makes of it.
TEST_F(SettingsStoreTest, ReadRules)
{
    // One rule: `store` plants the texts in an emptied store, the load runs, then `check` looks at
    // the globals. `what` names the row in a failure message.
    struct Case {
        const char *what;
        std::function<void()> store;
        std::function<void()> check;
        bool reported; // the user is told about a bad key
    };
    // Halves go to the even neighbour: 3.5 becomes 4, 2.5 becomes 2 and 6.5 becomes 6. 40000 lies
    // above 32767, the largest signed 16-bit number, so the port falls back to 1 and is reported.
    // A playback FormIndex is read more loosely than the other numeric keys: "12abc" gives 12 with
    // no report, while "red" as a colour is reported.
    const Case cases[] = {
        {"short protocol name becomes the long one",
         [] { put(QStringLiteral("Protocol"), QStringLiteral("SerialData"), QStringLiteral("formatted")); },
         [] { EXPECT_EQ(gProtocol, QStringLiteral("formatted and at regular intervals")); }, false},
        {"protocol names are exact",
         [] { put(QStringLiteral("Protocol"), QStringLiteral("SerialData"), QStringLiteral("Formatted")); },
         [] { EXPECT_EQ(gProtocol, QStringLiteral("Formatted")); }, false},
        {"device Gain 0 becomes 1",
         [] { put(QStringLiteral("Parameter3"), QStringLiteral("Gain"), QStringLiteral("0")); },
         [] { EXPECT_EQ(gParameters[3].Gain, 1.0); }, false},
        {"device SmoothValue 0 becomes 1",
         [] { put(QStringLiteral("Parameter3"), QStringLiteral("SmoothValue"), QStringLiteral("0")); },
         [] { EXPECT_EQ(gSmoothValue[3], 1); }, false},
        {"playback Gain 0 stays 0",
         [] { put(QStringLiteral("PlaybackParameter3"), QStringLiteral("Gain"), QStringLiteral("0")); },
         [] { EXPECT_EQ(gPlaybackParameters[3].Gain, 0.0); }, false},
        {"playback FormIndex 3.5 rounds to 4",
         [] { put(QStringLiteral("PlaybackParameter2"), QStringLiteral("FormIndex"), QStringLiteral("3.5")); },
         [] { EXPECT_EQ(gPlaybackParameters[2].FormIndex, 4); }, false},
        {"playback FormIndex 2.5 rounds to even",
         [] { put(QStringLiteral("PlaybackParameter2"), QStringLiteral("FormIndex"), QStringLiteral("2.5")); },
         [] { EXPECT_EQ(gPlaybackParameters[2].FormIndex, 2); }, false},
        {"playback FormIndex takes the leading number",
         [] { put(QStringLiteral("PlaybackParameter2"), QStringLiteral("FormIndex"), QStringLiteral("12abc")); },
         [] { EXPECT_EQ(gPlaybackParameters[2].FormIndex, 12); }, false},
        {"playback FormIndex missing is 0", [] {}, [] { EXPECT_EQ(gPlaybackParameters[2].FormIndex, 0); }, false},
        {"device FormIndex missing is the index", [] {}, [] { EXPECT_EQ(gParameters[7].FormIndex, 7); }, false},
        {"empty colour is 0",
         [] {
             // An empty colour counts as 0 without a report, for device and playback parameters
             // alike, unlike a text such as "red".
             put(QStringLiteral("Parameter4"), QStringLiteral("color"), QString());
             put(QStringLiteral("PlaybackParameter4"), QStringLiteral("color"), QString());
         },
         [] {
             EXPECT_EQ(gParameters[4].color, 0);
             EXPECT_EQ(gPlaybackParameters[4].color, 0);
         },
         false},
        {"colour that is not a number is reported and black",
         [] { put(QStringLiteral("Parameter4"), QStringLiteral("color"), QStringLiteral("red")); },
         [] { EXPECT_EQ(gParameters[4].color, 0); }, true},
        {"Booleans read any case and numbers",
         [] {
             // GraphVisible is True by default, so a False for parameters 1 and 2 can only come
             // from the stored "fALSE" and "0".
             put(QStringLiteral("Parameter1"), QStringLiteral("GraphVisible"), QStringLiteral("fALSE"));
             put(QStringLiteral("Parameter2"), QStringLiteral("GraphVisible"), QStringLiteral("0"));
             put(QStringLiteral("Parameter3"), QStringLiteral("Wrapping"), QStringLiteral("-1"));
         },
         [] {
             EXPECT_FALSE(gParameters[1].GraphVisible);
             EXPECT_FALSE(gParameters[2].GraphVisible);
             EXPECT_TRUE(gParameters[3].Wrapping);
         },
         false},
        {"16-bit key out of range is reported and takes its default",
         [] { put(QStringLiteral("Protocol"), QStringLiteral("PortNumber"), QStringLiteral("40000")); },
         [] { EXPECT_EQ(gPortNumber, 1); }, true},
        {"whole-number key rounds halves to even",
         [] { put(QStringLiteral("General"), QStringLiteral("TheTimeOut"), QStringLiteral("6.5")); },
         [] { EXPECT_EQ(gTimeOut, 6); }, false},
        {"graph time settings are taken over as stored",
         [] { put(QStringLiteral("General"), QStringLiteral("MaximumTime"), QStringLiteral("12x")); },
         [] { EXPECT_EQ(gMaximumTime, QStringLiteral("12x")); }, false},
        {"formula section without FormIndex is reported, draws nowhere, and the load goes on",
         [] {
             // Formula1 lacks its FormIndex while Formula2 is complete, and the templates lie
             // under another application name. Finding both of them loaded shows that the missing
             // key did not stop the load halfway.
             put(QStringLiteral("Formulae"), QStringLiteral("NumberOfFormulae"), QStringLiteral("2"));
             put(QStringLiteral("Formula1"), QStringLiteral("Formula"), QStringLiteral("1+1"));
             put(QStringLiteral("Formula2"), QStringLiteral("Formula"), QStringLiteral("2+2"));
             put(QStringLiteral("Formula2"), QStringLiteral("FormIndex"), QStringLiteral("5"));
             SettingsStore::SaveSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"),
                                        QStringLiteral("NumberOfTemplates"), QStringLiteral("1"));
             SettingsStore::SaveSetting(QStringLiteral("KORATemplates"), QStringLiteral("General"),
                                        QStringLiteral("TheTemplateName1"), QStringLiteral("Rig 5"));
         },
         [] {
             ASSERT_EQ(gNumberOfFormulae, 2);
             // 0 is the value for a formula that is drawn in no form. The missing name and
             // Wrapping take defaults as well, and here Wrapping falls back to False, whereas for
             // parameters it falls back to True.
             EXPECT_EQ(gFormulaParameters[1].FormIndex, 0);
             EXPECT_EQ(gFormulaParameters[1].name, QStringLiteral("Additional Parameter 1"));
             EXPECT_FALSE(gFormulaParameters[1].Wrapping);
             EXPECT_EQ(gFormulae[2], QStringLiteral("2+2"));
             EXPECT_EQ(gFormulaParameters[2].FormIndex, 5);
             ASSERT_EQ(gNumberOfTemplates, 1);
             EXPECT_EQ(gTemplateNames[1], QStringLiteral("Rig 5"));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from nothing. Both application names have to go, because the row on
        // formula sections also stores a template, and the globals would otherwise carry the
        // values of the row before.
        SettingsStore::DeleteApplication(App);
        SettingsStore::DeleteApplication(QStringLiteral("KORATemplates"));
        General::resetGlobals();
        dialogs->clear();
        c.store();
        // The box comes up inside LoadSettings, so its answer has to be waiting by then. Rows
        // without a report queue none, for an answer left over would fail the last check of the
        // loop.
        if (c.reported)
            dialogs->answerMsgBox(Dialogs::vbOK);
        General::LoadSettings();
        c.check();
        EXPECT_EQ(dialogs->messages().size(), c.reported ? 1 : 0);
        EXPECT_TRUE(dialogs->allAnswered());
    }
}

TEST_F(SettingsStoreTest, CorruptKeysTakeDefaultsAndTheLoadGoesOn)
{
    // Bad texts stand beside good ones in the same section: "abc" next to a valid 33, and "1..5"
    // next to a valid 50. The keys of Parameter64 and Playback check that the load also gets past
    // the damaged sections.
    put(QStringLiteral("General"), QStringLiteral("TheTimeOut"), QStringLiteral("abc"));
    put(QStringLiteral("General"), QStringLiteral("SensitivityCriterion"), QStringLiteral("33"));
    put(QStringLiteral("Parameter5"), QStringLiteral("min"), QStringLiteral("1..5"));
    put(QStringLiteral("Parameter5"), QStringLiteral("max"), QStringLiteral("50"));
    put(QStringLiteral("Parameter64"), QStringLiteral("name"), QStringLiteral("Last"));
    put(QStringLiteral("Playback"), QStringLiteral("PlaybackSpeed"), QStringLiteral("25"));
    // A single answer for two bad keys, because the load gathers them and raises one box at its
    // end rather than one for each key.
    dialogs->answerMsgBox(Dialogs::vbOK);

    General::LoadSettings();

    EXPECT_EQ(gTimeOut, 5);
    EXPECT_EQ(gSensitivityCriterion, 33);
    EXPECT_EQ(gParameters[5].min, 0.0);
    EXPECT_EQ(gParameters[5].max, 50.0);
    EXPECT_EQ(gParameters[64].name, QStringLiteral("Last"));
    EXPECT_EQ(gPlaybackSpeed, 25);
    // Told once, naming every bad key and its section.
    ASSERT_EQ(dialogs->messages().size(), 1);
    const QString msg = dialogs->messages()[0];
    EXPECT_TRUE(msg.contains(QStringLiteral("General / TheTimeOut")));
    EXPECT_TRUE(msg.contains(QStringLiteral("Parameter5 / min")));
    // A key that read well must not appear in the report, even though its section holds a bad one.
    EXPECT_FALSE(msg.contains(QStringLiteral("SensitivityCriterion")));

    // The exit save then writes good values back, so nothing is lost for good.
    General::SaveSettings();
    // The bad text "abc" has been replaced by the default 5, which the load had put in the global.
    EXPECT_EQ(stored(QStringLiteral("General"), QStringLiteral("TheTimeOut")), QStringLiteral("5"));
    EXPECT_EQ(stored(QStringLiteral("Parameter64"), QStringLiteral("name")), QStringLiteral("Last"));
}

TEST_F(SettingsStoreTest, HardwareProfiles)
{
    // `after` is the protocol name the profile leaves in gProtocol; it differs from `protocol` for
    // the older "tervo" names, which become BRIXA names of the same version. The handshake is 2
    // for version 3 and 0 for the other boards, while the rest of the line settings are the same
    // for all rows.
    struct Case {
        const char *protocol;
        const char *after;
        int channels, analog, lastCounter, handshake;
        bool board;
    } cases[] = {
        {"BRIXA version 3", "BRIXA version 3", 18, 8, 13, 2, true},
        {"BRIXA version 4", "BRIXA version 4", 18, 8, 13, 0, true},
        {"BRIXA version 5", "BRIXA version 5", 22, 8, 13, 0, true},
        {"NUVO version A", "NUVO version A", 4, 2, 3, 0, true},
        {"NUVO version B", "NUVO version B", 10, 4, 7, 0, true},
        {"tervo version 3", "BRIXA version 3", 18, 8, 13, 2, true},
        {"tervo version 4", "BRIXA version 4", 18, 8, 13, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        General::resetGlobals();
        gProtocol = QString::fromLatin1(c.protocol);
        // Each line setting starts with a value the profile does not use, such as 4800 against
        // 19200 baud or 7 against 8 data bits. A setting that SetHardwareProfile forgot would
        // therefore show.
        gBaudRate = 4800;
        gHandshake = 1;
        gParity = QStringLiteral("E");
        gDataBits = 7;
        gStopBits = QStringLiteral("2");
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r");
        General::SetHardwareProfile();
        EXPECT_EQ(gProtocol, QString::fromLatin1(c.after));
        EXPECT_TRUE(gIsTervoHardware);
        EXPECT_EQ(gChannelCount, c.channels);
        EXPECT_EQ(gAnalogChannelCount, c.analog);
        EXPECT_EQ(gLastCounterChannel, c.lastCounter);
        EXPECT_EQ(gHandshake, c.handshake);
        EXPECT_EQ(gBaudRate, 19200);
        EXPECT_EQ(gParity, QStringLiteral("N"));
        EXPECT_EQ(gDataBits, 8);
        EXPECT_EQ(gStopBits, QStringLiteral("1"));
        EXPECT_EQ(gDelimiter, QStringLiteral(" "));
        EXPECT_EQ(gTerminator, QStringLiteral("\r\n"));
        // The table is sized with the board: the first index goes up to the channel count, the
        // second up to 5 for every board.
        EXPECT_EQ(gHardwareSettingsTable.UBound1(), c.channels);
        EXPECT_EQ(gHardwareSettingsTable.UBound2(), 5);
    }
}

TEST_F(SettingsStoreTest, OtherProtocolsLowerTheBoardFlagAndKeepTheLine)
{
    gProtocol = QStringLiteral("NUVO version B");
    General::SetHardwareProfile();
    // Leaves a mark in the table, so that the next call can be seen to clear it even though the
    // protocol has not changed. Values that have to last must be put in after the profile is set.
    gHardwareSettingsTable(3, 2) = QStringLiteral("1.5");
    General::SetHardwareProfile(); // the same board again empties the table
    EXPECT_FALSE(gHardwareSettingsTable(3, 2).isValid());

    // "nuvo version b" is among the names that are no board because protocol names are compared
    // exactly, upper and lower case included.
    for (const char *other : {"formatted and at regular intervals", "nuvo version b", "OPC Server", ""}) {
        SCOPED_TRACE(other);
        // The board is set up again for each name, so that the flag has something to fall from and
        // the channel counts are known.
        gProtocol = QStringLiteral("NUVO version B");
        General::SetHardwareProfile();
        // Changed after the board's profile ran, to values the board does not use. If the next
        // profile call touched the line settings, these would be lost.
        gDelimiter = QStringLiteral(";");
        gTerminator = QStringLiteral("\n");
        gBaudRate = 2400;
        gProtocol = QString::fromLatin1(other);
        General::SetHardwareProfile();
        EXPECT_FALSE(gIsTervoHardware);
        EXPECT_EQ(gProtocol, QString::fromLatin1(other));
        EXPECT_EQ(gDelimiter, QStringLiteral(";"));
        EXPECT_EQ(gTerminator, QStringLiteral("\n"));
        EXPECT_EQ(gBaudRate, 2400);
        // The counts still belong to the board used before: 10, 4 and 7. They are not cleared, so
        // a count above 0 does not say that a board is in use; gIsTervoHardware does.
        EXPECT_EQ(gChannelCount, 10);
        EXPECT_EQ(gAnalogChannelCount, 4);
        EXPECT_EQ(gLastCounterChannel, 7);
    }
}

// The older name goes in through the store. SetHardwareProfile turns it into the newer one in
// gProtocol, and the save writes that global as it stands, so later starts find the newer name.
TEST_F(SettingsStoreTest, OlderBoardNameIsSavedInItsNewForm)
{
    put(QStringLiteral("Protocol"), QStringLiteral("SerialData"), QStringLiteral("tervo version 4"));
    General::LoadSettings();
    General::SetHardwareProfile();
    General::SaveSettings();
    EXPECT_EQ(stored(QStringLiteral("Protocol"), QStringLiteral("SerialData")), QStringLiteral("BRIXA version 4"));
}

// The position is 0 at the start and again after the last field; otherwise it is the place of the
// delimiter just found, counted from 1. For "a,b,c" the calls give "a" with 2, "b" with 4 and "c"
// with 0, and a further call begins again with "a". A caller therefore has to stop at 0 or it
// reads the same record twice.
TEST(NextField, SplitsAsTheRecordParsersExpect)
{
    // The field one call returns and the position it leaves behind, which the next call starts
    // from.
    struct Step {
        const char *field;
        int position;
    };
    // A search resumes one character after the position, whatever the length of the delimiter: in
    // "aXYbXYc" the second field is "Yb". A delimiter at the very front gives the whole text with
    // position 1, and the call after it gives "a". A start at or past the end gives an empty field
    // and 0. Case counts, so "x" does not split "aXb".
    struct Case {
        const char *text;
        const char *delimiter;
        int start;
        std::vector<Step> steps;
    } cases[] = {
        {"a,b,c", ",", 0, {{"a", 2}, {"b", 4}, {"c", 0}, {"a", 2}}},
        {"a,,b", ",", 0, {{"a", 2}, {"", 3}, {"b", 0}}},
        {"a,b,", ",", 0, {{"a", 2}, {"b", 4}, {"", 0}}},
        {",a,b", ",", 0, {{",a,b", 1}, {"a", 3}, {"b", 0}}},
        {"abc", ",", 0, {{"abc", 0}}},
        {"abc", ",", 3, {{"", 0}}},
        {"abc", ",", 7, {{"", 0}}},
        {"", ",", 0, {{"", 0}}},
        {"12.5 7 -3", " ", 0, {{"12.5", 5}, {"7", 7}, {"-3", 0}}},
        {"aXYbXYc", "XY", 0, {{"a", 2}, {"Yb", 5}, {"Yc", 0}}},
        {"aXb", "x", 0, {{"aXb", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Passed by reference and declared outside the inner loop, so each call goes on where the
        // one before stopped.
        std::int16_t pos = std::int16_t(c.start);
        for (const Step &s : c.steps) {
            EXPECT_EQ(General::NextField(QString::fromLatin1(c.text), QString::fromLatin1(c.delimiter), pos), QString::fromLatin1(s.field));
            EXPECT_EQ(pos, s.position);
        }
    }
}

// The view the reading processor splits its records with gives what the copying NextField gives,
// field for field and position for position, on the edges of both: delimiters at the ends, empty
// fields, a start before the text or past it, longer and empty delimiters, a delimiter past the
// 32767th character (overflow in both).
TEST(NextField, TheViewGivesWhatTheCopyGives)
{
    // The first comma is character 32767, the largest position a 16-bit number can hold, so the
    // first call still succeeds. The next comma is character 32769, which does not fit, so both
    // functions have to raise an overflow there. The case starting at 32000 reaches the same edge
    // from within the text.
    const QString longText = QString(32766, u'x') + QStringLiteral(",a,b");
    struct Case {
        QString text, delimiter;
        int start;
    } cases[] = {
        {QStringLiteral("a,b,c"), QStringLiteral(","), 0},      {QStringLiteral("a,,b"), QStringLiteral(","), 0},
        {QStringLiteral("a,b,"), QStringLiteral(","), 0},       {QStringLiteral(",a,b"), QStringLiteral(","), 0},
        {QStringLiteral(",,"), QStringLiteral(","), 0},         {QStringLiteral(","), QStringLiteral(","), 0},
        {QStringLiteral("abc"), QStringLiteral(","), 3},        {QStringLiteral("abc"), QStringLiteral(","), 7},
        {QStringLiteral("abc"), QStringLiteral(","), -3},       {QString(), QStringLiteral(","), 0},
        {QStringLiteral(""), QStringLiteral(","), 0},           {QStringLiteral("a,b"), QString(), 0},
        {QStringLiteral("12.5 7  -3 "), QStringLiteral(" "), 0}, {QStringLiteral("aXYbXYc"), QStringLiteral("XY"), 0},
        {QStringLiteral("XYaXY"), QStringLiteral("XY"), 0},     {QStringLiteral("aXb"), QStringLiteral("x"), 0},
        {QStringLiteral("a\tb\t"), QStringLiteral("\t"), 0},    {QStringLiteral("12:00:00,1.5,2.5\r\n"), QStringLiteral(","), 0},
        {QStringLiteral("a,b,c"), QStringLiteral(","), 4},      {QStringLiteral("a,b,c"), QStringLiteral(","), 5},
        {longText, QStringLiteral(","), 0},                     {longText, QStringLiteral(","), 32000},
    };
    for (const Case &c : cases) {
        // Only the first 40 characters go into the message, because one of the texts has more than
        // 32000.
        SCOPED_TRACE(c.text.left(40).toStdString() + " / " + c.delimiter.toStdString() + " from " + std::to_string(c.start));
        // Each function gets a position of its own. With a shared one, a difference in one step
        // would be hidden by the other function's result.
        std::int16_t copyPos = std::int16_t(c.start), viewPos = std::int16_t(c.start);
        // Past the last field the walk starts again at the front: two rounds cover that too.
        for (qsizetype k = 0; k < std::min<qsizetype>(c.text.size(), 40) + 4; ++k) {
            QString copy;
            bool copyRaised = false, viewRaised = false;
            try {
                copy = General::NextField(c.text, c.delimiter, copyPos);
            } catch (const vb::VbError &e) {
                copyRaised = e.number() == vb::ErrOverflow;
            }
            // A QStringView owns no characters, so it is turned into a QString for the comparison
            // while the text of the case is still alive.
            QStringView view;
            try {
                view = General::NextFieldView(c.text, c.delimiter, viewPos);
            } catch (const vb::VbError &e) {
                viewRaised = e.number() == vb::ErrOverflow;
            }
            // Checked before the results: if only one side overflowed, there is no pair of fields
            // to compare and the walk cannot go on.
            ASSERT_EQ(viewRaised, copyRaised) << "step " << k;
            // Both have overflowed, so neither has a field to compare, and a further call would
            // only start from the same spot.
            if (copyRaised)
                break;
            EXPECT_EQ(view.toString(), copy) << "step " << k;
            EXPECT_EQ(viewPos, copyPos) << "step " << k;
        }
    }
}

// Only ordinary, visible files count. A folder is not found by its name or by a pattern, and a
// hidden file not even by its exact name.
TEST_F(SettingsStoreTest, FileExistsFindsNormalFilesOnly)
{
    const QString d = config->path();
    QDir().mkpath(d + QStringLiteral("/folder"));
    // Opening for writing is enough to create each file; they stay empty, since only their
    // presence matters.
    for (const char *name : {"/data.mdb", "/.hidden.mdb", "/other.txt"}) {
        QFile f(d + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // "*.mdb" and "da?a.mdb" both find data.mdb, while "fold*" matches nothing but the folder and
    // so gives false. A path with a NUL character inside has to give false as well, not an error.
    struct Case {
        QString path;
        bool exists;
    } cases[] = {
        {QString(), false},
        {d + QStringLiteral("/data.mdb"), true},
        {d + QStringLiteral("/folder"), false},
        {d + QStringLiteral("/.hidden.mdb"), false},
        {d + QStringLiteral("/nothing.mdb"), false},
        {d + QStringLiteral("/*.mdb"), true},
        {d + QStringLiteral("/da?a.mdb"), true},
        {d + QStringLiteral("/*.csv"), false},
        {d + QStringLiteral("/fold*"), false},
        {QStringLiteral("/no/such/drive/x.mdb"), false},
        {QStringLiteral("bad\0name").append(QChar(0)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(General::FileExists(c.path), c.exists);
    }
}

// A damaged store file (written by hand, cut short, junk from a failing disk) is told once at
// load, kept beside the rewritten file, and the saves after it are judged by themselves.
TEST_F(SettingsStoreTest, DamagedFileIsToldOnceKeptAndSavedOver)
{
    General::LoadSettings();
    gTimeOut = 7;
    gParameters[1].name = QStringLiteral("Hook Load");
    gParameters[2].name = QStringLiteral("Flow In");
    gParameters[3].name = QStringLiteral("Torque");
    General::SaveSettings();
    // Puts the store back to its starting state, so that the file on disk is what counts from here
    // on.
    SettingsStore::Reset();
    const QString file = SettingsStore::ApplicationFile(App);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The bytes of a sound file are the raw material: each case below is this file with one kind
    // of damage done to it.
    const QByteArray good = in.readAll();
    in.close();
    // The cases cut and insert at this header. If the store wrote it differently, indexOf would
    // give -1 and the damage would land somewhere else without notice.
    ASSERT_TRUE(good.contains("[Parameter2]\n"));

    // Puts `what` right behind the first place where `after` occurs, working on a copy so that
    // `good` stays whole for the next case. The lambda returns by value, so the reference that
    // insert gives to the local array does not escape.
    const auto inserted = [&good](const QByteArray &after, const QByteArray &what) {
        QByteArray b = good;
        return b.insert(b.indexOf(after) + after.size(), what);
    };
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList sections; // named in the report as not read in full
        QStringList names;    // Parameter1 to 3 after the load
    };
    const QStringList kept = {QStringLiteral("Hook Load"), QStringLiteral("Flow In"), QStringLiteral("Torque")};
    // The junk is given with its length of 11 because it holds a zero byte, at which a plain C
    // string would end. The header "[Parameter2]\n" has 13 bytes, so the cut at 15 leaves two
    // bytes of the first line below it: parameter 1 is complete, while 2 and 3 fall back to their
    // default names. In the other cases all three names survive.
    const Case cases[] = {
        {"a line without =", inserted("[Parameter2]\n", "this is no setting\n"), {QStringLiteral("Parameter2")}, kept},
        {"an unclosed section", QByteArray(good).replace("[Parameter2]\n", "[Parameter2\n"), {QStringLiteral("Parameter2")}, kept},
        {"binary junk mid-file", inserted("[Parameter1]\n", QByteArray("\x01\x02\xff\xfe\x00\x80junk\n", 11)),
         {QStringLiteral("Parameter1")}, kept},
        {"a truncated file", good.left(good.indexOf("[Parameter2]\n") + 15), {QStringLiteral("Parameter2")},
         {QStringLiteral("Hook Load"), QStringLiteral("Parameter 2"), QStringLiteral("Parameter 3")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SettingsStore::Reset();
        // Removes the whole folder, which also takes away the ".damaged" copy of the case before;
        // the copy checked below then belongs to this case.
        QDir(config->path() + QStringLiteral("/kora")).removeRecursively();
        QDir().mkpath(config->path() + QStringLiteral("/kora"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        General::resetGlobals();
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbOK);

        General::LoadSettings();

        ASSERT_EQ(dialogs->messages().size(), 1);
        const QString told = dialogs->messages()[0];
        EXPECT_TRUE(told.contains(QStringLiteral("The settings file was damaged"))) << told.toStdString();
        EXPECT_TRUE(told.contains(file + QStringLiteral(".damaged"))) << told.toStdString();
        for (const QString &s : c.sections)
            EXPECT_TRUE(told.contains(s)) << told.toStdString();
        if (c.sections.isEmpty()) {
            EXPECT_FALSE(told.contains(QStringLiteral("sections"))) << told.toStdString();
        }
        QFile copy(file + QStringLiteral(".damaged"));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy has to match byte for byte, damage included, so that whatever the load could
        // not read can still be looked up by hand.
        EXPECT_EQ(copy.readAll(), c.bytes) << "the damaged file is kept as it was";
        // The General section lies outside the damage in every case, even before the cut of the
        // truncated file, so its value has to come through.
        EXPECT_EQ(gTimeOut, 7);
        EXPECT_EQ((QStringList{gParameters[1].name, gParameters[2].name, gParameters[3].name}), c.names);

        // Told once: loading again in the same run says nothing more.
        General::LoadSettings();
        EXPECT_EQ(dialogs->messages().size(), 1);
        // The save is judged by itself, and the next run reads a sound file.
        EXPECT_NO_THROW(General::SaveSettings());
        SettingsStore::Reset();
        General::resetGlobals();
        General::LoadSettings();
        // The boxes have not been cleared since the first load, so a count of 1 means that the new
        // start found nothing to report.
        EXPECT_EQ(dialogs->messages().size(), 1);
        EXPECT_EQ(gTimeOut, 7);
        EXPECT_EQ((QStringList{gParameters[1].name, gParameters[2].name, gParameters[3].name}), c.names);
        EXPECT_TRUE(dialogs->allAnswered());
    }

    // A file damaged by someone else while the program runs: the save keeps that copy and
    // writes what the program holds.
    SettingsStore::Reset();
    QDir(config->path() + QStringLiteral("/kora")).removeRecursively();
    General::resetGlobals();
    // No answer is queued in this part, as no box is expected: the damage is met by a save, not by
    // a load.
    dialogs->clear();
    General::LoadSettings();
    gTimeOut = 9;
    General::SaveSettings();
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    // Two kinds of damage at once, a header without its closing bracket and a line without an
    // equals sign, added behind the program's back after its own save.
    out.write("[Parameter5\nno equals sign here\n");
    out.close();
    // The file holds 9 and only the program holds 11, so reading 11 at the end shows that the save
    // wrote the program's values over the damaged file.
    gTimeOut = 11;
    EXPECT_NO_THROW(General::SaveSettings());
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".damaged")));
    QFile copy(file + QStringLiteral(".damaged"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().endsWith("no equals sign here\n"));
    SettingsStore::Reset();
    General::resetGlobals();
    General::LoadSettings();
    EXPECT_EQ(gTimeOut, 11);
    EXPECT_TRUE(dialogs->messages().isEmpty()) << "the rewritten file is sound";
}

TEST_F(SettingsStoreTest, CountsOutsideTheTablesAreToldAndTakeTheirDefaults)
{
    // The tables hold 64 entries, so 64 is the last count accepted and 65 the first refused. 32767
    // fits a 16-bit number and is still refused, so the limit is that of the table and not of the
    // type. A refused count becomes 1 for parameters and 0 for formulae, but a stored 0 for
    // parameters is valid and stays 0.
    struct Case {
        const char *section, *key, *stored;
        int count;
        bool told;
    } cases[] = {
        {"Parameters", "NumberOfParameters", "-5", 1, true},   {"Parameters", "NumberOfParameters", "100", 1, true},
        {"Parameters", "NumberOfParameters", "32767", 1, true}, {"Parameters", "NumberOfParameters", "65", 1, true},
        {"Parameters", "NumberOfParameters", "64", 64, false},  {"Parameters", "NumberOfParameters", "0", 0, false},
        {"Formulae", "NumberOfFormulae", "65", 0, true},        {"Formulae", "NumberOfFormulae", "-1", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored);
        SettingsStore::DeleteApplication(App);
        General::resetGlobals();
        dialogs->clear();
        put(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString::fromLatin1(c.stored));
        if (c.told)
            dialogs->answerMsgBox(Dialogs::vbOK);
        General::LoadSettings();
        EXPECT_EQ(QString::fromLatin1(c.key) == QLatin1String("NumberOfParameters") ? gNumberOfParameters : gNumberOfFormulae, c.count);
        ASSERT_EQ(dialogs->messages().size(), c.told ? 1 : 0);
        if (c.told) {
            // The report names the place as "section / key", for instance "Parameters /
            // NumberOfParameters".
            EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("%1 / %2").arg(QLatin1String(c.section), QLatin1String(c.key))));
        }
    }
}

// A file another editor saved with a byte-order mark or CR LF line ends lost nothing: it reads
// whole and is told about only for what could not be read.
TEST_F(SettingsStoreTest, ByteOrderMarkAndCrLfAreNoDamage)
{
    General::LoadSettings();
    gTimeOut = 7;
    gCompanyLogoFile = QStringLiteral("/srv/logo, final.png");
    gDelimiter = QStringLiteral(",");
    // A value that itself consists of CR LF. It has to come back unchanged even from a file whose
    // line ends have been turned into CR LF.
    gTerminator = QStringLiteral("\r\n");
    gParameters[1].name = QStringLiteral("Hook Load");
    gParameters[2].name = QStringLiteral("Flow In");
    gParameters[3].name = QStringLiteral("Torque");
    // The text holds real backslashes in front of a space and of the letters b, a and r. They must
    // not be read back as escapes: the last two characters are a backslash and an r, not a
    // carriage return.
    gParameters[2].format = QStringLiteral("#0.00\\ \\b\\a\\r");
    General::SaveSettings();
    SettingsStore::Reset();
    const QString file = SettingsStore::ApplicationFile(App);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray good = in.readAll();
    in.close();
    ASSERT_TRUE(good.contains("[Parameter2]\n"));
    // The three bytes that mark a text as UTF-8 when they stand at its very start; they belong to
    // no line of the settings.
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray crlf = QByteArray(good).replace("\n", "\r\n");

    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList sections; // named in the report as not read in full; none: no report
        QStringList names;    // Parameter1 to 3 after the load
    };
    const QStringList all = {QStringLiteral("Hook Load"), QStringLiteral("Flow In"), QStringLiteral("Torque")};
    // The last two cases combine a harmless difference with real damage. The report then has to
    // name the one damaged section and nothing else, so neither the mark nor the line ends may
    // count as damage.
    const Case cases[] = {
        {"a byte-order mark", bom + good, {}, all},
        {"CR LF line ends", crlf, {}, all},
        {"a byte-order mark and CR LF", bom + crlf, {}, all},
        {"a byte-order mark and a damaged section",
         bom + QByteArray(good).replace("[Parameter3]\n", "[Parameter3]\nthis is no setting\n"), {QStringLiteral("Parameter3")}, all},
        {"CR LF and a damaged section", QByteArray(crlf).replace("[Parameter2]\r\n", "[Parameter2]\r\nthis is no setting\r\n"),
         {QStringLiteral("Parameter2")}, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SettingsStore::Reset();
        QDir(config->path() + QStringLiteral("/kora")).removeRecursively();
        QDir().mkpath(config->path() + QStringLiteral("/kora"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        General::resetGlobals();
        dialogs->clear();
        if (!c.sections.isEmpty())
            dialogs->answerMsgBox(Dialogs::vbOK);

        General::LoadSettings();

        if (c.sections.isEmpty()) {
            EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
            // No copy is put aside for a file that lost nothing, so a ".damaged" file is a sign of
            // real damage.
            EXPECT_FALSE(QFile::exists(file + QStringLiteral(".damaged")));
        } else {
            ASSERT_EQ(dialogs->messages().size(), 1);
            const QString told = dialogs->messages()[0];
            EXPECT_TRUE(told.contains(QStringLiteral("The settings file was damaged"))) << told.toStdString();
            // The list of sections has to be followed by a line end or the end of the message. A
            // plain search for the name would also accept a report that goes on to name further
            // sections.
            EXPECT_TRUE(told.contains(c.sections.join(QStringLiteral(", ")) + QLatin1Char('\n')) ||
                        told.endsWith(c.sections.join(QStringLiteral(", "))))
                << told.toStdString();
        }
        EXPECT_EQ(gTimeOut, 7);
        EXPECT_EQ(gCompanyLogoFile, QStringLiteral("/srv/logo, final.png"));
        EXPECT_EQ(gDelimiter, QStringLiteral(","));
        EXPECT_EQ(gTerminator, QStringLiteral("\r\n"));
        EXPECT_EQ((QStringList{gParameters[1].name, gParameters[2].name, gParameters[3].name}), c.names);

        // Saving and the next run say nothing more and lose nothing.
        gTimeOut = 8;
        EXPECT_NO_THROW(General::SaveSettings());
        SettingsStore::Reset();
        General::resetGlobals();
        General::LoadSettings();
        // Still the count from the first load: the save and the second start have added no box.
        EXPECT_EQ(dialogs->messages().size(), c.sections.isEmpty() ? 0 : 1);
        EXPECT_EQ(gTimeOut, 8);
        EXPECT_EQ(gTerminator, QStringLiteral("\r\n"));
        EXPECT_EQ((QStringList{gParameters[1].name, gParameters[2].name, gParameters[3].name}), c.names);
        EXPECT_TRUE(dialogs->allAnswered());
    }
}

// The stored folder for data files is kept only when the user can write there and it is none of
// the program's own folders; otherwise the documents folder takes its place and the user is told
// once, in words.
TEST_F(SettingsStoreTest, AStoredDataFolderTheUserCannotWriteGivesWayToTheDocumentsFolder)
{
    const QString documents = config->path() + QStringLiteral("/Documents/KORA");
    // An ordinary file whose path is later used as if it were a folder. No folder can be made
    // below a file, whatever rights the user has, so the case does not depend on permissions.
    QFile plain(config->path() + QStringLiteral("/a file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString own = QCoreApplication::applicationDirPath();
    // In `message`, %1 stands for the stored folder and %2 for the documents folder. The folder
    // "/gone" could be made, as its parent is there, but the load gives it up with a message
    // instead of creating it.
    const struct {
        QString stored;
        QString message; // empty: no box
        const char *what;
    } cases[] = {
        {config->path(), QString(), "a folder of the user's"},
        {documents, QString(), "the documents folder itself"},
        {QString(), QString(), "an empty one"},
        {own, QStringLiteral("%1 is a folder of the program itself, so data files now go to %2."), "the program's folder"},
        {own + QStringLiteral("/sub"), QStringLiteral("%1 is a folder of the program itself, so data files now go to %2."),
         "below the program's folder"},
        {plain.fileName() + QStringLiteral("/data"), QStringLiteral("Data files cannot be written to %1, so they now go to %2."),
         "one that cannot be made"},
        {config->path() + QStringLiteral("/gone"), QStringLiteral("Data files cannot be written to %1, so they now go to %2."),
         "one that is gone"},
    };
    // Created so that this folder is refused for lying below the program's own, not for being
    // absent.
    QDir().mkpath(own + QStringLiteral("/sub"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        put(QStringLiteral("General"), QStringLiteral("DefaultDirectory"), c.stored);
        SettingsStore::Flush();
        if (!c.message.isEmpty())
            dialogs->answerMsgBox(Dialogs::vbOK);
        General::LoadSettings();
        // An empty stored folder is neither kept nor reported: it leads to the documents folder
        // without a box, so both conditions are needed.
        const bool kept = c.message.isEmpty() && !c.stored.isEmpty();
        EXPECT_EQ(gLastDir, kept ? c.stored : documents);
        // Compares the whole list, so a second box or a different wording fails as well as a
        // missing box.
        EXPECT_EQ(dialogs->messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message.arg(c.stored, documents)});
        EXPECT_TRUE(QFileInfo(gLastDir).isDir());
        // Saved, the replacement stands: the next start says nothing more.
        General::SaveSettings();
        dialogs->clear();
        General::LoadSettings();
        // SaveSettings has stored the folder now in use, so this load finds a usable one and
        // raises nothing. No answer is queued for it.
        EXPECT_TRUE(dialogs->shown().empty());
        EXPECT_EQ(gLastDir, kept ? c.stored : documents);
    }
    // This folder lies beside the test program and not under the test's configuration folder, so
    // the test removes it itself.
    QDir(own + QStringLiteral("/sub")).removeRecursively();
}
