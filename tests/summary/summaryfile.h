/*
 * Builds one SQLite file with a logData table and a SummaryReport table, then fills them row by
 * row through a single open connection. The constructor fixes how many value columns each table
 * has, and the two counts it stores decide how many values every later insert binds. Times are
 * passed as day numbers with the time of day as a fraction, and the small helpers at the end
 * produce such times and offsets.
 */
#pragma once
// Data files for the summary tests: real SQLite files in a temp folder, laid out as the recorder
// lays them out, with the columns each test needs.

#include "datafile/history.h"
#include "platform/database.h"
#include "platform/vb.h"

#include <QTemporaryDir>

#include <memory>

namespace testing_kora {

class SummaryFile {
public:
    // logData: ID, Date, Time and one REAL column per name; SummaryReport: Date, Time, one REAL
    // column per summary name and the comment column.
    SummaryFile(const QStringList &logColumns, const QStringList &summaryColumns, const QString &comment = QStringLiteral("Comments"))
    {
        path = dir.filePath(QStringLiteral("run.mdb"));
        con = std::make_shared<db::Connection>();
        con->open(path, db::OpenMode::Create);
        QStringList cols{QStringLiteral("\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("\"Date\" TEXT"), QStringLiteral("\"Time\" TEXT")};
        for (const QString &c : logColumns)
            cols << db::quoteIdentifier(c) + QStringLiteral(" REAL");
        con->exec(QStringLiteral("CREATE TABLE \"logData\" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")"));
        con->exec(QStringLiteral("CREATE INDEX \"logDataTime\" ON \"logData\" (\"Date\", \"Time\")"));
        QStringList sum{QStringLiteral("\"Date\" TEXT"), QStringLiteral("\"Time\" TEXT")};
        for (const QString &c : summaryColumns)
            sum << db::quoteIdentifier(c) + QStringLiteral(" REAL");
        sum << db::quoteIdentifier(comment) + QStringLiteral(" TEXT");
        con->exec(QStringLiteral("CREATE TABLE \"SummaryReport\" (") + sum.join(QStringLiteral(", ")) + QStringLiteral(")"));
        logCount = int(logColumns.size());
        summaryCount = int(summaryColumns.size());
    }

    // Missing values are stored as 0 and surplus ones are ignored: with three log columns, {1.5}
    // is stored as 1.5, 0, 0.
    void reading(double when, const QVariantList &values)
    {
        QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
        QVariantList v{dbase::StoredDate(when), dbase::StoredTime(when)};
        for (int i = 0; i < logCount; ++i) {
            marks << QStringLiteral("?");
            v << values.value(i, 0.0);
        }
        QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")};
        // The ID is left for SQLite to number, so the insert has to name its columns; mid(3) skips
        // ID, Date and Time, leaving the value columns in table order.
        for (const QString &c : con->columnNames(QStringLiteral("logData")).mid(3))
            names << db::quoteIdentifier(c);
        con->execute(QStringLiteral("INSERT INTO \"logData\" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                         marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                     v);
    }

    void summary(double when, const QVariantList &values, const QString &comment)
    {
        QVariantList v{dbase::StoredDate(when), dbase::StoredTime(when)};
        for (int i = 0; i < summaryCount; ++i)
            v << values.value(i, 0.0);
        v << comment;
        QStringList marks;
        for (int i = 0; i < v.size(); ++i)
            marks << QStringLiteral("?");
        // No column list here, so v must hold exactly the table's columns in their order: date,
        // time, summaryCount values, comment.
        con->execute(QStringLiteral("INSERT INTO \"SummaryReport\" VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"), v);
    }

    // A reading every second from `start`: value k of column c is (k + 1) * (c + 1).
    void readings(double start, int count)
    {
        // One transaction around all the inserts spares SQLite a separate commit for every row.
        db::Transaction tr(*con);
        for (int k = 0; k < count; ++k) {
            QVariantList v;
            for (int c = 0; c < logCount; ++c)
                v << double((k + 1) * (c + 1));
            reading(start + k / 86400.0, v);
        }
        tr.commit();
    }

    int rows(const QString &table)
    {
        return con->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(table)).toInt();
    }

    // Members are destroyed in reverse order, so this object lets go of its connection before the
    // folder is removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Connection> con;
    int logCount = 0, summaryCount = 0;
};

// 1 March 2024 06:00:00.
inline double t0() { return vb::DateSerial(2024, 3, 1) + vb::TimeSerial(6, 0, 0); }
// Dividing by 86400.0 keeps the fraction; whole-number division would give 0 for anything shorter
// than a day.
inline double sec(int s) { return s / 86400.0; }

} // namespace testing_kora
