#include "printsource.h"

#include "datafile/history.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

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
    void Seek(double from, double to) override { m_rows = dbase::LogRowsFrom(*m_con, from, to); }
    bool Next() override
    {
        if (!nextOrEnd(m_rows))
            return false;
        m_time = dbase::RowDateTime(m_rows.value(1).toString(), m_rows.value(2).toString());
        return true;
    }
    double RowTime() const override { return m_time; }
    std::optional<double> Value(int i) const override
    {
        if (i < 1 || i + 2 >= m_rows.fieldCount())
            vb::Raise(vb::ErrUserBase + 2,
                      getmsg(QStringLiteral("The row has no value column %1"), 21702).arg(i));
        return number(m_rows, i + 2);
    }

private:
    std::shared_ptr<db::Connection> m_con;
    db::Recordset m_rows;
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
