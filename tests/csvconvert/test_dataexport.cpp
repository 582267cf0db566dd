// Export of readings and summary rows to CSV and XML, and the export window.

#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvfixture.h"
#include "datafile/dbase.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QXmlStreamReader>

using namespace testing_kora;

namespace {

// Splits RFC 4180 text into records of fields.
std::vector<QStringList> readCsv(const QString &text)
{
    std::vector<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        any = true;
        if (quoted) {
            if (c == QLatin1Char('"')) {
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
            field += c;
        }
    }
    if (any)
        ADD_FAILURE() << "text does not end with CR LF";
    return records;
}

class ExportTest : public CsvTest {
protected:
    void SetUp() override
    {
        CsvTest::SetUp();
        mdb = file(QStringLiteral("data.mdb"));
        db::Connection con;
        con.open(mdb, db::OpenMode::Create);
        con.exec(QStringLiteral(
            "CREATE TABLE logData (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, \"Hook Load\" REAL, "
            "\"WOB\" REAL);"
            "CREATE TABLE GraphSettings (\"ParameterName\" TEXT);"
            "CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"WOB\" REAL, \"Comments\" TEXT);"));
    }
    void exec(const QString &sql, const QVariantList &values = {})
    {
        db::Connection con;
        con.open(mdb, db::OpenMode::ReadWrite);
        con.execute(sql, values);
    }
    QString read(const QString &path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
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
    const QString out = file(QStringLiteral("o.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeMdbToCsv, {"Date", "Hook Load"}, out));
    EXPECT_EQ(read(out), QStringLiteral("Date,Hook Load\r\n"));
}

TEST_F(ExportTest, RowsSortedByDateThenTimeInTheChosenColumnOrder)
{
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
    const QString comment = QStringLiteral("pulled out, \"tight\"\r\nthen ran in");
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','10:00:00',4.25,?)"), {comment});
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','09:00:00',1,'plain')"));
    const QString out = file(QStringLiteral("s.csv"));
    ASSERT_TRUE(exportCsv(DataExport::kModeSummaryToCsv, {"Date", "Time", "WOB", "Comments"}, out));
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
    QStringList schema;
    QStringList attributeOf;
    std::vector<QMap<QString, QString>> data;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("AttributeType")) {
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
    EXPECT_EQ(data[0].value(QStringLiteral("Time")), QStringLiteral("1899-12-30T01:00:00"));
    EXPECT_EQ(data[0].value(attributeOf[3]), QStringLiteral("3"));
    EXPECT_FALSE(data[0].contains(QStringLiteral("WOB")));
    EXPECT_EQ(data[1].value(QStringLiteral("WOB")), QStringLiteral("1"));
    EXPECT_EQ(data[1].value(QStringLiteral("ID")), QStringLiteral("2"));
}

TEST_F(ExportTest, ACancelledExportLeavesNoFile)
{
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO logData (Date, Time, WOB) SELECT '2024-03-05', '10:00:00', i FROM n"));
    const QString out = file(QStringLiteral("c.csv"));
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    EXPECT_FALSE(DataExport::WriteCsv(con, DataExport::QueryOf(DataExport::kModeMdbToCsv), {"WOB"}, out,
                                      [](qint64, qint64) { return false; }));
    EXPECT_FALSE(QFile::exists(out));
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
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport w;
    EXPECT_EQ(w.List1->count(), 0);
    EXPECT_EQ(w.List2->count(), 0);
    EXPECT_TRUE(w.Label1->text().isEmpty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Export MDB to CSV"));
    dialogs->answerMsgBox(Dialogs::vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("No parameters to export")});
}

TEST_F(ExportWindowTest, FieldButtonsMoveNamesBetweenTheLists)
{
    gDataFileName = mdb;
    gExportMode = DataExport::kModeMdbToCsv;
    frmExport w;
    EXPECT_EQ(items(w.List1), (QStringList{"ID", "Date", "Time", "Hook Load", "WOB"}));
    w.List1->setCurrentRow(1);
    w.Command1_Click();
    EXPECT_EQ(items(w.List2), QStringList{"Date"});
    // After the file is opened again, ">" on a name List2 holds does nothing, ">>" adds it again.
    dialogs->answerOpen(mdb);
    w.Command5_Click();
    w.List1->setCurrentRow(1);
    w.Command1_Click();
    EXPECT_EQ(items(w.List2), QStringList{"Date"});
    w.Command2_Click();
    EXPECT_EQ(items(w.List2), (QStringList{"Date", "ID", "Date", "Time", "Hook Load", "WOB"}));
    EXPECT_EQ(w.List1->count(), 0);
    w.Command4_Click();
    EXPECT_EQ(w.List2->count(), 0);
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
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST_F(ExportWindowTest, XmlModeTakesEveryColumn)
{
    exec(QStringLiteral("INSERT INTO logData (Date, Time, WOB) VALUES ('2024-03-05','10:00:00',1)"));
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
    w.cmdOK_Click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(read(out).contains(QStringLiteral("WOB=\"1\"")));
}

TEST_F(ExportWindowTest, SummaryExportWritesTheChosenSummaryColumns)
{
    exec(QStringLiteral("INSERT INTO SummaryReport VALUES ('2024-03-05','10:00:00',2,'Trip')"));
    gDataFileName = mdb;
    gExportMode = DataExport::kModeSummaryToCsv;
    frmExport w;
    EXPECT_EQ(items(w.List1), (QStringList{"Date", "Time", "WOB", "Comments"}));
    w.Command2_Click();
    const QString out = file(QStringLiteral("sum.csv"));
    dialogs->answerSave(out);
    w.Command6_Click();
    w.cmdOK_Click();
    EXPECT_EQ(read(out), QStringLiteral("Date,Time,WOB,Comments\r\n05-Mar-2024,10:00:00,2,Trip\r\n"));
}

} // namespace
