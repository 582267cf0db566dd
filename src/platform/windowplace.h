#pragma once
// Where a top-level window goes on the screen.

class QWidget;

namespace WindowPlace {

// Centres the window, frame included, in the free area of its screen (the primary screen
// before it has one).
void CentreOnScreen(QWidget *w);
// Moves the window, frame included, as little as needed to lie in the free area of its screen
// (to its top-left corner when it is larger), e.g. after it grew.
void KeepOnScreen(QWidget *w);

} // namespace WindowPlace
