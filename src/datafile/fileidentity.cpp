/*
 * Finds or makes the text that identifies a data file. FileIdentity returns the stored text when
 * there is one; otherwise it hashes column names and a few rows into a repeatable UUID and, if
 * asked, tries to store that. MakeFileIdentity stores a random UUID instead, so it does not depend
 * on content.
 */
#include "fileidentity.h"

#include <QCryptographicHash>
#include <QUuid>

namespace dbase {

const QString kFileIdentityTable = QStringLiteral("FileIdentity");

namespace {

void createIdentityTable(db::Connection &con)
{
    con.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"FileIdentity\" (\"Id\" TEXT NOT NULL)"));
}

QString storedIdentity(db::Connection &con)
{
    // A missing table, like a table without rows, gives an empty text, which FileIdentity takes to
    // mean that nothing is stored.
    if (!con.tableExists(kFileIdentityTable))
        return QString();
    return con.scalar(QStringLiteral("SELECT \"Id\" FROM \"FileIdentity\" ORDER BY rowid LIMIT 1")).toString();
}

QString derivedIdentity(db::Connection &con)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // The separator after each text keeps the boundaries in the hash: "ab", "c" and "a", "bc"
    // would otherwise give the same bytes. Changing what is added, or its order, changes the
    // identity of files that have none stored.
    const auto add = [&h](const QString &text) {
        h.addData(text.toUtf8());
        h.addData(QByteArrayView("\x1f", 1));
    };
    for (const QString &t : {QStringLiteral("logData"), QStringLiteral("GraphSettings")}) {
        if (!con.tableExists(t))
            continue;
        add(t);
        for (const QString &c : con.columnNames(t))
            add(c);
    }
    const auto addRows = [&](const QString &sql) {
        db::Recordset rs = con.query(sql);
        while (rs.next())
            for (int c = 0; c < rs.fieldCount(); ++c)
                add(rs.value(c).toString());
    };
    if (con.tableExists(QStringLiteral("GraphSettings")))
        addRows(QStringLiteral("SELECT * FROM \"GraphSettings\" ORDER BY rowid"));
    // Only the row with the lowest ID counts, so readings added later with higher IDs leave the
    // identity as it was.
    if (con.tableExists(QStringLiteral("logData")))
        addRows(QStringLiteral("SELECT * FROM \"logData\" ORDER BY \"ID\" LIMIT 1"));
    // A name-based UUID (version 5) of what the file holds.
    return QUuid::createUuidV5(QUuid(QStringLiteral("{8b2f6c1e-3a47-4d5e-9c21-6f0a7b3e5d90}")), h.result()).toString(QUuid::WithoutBraces);
}

} // namespace

void MakeFileIdentity(db::Connection &con)
{
    createIdentityTable(con);
    con.execute(QStringLiteral("INSERT INTO \"FileIdentity\" (\"Id\") VALUES (?)"),
                {QUuid::createUuid().toString(QUuid::WithoutBraces)});
}

QString FileIdentity(db::Connection &con, bool keep)
{
    const QString stored = storedIdentity(con);
    if (!stored.isEmpty())
        return stored;
    const QString derived = derivedIdentity(con);
    if (keep) {
        try {
            db::Transaction tr(con);
            createIdentityTable(con);
            // Looked up again inside the transaction, so that a row added since the first look is
            // not joined by a second.
            if (storedIdentity(con).isEmpty())
                con.execute(QStringLiteral("INSERT INTO \"FileIdentity\" (\"Id\") VALUES (?)"), {derived});
            tr.commit();
        } catch (const db::DbError &) {
            // Read-only or busy: the same identity is derived again next time.
        }
    }
    return derived;
}

} // namespace dbase
