#pragma once
// A picture box: a widget showing a retained image canvas, placed in twips. Drawing goes to the
// canvas; the widget repaints only the part that changed, once the event loop runs.

#include "imagecanvas.h"

#include <QWidget>

class PictureBox : public QWidget {
public:
    PictureBox(double widthTwips, double heightTwips, QWidget *parent = nullptr);

    ImageCanvas &canvas() { return m_canvas; }
    const ImageCanvas &canvas() const { return m_canvas; }

    // Place and size in twips; the size is the canvas's.
    double Left() const { return m_left; }
    double Top() const { return m_top; }
    double Width() const { return m_canvas.Width(); }
    double Height() const { return m_canvas.Height(); }
    void Move(double left, double top, double width, double height);
    void SetLeft(double left);
    void SetTop(double top);
    void SetWidth(double width);
    void SetHeight(double height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void changed();

    ImageCanvas m_canvas;
    double m_left = 0, m_top = 0;
    bool m_updatePending = false;
};
