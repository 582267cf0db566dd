#include "printsource.h"
#include "datafile/storednull.h"

#include "datafile/history.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace PrintGraph {

namespace {

Hooks &hooks()
{
    static Hooks h;
    return h;
}

QString q(const QString &name) { return db::quoteIdentifier(name); }

// A value read as a number: numbers as they are, texts by their leading number.
std::optional<double> number(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool: return v.toDouble();
    default: return vb::Val(v.toString());
    }
}

// Column i of the row read as number() reads it; numbers skip the QVariant, as a month's page
// reads tens of millions of them.
std::optional<double> number(const db::Recordset &rows, int i)
{
    switch (rows.kind(i)) {
    case db::ColumnKind::Null: return std::nullopt;
    case db::ColumnKind::Number: return rows.number(i);
    case db::ColumnKind::Text: break;
    }
    return number(rows.value(i));
}

// The next row. A failed read ends the walk: the statement starts again from its first row
// after an error, and a walker that retries would go round the same rows for ever.
bool nextOrEnd(db::Recordset &rows)
{
    try {
        return rows.next();
    } catch (...) {
        rows.close();
        throw;
    }
}

// The rows of a walk, read on a thread of their own a block at a time while the page draws the
// blocks before it: on a month's page reading the rows and drawing them each take about half the
// time. The thread is given the walk's statement on the source's own read-only connection, which
// nothing else uses until the thread is joined, and touches nothing else of the program: a date
// or time not in the stored form and a value held as text are handed over as read and made into
// a time or a number on the page's thread, as before. At most kBlocks blocks wait, so a walk
// that stops early leaves the rest of its rows unread, and a reader destroyed (a walk ended,
// cancelled or sought again) stops its thread and joins it.
class RowReader {
public:
    struct Block {
        int rows = 0;
        std::vector<double> time;        // of each row; NaN: read from `texts`
        std::vector<double> value;       // row × columns
        std::vector<db::ColumnKind> kind; // of each value
        // What is handed over as read, by cell: row × (columns + 2), the date and the time first.
        std::unordered_map<std::size_t, QVariant> texts;
        std::exception_ptr error; // the read failed after these rows
        bool last = false;        // no row after these
    };

    RowReader(db::Recordset rows, int columns) : m_rows(std::move(rows)), m_columns(columns)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~RowReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    int Columns() const { return m_columns; }
    // The next block, once the thread has read it; `used` (the block before) is kept for reuse.
    Block Take(Block used)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_spare.size() < kBlocks)
            m_spare.push_back(std::move(used));
        m_changed.wait(lock, [&] { return !m_ready.empty(); });
        Block b = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return b;
    }

private:
    static constexpr int kRows = 4096;
    static constexpr std::size_t kBlocks = 4;

    void run()
    {
        for (bool last = false; !last;) {
            Block b;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_spare.empty()) {
                    b = std::move(m_spare.back());
                    m_spare.pop_back();
                }
            }
            last = fill(b);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_ready.size() < kBlocks; });
            if (m_stop)
                return;
            m_ready.push_back(std::move(b));
            m_changed.notify_all();
        }
    }
    // Reads up to kRows rows into b; true when the rows have ended.
    bool fill(Block &b)
    {
        const std::size_t stride = std::size_t(m_columns) + 2;
        b.rows = 0;
        b.texts.clear();
        b.error = nullptr;
        b.last = false;
        try {
            b.time.resize(kRows);
            b.value.resize(std::size_t(kRows) * std::size_t(m_columns));
            b.kind.resize(b.value.size());
            for (; b.rows < kRows; ++b.rows) {
                if (!m_rows.next())
                    return b.last = true;
                const std::size_t r = std::size_t(b.rows);
                const auto date = m_rows.utf8(1), time = m_rows.utf8(2);
                const std::optional<double> stored = date && time ? m_times(*date, *time) : std::nullopt;
                b.time[r] = stored ? *stored : std::nan("");
                if (!stored) {
                    b.texts[r * stride] = m_rows.value(1);
                    b.texts[r * stride + 1] = m_rows.value(2);
                }
                // The row's numbers in one pass; a text is handed over as read.
                const std::size_t at = r * std::size_t(m_columns);
                m_rows.kindsAndNumbers(3, m_columns, b.kind.data() + at, b.value.data() + at);
                // Another program's NULL value (-999.25) is no value.
                dbase::ReadingKinds(m_columns, b.kind.data() + at, b.value.data() + at);
                for (int j = 0; j < m_columns; ++j)
                    if (b.kind[at + std::size_t(j)] == db::ColumnKind::Text)
                        b.texts[r * stride + 2 + std::size_t(j)] = m_rows.value(3 + j);
            }
        } catch (...) {
            b.error = std::current_exception();
            m_rows.close();
            return b.last = true;
        }
        return false;
    }

    db::Recordset m_rows;
    const int m_columns;
    dbase::StoredDateTimes m_times;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_ready;
    std::vector<Block> m_spare;
    bool m_stop = false;
    std::thread m_thread; // last: started once the rest is made
};

class LogDataSource : public PrintSource {
public:
    LogDataSource(const QString &path, int valueCount) : m_count(valueCount)
    {
        m_con = std::make_shared<db::Connection>();
        m_con->open(path, db::OpenMode::ReadOnly);
        if (!m_con->tableExists(QStringLiteral("logData")))
            vb::Raise(vb::ErrUserBase + 1,
                      getmsg(QStringLiteral("The data file has no table %1"), 21701).arg(QStringLiteral("logData")));
    }
    int ValueCount() const override { return m_count; }
    bool FirstAndLast(double &first, double &last) override
    {
        endWalk(); // the connection is this thread's again
        const QString head = QStringLiteral("SELECT \"Date\", \"Time\" FROM \"logData\" ORDER BY \"ID\" ");
        db::Recordset a = m_con->query(head + QStringLiteral("ASC LIMIT 1"));
        if (!a.next())
            return false;
        first = dbase::RowDateTime(a.value(0).toString(), a.value(1).toString());
        db::Recordset b = m_con->query(head + QStringLiteral("DESC LIMIT 1"));
        b.next();
        last = dbase::RowDateTime(b.value(0).toString(), b.value(1).toString());
        return true;
    }
    void Seek(double from, double to) override
    {
        endWalk();
        std::vector<int> all;
        for (int i = 1; i + 2 < int(names().size()); ++i)
            all.push_back(i);
        SeekColumns(from, to, all);
    }
    // Only the columns the walk reads come out of the file: SQLite takes apart every column a
    // row's statement names, and a month's page walks millions of rows.
    void SeekColumns(double from, double to, const std::vector<int> &columns) override
    {
        endWalk();
        QStringList read;
        for (int i : columns) {
            if (i < 1 || i + 2 >= int(names().size()))
                continue; // no such column: Value says so when it is asked
            if (std::size_t(i) > m_field.size())
                m_field.resize(std::size_t(i), -1);
            m_field[std::size_t(i) - 1] = int(read.size());
            read << names()[i + 2];
        }
        m_reader = std::make_unique<RowReader>(dbase::LogRowsFrom(*m_con, from, to, read), int(read.size()));
    }
    bool Next() override
    {
        while (m_reader) {
            if (++m_row < m_block.rows) {
                const std::size_t r = std::size_t(m_row);
                m_time = m_block.time[r];
                if (std::isnan(m_time)) {
                    // A row whose time cannot be read raises as its own, and the next goes on.
                    const std::size_t cell = r * (std::size_t(m_reader->Columns()) + 2);
                    m_time = dbase::RowDateTime(m_block.texts[cell].toString(), m_block.texts[cell + 1].toString());
                }
                return true;
            }
            // A failed read ends the walk: a walker that retried would go round the same rows.
            if (m_block.error || m_block.last) {
                const std::exception_ptr error = m_block.error;
                endWalk();
                if (error)
                    std::rethrow_exception(error);
                return false;
            }
            m_block = m_reader->Take(std::move(m_block));
            m_row = -1;
        }
        return false;
    }
    double RowTime() const override { return m_time; }
    std::optional<double> Value(int i) const override { return cellValue(i); }
    // Without a call through the base per value: a month's page reads tens of millions.
    void ValuesInto(const std::vector<int> &columns, float *into) const override
    {
        for (int i : columns)
            if (const std::optional<double> v = cellValue(i))
                into[i] = float(*v);
    }

private:
    std::optional<double> cellValue(int i) const
    {
        if (i < 1 || std::size_t(i) > m_field.size() || m_field[std::size_t(i) - 1] < 0)
            vb::Raise(vb::ErrUserBase + 2,
                      getmsg(QStringLiteral("The row has no value column %1"), 21702).arg(i));
        if (m_row < 0 || m_row >= m_block.rows)
            throw db::DbError(SQLITE_MISUSE, getmsg(QStringLiteral("There is no current row."), 20208));
        const int columns = m_reader ? m_reader->Columns() : 0;
        const int j = m_field[std::size_t(i) - 1];
        const std::size_t cell = std::size_t(m_row) * std::size_t(columns) + std::size_t(j);
        switch (m_block.kind[cell]) {
        case db::ColumnKind::Null: return std::nullopt;
        case db::ColumnKind::Number: return m_block.value[cell];
        case db::ColumnKind::Text: break;
        }
        return number(m_block.texts.at(std::size_t(m_row) * (std::size_t(columns) + 2) + 2 + std::size_t(j)));
    }
    const QStringList &names()
    {
        // The columns a read of every column gives, computed ones included.
        if (m_names.isEmpty())
            m_names = m_con->query(QStringLiteral("SELECT * FROM \"logData\" LIMIT 0")).fieldNames();
        return m_names;
    }
    void endWalk()
    {
        m_reader.reset();
        m_block = RowReader::Block();
        m_row = -1;
        m_field.clear();
    }

    std::shared_ptr<db::Connection> m_con;
    QStringList m_names;      // logData's columns, as SELECT * gives them
    std::vector<int> m_field; // the read column of value column i + 1; -1 when not read
    std::unique_ptr<RowReader> m_reader; // after the connection: stopped before it closes
    RowReader::Block m_block;
    int m_row = -1;
    int m_count;
    double m_time = 0;
};

class ExternalSource : public PrintSource {
public:
    explicit ExternalSource(const ExternalTable &t) : m_table(t)
    {
        m_con = std::make_shared<db::Connection>();
        m_con->open(t.DBaseName, db::OpenMode::ReadOnly);
        if (!m_con->tableExists(t.TableName))
            vb::Raise(vb::ErrUserBase + 1, getmsg(QStringLiteral("The data file has no table %1"), 21701).arg(t.TableName));
        const QStringList columns = m_con->columnNames(t.TableName);
        QStringList needed{t.DateField, t.TimeField};
        for (const ExternalField &f : t.Fields)
            needed << f.Name;
        for (const QString &c : needed)
            if (!columns.contains(c))
                vb::Raise(vb::ErrUserBase + 3, getmsg(QStringLiteral("The table %1 has no column %2"), 21703)
                                                   .arg(t.TableName, c));
        const QString cols = q(t.DateField) + QStringLiteral(", ") + q(t.TimeField);
        QStringList all{cols};
        for (const ExternalField &f : t.Fields)
            all << q(f.Name);
        m_select = QStringLiteral("SELECT ") + all.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + q(t.TableName);
        m_orderAsc = QStringLiteral(" ORDER BY ") + q(t.DateField) + QStringLiteral(" ASC, ") + q(t.TimeField) + QStringLiteral(" ASC");
        m_orderDesc = QStringLiteral(" ORDER BY ") + q(t.DateField) + QStringLiteral(" DESC, ") + q(t.TimeField) + QStringLiteral(" DESC");
    }
    int ValueCount() const override { return int(m_table.Fields.size()); }
    bool FirstAndLast(double &first, double &last) override
    {
        db::Recordset a = m_con->query(m_select + m_orderAsc + QStringLiteral(" LIMIT 1"));
        if (!a.next())
            return false;
        first = ExternalRowTime(a.value(0), a.value(1));
        db::Recordset b = m_con->query(m_select + m_orderDesc + QStringLiteral(" LIMIT 1"));
        b.next();
        last = ExternalRowTime(b.value(0), b.value(1));
        return true;
    }
    // The columns' types are the other program's: rows are read from the first, in order.
    void Seek(double, double) override { m_rows = m_con->query(m_select + m_orderAsc); }
    bool Next() override
    {
        if (!nextOrEnd(m_rows))
            return false;
        m_time = ExternalRowTime(m_rows.value(0), m_rows.value(1));
        return true;
    }
    double RowTime() const override { return m_time; }
    std::optional<double> Value(int i) const override
    {
        if (i < 1 || i > ValueCount())
            vb::Raise(vb::ErrSubscript);
        return number(m_rows, i + 1);
    }

private:
    ExternalTable m_table;
    std::shared_ptr<db::Connection> m_con;
    db::Recordset m_rows;
    QString m_select, m_orderAsc, m_orderDesc;
    double m_time = 0;
};

// The day of a date value.
double dayOf(const QVariant &v)
{
    if (v.isNull())
        vb::Raise(vb::ErrTypeMismatch);
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return std::floor(v.toDouble());
    const QString text = v.toString().trimmed();
    const QString head = text.section(QRegularExpression(QStringLiteral("[ T]")), 0, 0);
    QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QLocale::c().toDate(head, QStringLiteral("dd-MMM-yyyy"));
    if (!d.isValid())
        vb::Raise(vb::ErrTypeMismatch);
    return vb::DateSerial(d.year(), d.month(), d.day());
}

// The time of day of a time value (a date in it is dropped).
double clockOf(const QVariant &v)
{
    if (v.isNull())
        vb::Raise(vb::ErrTypeMismatch);
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        const double d = v.toDouble();
        return d - std::floor(d);
    }
    const QString text = v.toString().trimmed();
    if (!text.contains(u':'))
        return 0; // a date alone: midnight
    const QString tail = text.section(QRegularExpression(QStringLiteral("[ T]")), -1);
    QTime t = QTime::fromString(tail, QStringLiteral("H:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(tail, QStringLiteral("H:mm"));
    if (!t.isValid())
        vb::Raise(vb::ErrTypeMismatch);
    return vb::TimeSerial(t.hour(), t.minute(), t.second());
}

} // namespace

void Install(Hooks h) { hooks() = std::move(h); }
void Reset() { hooks() = Hooks(); }

ExternalTable ImportedData()
{
    return hooks().importedData ? hooks().importedData() : ExternalTable();
}

double ExternalRowTime(const QVariant &date, const QVariant &time) { return dayOf(date) + clockOf(time); }

std::unique_ptr<PrintSource> OpenLogData(const QString &path, int valueCount)
{
    return std::make_unique<LogDataSource>(path, valueCount);
}

std::unique_ptr<PrintSource> OpenExternalTable(const ExternalTable &table)
{
    return std::make_unique<ExternalSource>(table);
}

} // namespace PrintGraph
