#pragma once
// The statements a piece of code runs on a connection, and SQLite's plan for each of them: to see
// that a read walks an index and sorts nothing.

#include "platform/database.h"

#include <QStringList>

#include <functional>
#include <sqlite3.h>

namespace testing_kora {

// The SQL texts of the statements `run` starts on `con`, in order.
inline QStringList statementsRun(db::Connection &con, const std::function<void()> &run)
{
    QStringList seen;
    const auto trace = [](unsigned type, void *context, void *statement, void *) -> int {
        if (type == SQLITE_TRACE_STMT)
            static_cast<QStringList *>(context)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
        return 0;
    };
    sqlite3_trace_v2(con.handle(), SQLITE_TRACE_STMT, trace, &seen);
    try {
        run();
    } catch (...) {
        sqlite3_trace_v2(con.handle(), 0, nullptr, nullptr);
        throw;
    }
    sqlite3_trace_v2(con.handle(), 0, nullptr, nullptr);
    return seen;
}

// The lines of EXPLAIN QUERY PLAN for one statement (its values left unbound).
inline QStringList queryPlan(db::Connection &con, const QString &sql)
{
    QStringList plan;
    db::Statement explain = con.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    while (explain.step())
        plan << explain.value(3).toString();
    return plan;
}

} // namespace testing_kora
