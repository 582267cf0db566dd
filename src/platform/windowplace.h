#pragma once
// Where a top-level window goes on the screen.

class QMdiArea;
#include <QSize>

class QScrollArea;
class QWidget;

namespace WindowPlace {

// Centres the window, frame included, in the free area of its screen (the primary screen
// before it has one).
void CentreOnScreen(QWidget *w);
// Moves the window, frame included, as little as needed to lie in the free area of its screen
// (to its top-left corner when it is larger), e.g. after it grew.
void KeepOnScreen(QWidget *w);
// From now on, whenever the screen's free area changes (a smaller monitor, a panel PC's resolution
// set), the window in its normal state is made to fit it and kept on it; a maximised one is the
// window manager's.
void FollowScreen(QWidget *w);
// From now on, when the screen's change of size changes the area's, the child windows keep their
// share of it, and one that still does not lie wholly inside it is moved in and made smaller where
// it is larger; maximised and minimised children are the area's own.
void KeepChildrenInside(QMdiArea *area);

// From now on every window of the program stays in reach whenever it is shown, placed by the
// window manager or grows (a protocol change, a translation, a longer text): a top-level window or
// dialog, frame included, in the free area of its screen, a child window of a document area inside
// the area; each is made smaller where it is larger, as far as its minimum size lets it, and moved
// in as little as needed. Maximised, full-screen and minimised windows are the window manager's or
// the area's. Once per application; later calls do nothing.
void KeepWindowsInReach();

// Resizes the window to `wanted`, or to what its screen's free area leaves for it beside the
// window manager's frame where that is less.
void ResizeWithin(QWidget *w, QSize wanted);

// A scroll area holding `body`, for a window whose buttons lie outside it in the same vertical
// layout: it asks for the body's whole size where the window's screen has room, and for what the
// screen leaves beside the rest of the layout where it has not (the body then scrolls), so the
// window, its buttons included, fits its screen.
QScrollArea *ScrolledBody(QWidget *body, QWidget *parent);

} // namespace WindowPlace
