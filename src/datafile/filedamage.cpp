/*
 * Turns what a reader met in a data file into translated sentences for the user. A failed read
 * goes through ReadFailureText, which first asks CutShort whether the file itself is shorter than
 * its header says and falls back on the database's description. The functions keep no state, and
 * CutShort opens the file itself by its path.
 */
#include "filedamage.h"

#include "settings/translation.h"

#include <QFile>
#include <QLocale>
#include <QtEndian>

namespace dbase {

namespace {

// SQLite's result codes that a moment's wait can mend (SQLITE_BUSY, SQLITE_LOCKED).
constexpr int kBusy = 5, kLocked = 6;

} // namespace

QString StoredValueText(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    // The shortest digits that read back as the same double, so 0.1 shows as 0.1 and not as a
    // rounded or padded figure.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toString();
    return QLatin1Char('"') + v.toString() + QLatin1Char('"');
}

QString UnreadableTimeText(const QString &file, qint64 row, const QVariant &date, const QVariant &time)
{
    // The multi-argument arg fills all places in one pass, so a "%1" inside a file name or a
    // stored text stays as it is.
    return getmsg(QStringLiteral("Row %1 of the data file %2 has a date and time that cannot be read (Date %3, Time %4)."), 33700)
        .arg(QString::number(row), file, StoredValueText(date), StoredValueText(time));
}

std::optional<QString> CutShort(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = f.size();
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3")))
        return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    // The page size is a 16-bit field that cannot hold 65536, so the SQLite format stores 1 for
    // it.
    const quint32 pageSize = qFromBigEndian<quint16>(h + 16) == 1 ? 65536u : qFromBigEndian<quint16>(h + 16);
    const quint32 pages = qFromBigEndian<quint32>(h + 28);
    // The count is the file's only while the change counter it was written with is the file's.
    if (pageSize < 512 || pages == 0 || qFromBigEndian<quint32>(h + 92) != qFromBigEndian<quint32>(h + 24))
        return std::nullopt;
    // Widened to 64 bits before multiplying. With 4096-byte pages and a count of 10, whole is
    // 40960, so a file of 36864 bytes is reported and one of 40960 or more is not.
    const qint64 whole = qint64(pages) * pageSize;
    if (size >= whole)
        return std::nullopt;
    return getmsg(QStringLiteral("The data file %1 was cut short: it ends at byte %2, but its %3 pages reach to byte %4."), 33701)
        .arg(file, QString::number(size), QString::number(pages), QString::number(whole));
}

bool Passing(const db::DbError &e)
{
    // The low byte is the primary code: the extended code 517 (a busy snapshot) gives 5 and counts
    // as busy.
    const int primary = e.sqliteCode() & 0xff;
    return primary == kBusy || primary == kLocked;
}

QString ReadFailureText(const QString &file, qint64 row, const db::DbError &e)
{
    QString text = row > 0 ? getmsg(QStringLiteral("The data file %1 could not be read after row %2: %3"), 33702)
                                 .arg(file, QString::number(row), e.description())
                           : getmsg(QStringLiteral("The data file %1 could not be read: %2"), 33703).arg(file, e.description());
    if (const std::optional<QString> cut = CutShort(file))
        text = *cut + (row > 0 ? QLatin1Char(' ') + getmsg(QStringLiteral("It was read as far as row %1."), 33704).arg(row) : QString());
    return text;
}

} // namespace dbase
