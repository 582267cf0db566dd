#pragma once
// A reading stored as -999.25, the NULL value of well-log files: a data file made by another
// program, or converted from one's export, holds it where a reading had no value. Every output of
// a data file (graphs and readouts of a played file, LAS, CSV and XML, the broker, WITS out,
// summaries, printed graphs) reads it as no value, as it reads NULL.

#include "platform/database.h"

#include <QVariant>

namespace dbase {

inline constexpr double kStoredNull = -999.25;

inline bool IsStoredNull(double value) { return value == kStoredNull; }

// A stored value of a number column: no value for NULL and for the stored null.
inline bool IsNoValue(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return IsStoredNull(v.toDouble());
    default:
        return false;
    }
}

// What a column holds, the stored null read as NULL.
inline db::ColumnKind ReadingKind(db::ColumnKind kind, double value)
{
    return kind == db::ColumnKind::Number && IsStoredNull(value) ? db::ColumnKind::Null : kind;
}

// The same for `count` columns read at once.
inline void ReadingKinds(int count, db::ColumnKind *kinds, const double *values)
{
    for (int k = 0; k < count; ++k)
        kinds[k] = ReadingKind(kinds[k], values[k]);
}

} // namespace dbase
