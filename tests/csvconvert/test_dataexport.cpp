// Export of readings and summary rows to CSV and XML, and the export window.

#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvfixture.h"
#include "datafile/dbase.h"
#include "platform/vb.h"

#include <QLabel>
#include <QListWidget>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QXmlStreamReader>

using namespace testing_kora;

namespace {

// Splits RFC 4180 text into records of fields.
std::vector<QStringList> readCsv(const QString &text)
{
    // A record is stored at a CR LF outside quotes and nowhere else, so a line break inside a
    // quoted field stays in that field's text. Commas follow the same rule. An empty text gives no
    // records and no failure.
    std::vector<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    // True from the first character after a record's end until the next one. If it is still set
    // after the loop, the last record had no CR LF: that record is dropped from the result and the
    // test fails at the bottom of the function.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        any = true;
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes two quote marks stand for one. In "a ""b""" the first mark opens
                // the field, each doubled pair adds a single mark and skips its second half, and
                // the last mark closes it, giving a "b".
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            fields << field;
            records.push_back(fields);
            fields.clear();
            field.clear();
            any = false;
            ++i;
        } else {
            // A CR or LF on its own outside quotes also lands here and becomes part of the field.
            // An export with the wrong line ends therefore shows up as a wrong field or a missing
            // record instead of being quietly accepted.
            field += c;
        }
    }
    if (any)
        ADD_FAILURE() << "text does not end with CR LF";
    return records;
}

// Gives each test its own data.mdb with empty tables for readings, graph settings and summary
// rows. The helpers open a connection for the length of one call, so a test can fill the file with
// exec, export it and compare the output without holding a connection in between.
class ExportTest : public CsvTest {
protected:
    void SetUp() override
    {
        CsvTest::SetUp();
        mdb = file(QStringLiteral("data.mdb"));
        db::Connection con;
        con.open(mdb, db::OpenMode::Create);
        // "Hook Load" has a space on purpose of use in the XML tests: such a name cannot be an XML
        // attribute name as it stands. The tests insert into SummaryReport without naming columns,
        // so its order Date, Time, WOB, Comments must stay as it is.
        con.exec(QStringLiteral(
            "CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, \"Hook Load\" REAL, "
            "\"WOB\" REAL);"
            "CREATE TABLE GraphSettings (\"ParameterName\" TEXT);"
            "CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"WOB\" REAL, \"Comments\" TEXT);"));
    }
    // The values are bound to the question marks of the statement in order, so a text with quotes,
    // commas or line breaks can be stored without being escaped in the SQL.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadWrite);
        con.execute(sql, values);
    }
    // The file is opened without QIODevice::Text, so CR LF reaches the comparison unchanged. A
    // file that cannot be opened fails the test but does not end it: the result is then an empty
    // string.
    QString read(const QString &path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // The mode picks the query, and with it the table that is read; the columns are written in the
    // order of cols. The data file is opened read-only, so a test also shows that an export needs
    // no write access through its connection.
    bool exportCsv(const QString &mode, const QStringList &cols, const QString &out)
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        return DataExport::WriteCsv(con, DataExport::QueryOf(mode), cols, out);
    }
    QString mdb;
};

TEST_F(ExportTest, AnEmptyTableGivesTheHeaderOnly)
{
    // No rows is a successful export, not a failure: WriteCsv returns true and the header line
    // still ends with CR LF.
    const QString out = file(QStringLiteral("o.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeMdbToCsv, {"Date", "Hook Load"}, out));
    EXPECT_EQ(read(out), QStringLiteral("Date,Hook Load\r\n"));
}

TEST_F(ExportTest, RowsSortedByDateThenTimeInTheChosenColumnOrder)
{
    // The rows go in latest first, so the expected text can come out right only by sorting. Stored
    // dates such as 2024-03-05 are written as 05-Mar-2024, a missing WOB as the word Null, and the
    // columns follow the list given to the export, not the table.
    exec(QStringLiteral("INSERT INTO logData (Date, Time, \"Hook Load\", WOB) VALUES "
                        "('2024-03-06','01:00:00',3,NULL), ('2024-03-05','23:00:00',2.5,1), ('2024-03-05','10:00:00',1E+20,-0.5)"));
    const QString out = file(QStringLiteral("o.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeMdbToCsv, {"Time", "Date", "WOB", "Hook Load"}, out));
    EXPECT_EQ(read(out), QStringLiteral("Time,Date,WOB,Hook Load\r\n"
                                        "10:00:00,05-Mar-2024,-0.5,1E+20\r\n"
                                        "23:00:00,05-Mar-2024,1,2.5\r\n"
                                        "01:00:00,06-Mar-2024,Null,3\r\n"));
}

TEST_F(ExportTest, ACommentWithCommaAndLineBreakRoundTrips)
{
    // This text holds the three things that force quoting in CSV: a comma, quote marks and a CR
    // LF. Its row is stored first but has the later time, so it is expected last, as records[2].
    const QString comment = QStringLiteral("pulled out, \"tight\"\r\nthen ran in");
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','10:00:00',4.25,?)"), {comment});
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','09:00:00',1,'plain')"));
    const QString out = file(QStringLiteral("s.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeSummaryToCsv, {"Date", "Time", "WOB", "Comments"}, out));
    // The output is parsed instead of compared as text, so the test demands that the fields read
    // back and not one exact form of quoting. Were the comment's line break left unquoted, there
    // would be four records instead of three.
    const std::vector<QStringList> records = readCsv(read(out));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (QStringList{"Date", "Time", "WOB", "Comments"}));
    EXPECT_EQ(records[1], (QStringList{"05-Mar-2024", "09:00:00", "1", "plain"}));
    EXPECT_EQ(records[2], (QStringList{"05-Mar-2024", "10:00:00", "4.25", comment}));
}

TEST_F(ExportTest, XmlHoldsEveryColumnAndRowAndReadsBack)
{
    exec(QStringLiteral("INSERT INTO logData (Date, Time, \"Hook Load\", WOB) VALUES "
                        "('2024-03-06','01:00:00',3,NULL), ('2024-03-05','23:00:00',2.5,1)"));
    const QString out = file(QStringLiteral("o.xml"));
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        ASSERT_TRUE(DataExport::WriteXml(con, QStringLiteral("logData"), out));
    }
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    // The two lists run in parallel, one entry for each column: schema has the column's own name,
    // attributeOf the name of the attribute that carries its value in a row.
    QStringList schema;
    QStringList attributeOf;
    std::vector<QMap<QString, QString>> data;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("AttributeType")) {
            // A column whose name cannot serve as an attribute name has its real name in the
            // rowset namespace's name attribute. Where that is absent, the plain name is the
            // column's name. This is why the Hook Load value is looked up below through
            // attributeOf[3] and not by its own name.
            const QString rsName = xml.attributes().value(QStringLiteral("urn:schemas-microsoft-com:rowset"), QStringLiteral("name")).toString();
            const QString name = xml.attributes().value(QStringLiteral("name")).toString();
            schema << (rsName.isEmpty() ? name : rsName);
            attributeOf << name;
        } else if (xml.name() == QLatin1String("row") && xml.namespaceUri() == QLatin1String("#RowsetSchema")) {
            QMap<QString, QString> row;
            for (const QXmlStreamAttribute &a : xml.attributes())
                row[a.name().toString()] = a.value().toString();
            data.push_back(row);
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(schema, (QStringList{"ID", "Date", "Time", "Hook Load", "WOB"}));
    ASSERT_EQ(data.size(), 2u);
    // Stored order, Null left out.
    EXPECT_EQ(data[0].value(QStringLiteral("Date")), QStringLiteral("2024-03-06T00:00:00"));
    // A time without a date is written on 1899-12-30, day zero of the OLE date type, just as a
    // date without a time is written at midnight.
    EXPECT_EQ(data[0].value(QStringLiteral("Time")), QStringLiteral("1899-12-30T01:00:00"));
    EXPECT_EQ(data[0].value(attributeOf[3]), QStringLiteral("3"));
    EXPECT_FALSE(data[0].contains(QStringLiteral("WOB")));
    EXPECT_EQ(data[1].value(QStringLiteral("WOB")), QStringLiteral("1"));
    EXPECT_EQ(data[1].value(QStringLiteral("ID")), QStringLiteral("2"));
}

// -999.25, the NULL value of another program's file, is no value in the export as Null is: the
// CSV says Null, the XML leaves the attribute out; -999.2 and -999.25 as text are what they are.
TEST_F(ExportTest, AStoredNullValueIsExportedAsNoValue)
{
    // The two rows put -999.25 in a different column each and set -999.2 close beside it. A match
    // on rounded or shortened numbers would turn that neighbour into Null as well.
    exec(QStringLiteral("INSERT INTO logData (Date, Time, \"Hook Load\", WOB) VALUES "
                        "('2024-03-05','10:00:00',-999.25,10), ('2024-03-05','10:00:01',-999.2,-999.25)"));
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','10:00:00',-999.25,'c')"));
    const QString out = file(QStringLiteral("n.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeMdbToCsv, {"Time", "Hook Load", "WOB"}, out));
    EXPECT_EQ(read(out), QStringLiteral("Time,Hook Load,WOB\r\n10:00:00,Null,10\r\n10:00:01,-999.2,Null\r\n"));
    const QString summary = file(QStringLiteral("s.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeSummaryToCsv, {"Time", "WOB"}, summary));
    EXPECT_EQ(read(summary), QStringLiteral("Time,WOB\r\n10:00:00,Null\r\n"));
    const QString xmlOut = file(QStringLiteral("n.xml"));
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        ASSERT_TRUE(DataExport::WriteXml(con, QStringLiteral("logData"), xmlOut));
    }
    // The raw text is searched, so -999.25 may not turn up anywhere in the file. The search for
    // -999.2 includes the surrounding quote marks: without them it would also match the start of
    // -999.25. WOB="10" shows that the first row is written although its Hook Load is left out.
    const QString xml = read(xmlOut);
    EXPECT_FALSE(xml.contains(QStringLiteral("-999.25"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("\"-999.2\""))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("WOB=\"10\""))) << xml.toStdString();
}

TEST_F(ExportTest, ACancelledExportLeavesNoFile)
{
    // The recursive query counts from 1 to 5000 and stores each number as WOB. The refusal can
    // come only through the progress callback, so the test relies on the export calling it at
    // least once while it works through these rows.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO logData (Date, Time, WOB) SELECT '2024-03-05', '10:00:00', i FROM n"));
    const QString out = file(QStringLiteral("c.csv"));
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    EXPECT_FALSE(DataExport::WriteCsv(con, DataExport::QueryOf(DataExport::kModeMdbToCsv), {"WOB"}, out,
                                      [](qint64, qint64) { return false; }));
    EXPECT_FALSE(QFile::exists(out));
}

// A reading is a single widened to double when stored; the export writes the digits it was
// read with, in the export's own text forms. Values no single holds keep their 15 digits.
TEST_F(ExportTest, NumbersAreWrittenAsRecorded)
{
    // The float literals reproduce the widening: 343.1f held as a double is about 343.100006, and
    // the export must still say 343.1. 12.346 has no exact single, so it takes the 15-digit path.
    // 1e-50 is below the range of a single and would become 0 if it were narrowed. 16777216 is 2
    // to the power 24 and is expected without an exponent.
    const struct {
        double stored;
        const char *text;
    } cases[] = {
        {double(343.1f), "343.1"},
        {double(0.1f), "0.1"},
        {double(-2.5f), "-2.5"},
        {double(0.3333333f), "0.3333333"},
        {double(1e20f), "1E+20"},
        {double(1.1574074e-05f), "1.1574074E-05"},
        {double(16777216.0f), "16777216"},
        {0.0, "0"},
        {12.346, "12.346"},                      // a summary value rounded to three decimals
        {3.14159265358979, "3.14159265358979"}, // a converted CSV's double
        {1e-50, "1E-50"},
    };
    QStringList want;
    // Gives the cases the times 10:00:00, 10:00:01 and so on up to 10:00:10. The CSV exports sort
    // by date and time, so distinct rising times keep the rows in the order of want.
    int second = 0;
    for (const auto &c : cases) {
        const QString time = vb::TimeText(vb::TimeSerial(10, 0, second++));
        exec(QStringLiteral("INSERT INTO logData (Date, Time, \"Hook Load\") VALUES ('2024-03-05', ?, ?)"), {time, c.stored});
        // A summary row added in the editor holds the reading as it is stored.
        exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05', ?, ?, 'note')"), {time, c.stored});
        want << QString::fromLatin1(c.text);
    }

    // With a single column a line of the file is one number, so the whole output can be compared
    // with the wanted texts joined by CR LF.
    const QString csv = file(QStringLiteral("n.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeMdbToCsv, {"Hook Load"}, csv));
    EXPECT_EQ(read(csv), QStringLiteral("Hook Load\r\n") + want.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    const QString summary = file(QStringLiteral("s.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeSummaryToCsv, {"WOB"}, summary));
    EXPECT_EQ(read(summary), QStringLiteral("WOB\r\n") + want.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    const QString out = file(QStringLiteral("n.xml"));
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadOnly);
        ASSERT_TRUE(DataExport::WriteXml(con, QStringLiteral("logData"), out));
    }
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    // Filled from the schema part and then used for the rows, so this loop counts on the schema
    // coming before the data. The check after the loop that it is not empty tells a missing column
    // apart from wrong values.
    QString attribute;
    QStringList got;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("AttributeType") &&
            a.value(QStringLiteral("urn:schemas-microsoft-com:rowset"), QStringLiteral("name")) == QLatin1String("Hook Load"))
            attribute = a.value(QStringLiteral("name")).toString();
        else if (xml.name() == QLatin1String("row") && xml.namespaceUri() == QLatin1String("#RowsetSchema"))
            got << a.value(attribute).toString();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_FALSE(attribute.isEmpty());
    EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------- the window

class ExportWindowTest : public ExportTest {
protected:
    static QStringList items(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
};

TEST_F(ExportWindowTest, WithoutADataFileTheListsAreEmptyAndOkAsksForFields)
{
    // The mode is set before the window is made, because the title and the lists are checked
    // straight after construction. The other window tests keep to the same order, for the data
    // file's name too.
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport w;
    EXPECT_EQ(w.List1->count(), 0);
    EXPECT_EQ(w.List2->count(), 0);
    EXPECT_TRUE(w.Label1->text().isEmpty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Export MDB to CSV"));
    // Answers are queued before the click that raises the box, since the handler does not return
    // until its box has been answered. With several boxes in one click, the answers must be queued
    // in the order the boxes come.
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("No parameters to export")});
}

// The added parameters are drawn but not recorded: the readings' export windows name those they
// leave out; the summary report's, and one with no added parameter, say nothing of them.
TEST_F(ExportWindowTest, TheReadingsExportsNameTheAddedParametersTheyLeaveOut)
{
    gNumberOfFormulae = 2;
    // The entries count from 1, so the bounds 0 to 2 leave entry 0 unused for two parameters.
    gFormulaParameters.ReDim(0, 2);
    gFormulaParameters[1].name = QStringLiteral("Additional Parameter 1");
    gFormulaParameters[2].name = QStringLiteral("ROP x2");
    const QString said = QStringLiteral("Not in the data file, so not exported: the added parameters Additional Parameter 1, ROP x2. They "
                                        "are drawn in the graphs but not recorded; playback works them out again from their formulas.");
    const struct {
        const QString *mode;
        bool shown;
    } rows[] = {{&DataExport::kModeMdbToCsv, true}, {&DataExport::kModeMdbToXml, true}, {&DataExport::kModeMdbToLas, true},
                {&DataExport::kModeSummaryToCsv, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode->toStdString());
        gExportMode = *row.mode;
        frmExport w;
        // The window is not shown in this test, so isVisible would be false in every mode.
        // isVisibleTo asks whether the label would appear if the window did.
        EXPECT_EQ(w.lblNotRecorded->isVisibleTo(&w), row.shown);
        if (row.shown) {
            EXPECT_EQ(w.lblNotRecorded->text(), said);
        }
    }
    // The two names are still in gFormulaParameters here; the count alone makes the window treat
    // them as absent. Setting it back to 0 also clears it after the cases above.
    gNumberOfFormulae = 0;
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport none;
    EXPECT_FALSE(none.lblNotRecorded->isVisibleTo(&none));
}

TEST_F(ExportWindowTest, FieldButtonsMoveNamesBetweenTheLists)
{
    gDataFileName = mdb;
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport w;
    EXPECT_EQ(items(w.List1), (QStringList{"ID", "Date", "Time", "Hook Load", "WOB"}));
    // Row 1 is Date, since the rows count from 0 and ID comes first.
    w.List1->setCurrentRow(1);
    w.Command1_Click();
    EXPECT_EQ(items(w.List2), QStringList{"Date"});
    // After the file is opened again, ">" on a name List2 holds does nothing, ">>" adds it again.
    dialogs->answerOpen(mdb);
    // Opening the file fills List1 again but leaves List2 as it was, so Date is now in both lists.
    // That is the state the next two buttons are tested in.
    w.Command5_Click();
    w.List1->setCurrentRow(1);
    w.Command1_Click();
    EXPECT_EQ(items(w.List2), QStringList{"Date"});
    w.Command2_Click();
    EXPECT_EQ(items(w.List2), (QStringList{"Date", "ID", "Date", "Time", "Hook Load", "WOB"}));
    EXPECT_EQ(w.List1->count(), 0);
    w.Command4_Click();
    EXPECT_EQ(w.List2->count(), 0);
    // Six names for a table of five columns: Date was in List2 twice, and "<<" moves both back
    // without merging them.
    EXPECT_EQ(w.List1->count(), 6);
}

TEST_F(ExportWindowTest, OverwriteAnsweredNoWritesNothingAndCloses)
{
    exec(QStringLiteral("INSERT INTO logData (Date, Time, WOB) VALUES ('2024-03-05','10:00:00',1)"));
    const QString out = writeCsv(QStringLiteral("old.csv"), {QStringLiteral("keep me")});
    gDataFileName = mdb;
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport w;
    w.Command2_Click();
    dialogs->answerSave(out);
    w.Command6_Click();
    EXPECT_EQ(w.Label4->text(), out);
    dialogs->answerMsgBox(Dialogs::vbNo);
    w.cmdOK_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("File Exists, overwrite?")});
    EXPECT_EQ(read(out), QStringLiteral("keep me\r\n"));
    // Accepted means here that the window has closed, not that a file was written. The single
    // message and the unchanged text above show that the export did not run.
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

// The file chosen for the output stays as it was until the new one is whole: a failed or
// cancelled export leaves it, a finished one replaces it.
TEST_F(ExportWindowTest, AnExistingOutputFileIsReplacedOnlyByAWholeExport)
{
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO logData (Date, Time, WOB) SELECT '2024-03-05', '10:00:00', i FROM n"));
    // A data file without the column WOB, and a file that is no data file at all.
    const QString other = file(QStringLiteral("other.mdb"));
    {
        // This file lacks WOB and Hook Load. It is opened after the fields have been chosen from
        // the full data file, so List2 still names columns that the export's query can no longer
        // find.
        db::Connection con;
        con.open(other, db::OpenMode::Create);
        con.exec(QStringLiteral("CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY, \"Date\" TEXT, \"Time\" TEXT)"));
    }
    const QString junk = writeCsv(QStringLiteral("junk.mdb"), {QStringLiteral("no database here")});

    enum class Fault { None, MissingColumn, NoDataFile, Cancel };
    const struct {
        const char *what;
        QString mode;
        Fault fault;
    } cases[] = {
        {"CSV, a chosen column the data file opened later lacks", DataExport::kModeMdbToCsv, Fault::MissingColumn},
        {"CSV, the data file opened later cannot be read", DataExport::kModeMdbToCsv, Fault::NoDataFile},
        {"XML, the data file opened later cannot be read", DataExport::kModeMdbToXml, Fault::NoDataFile},
        {"CSV, cancelled", DataExport::kModeMdbToCsv, Fault::Cancel},
        {"XML, cancelled", DataExport::kModeMdbToXml, Fault::Cancel},
        {"CSV, finished", DataExport::kModeMdbToCsv, Fault::None},
        {"XML, finished", DataExport::kModeMdbToXml, Fault::None},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = writeCsv(QStringLiteral("old%1.txt").arg(++n), {QStringLiteral("keep me")});
        dialogs->clear();
        gDataFileName = mdb;
        gExportMode = c.mode;
        frmExport w;
        // The order matters: the fields are moved to List2 while the good data file is open, and
        // the faulty one is opened afterwards. The XML export needs no choice, as that mode lists
        // every column already.
        if (c.mode == DataExport::kModeMdbToCsv)
            w.Command2_Click();
        if (c.fault == Fault::MissingColumn) {
            dialogs->answerOpen(other);
            w.Command5_Click();
        } else if (c.fault == Fault::NoDataFile) {
            dialogs->answerOpen(junk);
            dialogs->answerMsgBox(Dialogs::vbCancel); // the opening's error box
            w.Command5_Click();
        }
        dialogs->answerSave(out);
        w.Command6_Click();
        dialogs->answerMsgBox(Dialogs::vbYes); // File Exists, overwrite?
        if (c.fault == Fault::MissingColumn || c.fault == Fault::NoDataFile)
            dialogs->answerMsgBox(Dialogs::vbCancel); // the export's error box
        // Cancel is pressed once the export's progress box is there.
        QTimer cancel;
        // The timer can fire only while events are handled, so this works because the export lets
        // events through as it runs. Until a child named ProgressBox exists a tick does nothing;
        // renaming that box would let the export finish and fail the two cancel cases.
        QObject::connect(&cancel, &QTimer::timeout, &w, [&w] {
            if (auto *box = w.findChild<QProgressDialog *>(QStringLiteral("ProgressBox")))
                box->cancel();
        });
        if (c.fault == Fault::Cancel)
            cancel.start(0);
        if (c.fault == Fault::None)
            dialogs->answerMsgBox(Dialogs::vbOK); // the export is done
        w.cmdOK_Click();
        cancel.stop();
        // Checks that the boxes really came: an answer left over would mean that the overwrite
        // question, the error box or the closing message was not shown. A cancelled export has no
        // box of its own after the question, so none is queued for it.
        EXPECT_TRUE(dialogs->allAnswered());
        if (c.fault == Fault::None)
            EXPECT_EQ(dialogs->messages().last(), QStringLiteral("5000 rows were written to ") + out);
        else
            EXPECT_FALSE(dialogs->messages().join(u'|').contains(QStringLiteral("rows were written")));
        if (c.fault == Fault::None) {
            EXPECT_EQ(w.result(), QDialog::Accepted);
            // 5000 is the WOB of the last stored row, so finding it shows that the export ran to
            // its end. The rows share one date and time, so the CSV can end in 5000 only if rows
            // with equal times stay in stored order.
            const QString written = read(out);
            EXPECT_TRUE(c.mode == DataExport::kModeMdbToXml ? written.contains(QStringLiteral("WOB=\"5000\""))
                                                            : written.endsWith(QStringLiteral(",5000\r\n")));
        } else {
            EXPECT_NE(w.result(), QDialog::Accepted);
            EXPECT_EQ(read(out), QStringLiteral("keep me\r\n"));
        }
        // Hidden files are listed too, so a temporary file with a leading dot would be found as
        // well. The filter keeps the names that contain this case's own old1, old2 and so on,
        // which leaves out the data files in the same directory.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("old%1").arg(n)),
                  QStringList{QStringLiteral("old%1.txt").arg(n)})
            << "no temporary file left beside it";
    }
}

TEST_F(ExportWindowTest, XmlModeTakesEveryColumn)
{
    exec(QStringLiteral("INSERT INTO logData (Date, Time, WOB) VALUES ('2024-03-05','10:00:00',1)"));
    // Only gRecordFile is set here, not gDataFileName as in the other tests, and the window is
    // still expected to list this file's columns.
    gRecordFile = mdb;
    gExportMode = DataExport::kModeMdbToXml;
    frmExport w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Export MDB to XML"));
    EXPECT_EQ(items(w.List2), (QStringList{"ID", "Date", "Time", "Hook Load", "WOB"}));
    for (QPushButton *b : {w.Command1, w.Command2, w.Command3, w.Command4})
        EXPECT_FALSE(b->isEnabled());
    const QString out = file(QStringLiteral("w.xml"));
    dialogs->answerSave(out);
    w.Command6_Click();
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(read(out).contains(QStringLiteral("WOB=\"1\"")));
    // One row takes the singular "row was"; the 5000-row case in the replacement test expects
    // "rows were".
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("1 row was written to ") + out});
}

TEST_F(ExportWindowTest, SummaryExportWritesTheChosenSummaryColumns)
{
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','10:00:00',2,'Trip')"));
    gDataFileName = mdb;
    gExportMode = DataExport::kModeSummaryToCsv;
    frmExport w;
    // The names come from SummaryReport in this mode, so there is no ID and Comments is offered.
    EXPECT_EQ(items(w.List1), (QStringList{"Date", "Time", "WOB", "Comments"}));
    w.Command2_Click();
    const QString out = file(QStringLiteral("sum.csv"));
    dialogs->answerSave(out);
    w.Command6_Click();
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(read(out), QStringLiteral("Date,Time,WOB,Comments\r\n05-Mar-2024,10:00:00,2,Trip\r\n"));
}

// A name typed without an extension in the export's Browse is written with the filter's, so the
// wizard's Browse (*.csv) lists it; the XML export likewise.
TEST_F(ExportWindowTest, ANameTypedWithoutAnExtensionIsWrittenWithTheFiltersOne)
{
    exec(QStringLiteral("INSERT INTO logData (Date, Time, WOB) VALUES ('2024-03-05','10:00:00',1)"));
    const struct {
        QString mode;
        const char *written;
    } cases[] = {{DataExport::kModeMdbToCsv, "run1export.csv"}, {DataExport::kModeMdbToXml, "run1export.xml"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        gDataFileName = mdb;
        gExportMode = c.mode;
        frmExport w;
        w.Command2_Click();
        dialogs->answerSave(file(QStringLiteral("run1export")));
        w.Command6_Click();
        // The extension is there as soon as Browse returns, before OK is pressed, so the user sees
        // the real name of the output in the label. The last check of the loop makes sure that no
        // second file appears under the bare name.
        EXPECT_EQ(w.Label4->text(), file(QString::fromLatin1(c.written)));
        dialogs->answerMsgBox(Dialogs::vbOK);
        w.cmdOK_Click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_TRUE(QFileInfo::exists(file(QString::fromLatin1(c.written))));
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("run1export"))));
    }
}

// The LAS choice: the depth parameter and step beside the fields; a step that is no number says
// so and keeps the window open, with nothing written.
TEST_F(ExportWindowTest, LasModeWritesTheChosenFieldsByDepth)
{
    exec(QStringLiteral("INSERT INTO logData (Date, Time, \"Hook Load\", WOB) VALUES ('2024-03-05','10:00:00',10,1),"
                        "('2024-03-05','10:00:01',10.25,2),('2024-03-05','10:00:02',10.1,3)"));
    gDataFileName = mdb;
    gExportMode = DataExport::kModeMdbToLas;
    frmExport w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Export MDB to LAS"));
    ASSERT_EQ(w.cboDepth->count(), 3);
    EXPECT_EQ(w.cboDepth->itemText(1), QStringLiteral("Hook Load"));
    w.Command2_Click();
    w.cboDepth->setCurrentIndex(1);
    // With a comma as the decimal mark the text does not count as a number, and the message
    // repeats it as typed.
    w.txtStep->setText(QStringLiteral("0,1"));
    const QString out = file(QStringLiteral("w.las"));
    dialogs->answerSave(out);
    w.Command6_Click();
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.cmdOK_Click();
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("The depth step must be a number above 0: 0,1")});
    // The same window goes on after the refusal: the fields, the depth parameter and the output
    // file chosen before are kept, so only the step is corrected before OK is pressed again.
    w.txtStep->setText(QStringLiteral("0.1"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // With a step of 0.1, going from 10 to 10.25 passes the depths 10.1 and 10.2 but not 10.3, and
    // both get the WOB of that reading, 2. The third reading, at 10.1, is above the depth already
    // reached, so it adds no line and its WOB of 3 appears nowhere.
    const QString las = read(out);
    // 10 is where the hole stood; 10.25 drilled 10.1 and 10.2 a second after it; the unit, not
    // recorded, is taken as metres and said so.
    EXPECT_TRUE(las.contains(QStringLiteral("~ASCII DEPT TIME WOB\r\n10.1 1 2\r\n10.2 1 2\r\n"))) << las.toStdString();
    EXPECT_TRUE(las.endsWith(QStringLiteral("10.2 1 2\r\n"))) << las.toStdString();
    EXPECT_TRUE(las.contains(QStringLiteral("unit \"\" names neither metres nor feet"))) << las.toStdString();
}

} // namespace
