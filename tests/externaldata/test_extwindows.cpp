// The import dialog, the field properties dialog and the external-data graph window.

#include "datafile/dbase.h"
#include "externaldata/frmextgraphform.h"
#include "externaldata/frmimprtlivedata.h"
#include "externaldata/frmproperties.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"

#include <QFontMetrics>
#include <QLabel>
#include <cmath>
#include "settings/readingtimes.h"
#include "testsupport.h"
#include "writerprocess.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace testing_kora;

namespace {
// A click on the list's entry of that text, as the user gives it.
void clickItem(QListWidget *list, const QString &text)
{
    // The lookup must give exactly one entry: that keeps front() off an empty list. The assertion
    // is fatal for this helper only, so the calling test goes on to its next line after a miss.
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString() << " is not offered";
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. The rectangle is right only once the list is laid out, which is why callers
    // show the dialog and wait first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
}

// Makes the entry current without any mouse event, so it also works on a dialog that was never
// shown. The caller then calls the button's handler directly.
void pick(QListWidget *list, const QString &text)
{
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items.front());
}
} // namespace

class ExtWindowsTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        path = config->path() + QStringLiteral("/other.mdb");
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        // No row is inserted, so the columns can be judged by their declared types alone. RDate
        // and RTime are the valid choices; Load and Flow serve as wrong date and time columns.
        con.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load INTEGER, Flow DOUBLE)"));
        MainWindowLink::Hooks h;
        // The hook reads status when it is called, so a test changes the program's state by
        // assigning to the member, with no new Install.
        h.currentStatus = [this] { return status; };
        MainWindowLink::Install(h);
        link.held = [this] { return held; };
        link.reading = [this] { return reading; };
        // Opening records the start flag as well as the new state. After an unload, reading keeps
        // its last value, so held alone tells whether a window exists.
        link.open = [this](bool start) {
            held = true;
            reading = start;
            opened << start;
        };
        link.unload = [this] {
            held = false;
            ++unloads;
        };
    }
    // The dialog with the file chosen, date and time columns and selection as given.
    std::unique_ptr<frmImprtLiveData> dialog(const QString &date, const QString &time, const QStringList &selected)
    {
        // The dialog is not shown here; its handlers are called in the order a user would press
        // the buttons. An empty date or time leaves that step out, which is how a case gets a
        // missing column.
        auto d = std::make_unique<frmImprtLiveData>(settings, link);
        d->Form_Load();
        // The answer is queued before the click, because the handler asks for the file while it
        // runs. The file comes before the columns, since the lists offer what the chosen file
        // holds.
        dialogs->answerOpen(path);
        d->cmdGetFileName_Click();
        if (!date.isEmpty()) {
            pick(d->lstAvailableFields, date);
            d->cmdDate_Click();
        }
        if (!time.isEmpty()) {
            pick(d->lstAvailableFields, time);
            d->cmdTime_Click();
        }
        // Fields are added one at a time in the caller's order, which is the order expected later
        // in m_Fields.
        for (const QString &s : selected) {
            pick(d->lstAvailableFields, s);
            d->cmdSelect_Click();
        }
        return d;
    }

    QString path;
    clsImprtLiveData settings;
    frmImprtLiveData::WindowLink link;
    QString status = QStringLiteral("Ready");
    bool held = false, reading = false;
    // One entry per opening, holding its start flag: empty means never opened, {false} opened
    // without polling, {true} opened and polling.
    QList<bool> opened;
    int unloads = 0;
};

// A wrong or missing date or time column stops OK with a message and stores nothing. An empty
// field list also gives a message, yet the dialog is accepted and a count of 0 is stored.
TEST_F(ExtWindowsTest, OkValidatesColumnsThenStores)
{
    struct Case {
        const char *what, *date, *time;
        QStringList selected;
        QString message; // empty: none
        bool stored;
    };
    const Case cases[] = {
        {"no time column", "RDate", "", {"Depth"}, "Please select Time and Date data field?", false},
        {"date column not a date", "Load", "RTime", {}, "The field [Load] is not VALID date type", false},
        {"time column not a time", "RDate", "Flow", {}, "The field [Flow] is not VALID time type", false},
        {"no fields", "RDate", "RTime", {}, "No fields are selected", true},
        {"two fields", "RDate", "RTime", {"Flow", "Depth"}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one store. Without this, a FieldsCounts left by an earlier case could
        // pass for one written by this case.
        SettingsStore::DeleteSection(QStringLiteral("KORA2"), QStringLiteral("ImportLive"));
        // Changing the file name also empties the table name and the fields, so the dialog does
        // not begin with the selection of the case before.
        settings.setDBaseName(QString());
        settings.setImport(false);
        auto d = dialog(QString::fromLatin1(c.date), QString::fromLatin1(c.time), c.selected);
        // Drops what was recorded while the dialog was set up, so that messages() below holds only
        // what OK showed.
        dialogs->clear();
        if (!c.message.isEmpty())
            dialogs->answerMsgBox(Dialogs::vbOK);
        d->cmdOK1_Click();
        EXPECT_EQ(dialogs->messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(d->result() == QDialog::Accepted, c.stored);
        EXPECT_EQ(settings.Import(), c.stored);
        // The default "-" marks a key that was never written and cannot be confused with the "0"
        // that the "no fields" case stores.
        EXPECT_EQ(SettingsStore::GetSetting(QStringLiteral("KORA2"), QStringLiteral("ImportLive"), QStringLiteral("FieldsCounts"), QStringLiteral("-")),
                  c.stored ? QString::number(c.selected.size()) : QStringLiteral("-"));
        if (c.stored) {
            // The last case selects Flow before Depth, against the table's order, and must give
            // "Flow/Flow", "Depth/Depth": the order of selection counts, and a new field's caption
            // starts as its column name.
            QStringList names;
            for (const auto &f : settings.m_Fields)
                names << f->Name + QLatin1Char('/') + f->DisplayName;
            QStringList want;
            for (const QString &s : c.selected)
                want << s + QLatin1Char('/') + s;
            EXPECT_EQ(names, want);
        }
    }
}

// OK opens the window only while acquiring, started only when not paused; Off closes it.
TEST_F(ExtWindowsTest, OkOpensTheWindowByStateAndOffClosesIt)
{
    for (const char *state : {"Ready", "Acquiring Paused", "Acquiring Data"}) {
        status = QString::fromLatin1(state);
        // Each round starts with no window open. Otherwise OK would meet the window of the round
        // before, and the list would still hold its entry.
        held = reading = false;
        opened.clear();
        auto d = dialog(QStringLiteral("RDate"), QStringLiteral("RTime"), {QStringLiteral("Depth")});
        d->cmdOK1_Click();
        if (status == QLatin1String("Ready"))
            EXPECT_TRUE(opened.isEmpty());
        else
            EXPECT_EQ(opened, QList<bool>{status == QLatin1String("Acquiring Data")}) << state;
    }
    // This dialog chooses no file: Form_Load takes the settings that the last round stored, so
    // Import is on. That round ran with "Acquiring Data", so a window is held for Off to close.
    auto d = std::make_unique<frmImprtLiveData>(settings, link);
    d->Form_Load();
    EXPECT_TRUE(d->optOn->isChecked());
    d->optOff->setChecked(true);
    d->cmdOK1_Click();
    EXPECT_FALSE(held);
    // The counter runs over the whole test, so 1 also shows that none of the three earlier OKs
    // unloaded anything.
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(settings.Import());
}

// An open window is rebuilt when OK changes what it reads, and keeps polling if it did.
TEST_F(ExtWindowsTest, OkThatChangesTheSourceRebuildsAnOpenWindow)
{
    status = QStringLiteral("Acquiring Data");
    auto d = dialog(QStringLiteral("RDate"), QStringLiteral("RTime"), {QStringLiteral("Depth")});
    d->cmdOK1_Click();
    // The rest of the test means something only with a window that is open and polling, so this is
    // fatal.
    ASSERT_TRUE(held && reading);
    opened.clear();
    // The same choice again: left alone.
    d = std::make_unique<frmImprtLiveData>(settings, link);
    // Loading from the settings brings back file, table, columns and fields, so OK without another
    // step compares equal and must touch neither opened nor unloads.
    d->Form_Load();
    d->cmdOK1_Click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(unloads, 0);
    // One more field: rebuilt and started again.
    d = std::make_unique<frmImprtLiveData>(settings, link);
    d->Form_Load();
    // The available fields are already filled by Form_Load, so Flow can be picked without choosing
    // the file again. The field list grows from Depth to Depth and Flow, which counts as a changed
    // source.
    pick(d->lstAvailableFields, QStringLiteral("Flow"));
    d->cmdSelect_Click();
    d->cmdOK1_Click();
    // A rebuild is one unload and one open. The start flag is true because the window was polling.
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(opened, QList<bool>{true});
}

// Text1 is addressed by index: 0 is the caption, 2 and 3 the minimum and maximum scale, 5 the
// format, 6 and 7 the lower and upper alarm. Both dialogs below edit the same field, so the second
// starts from what the first wrote.
TEST_F(ExtWindowsTest, PropertiesDialogWritesTheFieldOnOk)
{
    auto f = std::make_shared<clsField>();
    f->DisplayName = QStringLiteral("Depth");
    f->LowerAlarmSet = f->UpperAlarmSet = true;
    f->LowerAlarm = 10;
    f->UpperAlarm = 90;
    {
        frmProperties p;
        // The field has to be handed over before Form_Load, which fills the boxes from it.
        p.SetData(f);
        p.Form_Load();
        EXPECT_EQ(p.Text1[6]->text(), QStringLiteral("10"));
        EXPECT_EQ(p.Text1[7]->text(), QStringLiteral("90"));
        // The format box shows a sample number and not the pattern: "#0.000" appears as
        // 123456.123, with three decimals.
        EXPECT_EQ(p.Text1[5]->text(), QStringLiteral("123456.123"));
        // Filling the boxes while loading must not count as an edit by the user.
        EXPECT_FALSE(p.dirty);
        // A pattern typed in is no sample: the format stays.
        p.Text1[5]->setText(QStringLiteral("#0.00"));
        // A caption of blanks only is trimmed, so OK stores an empty DisplayName.
        p.Text1[0]->setText(QStringLiteral("   "));
        p.Command1_Click();
        EXPECT_EQ(p.result(), QDialog::Accepted);
        EXPECT_EQ(f->Format, QStringLiteral("#0.000"));
        EXPECT_TRUE(f->LowerAlarmSet && f->UpperAlarmSet);
        EXPECT_EQ(f->LowerAlarm, 10);
        EXPECT_EQ(f->UpperAlarm, 90);
        EXPECT_EQ(f->DisplayName, QString());
    }
    {
        // Val("abc") is 0, below 5, so the check passes and the conversion fails.
        frmProperties p;
        p.SetData(f);
        p.Form_Load();
        p.Text1[2]->setText(QStringLiteral("abc"));
        p.Text1[3]->setText(QStringLiteral("5"));
        // The box is emptied before an OK that fails. UpperAlarmSet staying true below shows that
        // the failure left the alarm unwritten.
        p.Text1[7]->clear();
        dialogs->answerMsgBox(Dialogs::vbCancel);
        p.Command1_Click();
        // Fatal, because the next line indexes the first message.
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Parameter Properties - Command1_Click"));
        EXPECT_NE(p.result(), QDialog::Accepted);
        EXPECT_EQ(f->Min, 0);
        EXPECT_TRUE(f->UpperAlarmSet);
        // Equal scales are refused before anything is written.
        p.Text1[2]->setText(QStringLiteral("0"));
        p.Text1[3]->setText(QStringLiteral("0"));
        dialogs->answerMsgBox(Dialogs::vbOK);
        // The dialog stays usable after the failed OK. With 0 and 0 the minimum is not below the
        // maximum, so equal scales are refused too.
        p.Command1_Click();
        EXPECT_EQ(dialogs->messages().back(), QStringLiteral("Minimum scale must be less than maximum scale"));
        // Emptying the upper alarm clears it.
        p.Text1[3]->setText(QStringLiteral("100"));
        // The scales are now 0 and 100 and pass. Box 7 is still empty from the first attempt, so
        // the upper alarm is switched off and its limit goes to 0, while box 6 still holds 10 and
        // keeps the lower alarm on.
        p.Command1_Click();
        EXPECT_FALSE(f->UpperAlarmSet);
        EXPECT_EQ(f->UpperAlarm, 0);
        EXPECT_TRUE(f->LowerAlarmSet);
    }
}

// The window: one label set per field after the properties dialog, whichever button closed it.
TEST_F(ExtWindowsTest, WindowKeepsOneLabelSetPerField)
{
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gFontSize = 10;
    // The file name is set before the fields are appended, because changing it empties m_Fields
    // and the table name.
    settings.setDBaseName(path);
    settings.setTableName(QStringLiteral("Readings"));
    settings.setDateField(QStringLiteral("RDate"));
    settings.setTimeField(QStringLiteral("RTime"));
    for (const char *c : {"Depth", "Load", "Flow"}) {
        auto f = std::make_shared<clsField>();
        f->Name = f->DisplayName = QString::fromLatin1(c);
        settings.m_Fields.append(f);
    }
    frmExtGraphForm w(settings);
    w.show();
    w.Form_Load();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("External Data Display"));
    ASSERT_EQ(w.labelSets(), 3);
    for (int answer : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        dialogs->answerModal([answer](QDialog &) { return answer; });
        w.graph().Label_MouseDown(1, 2);
        EXPECT_EQ(w.labelSets(), 3);
    }
    // Qt's y grows downwards, so the larger value means that the later label stands lower.
    EXPECT_GT(w.Label1[2]->y(), w.Label1[1]->y());
    EXPECT_FALSE(w.button(QStringLiteral("Copy"))->isEnabled());
    EXPECT_TRUE(w.button(QStringLiteral("ReadValue"))->isEnabled());
    // Both queued answers must be used up. Without this check the loop would also pass if the
    // click never opened a dialog.
    EXPECT_TRUE(dialogs->allAnswered());
    w.Form_Unload();
}

// A value too wide for its label shows a shorter form of the same number, never a part of its
// digits; no value shows nothing.
TEST_F(ExtWindowsTest, AValueTooWideForItsLabelShowsAShorterFormOfItself)
{
    gPixelDivide = QStringLiteral("15");
    gPixelsLength = QStringLiteral("120");
    gMaximumTime = QStringLiteral("3600");
    gFontSize = 10;
    settings.setDBaseName(path);
    settings.setTableName(QStringLiteral("Readings"));
    settings.setDateField(QStringLiteral("RDate"));
    settings.setTimeField(QStringLiteral("RTime"));
    auto f = std::make_shared<clsField>();
    f->Name = f->DisplayName = QStringLiteral("Depth");
    // Four fixed decimals make the problem worse: 3.4e38 written out has 39 digits before the
    // point and four after it.
    f->Format = QStringLiteral("#0.0000");
    settings.m_Fields.append(f);
    frmExtGraphForm w(settings);
    w.show();
    w.Form_Load();
    ASSERT_EQ(w.labelSets(), 1);
    QLabel *label = w.Label2[0];
    // The values pass through float and lie close to the largest one a float can hold. The
    // negative one needs room for its sign as well.
    for (double v : {double(3.4e38f), -double(3.4e38f)}) {
        // The first argument counts fields from 1, while Label2 counts from 0: field 1 writes to
        // Label2[0].
        w.graph().WriteValuesToLabels(1, v);
        const QString shown = label->text();
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(shown), label->contentsRect().width()) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("00000"))) << shown.toStdString();
        // Either a text starting with '#' or a number within a thousandth of the value will do.
        // "3.4E+38" gives a ratio of about 1 and passes; a cut "33999" gives a ratio near 0 and
        // fails.
        EXPECT_TRUE(shown.startsWith(u'#') || std::fabs(vb::Val(shown) / v - 1) < 1e-3) << shown.toStdString();
    }
    // An ordinary value after the wide ones gets the full format again, so the short form does not
    // stick to the label.
    w.graph().WriteValuesToLabels(1, 12.5);
    EXPECT_EQ(label->text(), QStringLiteral("12.5000"));
    EXPECT_TRUE(dialogs->shown().empty());
    w.Form_Unload();
}

// A data file made by this program keeps its Date and Time as TEXT ("YYYY-MM-DD", "HH:MM:SS"):
// the dialog, used with the mouse, offers them as the date and time columns, OK takes them, and
// the reader watches the file.
TEST_F(ExtWindowsTest, DataFileOfThisProgramCanBeWatched)
{
    const QString file = config->path() + QStringLiteral("/run1.mdb");
    // The parameter tables are used from index 1. Count and name are set before the file is
    // created, because the log table gets its Depth column from them.
    gNumberOfParameters = 1;
    gDisplayParameters[1].name = QStringLiteral("Depth");
    dbase::CreateDataFile(file);
    dbase::OpenLogTable();
    // The clock is fixed before the row is appended, since the row takes its date and time from
    // it. The same moment is expected back from the reader.
    Clock::setNow(vb::DateSerial(2026, 3, 1) + vb::TimeSerial(10, 0, 0));
    gValues[1] = 1234.5f;
    dbase::AppendLogRow();
    dbase::resetGlobals();

    frmImprtLiveData d(settings, link);
    d.Form_Load();
    d.show();
    // The clicks below aim at widget and item rectangles, which are final only after the layout
    // has been done.
    ASSERT_TRUE(WaitLaidOut(d));
    dialogs->answerOpen(file);
    QTest::mouseClick(d.cmdGetFileName, Qt::LeftButton);
    // No step chooses a table, so the dialog itself must have settled on logData.
    EXPECT_EQ(d.cmbAvilableTables->currentText(), QStringLiteral("logData"));
    clickItem(d.lstAvailableFields, QStringLiteral("Date"));
    QTest::mouseClick(d.cmdDate, Qt::LeftButton);
    clickItem(d.lstAvailableFields, QStringLiteral("Time"));
    QTest::mouseClick(d.cmdTime, Qt::LeftButton);
    clickItem(d.lstAvailableFields, QStringLiteral("Depth"));
    QTest::mouseClick(d.cmdSelect, Qt::LeftButton);
    EXPECT_EQ(d.lblDate->text(), QStringLiteral("Date"));
    EXPECT_EQ(d.lblTime->text(), QStringLiteral("Time"));
    QTest::mouseClick(d.cmdOK1, Qt::LeftButton);
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(settings.DateField(), QStringLiteral("Date"));
    EXPECT_EQ(settings.TimeField(), QStringLiteral("Time"));
    ASSERT_EQ(settings.m_Fields.size(), 1);
    EXPECT_EQ(settings.m_Fields[0]->Name, QStringLiteral("Depth"));

    clsImportData reader;
    reader.Initialize(settings.DBaseName(), settings.TableName(), settings.DateField(), settings.TimeField(), &settings.m_Fields);
    // ReadData returns false when it succeeds. The start of 09:00 lies before the row's 10:00, so
    // that row counts as new and must be found.
    ASSERT_FALSE(reader.ReadData(vb::DateSerial(2026, 3, 1), vb::TimeSerial(9, 0, 0)));
    ASSERT_FALSE(reader.oData.EOFs());
    EXPECT_EQ(vb::FormatDate(reader.oData.Time(), QStringLiteral("dd-mmm-yyyy hh:mm:ss")), QStringLiteral("01-Mar-2026 10:00:00"));
    // 1234.5 has an exact binary form, so an equality check is fair here.
    EXPECT_EQ(reader.oData.Number(QStringLiteral("Depth")), 1234.5f);
    EXPECT_TRUE(dialogs->allAnswered());
}

// A logger's table as the user sets it up with the mouse, in English and in Russian: Julian days
// (julianday('now')) in a REAL column and Unix times (strftime('%s', 'now')) in an INTEGER one are
// offered and taken as the date and time columns; a table with no row yet offers its text columns
// as they are declared. OK stores the choice without a message. The dialog is kept as a picture
// in the build folder (windows/<language>/) for a look.
class ExtSetupTest : public ExtWindowsTest, public ::testing::WithParamInterface<const char *> {
protected:
    QString language() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(ExtSetupTest, LoggersTablesCanBeSetUp)
{
    // A named object, so that it lives through both cases and not just for one statement.
    const BuiltTexts texts(language());
    struct Case {
        const char *name, *create, *date, *time;
    };
    const Case cases[] = {
        {"julian", "CREATE TABLE Log (Stamp REAL, Recorded INTEGER, Depth REAL)", "Stamp", "Recorded"},
        {"empty", "CREATE TABLE Fresh (\"Date\" TEXT, \"Time\" TEXT, Depth REAL)", "Date", "Time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = config->path() + QStringLiteral("/%1.mdb").arg(QLatin1String(c.name));
        {
            // The inner scope ends the writer's life before the dialog opens the file.
            TableWriter logger;
            ASSERT_TRUE(logger.started);
            ASSERT_EQ(logger.open(file, false), QStringLiteral("ok"));
            ASSERT_EQ(logger.exec(QString::fromLatin1(c.create)), QStringLiteral("ok"));
            // Only the Log table gets rows: REAL and INTEGER say nothing about dates, so its
            // columns can be recognised only by their values. Fresh stays empty and has to be
            // accepted by its declared columns.
            if (QLatin1String(c.name) == QLatin1String("julian")) {
                // Both columns come from the one bound text, so they name the same moment:
                // "2026-03-01 09:00:00" gives Julian day 2461100.875 and Unix time 1772355600. The
                // second row is one second later.
                for (const char *utc : {"2026-03-01 09:00:00", "2026-03-01 09:00:01"})
                    ASSERT_EQ(logger.exec(QStringLiteral("INSERT INTO Log VALUES (julianday(?1), strftime('%s', ?1), 1.5)"),
                                          {QString::fromLatin1(utc)}),
                              QStringLiteral("ok"));
            }
        }
        // Emptying the name also empties the fields; otherwise the Depth of the first case could
        // still be in the list when the second one counts its fields.
        settings.setDBaseName(QString());
        frmImprtLiveData d(settings, link);
        d.Form_Load();
        d.show();
        ASSERT_TRUE(WaitLaidOut(d));
        dialogs->answerOpen(file);
        QTest::mouseClick(d.cmdGetFileName, Qt::LeftButton);
        // The picture is taken with the file opened and before any column is chosen, so it shows
        // the full list of offered fields.
        EXPECT_TRUE(KeepPicture(d, language(), QStringLiteral("frmImprtLiveData-%1").arg(QLatin1String(c.name))));
        clickItem(d.lstAvailableFields, QString::fromLatin1(c.date));
        QTest::mouseClick(d.cmdDate, Qt::LeftButton);
        clickItem(d.lstAvailableFields, QString::fromLatin1(c.time));
        QTest::mouseClick(d.cmdTime, Qt::LeftButton);
        clickItem(d.lstAvailableFields, QStringLiteral("Depth"));
        QTest::mouseClick(d.cmdSelect, Qt::LeftButton);
        QTest::mouseClick(d.cmdOK1, Qt::LeftButton);
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(settings.DateField(), QString::fromLatin1(c.date));
        EXPECT_EQ(settings.TimeField(), QString::fromLatin1(c.time));
        ASSERT_EQ(settings.m_Fields.size(), 1);
        EXPECT_EQ(settings.m_Fields[0]->Name, QStringLiteral("Depth"));
        dialogs->clear();
    }
    EXPECT_TRUE(dialogs->allAnswered());
}

// Each name runs the whole test once and also selects the folder that the pictures go to.
INSTANTIATE_TEST_SUITE_P(Languages, ExtSetupTest, ::testing::Values("English", "Russian"));
