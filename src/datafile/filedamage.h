#pragma once
// What a reader of a data file says when the file lets it down: a row whose date or time cannot be
// read, a file cut short under it, a read that fails. Each text names the file and the row, and
// the reader adds what it did about it; nothing is read by a guess.

#include "platform/database.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace dbase {

// A stored value as the user would type it in SQL: NULL, a number, or a text in quotes.
QString StoredValueText(const QVariant &v);

// "Row 5 of the data file X has a date and time that cannot be read (Date NULL, Time "25:61:00")."
QString UnreadableTimeText(const QString &file, qint64 row, const QVariant &date, const QVariant &time);

// Whether the file is shorter than the pages its header counts (it was cut short, under a reader
// or before): the words for it, or nothing for a file that is whole or cannot be looked at.
std::optional<QString> CutShort(const QString &file);

// A failure that goes by when tried again (another connection holds the file for a moment).
bool Passing(const db::DbError &e);

// A read of the file failed after row `row` (0: before any row): the file cut short when it is,
// else the database's words.
QString ReadFailureText(const QString &file, qint64 row, const db::DbError &e);

} // namespace dbase
