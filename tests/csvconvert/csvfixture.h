#pragma once
// Shared set-up of the conversion tests: a temp folder, CSV files written from lines, and the
// wizard state filled as the wizard's first two steps fill it.

#include "csvconvert/convertcsv.h"
#include "platform/database.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <ostream>

// Texts in a failed expectation, as they read.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace testing_kora {

class CsvTest : public KoraTest {
protected:
    QString file(const QString &name) const { return dir.filePath(name); }

    // Writes the lines, each ended by CR LF.
    QString writeCsv(const QString &name, const QStringList &lines)
    {
        const QString path = file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString &l : lines)
            f.write((l + QStringLiteral("\r\n")).toUtf8());
        return path;
    }

    // Writes the bytes as they stand.
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A copy of a file of tests/csvconvert/fixtures (or of a folder in it: "locales/x.csv") in the
    // temp folder, under its own name.
    QString copyFixture(const char *name)
    {
        const QString path = file(QString::fromLatin1(name).section(QLatin1Char('/'), -1));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/tests/csvconvert/fixtures/") +
                                    QString::fromLatin1(name),
                                path))
            << name;
        return path;
    }

    // gCSVColumnNames 1..gCSVColumnCount.
    static QStringList names()
    {
        QStringList out;
        for (int k = 1; k <= gCSVColumnCount; ++k)
            out << gCSVColumnNames[k];
        return out;
    }

    // Analyses the file and reads it into the grid, as steps 2 and 3 do.
    void loadCsv(const QString &path)
    {
        gCSVFileName = path;
        ConvertCSVtoMDB::AnalyseHeader();
        ASSERT_TRUE(grid.load());
    }

    // Schema, default graph settings and every page, and the file put in place, as writing to a new
    // file does.
    void writeAll(const QString &mdb)
    {
        gMDBFileName = mdb;
        ConvertCSVtoMDB::CreateMDBSchema();
        ConvertCSVtoMDB::WriteDefaultGraphSettings();
        for (int p = 0; p < grid.pageCount(); ++p) {
            ASSERT_TRUE(ConvertCSVtoMDB::WriteLogDataFromGrid(grid, p));
            ConvertCSVtoMDB::WriteSummaryFromComments(grid, p);
        }
        ConvertCSVtoMDB::FinishDataFile();
    }

    // Rows of a query, each as its values joined by "|".
    static QStringList rows(const QString &path, const QString &sql)
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        QStringList out;
        for (db::Recordset rs = con.query(sql); rs.next();) {
            QStringList v;
            for (int c = 0; c < rs.fieldCount(); ++c)
                v << (rs.value(c).isNull() ? QStringLiteral("NULL") : rs.value(c).toString());
            out << v.join(QLatin1Char('|'));
        }
        return out;
    }

    static QStringList columns(const QString &path, const QString &table)
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        return con.columnNames(table);
    }

    QTemporaryDir dir;
    ConvertCSVtoMDB::CsvGrid grid;
};

} // namespace testing_kora
