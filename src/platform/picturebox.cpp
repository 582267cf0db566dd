/*
 * Shows an image canvas in a widget and keeps the two in step through the two callbacks given to
 * SetObserver. Drawing on the canvas leads to changed, which queues one repaint of the dirty area;
 * place sets the widget's geometry from the position in twips and the image's size in pixels.
 */
#include "picturebox.h"

#include "colourscheme.h"
#include "twips.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

PictureBox::PictureBox(double widthTwips, double heightTwips, QWidget *parent)
    : QWidget(parent), m_canvas(widthTwips, heightTwips)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole exposed area
    // itself, which its fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_canvas.SetObserver([this] { changed(); }, [this] { place(); });
    place();
}

void PictureBox::Move(double left, double top, double width, double height)
{
    m_left = left;
    m_top = top;
    m_canvas.Resize(width, height); // places the widget
}

void PictureBox::SetLeft(double left)
{
    m_left = left;
    place();
}

void PictureBox::SetTop(double top)
{
    m_top = top;
    place();
}

void PictureBox::SetWidth(double width) { m_canvas.Resize(width, m_canvas.Height()); }
void PictureBox::SetHeight(double height) { m_canvas.Resize(m_canvas.Width(), height); }

void PictureBox::place()
{
    // Halves round upwards on both sides of zero: 10.5 becomes 11 and -10.5 becomes -10.
    const auto px = [](double twips) { return int(std::floor(twips / Twips::kPerPixel + 0.5)); };
    setGeometry(px(m_left), px(m_top), m_canvas.image().width(), m_canvas.image().height());
    update();
}

void PictureBox::changed()
{
    // Many drawing calls between two turns of the event loop make one repaint.
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the dirty area is taken, so drawing after this point queues a new
        // repaint.
        m_updatePending = false;
        const QRect r = m_canvas.TakeDirty();
        if (!r.isEmpty())
            update(r);
    }, Qt::QueuedConnection);
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QImage &img = m_canvas.image();
    const QRect r = event->rect();
    // Printing never passes here.
    const bool paper = property("paper").toBool();
    p.fillRect(r, ColourScheme::Dark() && !paper ? palette().color(QPalette::Base) : ImageCanvas::ToColor(m_canvas.BackColor));
    const QRect in = r.intersected(img.rect());
    p.drawImage(in.topLeft(), ColourScheme::ForScreen(img, in, paper));
}
