#pragma once
// The previewed page as a JPEG picture: the name it is written under, the page composed with
// the pictures that lie on it, and the write that never loses the file it replaces.

#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

namespace PageJpeg {

// The chosen name with its suffix replaced by ".jpg" ("graph.png" → "graph.jpg"), or ".jpg"
// appended when it has none ("graph" → "graph.jpg").
QString JpegPath(const QString &chosen);

// A picture pasted pixel for pixel with its top left corner at `at`.
struct Paste {
    QImage picture;
    QPoint at;
};
// A copy of the page with the pastes on it, cut at the page's edge; the page is left as it was.
QImage Compose(const QImage &page, const std::vector<Paste> &pastes);
// A point in page units (width × height) as the pixel of an image of `pixels` size, halves to
// the even pixel.
QPoint PixelOf(double x, double y, double width, double height, QSize pixels);

// Writes the image as JPEG at quality 90. The file appears whole or not at all: an old file of
// that name stays as it was when the write fails, and when it is replaced the new file takes its
// modification and access times and its permissions. False with the reason in `error`.
bool Write(const QImage &image, const QString &path, QString *error = nullptr);

} // namespace PageJpeg
