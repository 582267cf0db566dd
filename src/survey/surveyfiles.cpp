#include "surveyfiles.h"

#include "frontend.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/textrecords.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "platform/messages.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace Frontend {

namespace {

void Missing(const QString &path)
{
    Dialogs::MsgBox(path + getmsg(QStringLiteral(" does not exist, please check path and file name"), 632),
                    Dialogs::vbExclamation);
}

// A name's folder, base and extension, split at the first "." of its last part.
struct NameParts {
    QString base; // everything before the split dot
    QString extension; // upper case
    bool endsInSeparator = false;
};

NameParts Split(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.indexOf(u'.', slash + 1);
    NameParts p;
    if (dot < 0) {
        p.base = name;
    } else {
        p.base = name.left(dot);
        p.extension = name.mid(dot + 1).toUpper();
    }
    p.endsInSeparator = p.base.endsWith(u'/');
    return p;
}

// The file in the name's folder whose name differs from it only in case, when the exact one is missing.
QString ExistingSpelling(const QString &name)
{
    if (QFileInfo(name).isFile())
        return name;
    const QFileInfo fi(name);
    const QDir dir = fi.dir();
    QStringList entries = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries) {
        if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return name;
}

// The extension as the dialog's filter lists it ("*.d15"), else as given in lower case.
QString ListedExtension(const CommonDialog &dialog, const QString &extension)
{
    const QString pattern = QStringLiteral("*.") + extension;
    const qsizetype at = dialog.filter.indexOf(pattern, 0, Qt::CaseInsensitive);
    return at < 0 ? extension.toLower() : dialog.filter.mid(at + 2, extension.size());
}

} // namespace

QString PrintForm(double value) { return vb::Str(value) + QLatin1Char(' '); }

bool ShowFileDialog(CommonDialog &dialog, const QString &defaultExtension, const QString &alternative1,
                    const QString &alternative2, FileDialogKind kind)
{
    const QString def = defaultExtension.toUpper();
    const QString alts[] = {alternative1.toUpper(), alternative2.toUpper()};
    bool incomplete = false;
    try {
        for (;;) {
            if (incomplete)
                dialog.fileName.clear();
            incomplete = false;
            Dialogs::FileRequest req;
            req.title = dialog.title;
            req.filter = dialog.filter;
            req.initialDir = dialog.initialDir;
            req.fileName = dialog.fileName;
            req.confirmOverwrite = false;
            const QString chosen =
                kind == FileDialogKind::Open ? Dialogs::GetOpenFileName(req) : Dialogs::GetSaveFileName(req);
            if (chosen.isEmpty())
                return false;
            dialog.fileName = chosen;
            QCoreApplication::processEvents();

            const NameParts parts = Split(chosen);
            bool good = true, accepted = false;
            if (def == QLatin1String("*")) {
                if (parts.extension.isEmpty()) {
                    Dialogs::Beep();
                    Dialogs::MsgBox(getmsg(QStringLiteral("Filename -  "), 898) + chosen +
                                        getmsg(QStringLiteral("  has no extension"), 899),
                                    Dialogs::vbExclamation);
                    good = false;
                } else {
                    accepted = true;
                }
            }
            if (kind == FileDialogKind::Open) {
                for (const QString &alt : alts) {
                    if (alt.isEmpty())
                        continue;
                    if ((alt == QLatin1String("*") && !parts.extension.isEmpty()) || alt == parts.extension)
                        accepted = true;
                }
            }
            if (good) {
                if (parts.endsInSeparator) {
                    Dialogs::Beep();
                    Dialogs::MsgBox(getmsg(QStringLiteral("File name -  "), 900) + chosen +
                                        getmsg(QStringLiteral("  incomplete"), 901),
                                    Dialogs::vbExclamation);
                    good = false;
                    incomplete = true;
                } else if (!accepted) {
                    // The name as typed: on a file system that tells case apart, another case is
                    // another file. The default extension typed in any case stays as typed.
                    const QString extension =
                        parts.extension == def ? chosen.mid(parts.base.size() + 1) : ListedExtension(dialog, def);
                    dialog.fileName = parts.base + QLatin1Char('.') + extension;
                    if (kind == FileDialogKind::Open)
                        dialog.fileName = ExistingSpelling(dialog.fileName);
                } else if (kind == FileDialogKind::Open) {
                    dialog.fileName = ExistingSpelling(chosen);
                }
            }
            if (good && kind == FileDialogKind::Open && !General::FileExists(dialog.fileName)) {
                Dialogs::Beep();
                Dialogs::MsgBox(getmsg(QStringLiteral("File -  "), 902) + dialog.fileName +
                                    getmsg(QStringLiteral("  does not exist"), 903),
                                Dialogs::vbExclamation);
                good = false;
            }
            if (good)
                return true;
        }
    } catch (...) {
        Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbCritical);
        return false;
    }
}

namespace {

// Fewest characters a station takes in a file ("0,0,0"): a count the rest of the file cannot
// hold is refused before anything is sized for it.
constexpr qsizetype kLeastStationChars = 5;

// The most fields of a line that are kept (a heading row of a listing names its columns in them).
constexpr qsizetype kMostValues = 64;

// The longest line read: a longer one (a file that is no survey, a line without line ends) is
// passed over without being held and named as a line that cannot be read.
constexpr qsizetype kLongestLine = 64 * 1024;

// One line of a survey or well file that holds something: its number in the file, its text, how
// many values it holds and the first of them (at most kMostValues), blanks around them and empty
// fields at its end taken off (a spreadsheet writes every row as wide as its widest).
struct FileLine {
    qint64 number = 0;
    QString text;
    qsizetype values = 0;
    QStringList fields;
    qint64 end = 0; // the file position after the line and its line end
    bool tooLong = false; // longer than kLongestLine: text holds its start only
};

// The separator of a file's fields, decided once from its lines: a TAB where a line holds one
// between two values (a block pasted from a spreadsheet), else ";" where a line holds one between
// two values, else ",". A TAB or ";" at a line's end or on a line of blanks separates nothing.
QChar FieldSeparator(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        vb::Raise(vb::ErrFileNotFound, vb::ErrorText(vb::ErrFileNotFound) + QStringLiteral(": ") + path);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    bool value = false, tabAfterValue = false, semicolonAfterValue = false, semicolons = false;
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
        for (const char c : QByteArrayView(block.constData(), n)) {
            switch (c) {
            case '\r':
            case '\n':
                value = tabAfterValue = semicolonAfterValue = false;
                break;
            case '\t':
                tabAfterValue = tabAfterValue || value;
                break;
            case ';':
                semicolonAfterValue = semicolonAfterValue || value;
                break;
            case ' ':
                break;
            default:
                if (tabAfterValue)
                    return u'\t';
                semicolons = semicolons || semicolonAfterValue;
                value = true;
                break;
            }
        }
    }
    return semicolons ? u';' : u',';
}

// The lines of a text file that hold a field, one at a time, as the CSV reader takes them: a
// byte-order mark skipped, any line end, UTF-8, Windows-1251 or Windows-1252 as the bytes look,
// UTF-16 by its mark (read through a UTF-8 copy), quotes taken off a field. Only the line in
// hand is held, and of a line longer than kLongestLine only its start, so a long file costs no
// more than its stations.
class FileLines {
public:
    explicit FileLines(const QString &path)
        : m_copy(TextRecords::Utf8CopyOfUtf16(path)), m_codePage(TextRecords::FileCodePage(readPath(path))),
          m_separator(FieldSeparator(readPath(path))), m_reader(readPath(path))
    {
        m_reader.setMaxRecordBytes(kLongestLine);
    }
    qint64 size() const { return m_reader.size(); }
    QChar separator() const { return m_separator; }
    // The next line that holds a field; false at the end of the file.
    bool next(FileLine &line)
    {
        while (m_reader.next(&m_bytes)) {
            line.text = TextRecords::DecodeCsvText(m_bytes, m_codePage);
            line.tooLong = m_reader.tooLong();
            line.number = m_reader.startLine();
            line.end = m_reader.pos();
            line.fields.clear();
            if (line.tooLong) {
                line.values = 0;
                return true;
            }
            qsizetype used = line.text.size();
            while (used > 0 && (line.text[used - 1].isSpace() || line.text[used - 1] == m_separator))
                --used;
            if (used == 0)
                continue;
            const QStringView values = QStringView(line.text).left(used);
            line.fields = TextRecords::SplitCsvFields(values, kMostValues, m_separator);
            line.values = std::max<qsizetype>(line.fields.size(), CountFields(values));
            for (QString &f : line.fields)
                f = f.trimmed();
            return true;
        }
        return false;
    }

private:
    QString readPath(const QString &path) const { return m_copy ? m_copy->fileName() : path; }
    // The fields of a line, a separator inside quotes not counted.
    qsizetype CountFields(QStringView values) const
    {
        qsizetype n = 1;
        bool quoted = false;
        for (const QChar c : values) {
            if (c == u'"')
                quoted = !quoted;
            else if (c == m_separator && !quoted)
                ++n;
        }
        return n;
    }

    std::shared_ptr<QTemporaryFile> m_copy;
    TextRecords::CodePage m_codePage;
    QChar m_separator;
    TextRecords::CsvRecordReader m_reader;
    QByteArray m_bytes;
};

// Marks that group the digits of a whole part in threes, besides the other of "." and ",": a
// blank, a no-break space, a narrow no-break space, an apostrophe and a right single quote (as
// spreadsheets set to French, Russian or Swiss German write 1 027,59 or 1'027.59).
bool GroupMark(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == u'\'' || c == QChar(0x2019);
}

// A field as a number whose decimal mark is `decimal` (the other of "." and "," then groups
// thousands, as the marks above do): the whole part grouped in threes or not at all. None for
// any other text.
std::optional<double> NumberIn(const QString &field, QChar decimal)
{
    const QChar thousands = decimal == u'.' ? u',' : u'.';
    QString plain;
    plain.reserve(field.size());
    qsizetype i = 0;
    const qsizetype n = field.size();
    if (i < n && (field[i] == u'-' || field[i] == u'+'))
        plain += field[i++];
    // The whole part: digits, groups of three after a mark.
    qsizetype run = 0;
    bool grouped = false;
    while (i < n) {
        const QChar c = field[i];
        if (c.isDigit() && c.unicode() < 128) {
            plain += c;
            ++run;
            ++i;
            continue;
        }
        if ((c == thousands || GroupMark(c)) && i + 1 < n && field[i + 1].isDigit()) {
            if (run == 0 || (grouped ? run != 3 : run > 3))
                return std::nullopt;
            grouped = true;
            run = 0;
            ++i;
            continue;
        }
        break;
    }
    if (grouped && run != 3)
        return std::nullopt;
    if (i < n && field[i] == decimal) {
        plain += u'.';
        ++i;
    }
    plain += QStringView(field).mid(i);
    if (!vb::IsNumeric(plain))
        return std::nullopt;
    return vb::CDbl(plain);
}

// How a file writes its numbers, decided once from its value fields: a decimal point or a
// decimal comma. A field tells the mark by its last "." or "," unless that is followed by three
// digits and stands alone (2,500 or 1.500 read either way).
struct NumberFormVote {
    qint64 commaLine = 0, pointLine = 0, eitherLine = 0;
    QString comma, point, either;

    void look(const QString &field, qint64 line)
    {
        // Only numbers tell: a heading's "Верт. глубина" or a note's "2.5 m" does not.
        bool digit = false;
        for (const QChar c : field) {
            if (c.isDigit())
                digit = true;
            else if (c != u'.' && c != u',' && c != u'-' && c != u'+' && !GroupMark(c))
                return;
        }
        if (!digit)
            return;
        const qsizetype lastPoint = field.lastIndexOf(u'.'), lastComma = field.lastIndexOf(u',');
        if (lastPoint < 0 && lastComma < 0)
            return;
        const bool pointLast = lastPoint > lastComma;
        const qsizetype at = pointLast ? lastPoint : lastComma;
        const QChar mark = field[at];
        const QChar other = pointLast ? u',' : u'.';
        qsizetype digitsAfter = 0;
        while (at + 1 + digitsAfter < field.size() && field[at + 1 + digitsAfter].isDigit())
            ++digitsAfter;
        const bool alone = field.count(mark) == 1 && !field.contains(other);
        if (alone && digitsAfter == 3 && at + 4 == field.size() && at > 0 && field[at - 1].isDigit()) {
            if (eitherLine == 0) {
                eitherLine = line;
                either = field;
            }
            return;
        }
        // Several of one mark group thousands: the decimal mark is the other.
        const bool decimalComma = field.count(mark) > 1 ? pointLast : !pointLast;
        qint64 &first = decimalComma ? commaLine : pointLine;
        if (first == 0) {
            first = line;
            (decimalComma ? comma : point) = field;
        }
    }
};

// A line as a message shows it: its first 100 characters.
QString Shown(const FileLine &line)
{
    const QString text = line.text.trimmed();
    return text.size() > 100 ? text.left(100) + QChar(0x2026) : text;
}

// The reader's error box; true for Retry.
bool RetryAfterError(const QString &text)
{
    return Dialogs::MsgBox(text, Dialogs::vbRetryCancel | Dialogs::vbCritical, Dialogs::appTitle()) == Dialogs::vbRetry;
}
bool RetryAfterError() { return RetryAfterError(ErrorTrap::Describe(std::current_exception())); }

[[noreturn]] void NoCount(const FileLine *line)
{
    vb::Raise(vb::ErrSubscript, getmsg(QStringLiteral("Line %1 gives no station count of 1 or more: \"%2\"."), 23200)
                                    .replace(QStringLiteral("%1"), QString::number(line ? line->number : 1))
                                    .replace(QStringLiteral("%2"), line ? Shown(*line) : QString()));
}

// The columns of a listing's heading row that a station is taken from: measured depth,
// inclination and azimuth by their names in English or Russian (a unit after the name, in
// brackets or after a comma, aside). Column numbers from 0.
struct Heading {
    std::array<qsizetype, 3> column{};
    qsizetype columns = 0;
    QStringList names;    // as written, in file order
    QStringList leftOut;  // the names of the other columns
};

// A heading's name without its unit, in lower case: "MD (m)", "Глубина, м" and "Azi [deg]" give
// "md", "глубина" and "azi".
QString HeadingWord(const QString &name)
{
    QString w = name;
    for (const QChar stop : {u'(', u'[', u','}) {
        const qsizetype at = w.indexOf(stop);
        if (at > 0)
            w.truncate(at);
    }
    return w.simplified().toLower();
}

std::optional<Heading> HeadingOf(const FileLine &line)
{
    static const QStringList kNames[3] = {
        {QStringLiteral("md"), QStringLiteral("depth"), QStringLiteral("measured depth"), QStringLiteral("глубина"),
         QStringLiteral("глубина по стволу")},
        {QStringLiteral("inc"), QStringLiteral("incl"), QStringLiteral("inclination"), QStringLiteral("зенит"),
         QStringLiteral("зенитный угол")},
        {QStringLiteral("azi"), QStringLiteral("az"), QStringLiteral("azim"), QStringLiteral("azimuth"), QStringLiteral("азимут")},
    };
    if (line.values < 3 || line.values > kMostValues)
        return std::nullopt;
    Heading h;
    h.columns = line.values;
    std::array<bool, 3> found{};
    for (qsizetype c = 0; c < line.fields.size(); ++c) {
        const QString word = HeadingWord(line.fields[c]);
        h.names << line.fields[c];
        bool taken = false;
        for (int k = 0; k < 3 && !taken; ++k)
            if (!found[std::size_t(k)] && kNames[k].contains(word)) {
                found[std::size_t(k)] = true;
                h.column[std::size_t(k)] = c;
                taken = true;
            }
        if (!taken)
            h.leftOut << line.fields[c];
    }
    if (!found[0] || !found[1] || !found[2])
        return std::nullopt;
    return h;
}

// The note on the columns a listing's stations are not taken from.
QString ColumnsNote(const Heading &h)
{
    return getmsg(QStringLiteral("The stations are taken from the columns %1, %2 and %3; the columns %4 are left out."), 25505)
        .replace(QStringLiteral("%1"), h.names[h.column[0]])
        .replace(QStringLiteral("%2"), h.names[h.column[1]])
        .replace(QStringLiteral("%3"), h.names[h.column[2]])
        .replace(QStringLiteral("%4"), h.leftOut.join(QStringLiteral(", ")));
}

// What a file holds once read, before any of it is taken.
struct Reading {
    std::int32_t count = 0; // -1: a listing without a count line, every line a station
    int valuesPerStation = 3;
    std::vector<std::array<double, 5>> stations; // those that could be read, in file order
    std::optional<std::int16_t> unitSystem;
    std::optional<FileLine> firstBadLine;
    qsizetype firstBadValues = 0; // the values it holds where a station needs another number of them; 0 for text
    std::int32_t badLines = 0;
    std::optional<FileLine> badUnitLine;
    std::int32_t stationLines = 0; // lines after the count's taken as stations, read or not
    std::optional<Heading> heading;
    QChar decimal = u'.';
    QString undecidedNumber; // a number read either way, when the file tells no decimal mark
    qint64 undecidedLine = 0;
    QString commaNumber, pointNumber; // numbers of both forms in one file
    qint64 commaLine = 0, pointLine = 0;

    void leaveOut(const FileLine &line, qsizetype values)
    {
        if (badLines++ == 0) {
            firstBadLine = line;
            firstBadValues = values;
        }
    }
    std::int32_t leftOut() const { return badLines + (badUnitLine ? 1 : 0); }
};

// The station a line's values from `first` on make (or those of the heading's columns), when
// they are all numbers in the file's form.
std::optional<std::array<double, 5>> StationOf(const FileLine &line, qsizetype first, const Reading &r)
{
    std::array<double, 5> station{};
    for (int v = 0; v < r.valuesPerStation; ++v) {
        const qsizetype at = r.heading ? r.heading->column[std::size_t(v)] : first + v;
        if (at >= line.fields.size())
            return std::nullopt;
        const auto value = NumberIn(line.fields[at], r.decimal);
        if (!value)
            return std::nullopt;
        station[std::size_t(v)] = *value;
    }
    return station;
}

// One box for everything a file's stations got wrong; the first line that cannot be read is
// named with its text.
QString Problems(const Reading &r)
{
    QStringList text;
    if (r.firstBadLine) {
        const QString number = QString::number(r.firstBadLine->number);
        if (r.firstBadLine->tooLong)
            text << getmsg(QStringLiteral("Line %1 is longer than %2 characters and is not read: \"%3\"."), 25500)
                        .replace(QStringLiteral("%1"), number)
                        .replace(QStringLiteral("%2"), QString::number(kLongestLine))
                        .replace(QStringLiteral("%3"), Shown(*r.firstBadLine));
        else if (r.firstBadValues > 0)
            text << getmsg(QStringLiteral("Values on line %1: %2; a station is one line of %3 values: \"%4\"."), 24200)
                        .replace(QStringLiteral("%1"), number)
                        .replace(QStringLiteral("%2"), QString::number(r.firstBadValues))
                        .replace(QStringLiteral("%3"), QString::number(r.heading ? r.heading->columns : r.valuesPerStation))
                        .replace(QStringLiteral("%4"), Shown(*r.firstBadLine));
        else
            text << getmsg(QStringLiteral("Line %1 cannot be read: \"%2\"."), 23201)
                        .replace(QStringLiteral("%1"), number)
                        .replace(QStringLiteral("%2"), Shown(*r.firstBadLine));
        if (r.badLines > 1)
            text << Messages::counted(r.badLines - 1, {QStringLiteral("%1 more line cannot be read either."), 25207},
                                      {QStringLiteral("%1 more lines cannot be read either."), 23202},
                                      {QStringLiteral("%1 more lines cannot be read either."), 23202})
                        .replace(QStringLiteral("%1"), QString::number(r.badLines - 1));
    }
    if (r.commaLine != 0 && r.pointLine != 0)
        text << getmsg(QStringLiteral("Line %1 writes \"%2\" with a decimal comma and line %3 writes \"%4\" with a decimal "
                                      "point: the numbers are read with a decimal %5."),
                       25501)
                    .replace(QStringLiteral("%1"), QString::number(r.commaLine))
                    .replace(QStringLiteral("%2"), r.commaNumber)
                    .replace(QStringLiteral("%3"), QString::number(r.pointLine))
                    .replace(QStringLiteral("%4"), r.pointNumber)
                    .replace(QStringLiteral("%5"), r.decimal == u',' ? getmsg(QStringLiteral("comma"), 25502)
                                                                     : getmsg(QStringLiteral("point"), 25503));
    else if (r.undecidedLine != 0)
        text << getmsg(QStringLiteral("No number of the file tells its decimal mark: \"%1\" on line %2 is read as %3."), 25504)
                    .replace(QStringLiteral("%1"), r.undecidedNumber)
                    .replace(QStringLiteral("%2"), QString::number(r.undecidedLine))
                    .replace(QStringLiteral("%3"), vb::Str(*NumberIn(r.undecidedNumber, r.decimal)).trimmed());
    if (r.badUnitLine)
        text << getmsg(QStringLiteral("Line %1 gives no unit system the program has (0 API English, 1 Metric, 2 User "
                                      "defined): \"%2\"."),
                       24201)
                    .replace(QStringLiteral("%1"), QString::number(r.badUnitLine->number))
                    .replace(QStringLiteral("%2"), Shown(*r.badUnitLine));
    if (r.stationLines < r.count)
        text << getmsg(QStringLiteral("The file holds %1 of the %2 stations it announces."), 23203)
                    .replace(QStringLiteral("%1"), QString::number(r.stationLines))
                    .replace(QStringLiteral("%2"), QString::number(r.count));
    if (r.heading && !r.heading->leftOut.isEmpty())
        text << ColumnsNote(*r.heading);
    if (r.stations.empty())
        text << getmsg(QStringLiteral("No line holds a station that can be read: the survey stays as it was."), 24202);
    else
        text << getmsg(QStringLiteral("Stations read: %1; lines left out: %2. Retry takes the stations read; Cancel "
                                      "leaves the survey as it was."),
                       24203)
                    .replace(QStringLiteral("%1"), QString::number(r.stations.size()))
                    .replace(QStringLiteral("%2"), QString::number(r.leftOut()));
    return text.join(QLatin1Char('\n'));
}

// A unit-system line: one field, 0, 1 or 2.
std::optional<std::int16_t> UnitSystemOf(const FileLine &line)
{
    if (line.values != 1 || line.fields.isEmpty() || !vb::IsNumeric(line.fields.front()))
        return std::nullopt;
    const double v = vb::CDbl(line.fields.front());
    if (v != 0 && v != 1 && v != 2) // ApiEnglish, Metric, UserDefined
        return std::nullopt;
    return std::int16_t(v);
}

// The decimal mark of a file's numbers, from the fields of its lines after the first: the mark
// its numbers show, else the one its separator implies (a comma where TABs or ";" separate, as a
// spreadsheet set to such a language writes). A file whose numbers show both, or only numbers
// read either way, is read with the one implied and said.
void DecideNumberForm(const QString &path, Reading &r)
{
    FileLines lines(path);
    NumberFormVote vote;
    FileLine line;
    for (bool first = true; lines.next(line); first = false)
        if (!first)
            for (const QString &f : std::as_const(line.fields))
                vote.look(f, line.number);
    const QChar implied = lines.separator() == u',' ? u'.' : u',';
    if (vote.commaLine != 0 && vote.pointLine != 0) {
        r.decimal = implied;
        r.commaLine = vote.commaLine;
        r.commaNumber = vote.comma;
        r.pointLine = vote.pointLine;
        r.pointNumber = vote.point;
    } else if (vote.commaLine != 0 || vote.pointLine != 0) {
        r.decimal = vote.commaLine != 0 ? u',' : u'.';
    } else {
        r.decimal = implied;
        // "2,500" where a comma would be a decimal mark, or "1.500" where a point would: said.
        if (vote.eitherLine != 0 && implied == u',') {
            r.undecidedLine = vote.eitherLine;
            r.undecidedNumber = vote.either;
        }
    }
}

// The count and the stations of a survey or a well file. The count is line 1 read by its
// leading number (survey file) or the first field of line 1 (well file, whose first station may
// follow it on that line). A file that cannot be
// read or a count that cannot be taken ends the reading after its box with nothing changed,
// whatever the answer: there is nothing to read the stations by.
//
// A station is one line of exactly `valuesPerStation` numbers; no value is ever taken from
// another line. A line that cannot be read (a note, a value that is no number, a line of another
// number of values, a line longer than kLongestLine) is left out and takes no station's place.
// A survey file's heading row that names the measured depth, the inclination and the azimuth
// (a listing of a well-planning program, in English or Russian) says which columns a station is
// taken from, the others being left out with a note; such a row may stand in the count's place,
// and every line after it is then a station. Once the count's stations are read, the next line
// is the unit system (0, 1 or 2), and what follows it is ignored; a file that ends early may
// close on its unit line, a line of one value. The numbers' decimal mark and thousands marks are
// decided once for the file (DecideNumberForm). What went wrong is told once, in one box naming
// the first line left out: Retry takes only the stations read, the count following them, and
// leaves the unit system as it was when its line is wrong; Cancel changes nothing. A file
// without a station that can be read changes nothing whatever the answer.
FileReading ReadStations(const QString &path, bool countIsLine, int valuesPerStation, std::int16_t &unitSystem)
{
    Reading r;
    r.valuesPerStation = valuesPerStation;
    std::optional<FileLines> lines;
    FileLine line;
    try {
        DecideNumberForm(path, r);
        lines.emplace(path);
        const bool any = lines->next(line);
        const FileLine *countLine = any ? &line : nullptr;
        double n = 0;
        if (countIsLine && countLine && !countLine->tooLong && (r.heading = HeadingOf(*countLine))) {
            r.count = -1;
        } else if (countIsLine) {
            n = countLine ? vb::Val(countLine->text) : 0;
        } else {
            if (!countLine || countLine->fields.isEmpty() || !vb::IsNumeric(countLine->fields.front()))
                NoCount(countLine);
            n = vb::CDbl(countLine->fields.front());
        }
        if (r.count == 0) {
            r.count = vb::CLng(n);
            if (r.count < 1)
                NoCount(countLine);
            // What follows the count: the rest of the file, and for a well file the rest of its line.
            qint64 rest = lines->size() - countLine->end;
            if (!countIsLine)
                rest += countLine->text.size() - countLine->fields.front().size();
            if (r.count > rest / kLeastStationChars)
                vb::Raise(vb::ErrSubscript, getmsg(QStringLiteral("The file announces %1 stations, more than it can hold."),
                                                   22400)
                                                .replace(QStringLiteral("%1"), QString::number(r.count)));
        }
        // A well file's count may share its line with the first station, and nothing else.
        if (!countIsLine && countLine->values > 1) {
            const bool station = countLine->values == 1 + valuesPerStation;
            r.stationLines += station ? 1 : 0;
            const auto first = station ? StationOf(*countLine, 1, r) : std::nullopt;
            if (first)
                r.stations.push_back(*first);
            else
                r.leaveOut(*countLine, 0);
        }

        // One line ahead, to know the last.
        FileLine ahead;
        bool have = lines->next(line);
        // A heading row after the count.
        if (have && countIsLine && !r.heading && !line.tooLong && (r.heading = HeadingOf(line)))
            have = lines->next(line);
        const qsizetype wanted = r.heading ? r.heading->columns : valuesPerStation;
        while (have) {
            const bool last = !lines->next(ahead);
            if ((r.count >= 0 && std::int32_t(r.stations.size()) >= r.count) || (last && line.values == 1)) {
                if (const auto units = UnitSystemOf(line))
                    r.unitSystem = units;
                else
                    r.badUnitLine = line;
                break;
            }
            ++r.stationLines;
            if (line.tooLong)
                r.leaveOut(line, 0);
            else if (r.heading ? line.values > wanted || line.values <= *std::max_element(r.heading->column.begin(), r.heading->column.end())
                               : line.values != wanted)
                r.leaveOut(line, line.values);
            else if (const auto station = StationOf(line, 0, r))
                r.stations.push_back(*station);
            else
                r.leaveOut(line, 0);
            have = !last;
            std::swap(line, ahead);
        }
    } catch (...) {
        RetryAfterError();
        return {};
    }
    const bool problems = r.badLines > 0 || r.badUnitLine || r.stationLines < r.count || (r.commaLine != 0 && r.pointLine != 0) ||
                          r.undecidedLine != 0;
    if (problems && (!RetryAfterError(Problems(r)) || r.stations.empty()))
        return {};
    if (!problems && r.heading && !r.heading->leftOut.isEmpty())
        Dialogs::MsgBox(ColumnsNote(*r.heading), Dialogs::vbInformation, Dialogs::appTitle());

    const auto read = std::int32_t(r.stations.size());
    ResizeStationArrays(read);
    gStationCount = read;
    vb::VbArray<double> *arrays[] = {&gStationDepth, &gStationInc, &gStationAzi, &gStationCol4, &gStationCol5};
    for (std::int32_t i = 1; i <= read; ++i)
        for (int v = 0; v < valuesPerStation; ++v)
            (*arrays[v])[i] = r.stations[std::size_t(i - 1)][std::size_t(v)];
    if (r.unitSystem)
        unitSystem = *r.unitSystem;
    return {true, r.leftOut()};
}

} // namespace

std::int32_t StationsInSurveyFile(const QString &path)
{
    try {
        FileLines lines(path);
        FileLine first;
        if (!lines.next(first))
            return 0;
        // A listing under its heading row: every line after it.
        if (!first.tooLong && HeadingOf(first)) {
            std::int32_t n = 0;
            for (FileLine line; lines.next(line);)
                ++n;
            return n;
        }
        return std::max(0, vb::CLng(vb::Val(first.text)));
    } catch (...) {
        return 0;
    }
}

FileReading ReadSurveyFile()
{
    if (!General::FileExists(gSurveyFileName)) {
        Missing(gSurveyFileName);
        gGridStationCount = gStationCount;
        return {};
    }
    const FileReading read = ReadStations(gSurveyFileName, true, 3, gD15UnitSystem);
    if (read)
        gGridStationCount = gStationCount;
    return read;
}

FileReading ReadWellFile()
{
    if (!General::FileExists(gWellFileName)) {
        Missing(gWellFileName);
        return {};
    }
    return ReadStations(gWellFileName, false, 5, gDT5UnitSystem);
}

void WriteSurveyFile()
{
    QString out = PrintForm(gStationCount) + vb::vbCrLf;
    const auto angle = [](double v) { return v == 0 ? QStringLiteral("0") : PrintForm(v); };
    for (std::int32_t i = 1; i <= gStationCount; ++i)
        out += PrintForm(gStationDepth[i]) + QLatin1Char(',') + angle(gStationInc[i]) + QLatin1Char(',') +
               angle(gStationAzi[i]) + vb::vbCrLf;
    out += PrintForm(gD15UnitSystem) + vb::vbCrLf;
    // Written beside the file and renamed into place: a failure leaves the old file whole.
    QSaveFile f(gSurveyFileName);
    if (!f.open(QIODevice::WriteOnly))
        vb::Raise(vb::ErrPathNotFound, f.errorString());
    f.write(out.toLatin1());
    if (!f.commit())
        vb::Raise(vb::ErrPathNotFound, f.errorString());
}

} // namespace Frontend
