#include "dbase.h"

#include "creation.h"
#include "history.h"
#include "fileidentity.h"
#include "recordinghold.h"
#include "summarycache.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/hooks.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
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
constexpr qint64 kCheckpointAgainMs = 1000;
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
Stamp stampNow()
{
    const double now = Clock::Now();
    // The texts change once a second (the date texts round to the second), and rows come faster:
    // they are written out once for each second.
    static double second = std::numeric_limits<double>::quiet_NaN();
    static Stamp last;
    const double key = std::floor(now * 86400.0 + 0.5);
    if (key != second) {
        last = {vb::FormatDate(now, QStringLiteral("yyyy-mm-dd")), vb::FormatDate(now, QStringLiteral("hh:mm:ss")),
                vb::FormatDate(now, QStringLiteral("dd-mmm-yyyy hh:mm:ss"))};
        second = key;
    }
    return last;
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

// SQLite's result code for a file that is no database (SQLITE_NOTADB).
constexpr int kSqliteNotADatabase = 26;

// Opens a data file: the file must be a SQLite database with a logData table; nothing is written
// to it before that is known.
std::shared_ptr<db::Connection> openDataFileConnection(const QString &path, bool forWriting)
{
    auto con = std::make_shared<db::Connection>();
    const bool writable = forWriting && QFileInfo(path).isWritable();
    try {
        con->open(path, writable ? db::OpenMode::ReadWrite : db::OpenMode::ReadOnly);
    } catch (const db::DbError &e) {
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
    return m_rows.isOpen() && m_rows.onRow();
}

int LogTable::columnOf(const QString &name) const
{
    return int(m_insert ? m_columns.indexOf(name) : m_rows.fieldIndex(name));
}

QVariant LogTable::currentValue(int column) const
{
    if (!hasCurrentRow())
        vb::Raise(vb::ErrObjectNotSet);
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
    m_rows = con->query(sql);
    m_con = std::move(con);
    renew();
}

void LogTable::openQuery(std::shared_ptr<db::Connection> con, const QString &sql, const QVariantList &values)
{
    close();
    m_rows = con->query(sql, values);
    m_con = std::move(con);
    renew();
}

bool LogTable::isOpen() const { return m_insert.has_value() || m_rows.isOpen(); }

void LogTable::close(bool tell)
{
    // The recording ends here: the file alone holds every row recorded (a copy of the .mdb
    // without its -wal is whole).
    m_waiting.clear();
    if (m_insert && m_con && m_con->isOpen()) {
        m_insert.reset();
        CopyLogIntoFile(*m_con, tell);
    }
    m_insert.reset();
    m_rows.close();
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

void LogTable::append(const QString &date, const QString &time)
{
    if (!m_insert)
        vb::Raise(vb::ErrObjectNotSet);
    WaitingRow row{date, time, std::vector<double>(m_parameterOfValue.size())};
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
    if (!m_insert || !m_con || !m_con->isOpen() || m_con->inTransaction())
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

void LogTable::writeRows()
{
    if (m_waiting.empty() || !m_insert)
        return;
    // Rows that waited go in together, in order, all or none: a failure keeps them all waiting.
    const bool together = m_waiting.size() > 1 && !m_con->inTransaction();
    try {
        if (together)
            m_con->begin();
        for (const WaitingRow &r : m_waiting) {
            m_insert->bind(1, r.date);
            m_insert->bind(2, r.time);
            int slot = 3;
            for (double v : r.values)
                m_insert->bindDouble(slot++, v);
            // Outside a transaction the row is committed when the statement ends.
            m_insert->execute();
        }
        if (together)
            m_con->commit();
    } catch (const db::DbError &e) {
        if (together && m_con->inTransaction()) {
            try {
                m_con->rollback();
            } catch (const db::DbError &) {
                // Rolled back by SQLite itself.
            }
        }
        if (e.busy())
            return;
        throw;
    }
    // The row written last, for readers of the current row.
    const WaitingRow &last = m_waiting.back();
    m_writtenValues = last.values;
    m_writtenId = m_con->lastInsertRowId();
    m_writtenDate = last.date;
    m_writtenTime = last.time;
    m_hasWritten = true;
    m_waiting.clear();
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

bool LogTable::copyIntoFile()
{
    if (!m_insert || !m_con || !m_con->isOpen())
        return true;
    const bool whole = CopyLogIntoFile(*m_con, true);
    m_checkpointTick = Clock::TickMs();
    m_copyBehind = !whole;
    if (whole)
        m_wholeTick = m_checkpointTick;
    return whole;
}

// ---------------------------------------------------------------- data file operations

namespace {

const QString kLostRowsText = QStringLiteral("%1 readings could not be written to the data file %2: another program kept it locked for writing.");

[[noreturn]] void raiseWaiting(int number, const QString &text, std::size_t rows, const QString &file)
{
    raiseError(getmsg(text, number).arg(QString::number(rows), file));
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
    if (General::FileExists(path))
        OpenDataFile(path);
    else
        CreateDataFile(path);
}

void OpenLogTable()
{
    DataFileState &s = State();
    // Rows the table before kept waiting for its file go there first.
    std::size_t lost = 0;
    QString lostFile;
    if (s.m_MainRecSet && s.m_MainRecSet->isAppending()) {
        lost = s.m_MainRecSet->writeWaiting(kLastRowWaitMs);
        lostFile = s.m_MainRecSet->connection()->path();
    }
    // The file recorded before (recording moves to another file) is left whole.
    if (s.m_MainRecSet && s.m_MainRecSet->isOpen())
        s.m_MainRecSet->close(false);
    s.m_MainRecSet.reset();
    if (!s.m_MainCon)
        vb::Raise(vb::ErrObjectNotSet);
    auto table = std::make_unique<LogTable>();
    table->openForAppend(s.m_MainCon);
    s.m_MainRecSet = std::move(table);
    if (lost > 0)
        raiseWaiting(29007, kLostRowsText, lost, lostFile);
}

void CloseLogTable()
{
    DataFileState &s = State();
    if (!s.m_MainRecSet) {
        LetGoOfRecording();
        return;
    }
    const std::size_t lost = s.m_MainRecSet->isAppending() ? s.m_MainRecSet->writeWaiting(kLastRowWaitMs) : 0;
    const QString lostFile = lost > 0 ? s.m_MainRecSet->connection()->path() : QString();
    if (s.m_MainRecSet->isOpen())
        s.m_MainRecSet->close();
    s.m_MainRecSet.reset();
    LetGoOfRecording();
    // Recording stops here: the time of its last row goes to the settings file now.
    SettingsStore::WriteDeferred();
    if (lost > 0)
        raiseWaiting(29007, kLostRowsText, lost, lostFile);
}

void FinishRecording()
{
    DataFileState &s = State();
    const std::size_t left = s.m_MainRecSet && s.m_MainRecSet->isAppending() ? s.m_MainRecSet->writeWaiting(kLastRowWaitMs) : 0;
    if (left > 0)
        raiseWaiting(29008,
                     QStringLiteral("%1 readings are still waiting to be written to the data file %2: another program keeps it locked for "
                                    "writing. They are written at the next Connect if it has let go by then."),
                     left, s.m_MainRecSet->connection()->path());
    // The file stays open; from here on it holds every row itself.
    if (s.m_MainRecSet && s.m_MainRecSet->isAppending())
        s.m_MainRecSet->copyIntoFile();
    LetGoOfRecording();
}

bool CopyLogIntoFile(db::Connection &con, bool tell)
{
    if (!con.isOpen())
        return true;
    db::Connection::Checkpoint copy;
    for (int attempt = 0; attempt < kWholeCopyTries && !copy.whole; ++attempt) {
        db::LetGoOfReads(con.path());
        copy = con.checkpointAll(kWholeCopyWaitMs);
    }
    if (copy.whole || !tell)
        return copy.whole;
    Dialogs::MsgBox(getmsg(QStringLiteral("The newest rows recorded in %1 are safe in its write-ahead log %2, but another program reading the file "
                                          "kept them from being copied into the file itself. Until KORA closes the file, copy or send the "
                                          "two files together."),
                           29101)
                        .arg(con.path(), con.path() + QStringLiteral("-wal")),
                    Dialogs::vbOKOnly | Dialogs::vbExclamation);
    return false;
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
    // A file of that name, whatever it holds, is never overwritten.
    if (QFileInfo::exists(path))
        raiseError(getmsg(QStringLiteral("The data file already exists: "), 20214) + path);
    checkParameterNames();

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
    Creation creation;
    creation.start(path);
    const QString temp = creation.path();
    {
        db::Connection con;
        try {
            con.open(temp, db::OpenMode::Create);
        } catch (const db::DbError &e) {
            raiseError(getmsg(QStringLiteral("The data file could not be created: %1 (%2)"), 20232).arg(path, e.description()));
        }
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
    }
    if (!creation.putInPlace())
        raiseError(getmsg(QStringLiteral("The data file already exists: "), 20214) + path);

    RecordingHold hold(path);
    State().m_MainCon = openDataFileConnection(path, true);
    hold.keep();
    writeLastUpdated(stampNow().shown);
}

void CopyLogWhenDue()
{
    if (State().m_MainRecSet)
        State().m_MainRecSet->copyWhenDue();
}

void AppendLogRow()
{
    DataFileState &s = State();
    if (!s.m_MainCon || !s.m_MainRecSet || !s.m_MainRecSet->isAppending())
        vb::Raise(vb::ErrObjectNotSet);
    const Stamp stamp = stampNow();
    s.m_MainRecSet->append(stamp.date, stamp.time);
    // A write of the record rewrites the whole settings file, which costs more than the row: the
    // value is kept in memory and reaches the file once a minute, at Stop and at the end.
    if (stamp.shown != g_lastUpdatedText) {
        SettingsStore::SaveSettingDeferred(kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"), stamp.shown);
        g_lastUpdatedText = stamp.shown;
    }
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
