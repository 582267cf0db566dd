#pragma once
// A data file's identity: made when the file is made and kept in it (table "FileIdentity", one
// row), so that what leaves the file (a broker's messages) names the file its row numbers count in.

#include "platform/database.h"

#include <QString>

namespace dbase {

extern const QString kFileIdentityTable;

// Gives a file being made a fresh identity; inside the transaction that makes its tables.
void MakeFileIdentity(db::Connection &con);

// The file's identity. A file made before identities were kept has one derived from what it holds
// (its columns, parameter rows and first reading), so every copy of it gets the same one; `keep`
// writes it into the file when the file can be written (otherwise it is derived again next time).
QString FileIdentity(db::Connection &con, bool keep);

} // namespace dbase
