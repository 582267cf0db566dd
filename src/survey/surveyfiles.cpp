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

// The most values a line needs (a well file's count and its first station): no more of a line's
// fields are kept.
constexpr qsizetype kMostValues = 6;

// One line of a survey or well file that holds something: its number in the file, its text, how
// many values it holds and the first of them (at most kMostValues), blanks around them and empty
// fields at its end taken off (a spreadsheet writes every row as wide as its widest).
struct FileLine {
    qint64 number = 0;
    QString text;
    qsizetype values = 0;
    QStringList fields;
    qint64 end = 0; // the file position after the line and its line end
};

// The separator of a file's fields, decided once from all its bytes: a TAB where any line holds
// one (a block pasted from a spreadsheet), else ";" where any line holds one, else ",".
QChar FieldSeparator(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        vb::Raise(vb::ErrFileNotFound, vb::ErrorText(vb::ErrFileNotFound) + QStringLiteral(": ") + path);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    bool semicolons = false;
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
        const QByteArrayView read(block.constData(), n);
        if (read.contains('\t'))
            return u'\t';
        semicolons = semicolons || read.contains(';');
    }
    return semicolons ? u';' : u',';
}

// The lines of a text file that hold a field, one at a time, as the CSV reader takes them: a
// byte-order mark skipped, any line end, UTF-8, Windows-1251 or Windows-1252 as the bytes look,
// UTF-16 by its mark (read through a UTF-8 copy). In a file of TABs or ";" a
// comma is a decimal comma, as a spreadsheet set to such a language writes it. Only the line in
// hand is held, so a long file costs no more than its stations.
class FileLines {
public:
    explicit FileLines(const QString &path)
        : m_copy(TextRecords::Utf8CopyOfUtf16(path)), m_codePage(TextRecords::FileCodePage(readPath(path))),
          m_separator(FieldSeparator(readPath(path))), m_reader(readPath(path))
    {
    }
    qint64 size() const { return m_reader.size(); }
    // The next line that holds a field; false at the end of the file.
    bool next(FileLine &line)
    {
        while (m_reader.next(&m_bytes)) {
            line.text = TextRecords::DecodeCsvText(m_bytes, m_codePage);
            qsizetype used = line.text.size();
            while (used > 0 && (line.text[used - 1].isSpace() || line.text[used - 1] == m_separator))
                --used;
            if (used == 0)
                continue;
            const QStringView values = QStringView(line.text).left(used);
            line.values = values.count(m_separator) + 1;
            line.fields.clear();
            for (qsizetype at = 0; line.fields.size() < std::min(line.values, kMostValues);) {
                const qsizetype stop = values.indexOf(m_separator, at);
                line.fields << values.mid(at, stop < 0 ? -1 : stop - at).trimmed().toString();
                if (m_separator != u',')
                    line.fields.back().replace(u',', u'.');
                at = stop + 1;
            }
            line.number = m_reader.startLine();
            line.end = m_reader.pos();
            return true;
        }
        return false;
    }

private:
    QString readPath(const QString &path) const { return m_copy ? m_copy->fileName() : path; }

    std::shared_ptr<QTemporaryFile> m_copy;
    TextRecords::CodePage m_codePage;
    QChar m_separator;
    TextRecords::CsvRecordReader m_reader;
    QByteArray m_bytes;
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

// The station a line's values from `first` on make, when they are all numbers.
std::optional<std::array<double, 5>> StationOf(const FileLine &line, qsizetype first, int valuesPerStation)
{
    std::array<double, 5> station{};
    for (int v = 0; v < valuesPerStation; ++v) {
        const QString &field = line.fields[first + v];
        if (!vb::IsNumeric(field))
            return std::nullopt;
        station[std::size_t(v)] = vb::CDbl(field);
    }
    return station;
}

// What a file holds once read, before any of it is taken.
struct Reading {
    std::int32_t count = 0;
    int valuesPerStation = 3;
    std::vector<std::array<double, 5>> stations; // those that could be read, in file order
    std::optional<std::int16_t> unitSystem;
    std::optional<FileLine> firstBadLine;
    qsizetype firstBadValues = 0; // the values it holds where a station needs another number of them; 0 for text
    std::int32_t badLines = 0;
    std::optional<FileLine> badUnitLine;
    std::int32_t stationLines = 0; // lines after the count's taken as stations, read or not

    void leaveOut(const FileLine &line, qsizetype values)
    {
        if (badLines++ == 0) {
            firstBadLine = line;
            firstBadValues = values;
        }
    }
    std::int32_t leftOut() const { return badLines + (badUnitLine ? 1 : 0); }
};

// One box for everything a file's stations got wrong; the first line that cannot be read is
// named with its text.
QString Problems(const Reading &r)
{
    QStringList text;
    if (r.firstBadLine) {
        const QString number = QString::number(r.firstBadLine->number);
        if (r.firstBadValues > 0)
            text << getmsg(QStringLiteral("Values on line %1: %2; a station is one line of %3 values: \"%4\"."), 24200)
                        .replace(QStringLiteral("%1"), number)
                        .replace(QStringLiteral("%2"), QString::number(r.firstBadValues))
                        .replace(QStringLiteral("%3"), QString::number(r.valuesPerStation))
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
    if (line.values != 1 || !vb::IsNumeric(line.fields.front()))
        return std::nullopt;
    const double v = vb::CDbl(line.fields.front());
    if (v != 0 && v != 1 && v != 2) // ApiEnglish, Metric, UserDefined
        return std::nullopt;
    return std::int16_t(v);
}

// The count and the stations of a survey or a well file. The count is line 1 read by its
// leading number (survey file) or the first field of line 1 (well file, whose first station may
// follow it on that line). A file that cannot be
// read or a count that cannot be taken ends the reading after its box with nothing changed,
// whatever the answer: there is nothing to read the stations by.
//
// A station is one line of exactly `valuesPerStation` numbers; no value is ever taken from
// another line. A line that cannot be read (a heading, a note, a value that is no number, a
// line of another number of values) is left out and takes no station's place. Once the count's
// stations are read, the next line is the unit system (0, 1 or 2), and what follows it is
// ignored; a file that ends early may close on its unit line, a line of one value. What went
// wrong is told once, in one box naming the first line left out: Retry takes only the stations
// read, the count following them, and leaves the unit system as it was when its line is wrong;
// Cancel changes nothing. A file without a station that can be read changes nothing whatever
// the answer.
FileReading ReadStations(const QString &path, bool countIsLine, int valuesPerStation, std::int16_t &unitSystem)
{
    Reading r;
    r.valuesPerStation = valuesPerStation;
    std::optional<FileLines> lines;
    FileLine line;
    try {
        lines.emplace(path);
        const bool any = lines->next(line);
        const FileLine *countLine = any ? &line : nullptr;
        double n = 0;
        if (countIsLine) {
            n = countLine ? vb::Val(countLine->text) : 0;
        } else {
            if (!countLine || !vb::IsNumeric(countLine->fields.front()))
                NoCount(countLine);
            n = vb::CDbl(countLine->fields.front());
        }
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
        // A well file's count may share its line with the first station, and nothing else.
        if (!countIsLine && countLine->values > 1) {
            const bool station = countLine->values == 1 + valuesPerStation;
            r.stationLines += station ? 1 : 0;
            const auto first = station ? StationOf(*countLine, 1, valuesPerStation) : std::nullopt;
            if (first)
                r.stations.push_back(*first);
            else
                r.leaveOut(*countLine, 0);
        }

        // One line ahead, to know the last.
        FileLine ahead;
        bool have = lines->next(line);
        while (have) {
            const bool last = !lines->next(ahead);
            if (std::int32_t(r.stations.size()) >= r.count || (last && line.values == 1)) {
                if (const auto units = UnitSystemOf(line))
                    r.unitSystem = units;
                else
                    r.badUnitLine = line;
                break;
            }
            ++r.stationLines;
            if (line.values != valuesPerStation)
                r.leaveOut(line, line.values);
            else if (const auto station = StationOf(line, 0, valuesPerStation))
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
    const bool problems = r.badLines > 0 || r.badUnitLine || r.stationLines < r.count;
    if (problems && (!RetryAfterError(Problems(r)) || r.stations.empty()))
        return {};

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
        return lines.next(first) ? std::max(0, vb::CLng(vb::Val(first.text))) : 0;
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
