// Section "ImportLive": the external live data settings, loaded and saved with the rest.

#include "settings/importlivedata.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QFile>

using namespace testing_kora;

namespace {
const QString App = QStringLiteral("KORA2");
const QString Sec = QStringLiteral("ImportLive");
// Writes straight to the store, past the settings class, so a test can plant texts that the class
// itself would not save.
void put(const QString &key, const QString &value) { SettingsStore::SaveSetting(App, Sec, key, value); }
// Reads the raw text under a key. The marker tells a key that was never written from one holding
// an empty text.
QString stored(const QString &key) { return SettingsStore::GetSetting(App, Sec, key, QStringLiteral("<missing>")); }
} // namespace

// Provides an existing file for the settings to name, because loading gives up when the file is
// not there. The file has no content, so these tests rest on its existence only.
class ImportLiveTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        dbFile = config->path() + QStringLiteral("/external.mdb");
        QFile f(dbFile);
        // Opening for writing creates the file, and the QFile closes it when it goes out of scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        // A test may have pointed this global at its own local object, which is gone by now. It is
        // cleared before the base class's teardown so that nothing there can follow it.
        gImportLiveSettings = nullptr;
        KoraTest::TearDown();
    }
    std::shared_ptr<clsField> field(const QString &name)
    {
        // Everything but the name stays at its default, including the empty caption that the round
        // trip relies on.
        auto f = std::make_shared<clsField>();
        f->Name = name;
        return f;
    }
    QString dbFile;
};

TEST_F(ImportLiveTest, NewFieldDefaults)
{
    clsField f;
    EXPECT_EQ(f.eType, 3);
    EXPECT_EQ(f.Min, 0.0);
    EXPECT_EQ(f.max, 100.0);
    EXPECT_EQ(f.Unit, QStringLiteral("Unit"));
    EXPECT_EQ(f.Format, QStringLiteral("#0.000"));
    EXPECT_TRUE(f.Wrapping);
    EXPECT_FALSE(f.LowerAlarmSet);
}

TEST_F(ImportLiveTest, SaveAndLoadRoundTrip)
{
    clsImprtLiveData d;
    d.setDBaseName(dbFile);
    d.setTableName(QStringLiteral("Readings"));
    d.setDateField(QStringLiteral("RDate"));
    d.setTimeField(QStringLiteral("RTime"));
    d.setImport(true);
    auto a = field(QStringLiteral("Pressure"));
    a->eType = 5;
    a->Min = 0.5;
    // The maximum is below the minimum on purpose: saving and loading carry the pair as it is,
    // although the properties dialog would refuse it.
    a->max = -3;
    a->DisplayName = QStringLiteral("SPP");
    a->Unit = QStringLiteral("bar");
    a->Format = QStringLiteral("0.0");
    // A very small negative and a very large limit force the exponent form; both must come back
    // exactly equal.
    a->LowerAlarm = -1e-7;
    a->UpperAlarm = 1e20;
    a->LowerAlarmSet = true;
    a->Wrapping = false;
    a->Colour = 255;
    d.m_Fields = {a, field(QStringLiteral("Flow"))};
    d.SaveToRegistory();

    // Numbers are stored in the style of VB's Str: a blank in the place of a plus sign and no zero
    // before the point. So 0.5 becomes " .5", -3 becomes "-3" and 1e20 becomes " 1E+20", while the
    // count and the flags carry no blank.
    EXPECT_EQ(stored(QStringLiteral("min 1")), QStringLiteral(" .5"));
    EXPECT_EQ(stored(QStringLiteral("max 1")), QStringLiteral("-3"));
    EXPECT_EQ(stored(QStringLiteral("Type 1")), QStringLiteral(" 5"));
    EXPECT_EQ(stored(QStringLiteral("Upper 1")), QStringLiteral(" 1E+20"));
    EXPECT_EQ(stored(QStringLiteral("FieldsCounts")), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("Import")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("LowerSet 1")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("Wrapping 1")), QStringLiteral("0"));

    clsImprtLiveData back;
    // False means that the settings were loaded; true means that there was nothing to load.
    EXPECT_FALSE(back.LoadFromRegistry());
    EXPECT_EQ(back.DBaseName(), dbFile);
    EXPECT_EQ(back.TableName(), QStringLiteral("Readings"));
    EXPECT_EQ(back.DateField(), QStringLiteral("RDate"));
    EXPECT_EQ(back.TimeField(), QStringLiteral("RTime"));
    EXPECT_TRUE(back.Import());
    ASSERT_EQ(back.m_Fields.size(), 2);
    const clsField &b = *back.m_Fields[0];
    EXPECT_EQ(b.Name, QStringLiteral("Pressure"));
    EXPECT_EQ(b.eType, 5);
    EXPECT_EQ(b.Min, 0.5);
    EXPECT_EQ(b.max, -3.0);
    EXPECT_EQ(b.DisplayName, QStringLiteral("SPP"));
    EXPECT_EQ(b.Unit, QStringLiteral("bar"));
    EXPECT_EQ(b.Format, QStringLiteral("0.0"));
    EXPECT_EQ(b.LowerAlarm, -1e-7);
    EXPECT_EQ(b.UpperAlarm, 1e20);
    EXPECT_TRUE(b.LowerAlarmSet);
    // The limit 1e20 was saved with its flag off. Both come back unchanged, so a limit does not
    // switch its alarm on.
    EXPECT_FALSE(b.UpperAlarmSet);
    EXPECT_FALSE(b.Wrapping);
    EXPECT_EQ(b.Colour, 255);
    EXPECT_EQ(back.m_Fields[1]->DisplayName, QStringLiteral("Flow")) << "an empty caption takes the name";
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(ImportLiveTest, NothingToLoad)
{
    struct Case {
        const char *what;
        QString file;
    } cases[] = {{"empty file name", QString()}, {"file no longer there", QStringLiteral("/no/such/file.mdb")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the keys of the case before, so that each case sees only its own two.
        SettingsStore::DeleteApplication(App);
        put(QStringLiteral("DataBaseFileName"), c.file);
        put(QStringLiteral("TableName"), QStringLiteral("T"));
        clsImprtLiveData d;
        // The name goes first, because changing it would empty the table name and the fields set
        // after it.
        d.setDBaseName(QStringLiteral("/x.mdb"));
        d.setTableName(QStringLiteral("Kept"));
        d.setDateField(QStringLiteral("D"));
        d.setImport(true);
        d.m_Fields = {field(QStringLiteral("f"))};
        EXPECT_TRUE(d.LoadFromRegistry());
        EXPECT_EQ(d.DBaseName(), QString());
        EXPECT_TRUE(d.m_Fields.isEmpty());
        // Only the file name and the fields are emptied. The table stays "Kept" although the store
        // holds "T", so nothing after the file name was taken over.
        EXPECT_EQ(d.TableName(), QStringLiteral("Kept"));
        EXPECT_EQ(d.DateField(), QStringLiteral("D"));
        EXPECT_TRUE(d.Import());
    }
}

TEST_F(ImportLiveTest, StoredTextsReadAsSaved)
{
    put(QStringLiteral("DataBaseFileName"), dbFile);
    // Import is read more loosely than the field flags: "2abc" counts as on, while "true" and " 1"
    // leave an alarm flag off and a plain "1" switches Wrapping on.
    put(QStringLiteral("Import"), QStringLiteral("2abc"));
    put(QStringLiteral("FieldsCounts"), QStringLiteral("3"));
    put(QStringLiteral("name 1"), QStringLiteral("A"));
    put(QStringLiteral("Type 1"), QStringLiteral(" 3"));
    put(QStringLiteral("UpperSet 1"), QStringLiteral("true"));
    put(QStringLiteral("LowerSet 1"), QStringLiteral(" 1"));
    put(QStringLiteral("Wrapping 1"), QStringLiteral("1"));
    // field 2 has no name: reading stops there
    put(QStringLiteral("name 3"), QStringLiteral("C"));
    // Field 3 is complete and the count is 3, yet it is not loaded, because the missing name of
    // field 2 ends the reading after one field.
    put(QStringLiteral("Type 3"), QStringLiteral("3"));
    clsImprtLiveData d;
    EXPECT_FALSE(d.LoadFromRegistry());
    EXPECT_TRUE(d.Import());
    ASSERT_EQ(d.m_Fields.size(), 1);
    EXPECT_FALSE(d.m_Fields[0]->UpperAlarmSet);
    EXPECT_FALSE(d.m_Fields[0]->LowerAlarmSet);
    EXPECT_TRUE(d.m_Fields[0]->Wrapping);
    // The default maximum of 100 belongs to a new field only; a field read from the store does not
    // fall back to it.
    EXPECT_EQ(d.m_Fields[0]->max, 0.0) << "a stored field without max reads 0";
}

TEST_F(ImportLiveTest, ShorterListKeepsOldKeysButLoadsTheCount)
{
    clsImprtLiveData d;
    d.setDBaseName(dbFile);
    for (int i = 1; i <= 5; ++i)
        d.m_Fields.append(field(QStringLiteral("F%1").arg(i)));
    d.SaveToRegistory();
    d.m_Fields.resize(2);
    // Saving two fields after five rewrites the count but removes no keys, so "name 5" remains.
    // Loading is limited by the count and gives two fields.
    d.SaveToRegistory();
    EXPECT_EQ(stored(QStringLiteral("name 5")), QStringLiteral("F5"));
    clsImprtLiveData back;
    back.LoadFromRegistry();
    EXPECT_EQ(back.m_Fields.size(), 2);
}

TEST_F(ImportLiveTest, EmptyFileNameSavesNothing)
{
    put(QStringLiteral("DataBaseFileName"), dbFile);
    put(QStringLiteral("TableName"), QStringLiteral("Before"));
    clsImprtLiveData d;
    // The object has no file name, so the save must leave the section alone. Otherwise its empty
    // table name would replace "Before".
    d.SaveToRegistory();
    EXPECT_EQ(stored(QStringLiteral("TableName")), QStringLiteral("Before"));
}

TEST_F(ImportLiveTest, ChangingTheFileEmptiesFieldsAndTable)
{
    clsImprtLiveData d;
    d.setDBaseName(dbFile);
    d.setTableName(QStringLiteral("T"));
    d.m_Fields = {field(QStringLiteral("f"))};
    // Setting the same name again is no change and must keep fields and table; only the different
    // name further down empties them.
    d.setDBaseName(dbFile);
    EXPECT_EQ(d.m_Fields.size(), 1);
    EXPECT_EQ(d.TableName(), QStringLiteral("T"));
    d.setDBaseName(dbFile + QStringLiteral("x"));
    EXPECT_TRUE(d.m_Fields.isEmpty());
    EXPECT_EQ(d.TableName(), QString());
}

TEST_F(ImportLiveTest, BadNumberIsReportedWithTheSettingsLoad)
{
    put(QStringLiteral("DataBaseFileName"), dbFile);
    put(QStringLiteral("FieldsCounts"), QStringLiteral("2"));
    put(QStringLiteral("name 1"), QStringLiteral("A"));
    put(QStringLiteral("Type 1"), QStringLiteral("3"));
    // "low" cannot be converted, so Min becomes 0 and one message names the section and key.
    // Loading then goes on, and field 2 still gets its type 4.
    put(QStringLiteral("min 1"), QStringLiteral("low"));
    put(QStringLiteral("name 2"), QStringLiteral("B"));
    put(QStringLiteral("Type 2"), QStringLiteral("4"));
    clsImprtLiveData d;
    // General reaches the settings through this global, so it must be set before LoadSettings and
    // the object must outlive both calls.
    gImportLiveSettings = &d;
    // Queued beforehand, because the message box comes up while LoadSettings is still running.
    dialogs->answerMsgBox(Dialogs::vbOK);
    General::LoadSettings();
    ASSERT_EQ(d.m_Fields.size(), 2);
    EXPECT_EQ(d.m_Fields[0]->Min, 0.0);
    EXPECT_EQ(d.m_Fields[1]->eType, 4);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].contains(QStringLiteral("ImportLive / min 1")));

    // And the settings save writes the section too.
    d.setTableName(QStringLiteral("Saved"));
    // This save writes because the load above filled in the file name; with an empty name the
    // section would stay as it was.
    General::SaveSettings();
    EXPECT_EQ(stored(QStringLiteral("TableName")), QStringLiteral("Saved"));
}
