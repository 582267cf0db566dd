#include "recordfile.h"

#include "platform/vb.h"
#include "settings/translation.h"

#include <QDir>
#include <QFileInfo>

QString gRecordFileBase;

namespace RecordFile {

namespace {

const QString kExtension = QStringLiteral(".mdb");
constexpr int kErrFileAlreadyExists = 58;

// The number of a candidate base#n.mdb: the leading number after its "#" (0 when none).
double numberOf(const QString &fileName)
{
    const int hash = fileName.indexOf(u'#');
    const int end = fileName.indexOf(kExtension, hash + 1);
    return vb::Val(fileName.mid(hash + 1, end < 0 ? -1 : end - hash - 1));
}

} // namespace

Offer ForExisting(const QString &picked)
{
    const int slash = int(picked.lastIndexOf(u'/'));
    const QString folder = picked.left(slash + 1);
    QString stem = picked.mid(slash + 1);
    const int dot = int(stem.indexOf(u'.'));
    if (dot >= 0)
        stem.truncate(dot);

    Offer o;
    const int hash = int(stem.indexOf(u'#'));
    if (hash >= 0) {
        o.base = folder + stem.left(hash);
        o.numbered = folder + stem + kExtension;
    } else {
        o.base = folder + stem;
        o.numbered = o.base + QStringLiteral("#1") + kExtension;
    }
    o.chosen = folder + stem + kExtension;

    // Every taken candidate is a different entry of the folder, so the folder's size bounds the
    // search; a number too large to step on (beyond a double's whole numbers) ends it too.
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const qsizetype entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    for (qsizetype tries = 0; QFileInfo::exists(o.numbered); ++tries) {
        const double next = numberOf(o.numbered.mid(folder.size())) + 1;
        const QString candidate = o.base + QLatin1Char('#') + vb::CStr(next) + kExtension;
        if (tries > entries || candidate == o.numbered)
            vb::Raise(kErrFileAlreadyExists,
                      getmsg(QStringLiteral("No free numbered file name is left for "), 21050) + o.base + kExtension);
        o.numbered = candidate;
    }
    return o;
}

} // namespace RecordFile
