/*
 * Takes a previewed page from a chosen file name to a JPEG on disk in independent steps that share
 * no state. PixelOf turns page positions into the pixel corners that Compose pastes at, JpegPath
 * settles the name, and Write encodes into a temporary file that takes the old one's place only on
 * commit.
 */
#include "pagejpeg.h"

#include "platform/vb.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace PageJpeg {

QString JpegPath(const QString &chosen)
{
    const QFileInfo info(chosen);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a name, not a suffix: ".page" becomes ".page.jpg", and "a.b.png"
    // loses its last part only, giving "a.b.jpg".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString folder = chosen.left(chosen.size() - name.size());
    return folder + base + QStringLiteral(".jpg");
}

QImage Compose(const QImage &page, const std::vector<Paste> &pastes)
{
    QImage out = page.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    // Source mode makes a picture replace the page's pixels instead of blending with them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Paste &paste : pastes)
        if (!paste.picture.isNull())
            p.drawImage(paste.at, paste.picture);
    return out;
}

QPoint PixelOf(double x, double y, double width, double height, QSize pixels)
{
    // On a page 4 wide and 10 pixels across, x = 1 gives 2.5 and so pixel 2, x = 3 gives 7.5 and
    // so pixel 8.
    return {int(vb::RoundHalfEven(x / width * pixels.width())), int(vb::RoundHalfEven(y / height * pixels.height()))};
}

bool Write(const QImage &image, const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Read before the commit, which puts a new file with its own times and permissions under this
    // name.
    const QFileInfo old(path);
    const bool existed = old.exists();
    const QFile::Permissions permissions = existed ? old.permissions() : QFile::Permissions();
    const QDateTime modified = existed ? old.lastModified() : QDateTime();
    const QDateTime read = existed ? old.lastRead() : QDateTime();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
        file.cancelWriting();
        return fail(writer.errorString());
    }
    if (!file.commit())
        return fail(file.errorString());

    if (existed) {
        // By name: the file need not be writable to take its old times.
        const auto spec = [](const QDateTime &t) {
            const qint64 ms = t.toMSecsSinceEpoch();
            timespec ts{};
            ts.tv_sec = time_t(ms / 1000);
            ts.tv_nsec = long(ms % 1000) * 1000000L;
            return ts;
        };
        // utimensat takes the access time first, then the modification time.
        const timespec times[2] = {spec(read), spec(modified)};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        QFile::setPermissions(path, permissions);
    }
    return true;
}

} // namespace PageJpeg
