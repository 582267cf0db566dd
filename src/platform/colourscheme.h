#pragma once
// The program's look: the usual light scheme, or a dark one for night shifts. Only the screen
// changes; printed pages and PDF files stay as they are drawn. In both schemes every text and
// every picture of a control stands at least kLeast from what is behind it: a colour the program
// or the user chose stays as it is stored and is only shown lighter or darker.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QRect>

class QWidget;

namespace ColourScheme {

// The least contrast of a text or a picture to its background: the ratio of their relative
// luminances, each plus 0.05, the lighter over the darker.
constexpr double kLeast = 4.5;

bool Dark();
// Switches every window at once: the palette of the application (windows, dialogs, the status
// bar), the colours given with SetColour, the picture boxes, which repaint through ForScreen,
// and the pictures made with Icon. The first call also puts the style's own pictures (a file
// dialog's arrows) and every disabled picture under the same rules as Icon's.
void Apply(bool dark);

// `ink` made lighter or darker, keeping its hue, just enough to stand kLeast from `back`: in the
// direction it already lies from `back` where that can reach it, else the other way.
QColor Readable(const QColor &ink, const QColor &back);

// A colour a window gives one of its controls (a form's white, a curve's colour on its label,
// the red behind an alarm): kept on the control and shown as the scheme shows it, again whenever
// the scheme changes. Under the dark scheme a grey is turned over as a picture box's are (white
// paper dark, black ink light); a text colour is then made Readable on its background, and a
// text that is white or black already keeps its colour while its given background moves.
void SetColour(QWidget *w, QPalette::ColorRole role, const QColor &c);
// A copy of a control (a graph's next set of labels) given the colours `from` was given.
void CopyColours(const QWidget *from, QWidget *to);

// The part r of a picture box's image, drawn on white, as the screen shows it. Under the dark
// scheme greys are turned over, so white paper turns dark and black ink light, unless the picture
// is a sheet of `paper` (a print's preview), which stays white. Coloured ink keeps its hue and is
// made lighter or darker where it would not stand out on the paper as shown: a yellow curve on
// white, a dark blue one on the dark scheme's paper.
QImage ForScreen(const QImage &image, const QRect &r, bool paper = false);

// A picture of the program's own (a toolbar button's), drawn for the light scheme: under the dark
// scheme its greys turned over as ForScreen turns them (black lines light, white sheets dark);
// faint lines made stronger; on a disabled control grey and fainter, while its lines still stand
// kLeast from the window.
QIcon Icon(const QPixmap &picture);

} // namespace ColourScheme
