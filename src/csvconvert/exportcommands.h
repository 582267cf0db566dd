#pragma once
// The exports as commands without a window: a data file's readings to LAS or CSV. On failure they
// give one line for the user, in the program's language.

#include <QString>

namespace ExportCommands {

// A time-indexed log when `depth` is empty, else indexed by that parameter at `step`.
bool ExportLas(const QString &dataFile, const QString &outFile, const QString &depth, double step, QString &error);
// Every column of the readings, as the export window writes them with all fields chosen.
bool ExportCsv(const QString &dataFile, const QString &outFile, QString &error);

} // namespace ExportCommands
