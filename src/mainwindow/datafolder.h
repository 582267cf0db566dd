#pragma once

#include <QString>
#include <QStringList>

// Where kora looks for its translation databases and help file, in order: the folder it is
// started in, its own folder, and the data folder it is installed with (share/kora beside bin/).
QStringList ProgramDataFolders();

// The first of those folders that holds a translation database, with a closing "/"; the folder it
// is started in when none does.
QString ProgramDataFolder();

// The first of those folders that holds the program's manual (manual/ with its pages), with no
// closing "/"; empty when none does.
QString ManualFolder();
