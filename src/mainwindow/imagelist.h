#pragma once
// The main toolbar's pictures, 24 x 22 pixels, drawn by the program; numbered from 1.

#include <QIcon>
#include <QPixmap>

namespace ImageList1 {

constexpr int kCount = 18;
QPixmap Picture(int index);
QIcon Icon(int index);

} // namespace ImageList1
