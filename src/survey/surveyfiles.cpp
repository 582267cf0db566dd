#include "surveyfiles.h"

#include "frontend.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Frontend {

namespace {

// The fields of a survey or well file after the count: separated by commas or line ends, blanks
// around a field ignored.
class FieldReader {
public:
    FieldReader(const QString &text, qsizetype from) : m_text(text), m_pos(from) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    qsizetype position() const { return m_pos; }
    QString next()
    {
        if (atEnd())
            vb::Raise(62, getmsg(QStringLiteral("Input past end of file"), 22003));
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != u',' && m_text[m_pos] != u'\r' && m_text[m_pos] != u'\n')
            ++m_pos;
        const QString field = m_text.mid(start, m_pos - start).trimmed();
        if (m_pos < m_text.size()) {
            if (m_text[m_pos] == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n')
                ++m_pos;
            ++m_pos;
        }
        return field;
    }
    // A field that must be a number.
    double number() { return vb::CDbl(next()); }
    // A unit-system index: an empty field is 0.
    std::int16_t index()
    {
        const QString f = next();
        return f.isEmpty() ? std::int16_t(0) : vb::CInt(vb::CDbl(f));
    }

private:
    const QString &m_text;
    qsizetype m_pos;
};

QString ReadWhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        vb::Raise(vb::ErrFileNotFound, f.errorString());
    return QString::fromLatin1(f.readAll());
}

void Missing(const QString &path)
{
    Dialogs::MsgBox(path + getmsg(QStringLiteral(" does not exist, please check path and file name"), 632),
                    Dialogs::vbExclamation);
}

// The count: a whole line read by its leading number, rounded half to even.
std::int32_t CountOfLine(const QString &line)
{
    const std::int32_t n = vb::CLng(vb::Val(line));
    if (n < 0)
        vb::Raise(vb::ErrSubscript);
    return n;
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

// Where line 1 ends (CR, LF or CR LF) and where the next line begins.
std::pair<qsizetype, qsizetype> FirstLine(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    qsizetype next = end;
    if (next < text.size()) {
        if (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n')
            ++next;
        ++next;
    }
    return {end, next};
}

// The reader's error box; true for Retry.
bool RetryAfterError()
{
    return Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel | Dialogs::vbCritical,
                           Dialogs::appTitle()) == Dialogs::vbRetry;
}

// The count and the stations of a survey or a well file. A file that cannot be read or a count that
// cannot be taken ends the reading after its box with nothing changed, whatever the answer: there
// is nothing to read the stations by. A station that fails keeps what it held; Retry goes on with
// the next one, Cancel ends the reading. False when cancelled or ended so.
bool ReadStations(const QString &path, bool countIsLine, int valuesPerStation, std::int16_t &unitSystem)
{
    QString text;
    qsizetype fieldsFrom = 0;
    std::int32_t count = 0;
    try {
        text = ReadWhole(path);
        if (countIsLine) {
            const auto [end, next] = FirstLine(text);
            count = CountOfLine(text.left(end));
            fieldsFrom = next;
        } else {
            FieldReader header(text, 0);
            const double n = header.number();
            if (n < 0)
                vb::Raise(vb::ErrSubscript);
            count = vb::CLng(n);
            fieldsFrom = header.position();
        }
        if (count > (text.size() - fieldsFrom) / kLeastStationChars)
            vb::Raise(vb::ErrSubscript, getmsg(QStringLiteral("The file announces %1 stations, more than it can hold."),
                                               22400)
                                            .replace(QStringLiteral("%1"), QString::number(count)));
        // Sized before the count is taken, so the count never exceeds the arrays.
        ResizeStationArrays(count);
        gStationCount = count;
    } catch (...) {
        RetryAfterError();
        return false;
    }
    FieldReader fields(text, fieldsFrom);
    for (std::int32_t i = 1; i <= count; ++i) {
        try {
            gStationDepth[i] = fields.number();
            gStationInc[i] = fields.number();
            gStationAzi[i] = fields.number();
            if (valuesPerStation == 5) {
                gStationCol4[i] = fields.number();
                gStationCol5[i] = fields.number();
            }
        } catch (...) {
            if (!RetryAfterError())
                return false;
        }
    }
    try {
        if (!fields.atEnd())
            unitSystem = fields.index();
    } catch (...) {
        if (!RetryAfterError())
            return false;
    }
    return true;
}

} // namespace

void ReadSurveyFile()
{
    if (!General::FileExists(gSurveyFileName)) {
        Missing(gSurveyFileName);
        gGridStationCount = gStationCount;
        return;
    }
    if (ReadStations(gSurveyFileName, true, 3, gD15UnitSystem))
        gGridStationCount = gStationCount;
}

void ReadWellFile()
{
    if (!General::FileExists(gWellFileName)) {
        Missing(gWellFileName);
        return;
    }
    ReadStations(gWellFileName, false, 5, gDT5UnitSystem);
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
