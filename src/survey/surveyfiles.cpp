#include "surveyfiles.h"

#include "frontend.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/textrecords.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

// One line of a survey or well file that holds something: its number in the file, its text and
// its fields, blanks around them and empty fields at its end taken off (a spreadsheet writes
// every row as wide as its widest).
struct FileLine {
    qint64 number = 0;
    QString text;
    QStringList fields;
    qint64 end = 0; // the file position after the line and its line end
};

// The lines of a text file as the CSV reader takes them: a byte-order mark skipped, any line
// end, UTF-8 or Windows-1252; lines without a field are left out. The fields are split once for
// the whole file by its separator: a TAB where any line holds one (a block pasted from a
// spreadsheet), else ";" where any line holds one, else ",". In a file of TABs or ";" a comma
// is a decimal comma, as a spreadsheet set to such a language writes it.
std::vector<FileLine> ReadLines(const QString &path, qint64 *size = nullptr)
{
    const bool utf8 = TextRecords::IsUtf8File(path);
    TextRecords::CsvRecordReader reader(path);
    if (size)
        *size = reader.size();
    std::vector<FileLine> lines;
    QByteArray bytes;
    bool tabs = false, semicolons = false;
    while (reader.next(&bytes)) {
        FileLine line;
        line.text = TextRecords::DecodeCsvText(bytes, utf8);
        if (line.text.trimmed().isEmpty())
            continue;
        tabs = tabs || line.text.contains(u'\t');
        semicolons = semicolons || line.text.contains(u';');
        line.number = reader.startLine();
        line.end = reader.pos();
        lines.push_back(std::move(line));
    }
    const QChar separator = tabs ? u'\t' : semicolons ? u';' : u',';
    const bool decimalComma = separator != u',';
    std::vector<FileLine> kept;
    kept.reserve(lines.size());
    for (FileLine &line : lines) {
        for (const QString &f : line.text.split(separator)) {
            line.fields << f.trimmed();
            if (decimalComma)
                line.fields.back().replace(u',', u'.');
        }
        while (!line.fields.isEmpty() && line.fields.back().isEmpty())
            line.fields.removeLast();
        if (!line.fields.isEmpty())
            kept.push_back(std::move(line));
    }
    return kept;
}

// A line as a message shows it.
QString Shown(const FileLine &line) { return line.text.trimmed(); }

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

// A line left out, and why.
struct BadLine {
    const FileLine *line = nullptr;
    qsizetype values = 0; // the values it holds where a station needs another number of them; 0 when it holds text
};

// What a file holds once read, before any of it is taken.
struct Reading {
    std::int32_t count = 0;
    int valuesPerStation = 3;
    std::vector<std::array<double, 5>> stations; // those that could be read, in file order
    std::optional<std::int16_t> unitSystem;
    std::vector<BadLine> badLines;
    const FileLine *badUnitLine = nullptr;
    std::int32_t stationLines = 0; // lines after the count's taken as stations, read or not
};

// One box for everything a file's stations got wrong; the first line that cannot be read is
// named with its text.
QString Problems(const Reading &r)
{
    QStringList text;
    if (!r.badLines.empty()) {
        const BadLine &first = r.badLines.front();
        const QString number = QString::number(first.line->number);
        if (first.values > 0)
            text << getmsg(QStringLiteral("Values on line %1: %2; a station is one line of %3 values: \"%4\"."), 24200)
                        .replace(QStringLiteral("%1"), number)
                        .replace(QStringLiteral("%2"), QString::number(first.values))
                        .replace(QStringLiteral("%3"), QString::number(r.valuesPerStation))
                        .replace(QStringLiteral("%4"), Shown(*first.line));
        else
            text << getmsg(QStringLiteral("Line %1 cannot be read: \"%2\"."), 23201)
                        .replace(QStringLiteral("%1"), number)
                        .replace(QStringLiteral("%2"), Shown(*first.line));
        if (r.badLines.size() > 1)
            text << getmsg(QStringLiteral("%1 more lines cannot be read either."), 23202)
                        .replace(QStringLiteral("%1"), QString::number(r.badLines.size() - 1));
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
                    .replace(QStringLiteral("%2"), QString::number(r.badLines.size() + (r.badUnitLine ? 1 : 0)));
    return text.join(QLatin1Char('\n'));
}

// A unit-system line: one field, 0, 1 or 2.
std::optional<std::int16_t> UnitSystemOf(const FileLine &line)
{
    if (line.fields.size() != 1 || !vb::IsNumeric(line.fields.front()))
        return std::nullopt;
    const double v = vb::CDbl(line.fields.front());
    if (v != 0 && v != 1 && v != 2) // ApiEnglish, Metric, UserDefined
        return std::nullopt;
    return std::int16_t(v);
}

// The count and the stations of a survey or a well file. The count is line 1 read by its
// leading number (survey file) or the first field of line 1 (well file). A file that cannot be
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
    std::vector<FileLine> lines;
    try {
        qint64 size = 0;
        lines = ReadLines(path, &size);
        const FileLine *countLine = lines.empty() ? nullptr : &lines.front();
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
        qint64 rest = size - countLine->end;
        if (!countIsLine)
            rest += countLine->text.size() - countLine->fields.front().size();
        if (r.count > rest / kLeastStationChars)
            vb::Raise(vb::ErrSubscript, getmsg(QStringLiteral("The file announces %1 stations, more than it can hold."),
                                               22400)
                                            .replace(QStringLiteral("%1"), QString::number(r.count)));
        // The well file's count stands alone: what shares its line is no station.
        if (!countIsLine && countLine->fields.size() > 1)
            r.badLines.push_back({countLine, 0});
    } catch (...) {
        RetryAfterError();
        return {};
    }

    for (std::size_t k = 1; k < lines.size(); ++k) {
        const FileLine &line = lines[k];
        const bool last = k + 1 == lines.size();
        if (std::int32_t(r.stations.size()) >= r.count || (last && line.fields.size() == 1)) {
            if (const auto units = UnitSystemOf(line))
                r.unitSystem = units;
            else
                r.badUnitLine = &line;
            break;
        }
        ++r.stationLines;
        if (line.fields.size() != valuesPerStation) {
            r.badLines.push_back({&line, line.fields.size()});
            continue;
        }
        std::array<double, 5> station{};
        bool numbers = true;
        for (int v = 0; v < valuesPerStation && numbers; ++v) {
            numbers = vb::IsNumeric(line.fields[v]);
            if (numbers)
                station[std::size_t(v)] = vb::CDbl(line.fields[v]);
        }
        if (numbers)
            r.stations.push_back(station);
        else
            r.badLines.push_back({&line, 0});
    }
    const bool problems = !r.badLines.empty() || r.badUnitLine || r.stationLines < r.count;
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
    return {true, std::int32_t(r.badLines.size()) + (r.badUnitLine ? 1 : 0)};
}

} // namespace

std::int32_t StationsInSurveyFile(const QString &path)
{
    try {
        const std::vector<FileLine> lines = ReadLines(path);
        return lines.empty() ? 0 : std::max(0, vb::CLng(vb::Val(lines.front().text)));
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
