#pragma once
// A data file's readings as a LAS 2.0 log (unwrapped, ASCII, CR LF line ends): indexed by the
// seconds since the first reading, or by the depth of one parameter at a fixed step of new hole.
//
// Rules of the log (the file's ~OTHER section says them too):
// - Rows are read in the order they were recorded.
// - By time: readings stored within one second (the data file keeps whole seconds) are spaced
//   evenly through that second in the order recorded; a reading whose clock time lies before the
//   last one written (the clock set back, the end of summer time) is set aside, so the index
//   never repeats or goes back.
// - By depth: the index DEPT (unit M, or F when the depth parameter is in feet). A reading deeper
//   than the hole so far is new hole; one more than ten steps (and at least 1 m, or 3 ft) beyond
//   it is taken only when the next two readings with a depth confirm it (neither lies that far
//   above it), otherwise it is set aside as a stray depth. A level holds the readings taken while the hole was drilled
//   from the level above to it, reduced to one value: the mean, or the maximum for gas curves
//   (IsGasCurve); TIME is when the bit first reached the level. A level drilled past by one
//   reading holds that reading when it came at most a minute after the reading before it, and the
//   NULL value after a longer gap in the recording.
// - Names and units are transliterated to Latin letters (Cyrillic as passports write it).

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

// What a written log says besides its rows: the notes are for the user (in the program's
// language), the same as ~OTHER says of readings set aside or spaced.
struct Outcome {
    qint64 lines = 0;
    QStringList notes;
};

// The value written for a reading the row does not hold.
inline constexpr double kNull = -999.25;

// Mnemonics for the names, in order: letters (Cyrillic transliterated), digits, "_" and "-",
// upper case, unique among themselves and the `taken` ones.
QStringList Mnemonics(const QStringList &names, const QStringList &taken = {});
// A reading as text: C locale, no exponent, the digits it was recorded with (a single gives at
// most 9, the fewest that read back to it; a double 15); a value that is no finite number gives
// the NULL value.
QString NumberText(double value);
// The text in ASCII: Cyrillic letters in Latin ones, accents dropped, a few signs spelt out
// ("°" "deg", "³" "3", "µ" "u"); anything else "?".
QString AsciiText(const QString &text);
// Whether a curve is gas: its name holds the word gas ("Gas", "Газ") or names a gas a mud logger
// measures (C1–C5, iC4, nC4, iC5, nC5, H2S, CO2, methane … pentane), or its unit is ppm or %LEL.
bool IsGasCurve(const QString &name, const QString &unit);

// Writes the log; the file is written whole or not at all (a file there before stays as it was
// on a cancel or a failure). False when cancelled. Raises on a column or parameter the file does
// not have, a depth parameter without any value, a step not above 0, a file that is not a data
// file, or an output that is the data file itself.
bool WriteLas(db::Connection &con, const Options &options, const QString &path,
              const ConvertCSVtoMDB::Progress &progress = {}, Outcome *outcome = nullptr);

} // namespace LasExport
