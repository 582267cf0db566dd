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
#include <QRegularExpression>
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
                    const qsizetype slash = parts.base.lastIndexOf(u'/');
                    dialog.fileName = ExistingSpelling(parts.base.left(slash + 1) +
                                                       parts.base.mid(slash + 1).toUpper() + QLatin1Char('.') + def);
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
// its fields. Fields are separated by commas or TABs (a block pasted from a spreadsheet), blanks
// around them ignored.
struct FileLine {
    qint64 number = 0;
    QString text;
    QStringList fields;
    qint64 end = 0; // the file position after the line and its line end
};

// The lines of a text file as the CSV reader takes them: a byte-order mark skipped, any line
// end, UTF-8 or Windows-1252; lines of nothing but blanks hold no field and are left out.
std::vector<FileLine> ReadLines(const QString &path, qint64 *size = nullptr)
{
    const bool utf8 = TextRecords::IsUtf8File(path);
    TextRecords::CsvRecordReader reader(path);
    if (size)
        *size = reader.size();
    std::vector<FileLine> lines;
    QByteArray bytes;
    while (reader.next(&bytes)) {
        FileLine line;
        line.text = TextRecords::DecodeCsvText(bytes, utf8);
        if (line.text.trimmed().isEmpty())
            continue;
        static const QRegularExpression separators(QStringLiteral("[,\\t\\r\\n]"));
        for (const QString &f : line.text.split(separators))
            line.fields << f.trimmed();
        line.number = reader.startLine();
        line.end = reader.pos();
        lines.push_back(std::move(line));
    }
    return lines;
}

// A line as a message shows it.
QString Shown(const FileLine &line) { return line.text.trimmed(); }

// The fields of the lines in order, as the stations take them.
class FieldStream {
public:
    FieldStream(const std::vector<FileLine> &lines, std::size_t line, qsizetype field)
        : m_lines(lines), m_line(line), m_field(field)
    {
        settle();
    }
    bool atEnd() const { return m_line >= m_lines.size(); }
    const FileLine &line() const { return m_lines[m_line]; }
    QString next()
    {
        const QString f = m_lines[m_line].fields[m_field++];
        settle();
        return f;
    }
    // On to the first field of the line after `number`.
    void skipPast(qint64 number)
    {
        while (!atEnd() && m_lines[m_line].number <= number)
            ++m_line;
        m_field = 0;
    }

private:
    void settle()
    {
        while (m_line < m_lines.size() && m_field >= m_lines[m_line].fields.size()) {
            ++m_line;
            m_field = 0;
        }
    }
    const std::vector<FileLine> &m_lines;
    std::size_t m_line;
    qsizetype m_field;
};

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

// What a file holds once read, before any of it is taken.
struct Reading {
    std::int32_t count = 0;
    std::vector<std::optional<std::array<double, 5>>> stations; // none where a line could not be read
    std::optional<std::int16_t> unitSystem;
    std::vector<const FileLine *> badLines;
    std::int32_t begun = -1; // stations begun before the file ended, -1 when it held them all
};

// One box for everything a file's stations got wrong; the first line that cannot be read is named.
QString Problems(const Reading &r)
{
    QStringList text;
    if (!r.badLines.empty()) {
        text << getmsg(QStringLiteral("Line %1 cannot be read: \"%2\"."), 23201)
                    .replace(QStringLiteral("%1"), QString::number(r.badLines.front()->number))
                    .replace(QStringLiteral("%2"), Shown(*r.badLines.front()));
        if (r.badLines.size() > 1)
            text << getmsg(QStringLiteral("%1 more lines cannot be read either."), 23202)
                        .replace(QStringLiteral("%1"), QString::number(r.badLines.size() - 1));
    }
    if (r.begun >= 0)
        text << getmsg(QStringLiteral("The file holds %1 of the %2 stations it announces."), 23203)
                    .replace(QStringLiteral("%1"), QString::number(r.begun))
                    .replace(QStringLiteral("%2"), QString::number(r.count));
    text << getmsg(QStringLiteral("Retry takes the stations that can be read; Cancel leaves the survey as it was."), 23204);
    return text.join(QLatin1Char('\n'));
}

// The count and the stations of a survey or a well file. The count is line 1 read by its
// leading number (survey file) or the first field (well file). A file that cannot be read or a
// count that cannot be taken ends the reading after its box with nothing changed, whatever the
// answer: there is nothing to read the stations by. A line that cannot be read is told once, in
// one box with the rest of what went wrong; Retry takes what can be read, a station of such a
// line keeping what it held and the next station starting on the next line, so no field slides
// into another's place; Cancel changes nothing. False when nothing was taken.
bool ReadStations(const QString &path, bool countIsLine, int valuesPerStation, std::int16_t &unitSystem)
{
    Reading r;
    std::vector<FileLine> lines;
    std::size_t first = 0;
    qsizetype firstField = 0;
    try {
        qint64 size = 0;
        lines = ReadLines(path, &size);
        const FileLine *countLine = lines.empty() ? nullptr : &lines.front();
        double n = 0;
        qint64 rest = 0;
        if (countIsLine) {
            n = countLine ? vb::Val(countLine->text) : 0;
            first = 1;
            rest = countLine ? size - countLine->end : 0;
        } else {
            if (!countLine || !vb::IsNumeric(countLine->fields.front()))
                NoCount(countLine);
            n = vb::CDbl(countLine->fields.front());
            firstField = 1;
            rest = size - countLine->end + (countLine->text.size() - countLine->fields.front().size());
        }
        r.count = vb::CLng(n);
        if (r.count < 1)
            NoCount(countLine);
        if (r.count > rest / kLeastStationChars)
            vb::Raise(vb::ErrSubscript, getmsg(QStringLiteral("The file announces %1 stations, more than it can hold."),
                                               22400)
                                            .replace(QStringLiteral("%1"), QString::number(r.count)));
    } catch (...) {
        RetryAfterError();
        return false;
    }

    FieldStream fields(lines, first, firstField);
    r.stations.resize(std::size_t(r.count));
    for (std::int32_t i = 0; i < r.count; ++i) {
        std::array<double, 5> station{};
        for (int v = 0; v < valuesPerStation; ++v) {
            if (fields.atEnd()) {
                r.begun = i;
                break;
            }
            const FileLine &line = fields.line();
            const QString field = fields.next();
            if (!vb::IsNumeric(field)) {
                r.badLines.push_back(&line);
                fields.skipPast(line.number);
                break;
            }
            station[std::size_t(v)] = vb::CDbl(field);
            if (v == valuesPerStation - 1)
                r.stations[std::size_t(i)] = station;
        }
        if (r.begun >= 0)
            break;
    }
    if (r.begun < 0 && !fields.atEnd()) {
        const FileLine &line = fields.line();
        const QString field = fields.next();
        try {
            r.unitSystem = field.isEmpty() ? std::int16_t(0) : vb::CInt(vb::CDbl(field));
        } catch (const vb::VbError &) {
            r.badLines.push_back(&line);
        }
    }
    if ((!r.badLines.empty() || r.begun >= 0) && !RetryAfterError(Problems(r)))
        return false;

    ResizeStationArrays(r.count);
    gStationCount = r.count;
    vb::VbArray<double> *arrays[] = {&gStationDepth, &gStationInc, &gStationAzi, &gStationCol4, &gStationCol5};
    for (std::int32_t i = 1; i <= r.count; ++i)
        if (const auto &s = r.stations[std::size_t(i - 1)])
            for (int v = 0; v < valuesPerStation; ++v)
                (*arrays[v])[i] = (*s)[std::size_t(v)];
    if (r.unitSystem)
        unitSystem = *r.unitSystem;
    return true;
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

bool ReadSurveyFile()
{
    if (!General::FileExists(gSurveyFileName)) {
        Missing(gSurveyFileName);
        gGridStationCount = gStationCount;
        return false;
    }
    if (!ReadStations(gSurveyFileName, true, 3, gD15UnitSystem))
        return false;
    gGridStationCount = gStationCount;
    return true;
}

bool ReadWellFile()
{
    if (!General::FileExists(gWellFileName)) {
        Missing(gWellFileName);
        return false;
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
