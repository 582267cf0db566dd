#include "colourscheme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <optional>

namespace ColourScheme {

namespace {

bool gDark = false;
// The application's own palette, kept when the dark scheme first replaces it.
std::optional<QPalette> gLight;

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(220, 220, 220), disabled(120, 120, 120);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(64, 64, 68));
    p.setColor(QPalette::Mid, QColor(38, 38, 40));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(42, 100, 160));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 240));
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    return p;
}

// A grey of 0..255 turned over into the dark scheme's range, so white paper meets the window's
// dark and black ink stays readable on it.
QRgb turned(QRgb c)
{
    const int v = qRed(c);
    const int t = 30 + (255 - v) * 190 / 255;
    return qRgba(t, t, t, qAlpha(c));
}

} // namespace

bool Dark() { return gDark; }

void Apply(bool dark)
{
    if (!qApp) {
        gDark = dark;
        return;
    }
    if (dark && !gDark)
        gLight = QApplication::palette();
    gDark = dark;
    QApplication::setPalette(dark ? darkPalette() : gLight.value_or(QApplication::style()->standardPalette()));
    for (QWidget *w : QApplication::allWidgets())
        w->update();
}

QImage ForScreen(const QImage &image, const QRect &r)
{
    QImage part = image.copy(r);
    if (!gDark)
        return part;
    part = part.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            const QRgb c = line[x];
            if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c))
                line[x] = turned(c);
        }
    }
    return part;
}

} // namespace ColourScheme
