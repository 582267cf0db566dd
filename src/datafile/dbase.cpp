#include "dbase.h"

#include "creation.h"
#include "history.h"
#include "fileidentity.h"
#include "utcoffsets.h"
#include "recordinghold.h"
#include "summarycache.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/hooks.h"
#include "platform/settingsstore.h"
#include "platform/writefailure.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

QString gDataFileName;
QString gRecordFile;
vb::VbArray<QString> gSummaryExtraFields(0, 0);
std::int16_t gSummaryExtraCount = 0;

namespace dbase {

namespace {

Hooks &installed() { return HookPoint::Installed<Hooks>(); }

DataFileState g_defaultState;
DataFileState *g_state = &g_defaultState;
// The last "LastUpdated" text saved: it has whole seconds, so saving the same text again for
// every row of one second changes nothing.
QString g_lastUpdatedText;

const QString kLogData = QStringLiteral("logData");
const QString kGraphSettings = QStringLiteral("GraphSettings");
const QString kSummaryReport = QStringLiteral("SummaryReport");
constexpr int kMaxTextLength = 50;
// How often a recording copies its rows from the write-ahead log into the file itself; a copy
// that a reader kept from being whole is tried again at the rows after this long, and after the
// last, past which this program's readers are made to let go.
constexpr qint64 kCheckpointMs = 60000;
// How long a row waits for a file another program keeps locked for writing: well under a sampling
// interval (a second at least), so the reading goes on and the row is written with the next one.
constexpr int kRowWaitMs = 100;
// The last wait, when recording into the file ends.
constexpr int kLastRowWaitMs = 2000;
// Rows that waited go in this many to a commit; after a failed write one goes first, so a disk
// still full costs one row's try per reading, not the whole backlog's.
constexpr std::size_t kRowsPerCommit = 1000;
// Rows waiting take at most this share of the memory the program may still have, and never more
// than the cap (days of readings at one a second); the share is looked at again this often.
constexpr std::size_t kWaitingMemoryShare = 4;
constexpr std::size_t kWaitingMemoryCap = std::size_t(256) << 20;
constexpr qint64 kWaitingMemoryLookMs = 10000;
// What a waiting row costs beyond its values: the row itself and the allocator's share.
constexpr std::size_t kRowOverhead = 64;
constexpr qint64 kCheckpointAgainMs = 1000;
// The failure a write into a file no longer at its path raises inside a transaction (SQLite's
// SQLITE_CANTOPEN).
constexpr int kFileGoneCode = 14;
// SQLITE_READONLY: the file system under the file is read-only.
constexpr int kReadOnlyCode = 8;
constexpr qint64 kCheckpointOverdueMs = 5 * 60000;
// How long a whole copy waits for another program's reader, and how often it is tried.
constexpr int kWholeCopyWaitMs = 300;
constexpr int kWholeCopyTries = 3;

QString q(const QString &identifier) { return db::quoteIdentifier(identifier); }

[[noreturn]] void raiseError(const QString &text) { throw vb::VbError(vb::ErrUserBase + 200, text, QStringLiteral("dbase")); }

// One reading of the clock gives every date and time text of a row.
struct Stamp {
    QString date; // YYYY-MM-DD, as stored
    QString time; // HH:MM:SS, as stored
    QString shown; // dd-mmm-yyyy hh:mm:ss, as the registry record has it
};
Stamp stampAt(double now)
{
    // The texts change once a second, and rows come faster: they are written out once for each
    // second. A row bears the second its reading was taken in (the date texts would round it).
    static double second = std::numeric_limits<double>::quiet_NaN();
    static Stamp last;
    const double whole = Clock::WholeSecond(now);
    const double key = std::round(whole * 86400.0);
    if (key != second) {
        last = {vb::FormatDate(whole, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(whole, QStringLiteral("hh:mm:ss")),
                vb::FormatDate(whole, QStringLiteral("dd-mmm-yyyy hh:mm:ss"))};
        second = key;
    }
    return last;
}
Stamp stampNow() { return stampAt(Clock::Now()); }

// The memory the program may still take: what the system has available, and what its own limits
// (address space, data) leave; a limit that cannot be read does not count.
std::size_t memoryToSpare()
{
    std::size_t spare = std::numeric_limits<std::size_t>::max();
    const auto kibField = [](const char *file, const char *field) -> std::optional<std::size_t> {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray key = QByteArray(field) + ':';
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(key)) {
                bool ok = false;
                const qulonglong kib = line.mid(key.size()).trimmed().split(' ').value(0).toULongLong(&ok);
                if (ok)
                    return std::size_t(kib) << 10;
            }
        return std::nullopt;
    };
    if (const auto available = kibField("/proc/meminfo", "MemAvailable"))
        spare = std::min(spare, *available);
    const auto headroom = [&](int resource, const char *used) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return;
        const std::size_t inUse = kibField("/proc/self/status", used).value_or(0);
        spare = std::min(spare, limit.rlim_cur > inUse ? std::size_t(limit.rlim_cur - inUse) : std::size_t(0));
    };
    headroom(RLIMIT_AS, "VmSize");
    headroom(RLIMIT_DATA, "VmData");
    return spare;
}

// Whether a failed write leaves the rows waiting for room: the disk is full (or the file reached
// its page limit), also when the file system says so by a failed write.
bool isDiskFull(const db::DbError &e, const QString &path) { return e.full() || (e.ioError() && WriteFailure::DiskFull(path)); }

// Whether a failure is of the file under the database (its disk, its file system, its locks,
// leave to write it, its being there), as against one of what was written (a value, a statement).
bool isFileFailure(const db::DbError &e)
{
    switch (e.sqliteCode() & 0xff) {
    case 3:  // SQLITE_PERM
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
    case 8:  // SQLITE_READONLY
    case 10: // SQLITE_IOERR
    case 11: // SQLITE_CORRUPT
    case 13: // SQLITE_FULL
    case 14: // SQLITE_CANTOPEN
    case 15: // SQLITE_PROTOCOL
    case 26: // SQLITE_NOTADB
        return true;
    default:
        return false;
    }
}

// The disk (the mounted file system) that holds `path`; looked up once per file, as it is said at
// every reading while rows wait.
QString diskOf(const QString &path)
{
    static QString file, disk;
    if (path != file) {
        const QStorageInfo info(QFileInfo(path).absolutePath());
        disk = info.isValid() ? info.rootPath() : QFileInfo(path).absolutePath();
        file = path;
    }
    return disk;
}

// "dd-mmm-yyyy hh:mm:ss" of a row's stored texts (as stored when they cannot be read).
QString shownTime(const QString &date, const QString &time)
{
    const QByteArray d = date.toLatin1();
    const QByteArray t = time.toLatin1();
    if (const std::optional<double> when = StoredDateTime(std::string_view(d.constData(), std::size_t(d.size())),
                                                          std::string_view(t.constData(), std::size_t(t.size()))))
        return vb::FormatDate(*when, QStringLiteral("dd-mmm-yyyy hh:mm:ss"));
    return date + QLatin1Char(' ') + time;
}

void writeLastUpdated(const QString &shown)
{
    SettingsStore::SaveSetting(kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"), shown);
    g_lastUpdatedText = shown;
}

db::Connection &mainCon()
{
    if (!State().m_MainCon || !State().m_MainCon->isOpen())
        vb::Raise(vb::ErrObjectNotSet);
    return *State().m_MainCon;
}

// A column made of a parameter's name matches a logData column when the names are equal; the
// name "BLANK" is also satisfied by any column whose name begins with "BLANK" in any case.
bool columnSatisfies(const QString &wanted, const QString &column)
{
    return column == wanted || (wanted == kBlankName && IsBlankPrefix(column));
}

// The summary-table column of each parameter with a summary flag, the Date and Time columns and the
// comment column last.
QString summaryTableSql(const QStringList &valueColumns)
{
    QStringList cols{q(QStringLiteral("Date")) + QStringLiteral(" TEXT"), q(QStringLiteral("Time")) + QStringLiteral(" TEXT")};
    for (const QString &c : valueColumns)
        cols << q(c) + QStringLiteral(" REAL");
    cols << q(getmsg(QStringLiteral("Comments"), 154)) + QStringLiteral(" TEXT");
    return QStringLiteral("CREATE TABLE ") + q(kSummaryReport) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

// SQLite's result code for a file that is no database (SQLITE_NOTADB), and for one another
// connection keeps locked (SQLITE_BUSY).
constexpr int kSqliteNotADatabase = 26;
constexpr int kSqliteBusy = 5;

// Opens a data file: the file must be a SQLite database with a logData table; nothing is written
// to it before that is known.
std::shared_ptr<db::Connection> openDataFileConnection(const QString &path, bool forWriting)
{
    auto con = std::make_shared<db::Connection>();
    const bool writable = forWriting && QFileInfo(path).isWritable();
    try {
        con->open(path, writable ? db::OpenMode::ReadWrite : db::OpenMode::ReadOnly);
    } catch (const db::DbError &e) {
        // A data file on a full disk is still a data file: said as the disk's failure.
        if (isDiskFull(e, path))
            throw;
        // SQLite's own words are English; the common case is said in the user's language.
        const QString why = (e.sqliteCode() & 0xff) == kSqliteNotADatabase
                                ? getmsg(QStringLiteral("it is not a database file"), 25153)
                                : e.description();
        raiseError(getmsg(QStringLiteral("The file is not a KORA data file: "), 20211) + path + QStringLiteral(" (") + why +
                   QLatin1Char(')'));
    }
    const auto notADataFile = [&](const QString &why) {
        raiseError(getmsg(QStringLiteral("The file is not a KORA data file: "), 20211) + path + QStringLiteral(" (") + why +
                   QLatin1Char(')'));
    };
    if (!con->tableExists(kLogData))
        notADataFile(getmsg(QStringLiteral("The database has no table "), 20203) + kLogData);
    // Every reader and writer of rows goes by these two columns.
    const QStringList columns = con->columnNames(kLogData);
    for (const QString &needed : {QStringLiteral("Date"), QStringLiteral("Time")})
        if (!columns.contains(needed))
            notADataFile(getmsg(QStringLiteral("The table logData has no column "), 20231) + needed);
    if (writable)
        con->useWriteAheadLog(true);
    return con;
}

// SQLite tells names apart without regard to the case of ASCII letters.
bool sameColumnName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QChar x = a[i];
        const QChar y = b[i];
        if (x != y && !(x.unicode() < 128 && y.unicode() < 128 && x.toLower() == y.toLower()))
            return false;
    }
    return true;
}

bool isOneOf(const QString &column, const QStringList &names)
{
    return std::any_of(names.begin(), names.end(), [&](const QString &n) { return sameColumnName(column, n); });
}

// The names of a new file's logData columns and graph settings, checked before anything is made.
void checkParameterNames()
{
    QStringList columns;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const ParameterDefinition &p = gDisplayParameters[j];
        if (p.name.size() > kMaxTextLength)
            raiseError(getmsg(QStringLiteral("The name of parameter %1 is longer than 50 characters: %2"), 20222)
                           .arg(QString::number(j), p.name));
        if (p.units.size() > kMaxTextLength)
            raiseError(getmsg(QStringLiteral("The units of parameter %1 (%2) are longer than 50 characters: %3"), 20223)
                           .arg(QString::number(j), p.name, p.units));
        if (p.format.size() > kMaxTextLength)
            raiseError(getmsg(QStringLiteral("The number format of parameter %1 (%2) is longer than 50 characters: %3"), 20224)
                           .arg(QString::number(j), p.name, p.format));
        const QString column = ColumnName(j, p.name);
        if (isOneOf(column, {QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Time")}))
            raiseError(getmsg(QStringLiteral("A parameter cannot be named ID, Date or Time: "), 20220) + p.name);
        for (int k = 1; k < j; ++k) {
            if (sameColumnName(column, columns[k - 1]))
                raiseError(getmsg(QStringLiteral("Parameters %1 (%2) and %3 (%4) would share the column %5: column names "
                                                 "leave out . ! ' [ ] and control characters, and capital letters count "
                                                 "as small ones."),
                                  20221)
                               .arg(QString::number(k), gDisplayParameters[k].name, QString::number(j), p.name,
                                    columns[k - 1]));
        }
        columns << column;
    }
}

// The additional fields and summarised parameters of a new file's summary table.
void checkSummaryNames()
{
    const QString comments = getmsg(QStringLiteral("Comments"), 154);
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const ParameterDefinition &p = gDisplayParameters[j];
        if (p.InSummary && sameColumnName(ColumnName(j, p.name), comments))
            raiseError(
                getmsg(QStringLiteral("A parameter in the summary report cannot be named %1: %2"), 20229).arg(comments, p.name));
    }
    for (int i = 1; i <= gSummaryExtraCount; ++i) {
        const QString field = gSummaryExtraFields[i];
        const QString column = CleanFieldName(field);
        if (column.isEmpty())
            raiseError(getmsg(QStringLiteral("Summary field %1 (%2) has no character left for a column name once . ! ' [ ] "
                                             "and control characters are left out."),
                              20228)
                           .arg(QString::number(i), field));
        if (isOneOf(column, {QStringLiteral("Date"), QStringLiteral("Time"), comments}))
            raiseError(getmsg(QStringLiteral("A summary field cannot be named Date, Time or %1: %2"), 20227).arg(comments, field));
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            const QString parameterColumn = ColumnName(j, gDisplayParameters[j].name);
            if (sameColumnName(column, parameterColumn))
                raiseError(getmsg(QStringLiteral("Summary field %1 (%2) would share the column %3 with parameter %4 (%5)."), 20226)
                               .arg(QString::number(i), field, parameterColumn, QString::number(j),
                                    gDisplayParameters[j].name));
        }
        for (int k = 1; k < i; ++k) {
            const QString earlier = CleanFieldName(gSummaryExtraFields[k]);
            if (sameColumnName(column, earlier))
                raiseError(getmsg(QStringLiteral("Summary fields %1 (%2) and %3 (%4) would share the column %5: column names "
                                                 "leave out . ! ' [ ] and control characters, and capital letters count "
                                                 "as small ones."),
                                  20225)
                               .arg(QString::number(k), gSummaryExtraFields[k], QString::number(i), field, earlier));
        }
    }
}

QVariantList graphRowValues(const ParameterDefinition &p)
{
    return QVariantList{p.name, p.units, p.min, p.max, p.format, qlonglong(p.FormIndex), qlonglong(p.color)};
}

// Adds one GraphSettings row for each device parameter 1..count, in order.
void insertGraphRows(db::Connection &con, int count)
{
    db::Statement ins = con.prepare(QStringLiteral("INSERT INTO ") + q(kGraphSettings) +
                                    QStringLiteral(" (\"ParameterName\", \"units\", \"Minimum\", \"Maximum\", "
                                                   "\"NumberFormat\", \"GraphNumber\", \"CurveColor\") VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int j = 1; j <= count; ++j) {
        ins.bindAll(graphRowValues(gDisplayParameters[j]));
        ins.execute();
    }
}

void checkTextLength(const QString &text)
{
    if (text.size() > kMaxTextLength)
        raiseError(getmsg(QStringLiteral("A text of more than 50 characters does not fit the graph settings: "), 20213) + text);
}

void checkParameterCount(int count, const QString &what)
{
    if (count > kMaxParameters)
        raiseError(getmsg(QStringLiteral("The data file has more than 64 parameters and cannot be played back: "), 20212) +
                   what + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
}

// The summary flags from the columns of SummaryReport, third to last but one.
void flagSummaryColumns(db::Connection &con, int parameterCount)
{
    db::Recordset rs = con.query(QStringLiteral("SELECT * FROM ") + q(kSummaryReport));
    const QStringList cols = rs.fieldNames();
    for (int c = 2; c < cols.size() - 1; ++c) {
        for (int j = 1; j <= parameterCount; ++j) {
            if (CleanFieldName(gDisplayParameters[j].name) == cols[c]) {
                gDisplayParameters[j].InSummary = true;
                break;
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------- state and hooks

DataFileState &State() { return *g_state; }
void SetState(DataFileState *state) { g_state = state ? state : &g_defaultState; }
void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

const QStringList &gFieldNameBadChars()
{
    static const QStringList list = [] {
        QStringList l{QStringLiteral("."), QStringLiteral("!"), QStringLiteral("'"), QStringLiteral("["), QStringLiteral("]")};
        for (int c = 0; c < 32; ++c)
            l << QString(QChar(c));
        return l;
    }();
    return list;
}

QString CleanFieldName(const QString &text)
{
    QString out = text;
    for (const QString &bad : gFieldNameBadChars())
        out.remove(bad, Qt::CaseSensitive);
    return out;
}

QString ColumnName(int j, const QString &name)
{
    const QString clean = CleanFieldName(name);
    if (clean.isEmpty() || clean == kBlankName)
        return kBlankName + QString::number(j);
    return clean;
}

// ---------------------------------------------------------------- LogTable

// The logData column each device parameter 1..gNumberOfParameters writes to, by name; a vacant
// parameter takes a vacant column and has none (an empty entry) when there is none left. A named
// parameter without a column of its own refuses the file.
static QStringList columnTargets(const QStringList &columns)
{
    QStringList used;
    QStringList targets;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        const QString name = gDisplayParameters[j].name;
        const QString clean = CleanFieldName(name);
        QString target;
        if (columns.contains(ColumnName(j, name)))
            target = ColumnName(j, name);
        if (target.isEmpty() && (clean.isEmpty() || clean == kBlankName)) {
            // A vacant parameter goes to a vacant column: its own position when that is one,
            // else the first one not taken; with none its value is not kept.
            const int own = j + 2;
            if (own < columns.size() && IsBlankPrefix(columns[own]) && !used.contains(columns[own]))
                target = columns[own];
            for (int c = 3; target.isEmpty() && c < columns.size(); ++c)
                if (IsBlankPrefix(columns[c]) && !used.contains(columns[c]))
                    target = columns[c];
        }
        if (target.isEmpty() && !(clean.isEmpty() || clean == kBlankName))
            raiseError(getmsg(QStringLiteral("The data file has no column for parameter "), 20210) + name);
        if (!target.isEmpty()) {
            if (used.contains(target))
                raiseError(getmsg(QStringLiteral("Two parameters give the same column name: "), 20217) + target);
            used << target;
        }
        targets << target;
    }
    return targets;
}

void LogTable::openForAppend(std::shared_ptr<db::Connection> con)
{
    // No file (the one recorded into was saved apart and let go): a reported error, never a crash.
    if (!con || !con->isOpen())
        vb::Raise(vb::ErrObjectNotSet);
    close();
    QStringList targets = columnTargets(con->columnNames(kLogData));
    QStringList used;
    std::vector<int> parameterOfValue;
    for (int j = 1; j <= targets.size(); ++j) {
        if (!targets[j - 1].isEmpty()) {
            used << targets[j - 1];
            parameterOfValue.push_back(j);
        }
    }
    QStringList names{q(QStringLiteral("Date")), q(QStringLiteral("Time"))};
    for (const QString &c : used)
        names << q(c);
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    db::Statement insert = con->prepare(QStringLiteral("INSERT INTO ") + q(kLogData) + QStringLiteral(" (") +
                                        names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                        marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
    const QStringList columns = con->columnNames(kLogData);
    std::vector<int> columnOfValue;
    for (const QString &c : used)
        columnOfValue.push_back(int(columns.indexOf(c)));
    m_con = std::move(con);
    m_insert = std::move(insert);
    m_parameterOfValue = std::move(parameterOfValue);
    m_targets = std::move(targets);
    m_columns = columns;
    m_keyColumns = {int(columns.indexOf(QStringLiteral("ID"))), int(columns.indexOf(QStringLiteral("Date"))),
                    int(columns.indexOf(QStringLiteral("Time")))};
    m_columnOfValue = std::move(columnOfValue);
    // What each column of the row holds after an append (a later source of the same column wins).
    m_sourceOfColumn.assign(std::size_t(columns.size()), kNone);
    const auto source = [&](int column, int what) {
        if (column >= 0 && column < int(m_sourceOfColumn.size()))
            m_sourceOfColumn[std::size_t(column)] = what;
    };
    source(m_keyColumns[0], kId);
    source(m_keyColumns[1], kDate);
    source(m_keyColumns[2], kTime);
    for (std::size_t k = 0; k < m_columnOfValue.size(); ++k)
        source(m_columnOfValue[k], int(k));
    m_writtenValues.assign(m_parameterOfValue.size(), 0.0);
    m_hasWritten = false;
    m_checkpointTick = m_wholeTick = Clock::TickMs();
    m_copyBehind = false;
    m_waiting.clear();
    m_wait = Wait::None;
    m_waitError.clear();
    m_failedNoticeDue = false;
    m_failureNoticed = false;
    m_inFlight = 0;
    m_memoryLimit = 0;
    m_offsetKept.reset();
    m_gone = false;
    m_goneNoticeDue = false;
    m_finished = false;
    m_stopWhenWritten = false;
    m_con->setBusyTimeout(kRowWaitMs);
    renew();
}

void LogTable::renew()
{
    static quint64 s_generation = 0;
    m_generation = ++s_generation;
}

bool LogTable::hasCurrentRow() const
{
    if (m_insert)
        return m_hasWritten;
    if (m_letGo)
        return !m_letGoAtEnd;
    return m_rows.isOpen() && m_rows.onRow();
}

int LogTable::columnOf(const QString &name) const
{
    return int(m_insert ? m_columns.indexOf(name) : m_rows.fieldIndex(name));
}

db::Recordset &LogTable::rows()
{
    readAgain();
    return m_rows;
}

void LogTable::letGoOfRead()
{
    if (m_insert || m_letGo || !m_rows.isOpen() || !m_con || !m_con->isOpen())
        return;
    const int id = m_rows.fieldIndex(QStringLiteral("ID"));
    if (m_rows.onRow() && id < 0)
        return; // no place to come back to
    m_letGoAtEnd = m_rows.eof();
    // A walk not begun yet has no row to come back to: it starts again from the first.
    m_letGoId = m_rows.onRow() ? m_rows.value(id).toLongLong() : std::numeric_limits<qint64>::min();
    m_letGo = true;
    // The names stay known; the statement and its read go.
    m_rows.close();
}

void LogTable::readAgain()
{
    if (!m_letGo)
        return;
    m_letGo = false;
    if (!m_con || !m_con->isOpen())
        return;
    if (m_letGoAtEnd) {
        m_rows = m_con->queryKept(QStringLiteral("SELECT * FROM ") + q(kLogData) + QStringLiteral(" WHERE 0"));
        m_rows.next();
        return;
    }
    const bool begun = m_letGoId != std::numeric_limits<qint64>::min();
    m_rows = m_con->queryKept(QStringLiteral("SELECT * FROM ") + q(kLogData) + QStringLiteral(" WHERE \"ID\" >= ? ORDER BY \"ID\""),
                              {begun ? m_letGoId : std::numeric_limits<qint64>::min()});
    if (begun)
        m_rows.next();
}

QVariant LogTable::currentValue(int column) const
{
    if (!hasCurrentRow())
        vb::Raise(vb::ErrObjectNotSet);
    // Read again from its place: the row is the same.
    const_cast<LogTable *>(this)->readAgain();
    if (m_insert) {
        if (column < 0 || column >= int(m_sourceOfColumn.size()))
            vb::Raise(vb::ErrSubscript);
        switch (const int what = m_sourceOfColumn[std::size_t(column)]) {
        case kNone: return QVariant();
        case kId: return QVariant(m_writtenId);
        case kDate: return QVariant(m_writtenDate);
        case kTime: return QVariant(m_writtenTime);
        default: return QVariant(m_writtenValues[std::size_t(what)]);
        }
    }
    return m_rows.value(column);
}

void LogTable::openQuery(std::shared_ptr<db::Connection> con, const QString &sql)
{
    close();
    m_letGo = false;
    m_rows = con->query(sql);
    m_con = std::move(con);
    renew();
}

void LogTable::openQuery(std::shared_ptr<db::Connection> con, const QString &sql, const QVariantList &values)
{
    close();
    m_letGo = false;
    m_rows = con->query(sql, values);
    m_con = std::move(con);
    renew();
}

bool LogTable::isOpen() const { return m_insert.has_value() || m_rows.isOpen() || m_letGo; }

void LogTable::close(bool tell)
{
    // The recording ends here: the file alone holds every row recorded (a copy of the .mdb
    // without its -wal is whole).
    m_waiting.clear();
    m_inFlight = 0;
    m_offsetKept.reset();
    // A file no longer at its path is let go as it stands. One whose log could not be copied into
    // it whole (its disk full, a reader in the way) is copied at the next start.
    if (m_insert && m_con && m_con->isOpen() && !m_gone) {
        m_insert.reset();
        if (!CopyLogIntoFile(*m_con, tell))
            OweCopyOfLog(m_con->path());
    }
    m_gone = false;
    m_goneNoticeDue = false;
    m_insert.reset();
    m_rows.close();
    m_letGo = false;
    m_parameterOfValue.clear();
    m_targets.clear();
    m_con.reset();
    m_columns.clear();
    m_columnOfValue.clear();
    m_sourceOfColumn.clear();
    m_writtenValues.clear();
    m_hasWritten = false;
    renew();
}

void LogTable::append(const QString &date, const QString &time, int utcOffset)
{
    if (!m_insert)
        vb::Raise(vb::ErrObjectNotSet);
    WaitingRow row{date, time, std::vector<double>(m_parameterOfValue.size()), utcOffset};
    for (std::size_t k = 0; k < m_parameterOfValue.size(); ++k)
        row.values[k] = double(gValues[m_parameterOfValue[k]]);
    m_waiting.push_back(std::move(row));
    writeRows();
    if (m_waiting.empty())
        copyWhenDue();
}

void LogTable::copyWhenDue()
{
    // Inside a transaction (the row with its alarms) the copy cannot run: it is due again once
    // that commits.
    if (!m_insert || !m_con || !m_con->isOpen() || m_con->inTransaction() || m_gone)
        return;
    const qint64 now = Clock::TickMs();
    if (now - m_checkpointTick >= (m_copyBehind ? kCheckpointAgainMs : kCheckpointMs) || now < m_checkpointTick) {
        m_checkpointTick = now;
        // A reader of this program in the middle of its walk keeps a copy from being whole: it is
        // tried again at the next rows; overdue, the readers are made to let go.
        // No box here: it would hold up the readings that follow.
        const bool overdue = now - m_wholeTick >= kCheckpointOverdueMs || now < m_wholeTick;
        const bool whole = overdue ? CopyLogIntoFile(*m_con, false) : m_con->checkpoint();
        m_copyBehind = !whole;
        if (whole || overdue)
            m_wholeTick = now;
    }
}

void LogTable::insertRow(const WaitingRow &r)
{
    m_insert->bind(1, r.date);
    m_insert->bind(2, r.time);
    int slot = 3;
    for (double v : r.values)
        m_insert->bindDouble(slot++, v);
    // Outside a transaction the row is committed when the statement ends (one that needs its
    // offset kept beside it is written in a transaction).
    m_insert->execute();
    if (needsOffset(r)) {
        KeepUtcOffset(*m_con, m_con->lastInsertRowId(), r.utcOffset);
        m_offsetKept = r.utcOffset;
    }
}

void LogTable::wrote(std::size_t n, qint64 id)
{
    // The row written last, for readers of the current row.
    const WaitingRow &last = m_waiting[n - 1];
    m_writtenValues = last.values;
    m_writtenId = id;
    m_writtenDate = last.date;
    m_writtenTime = last.time;
    m_hasWritten = true;
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(n));
    // The file takes rows again: the rest go in whole commits.
    m_wait = Wait::None;
    if (m_waiting.empty())
        m_waitError.clear();
}

bool LogTable::lookAtPath()
{
    if (!m_insert || !m_con || !m_con->isOpen() || (m_finished && m_waiting.empty()))
        return true;
    const bool there = m_con->isOn(m_con->path());
    if (!there && !m_gone)
        m_goneNoticeDue = true;
    if (there)
        m_goneNoticeDue = false;
    // Its log and index go where it went (no file made at its path takes them), or come back.
    if (there == m_gone)
        m_con->followFile();
    m_gone = !there;
    return there;
}

bool LogTable::takeGoneNotice()
{
    const bool due = m_gone && m_goneNoticeDue;
    m_goneNoticeDue = false;
    return due;
}

bool LogTable::takeFailedNotice()
{
    const bool due = m_failedNoticeDue && writeFailed();
    m_failedNoticeDue = false;
    return due;
}

void LogTable::writeRows()
{
    if (m_waiting.empty() || !m_insert)
        return;
    // A file no longer at its path would take rows no one finds again: they wait, and go in if it
    // comes back. Inside the caller's transaction (a row with its alarms) that is a failure to
    // roll back, after which the row waits.
    if (!lookAtPath()) {
        if (m_con->inTransaction())
            throw db::DbError(kFileGoneCode, getmsg(QStringLiteral("it is no longer at its path (its folder was removed or renamed, or its "
                                                                   "disk was taken away)"),
                                                    32001));
        return;
    }
    if (m_con->inTransaction()) {
        // The caller's transaction (a row with its alarms): the rows go in with it and stay
        // waiting until it has committed; a failure is the caller's, which rolls it back.
        if (WriteFailure::ReadOnly(m_con->path()))
            throw readOnlyError();
        for (std::size_t k = m_inFlight; k < m_waiting.size(); ++k) {
            insertRow(m_waiting[k]);
            m_inFlight = k + 1;
        }
        return;
    }
    m_inFlight = 0;
    while (!m_waiting.empty()) {
        // Rows that waited go in together, in order, all or none: a failure keeps them all waiting.
        const std::size_t n = std::min(m_waiting.size(), m_wait == Wait::None ? kRowsPerCommit : std::size_t(1));
        const bool together = n > 1 || needsOffset(m_waiting.front());
        try {
            // A file system turned read-only may still seem to take the rows (kept in memory
            // only): it is asked before, and after the commit, which then took nothing.
            if (WriteFailure::ReadOnly(m_con->path()))
                throw readOnlyError();
            if (together)
                m_con->begin();
            for (std::size_t k = 0; k < n; ++k)
                insertRow(m_waiting[k]);
            if (together)
                m_con->commit();
            if (WriteFailure::ReadOnly(m_con->path()))
                throw readOnlyError();
        } catch (const db::DbError &e) {
            m_offsetKept.reset();
            if (m_con->inTransaction()) {
                try {
                    m_con->rollback();
                } catch (const db::DbError &) {
                    // Rolled back by SQLite itself.
                }
            }
            noteFailure(e);
            return;
        }
        wrote(n, m_con->lastInsertRowId());
    }
}

db::DbError LogTable::readOnlyError()
{
    return db::DbError(kReadOnlyCode, getmsg(QStringLiteral("its file system is read-only"), 32019));
}

void LogTable::noteFailure(const db::DbError &e)
{
    if (e.busy()) {
        m_wait = Wait::Locked;
    } else if (isDiskFull(e, m_con->path())) {
        m_wait = Wait::DiskFull;
    } else {
        // Whatever else keeps the file from taking them (an I/O error, a file system turned
        // read-only, leave taken away), the readings go on and the rows wait: said once, in
        // SQLite's words without the statement, with the offer of another file.
        m_wait = Wait::Failed;
        m_waitError = e.description();
        if (const qsizetype statement = m_waitError.lastIndexOf(QStringLiteral(" [")); statement > 0 && m_waitError.endsWith(QLatin1Char(']')))
            m_waitError.truncate(statement);
        if (!m_failureNoticed) {
            m_failureNoticed = true;
            m_failedNoticeDue = true;
        }
    }
}

void LogTable::rowsCommitted()
{
    // Committed on a file system turned read-only meanwhile: taken in memory only, they wait.
    if (m_inFlight > 0 && m_inFlight <= m_waiting.size() && m_con && WriteFailure::ReadOnly(m_con->path())) {
        m_inFlight = 0;
        m_offsetKept.reset();
        noteFailure(readOnlyError());
        return;
    }
    if (m_inFlight > 0 && m_inFlight <= m_waiting.size())
        wrote(m_inFlight, m_con->lastInsertRowId());
    m_inFlight = 0;
}

void LogTable::rowsRolledBack()
{
    m_inFlight = 0;
    m_offsetKept.reset();
    writeRows();
}

std::size_t LogTable::rowBytes() const { return sizeof(WaitingRow) + kRowOverhead + m_parameterOfValue.size() * sizeof(double); }

bool LogTable::beyondMemory()
{
    if (m_waiting.size() < 2)
        return false;
    // Looked at when rows begin to wait, then now and again: what the program may have changes.
    const qint64 now = Clock::TickMs();
    if (m_memoryLimit == 0 || now - m_memoryTick >= kWaitingMemoryLookMs || now < m_memoryTick) {
        const std::size_t spare = memoryToSpare() / kWaitingMemoryShare;
        // What the rows take already is theirs.
        m_memoryLimit = std::min(kWaitingMemoryCap, spare + m_waiting.size() * rowBytes() / kWaitingMemoryShare);
        m_memoryLimit = std::max(m_memoryLimit, rowBytes());
        m_memoryTick = now;
    }
    return m_waiting.size() * rowBytes() > m_memoryLimit;
}

LogTable::LetGo LogTable::letGoOfWaiting()
{
    LetGo out;
    if (m_waiting.empty())
        return out;
    out.rows = m_waiting.size();
    out.firstDate = m_waiting.front().date;
    out.firstTime = m_waiting.front().time;
    out.lastDate = m_waiting.back().date;
    out.lastTime = m_waiting.back().time;
    m_waiting.clear();
    m_inFlight = 0;
    m_wait = Wait::None;
    m_waitError.clear();
    return out;
}

LogTable::LetGo LogTable::waitingSpan() const
{
    LetGo out;
    if (m_waiting.empty())
        return out;
    out.rows = m_waiting.size();
    out.firstDate = m_waiting.front().date;
    out.firstTime = m_waiting.front().time;
    out.lastDate = m_waiting.back().date;
    out.lastTime = m_waiting.back().time;
    return out;
}

void LogTable::adoptWaiting(LogTable &from)
{
    if (&from == this || from.m_waiting.empty())
        return;
    // The values go by parameter: the two tables may write them to columns in another order.
    std::vector<std::ptrdiff_t> source(m_parameterOfValue.size(), -1);
    for (std::size_t k = 0; k < m_parameterOfValue.size(); ++k) {
        const auto at = std::find(from.m_parameterOfValue.begin(), from.m_parameterOfValue.end(), m_parameterOfValue[k]);
        if (at != from.m_parameterOfValue.end())
            source[k] = at - from.m_parameterOfValue.begin();
    }
    std::deque<WaitingRow> rows;
    for (WaitingRow &r : from.m_waiting) {
        WaitingRow mine{std::move(r.date), std::move(r.time), std::vector<double>(m_parameterOfValue.size()), r.utcOffset};
        for (std::size_t k = 0; k < source.size(); ++k)
            mine.values[k] = source[k] >= 0 && std::size_t(source[k]) < r.values.size() ? r.values[std::size_t(source[k])]
                                                                                     : std::numeric_limits<double>::quiet_NaN();
        rows.push_back(std::move(mine));
    }
    from.m_waiting.clear();
    from.m_inFlight = 0;
    for (WaitingRow &r : m_waiting)
        rows.push_back(std::move(r));
    m_waiting = std::move(rows);
}

std::size_t LogTable::writeWaiting(int ms)
{
    if (m_waiting.empty() || !m_con || !m_con->isOpen())
        return m_waiting.size();
    m_con->setBusyTimeout(ms);
    try {
        writeRows();
    } catch (const vb::VbError &) {
        // Still waiting: the caller says how many.
    }
    m_con->setBusyTimeout(kRowWaitMs);
    return m_waiting.size();
}

bool LogTable::copyIntoFile(bool tell)
{
    if (!m_insert || !m_con || !m_con->isOpen())
        return true;
    const bool whole = CopyLogIntoFile(*m_con, tell);
    m_checkpointTick = Clock::TickMs();
    m_copyBehind = !whole;
    if (whole)
        m_wholeTick = m_checkpointTick;
    return whole;
}

// ---------------------------------------------------------------- data file operations

namespace {

const QString kLostRowsText = QStringLiteral("%1 readings could not be written to the data file %2: another program kept it locked for writing.");
const QString kGoneText = QStringLiteral("it is no longer at its path (its folder was removed or renamed, or its disk was taken away)");

// Made whole and put in place by `creation`, which holds it until a recording's hold takes it over.
void makeDataFile(const QString &path, bool askSummary, Creation &creation);

// The file a recording whose file went away was carried into (made as a copy of it), until its
// log table opens.
QString g_carriedInto;

// Why the table's rows wait, as a phrase after the file's name; empty when another program keeps
// the file locked, which has texts of its own.
QString waitPhrase(const LogTable &table)
{
    const QString file = table.connection() ? table.connection()->path() : gDataFileName;
    switch (table.waitReason()) {
    case LogTable::Wait::DiskFull: return getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(diskOf(file));
    case LogTable::Wait::Failed: return getmsg(QStringLiteral("it cannot be written (%1)"), 29383).arg(table.waitError());
    case LogTable::Wait::Gone: return getmsg(kGoneText, 32001);
    case LogTable::Wait::Locked:
    case LogTable::Wait::None: break;
    }
    return QString();
}

// The same, naming the lock too.
QString waitWords(const LogTable &table)
{
    const QString why = waitPhrase(table);
    return why.isEmpty() ? getmsg(QStringLiteral("another program keeps it locked for writing"), 29382) : why;
}

// Rows that did not go in when recording into the file ended (`left`: they still wait for it).
QString rowsNotWritten(const LogTable &table, std::size_t rows, bool left)
{
    const QString file = table.connection() ? table.connection()->path() : gDataFileName;
    const QString count = QString::number(rows);
    const QString why = waitPhrase(table);
    if (left)
        return getmsg(QStringLiteral("%1 readings are still waiting to be written to the data file %2: %3. They go in as soon as it can "
                                     "take them, and the status bar counts them until then; those that still cannot go in at the next "
                                     "Connect or at Exit are counted then."),
                      32010)
            .arg(count, file, waitWords(table));
    if (why.isEmpty())
        return getmsg(kLostRowsText, 29007).arg(count, file);
    return getmsg(QStringLiteral("%1 readings could not be written to the data file %2: %3."), 29370).arg(count, file, why);
}

// Why a copy of the log into the file was not whole, in words.
QString copyFailure(const db::Connection::Checkpoint &copy, const QString &path)
{
    const db::DbError e(copy.code, QString());
    if (isDiskFull(e, path))
        return getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(diskOf(path));
    return db::DbError::describe(copy.code);
}

// A data file that could not be made, with why: the disk's words when it is full, else SQLite's.
[[noreturn]] void raiseNotCreated(const QString &path, const db::DbError &e)
{
    const QString why = isDiskFull(e, path) ? getmsg(QStringLiteral("its disk %1 is full"), 29381).arg(diskOf(path)) : e.description();
    raiseError(getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(path, why));
}

// The rows of a data file, and the time of its last ("-" when it has none).
struct Held {
    qint64 rows = 0;
    QString last = QStringLiteral("-");
};
Held heldIn(db::Connection &con)
{
    Held h;
    h.rows = con.scalar(QStringLiteral("SELECT count(*) FROM ") + q(kLogData)).toLongLong();
    db::Recordset r = con.query(QStringLiteral("SELECT \"Date\", \"Time\" FROM ") + q(kLogData) + QStringLiteral(" ORDER BY \"ID\" DESC LIMIT 1"));
    if (r.next())
        h.last = shownTime(r.value(0).toString(), r.value(1).toString());
    return h;
}

// What a file keeps, as a sentence.
QString keeps(db::Connection &con)
{
    try {
        const Held h = heldIn(con);
        if (h.rows > 0)
            return getmsg(QStringLiteral("The file keeps %1 readings, the last of %2"), 29384).arg(QString::number(h.rows), h.last);
    } catch (const vb::VbError &) {
        return QString();
    }
    return getmsg(QStringLiteral("The file keeps no reading"), 29385);
}

// The first name free in `folder` for the file `name`: the name itself, or its stem followed by
// "#" and the first number not taken.
QString freeNameIn(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString stem = name;
    if (stem.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        stem.chop(4);
    QString candidate = dir.filePath(stem + QStringLiteral(".mdb"));
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral("-wal")); ++n)
        candidate = dir.filePath(stem + QLatin1Char('#') + QString::number(n) + QStringLiteral(".mdb"));
    return candidate;
}

// A new data file at `path` made as a copy of what the connection reads (the file it is open on,
// even when that is no longer at its path); nothing is left at `path` when that fails. When the
// connection cannot read its file (its disk pulled out) the reason, and nothing is made; a file
// that cannot be made raises. The file made stays held by `creation`.
std::optional<QString> copyDataFile(db::Connection &from, const QString &path, Creation &creation)
{
    if (QFileInfo::exists(path))
        raiseError(getmsg(QStringLiteral("The data file already exists: "), 20214) + path);
    creation.start(path);
    {
        db::Connection to;
        try {
            to.open(creation.path(), db::OpenMode::Create);
        } catch (const db::DbError &e) {
            raiseNotCreated(path, e);
        }
        try {
            from.copyInto(to);
        } catch (const db::DbError &e) {
            // Which side failed: the file read, or the copy written.
            try {
                from.scalar(QStringLiteral("SELECT count(*) FROM ") + q(kLogData) + QStringLiteral(" WHERE \"ID\" > 0"));
            } catch (const db::DbError &unread) {
                creation.abandon();
                return unread.description();
            }
            raiseNotCreated(path, e);
        }
        try {
            to.useWriteAheadLog(true);
        } catch (const db::DbError &e) {
            raiseNotCreated(path, e);
        }
        to.checkpointAll(0);
    }
    if (!creation.putInPlace())
        raiseError(getmsg(QStringLiteral("The data file already exists: "), 20214) + path);
    return std::nullopt;
}

// The recording into a file no longer at its path, with its rows waiting, saved to a new file in
// `folder`. Raises when nothing could be made there.
QString saveLostInto(LogTable &lost, const QString &folder)
{
    const QString lostPath = lost.connection()->path();
    if (!QDir().mkpath(folder))
        raiseError(getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(folder, QStringLiteral("mkdir")));
    const QString path = freeNameIn(folder, QFileInfo(lostPath).fileName());
    // The rows recorded so far, as the open connection still reads them; a file that cannot be
    // read back (its disk pulled out) leaves them there, and the rows that waited go into a new file.
    QString unread;
    Creation made;
    if (const std::optional<QString> why = copyDataFile(*lost.connection(), path, made)) {
        unread = *why;
        makeDataFile(path, false, made);
    }
    RecordingHold hold(path, made);
    LogTable saved;
    saved.openForAppend(openDataFileConnection(path, true));
    const std::size_t waited = lost.waitingRows();
    saved.adoptWaiting(lost);
    const std::size_t notWritten = saved.writeWaiting(kLastRowWaitMs);
    QString text;
    if (unread.isEmpty()) {
        const Held h = heldIn(*saved.connection());
        text = getmsg(QStringLiteral("The data file %1 is no longer at its path. Its recording was saved to %2: %3 readings, the last of %4."),
                      32004)
                   .arg(lostPath, path, QString::number(h.rows), h.last);
    } else {
        text = getmsg(QStringLiteral("The data file %1 is no longer at its path, and the readings recorded into it could not be read back "
                                     "(%2): they are in that file if its folder or disk comes back. The %3 readings that waited were "
                                     "saved to %4."),
                      32005)
                   .arg(lostPath, unread, QString::number(waited - notWritten), path);
    }
    if (notWritten > 0) {
        text += QLatin1Char(' ') + rowsNotWritten(saved, notWritten, false);
        saved.letGoOfWaiting();
    }
    const db::Connection::Checkpoint copy = [&] {
        db::LetGoOfReads(path);
        return saved.connection()->checkpointAll(kWholeCopyWaitMs);
    }();
    if (!copy.whole)
        text += QLatin1Char(' ') + getmsg(QStringLiteral("Its newest rows are still in its write-ahead log %1: copy or send the two files "
                                                         "together."),
                                          29386)
                                       .arg(path + QStringLiteral("-wal"));
    saved.close(false);
    return text;
}

// The rows waiting for a file that cannot be written (`why`, SQLite's words), saved to a new file
// in `folder`, each with its own time. Raises when nothing could be made there.
QString saveWaitingInto(LogTable &failed, const QString &folder, const QString &why)
{
    const QString failedPath = failed.connection()->path();
    if (!QDir().mkpath(folder))
        raiseError(getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(folder, QStringLiteral("mkdir")));
    const QString path = freeNameIn(folder, QFileInfo(failedPath).fileName());
    Creation made;
    makeDataFile(path, false, made);
    RecordingHold hold(path, made);
    LogTable saved;
    saved.openForAppend(openDataFileConnection(path, true));
    const LogTable::LetGo span = failed.waitingSpan();
    saved.adoptWaiting(failed);
    const std::size_t notWritten = saved.writeWaiting(kLastRowWaitMs);
    QString text = getmsg(QStringLiteral("The data file %1 could not be written (%2). The %3 readings that waited for it, from %4 to %5, were "
                                         "saved to %6."),
                          32014)
                       .arg(failedPath, why, QString::number(span.rows - notWritten), shownTime(span.firstDate, span.firstTime),
                            shownTime(span.lastDate, span.lastTime), path);
    if (notWritten > 0) {
        text += QLatin1Char(' ') + rowsNotWritten(saved, notWritten, false);
        saved.letGoOfWaiting();
    }
    db::LetGoOfReads(path);
    if (!saved.connection()->checkpointAll(kWholeCopyWaitMs).whole)
        text += QLatin1Char(' ') + getmsg(QStringLiteral("Its newest rows are still in its write-ahead log %1: copy or send the two files "
                                                         "together."),
                                          29386)
                                       .arg(path + QStringLiteral("-wal"));
    saved.close(false);
    return text;
}

// Where a lost recording goes when no file was chosen for it.
QStringList rescueFolders(const QString &folder)
{
    if (!folder.isEmpty())
        return {folder, General::DefaultDataFolder(), QDir::homePath()};
    return {General::DefaultDataFolder(), QDir::homePath()};
}

} // namespace

void OpenDataFile(const QString &path)
{
    // Held before anything is written to it; the connection (and the file) held before is let go
    // only once the new one is open.
    RecordingHold hold(path);
    State().m_MainCon = openDataFileConnection(path, true);
    hold.keep();
}

void OpenOrCreateDataFile(const QString &path)
{
    g_carriedInto.clear();
    LogTable *t = State().m_MainRecSet.get();
    if (t && t->isAppending() && !t->lookAtPath() && !General::FileExists(path)) {
        // The recording goes on in a copy of the file that went away, its rows so far with it.
        Creation made;
        if (copyDataFile(*t->connection(), path, made)) {
            // Not read back: made new; what could be kept of the recording before is saved apart
            // when the log table opens.
            CreateDataFile(path);
            return;
        }
        RecordingHold hold(path, made);
        State().m_MainCon = openDataFileConnection(path, true);
        hold.keep();
        writeLastUpdated(stampNow().shown);
        g_carriedInto = path;
        return;
    }
    if (General::FileExists(path))
        OpenDataFile(path);
    else
        CreateDataFile(path);
}

void OpenLogTable()
{
    DataFileState &s = State();
    if (!s.m_MainCon)
        vb::Raise(vb::ErrObjectNotSet);
    // Recording goes on into the same file (Resume), which is no longer at its path: its table
    // keeps the readings waiting, as before the pause.
    if (s.m_MainRecSet && s.m_MainRecSet->isAppending() && s.m_MainRecSet->connection() == s.m_MainCon && !s.m_MainRecSet->lookAtPath())
        return;
    QString said;
    std::unique_ptr<LogTable> carried;
    bool carriedFromLost = false;
    if (s.m_MainRecSet && s.m_MainRecSet->isAppending() && !s.m_MainRecSet->lookAtPath()) {
        // The file recorded before went away: its rows waiting go on into the new file when that
        // was made as its copy; else it is saved apart, beside the new file.
        if (!g_carriedInto.isEmpty() && s.m_MainCon->path() == g_carriedInto) {
            carried = std::move(s.m_MainRecSet);
            carriedFromLost = true;
        } else {
            said = SaveLostRecording(QFileInfo(s.m_MainCon->path()).absolutePath());
        }
    } else if (s.m_MainRecSet && s.m_MainRecSet->isAppending()) {
        // Rows the table before kept waiting for its file go there first; those it still cannot
        // take (its disk full) wait on in the new table, each with its own time: they go into the
        // file chosen now, or into the same file once it takes them.
        if (s.m_MainRecSet->writeWaiting(kLastRowWaitMs) > 0)
            carried = std::move(s.m_MainRecSet);
    }
    g_carriedInto.clear();
    // The file recorded before (recording moves to another file) is left whole, or said; gone
    // while its recording ended, it is saved as any recording whose file went away.
    bool copied = true;
    if (s.m_MainRecSet && s.m_MainRecSet->isAppending()) {
        copied = s.m_MainRecSet->copyIntoFile(false);
        if (!s.m_MainRecSet->lookAtPath()) {
            // Resumed into it: its table keeps the readings waiting, as before the pause.
            if (s.m_MainRecSet->connection() == s.m_MainCon)
                return;
            said = SaveLostRecording(QFileInfo(s.m_MainCon->path()).absolutePath());
        }
    }
    // A copy that is not whole is said once the new table is in place: readings that come while
    // its box stands find a table to go into.
    bool tellCopy = false;
    if (s.m_MainRecSet && s.m_MainRecSet->isOpen()) {
        tellCopy = !copied && s.m_MainRecSet->isAppending() && !s.m_MainRecSet->fileGone();
        s.m_MainRecSet->close(false);
    }
    s.m_MainRecSet.reset();
    // The lost file saved apart was the connection's own: there is no file to record into.
    if (!s.m_MainCon)
        vb::Raise(vb::ErrObjectNotSet);
    auto table = std::make_unique<LogTable>();
    try {
        table->openForAppend(s.m_MainCon);
    } catch (...) {
        // The rows carried wait on where they were.
        s.m_MainRecSet = std::move(carried);
        throw;
    }
    if (carried) {
        // A file that could not be written was said already, with the offer that led here: its
        // rows left in its log are said at the next start, which copies them in.
        const bool failed = carried->writeFailed();
        table->adoptWaiting(*carried);
        carried->close(!carriedFromLost && !failed);
        carried.reset();
        table->writeWaiting(kRowWaitMs);
    }
    s.m_MainRecSet = std::move(table);
    if (tellCopy && s.m_MainCon)
        CopyLogIntoFile(*s.m_MainCon, true);
    if (!said.isEmpty())
        Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
}

void CloseLogTable()
{
    DataFileState &s = State();
    if (!s.m_MainRecSet) {
        LetGoOfRecording();
        return;
    }
    if (const QString said = SaveLostRecording(); !said.isEmpty()) {
        SettingsStore::WriteDeferred();
        Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        return;
    }
    const std::size_t rows = s.m_MainRecSet->isAppending() ? s.m_MainRecSet->writeWaiting(kLastRowWaitMs) : 0;
    if (rows > 0 && s.m_MainRecSet->writeFailed()) {
        const QString said = SaveWaitingApart();
        Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        return;
    }
    const QString lost = rows > 0 ? rowsNotWritten(*s.m_MainRecSet, rows, false) : QString();
    // Gone while its recording ended: saved as any recording whose file went away.
    if (s.m_MainRecSet->isAppending()) {
        s.m_MainRecSet->copyIntoFile(false);
        if (const QString said = SaveLostRecording(); !said.isEmpty()) {
            SettingsStore::WriteDeferred();
            Dialogs::MsgBox(lost.isEmpty() ? said : lost + QLatin1Char(' ') + said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
            return;
        }
    }
    if (s.m_MainRecSet->isOpen())
        s.m_MainRecSet->close();
    s.m_MainRecSet.reset();
    LetGoOfRecording();
    // Recording stops here: the time of its last row goes to the settings file now.
    SettingsStore::WriteDeferred();
    if (!lost.isEmpty())
        raiseError(lost);
}

void FinishRecording()
{
    DataFileState &s = State();
    if (const QString said = SaveLostRecording(); !said.isEmpty()) {
        SettingsStore::WriteDeferred();
        Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
        return;
    }
    const std::size_t left = s.m_MainRecSet && s.m_MainRecSet->isAppending() ? s.m_MainRecSet->writeWaiting(kLastRowWaitMs) : 0;
    if (left > 0 && s.m_MainRecSet->writeFailed()) {
        // A file that cannot be written takes them no sooner for waiting: they are saved apart.
        Dialogs::MsgBox(SaveWaitingApart(), Dialogs::vbOKOnly | Dialogs::vbExclamation);
        return;
    }
    if (left > 0) {
        // Stop goes on; the file stays held while they wait.
        s.m_MainRecSet->stopWhenWritten();
        Dialogs::MsgBox(rowsNotWritten(*s.m_MainRecSet, left, true), Dialogs::vbOKOnly | Dialogs::vbExclamation);
        return;
    }
    // The file stays open; from here on it holds every row itself.
    if (s.m_MainRecSet && s.m_MainRecSet->isAppending()) {
        s.m_MainRecSet->copyIntoFile();
        // Gone while its recording ended: saved as any recording whose file went away.
        if (const QString said = SaveLostRecording(); !said.isEmpty()) {
            SettingsStore::WriteDeferred();
            Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
            return;
        }
        s.m_MainRecSet->finish();
    }
    LetGoOfRecording();
}

namespace {

// Every reader of the file in this program lets go, and the whole log is copied into the file,
// tried a few times while another program's reader holds an older state.
db::Connection::Checkpoint copyLogIntoFile(db::Connection &con)
{
    db::Connection::Checkpoint copy;
    for (int attempt = 0; attempt < kWholeCopyTries && !copy.whole; ++attempt) {
        db::LetGoOfReads(con.path());
        copy = con.checkpointAll(kWholeCopyWaitMs);
        // Only a reader is waited for: a full disk or a failed write stays as it is.
        if ((copy.code & 0xff) != kSqliteBusy && !copy.whole)
            break;
    }
    return copy;
}

} // namespace

bool CopyLogIntoFile(db::Connection &con, bool tell)
{
    if (!con.isOpen())
        return true;
    const db::Connection::Checkpoint copy = copyLogIntoFile(con);
    if (copy.whole || !tell)
        return copy.whole;
    if ((copy.code & 0xff) == kSqliteBusy)
        Dialogs::MsgBox(getmsg(QStringLiteral("The newest rows recorded in %1 are safe in its write-ahead log %2, but another program reading the file "
                                              "kept them from being copied into the file itself. Until KORA closes the file, copy or send the "
                                              "two files together."),
                               29101)
                            .arg(con.path(), con.path() + QStringLiteral("-wal")),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation);
    else
        Dialogs::MsgBox(getmsg(QStringLiteral("The newest rows recorded in %1 are safe in its write-ahead log %2, but they could not be copied "
                                              "into the file itself: %3. Until they are, copy or send the two files together; KORA copies "
                                              "them into the file at its next start."),
                               32009)
                            .arg(con.path(), con.path() + QStringLiteral("-wal"), copyFailure(copy, con.path())),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation);
    return false;
}

QString SaveLostRecording(const QString &folder)
{
    DataFileState &s = State();
    LogTable *t = s.m_MainRecSet.get();
    if (!t || !t->isAppending() || t->lookAtPath())
        return QString();
    const QString lostPath = t->connection()->path();
    const std::shared_ptr<db::Connection> lostCon = t->connection();
    QString text;
    QString failure;
    QString tried;
    for (const QString &where : rescueFolders(folder)) {
        try {
            text = saveLostInto(*t, where);
            break;
        } catch (const vb::VbError &e) {
            failure = e.description();
            tried = where;
        }
    }
    if (text.isEmpty()) {
        const LogTable::LetGo gone = t->letGoOfWaiting();
        text = getmsg(QStringLiteral("The data file %1 is no longer at its path, and its readings could not be saved to %2 (%3): the %4 "
                                     "readings that waited are lost; those recorded into it before are in that file if its folder or "
                                     "disk comes back."),
                      32006)
                   .arg(lostPath, tried, failure, QString::number(gone.rows));
    }
    // The lost file is let go as it stands.
    t->close(false);
    s.m_MainRecSet.reset();
    if (s.m_MainCon == lostCon)
        s.m_MainCon.reset();
    LetGoOfRecording();
    return text;
}

QString SaveWaitingApart(const QString &folder)
{
    DataFileState &s = State();
    LogTable *t = s.m_MainRecSet.get();
    if (!t || !t->isAppending() || !t->writeFailed())
        return QString();
    const std::shared_ptr<db::Connection> con = t->connection();
    const QString file = con->path();
    const QString why = t->waitError();
    const LogTable::LetGo span = t->waitingSpan();
    QString text;
    QString failure;
    QString tried;
    for (const QString &where : rescueFolders(folder)) {
        try {
            text = saveWaitingInto(*t, where, why);
            break;
        } catch (const vb::VbError &e) {
            failure = e.description();
            tried = where;
        }
    }
    if (text.isEmpty()) {
        t->letGoOfWaiting();
        text = getmsg(QStringLiteral("The data file %1 could not be written (%2), and the %3 readings that waited for it could not be saved "
                                     "to %4 (%5): the readings from %6 to %7 are lost."),
                      32015)
                   .arg(file, why, QString::number(span.rows), tried, failure, shownTime(span.firstDate, span.firstTime),
                        shownTime(span.lastDate, span.lastTime));
    }
    // The file keeps what went into it; its newest rows may be only in its log (its file system
    // read-only), to be copied in when it can be.
    if (const QString kept = keeps(*con); !kept.isEmpty())
        text += QLatin1Char(' ') + kept + QLatin1Char('.');
    t->close(false);
    const db::Connection::Checkpoint copy = copyLogIntoFile(*con);
    if (!copy.whole) {
        text += QLatin1Char(' ') + getmsg(QStringLiteral("The newest rows of %1 are still only in its write-ahead log %2 (%3): keep the two "
                                                         "files together."),
                                          32011)
                                       .arg(file, file + QStringLiteral("-wal"), copyFailure(copy, file));
        OweCopyOfLog(file);
    }
    s.m_MainRecSet.reset();
    if (s.m_MainCon == con)
        s.m_MainCon.reset();
    LetGoOfRecording();
    SettingsStore::WriteDeferred();
    return text;
}

bool RecordingFileGone()
{
    LogTable *t = State().m_MainRecSet.get();
    return t && t->isAppending() && !t->lookAtPath();
}

bool RecordingFileFails()
{
    LogTable *t = State().m_MainRecSet.get();
    return t && t->isAppending() && (!t->lookAtPath() || t->writeFailed());
}

QString TakeRecordingFileNotice()
{
    LogTable *t = State().m_MainRecSet.get();
    if (!t || !t->isAppending())
        return QString();
    if (t->lookAtPath()) {
        if (!t->takeFailedNotice())
            return QString();
        return getmsg(QStringLiteral("The data file %1 cannot be written: %2. The readings from now on are kept in memory, each with its own "
                                     "time (the status bar counts them).\n\nChoose another file to record into now? The readings waiting "
                                     "go into it.\n\nIf not, they go into %1 as soon as it takes them again; at Stop or Exit those still "
                                     "waiting are saved to a new file in %3."),
                      32012)
            .arg(t->connection()->path(), t->waitError(), General::DefaultDataFolder());
    }
    if (!t->takeGoneNotice())
        return QString();
    qint64 rows = 0;
    try {
        rows = heldIn(*t->connection()).rows;
    } catch (const vb::VbError &) {
        // Said without the count it could not read.
    }
    // Renamed or moved by the user: it keeps what was recorded into it.
    QString renamed;
    if (const QString now = t->connection()->whereabouts().path; !now.isEmpty() && now != t->connection()->path())
        renamed = QStringLiteral("\n\n") + getmsg(QStringLiteral("It is now named %1, and keeps the readings recorded into it so far."), 32017).arg(now);
    return getmsg(QStringLiteral("The data file %1 is no longer at its path: its folder was removed or renamed, or its disk was taken away, "
                                 "and nothing more can be written to it. Its %2 readings and the readings from now on are kept (the "
                                 "status bar counts those waiting).\n\nChoose another file to record into now? The readings recorded so "
                                 "far and those waiting go into it.\n\nIf not, they wait until the file is back at its path; at Stop or "
                                 "Exit they are saved to a new file in %3."),
                  32002)
               .arg(t->connection()->path(), QString::number(rows), General::DefaultDataFolder()) +
           renamed;
}

void RetryWaitingRows()
{
    LogTable *t = State().m_MainRecSet.get();
    if (!t || !t->isAppending() || !t->connection() || !t->connection()->isOpen() || t->connection()->inTransaction())
        return;
    if (t->waitingRows() > 0)
        t->writeWaiting(0);
    else
        t->lookAtPath();
    // Stopped while they waited: now they are in, the recording ends as Stop would have ended it.
    if (t->stoppingWhenWritten() && t->waitingRows() == 0 && !t->fileGone()) {
        t->copyIntoFile();
        t->finish();
        LetGoOfRecording();
        SettingsStore::WriteDeferred();
    }
}

QString ExitNotice()
{
    LogTable *t = State().m_MainRecSet.get();
    if (!t || !t->isAppending())
        return QString();
    if (!t->lookAtPath())
        return getmsg(QStringLiteral("The data file %1 is no longer at its path. Before KORA ends, the readings recorded into it and the %2 "
                                     "readings waiting are saved to a new file in %3."),
                      32003)
            .arg(t->connection()->path(), QString::number(t->waitingRows()), General::DefaultDataFolder());
    if (t->waitingRows() == 0)
        return QString();
    if (t->writeFailed())
        return getmsg(QStringLiteral("%1 readings wait in memory to be written to the data file %2: %3. Before KORA ends it tries for two "
                                     "seconds more to write them; those it cannot write are saved to a new file in %4."),
                      32016)
            .arg(QString::number(t->waitingRows()), t->connection()->path(), waitWords(*t), General::DefaultDataFolder());
    return getmsg(QStringLiteral("%1 readings wait in memory to be written to the data file %2: %3. Before KORA ends it tries for two seconds "
                                 "more to write them; those it cannot write are lost, and a message says how many."),
                  32000)
        .arg(QString::number(t->waitingRows()), t->connection()->path(), waitWords(*t));
}

QString EndRecordingAtExit()
{
    DataFileState &s = State();
    LogTable *t = s.m_MainRecSet.get();
    if (!t || !t->isAppending()) {
        if (t && t->isOpen())
            t->close(false);
        s.m_MainRecSet.reset();
        return QString();
    }
    if (QString said = SaveLostRecording(); !said.isEmpty()) {
        SettingsStore::WriteDeferred();
        return said;
    }
    const std::shared_ptr<db::Connection> con = t->connection();
    const QString file = con->path();
    QString text;
    if (t->writeWaiting(kLastRowWaitMs) > 0 && t->writeFailed()) {
        // A file that cannot be written: the readings waiting go to a file of their own.
        return SaveWaitingApart();
    }
    if (t->waitingRows() > 0) {
        const QString why = waitWords(*t);
        const LogTable::LetGo gone = t->letGoOfWaiting();
        text = getmsg(QStringLiteral("%1 readings could not be written to the data file %2 before KORA ended: %3. The readings from %4 to %5 "
                                     "are lost."),
                      32007)
                   .arg(QString::number(gone.rows), file, why, shownTime(gone.firstDate, gone.firstTime),
                        shownTime(gone.lastDate, gone.lastTime));
        if (const QString kept = keeps(*con); !kept.isEmpty())
            text += QLatin1Char(' ') + kept + QLatin1Char('.');
    }
    const db::Connection::Checkpoint copy = copyLogIntoFile(*con);
    // Gone while its recording ended: saved as any recording whose file went away.
    if (!t->lookAtPath()) {
        const QString said = SaveLostRecording();
        SettingsStore::WriteDeferred();
        return text.isEmpty() ? said : text + QLatin1Char(' ') + said;
    }
    if (!copy.whole) {
        const QString why = (copy.code & 0xff) == kSqliteBusy ? getmsg(QStringLiteral("another program reads the file"), 32013)
                                                              : copyFailure(copy, file);
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
                getmsg(QStringLiteral("The newest rows of %1 are in its write-ahead log %2, as they could not be copied into the file itself "
                                      "(%3): keep the two files together. KORA copies them into the file at its next start."),
                       32008)
                    .arg(file, file + QStringLiteral("-wal"), why);
        OweCopyOfLog(file);
    }
    t->close(false);
    s.m_MainRecSet.reset();
    LetGoOfRecording();
    SettingsStore::WriteDeferred();
    return text;
}

void SayAtNextStart(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString before = SettingsStore::GetSetting(kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("SayAtStart"));
    SettingsStore::SaveSetting(kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("SayAtStart"),
                               before.isEmpty() ? text : before + QStringLiteral("\n\n") + text);
    SettingsStore::Flush();
}

namespace {
const QString kOwedKey = QStringLiteral("CopyLogAtStart");

// The files whose log is owed a copy into them, as the settings keep them (one a line).
QStringList owedCopies()
{
    return SettingsStore::GetSetting(kCurrentKoraApp, QStringLiteral("DBase"), kOwedKey).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Copies the log of a file the program left with rows only in its log: what it holds now, or
// why it could not be copied.
struct OwedCopy {
    QString failure;
    QString kept; // the file's readings once they are in it
};
OwedCopy copyOwed(const QString &owed)
{
    // Gone, or recorded into by another copy now (which copies it itself): nothing to do here.
    if (!QFileInfo(owed).isFile() || HeldElsewhere(owed))
        return {};
    try {
        RecordingHold hold(owed);
        db::Connection con;
        con.open(owed, db::OpenMode::ReadWrite, kLastRowWaitMs);
        const db::Connection::Checkpoint copy = con.checkpointAll(kWholeCopyWaitMs);
        if (!copy.whole)
            return {(copy.code & 0xff) == kSqliteBusy ? getmsg(QStringLiteral("another program reads the file"), 32013) : copyFailure(copy, owed),
                    QString()};
        return {QString(), keeps(con)};
    } catch (const vb::VbError &e) {
        return {e.description(), QString()};
    }
}
} // namespace

void OweCopyOfLog(const QString &path)
{
    QStringList owed = owedCopies();
    if (owed.contains(path))
        return;
    owed << path;
    SettingsStore::SaveSetting(kCurrentKoraApp, QStringLiteral("DBase"), kOwedKey, owed.join(QLatin1Char('\n')));
}

QString TakeSaidAtNextStart()
{
    const QString section = QStringLiteral("DBase");
    QString text = SettingsStore::GetSetting(kCurrentKoraApp, section, QStringLiteral("SayAtStart"));
    if (!text.isEmpty())
        SettingsStore::DeleteSetting(kCurrentKoraApp, section, QStringLiteral("SayAtStart"));
    const QStringList owed = owedCopies();
    if (owed.isEmpty())
        return text;
    SettingsStore::DeleteSetting(kCurrentKoraApp, section, kOwedKey);
    // The file changes here, outside any recording: said, whether the copy was made or not.
    for (const QString &file : owed) {
        const OwedCopy copy = copyOwed(file);
        QString said;
        if (!copy.failure.isEmpty())
            said = getmsg(QStringLiteral("The newest rows of %1 are still only in its write-ahead log %2 (%3): keep the two files together."), 32011)
                       .arg(file, file + QStringLiteral("-wal"), copy.failure);
        else if (!copy.kept.isEmpty())
            said = getmsg(QStringLiteral("The newest rows of %1, left only in its write-ahead log %2 when KORA last ended, were copied into "
                                         "the file now. %3."),
                          33100)
                       .arg(file, file + QStringLiteral("-wal"), copy.kept);
        if (!said.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + said;
    }
    return text;
}

QString TakeInRecordingLeftOpen()
{
    const QString path = RecordingLeftOpen();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    qint64 rows = 0;
    QString last = QStringLiteral("-");
    bool whole = false;
    try {
        // Held meanwhile: no other copy starts to record into it while its log is copied.
        RecordingHold hold(path);
        db::Connection con;
        con.open(path, db::OpenMode::ReadWrite, kLastRowWaitMs);
        rows = con.scalar(QStringLiteral("SELECT count(*) FROM ") + q(kLogData)).toLongLong();
        db::Recordset r = con.query(QStringLiteral("SELECT \"Date\", \"Time\" FROM ") + q(kLogData) +
                                    QStringLiteral(" WHERE \"ID\" = (SELECT max(\"ID\") FROM ") + q(kLogData) + QLatin1Char(')'));
        if (r.next())
            last = vb::FormatDate(RowDateTime(r.value(0).toString(), r.value(1).toString()), QStringLiteral("dd-mmm-yyyy hh:mm:ss"));
        r.close();
        whole = con.checkpointAll(kWholeCopyWaitMs).whole;
    } catch (const vb::VbError &e) {
        return getmsg(QStringLiteral("The recording into %1 ended without Stop, and the file could not be opened to take in its last rows: %2"),
                      29962)
            .arg(path, e.description());
    }
    QString text = getmsg(QStringLiteral("The recording into %1 ended without Stop (the program was ended or the computer lost power). "
                                         "The file holds %2 readings, the last at %3."),
                          29960)
                       .arg(path, QString::number(rows), last);
    if (!whole)
        text += QLatin1Char(' ') + getmsg(QStringLiteral("Its newest rows are still only in its write-ahead log %1, as another program reads "
                                                         "the file: copy or send the two files together."),
                                          29961)
                                       .arg(path + QStringLiteral("-wal"));
    return text;
}

void CreateDataFile(const QString &path)
{
    Creation made;
    makeDataFile(path, true, made);
    RecordingHold hold(path, made);
    try {
        State().m_MainCon = openDataFileConnection(path, true);
    } catch (const db::DbError &e) {
        // Made, but it cannot be opened to record into (its disk full): it holds no reading, and
        // is not left to pass for a file made.
        RemoveDatabaseFiles(path);
        raiseNotCreated(path, e);
    }
    hold.keep();
    writeLastUpdated(stampNow().shown);
}

namespace {

void makeDataFile(const QString &path, bool askSummary, Creation &creation)
{
    // A file of that name, whatever it holds, is never overwritten.
    if (QFileInfo::exists(path))
        raiseError(getmsg(QStringLiteral("The data file already exists: "), 20214) + path);
    checkParameterNames();

    if (askSummary)
        ChooseSummaryParameters();

    QStringList summaryCols;
    for (int j = 1; j <= gNumberOfParameters; ++j)
        if (gDisplayParameters[j].InSummary)
            summaryCols << ColumnName(j, gDisplayParameters[j].name);
    for (int i = 1; i <= gSummaryExtraCount; ++i)
        summaryCols << CleanFieldName(gSummaryExtraFields[i]);
    checkSummaryNames();

    QStringList logCols{q(QStringLiteral("ID")) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT"),
                        q(QStringLiteral("Date")) + QStringLiteral(" TEXT"), q(QStringLiteral("Time")) + QStringLiteral(" TEXT")};
    for (int j = 1; j <= gNumberOfParameters; ++j)
        logCols << q(ColumnName(j, gDisplayParameters[j].name)) + QStringLiteral(" REAL");
    const auto limited = [](const QString &col) {
        return q(col) + QStringLiteral(" TEXT CHECK (length(") + q(col) + QStringLiteral(") <= ") +
               QString::number(kMaxTextLength) + QLatin1Char(')');
    };

    // The file is made whole under a name of its own and then renamed into place: a failure or a
    // kill part-way never leaves at `path` a file that passes for a data file.
    creation.start(path);
    const QString temp = creation.path();
    {
        db::Connection con;
        try {
            con.open(temp, db::OpenMode::Create);
        } catch (const db::DbError &e) {
            raiseNotCreated(path, e);
        }
        // A failure part-way (its disk full, say) is said as the file not made, which it is not:
        // the creation removes what was made.
        try {
            db::Transaction tr(con);
            con.exec(QStringLiteral("CREATE TABLE ") + q(kLogData) + QStringLiteral(" (") + logCols.join(QStringLiteral(", ")) +
                     QLatin1Char(')'));
            con.exec(QStringLiteral("CREATE INDEX ") + q(QStringLiteral("logDataDateTime")) + QStringLiteral(" ON ") + q(kLogData) +
                     QStringLiteral(" (") + q(QStringLiteral("Date")) + QStringLiteral(", ") + q(QStringLiteral("Time")) +
                     QLatin1Char(')'));
            con.exec(QStringLiteral("CREATE TABLE ") + q(kGraphSettings) + QStringLiteral(" (") +
                     QStringList{limited(QStringLiteral("ParameterName")), limited(QStringLiteral("units")),
                                 q(QStringLiteral("Minimum")) + QStringLiteral(" REAL"),
                                 q(QStringLiteral("Maximum")) + QStringLiteral(" REAL"), limited(QStringLiteral("NumberFormat")),
                                 q(QStringLiteral("GraphNumber")) + QStringLiteral(" INTEGER"),
                                 q(QStringLiteral("CurveColor")) + QStringLiteral(" INTEGER")}
                         .join(QStringLiteral(", ")) +
                     QLatin1Char(')'));
            con.exec(summaryTableSql(summaryCols));
            insertGraphRows(con, gNumberOfParameters);
            MakeFileIdentity(con);
            tr.commit();
            // Switched here, not after the rename: the switch itself writes a rollback journal, which a kill
            // would leave beside the finished file.
            con.useWriteAheadLog(true);
        } catch (const db::DbError &e) {
            raiseNotCreated(path, e);
        }
    }
    bool placed = false;
    try {
        placed = creation.putInPlace();
    } catch (const db::DbError &e) {
        raiseNotCreated(path, e);
    }
    if (!placed)
        raiseError(getmsg(QStringLiteral("The data file already exists: "), 20214) + path);
}

} // namespace

void CopyLogWhenDue()
{
    if (State().m_MainRecSet)
        State().m_MainRecSet->copyWhenDue();
}

void AppendLogRow() { AppendLogRow(Clock::Now()); }

void AppendLogRow(double readingTime) { AppendLogRow(readingTime, -1); }

void AppendLogRow(double readingTime, qint64 steadyMs)
{
    DataFileState &s = State();
    if (!s.m_MainCon || !s.m_MainRecSet || !s.m_MainRecSet->isAppending())
        vb::Raise(vb::ErrObjectNotSet);
    const Stamp stamp = stampAt(readingTime);
    s.m_MainRecSet->append(stamp.date, stamp.time, Clock::UtcOffsetOf(readingTime, steadyMs));
    // A write of the record rewrites the whole settings file, which costs more than the row: the
    // value is kept in memory and reaches the file once a minute, at Stop and at the end.
    if (stamp.shown != g_lastUpdatedText) {
        SettingsStore::SaveSettingDeferred(kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"), stamp.shown);
        g_lastUpdatedText = stamp.shown;
    }
}

void LogRowsCommitted()
{
    if (LogTable *t = State().m_MainRecSet.get(); t && t->isAppending())
        t->rowsCommitted();
}

void LogRowsRolledBack()
{
    if (LogTable *t = State().m_MainRecSet.get(); t && t->isAppending())
        t->rowsRolledBack();
}

bool RowsWaitOut(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const db::DbError &e) {
        const LogTable *t = State().m_MainRecSet.get();
        if (t && (t->fileGone() || t->waitingRows() > 0))
            return true;
        return isFileFailure(e);
    } catch (...) {
        return false;
    }
}

WaitingRows RowsWaiting()
{
    WaitingRows out;
    LogTable *t = State().m_MainRecSet.get();
    if (!t || !t->isAppending() || t->waitReason() == LogTable::Wait::None)
        return out;
    const QString file = t->connection()->path();
    const QString count = QString::number(t->waitingRows());
    const QString why = waitWords(*t);
    out.fileGone = t->fileGone();
    out.fileFails = out.fileGone || t->writeFailed();
    out.line = getmsg(QStringLiteral("%1 readings wait for %2: %3"), 29374).arg(count, file, why);
    out.detail = getmsg(QStringLiteral("%1 readings wait in memory, in order and each with its own time, for the data file %2: %3. They go "
                                       "into the file as soon as it can take them."),
                        29375)
                     .arg(count, file, why);
    out.beyondMemory = t->beyondMemory();
    return out;
}

QString GiveUpWaitingRows()
{
    DataFileState &s = State();
    LogTable *t = s.m_MainRecSet.get();
    if (!t || !t->isAppending())
        return QString();
    // A file no longer at its path: its recording and the rows waiting are saved apart.
    if (QString said = SaveLostRecording(); !said.isEmpty()) {
        SettingsStore::WriteDeferred();
        return said;
    }
    // A last try: what goes in now is kept, and when all of it does, recording goes on.
    if (t->writeWaiting(kRowWaitMs) == 0)
        return QString();
    // A file that cannot be written: they are saved apart rather than let go of.
    if (t->writeFailed())
        return SaveWaitingApart();
    const QString why = waitWords(*t);
    const QString file = t->connection()->path();
    const LogTable::LetGo gone = t->letGoOfWaiting();
    // What the file keeps: all its rows, this recording's and those before it.
    QString kept = getmsg(QStringLiteral("The file keeps no reading"), 29385);
    try {
        db::Connection &con = *t->connection();
        const qint64 rows = con.scalar(QStringLiteral("SELECT count(*) FROM ") + q(kLogData)).toLongLong();
        db::Recordset last = con.query(QStringLiteral("SELECT \"Date\", \"Time\" FROM ") + q(kLogData) +
                                       QStringLiteral(" ORDER BY \"ID\" DESC LIMIT 1"));
        if (rows > 0 && last.next())
            kept = getmsg(QStringLiteral("The file keeps %1 readings, the last of %2"), 29384)
                       .arg(QString::number(rows), shownTime(last.value(0).toString(), last.value(1).toString()));
    } catch (const vb::VbError &) {
        // Said without the count.
    }
    const bool whole = CopyLogIntoFile(*t->connection(), false);
    s.m_MainRecSet->close(false);
    s.m_MainRecSet.reset();
    LetGoOfRecording();
    SettingsStore::WriteDeferred();
    QString text = getmsg(QStringLiteral("Recording into the data file %1 has stopped: %2, and the %3 readings waiting to be written would "
                                         "take more memory than can be spared. %4; the readings from %5 to %6 were not kept. Acquisition "
                                         "goes on without recording."),
                          29380)
                       .arg(file, why, QString::number(gone.rows), kept, shownTime(gone.firstDate, gone.firstTime),
                            shownTime(gone.lastDate, gone.lastTime));
    if (!whole)
        text += QLatin1Char(' ') + getmsg(QStringLiteral("Its newest rows are still in its write-ahead log %1: copy or send the two files "
                                                         "together."),
                                          29386)
                                       .arg(file + QStringLiteral("-wal"));
    return text;
}

void CheckDataFile(const QString &path) { openDataFileConnection(path, false); }

bool DataFileMatches(const QString &path)
{
    try {
        std::shared_ptr<db::Connection> con = openDataFileConnection(path, false);
        const QStringList columns = con->columnNames(kLogData);
        con.reset();
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            QString c = CleanFieldName(gDisplayParameters[j].name);
            for (int k = 1; k < j; ++k) {
                // Vacant names are made unique by their number, so they are never duplicates.
                while (!c.isEmpty() && c != kBlankName && c == CleanFieldName(gDisplayParameters[k].name)) {
                    const std::optional<QString> answer = Dialogs::InputBox(
                        getmsg(QStringLiteral("Cannot have two parameters with the same name, please change name of ("), 577) +
                            gDisplayParameters[j].name + QLatin1Char(')'),
                        getmsg(QStringLiteral("Database error"), 578));
                    if (!answer || answer->isEmpty())
                        return false;
                    gDisplayParameters[j].name = *answer;
                    c = CleanFieldName(*answer);
                    const std::int16_t slot = gDisplayParameters[j].FormIndex;
                    if (slot != 0 && installed().RebuildGraphWindow)
                        installed().RebuildGraphWindow(slot, gDisplayParameters[j].GraphVisible);
                    QCoreApplication::processEvents();
                }
            }
            if (!c.isEmpty() &&
                std::none_of(columns.begin(), columns.end(), [&](const QString &col) { return columnSatisfies(c, col); }))
                return false;
        }
        return true;
    } catch (...) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Error is ["), 161) + ErrorTrap::Describe(std::current_exception()) +
                        QLatin1Char(']'));
        return false;
    }
}

void SaveCurrentFileInfo()
{
    const QString db = QStringLiteral("DBase");
    SettingsStore::SaveSetting(kCurrentKoraApp, db, QStringLiteral("TheFileName"), gDataFileName);
    SettingsStore::SaveSetting(kCurrentKoraApp, QStringLiteral("Parameters"), QStringLiteral("Parameter1"), kBlankName);
    const QString now = stampNow().shown;
    SettingsStore::SaveSetting(kCurrentKoraApp, db, QStringLiteral("StartedAt"), now);
    writeLastUpdated(now);
    SettingsStore::SaveSetting(kCurrentKoraApp, db, QStringLiteral("NumberOfParameters"), QString::number(gNumberOfParameters));
}

// ---------------------------------------------------------------- playback definitions

bool GraphSettingsExist()
{
    try {
        mainCon().query(QStringLiteral("SELECT * FROM ") + q(kGraphSettings)).close();
        return true;
    } catch (...) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Graph settings does not exist"), 139), Dialogs::vbOKOnly);
        return false;
    }
}

void ReadDataFileDefinitions()
{
    db::Connection &con = mainCon();
    if (GraphSettingsExist()) {
        const int rows = con.scalar(QStringLiteral("SELECT count(*) FROM ") + q(kGraphSettings)).toInt();
        checkParameterCount(rows, kGraphSettings);
        gFileParameterCount = 0;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM ") + q(kGraphSettings) + QStringLiteral(" ORDER BY rowid"));
             rs.next();) {
            ++gFileParameterCount;
            ParameterDefinition &p = gDisplayParameters[gFileParameterCount];
            p.name = rs.value(QStringLiteral("ParameterName")).toString();
            p.units = rs.value(QStringLiteral("units")).toString();
            p.min = rs.value(QStringLiteral("Minimum")).toDouble();
            p.max = rs.value(QStringLiteral("Maximum")).toDouble();
            p.color = std::int32_t(rs.value(QStringLiteral("CurveColor")).toLongLong());
            p.format = rs.value(QStringLiteral("NumberFormat")).toString();
            p.FormIndex = vb::CInt(rs.value(QStringLiteral("GraphNumber")).toDouble());
            p.GraphVisible = true;
        }
    } else {
        const QStringList columns = con.columnNames(kLogData);
        const int count = std::max<int>(0, int(columns.size()) - 3);
        checkParameterCount(count, kLogData);
        gFileParameterCount = std::int16_t(count);
        for (int k = 1; k <= count; ++k)
            gDisplayParameters[k].name = columns[k + 2];
    }

    flagSummaryColumns(con, gFileParameterCount);

    if (installed().ShowIncParams)
        installed().ShowIncParams(gFileParameterCount);

    if (installed().GroupGraphParameters)
        installed().GroupGraphParameters(gFileParameterCount);
    else
        General::GroupGraphParameters(gFileParameterCount);
}

void WriteGraphSettings(bool rewrite)
{
    DataFileState &state = State();
    db::Connection &con = mainCon();
    // While a file is played back its own parameters are the ones shown.
    const int count = state.bAtPlayBack ? gFileParameterCount : gNumberOfParameters;
    for (int j = 1; j <= count; ++j) {
        const ParameterDefinition &p = gDisplayParameters[j];
        checkTextLength(p.name);
        checkTextLength(p.units);
        checkTextLength(p.format);
    }
    // Begun at the first change: settings as the file has them write nothing, so a file that is
    // only read here (another program records into it) is looked at and left alone.
    std::optional<db::Transaction> tr;
    const auto writing = [&] {
        if (tr)
            return;
        RefuseIfHeldElsewhere(con.path());
        tr.emplace(con);
    };
    if (!rewrite) {
        writing();
        insertGraphRows(con, count);
        tr->commit();
        writeLastUpdated(stampNow().shown);
        return;
    }

    struct Row {
        qint64 rowid;
        QVariantList values;
    };
    std::vector<Row> rows;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT rowid, \"ParameterName\", \"units\", \"Minimum\", \"Maximum\", "
                                                     "\"NumberFormat\", \"GraphNumber\", \"CurveColor\" FROM ") +
                                      q(kGraphSettings) + QStringLiteral(" ORDER BY rowid"));
         rs.next();) {
        QVariantList v;
        for (int c = 1; c <= 7; ++c)
            v << rs.value(c);
        rows.push_back({rs.value(0).toLongLong(), v});
    }

    // What each row should hold, first to last; rows after these are left as they are.
    std::vector<QVariantList> wanted;
    if (state.bAtPlayBack) {
        // The entries were read from the rows in their order.
        if (int(rows.size()) < count)
            raiseError(getmsg(QStringLiteral("The data file has fewer graph settings rows than parameters: "), 20215) +
                       QString::number(rows.size()) + QStringLiteral(" < ") + QString::number(count));
        for (int j = 1; j <= count; ++j)
            wanted.push_back(graphRowValues(gDisplayParameters[j]));
    } else {
        // Row k describes logData column k + 3. Values go to their columns by name, so the parameter
        // order may differ from the file's: each row takes the parameter that writes its column (as
        // the open log table has it when recording), else keeps the row that already describes
        // that column, else a parameter with default settings named after it, with no graph window.
        const QStringList columns = con.columnNames(kLogData);
        QStringList targets;
        const LogTable *table = state.m_MainRecSet.get();
        if (table && table->isAppending() && table->connection() == state.m_MainCon && table->targetColumns().size() == count)
            targets = table->targetColumns();
        else
            targets = columnTargets(columns);
        const auto describes = [&](std::size_t r, const QString &column) {
            const QString name = rows[r].values[0].toString();
            const QString clean = CleanFieldName(name);
            return ColumnName(int(r) + 1, name) == column ||
                   (IsBlankPrefix(column) && (clean.isEmpty() || clean == kBlankName)); // a vacant row for a vacant column
        };
        for (qsizetype c = 3; c < columns.size(); ++c) {
            const QString &column = columns[c];
            const std::size_t own = std::size_t(c - 3);
            const qsizetype j = targets.indexOf(column);
            if (j >= 0) {
                wanted.push_back(graphRowValues(gDisplayParameters[int(j) + 1]));
                continue;
            }
            std::optional<std::size_t> found;
            if (own < rows.size() && describes(own, column))
                found = own;
            for (std::size_t r = 0; !found && r < rows.size(); ++r)
                if (ColumnName(int(r) + 1, rows[r].values[0].toString()) == column)
                    found = r;
            if (found) {
                wanted.push_back(rows[*found].values);
            } else {
                ParameterDefinition fill;
                fill.name = column;
                fill.max = 100;
                fill.format = QStringLiteral("#0.0000");
                wanted.push_back(graphRowValues(fill));
            }
        }
    }

    db::Statement upd = con.prepare(QStringLiteral("UPDATE ") + q(kGraphSettings) +
                                    QStringLiteral(" SET \"ParameterName\" = ?, \"units\" = ?, \"Minimum\" = ?, \"Maximum\" = ?, "
                                                   "\"NumberFormat\" = ?, \"GraphNumber\" = ?, \"CurveColor\" = ? WHERE rowid = ?"));
    db::Statement ins;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        const QVariantList &want = wanted[k];
        if (k >= rows.size()) {
            writing();
            if (!ins.isValid())
                ins = con.prepare(QStringLiteral("INSERT INTO ") + q(kGraphSettings) +
                                  QStringLiteral(" (\"ParameterName\", \"units\", \"Minimum\", \"Maximum\", \"NumberFormat\", "
                                                 "\"GraphNumber\", \"CurveColor\") VALUES (?, ?, ?, ?, ?, ?, ?)"));
            ins.bindAll(want);
            ins.execute();
            continue;
        }
        const QVariantList &stored = rows[k].values;
        bool same = true;
        for (int c = 0; c < 7 && same; ++c) {
            if (want[c].isNull() || stored[c].isNull())
                same = want[c].isNull() == stored[c].isNull();
            else if (c == 2 || c == 3)
                same = stored[c].toDouble() == want[c].toDouble();
            else if (c >= 5)
                same = stored[c].toLongLong() == want[c].toLongLong();
            else
                same = stored[c].toString() == want[c].toString();
        }
        if (same)
            continue;
        QVariantList v = want;
        v << rows[k].rowid;
        writing();
        upd.bindAll(v);
        upd.execute();
    }
    if (tr)
        tr->commit();
    writeLastUpdated(stampNow().shown);
}

// ---------------------------------------------------------------- summary report

std::int16_t SummaryTableReady()
{
    const DataFileState &s = State();
    if (s.bAtPlayBack && !s.m_MainCon) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Play data before you read it"), 167), Dialogs::vbOKOnly);
        return -1;
    }
    try {
        if (s.m_MainCon && s.m_MainCon->isOpen()) {
            mainCon().query(QStringLiteral("SELECT * FROM ") + q(kSummaryReport)).close();
            return 0;
        }
        // The file last played, let go at its Stop: looked at without a write.
        return openDataFileConnection(gDataFileName, false)->tableExists(kSummaryReport) ? 0 : -2;
    } catch (...) {
        return -2;
    }
}

void AddSummaryTable()
{
    RefuseIfHeldElsewhere(gDataFileName);
    std::shared_ptr<db::Connection> con = openDataFileConnection(gDataFileName, true);
    QStringList cols;
    for (int j = 1; j <= gNumberOfParameters; ++j)
        cols << ColumnName(j, gDisplayParameters[j].name);
    con->exec(summaryTableSql(cols));
}

void ChooseSummaryParameters()
{
    if (installed().ShowIncParamInSum)
        installed().ShowIncParamInSum(gNumberOfParameters);
}

void ReadSummaryFlags() { flagSummaryColumns(mainCon(), gNumberOfParameters); }

void WriteSummaryRow(const QString &comment)
{
    const QString title = getmsg(QStringLiteral("Summary report ... error"), 155);
    // Each step runs under the one handler: Retry goes on with the next step, Cancel stores no row.
    // A step that failed leaves `columns` and `values` of the same length (both empty when the table
    // could not be read), and every later step writes only into columns that are there.
    QStringList columns;
    QVariantList values;
    const auto put = [&](qsizetype c, const QVariant &v) {
        if (c >= 0 && c < values.size())
            values[c] = v;
    };
    const std::vector<std::function<void()>> steps = {
        [&] {
            const QStringList names = mainCon().columnNames(kSummaryReport);
            // Every column after Date and Time starts at 0.
            values = QVariantList(names.size(), QVariant(0.0));
            columns = names;
        },
        [&] {
            // The row keeps the values of the newest reading, so it takes that reading's time: the
            // row last written to logData while recording, the clock before any row is written.
            Stamp stamp = stampNow();
            const LogTable *log = State().m_MainRecSet.get();
            if (State().bAtPlayBack && gLastRecordTime > 0) {
                // Played back, the values are the played row's: the row takes its time too. At the
                // clock's time it would stand outside the recording, or on whatever page of it
                // covers that time.
                stamp.date = StoredDate(gLastRecordTime);
                stamp.time = StoredTime(gLastRecordTime);
            } else if (log && log->isAppending() && log->hasCurrentRow()) {
                const int date = log->columnOf(QStringLiteral("Date"));
                const int time = log->columnOf(QStringLiteral("Time"));
                if (date >= 0 && time >= 0) {
                    stamp.date = log->currentValue(date).toString();
                    stamp.time = log->currentValue(time).toString();
                }
            }
            put(columns.indexOf(QStringLiteral("Date")), stamp.date);
            put(columns.indexOf(QStringLiteral("Time")), stamp.time);
            for (const QString &needed : {QStringLiteral("Date"), QStringLiteral("Time")})
                if (!columns.isEmpty() && !columns.contains(needed))
                    raiseError(getmsg(QStringLiteral("The summary report table has no column "), 20230) + needed);
        },
        [&] {
            for (int i = 1; i <= gNumberOfParameters; ++i) {
                if (!gDisplayParameters[i].InSummary)
                    continue;
                // A parameter is written to the column of its own name; one without a column has no place.
                const qsizetype c = columns.indexOf(ColumnName(i, gDisplayParameters[i].name));
                if (c >= 2 && c < columns.size() - 1)
                    put(c, vb::Val(vb::Format(double(gValues[i]), QStringLiteral("#0.000"))));
            }
        },
        [&] {
            // The comment column is the last one, wherever it stands: a table made by hand may
            // lack Date, Time or the parameter columns before it.
            const qsizetype last = columns.size() - 1;
            if (last >= 0 && columns[last] != QLatin1String("Date") && columns[last] != QLatin1String("Time"))
                put(last, comment);
        },
        [&] {
            db::Connection &con = mainCon();
            RefuseIfHeldElsewhere(con.path());
            if (columns.isEmpty())
                raiseError(getmsg(QStringLiteral("The database has no table "), 20203) + kSummaryReport);
            QStringList names;
            QStringList marks;
            for (const QString &c : columns) {
                names << q(c);
                marks << QStringLiteral("?");
            }
            con.execute(QStringLiteral("INSERT INTO ") + q(kSummaryReport) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                            QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                        values);
        },
    };
    for (const auto &step : steps) {
        try {
            step();
        } catch (...) {
            if (Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel, title) != Dialogs::vbRetry)
                return;
        }
    }
}

void resetGlobals()
{
    CloseLogTable();
    SummaryCache::Forget();
    State().m_MainCon.reset();
    State().bAtPlayBack = false;
    SetState(nullptr);
    g_defaultState.m_MainRecSet.reset();
    g_defaultState.m_MainCon.reset();
    g_defaultState.bAtPlayBack = false;
    Reset();
    g_lastUpdatedText.clear();
    gDataFileName.clear();
    gRecordFile.clear();
    gSummaryExtraFields.ReDim(0, 0);
    gSummaryExtraCount = 0;
}

} // namespace dbase

namespace General {

void WriteSummaryReportGuarded(const QString &comment)
{
    if (comment.isEmpty())
        return;
    try {
        dbase::WriteSummaryRow(comment);
    } catch (...) {
        Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel,
                        getmsg(QStringLiteral("Summary report ... error"), 155));
    }
}

} // namespace General
