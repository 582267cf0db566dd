#pragma once
// The program's look: the usual light scheme, or a dark one for night shifts. Only the screen
// changes; printed pages and PDF files stay black on white.

#include <QImage>
#include <QRect>

namespace ColourScheme {

bool Dark();
// Switches every window at once: the palette of the application (windows, dialogs, the status
// bar) and the picture boxes, which repaint through ForScreen.
void Apply(bool dark);

// The part r of a picture box's image as the screen shows it. Under the dark scheme greys are
// turned over, so white paper turns dark and black ink light, while coloured ink keeps its colour.
QImage ForScreen(const QImage &image, const QRect &r);

} // namespace ColourScheme
