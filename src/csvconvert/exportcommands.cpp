#include "exportcommands.h"

#include "dataexport.h"
#include "laswriter.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QFileInfo>
#include <functional>

namespace ExportCommands {

namespace {

// Opens the data file and runs the export on it; any failure becomes the one line.
bool withDataFile(const QString &dataFile, QString &error, const std::function<void(db::Connection &)> &write)
{
    if (!QFileInfo(dataFile).isFile()) {
        error = getmsg(QStringLiteral("File not found: %1"), 27003).arg(dataFile);
        return false;
    }
    try {
        db::Connection con;
        // A file SQLite cannot read, or one without readings, is no data file.
        bool isData = false;
        try {
            con.open(dataFile, db::OpenMode::ReadOnly);
            isData = con.tableExists(QStringLiteral("logData"));
        } catch (const std::exception &) {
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

bool ExportLas(const QString &dataFile, const QString &outFile, const QString &depth, double step, QString &error)
{
    return withDataFile(dataFile, error, [&](db::Connection &con) {
        LasExport::Options o;
        o.depth = depth;
        o.step = step;
        o.well = LasExport::JobWellTexts();
        LasExport::WriteLas(con, o, outFile);
    });
}

bool ExportCsv(const QString &dataFile, const QString &outFile, QString &error)
{
    return withDataFile(dataFile, error, [&](db::Connection &con) {
        const QString sql = DataExport::QueryOf(DataExport::kModeMdbToCsv);
        const QStringList columns = con.query(sql).fieldNames();
        DataExport::WriteCsv(con, sql, columns, outFile);
    });
}

} // namespace ExportCommands
