#include "creation.h"

#include "fileidentity.h"

#include "platform/database.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

namespace dbase {

namespace {

const QString kCreatingSuffix = QStringLiteral(".creating");

QString creatingName(const QFileInfo &target)
{
    return target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + kCreatingSuffix);
}

// The first bytes of a file, as many as there are up to `count`.
QByteArray headOf(const QString &path, qint64 count)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(count) : QByteArray();
}

// Whether a file is a rollback journal: its header starts with SQLite's journal magic.
bool isJournal(const QByteArray &head)
{
    static const QByteArray kMagic = QByteArray::fromHex("d9d505f920a163d7");
    return head.size() == 20 && head.startsWith(kMagic);
}

// Whether `path`, named as a file being made, holds what a creation writes and nothing else: nothing
// yet, or only the creation's first transaction (whose journal says the file was empty before it),
// or the three tables of a data file. The file is read as it lies, so a journal beside a file that
// is not ours is not rolled back by looking, with one exception: a SQLite file beside a journal of
// SQLite's, which is what a creation killed while its rows went in leaves (its pages part-written),
// is first taken back to its last commit, as any SQLite program that opens it would.
bool madeByACreation(const QString &path)
{
    const QString journal = path + QStringLiteral("-journal");
    const QByteArray journalHead = headOf(journal, 20);
    if (QFileInfo(path).size() == 0 || (isJournal(journalHead) && journalHead.mid(16, 4) == QByteArray(4, '\0')))
        return true;
    try {
        if (isJournal(journalHead) && headOf(path, 16) == QByteArray("SQLite format 3", 16)) {
            db::Connection writer;
            writer.open(path, db::OpenMode::ReadWrite);
        }
        db::Connection con;
        con.open(path, db::OpenMode::AsStored);
        QStringList tables = con.tableNames();
        tables.removeOne(kFileIdentityTable); // files made before identities were kept have none
        tables.sort();
        return tables == QStringList{QStringLiteral("GraphSettings"), QStringLiteral("SummaryReport"), QStringLiteral("logData")};
    } catch (const vb::VbError &) {
        return false;
    }
}

// Whether no one holds the file in SQLite: another program may have it open.
bool unusedBySqlite(const QString &path)
{
    try {
        db::Connection con;
        con.open(path, db::OpenMode::ReadWrite);
        con.setBusyTimeout(0);
        con.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        con.rollback();
        return true;
    } catch (const vb::VbError &) {
        return false;
    }
}

// The files creations killed part-way left in `folder`, removed; anything else of a name like
// theirs is left as it is. A file is a leftover only when no creation holds it: it is read, and
// removed, under its lock, so a creation running in another program is never looked into.
void removeCreationLeftovers(const QDir &folder)
{
    static const QRegularExpression kName(QStringLiteral("^\\..+\\.creating$"));
    RemoveUnheldFiles(
        folder, QLatin1Char('*') + kCreatingSuffix, kName, [](const QString &path) { return madeByACreation(path) && unusedBySqlite(path); },
        RemoveDatabaseFiles);
}

[[noreturn]] void creationError(const QString &text) { throw vb::VbError(vb::ErrUserBase + 200, text, QStringLiteral("dbase")); }

[[noreturn]] void cannotCreate(const QString &target, const QString &why)
{
    creationError(getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(target, why));
}

// What a file of the target's name that is no longer there left beside it (its write-ahead log,
// its journal, its log's index) would be taken for the new file's own, its rows with it: a log or
// a journal that holds anything refuses the new file, and is left for the user; empty ones, and
// the index, are removed.
void clearLeftBeside(const QString &target)
{
    if (QFileInfo::exists(target))
        return; // the rename finds the name taken
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-journal")}) {
        const QFileInfo side(target + suffix);
        if (side.exists() && side.size() > 0)
            cannotCreate(target, getmsg(QStringLiteral("%1 is there, left by a file of that name that is no longer there, and would be "
                                                       "taken for the new file's own"),
                                        32018)
                                     .arg(side.filePath()));
    }
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-journal"), QLatin1String("-shm")})
        QFile::remove(target + suffix);
}

} // namespace

void RemoveDatabaseFiles(const QString &path)
{
    for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm"), QString()})
        QFile::remove(path + suffix);
}

void Creation::start(const QString &target)
{
    abandon();
    const QFileInfo info(target);
    const QString temp = creatingName(info);
    removeCreationLeftovers(info.absoluteDir());
    if (!m_hold.make(temp)) {
        const int error = errno;
        if (error != EEXIST)
            cannotCreate(target, qt_error_string(error));
        FileHold other;
        if (other.open(temp) && !other.lock(false))
            cannotCreate(target, getmsg(QStringLiteral("another program is making it now"), 25400));
        cannotCreate(target, getmsg(QStringLiteral("the file %1 is in the way and is not one left by a creation that was stopped"), 23500)
                                 .arg(temp));
    }
    m_target = target;
    m_path = temp;
}

bool Creation::putInPlace()
{
    if (!isActive())
        return false;
    const QString journal = m_path + QStringLiteral("-journal");
    try {
        // A writing that failed part-way may leave its journal: the file goes in place as its last
        // commit left it, never with a journal left behind at the temporary name.
        if (QFileInfo::exists(journal)) {
            db::Connection con;
            con.open(m_path, db::OpenMode::ReadWrite);
        }
        if (QFileInfo::exists(journal))
            creationError(getmsg(QStringLiteral("The data file could not be put in place: "), 20233) + m_target);
        clearLeftBeside(m_target);
        if (!QFile::rename(m_path, m_target)) {
            if (QFileInfo::exists(m_target)) {
                abandon();
                return false;
            }
            creationError(getmsg(QStringLiteral("The data file could not be put in place: "), 20233) + m_target);
        }
    } catch (...) {
        abandon();
        throw;
    }
    // A log the last close could not fold back (its disk full) stays at the made name, where no
    // one reads it: the file made holds every commit itself.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(m_path + suffix);
    m_path.clear();
    m_target.clear();
    return true;
}

int Creation::handOver(const QString &target)
{
    if (isActive() || !m_hold.isAt(target))
        return -1;
    return m_hold.detach();
}

void Creation::abandon()
{
    if (isActive() && m_hold.isAt(m_path))
        RemoveDatabaseFiles(m_path);
    m_hold.release();
    m_path.clear();
    m_target.clear();
}

} // namespace dbase
