#pragma once
// A data file's readings as a LAS 2.0 log (unwrapped, UTF-8): indexed by the seconds since the
// first row, or by the depth of one parameter at a fixed step of new hole.

#include "convertcsv.h"

#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

namespace LasExport {

// The well's texts in ~WELL; an empty one is written empty, an empty UWI not at all.
struct WellTexts {
    QString company;  // COMP
    QString well;     // WELL
    QString field;    // FLD
    QString location; // LOC
    QString service;  // SRVC
    QString uwi;      // UWI
};

// The well's texts from the job texts the program holds (the print header's): Client gives COMP,
// Well WELL, Field FLD; the program keeps no location, service company or UWI.
WellTexts JobWellTexts();

struct Options {
    // The parameter columns of logData to write, in order; empty for all of them.
    QStringList columns;
    // The depth parameter (its column or its name) for a depth-indexed log; empty for time.
    QString depth;
    // The depth step, above 0 for a depth-indexed log.
    double step = 0;
    WellTexts well;
};

// The value written for a reading the row does not hold.
inline constexpr double kNull = -999.25;

// Mnemonics for the names, in order: letters (Cyrillic transliterated), digits, "_" and "-",
// upper case, unique among themselves and the `taken` ones.
QStringList Mnemonics(const QStringList &names, const QStringList &taken = {});
// A reading as text: C locale, the digits it was recorded with (a single gives at most 9, the
// fewest that read back to it; a double 15); a value that is no finite number gives the NULL value.
QString NumberText(double value);

// Writes the log; the file is written whole or not at all (a file there before stays as it was
// on a cancel or a failure). False when cancelled; `lines`, when given, receives the number of
// data lines. Raises on a column or parameter the file does not have, a step not above 0, or
// a file that is not a data file.
bool WriteLas(db::Connection &con, const Options &options, const QString &path,
              const ConvertCSVtoMDB::Progress &progress = {}, qint64 *lines = nullptr);

} // namespace LasExport
