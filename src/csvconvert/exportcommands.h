#pragma once
// The exports as commands without a window: a data file's readings to LAS or CSV. On failure they
// give one line for the user, in the program's language.

#include "laswriter.h"

#include <QString>

namespace ExportCommands {

// A time-indexed log when `options.depth` is empty, else indexed by that parameter at its step.
// An output file that is there already is replaced only when `force` is set. `notes` receives
// what the user is told of a log that was written (readings set aside or spaced).
bool ExportLas(const QString &dataFile, const QString &outFile, const LasExport::Options &options, bool force, QString &error,
               QStringList &notes);
// Every column of the readings, as the export window writes them with all fields chosen.
bool ExportCsv(const QString &dataFile, const QString &outFile, bool force, QString &error);

} // namespace ExportCommands
