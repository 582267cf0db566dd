#pragma once
// Places and sizes of the data-file dialogs are designed in twips (1/1440 inch). A widget keeps
// its place in twips as a property, so layouts compute in twips and the screen shows pixels.

#include "platform/twips.h"

#include <QWidget>

namespace dbase::twips {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const Rect &) const = default;
};

// Puts the widget at r (for a window: its size only).
void place(QWidget *w, const Rect &r);
Rect of(const QWidget *w);
void setLeft(QWidget *w, int left);
void setTop(QWidget *w, int top);

} // namespace dbase::twips
