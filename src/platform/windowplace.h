#pragma once
// Where a top-level window goes on the screen.

class QWidget;

namespace WindowPlace {

// Centres the window, frame included, in the free area of its screen (the primary screen
// before it has one).
void CentreOnScreen(QWidget *w);

} // namespace WindowPlace
