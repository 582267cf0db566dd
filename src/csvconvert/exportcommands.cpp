#include "exportcommands.h"

#include "dataexport.h"
#include "datafile/filedamage.h"
#include "laswriter.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QFileInfo>
#include <functional>

namespace ExportCommands {

namespace {

// SQLite's result code for a file that is no database (SQLITE_NOTADB).
constexpr int kNotADatabase = 26;

// Opens the data file and runs the export on it; any failure becomes the one line.
bool withDataFile(const QString &dataFile, const QString &outFile, bool force, QString &error,
                  const std::function<void(db::Connection &)> &write)
{
    if (!QFileInfo(dataFile).isFile()) {
        error = getmsg(QStringLiteral("File not found: %1"), 27003).arg(dataFile);
        return false;
    }
    // A link counts as there even when what it names is not.
    if (!force && (QFileInfo::exists(outFile) || QFileInfo(outFile).isSymLink())) {
        error = getmsg(QStringLiteral("The output file exists already: %1 (--force replaces it)"), 28302).arg(outFile);
        return false;
    }
    try {
        db::Connection con;
        // A file SQLite cannot read, or one without readings, is no data file.
        bool isData = false;
        QString why;
        try {
            con.open(dataFile, db::OpenMode::ReadOnly);
            isData = con.tableExists(QStringLiteral("logData"));
        } catch (const db::DbError &e) {
            // A file SQLite takes for no database is said so; a file cut short is said so; any other
            // reason is given as it is.
            if ((e.sqliteCode() & 0xff) != kNotADatabase) {
                error = dbase::CutShort(dataFile).value_or(e.description());
                return false;
            }
        }
        if (!isData) {
            error = getmsg(QStringLiteral("The file is not a KORA data file: "), 20211) + dataFile;
            return false;
        }
        write(con);
        return true;
    } catch (const vb::VbError &e) {
        error = e.description();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    return false;
}

} // namespace

bool ExportLas(const QString &dataFile, const QString &outFile, const LasExport::Options &options, bool force, QString &error,
               QStringList &notes)
{
    return withDataFile(dataFile, outFile, force, error, [&](db::Connection &con) {
        LasExport::Outcome outcome;
        LasExport::WriteLas(con, options, outFile, {}, &outcome);
        notes = outcome.notes;
    });
}

bool ExportCsv(const QString &dataFile, const QString &outFile, bool force, QString &error)
{
    return withDataFile(dataFile, outFile, force, error, [&](db::Connection &con) {
        const QString sql = DataExport::QueryOf(DataExport::kModeMdbToCsv);
        const QStringList columns = con.query(sql).fieldNames();
        DataExport::WriteCsv(con, sql, columns, outFile);
    });
}

} // namespace ExportCommands
