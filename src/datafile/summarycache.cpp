#include "summarycache.h"

#include "fileidentity.h"
#include "viewsummary.h"

#include "platform/filehold.h"
#include "platform/userfolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbase::SummaryCache {

namespace {

const QString kSourceTable = QStringLiteral("logSummarySource");
const QString kEntrySuffix = QStringLiteral(".summary");
const QString kPartSuffix = QStringLiteral(".part");
// A file that changed while its summary was made is not made again sooner than this: one being
// recorded by another program would be made again and again.
constexpr auto kAgainAfter = std::chrono::seconds(60);

using Steady = std::chrono::steady_clock;

QString statePart(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2.%3").arg(qint64(st.st_size)).arg(qint64(st.st_mtim.tv_sec)).arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

// The entry of a file and definitions: both hashed, so that nothing of either stands in the name.
QString entryName(const QString &identity, const QString &definitions)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(identity.toUtf8());
    h.addData(QByteArrayView("\x1f", 1));
    h.addData(definitions.toUtf8());
    return QString::fromLatin1(h.result().toHex().left(40)) + kEntrySuffix;
}

// What is kept of the one file looked at (a program plays one file at a time).
struct Entry {
    std::uint64_t open = 0; // the open of the file's connection it is for
    ViewSummary::FileMark mark;
    QString identity, definitions, state, path;
    bool looked = false; // the entry at `path` was looked at for this state
    std::unique_ptr<db::Connection> ready;
    // Being made.
    std::unique_ptr<db::Connection> making;
    FileHold hold;
    QString part, madeFor;
    Steady::time_point notBefore{};
    bool unwritable = false; // for this open of the file
};

Entry &entry()
{
    static Entry e;
    return e;
}

void abandon(Entry &e)
{
    if (e.making) {
        e.making->close();
        e.making.reset();
        QFile::remove(e.part);
    }
    e.hold.release();
    e.part.clear();
    e.madeFor.clear();
}

void letGo(Entry &e)
{
    abandon(e);
    e.ready.reset();
    e.open = 0;
    e.mark = {};
    e.identity.clear();
    e.definitions.clear();
    e.state.clear();
    e.path.clear();
    e.looked = false;
    e.notBefore = {};
    e.unwritable = false;
}

// The entry at `path` when it holds the summary of this file as it is now, for these definitions.
std::unique_ptr<db::Connection> openEntry(const Entry &e)
{
    if (!QFileInfo::exists(e.path))
        return nullptr;
    auto con = std::make_unique<db::Connection>();
    try {
        con->open(e.path, db::OpenMode::ReadOnly);
        db::Recordset source = con->query(QStringLiteral("SELECT \"Identity\", \"FileState\" FROM %1").arg(db::quoteIdentifier(kSourceTable)));
        if (!source.next() || source.value(0).toString() != e.identity || source.value(1).toString() != e.state)
            return nullptr;
        source.close();
        if (!ViewSummary::Reader(*con, ViewSummary::Reader::Held{}).usable())
            return nullptr;
    } catch (const std::exception &) {
        // Not a summary of ours any more (cut short, overwritten): made again over it.
        con.reset();
        QFile::remove(e.path);
        return nullptr;
    }
    // Used now: the last to go when the folder is trimmed.
    ::utimensat(AT_FDCWD, QFile::encodeName(e.path).constData(), nullptr, 0);
    return con;
}

// Takes in what changed since the last look: another file, other definitions, the file's state.
void follow(Entry &e, db::Connection &file, bool lookAtState, const QString &definitions)
{
    if (e.open != file.openSerial()) {
        letGo(e);
        e.open = file.openSerial();
        try {
            e.identity = FileIdentity(file, false);
        } catch (const std::exception &) {
            e.unwritable = true; // no identity to name an entry by: the rows are read
        }
    }
    if (e.identity.isEmpty())
        return;
    if (definitions != e.definitions) {
        abandon(e);
        e.ready.reset();
        e.looked = false;
        e.definitions = definitions;
        e.path = Folder() + QLatin1Char('/') + entryName(e.identity, definitions);
    }
    const ViewSummary::FileMark mark = ViewSummary::MarkOf(file);
    if (!lookAtState && mark == e.mark && !e.state.isEmpty())
        return;
    e.mark = mark;
    QString state;
    try {
        state = FileState(file);
    } catch (const std::exception &) {
        return;
    }
    if (state == e.state)
        return;
    e.state = state;
    e.ready.reset();
    e.looked = false;
}

// Keeps at most kMaxEntries entries and kMaxBytes, the ones used last; `kept` stays.
void trim(const QString &kept)
{
    const QFileInfo keptFile(kept);
    qint64 bytes = keptFile.size();
    int count = 1;
    // The ones used last first.
    for (const QFileInfo &f : QDir(Folder()).entryInfoList({QStringLiteral("*") + kEntrySuffix}, QDir::Files, QDir::Time)) {
        if (f.fileName() == keptFile.fileName())
            continue;
        if (count + 1 > kMaxEntries || bytes + f.size() > kMaxBytes) {
            QFile::remove(f.absoluteFilePath());
            continue;
        }
        bytes += f.size();
        ++count;
    }
}

bool startMaking(Entry &e)
{
    const QString folder = Folder();
    if (!QDir().mkpath(folder))
        return false;
    // What a program killed while making one left behind.
    RemoveUnheldFiles(QDir(folder), QStringLiteral("*") + kPartSuffix, QRegularExpression(QStringLiteral("^[0-9a-f]{40}\\.\\d+\\.\\d+\\.part$")));
    static int made = 0;
    e.part = e.path.chopped(kEntrySuffix.size()) + QStringLiteral(".%1.%2").arg(QCoreApplication::applicationPid()).arg(++made) + kPartSuffix;
    if (!e.hold.make(e.part))
        return false;
    e.making = std::make_unique<db::Connection>();
    e.making->open(e.part, db::OpenMode::Create);
    // Made whole before it is put in place: no journal, no waiting for the disk until then.
    e.making->exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF"));
    e.making->exec(QStringLiteral("CREATE TABLE %1 (\"Identity\" TEXT, \"FileState\" TEXT)").arg(db::quoteIdentifier(kSourceTable)));
    e.making->execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(db::quoteIdentifier(kSourceTable)), {e.identity, e.state});
    e.madeFor = e.state;
    return true;
}

// The entry made is put in place; false when that failed.
bool putInPlace(Entry &e)
{
    e.making->close();
    e.making.reset();
    const QByteArray part = QFile::encodeName(e.part);
    const int fd = ::open(part.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    const bool moved = synced && ::rename(part.constData(), QFile::encodeName(e.path).constData()) == 0;
    if (!moved)
        QFile::remove(e.part);
    e.hold.release();
    e.part.clear();
    e.madeFor.clear();
    return moved;
}

} // namespace

QString Folder() { return UserFolders::Cache() + QStringLiteral("/summaries"); }

QString FileState(db::Connection &file)
{
    QString last = QStringLiteral("-");
    db::Recordset r = file.queryKept(
        QStringLiteral("SELECT \"ID\", \"Date\", \"Time\" FROM \"logData\" WHERE \"ID\" = (SELECT max(\"ID\") FROM \"logData\")"));
    if (r.next())
        last = QStringLiteral("%1 %2 %3").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString());
    r.close();
    // An empty log holds no row, whenever it was last emptied.
    QString log = statePart(file.path() + QStringLiteral("-wal"));
    if (log.startsWith(QLatin1String("0/")))
        log = QStringLiteral("0");
    return statePart(file.path()) + QLatin1Char(' ') + log + QLatin1Char(' ') + last;
}

db::Connection *Current(db::Connection &file) { return Current(file, ViewSummary::DefinitionsKey()); }

db::Connection *Current(db::Connection &file, const QString &definitions)
{
    if (!file.isOpen())
        return nullptr;
    Entry &e = entry();
    follow(e, file, false, definitions);
    if (e.identity.isEmpty() || e.state.isEmpty())
        return nullptr;
    if (!e.ready && !e.looked) {
        e.looked = true;
        e.ready = openEntry(e);
    }
    return e.ready.get();
}

bool Keep(db::Connection &file, double budgetMs)
{
    if (!file.isOpen())
        return true;
    Entry &e = entry();
    const QString definitions = ViewSummary::DefinitionsKey();
    follow(e, file, true, definitions);
    if (e.unwritable || e.identity.isEmpty() || Steady::now() < e.notBefore)
        return true;
    // A file that holds its own, made while it was recorded, is read from itself.
    if (ViewSummary::HeldUpToDate(file) || Current(file, definitions))
        return true;
    // Made for an older state of the file: made again for this one.
    if (e.making && e.madeFor != e.state)
        abandon(e);
    try {
        if (!e.making && !startMaking(e)) {
            abandon(e);
            e.unwritable = true;
            return true;
        }
        if (!ViewSummary::KeepApart(file, *e.making, budgetMs))
            return false;
    } catch (const std::exception &) {
        abandon(e);
        e.unwritable = true;
        return true;
    }
    // Done, or it failed on the way (a full disk): only a whole one is put in place.
    if (!ViewSummary::UpToDate(file, *e.making)) {
        abandon(e);
        e.unwritable = true;
        return true;
    }
    follow(e, file, true, definitions);
    if (e.madeFor != e.state) {
        abandon(e);
        e.notBefore = Steady::now() + kAgainAfter;
        return true;
    }
    if (!putInPlace(e)) {
        e.unwritable = true;
        return true;
    }
    trim(e.path);
    e.looked = false;
    Current(file, definitions);
    return true;
}

void Forget() { letGo(entry()); }

} // namespace dbase::SummaryCache
