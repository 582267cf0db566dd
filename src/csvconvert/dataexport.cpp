/*
 * Copies rows from a SQLite data file into a CSV file or an XML row set, and keeps the output from
 * landing on the data file or on files SQLite keeps beside a database. WriteCsv and WriteXml share
 * one course: learn the columns, count the rows when progress is wanted, run RefuseOutputOverData,
 * note the old file's mode, write through a QSaveFile, commit, then put the mode back. Anything
 * that fails or cancels before the commit leaves the target untouched. Values become text in
 * CsvValue or xmlValue, which share numberText. The export mode and the two kept paths are
 * process-wide state that resetGlobals clears.
 */
#include "dataexport.h"
#include "datafile/storednull.h"

#include "convertcsv.h"
#include "csvcells.h"
#include "datafile/filedamage.h"
#include "datafile/recordinghold.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "platform/writefailure.h"
#include "settings/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <charconv>
#include <cmath>
#include <limits>
#include <sys/stat.h>

QString gExportMode;

namespace DataExport {

namespace {

// XML readers match namespaces as exact strings, letter case included, so the small d in "11d1" is
// part of the name.
const QString kNsSchema = QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
const QString kNsType = QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
const QString kNsRowset = QStringLiteral("urn:schemas-microsoft-com:rowset");
// The part after # must stay equal to the id that WriteXml gives the Schema element, since the
// rows refer to their schema by it.
const QString kNsRow = QStringLiteral("#RowsetSchema");

// Does not return: it raises. Both arguments are filled in one pass, so a path that itself holds
// "%2" comes through unchanged.
[[noreturn]] void cannotWrite(const QString &path, const QString &why)
{
    vb::Raise(vb::ErrPathNotFound,
              getmsg(QStringLiteral("The file could not be written: %1 (%2)"), 21502).arg(path, why), QStringLiteral("frmExport"));
}

// A name that may stand as an XML attribute name as it is.
bool isXmlName(const QString &name)
{
    // XML reserves names beginning with "xml" in any letter case.
    if (name.isEmpty() || name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    // Digits, hyphens and dots may follow the first character but not be it: "Gas-1" passes,
    // "1Gas" and "Gas 1" do not. A colon fails too, as it would read as a namespace prefix.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool ok = c.isLetter() || c == QLatin1Char('_') ||
                        (i > 0 && (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok)
            return false;
    }
    return true;
}

// A number as it was recorded. Readings are single precision, widened to double when stored;
// such a value is written with the fewest digits that read back to the same single (343.1, not
// 343.100006103516). A value that no single holds (a converted CSV's doubles, rounded summary
// figures) keeps its 15 digits. The text form (exponent forms and all) is the export's own.
QString numberText(double value)
{
    // The range test comes before the cast because converting a double beyond float's range is
    // undefined in C++.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return vb::CStr(value);
    const float single = float(value);
    // Equality after the round trip shows that a single holds the value exactly. The double 343.1
    // fails here and is written directly; 343.100006103515625 passes and goes on to be shortened.
    if (double(single) != value)
        return vb::CStr(value);
    char buf[32];
    // Given a float, to_chars finds the shortest digits for that single, here "343.1". Passing the
    // double would bring back the long tail.
    const std::to_chars_result shortest = std::to_chars(buf, buf + sizeof buf, single);
    double digits = 0;
    // At most 9 significant digits: CStr's 15 give them back unchanged.
    if (shortest.ec != std::errc() || std::from_chars(buf, shortest.ptr, digits).ec != std::errc())
        return vb::CStr(value);
    // Read back as a double, "343.1" is the nearest double to 343.1, so CStr prints it short and
    // in its usual form.
    return vb::CStr(digits);
}

// Chosen once per column; it settles both the datatype declared in the XML schema and the way
// xmlValue writes each value, so the two agree.
enum class Kind { Integer, Real, Text, Date, Time };

Kind kindOf(const QString &column, const QString &declared)
{
    // The column name is tested before the declared type, so Date and Time are treated as such
    // whatever type the table gives them.
    if (column == QLatin1String("Date"))
        return Kind::Date;
    if (column == QLatin1String("Time"))
        return Kind::Time;
    const QString t = declared.toUpper();
    // Parts of type names are searched for, much as SQLite derives a column's affinity, so BIGINT
    // and INTEGER both match. A type that matches nothing, such as NUMERIC, is handled as text.
    if (t.contains(QLatin1String("INT")))
        return Kind::Integer;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return Kind::Real;
    return Kind::Text;
}

QString xmlValue(Kind kind, const QVariant &v)
{
    switch (kind) {
    case Kind::Date: {
        const QString s = v.toString();
        // Ten characters are taken as a bare date: "2020-05-04" becomes "2020-05-04T00:00:00".
        // Text of another length goes out as stored.
        return s.size() == 10 ? s + QStringLiteral("T00:00:00") : s;
    }
    case Kind::Time: {
        const QString s = v.toString();
        // A dateTime needs a day, so a bare time gets day zero of OLE dates: "14:05:09" becomes
        // "1899-12-30T14:05:09".
        return s.size() == 8 ? QStringLiteral("1899-12-30T") + s : s;
    }
    case Kind::Integer:
        return QString::number(v.toLongLong());
    case Kind::Real:
        return numberText(v.toDouble());
    case Kind::Text:
        break;
    }
    return v.toString();
}

// Whether the two paths name one file (following links); false when either is not there.
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    // An inode number is unique only within its device, so both must match. Hard links to one file
    // compare equal.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Text written through a stream reaches the file only when every write did; the stream alone
// does not tell (a full disk cut the file and the export went on as if whole).
[[noreturn]] void failedWriting(QSaveFile &file, const QString &path)
{
    // The reason is taken before cancelWriting, which sets an error of its own on the file.
    const QString why = WriteFailure::Reason(file);
    file.cancelWriting();
    cannotWrite(path, why);
}

} // namespace

namespace {

// The name the save really writes: as QSaveFile does, the end of a chain of symbolic links, even
// one that does not exist yet.
QString writtenName(const QString &output)
{
    // The limit ends the walk when links point at each other in a circle. A link whose target is
    // absent is still followed, which comparing by stat could not do.
    QFileInfo f(output);
    for (int depth = 128; --depth > 0 && f.isSymLink();)
        f.setFile(f.symLinkTarget());
    return f.filePath();
}

// Declared ahead because RefuseOutputOverData calls it before its definition.
void refuseOneName(const QString &dataFile, const QString &output);

} // namespace

void RefuseOutputOverData(const QString &dataFile, const QString &output)
{
    // Both names are checked because some of the tests read the name's text: a link "out.csv"
    // pointing to "run.db-wal" passes under its own name and is caught under the second.
    refuseOneName(dataFile, output);
    if (const QString written = writtenName(output); written != output)
        refuseOneName(dataFile, written);
}

namespace {

void refuseOneName(const QString &dataFile, const QString &output)
{
    // The empty suffix stands for the database itself: it compares the output with the data file,
    // and further down, since every string ends with the empty one, tests the output as a
    // recording. For "run.db-wal" the "-wal" turn passes "run.db" to RefuseIfRecorded.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (sameFile(dataFile + suffix, output))
            vb::Raise(vb::ErrUserBase + 305,
                      getmsg(QStringLiteral("The output file is the data file being exported, or a file that belongs to it: %1"), 28300)
                          .arg(output),
                      QStringLiteral("frmExport"));
        // Nor is a file being recorded, here or by another program, or one SQLite keeps beside it.
        if (output.endsWith(suffix))
            dbase::RefuseIfRecorded(output.chopped(suffix.size()));
    }
    // Named as a file SQLite keeps beside a database, even one not there yet: the next open of
    // that database would delete the output or read it as its own.
    if (const QString database = db::DatabaseOfSideFile(output); !database.isEmpty()) {
        // Reached when the side file does not exist yet, so sameFile found nothing to compare
        // above. The name alone ties the output to the data file, and the message says so.
        if (sameFile(database, dataFile))
            vb::Raise(vb::ErrUserBase + 305,
                      getmsg(QStringLiteral("The output file is the data file being exported, or a file that belongs to it: %1"), 28300)
                          .arg(output),
                      QStringLiteral("frmExport"));
        vb::Raise(vb::ErrUserBase + 305, SideFileNameText(output, database), QStringLiteral("frmExport"));
    }
}

} // namespace

QString SideFileNameText(const QString &path, const QString &database)
{
    return getmsg(QStringLiteral("%1 has the name of a file SQLite keeps beside %2 (its journal or write-ahead log): the next open of %2 "
                                 "would delete it or read it as its own. Choose another name."),
                  29901)
        .arg(path, database);
}

KeptMode::KeptMode(const QString &path) : m_path(path)
{
    struct stat st {};
    // Only a regular file's mode is kept; otherwise m_mode stays -1 and restore does nothing. The
    // mask keeps the permission bits with set-user-ID, set-group-ID and sticky.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        m_mode = int(st.st_mode & 07777);
}

void KeptMode::restore() const
{
    // Call this after the commit: the commit puts a new file under the name, and a mode set
    // earlier would go with the old one.
    if (m_mode >= 0)
        ::chmod(QFile::encodeName(m_path).constData(), mode_t(m_mode));
}

QString TableOf(const QString &mode)
{
    // Every mode but the summary one reads logData, an empty mode included.
    return mode == kModeSummaryToCsv ? QStringLiteral("SummaryReport") : QStringLiteral("logData");
}

QString QueryOf(const QString &mode)
{
    // Rows come unsorted for this mode. WriteXml takes a table name instead of this text and
    // builds its own query.
    if (mode == kModeMdbToXml)
        return QStringLiteral("SELECT * FROM logData;");
    return QStringLiteral("SELECT * FROM ") + TableOf(mode) + QStringLiteral(" ORDER BY  Date ASC, Time ASC;");
}

QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: 6" hole, dry becomes "6"" hole, dry".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvValue(const QString &column, const QVariant &value)
{
    // Another program's NULL value (-999.25) is no value too.
    if (dbase::IsNoValue(value))
        return QStringLiteral("Null");
    if (column == QLatin1String("Date")) {
        // The whole part of the value is the day and the remainder the time of day: 45000.75
        // splits into 45000 and 0.75. Text that cannot be read is passed on as stored, though
        // WriteCsv has already refused such rows when the query has ID, Date and Time.
        if (const auto d = ConvertCSVtoMDB::ReadDateTime(value.toString()))
            return vb::DateText(std::floor(*d));
        return value.toString();
    }
    if (column == QLatin1String("Time")) {
        if (const auto t = ConvertCSVtoMDB::ReadDateTime(value.toString()))
            return vb::TimeText(*t - std::floor(*t));
        return value.toString();
    }
    // The stored value's own type decides here, not the column's declared type, so one column may
    // hold numbers in some rows and text in others.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

bool WriteCsv(db::Connection &con, const QString &sql, const QStringList &columns, const QString &path,
              const ConvertCSVtoMDB::Progress &progress, qint64 *rows)
{
    db::Recordset rs = con.query(sql);
    std::vector<int> index;
    // Positions are looked up once, before the output is opened, so a missing column raises
    // without any file being started. index runs parallel to columns.
    for (const QString &c : columns) {
        const int i = rs.fieldIndex(c);
        if (i < 0)
            vb::Raise(vb::ErrUserBase + 301,
                      getmsg(QStringLiteral("The data file has no column "), 21503) + c, QStringLiteral("frmExport"));
        index.push_back(i);
    }
    qint64 total = 0;
    if (progress) {
        // The count runs on the query's own rows.
        QString counted = sql.trimmed();
        // The query becomes a subquery, where a closing semicolon would be a syntax error.
        if (counted.endsWith(QLatin1Char(';')))
            counted.chop(1);
        total = con.scalar(QStringLiteral("SELECT count(*) FROM (") + counted + QLatin1Char(')')).toLongLong();
    }
    // Written beside the target and put in place at the end: a cancel or a failure leaves no
    // half-written file, and a file that was there stays as it was.
    RefuseOutputOverData(con.path(), path);
    // Must be read before the commit replaces the file whose mode it is.
    const KeptMode mode(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, WriteFailure::Reason(file));
    // Lines gather in one buffer that goes to the file in large writes, each one checked.
    QByteArray out;
    // Nothing is written until about a megabyte has gathered, unless last is true. The flush makes
    // a full disk show up here rather than at some later write.
    const auto put = [&](bool last) {
        if ((last || out.size() >= (1 << 20)) && !out.isEmpty()) {
            if (file.write(out) != out.size() || !file.flush())
                failedWriting(file, path);
            out.clear();
        }
    };
    QStringList fields;
    for (const QString &c : columns)
        fields << CsvField(c);
    // Written before any row, so a query without rows still gives a file with its heading line.
    out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    qint64 done = 0;
    // The readings' rows have their time in Date and Time: a row whose time cannot be read refuses
    // the file, named by its ID, rather than going out timeless or out of its order. A file cut
    // short under the walk reads as rows it never held, an error or a row without a time: the cut
    // is said. Nothing is written either way.
    const int idAt = rs.fieldIndex(QStringLiteral("ID")), dateAt = rs.fieldIndex(QStringLiteral("Date")),
              timeAt = rs.fieldIndex(QStringLiteral("Time"));
    // A query lacking any of the three columns skips the check of times, and lastRow stays 0.
    const bool readings = idAt >= 0 && dateAt >= 0 && timeAt >= 0;
    qint64 lastRow = 0;
    // Does not return, as vb::Raise throws; the code after a call relies on that.
    const auto refuse = [&](const QString &why) {
        file.cancelWriting();
        vb::Raise(vb::ErrUserBase + 342, why + QLatin1Char(' ') + getmsg(QStringLiteral("No file was written."), 33730), QStringLiteral("frmExport"));
    };
    const auto next = [&] {
        try {
            return rs.next();
        } catch (const db::DbError &e) {
            refuse(dbase::ReadFailureText(con.path(), lastRow, e));
        }
        // Not reached, since refuse raises; it gives the lambda a value on every path.
        return false;
    };
    const auto readable = [](const QVariant &v) { return !v.isNull() && ConvertCSVtoMDB::ReadDateTime(v.toString()).has_value(); };
    while (next()) {
        if (readings) {
            const QVariant date = rs.value(dateAt), time = rs.value(timeAt);
            // Tested before the row adds anything to the buffer. If the data file was cut short,
            // that is reported in place of the unreadable time, as the cut is the likelier cause.
            if (!readable(date) || !readable(time))
                refuse(dbase::CutShort(con.path()).value_or(dbase::UnreadableTimeText(con.path(), rs.value(idAt).toLongLong(), date, time)));
            // Set only once the row's time has been accepted, so a later read failure is reported
            // with the ID of the last good row.
            lastRow = rs.value(idAt).toLongLong();
        }
        fields.clear();
        for (std::size_t k = 0; k < index.size(); ++k)
            fields << CsvField(CsvValue(columns[qsizetype(k)], rs.value(index[k])));
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
        put(false);
        ++done;
        // Asked every 2048 rows: 5000 rows give calls at 2048 and 4096 and none at the end. A
        // false answer cancels, and rows is then left unset.
        if (progress && (done % 2048) == 0 && !progress(done, total)) {
            file.cancelWriting();
            return false;
        }
    }
    // Sends what is left below the megabyte mark; without it the tail of the file would be
    // missing.
    put(true);
    if (file.error() != QFileDevice::NoError)
        failedWriting(file, path);
    // A shortened file can also end the walk early without an error, so the cut is looked for once
    // more while the old output can still be kept.
    if (const std::optional<QString> cut = dbase::CutShort(con.path()))
        refuse(*cut);
    if (!file.commit())
        cannotWrite(path, WriteFailure::Reason(file));
    mode.restore();
    if (rows)
        *rows = done;
    return true;
}

bool WriteXml(db::Connection &con, const QString &table, const QString &path, const ConvertCSVtoMDB::Progress &progress,
              qint64 *rows)
{
    // name is the column as the database has it; attribute is what the row elements use, and
    // differs when name is not fit for XML.
    struct Column {
        QString name;
        QString declared;
        bool notNull = false;
        bool key = false;
        Kind kind = Kind::Text;
        QString attribute;
    };
    std::vector<Column> columns;
    for (db::Recordset info = con.query(QStringLiteral("PRAGMA table_info(") + db::quoteIdentifier(table) + QLatin1Char(')'));
         info.next();) {
        Column c;
        c.name = info.value(QStringLiteral("name")).toString();
        c.declared = info.value(QStringLiteral("type")).toString();
        c.notNull = info.value(QStringLiteral("notnull")).toInt() != 0;
        // SQLite gives the column's place in the primary key, counted from 1, and 0 for a column
        // outside it.
        c.key = info.value(QStringLiteral("pk")).toInt() != 0;
        c.kind = kindOf(c.name, c.declared);
        // The number is the column's position from zero: "Gas %" as the third column becomes "c2".
        // The schema then carries the real name in rs:name.
        c.attribute = isXmlName(c.name) ? c.name : QStringLiteral("c") + QString::number(columns.size());
        columns.push_back(c);
    }
    // For a table that does not exist, table_info returns no rows rather than an error.
    if (columns.empty())
        vb::Raise(vb::ErrUserBase + 302, getmsg(QStringLiteral("The database has no table "), 20203) + table,
                  QStringLiteral("frmExport"));
    const qint64 total = progress ? con.scalar(QStringLiteral("SELECT count(*) FROM ") + db::quoteIdentifier(table)).toLongLong() : 0;

    RefuseOutputOverData(con.path(), path);
    const KeptMode mode(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, WriteFailure::Reason(file));
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("xml"));
    // Declared on the root so that the elements below use these prefixes instead of declaring
    // their own.
    xml.writeNamespace(kNsSchema, QStringLiteral("s"));
    xml.writeNamespace(kNsType, QStringLiteral("dt"));
    xml.writeNamespace(kNsRowset, QStringLiteral("rs"));
    xml.writeNamespace(kNsRow, QStringLiteral("z"));

    xml.writeStartElement(kNsSchema, QStringLiteral("Schema"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    xml.writeStartElement(kNsSchema, QStringLiteral("ElementType"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    xml.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    xml.writeAttribute(kNsRowset, QStringLiteral("updatable"), QStringLiteral("true"));
    int number = 0;
    for (const Column &c : columns) {
        xml.writeStartElement(kNsSchema, QStringLiteral("AttributeType"));
        xml.writeAttribute(QStringLiteral("name"), c.attribute);
        if (c.attribute != c.name)
            xml.writeAttribute(kNsRowset, QStringLiteral("name"), c.name);
        xml.writeAttribute(kNsRowset, QStringLiteral("number"), QString::number(++number));
        xml.writeAttribute(kNsRowset, QStringLiteral("basetable"), table);
        xml.writeAttribute(kNsRowset, QStringLiteral("basecolumn"), c.name);
        if (c.key) {
            xml.writeAttribute(kNsRowset, QStringLiteral("keycolumn"), QStringLiteral("true"));
            xml.writeAttribute(kNsRowset, QStringLiteral("autoincrement"), QStringLiteral("true"));
        } else {
            xml.writeAttribute(kNsRowset, QStringLiteral("writeunknown"), QStringLiteral("true"));
        }
        // Attributes written after writeEmptyElement belong to that element until another one
        // starts, so those of the switch and maybenull all land on datatype. It needs no end call;
        // the writeEndElement below closes AttributeType.
        xml.writeEmptyElement(kNsSchema, QStringLiteral("datatype"));
        switch (c.kind) {
        case Kind::Integer:
            xml.writeAttribute(kNsType, QStringLiteral("type"), QStringLiteral("int"));
            xml.writeAttribute(kNsType, QStringLiteral("maxLength"), QStringLiteral("4"));
            xml.writeAttribute(kNsRowset, QStringLiteral("precision"), QStringLiteral("10"));
            xml.writeAttribute(kNsRowset, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case Kind::Real:
            xml.writeAttribute(kNsType, QStringLiteral("type"), QStringLiteral("float"));
            xml.writeAttribute(kNsType, QStringLiteral("maxLength"), QStringLiteral("8"));
            xml.writeAttribute(kNsRowset, QStringLiteral("precision"), QStringLiteral("15"));
            xml.writeAttribute(kNsRowset, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case Kind::Date:
        case Kind::Time:
            xml.writeAttribute(kNsType, QStringLiteral("type"), QStringLiteral("dateTime"));
            xml.writeAttribute(kNsRowset, QStringLiteral("dbtype"), QStringLiteral("variantdate"));
            xml.writeAttribute(kNsType, QStringLiteral("maxLength"), QStringLiteral("16"));
            xml.writeAttribute(kNsRowset, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case Kind::Text:
            xml.writeAttribute(kNsType, QStringLiteral("type"), QStringLiteral("string"));
            xml.writeAttribute(kNsType, QStringLiteral("maxLength"), QStringLiteral("536870910"));
            xml.writeAttribute(kNsRowset, QStringLiteral("long"), QStringLiteral("true"));
            break;
        }
        // Key columns count as never null even when table_info does not flag them, as with a plain
        // INTEGER PRIMARY KEY.
        xml.writeAttribute(kNsRowset, QStringLiteral("maybenull"), (c.notNull || c.key) ? QStringLiteral("false") : QStringLiteral("true"));
        xml.writeEndElement(); // AttributeType
    }
    xml.writeEmptyElement(kNsSchema, QStringLiteral("extends"));
    // The prefix here is plain text to the writer, so it must match the "rs" declared on the root
    // by hand.
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    xml.writeEndElement(); // ElementType
    xml.writeEndElement(); // Schema

    xml.writeStartElement(kNsRowset, QStringLiteral("data"));
    qint64 done = 0;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(table) + QStringLiteral(" ORDER BY rowid"));
         rs.next();) {
        xml.writeEmptyElement(kNsRow, QStringLiteral("row"));
        // Values are taken by position: SELECT * returns an ordinary table's columns in the order
        // table_info listed them.
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const QVariant v = rs.value(int(k));
            // A Null value, and another program's NULL value (-999.25), has no attribute.
            if (!dbase::IsNoValue(v))
                xml.writeAttribute(columns[k].attribute, xmlValue(columns[k].kind, v));
        }
        ++done;
        if (progress && (done % 2048) == 0 && !progress(done, total)) {
            file.cancelWriting();
            return false;
        }
    }
    xml.writeEndElement(); // data
    xml.writeEndElement(); // xml
    xml.writeEndDocument();
    // The stream remembers a failed write, and the flush brings out one still waiting in the
    // buffer. Both are asked before the commit, while the old file can still be kept.
    if (xml.hasError() || !file.flush() || file.error() != QFileDevice::NoError)
        failedWriting(file, path);
    if (!file.commit())
        cannotWrite(path, WriteFailure::Reason(file));
    mode.restore();
    if (rows)
        *rows = done;
    return true;
}

QString &KeptDataFile()
{
    // Made on first use and handed out by reference, so callers set the path by assigning to the
    // result.
    static QString file;
    return file;
}

QString &KeptOutputFile()
{
    static QString file;
    return file;
}

void resetGlobals()
{
    gExportMode.clear();
    KeptDataFile().clear();
    KeptOutputFile().clear();
}

} // namespace DataExport

namespace CsvConvert {
void resetGlobals()
{
    // The qualification matters: a bare resetGlobals() here would call this function again.
    ConvertCSVtoMDB::resetGlobals();
    DataExport::resetGlobals();
}
} // namespace CsvConvert
