#pragma once
// Writing a data file's readings or summary report out as CSV, and its readings as XML in the
// row-set persistence format (a schema of the row set, then one row element per record).

#include "convertcsv.h"

#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

// The kind of export the export window offers; set by the main window's commands before they
// open it.
extern QString gExportMode;

namespace DataExport {

inline const QString kModeMdbToCsv = QStringLiteral("Export MDB to CSV");
inline const QString kModeMdbToXml = QStringLiteral("Export MDB to XML");
inline const QString kModeMdbToLas = QStringLiteral("Export MDB to LAS");
inline const QString kModeSummaryToCsv = QStringLiteral("Export Summary Report to CSV");

// The table a mode reads and its query.
QString TableOf(const QString &mode);
QString QueryOf(const QString &mode);

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote or a line break.
QString CsvField(const QString &text);
// The text a stored value is written as: the Date column "dd-mmm-yyyy", the Time column
// "hh:mm:ss", a number in its general form with the digits it was recorded with (a single read
// as 343.1 gives "343.1"), Null as the word Null.
QString CsvValue(const QString &column, const QVariant &value);

// Raises when `output` is the data file itself or one of the files SQLite keeps beside it (its
// write-ahead log, shared memory or journal), by any name: a link, another path, a hard link
// (the device and inode are compared); and when it has the name of a side file of any file there
// ("X-journal", "X-wal", "X-shm" beside X), which that database's next open would delete.
void RefuseOutputOverData(const QString &dataFile, const QString &output);
// What the user is told of a file named as a side file of `database`.
QString SideFileNameText(const QString &path, const QString &database);

// The mode of an output that is there before the export replaces it (following links), put back
// on the new file once it is in place: a read-only output stays read-only, one others may not
// read stays so.
class KeptMode {
public:
    explicit KeptMode(const QString &path);
    void restore() const;

private:
    QString m_path;
    int m_mode = -1; // none: the output was not there
};

// Writes the columns in the given order, one line per row of the query, CR LF line ends. Returns
// false when cancelled; a cancelled or failed export leaves the path as it was (a file there
// before stays whole, none is made). `rows`, when given, receives the number of rows written.
bool WriteCsv(db::Connection &con, const QString &sql, const QStringList &columns, const QString &path,
              const ConvertCSVtoMDB::Progress &progress = {}, qint64 *rows = nullptr);
// Every column and every row of the table in stored order.
bool WriteXml(db::Connection &con, const QString &table, const QString &path,
              const ConvertCSVtoMDB::Progress &progress = {}, qint64 *rows = nullptr);

// The export window's data and output files, kept from one opening to the next.
QString &KeptDataFile();
QString &KeptOutputFile();

void resetGlobals();

} // namespace DataExport

namespace CsvConvert {
// Globals of this subsystem back to their start state.
void resetGlobals();
} // namespace CsvConvert
