// Builds the two translation databases from the text sources in resources/messages and
// resources/forms. A number or key given twice, or a line with the wrong number of fields,
// fails the build with the file and line named.

#include "platform/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <map>

namespace {

// Turns the two-character escapes of a field into real characters, in one pass from left to right.
// An escape other than n, t or r gives the character after the backslash, so a doubled backslash
// gives one.
QString unescape(const QString &s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        // The index moves past the escaped character, so a doubled backslash followed by n gives a
        // backslash and an n, not a line break. A lone backslash at the end of the field has
        // nothing after it and is kept.
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            out += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r') : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Row {
    QStringList fields;
    // File name and line number, as in "name.tsv:12", for the error messages.
    QString where;
};

// Reads the folder's .tsv files in name order into one list, throwing at the first file that can't
// be opened or line whose field count differs.
QList<Row> readTsv(const QString &folder, int fieldCount)
{
    QList<Row> rows;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile f(folder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + f.fileName()).toStdString());
        QTextStream in(&f);
        in.setEncoding(QStringConverter::Utf8);
        int line = 0;
        while (!in.atEnd()) {
            QString text = in.readLine();
            ++line;
            // Skipped lines are still counted, so the reported number matches the file. A line of
            // tabs alone counts as empty and doesn't reach the field check.
            if (line == 1 || text.trimmed().isEmpty())
                continue; // header
            if (text.endsWith(u'\r'))
                text.chop(1);
            QStringList fields = text.split(u'\t');
            const QString where = name + QLatin1Char(':') + QString::number(line);
            if (fields.size() != fieldCount)
                throw std::runtime_error(QStringLiteral("%1: %2 fields, %3 expected").arg(where).arg(fields.size()).arg(fieldCount).toStdString());
            // Unescaping comes after the split, so an escaped tab stays inside its field instead
            // of adding one.
            for (QString &s : fields)
                s = unescape(s);
            rows.append({fields, where});
        }
    }
    return rows;
}

void buildMessages(const QString &src, const QString &out)
{
    // The table is created from nothing below, so a file left by an earlier build has to go first.
    QFile::remove(out);
    db::Connection con;
    con.open(out, db::OpenMode::Create);
    con.exec(QStringLiteral("CREATE TABLE Messages (Id INTEGER NOT NULL UNIQUE, txtMessage TEXT, translatable INTEGER, Russian TEXT)"));
    db::Transaction tr(con);
    std::map<qlonglong, QString> seen;
    for (const Row &r : readTsv(src + QStringLiteral("/messages"), 3)) {
        bool ok = false;
        const qlonglong id = r.fields[0].toLongLong(&ok);
        if (!ok)
            throw std::runtime_error((r.where + QStringLiteral(": not a message number")).toStdString());
        // Numbers are compared by value across all files: 007 and 7 clash. Checking before the
        // insert lets the error name both places.
        if (seen.count(id))
            throw std::runtime_error(QStringLiteral("%1: message %2 is already in %3").arg(r.where).arg(id).arg(seen[id]).toStdString());
        seen[id] = r.where;
        // An empty Russian field is stored as NULL, not as an empty string.
        con.execute(QStringLiteral("INSERT INTO Messages (Id, txtMessage, translatable, Russian) VALUES (?, ?, 1, ?)"),
                    {id, r.fields[1], r.fields[2].isEmpty() ? QVariant() : QVariant(r.fields[2])});
    }
    // Reached only when every row has passed; a throw above leaves without committing.
    tr.commit();
}

void buildForms(const QString &src, const QString &out)
{
    QFile::remove(out);
    db::Connection con;
    con.open(out, db::OpenMode::Create);
    con.exec(QStringLiteral("CREATE TABLE Languages (FormName TEXT, ControllName TEXT, English TEXT, Transelate INTEGER, Russian TEXT)"));
    db::Transaction tr(con);
    std::map<QString, QString> seen;
    for (const Row &r : readTsv(src + QStringLiteral("/forms"), 5)) {
        const QString key = r.fields[0] + QLatin1Char('_') + r.fields[1];
        if (seen.count(key))
            throw std::runtime_error(QStringLiteral("%1: %2 is already in %3").arg(r.where, key, seen[key]).toStdString());
        seen[key] = r.where;
        // Any spelling of "true" by case gives 1; everything else, an empty field included, gives
        // 0.
        const bool translate = r.fields[3].compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        con.execute(QStringLiteral("INSERT INTO Languages (FormName, ControllName, English, Transelate, Russian) VALUES (?, ?, ?, ?, ?)"),
                    {r.fields[0], r.fields[1], r.fields[2], translate ? 1 : 0, r.fields[4].isEmpty() ? QVariant() : QVariant(r.fields[4])});
    }
    tr.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kora_mktranslations <resources folder> <output folder>\n");
        return 2;
    }
    const QString src = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Errors from both builds end here as exit code 1, which stops the build. The messages are
    // built first, so a fault in the forms leaves that database already written.
    try {
        buildMessages(src, out + QStringLiteral("/KORA Translation Data.mdb"));
        buildForms(src, out + QStringLiteral("/KORAMESSAGES.MDB"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kora_mktranslations: %s\n", e.what());
        return 1;
    }
    return 0;
}
