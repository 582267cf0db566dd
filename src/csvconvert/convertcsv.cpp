#include "convertcsv.h"

#include "csvrecords.h"
#include "datafile/creation.h"
#include "datafile/dbase.h"
#include "datafile/fileidentity.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unistd.h>

QString gCSVFileName;
QString gCSVDateHeader;
QString gCSVTimeHeader;
std::int16_t gCSVColumnCount = 0;
vb::VbArray<QString> gCSVColumnNames(0, 0);
QString gJobStartDate;
QString gMDBFileName;
QString gGraphSettingsSource;
std::int16_t gGraphSettingsCompatible = 0;

namespace ConvertCSVtoMDB {

namespace {

const QString kLogData = QStringLiteral("logData");
const QString kGraphSettings = QStringLiteral("GraphSettings");
const QString kSummaryReport = QStringLiteral("SummaryReport");
const QString kComments = QStringLiteral("Comments");

QString q(const QString &identifier) { return db::quoteIdentifier(identifier); }

RunningDate g_logRun;
RunningDate g_summaryRun;
std::optional<QString> g_previousComment;
// The file CreateMDBSchema is making, under a name of its own until FinishDataFile puts it in
// place: until then it holds nothing of the user's.
std::unique_ptr<dbase::Creation> g_making;

// The pages' connection let go (defined with it below).
void finishBulkLoad();
void finishBulkLoadAfterFailure();

// The CSV file gMDBFileName was proposed or chosen for.
QString g_mdbFor;

// Whether the file being made is the one for gMDBFileName.
bool makingTarget() { return g_making && g_making->isActive() && g_making->target() == gMDBFileName; }


// The comment column is the last CSV column when it is named "TheComment".
bool lastIsComment() { return gCSVColumnCount > 0 && gCSVColumnNames[gCSVColumnCount] == kCommentHeader; }

std::unique_ptr<db::Connection> openFile(const QString &path, db::OpenMode mode)
{
    auto con = std::make_unique<db::Connection>();
    con->open(path, mode);
    return con;
}

QString insertSql(const QString &table, const QStringList &columns)
{
    QStringList names;
    QStringList marks;
    for (const QString &c : columns) {
        names << q(c);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO ") + q(table) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Value columns of a page: after the fixed ones, up to the last or the one before it when the
// last is headed "TheComment".
int pageValueColumns(const CsvGrid &grid, int page)
{
    const QStringList &h = grid.header(page);
    const int end = (!h.isEmpty() && h.last() == kCommentHeader) ? grid.columnCount() - 1 : grid.columnCount();
    return std::max(0, end - grid.fixedColumns());
}

// A page's commit. One that fails (a full disk) takes the page back: nothing of it stays open
// for the next page, and its rows are not in the file.
void commitPage(db::Connection &con)
{
    try {
        con.commit();
    } catch (...) {
        if (con.inTransaction()) {
            try {
                con.rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

// Runs a page's inserts in one transaction. A failure keeps the rows written before it and
// passes on; a cancel keeps them too. `committed` runs once the rows are in the file.
template <typename Body> bool inPageTransaction(db::Connection &con, Body body, const std::function<void()> &committed = {})
{
    con.begin();
    bool finished = false;
    try {
        finished = body();
    } catch (...) {
        commitPage(con);
        if (committed)
            committed();
        throw;
    }
    commitPage(con);
    if (committed)
        committed();
    return finished;
}

} // namespace

// ---------------------------------------------------------------- header

namespace {

// What the header analysis found of the file, so that the grid and the writer read it alike.
struct AnalysedLayout {
    QString path;
    CodePage codePage = CodePage::Utf8;
    std::shared_ptr<QTemporaryFile> utf16Copy; // the text of a UTF-16 file as UTF-8, read in its place
    TextRecords::Utf16Order utf16 = TextRecords::Utf16Order::None;
    bool sepLine = false; // line 1 is "sep=;", as spreadsheet users write it for the separator
    int leading = 0;            // fields left out before the date: the program's own export's ID
    bool dateTimeFirst = false; // no header; the first field holds a date and a time
    char separator = ',';
    bool rowIndex = false; // the leading field is a row index under an empty header (pandas)
    bool dateColumn = false; // a header over a date column and a time column, whatever their names
    bool headerless = false; // a date column and a time column from line 1 on, without a header
};
std::optional<AnalysedLayout> g_analysed;

// The layout found for the file, or none when the file analysed was another.
const AnalysedLayout *analysedLayout(const QString &path) { return g_analysed && g_analysed->path == path ? &*g_analysed : nullptr; }

// The file whose bytes are read for gCSVFileName.
QString readPath(const AnalysedLayout *layout)
{
    return layout && layout->utf16Copy ? layout->utf16Copy->fileName() : gCSVFileName;
}

[[noreturn]] void refuse(const QString &why) { vb::Raise(kErrCsvRefused, why, QStringLiteral("ConvertCSVtoMDB")); }

// A field as a message shows it: in quotes, cut when long.
QString shown(const QString &text)
{
    constexpr qsizetype kShown = 40;
    return QLatin1Char('"') + (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text) + QLatin1Char('"');
}

// Why the names cannot all be data-file columns: a name too long, or with `clashes` two that give
// the same column or one that gives a column every data file has.
QString columnNameProblem(const QStringList &names, bool clashes);
// gCSVColumnNames 1..gCSVColumnCount.
QStringList namesOfColumns();

QString tooManyColumns(qint64 count)
{
    return getmsg(QStringLiteral("The CSV file has %1 parameter columns; a data file takes at most %2."), 22306)
        .arg(QString::number(count), QString::number(kMaxDataColumns));
}

// The separator a first line "sep=;" names (",", ";" or TAB), as spreadsheet users add it to a
// file for the spreadsheet to split it; 0 when line 1 is no such line.
char sepLineSeparator(const QString &path)
{
    CsvRecordReader reader(path, nullptr, ',');
    QByteArray first;
    if (!reader.next(&first) || reader.startLine() != 1)
        return 0;
    while (first.endsWith(' '))
        first.chop(1);
    if (first.size() != 5 || !first.toLower().startsWith("sep="))
        return 0;
    const char sep = first.back();
    return sep == ',' || sep == ';' || sep == '\t' ? sep : 0;
}

// A line "sep=;" is no record of the file.
void passSepLine(CsvRecordReader &reader, const AnalysedLayout *layout)
{
    if (layout && layout->sepLine)
        reader.next();
}

// The byte between fields: of ",", ";" and TAB, the one that gives the header at least two fields
// and each of the first data lines as many (a final separator aside, which may end a line or be
// an empty last cell); ";" or TAB before "," (whose count also holds in a file of ";" with
// decimal commas, or with dates and times written "15.03.2024, 23:59:57"), and of those two the
// one with the most fields. When none gives every line the same count, the first that gives the
// header two fields; "," when none does. `allEndWithIt`: every line looked at ends with the
// separator taken. `declared`: the separator a first line "sep=;" names, the only one looked at.
char findSeparator(const QString &path, char declared, bool &allEndWithIt)
{
    constexpr int kLinesLooked = 6;
    char best = 0, fallback = 0;
    qint64 bestCount = 0;
    bool bestEnds = false, fallbackEnds = false;
    for (const char sep : {',', ';', '\t'}) {
        if (declared && sep != declared)
            continue;
        CsvRecordReader reader(path, nullptr, sep);
        if (declared)
            reader.next();
        // The header's count with and without a final separator, and each line's.
        qint64 header = -1, headerShort = -1;
        bool same = true, allEnd = true;
        for (int n = 0; n < kLinesLooked && reader.next(); ++n) {
            if (reader.unclosedQuote())
                break;
            const qint64 count = reader.fields();
            const qint64 shortCount = count - (reader.endsWithComma() ? 1 : 0);
            allEnd = allEnd && reader.endsWithComma();
            if (header < 0) {
                header = count;
                headerShort = shortCount;
            } else if (count != header && count != headerShort && shortCount != header && shortCount != headerShort) {
                same = false;
            }
        }
        if (headerShort < 2)
            continue;
        if (!fallback) {
            fallback = sep;
            fallbackEnds = allEnd;
        }
        // "," is looked at first, so ";" or TAB that holds takes its place whatever the counts.
        if (same && (best == ',' || headerShort >= bestCount)) {
            best = sep;
            bestCount = headerShort;
            bestEnds = allEnd;
        }
    }
    allEndWithIt = best ? bestEnds : fallbackEnds;
    return declared ? declared : best ? best : fallback ? fallback : ',';
}

// Whether `text` reads as a date or a time with the day first or the month first; the order in
// force stays.
bool readsInEitherOrder(const QString &text, DateTimeKind *kind)
{
    if (ReadDateTime(text, kind))
        return true;
    const DateOrder was = NumericDateOrder();
    SetNumericDateOrder(was == DateOrder::DayFirst ? DateOrder::MonthFirst : DateOrder::DayFirst);
    const bool read = ReadDateTime(text, kind).has_value();
    SetNumericDateOrder(was);
    return read;
}

// A date alone followed by a time alone: the first two fields of a reading with a date column.
bool dateThenTime(const QString &date, const QString &time)
{
    DateTimeKind kind = DateTimeKind::Time;
    if (!readsInEitherOrder(date, &kind) || kind != DateTimeKind::Date)
        return false;
    return ReadDateTime(time, &kind) && kind == DateTimeKind::Time;
}

} // namespace

char FieldSeparator()
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    return layout ? layout->separator : ',';
}

bool LeavesOutRowIndex()
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    return layout && layout->rowIndex;
}

TextRecords::Utf16Order Utf16Source()
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    return layout ? layout->utf16 : TextRecords::Utf16Order::None;
}

bool HasDateColumn()
{
    if (gCSVDateHeader.toLower() == QLatin1String("date"))
        return true;
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    return layout && layout->dateColumn;
}

bool HasHeaderLine()
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    return HasDateColumn() && !(layout && layout->headerless);
}

bool FirstColumnHoldsDateAndTime()
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    return layout && layout->dateTimeFirst && !HasDateColumn();
}

bool RowsCarryDates() { return HasDateColumn() || FirstColumnHoldsDateAndTime(); }

int ValueColumnCount() { return std::max(0, int(gCSVColumnCount) - (lastIsComment() ? 1 : 0)); }

HeaderAnalysis AnalyseHeader(std::optional<CodePage> codePage, const Progress &progress)
{
    gCSVColumnCount = 0;
    gCSVDateHeader.clear();
    gCSVTimeHeader.clear();
    g_analysed.reset();
    // Nothing of the file before decides how this one is read.
    SetNumericDateOrder(DateOrder::DayFirst);

    // The byte reader takes a UTF-16 file as the UTF-8 copy made here, for the header and the pages.
    TextRecords::Utf16Order utf16 = TextRecords::Utf16Order::None;
    std::shared_ptr<QTemporaryFile> utf16Copy;
    try {
        utf16Copy = Utf8CopyOfUtf16(gCSVFileName, &utf16, progress);
    } catch (const vb::VbError &e) {
        if (e.number() != TextRecords::kErrCopyCancelled)
            throw;
        refuse(e.description());
    }
    const QString path = utf16Copy ? utf16Copy->fileName() : gCSVFileName;
    const bool nonEmpty = QFileInfo(path).size() > 0;
    const char declared = nonEmpty ? sepLineSeparator(path) : 0;
    const bool sepLine = declared != 0;
    bool allEndWithSeparator = false;
    const char separator = nonEmpty ? findSeparator(path, declared, allEndWithSeparator) : ',';
    CsvRecordReader reader(path, nullptr, separator);
    const qint64 length = reader.size();
    if (length == 0)
        refuse(getmsg(QStringLiteral("The CSV file is empty: "), 22300) + gCSVFileName);
    const qint64 firstLine = sepLine ? 2 : 1;
    if (sepLine)
        reader.next();
    // The first record is passed over before it is read: its fields are counted without being
    // held, and a quote left open would run to the end of the file.
    if (!reader.next() || reader.startLine() != firstLine)
        refuse(getmsg(QStringLiteral("Line 1 of the CSV file is empty: it must hold the header or the first reading."), 22301));
    if (reader.unclosedQuote())
        refuse(getmsg(QStringLiteral("A quoted field on line 1 of the CSV file is not closed before the end of the file."), 22302));
    const qint64 fieldCount = reader.fields();
    const qint64 firstFilled = reader.filled();
    const bool finalComma = reader.endsWithComma();
    const QString noParameters =
        getmsg(QStringLiteral("The CSV file has no parameter column: line 1 holds no field after the time, or its fields are not "
                              "separated by \",\"."),
               22303);
    if (fieldCount < 2)
        refuse(noParameters);

    // One code page for the whole file, header and pages alike; the user's choice holds only
    // where the bytes are not UTF-8.
    CodePage found = CodePage::Utf8;
    if (!utf16Copy) {
        const TextRecords::CodePageFinding finding = TextRecords::FindCodePage(path);
        if (finding.mixed())
            refuse(finding.mixedText(gCSVFileName));
        found = finding.codePage;
    }
    const CodePage used = codePage && found != CodePage::Utf8 && *codePage != CodePage::Utf8 ? *codePage : found;
    QByteArray raw;
    reader.seek(0, 1);
    if (sepLine)
        reader.next();
    reader.next(&raw);
    const QString line = DecodeCsvText(raw, used);
    raw = QByteArray();

    HeaderAnalysis result;

    // The count comes from the commas; the names are split once, after it has been checked.
    const QStringList first = SplitCsvFields(line, 3, QLatin1Char(separator));
    const auto isHeader = [&](int field, const char *name) { return first.value(field).toLower() == QLatin1String(name); };
    // A header names its date and time columns in the user's language ("Дата", "Datum"): the line
    // after it tells them by what they hold.
    const QStringList second = reader.next(&raw) && !reader.unclosedQuote()
                                   ? SplitCsvFields(DecodeCsvText(raw, used), 4, QLatin1Char(separator))
                                   : QStringList();
    raw = QByteArray();
    const auto datesAndTimesAt = [&](int field) { return dateThenTime(second.value(field), second.value(field + 1)); };
    // The program's own export may begin with the key column, and pandas' with its row index under
    // an empty header: either is left out, and the rows numbered afresh.
    const bool namedAfterIndex = isHeader(1, "date") && isHeader(2, "time");
    const bool rowIndex = first.value(0).isEmpty() && (namedAfterIndex || datesAndTimesAt(1));
    const int leading = (isHeader(0, "id") && namedAfterIndex) || rowIndex ? 1 : 0;
    qint64 count = fieldCount - 1 - leading;
    qint64 from = 0; // the field of the first name
    QString dateHeader;
    QString timeHeader;
    bool dateTimeFirst = false;
    const QString howToMend = getmsg(QStringLiteral("The file needs the dates in column 1 and the times in column 2 under a header "
                                                    "of any names, or the times in column 1 without a header. Correct the file and "
                                                    "choose it again."),
                                     25201);
    // A first field that reads as a date or a time begins a reading: the file has no header.
    DateTimeKind firstKind = DateTimeKind::Time;
    const bool firstIsReading = !isHeader(leading, "date") && readsInEitherOrder(first.value(0), &firstKind);
    // A date and then a time on line 1: readings with a date column and no header.
    const bool headerless = leading == 0 && firstIsReading && dateThenTime(first.value(0), first.value(1));
    if (headerless || isHeader(leading, "date") || (!firstIsReading && datesAndTimesAt(leading))) {
        // The time column must follow, or every value would sit one column to the left of its name.
        if (!headerless && !isHeader(leading + 1, "time") && !datesAndTimesAt(leading))
            refuse(getmsg(QStringLiteral("The CSV file's header has \"Date\" in column 1 but not \"Time\" in column 2: it has %1."),
                          22304)
                       .arg(shown(first.value(leading + 1))) +
                   QLatin1Char(' ') + howToMend);
        dateHeader = headerless ? QStringLiteral("Date") : first.value(leading);
        timeHeader = headerless ? QStringLiteral("Time") : first.value(leading + 1);
        from = 2 + leading;
        // Separators at the end of the header (a final comma, or a spreadsheet's empty cells) name
        // no column; the records say whether values stand there.
        count = std::max<qint64>(0, firstFilled - from);
    } else {
        DateTimeKind kind = DateTimeKind::Time;
        // A first date that reads only month first: the grid decides the order from every line.
        if (!ReadDateTime(first.value(0), &kind)) {
            SetNumericDateOrder(DateOrder::MonthFirst);
            if (!ReadDateTime(first.value(0), &kind))
                SetNumericDateOrder(DateOrder::DayFirst);
        }
        if (!ReadDateTime(first.value(0), &kind))
            refuse(getmsg(QStringLiteral("Column 1 of the CSV file holds neither dates nor times: line 1 begins with %1, line 2 with %2."),
                          25200)
                       .arg(shown(first.value(0)), shown(second.value(0))) +
                   QLatin1Char(' ') + howToMend);
        // Without a header, dates and times in one column: the rows keep their own dates.
        dateTimeFirst = kind == DateTimeKind::DateAndTime;
        // Lines that all end with the separator hold no last column.
        if (finalComma && allEndWithSeparator)
            --count;
    }
    // Checked before any name is split off: a header of a million commas is refused at once.
    const auto checkCount = [&] {
        if (count > 32767)
            vb::Raise(vb::ErrOverflow);
        // One more for a comment column, which takes no data-file column.
        if (count > kMaxDataColumns + 1)
            refuse(tooManyColumns(count));
    };
    checkCount();
    const bool headerLine = from > 0 && !headerless;
    // The first field of a value; the time-first layout's names begin at its time (they are replaced).
    const qint64 firstValue = from > 0 ? from : 1 + leading;
    const qint64 named = count;
    const bool commentLast =
        headerLine && named > 0 && SplitCsvFields(line, from + named, QLatin1Char(separator)).value(from + named - 1) == kCommentHeader;

    // Every record: how many there are, and how far their values reach.
    {
        CsvRecordReader pass(path, nullptr, separator);
        if (sepLine)
            pass.next();
        if (headerLine)
            pass.next();
        qint64 widest = 0;
        bool lastCut = false;
        qint64 lastFields = 0;
        while (pass.next()) {
            ++result.records;
            widest = std::max(widest, pass.filled());
            if (headerLine && pass.filled() > from + named) {
                if (result.beyondLines++ == 0)
                    result.firstBeyondLine = pass.startLine();
            }
            lastCut = !pass.ended();
            lastFields = pass.unclosedQuote() ? -1 : pass.fields();
            if (progress && (result.records % 4096) == 0 && !progress(pass.pos(), pass.size()))
                refuse(getmsg(QStringLiteral("Reading the CSV file %1 was cancelled."), 34400).arg(gCSVFileName));
        }
        // A comment column takes no more: its text after a separator is left out, and said.
        if (!commentLast)
            count = std::max(count, widest - firstValue);
        // A last record cut short is left out of the grid, so it is no record here either.
        if (lastCut && (lastFields < 0 || lastFields < firstValue + count))
            --result.records;
    }
    result.named = int(named);
    if (count <= 0)
        refuse(noParameters);
    checkCount();

    const QStringList fields = SplitCsvFields(line, from + count, QLatin1Char(separator));
    gCSVDateHeader = dateHeader;
    gCSVTimeHeader = timeHeader;
    gCSVColumnCount = std::int16_t(count);
    gCSVColumnNames.ReDim(0, int(count));
    // The values of a line without a header are no names: the grid names the columns.
    for (int k = 1; k <= count; ++k)
        gCSVColumnNames[k] = headerless ? QString() : fields.value(from + k - 1);
    g_analysed = AnalysedLayout{gCSVFileName, used, std::move(utf16Copy), utf16, sepLine, leading, dateTimeFirst, separator, rowIndex, from > 0, headerless};
    if (result.beyondLines > 0) {
        const QString lines = QString::number(result.beyondLines), firstLine = QString::number(result.firstBeyondLine);
        if (commentLast)
            result.note = getmsg(QStringLiteral("Parameter columns named in the header: %1, the last the comment column; lines with fields "
                                                "beyond it: %2, the first line %3. The comment on those lines holds a \"%4\": it is kept up "
                                                "to there, and the text after it is left out."),
                                 34403)
                              .arg(QString::number(named), lines, firstLine,
                                   separator == '\t' ? QStringLiteral("TAB") : QString(QLatin1Char(separator)));
        else if (count == named + 1)
            result.note = getmsg(QStringLiteral("Parameter columns named in the header: %1; lines with values beyond them: %2, the first line "
                                                "%3. Those values are taken in as the column \"Parameter %4\"; you can rename it in the next "
                                                "step."),
                                 34402)
                              .arg(QString::number(named), lines, firstLine, QString::number(count));
        else
            result.note = getmsg(QStringLiteral("Parameter columns named in the header: %1; lines with values beyond them: %2, the first line "
                                                "%3. Those values are taken in as the columns \"Parameter %4\" to \"Parameter %5\"; you can "
                                                "rename them in the next step."),
                                 34401)
                              .arg(QString::number(named), lines, firstLine, QString::number(named + 1), QString::number(count));
    }

    const int values = ValueColumnCount();
    if (values > kMaxDataColumns)
        refuse(tooManyColumns(values));
    // Without a header the first line holds values, and the grid names the columns. Names that
    // clash can be mended in step 3; a name too long for a column is no name.
    if (HasDateColumn())
        if (const QString tooLong = columnNameProblem(namesOfColumns(), false); !tooLong.isEmpty())
            refuse(tooLong);
    return result;
}

QString ColumnNameClash(const QStringList &names) { return columnNameProblem(names, true); }

QString ColumnNameClash() { return ColumnNameClash(namesOfColumns()); }

namespace {

QString columnNameProblem(const QStringList &names, bool clashes)
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    const int fixed = (HasDateColumn() ? 2 : 1) + (layout ? layout->leading : 0);
    // Data-file columns in lower case, each with the CSV column that gives it (0: the file's own).
    QHash<QString, int> taken;
    for (const char *own : {"ID", "Date", "Time"})
        taken.insert(QString::fromLatin1(own).toLower(), 0);
    const int count = int(names.size());
    for (int k = 1; k <= count; ++k) {
        const QString name = names[k - 1].isEmpty() ? QStringLiteral("Parameter ") + QString::number(k) : names[k - 1];
        if (k == count && name == kCommentHeader)
            break;
        const QString column = dbase::ColumnName(k, name);
        // A name of megabytes would cost the schema its whole length at every statement that reads it.
        if (column.size() > kMaxColumnName)
            return getmsg(QStringLiteral("Column %1 of the CSV file, %2, has a name of %3 characters; the conversion takes "
                                         "names of at most %4."),
                          22311)
                .arg(QString::number(k + fixed), shown(name), QString::number(column.size()), QString::number(kMaxColumnName));
        if (!clashes)
            continue;
        const auto it = taken.constFind(column.toLower());
        if (it == taken.constEnd()) {
            taken.insert(column.toLower(), k);
            continue;
        }
        if (*it == 0)
            return getmsg(QStringLiteral("Column %1 of the CSV file, %2, would become the data-file column \"%3\", which every data "
                                         "file has already. Rename it."),
                          22307)
                .arg(QString::number(k + fixed), shown(name), column);
        const int j = *it;
        const QString other = names[j - 1].isEmpty() ? QStringLiteral("Parameter ") + QString::number(j) : names[j - 1];
        return getmsg(QStringLiteral("Columns %1 and %2 of the CSV file, %3 and %4, would both become the data-file column "
                                     "\"%5\". Rename one of them."),
                      22308)
            .arg(QString::number(j + fixed), QString::number(k + fixed), shown(other), shown(name), dbase::ColumnName(j, other));
    }
    return {};
}

QStringList namesOfColumns()
{
    QStringList names;
    for (int k = 1; k <= gCSVColumnCount && k <= gCSVColumnNames.UBound(); ++k)
        names << gCSVColumnNames[k];
    return names;
}

} // namespace

QString FirstDataField()
{
    const AnalysedLayout *layout = analysedLayout(gCSVFileName);
    CsvRecordReader reader(readPath(layout), nullptr, FieldSeparator());
    passSepLine(reader, layout);
    if (HasHeaderLine() && !reader.next())
        return {};
    QByteArray raw;
    if (!reader.next(&raw))
        return {};
    const CodePage codePage = layout ? layout->codePage : FileCodePage(gCSVFileName);
    const int leading = layout ? layout->leading : 0;
    return SplitCsvFields(DecodeCsvText(raw, codePage), 1 + leading, QLatin1Char(FieldSeparator())).value(leading);
}

QString DefaultDataFileName(const QString &csvPath)
{
    const qsizetype slash = std::max(csvPath.lastIndexOf(QLatin1Char('/')), csvPath.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = csvPath.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return csvPath.left(dot + 1) + QStringLiteral("mdb");
    return csvPath + QStringLiteral(".mdb");
}

void ProposeDataFileName()
{
    if (gMDBFileName.isEmpty() || g_mdbFor != gCSVFileName)
        gMDBFileName = DefaultDataFileName(gCSVFileName);
    g_mdbFor = gCSVFileName;
}

void DataFileNameChosen(const QString &chosen)
{
    gMDBFileName = chosen;
    g_mdbFor = gCSVFileName;
}

int RowsPerPage(int columnCount)
{
    return std::max<int>(1, int(kPageCells / (columnCount + 1)) - 1);
}

// ---------------------------------------------------------------- grid pages

void CsvGrid::clear()
{
    m_pages.clear();
    m_leftOut.clear();
    m_survey = {};
    m_numberForm = {};
    m_cachedPage = -1;
    m_cache.clear();
    m_cacheLines.clear();
    m_copy.reset();
}

bool CsvGrid::load(const Progress &progress)
{
    clear();
    m_path = gCSVFileName;
    const AnalysedLayout *layout = analysedLayout(m_path);
    m_readPath = readPath(layout);
    m_copy = layout ? layout->utf16Copy : nullptr;
    m_hasDate = HasDateColumn();
    m_dateTimeFirst = !m_hasDate && layout && layout->dateTimeFirst;
    m_leading = m_hasDate && layout ? layout->leading : 0;
    m_fixed = m_hasDate ? 2 : 1;
    m_paramColumns = gCSVColumnCount;
    if (gCSVColumnNames.UBound() < gCSVColumnCount)
        gCSVColumnNames.ReDimPreserve(gCSVColumnCount);

    QStringList header;
    if (m_hasDate) {
        header << gCSVDateHeader << gCSVTimeHeader;
        for (int k = 1; k <= gCSVColumnCount; ++k) {
            if (gCSVColumnNames[k].isEmpty())
                gCSVColumnNames[k] = QStringLiteral("Parameter ") + QString::number(k);
            header << gCSVColumnNames[k];
        }
    } else {
        gCSVTimeHeader = QStringLiteral("Time");
        header << (m_dateTimeFirst ? getmsg(QStringLiteral("Date and time"), 23000) : gCSVTimeHeader);
        for (int k = 1; k <= gCSVColumnCount; ++k) {
            gCSVColumnNames[k] = QStringLiteral("Parameter ") + QString::number(k);
            header << gCSVColumnNames[k];
        }
    }

    // The pass that finds the pages also tells whether the file is UTF-8.
    Utf8Check utf8;
    m_separator = layout ? layout->separator : ',';
    CsvRecordReader reader(m_readPath, &utf8, m_separator);
    const qint64 size = reader.size();
    passSepLine(reader, layout);
    if (HasHeaderLine())
        reader.next();
    const int perPage = RowsPerPage(m_paramColumns);
    m_pages.push_back(Page{reader.pos(), reader.line(), 0, {}, header});
    const bool analysed = layout != nullptr;
    m_codePage = analysed ? layout->codePage : CodePage::Utf8;
    qint64 records = 0;
    CellSurvey survey(m_leading, m_hasDate, m_dateTimeFirst, columnCount(), m_separator, m_codePage);
    survey.setValueColumns(ValueColumnCount());
    QByteArray raw;
    bool looked = survey.wanted();
    while (reader.next(looked ? &raw : nullptr)) {
        // A last line cut short is left out, not read as a row of empty or shortened cells.
        if (!reader.ended() && reader.unclosedQuote()) {
            m_leftOut = getmsg(QStringLiteral("A quoted field on line %1 of the CSV file is not closed before the end of the file: "
                                              "lines %1 to %2 are left out."),
                               22310)
                            .arg(QString::number(reader.startLine()), QString::number(reader.line()));
            break;
        }
        if (!reader.ended() && reader.fields() < columnCount() + m_leading) {
            m_leftOut = getmsg(QStringLiteral("Line %1 of the CSV file, the last, ends early: it has %2 of the %3 fields and no line "
                                              "end. It is left out."),
                               22309)
                            .arg(QString::number(reader.startLine()), QString::number(reader.fields()),
                                 QString::number(columnCount() + m_leading));
            break;
        }
        if (looked) {
            survey.take(raw, reader.startLine());
            looked = survey.wanted();
        }
        Page &page = m_pages.back();
        if (page.lines == 0) {
            page.offset = reader.start();
            page.firstLine = reader.startLine();
        }
        ++page.lines;
        if (page.lines == perPage)
            m_pages.push_back(Page{reader.pos(), reader.line(), 0, {}, header});
        if (progress && (++records % 4096) == 0 && !progress(reader.pos(), size))
            return false;
    }
    if (!analysed)
        m_codePage = utf8.valid() ? CodePage::Utf8 : FileCodePage(m_readPath);
    else if (utf8.valid() != (m_codePage == CodePage::Utf8))
        vb::Raise(vb::ErrFileNotFound, getmsg(QStringLiteral("The CSV file has changed since it was read: "), 21500) + m_path);
    m_survey = survey.result(m_codePage);
    // One order of day and month for the whole file: a file that needs both would land partly in
    // the wrong month whichever is taken.
    if (m_survey.dayFirstLine != 0 && m_survey.monthFirstLine != 0) {
        const Survey mixed = m_survey;
        clear();
        refuse(getmsg(QStringLiteral("The CSV file writes its dates in two orders: line %1 has %2, which can only be day first, "
                                     "and line %3 has %4, which can only be month first."),
                      23001)
                   .arg(QString::number(mixed.dayFirstLine), shown(mixed.dayFirst), QString::number(mixed.monthFirstLine),
                        shown(mixed.monthFirst)));
    }
    SetNumericDateOrder(m_survey.monthFirstLine != 0 ? DateOrder::MonthFirst : DateOrder::DayFirst);
    // One number form for the whole file, as for the dates.
    if (m_survey.commaLine != 0 && m_survey.pointLine != 0) {
        const Survey mixed = m_survey;
        clear();
        refuse(getmsg(QStringLiteral("The CSV file writes its numbers in two forms: line %1 has %2, which has a decimal comma, "
                                     "and line %3 has %4, which has a decimal point."),
                      24001)
                   .arg(QString::number(mixed.commaLine), shown(mixed.comma), QString::number(mixed.pointLine),
                        shown(mixed.point)));
    }
    m_numberForm = m_survey.numberForm();
    if (progress)
        progress(size, size);
    return true;
}

int CsvGrid::rowCount(int page) const
{
    const Page &p = m_pages.at(std::size_t(page));
    return p.lines - int(p.deleted.size());
}

qint64 CsvGrid::totalRows() const
{
    qint64 n = 0;
    for (int p = 0; p < pageCount(); ++p)
        n += rowCount(p);
    return n;
}

void CsvGrid::RefreshHeader()
{
    if (m_pages.empty())
        return;
    QStringList &h = m_pages.front().header;
    for (int k = 1; k <= m_paramColumns && k <= gCSVColumnNames.UBound(); ++k) {
        if (gCSVColumnNames[k].isEmpty())
            gCSVColumnNames[k] = QStringLiteral("Parameter ") + QString::number(k);
        if (m_fixed + k - 1 < h.size())
            h[m_fixed + k - 1] = gCSVColumnNames[k];
    }
}

QStringList CsvGrid::cellsOfLine(const QString &line) const
{
    const int columns = columnCount();
    QStringView text(line);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    // Fields beyond the last column are not split off; a short line leaves its missing cells empty.
    QStringList cells = SplitCsvFields(text, columns + m_leading, QLatin1Char(m_separator));
    cells.erase(cells.begin(), cells.begin() + std::min<qsizetype>(m_leading, cells.size()));
    if (!cells.isEmpty())
        cells.first() = FirstCellText(cells.first(), m_hasDate         ? FirstColumn::Date
                                                     : m_dateTimeFirst ? FirstColumn::DateAndTime
                                                                       : FirstColumn::Time);
    while (cells.size() < columns)
        cells << QString();
    return cells;
}

void CsvGrid::dropCells() const
{
    m_cachedPage = -1;
    m_cache.clear();
    m_cacheLines.clear();
}

void CsvGrid::loadPage(int page) const
{
    if (m_cachedPage == page)
        return;
    m_cache.clear();
    m_cacheLines.clear();
    m_cachedPage = -1;
    m_cache.reserve(std::size_t(rowCount(page)));
    m_cacheLines.reserve(m_cache.capacity());
    forEachRecord(page, [this](int, qint64 line, const QByteArray &raw) {
        m_cache.push_back(cellsOfLine(DecodeCsvText(raw, m_codePage)));
        m_cacheLines.push_back(line);
        return true;
    });
    m_cachedPage = page;
}

void CsvGrid::forEachRecord(int page, const RecordVisitor &fn) const
{
    const Page &p = m_pages.at(std::size_t(page));
    CsvRecordReader reader(m_readPath, nullptr, m_separator);
    if (p.lines > 0)
        reader.seek(p.offset, p.firstLine);
    auto nextDeleted = p.deleted.begin();
    QByteArray raw;
    int row = 0;
    int record = 0;
    for (; record < p.lines && reader.next(&raw); ++record) {
        if (nextDeleted != p.deleted.end() && *nextDeleted == record) {
            ++nextDeleted;
            continue;
        }
        if (!fn(row++, reader.startLine(), raw))
            return;
    }
    if (record != p.lines)
        vb::Raise(vb::ErrFileNotFound, getmsg(QStringLiteral("The CSV file has changed since it was read: "), 21500) + m_path);
}

const QStringList &CsvGrid::row(int page, int row) const
{
    loadPage(page);
    if (row < 0 || row >= int(m_cache.size()))
        vb::Raise(vb::ErrSubscript);
    return m_cache[std::size_t(row)];
}

qint64 CsvGrid::fileLine(int page, int row) const
{
    loadPage(page);
    if (row < 0 || row >= int(m_cacheLines.size()))
        vb::Raise(vb::ErrSubscript);
    return m_cacheLines[std::size_t(row)];
}

bool CsvGrid::deleteRow(int page, int row)
{
    Page &p = m_pages.at(std::size_t(page));
    if (row < 0 || row >= rowCount(page) || rowCount(page) <= 1)
        return false;
    // The file line of the row: count past the lines deleted before it.
    int line = row;
    for (int d : p.deleted) {
        if (d <= line)
            ++line;
        else
            break;
    }
    p.deleted.insert(std::upper_bound(p.deleted.begin(), p.deleted.end(), line), line);
    if (m_cachedPage == page) {
        m_cache.erase(m_cache.begin() + row);
        m_cacheLines.erase(m_cacheLines.begin() + row);
    }
    return true;
}

// ---------------------------------------------------------------- writer

QStringList DataColumnNames()
{
    QStringList names;
    for (int i = 1; i <= gCSVColumnCount; ++i)
        names << ((i == gCSVColumnCount && lastIsComment()) ? QString() : dbase::ColumnName(i, gCSVColumnNames[i]));
    return names;
}

void CheckColumnLimit()
{
    qint64 values = 0;
    for (const QString &c : DataColumnNames())
        if (!c.isEmpty())
            ++values;
    if (values > kMaxDataColumns)
        vb::Raise(vb::ErrUserBase + 325,
                  getmsg(QStringLiteral("The CSV file has %1 parameter columns; a data file takes at most %2."), 22306)
                      .arg(QString::number(values), QString::number(kMaxDataColumns)),
                  QStringLiteral("ConvertCSVtoMDB"));
}

bool CreateMDBSchema()
{
    std::unique_ptr<db::Connection> con;
    // Each table is made whole in one statement: adding its columns one by one rewrites the
    // schema once per column.
    QString values;
    for (const QString &c : DataColumnNames())
        if (!c.isEmpty())
            values += QStringLiteral(", ") + q(c) + QStringLiteral(" REAL");
    int tables = 0;
    bool committed = false;
    const std::vector<std::pair<int, std::function<void()>>> steps = {
        {10, [] { CheckColumnLimit(); }},
        {40,
         [&] {
             finishBulkLoadAfterFailure();
             g_making.reset();
             if (QFileInfo::exists(gMDBFileName))
                 vb::Raise(vb::ErrUserBase + 326, getmsg(QStringLiteral("The data file exists already: "), 22329) + gMDBFileName,
                           QStringLiteral("ConvertCSVtoMDB"));
             // The file is made under a name of its own and put in place whole by FinishDataFile: a
             // kill part-way never leaves at the chosen name a file that passes for a finished one.
             auto making = std::make_unique<dbase::Creation>();
             making->start(gMDBFileName);
             // Another conversion may have put its file there in the meantime.
             if (QFileInfo::exists(gMDBFileName))
                 vb::Raise(vb::ErrUserBase + 326, getmsg(QStringLiteral("The data file exists already: "), 22329) + gMDBFileName,
                           QStringLiteral("ConvertCSVtoMDB"));
             con = openFile(making->path(), db::OpenMode::Create);
             g_making = std::move(making);
             // The tables come in one transaction: all of them or none.
             con->begin();
         }},
        {80,
         [&] {
             con->exec(QStringLiteral("CREATE TABLE ") + q(kLogData) +
                       QStringLiteral(" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT") + values +
                       QLatin1Char(')'));
             ++tables;
         }},
        // Scroll-back and playback read by date and time.
        {200,
         [&] {
             con->exec(QStringLiteral("CREATE INDEX \"logDataDateTime\" ON ") + q(kLogData) + QStringLiteral(" (\"Date\", \"Time\")"));
         }},
        {330,
         [&] {
             con->exec(QStringLiteral("CREATE TABLE ") + q(kGraphSettings) +
                       QStringLiteral(" (\"ParameterName\" TEXT, \"units\" TEXT, \"Minimum\" REAL, \"Maximum\" REAL, "
                                      "\"NumberFormat\" TEXT, \"GraphNumber\" INTEGER, \"CurveColor\" INTEGER)"));
             ++tables;
         }},
        {450,
         [&] {
             con->exec(QStringLiteral("CREATE TABLE ") + q(kSummaryReport) + QStringLiteral(" (\"Date\" TEXT, \"Time\" TEXT") + values +
                       QStringLiteral(", ") + q(kComments) + QStringLiteral(" TEXT)"));
             dbase::MakeFileIdentity(*con);
             ++tables;
         }},
        {470,
         [&] {
             con->commit();
             committed = true;
             con->close();
         }},
    };
    bool stopped = false;
    for (const auto &[number, step] : steps) {
        try {
            step();
        } catch (...) {
            const int answer = Dialogs::MsgBox(QStringLiteral(" Line ") + QString::number(number) + QLatin1Char('\n') +
                                                   ErrorTrap::Describe(std::current_exception()),
                                               Dialogs::vbRetryCancel);
            // Without the file, no later step has anything to work on.
            if (answer != Dialogs::vbRetry || !con) {
                stopped = true;
                break;
            }
        }
    }
    if (!stopped && tables == 3 && committed)
        return true;
    // A file without all its tables is never put in place.
    con.reset();
    if (makingTarget())
        g_making.reset();
    return false;
}

bool FinishDataFile()
{
    if (!makingTarget())
        return false;
    std::unique_ptr<dbase::Creation> making = std::move(g_making);
    // The pages' connection is let go, and the file synced, before the file goes in place.
    finishBulkLoad();
    if (!making->putInPlace())
        vb::Raise(vb::ErrUserBase + 327,
                  getmsg(QStringLiteral("Another program made the data file %1 while this conversion was writing it: that file is "
                                        "left as it is, and the rows of this conversion are not kept."),
                         25401)
                      .arg(gMDBFileName),
                  QStringLiteral("ConvertCSVtoMDB"));
    return true;
}

QString WrittenFile() { return makingTarget() ? g_making->path() : gMDBFileName; }

void WriteDefaultGraphSettings()
{
    auto con = openFile(WrittenFile(), db::OpenMode::ReadWrite);
    db::Transaction tr(*con);
    db::Statement ins = con->prepare(insertSql(kGraphSettings, {QStringLiteral("ParameterName"), QStringLiteral("units"),
                                                                QStringLiteral("Minimum"), QStringLiteral("Maximum"),
                                                                QStringLiteral("CurveColor"), QStringLiteral("NumberFormat"),
                                                                QStringLiteral("GraphNumber")}));
    // Only the first 64 columns can be drawn; logData keeps them all.
    for (int j = 1; j <= std::min(ValueColumnCount(), kMaxParameters); ++j) {
        if (gCSVColumnNames[j].isEmpty())
            gCSVColumnNames[j] = getmsg(QStringLiteral("Parameter"), 166) + QString::number(j);
        ParameterDefinition &p = gDisplayParameters[j];
        if (p.units.isEmpty())
            p.units = getmsg(QStringLiteral("Units"), 140);
        if (p.max == p.min)
            p.max = p.min + 100;
        if (p.format.isEmpty())
            p.format = QStringLiteral("#0.000");
        if (p.FormIndex == 0)
            p.FormIndex = std::int16_t(j);
        ins.bindAll({gCSVColumnNames[j], p.units, p.min, p.max, qlonglong(p.color), p.format, qlonglong(p.FormIndex)});
        ins.execute();
    }
    tr.commit();
}

QString NextDateIfTimeWrapped(const QString &time, const QString &previousTime, const QString &runningDate)
{
    if (previousTime.isEmpty())
        return runningDate;
    const auto seconds = [](const QString &t) {
        // The writer's own "hh:mm:ss" without the general conversion; the same number.
        if (t.size() == 8) {
            const int h = digits(t, 0, 2), n = digits(t, 3, 2), s = digits(t, 6, 2);
            if (h >= 0 && n >= 0 && s >= 0)
                return qint32(h * 3600 + n * 60 + s);
        }
        return vb::CLng(t.mid(0, 2)) * 3600 + vb::CLng(t.mid(3, 2)) * 60 + vb::CLng(t.right(2));
    };
    if (seconds(time) >= seconds(previousTime))
        return runningDate;
    const std::optional<double> d = ReadDateTime(runningDate);
    if (!d)
        typeMismatch(runningDate);
    return vb::DateText(std::floor(*d) + 1);
}

namespace {

// A row's date and time as the data file stores them.
struct RowStamp {
    QString date;
    QString time;
};

// What the rows of a page repeat: the last date cell with its stored form, and the last running
// date with its stored form.
struct StampMemo {
    std::string dateBytes;
    QString storedDate;
    bool haveDate = false;
    QString runDate;
    QString runStored;
    bool haveRun = false;
};

// The cells of a page's data rows, read from their records' bytes.
struct PageCells {
    PageCells(const CsvGrid &grid, int page)
        : header(grid.header(page)), codePage(grid.codePage()), form(grid.numberForm()), hasDate(HasDateColumn()), dateTimeFirst(grid.firstHoldsDateAndTime()),
          leading(grid.leadingFields()), fixed(grid.fixedColumns()), columns(grid.columnCount()), values(pageValueColumns(grid, page))
    {
        fields.setSeparator(grid.separator());
        group = quickGroup(form, codePage);
    }
    PageCells(const PageCells &) = delete;
    PageCells &operator=(const PageCells &) = delete;
    void read(const QByteArray &record, qint64 fileLine)
    {
        line = fileLine;
        fields.split(record, codePage, columns, leading);
    }
    // Value column v (0-based) of the row.
    double value(int v) const
    {
        const std::string_view cell = fields.field(fixed + v);
        double out;
        return quickNumber(cell, form.decimal, group, out) ? out : fieldValue(cell, codePage, form);
    }

    // The row's stored date and time. A cell that cannot be read raises a type mismatch that names
    // the row's file line and the column. The running date moves on only with a row that can be
    // read, so a row passed over leaves the dates of the rows after it as they were.
    RowStamp stamp(RunningDate &run)
    {
        enum class Part { Date, Time, Both };
        const auto unreadable = [&](int column, Part part, const QString &cell) {
            const QString what =
                part == Part::Date
                    ? getmsg(QStringLiteral("Line %1 of the CSV file, column %2 (%3): %4 cannot be read as a date."), 22326)
                : part == Part::Time
                    ? getmsg(QStringLiteral("Line %1 of the CSV file, column %2 (%3): %4 cannot be read as a time."), 22330)
                    : getmsg(QStringLiteral("Line %1 of the CSV file, column %2 (%3): %4 cannot be read as a date and a time."),
                             23002);
            return vb::VbError(vb::ErrTypeMismatch,
                               what.arg(QString::number(line), QString::number(column + 1 + leading), header.value(column),
                                        shown(cell)),
                               QStringLiteral("ConvertCSVtoMDB"));
        };
        RowStamp s;
        if (dateTimeFirst) {
            // Each row's own date; nothing rolls over.
            const QString cell = fieldText(fields.field(0), codePage);
            DateTimeKind kind = DateTimeKind::Date;
            const std::optional<double> v = ReadDateTime(cell, &kind);
            if (!v || kind != DateTimeKind::DateAndTime)
                throw unreadable(0, Part::Both, cell);
            s.date = vb::FormatDate(std::floor(*v), QStringLiteral("yyyy-mm-dd"));
            s.time = vb::TimeText(*v - std::floor(*v));
            return s;
        }
        if (hasDate) {
            const std::string_view d = fields.field(0);
            if (memo.haveDate && d == memo.dateBytes) {
                s.date = memo.storedDate;
            } else {
                const QString cell = FirstCellText(fieldText(d, codePage), FirstColumn::Date);
                try {
                    s.date = storedDate(cell);
                } catch (const vb::VbError &) {
                    throw unreadable(0, Part::Date, cell);
                }
                memo.dateBytes.assign(d);
                memo.storedDate = s.date;
                memo.haveDate = true;
            }
        }
        const int timeColumn = hasDate ? 1 : 0;
        const std::string_view t = fields.field(timeColumn);
        if (canonicalTime(t)) {
            s.time = QString::fromLatin1(t.data(), qsizetype(t.size()));
        } else {
            QString cell = fieldText(t, codePage);
            if (!hasDate)
                cell = FirstCellText(cell, FirstColumn::Time);
            try {
                s.time = storedTime(cell);
            } catch (const vb::VbError &) {
                throw unreadable(timeColumn, Part::Time, cell);
            }
        }
        if (!hasDate) {
            const QString date = NextDateIfTimeWrapped(s.time, run.previousTime, run.date);
            if (!memo.haveRun || date != memo.runDate) {
                memo.runStored = storedDate(date);
                memo.runDate = date;
                memo.haveRun = true;
            }
            s.date = memo.runStored;
            run.date = date;
            run.previousTime = s.time;
        }
        return s;
    }

    const QStringList header;
    const CodePage codePage;
    const NumberForm form;
    const bool hasDate;
    const bool dateTimeFirst;
    const int leading;
    const int fixed;
    const int columns;
    const int values;
    std::string_view group; // of `form`, which it points into
    RecordFields fields;
    qint64 line = 0;
    StampMemo memo;
};

// A stored time's bytes ("HH:MM:SS"), made in `buffer` without an allocation per row.
std::string_view asciiBytes(const QString &text, std::string &buffer)
{
    buffer.resize(size_t(text.size()));
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (c[i].unicode() >= 0x80) {
            buffer = text.toStdString();
            break;
        }
        buffer[size_t(i)] = char(c[i].unicode());
    }
    return buffer;
}

// The page cache of a page's connection. Each page opens the file afresh, so the cache's memory is
// freed, handed back to the system and faulted in again for every grid page, and a cache that
// holds the whole page's rows costs more than the spills it saves: the rows are appended, and an
// appended page spilled before the commit is written once all the same (the journal holds only the
// few pages that existed before). A small cache measured fastest.
void sizeCacheForPage(db::Connection &con)
{
    con.exec(QStringLiteral("PRAGMA cache_size=-1024"));
}

// A writing that starts at page 0 keeps one connection from page to page: its cache is allocated
// once, holds a page's rows without spilling them, and keeps the (Date, Time) index's last pages
// at hand, so the index is kept up to date as the rows go in (they come in time order) more
// cheaply than it would be built after them. Into a file the conversion made itself, the pages go
// without a disk sync each: a crash of this program loses nothing of them (SQLite has handed them
// to the system), a crash of the system only a file still being made from a CSV file that is
// there; the file is synced whole when the writing ends.
struct BulkLoad {
    std::unique_ptr<db::Connection> con;
    bool unsynced = false;
};
std::optional<BulkLoad> g_bulk;

// Lets the file go, synced to the disk when its pages were not; nothing when no writing is open.
void finishBulkLoad()
{
    if (!g_bulk)
        return;
    BulkLoad bulk = std::move(*g_bulk);
    g_bulk.reset();
    const QString path = bulk.con->path();
    bulk.con->close();
    if (!bulk.unsynced)
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || ::fsync(f.handle()) != 0)
        vb::Raise(vb::ErrPathNotFound,
                  getmsg(QStringLiteral("The file could not be written: %1 (%2)"), 21502).arg(path, qt_error_string(errno)),
                  QStringLiteral("ConvertCSVtoMDB"));
}

// The same on the way out of a failure, which is the error to report.
void finishBulkLoadAfterFailure()
{
    try {
        finishBulkLoad();
    } catch (...) {
    }
}

bool writeLogPage(db::Connection &con, const CsvGrid &grid, int page, const Progress &progress, const BadRow &badRow,
                  RowCounts *counts);

} // namespace

bool WriteLogDataFromGrid(const CsvGrid &grid, int page, const Progress &progress, const BadRow &badRow, RowCounts *counts)
{
    if (counts)
        counts->stopRow = -1;
    if (page == 0) {
        // A writing left without its last page is let go before this one starts.
        finishBulkLoad();
        g_logRun = RunningDate{gJobStartDate, QString(), true};
    } else if (g_bulk && g_bulk->con->path() != WrittenFile()) {
        finishBulkLoad();
    }
    std::unique_ptr<db::Connection> own;
    if (!g_bulk) {
        own = openFile(WrittenFile(), db::OpenMode::ReadWrite);
        if (page == 0) {
            BulkLoad bulk{std::move(own), false};
            if (makingTarget() &&
                bulk.con->scalar(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM ") + q(kLogData) + QLatin1Char(')')).toBool()) {
                bulk.con->exec(QStringLiteral("PRAGMA synchronous=OFF"));
                bulk.unsynced = true;
            }
            bulk.con->exec(QStringLiteral("PRAGMA cache_size=-8192"));
            g_bulk = std::move(bulk);
        } else {
            sizeCacheForPage(*own);
        }
    }
    db::Connection &con = g_bulk ? *g_bulk->con : *own;
    bool finished = true;
    try {
        finished = writeLogPage(con, grid, page, progress, badRow, counts);
    } catch (...) {
        finishBulkLoadAfterFailure();
        throw;
    }
    if (!finished || page + 1 >= grid.pageCount())
        finishBulkLoad();
    return finished;
}

namespace {

bool writeLogPage(db::Connection &connection, const CsvGrid &grid, int page, const Progress &progress, const BadRow &badRow,
                  RowCounts *counts)
{
    db::Connection *con = &connection;
    const QStringList fileColumns = con->columnNames(kLogData).mid(3);
    PageCells cells(grid, page);
    const int values = std::min<int>(cells.values, int(fileColumns.size()));
    const QStringList columns = QStringList{QStringLiteral("Date"), QStringLiteral("Time")} + fileColumns.mid(0, values);
    db::Statement ins = con->prepare(insertSql(kLogData, columns));
    // Rows go in by the batch: a statement's start and end, and the table's AUTOINCREMENT
    // bookkeeping, once for many rows. At most 999 values a statement, which every SQLite takes.
    const int batchRows = std::clamp(999 / int(columns.size()), 1, 64);
    std::optional<db::Statement> batch;
    if (batchRows > 1) {
        QString sql = insertSql(kLogData, columns);
        const QString row = sql.mid(sql.lastIndexOf(QStringLiteral(" VALUES (")) + 8);
        for (int k = 1; k < batchRows; ++k)
            sql += QStringLiteral(", ") + row;
        batch.emplace(con->prepare(sql));
    }
    // The rows read and not yet written: each one's date, time and values.
    struct Pending {
        std::string date, time;
    };
    std::vector<Pending> pending(static_cast<std::size_t>(batchRows));
    std::vector<double> pendingValues(std::size_t(batchRows) * std::size_t(std::max(values, 1)));
    int pendingRows = 0;
    // Rows of this page handed to the database; they count as written once the page is committed.
    qint64 flushed = 0;
    const auto flush = [&] {
        const int n = pendingRows;
        pendingRows = 0;
        // The texts stay in `pending`, untouched, until the statement has run.
        const auto bindRow = [&](db::Statement &st, int k, int first) {
            st.bindStaticText(first, pending[std::size_t(k)].date);
            st.bindStaticText(first + 1, pending[std::size_t(k)].time);
            st.bindDoubles(first + 2, pendingValues.data() + std::size_t(k) * std::size_t(values), values);
        };
        if (n == batchRows && batch) {
            for (int k = 0; k < n; ++k)
                bindRow(*batch, k, 1 + k * int(columns.size()));
            try {
                batch->execute();
                flushed += n;
                return;
            } catch (const db::DbError &) {
                // The batch went in whole or not at all: row by row, the rows before the one
                // that fails are written and the error names that row's failure.
            }
        }
        for (int k = 0; k < n; ++k) {
            bindRow(ins, k, 1);
            ins.execute();
            ++flushed;
        }
    };
    const int rows = grid.rowCount(page);
    // The date repeats from row to row; its bytes are made when it changes.
    QString dateText;
    std::string dateBytes;
    std::string timeBytes;
    bool finished = true;
    const auto stopAt = [&](int r) {
        if (counts)
            counts->stopRow = r;
        finished = false;
        return false;
    };
    inPageTransaction(*con, [&] {
        try {
            grid.forEachRecord(page, [&](int r, qint64 line, const QByteArray &record) {
                cells.read(record, line);
                RowStamp stamp;
                try {
                    stamp = cells.stamp(g_logRun);
                } catch (const vb::VbError &e) {
                    // Only this row is bad: the user says whether the rows after it are written.
                    if (!badRow)
                        throw;
                    flush();
                    if (!badRow(e.description()))
                        return stopAt(r);
                    if (counts)
                        ++counts->skipped;
                    return true;
                }
                if (stamp.date != dateText) {
                    dateText = stamp.date;
                    dateBytes = dateText.toStdString();
                }
                // A value that cannot be stored raises before the row counts as read.
                double *out = pendingValues.data() + std::size_t(pendingRows) * std::size_t(values);
                for (int v = 0; v < values; ++v)
                    out[v] = cells.value(v);
                Pending &row = pending[std::size_t(pendingRows)];
                row.date = dateBytes;
                row.time = asciiBytes(stamp.time, timeBytes);
                if (++pendingRows == batchRows)
                    flush();
                if (progress && (r % 2048) == 2047) {
                    flush();
                    if (!progress(r + 1, rows))
                        return stopAt(r + 1);
                }
                return true;
            });
        } catch (...) {
            // The rows read before the failure are written, as they were one by one.
            try {
                flush();
            } catch (...) {
            }
            throw;
        }
        flush();
        return finished;
    }, [&] {
        if (counts)
            counts->written += flushed;
    });
    return finished;
}

} // namespace

namespace {
void writeSummaryPage(const CsvGrid &grid, int page, int endRow);
} // namespace

void WriteSummaryFromComments(const CsvGrid &grid, int page, int endRow)
{
    try {
        writeSummaryPage(grid, page, endRow);
    } catch (...) {
        // The writing may end here (Cancel): the file is let go, synced.
        finishBulkLoadAfterFailure();
        throw;
    }
}

namespace {

void writeSummaryPage(const CsvGrid &grid, int page, int endRow)
{
    if (page == 0) {
        g_summaryRun = RunningDate{gJobStartDate, QString(), true};
        g_previousComment.reset();
    }
    const QStringList &h = grid.header(page);
    if (h.isEmpty() || h.last() != kCommentHeader)
        return;
    auto con = openFile(WrittenFile(), db::OpenMode::ReadWrite);
    const QStringList tableColumns = con->columnNames(kSummaryReport);
    if (tableColumns.size() < 3 || tableColumns.last() != kComments)
        vb::Raise(vb::ErrUserBase + 300, getmsg(QStringLiteral("The summary report table has no comment column"), 21501));
    const QStringList fileColumns = tableColumns.mid(2, tableColumns.size() - 3);
    PageCells cells(grid, page);
    const int values = std::min<int>(cells.values, int(fileColumns.size()));
    db::Statement ins = con->prepare(insertSql(kSummaryReport, QStringList{QStringLiteral("Date"), QStringLiteral("Time")} +
                                                                   fileColumns.mid(0, values) + QStringList{kComments}));
    const int rows = endRow < 0 ? grid.rowCount(page) : std::min(endRow, grid.rowCount(page));
    const int commentColumn = grid.columnCount() - 1;
    // Most rows repeat the comment of the row before.
    std::string commentBytes;
    QString comment;
    bool haveComment = false;
    inPageTransaction(*con, [&] {
        grid.forEachRecord(page, [&](int r, qint64 line, const QByteArray &record) {
            if (r >= rows)
                return false;
            cells.read(record, line);
            RowStamp stamp;
            try {
                // Every row moves the date on, so a comment keeps the date of its reading.
                stamp = cells.stamp(g_summaryRun);
            } catch (const vb::VbError &) {
                return true;
            }
            const std::string_view bytes = cells.fields.field(commentColumn);
            if (!haveComment || bytes != commentBytes) {
                commentBytes.assign(bytes);
                comment = fieldText(bytes, cells.codePage);
                haveComment = true;
            }
            if ((g_previousComment && comment == *g_previousComment) || comment.trimmed().isEmpty())
                return true;
            g_previousComment = comment;
            ins.bind(1, stamp.date);
            ins.bind(2, stamp.time);
            for (int v = 0; v < values; ++v)
                ins.bind(3 + v, cells.value(v));
            ins.bind(3 + values, comment);
            ins.execute();
            return true;
        });
        return true;
    });
}

} // namespace

bool CanAppendToMDB()
{
    try {
        auto con = openFile(gMDBFileName, db::OpenMode::ReadOnly);
        const QStringList cols = con->columnNames(kLogData);
        if (cols.size() < 3 || cols[0] != QLatin1String("ID") || cols[1] != QLatin1String("Date") ||
            cols[2] != QLatin1String("Time"))
            return false;
        const QStringList names = DataColumnNames();
        for (int i = 1; i <= names.size(); ++i) {
            if (names[i - 1].isEmpty())
                break;
            if (i + 2 >= cols.size() || cols[i + 2] != names[i - 1])
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void CheckGraphSettingsSource()
{
    gGraphSettingsCompatible = 0;
    QStringList own;
    {
        auto con = openFile(gMDBFileName, db::OpenMode::ReadOnly);
        own = con->columnNames(kLogData).mid(3);
    }
    auto src = openFile(gGraphSettingsSource, db::OpenMode::ReadOnly);
    if (!src->tableExists(kLogData) || !src->tableExists(kGraphSettings))
        return;
    const QStringList theirs = src->columnNames(kLogData).mid(3);
    if (theirs.size() < own.size())
        return;
    for (qsizetype k = 0; k < own.size(); ++k)
        if (theirs[k] != own[k])
            return;
    gGraphSettingsCompatible = 1;
}

void CopyGraphSettings()
{
    if (gGraphSettingsCompatible != 1) {
        Dialogs::MsgBox(getmsg(QStringLiteral("File not compatable "), 21510), Dialogs::vbOKOnly);
        return;
    }
    const QFileInfo own(gMDBFileName);
    const QFileInfo source(gGraphSettingsSource);
    // The file's own settings are already in place.
    if (own.exists() && source.exists() && own.canonicalFilePath() == source.canonicalFilePath())
        return;
    auto con = openFile(gMDBFileName, db::OpenMode::ReadWrite);
    con->execute(QStringLiteral("ATTACH DATABASE ? AS \"source\""), {gGraphSettingsSource});
    const QString cols = QStringLiteral("\"ParameterName\", \"units\", \"Minimum\", \"Maximum\", \"NumberFormat\", "
                                        "\"GraphNumber\", \"CurveColor\"");
    {
        // All or nothing: a failed copy leaves the settings written before.
        db::Transaction tr(*con);
        con->exec(QStringLiteral("DELETE FROM ") + q(kGraphSettings));
        con->exec(QStringLiteral("INSERT INTO main.") + q(kGraphSettings) + QStringLiteral(" (") + cols + QStringLiteral(") SELECT ") +
                  cols + QStringLiteral(" FROM \"source\".") + q(kGraphSettings) + QStringLiteral(" ORDER BY rowid"));
        tr.commit();
    }
    con->exec(QStringLiteral("DETACH DATABASE \"source\""));
}

void resetGlobals()
{
    gCSVFileName.clear();
    gCSVDateHeader.clear();
    gCSVTimeHeader.clear();
    gCSVColumnCount = 0;
    gCSVColumnNames.ReDim(0, 0);
    gJobStartDate.clear();
    gMDBFileName.clear();
    g_mdbFor.clear();
    gGraphSettingsSource.clear();
    gGraphSettingsCompatible = 0;
    g_analysed.reset();
    SetNumericDateOrder(DateOrder::DayFirst);
    g_logRun = {};
    g_summaryRun = {};
    g_previousComment.reset();
    finishBulkLoadAfterFailure();
    g_making.reset();
}

} // namespace ConvertCSVtoMDB
