#pragma once
// Looks at a shown window the way a user reads it: every visible text, whether it is whole in
// its control, and whether it is still English where Russian was asked for.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace windowwalk {

// Texts cut off by their control or by the window, controls cut off by their parent, and a
// window larger than its screen's free area. Each entry names the control and the text.
QStringList Clipped(QWidget *window);

// Every text a user can see or point at (captions, tool tips, list entries, menu entries,
// headers), each as "control: text".
QStringList VisibleTexts(QWidget *window);

// The entries of VisibleTexts that still have an English word, leaving out the words in `kept`
// (names and terms that stay as they are in every language).
QStringList English(const QStringList &texts, QStringList kept);

// How a text or a picture stands against what is behind it, measured on the pixels drawn: `back`
// is the colour most of the area's edge has; the ink is the pixels unlike the background, on the
// side of it (lighter or darker) where the strongest lies, and `ink` the colour that a twentieth
// of them reach or pass in contrast (the letters' cores, not their smoothed edges); `contrast` is
// the ratio of the two relative luminances, each plus 0.05, the lighter over the darker. No
// pixel unlike the background: no ink, and a contrast of 1.
// The least contrast every text and picture needs.
constexpr double kReadable = 4.5;

struct Ink {
    QRgb ink = 0, back = 0;
    double contrast = 1;
    int pixels = 0; // unlike `back`
};
Ink MeasureInk(const QImage &image, const QRect &area);

// Every text and picture of the window that stands less than `least` from what is behind it on
// the window's own picture: labels, buttons and their pictures, boxes, lists, grids and their
// headings, menu titles, a child window's title and picture boxes; and every disabled control
// whose ink does not stand 1.3:1 from its ink enabled (lighter or darker). Each entry names the
// control, where it is in the window, the colours and the contrast.
QStringList Unreadable(QWidget *window, double least);

// Saves a picture of the window.
void Grab(QWidget *window, const QString &file);

// Saves the window as <build>/windows/<language>/<name>.png and expects what a reader needs of
// it: nothing cut off, every text and picture readable, and in Russian no English word left but
// those in `kept`.
void ExpectReadable(QWidget *window, const QString &language, const QString &name, QStringList kept);

} // namespace windowwalk
