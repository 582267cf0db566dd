/*
 * Builds and shows the About box as a fixed-size MDI child window. The constructor creates a
 * painted backdrop, lays two text labels and a clickable "Close" label over it, and hands the
 * backdrop to the subwindow as its content. Form_Load then needs the box to sit in its document
 * area: it fixes the frame size, translates the texts and completes the version line. A click on
 * the label runs Command1_Click, which closes and so deletes the box.
 */
#include "about.h"

#include "settings/formtranslation.h"
#include "settings/formwidgets.h"
#include "platform/help.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using FormLayout::Place;

namespace {

constexpr int kWidth = 6600, kHeight = 3300; // client area, twips

// A label that reports a left click.
class AboutCloseLabel : public QLabel {
public:
    std::function<void()> onClick;
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press inside the label that is dragged out before the release does not count as a
        // click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
            onClick();
        // Still runs on a live label after onClick has closed the box, because WA_DeleteOnClose
        // defers the deletion to the event loop.
        QLabel::mouseReleaseEvent(e);
    }
};

// The white box with its background picture: a blue band on the left with a derrick drawn in it.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        const QRectF band(0, 0, width() * 0.3, height());
        QLinearGradient g(band.topLeft(), band.bottomRight());
        g.setColorAt(0, QColor(30, 60, 120));
        g.setColorAt(1, QColor(110, 150, 205));
        p.fillRect(band, g);
        // The derrick: two legs, cross braces and the crown.
        const double cx = band.center().x(), top = height() * 0.14, base = height() * 0.86, half = band.width() * 0.28;
        p.setPen(QPen(QColor(235, 240, 250), 2));
        p.drawLine(QPointF(cx - half, base), QPointF(cx - 4, top));
        p.drawLine(QPointF(cx + half, base), QPointF(cx + 4, top));
        for (int i = 1; i < 5; ++i) {
            // Both ends of a brace lie on the legs, whose half-width shrinks evenly from half at
            // the base to 4 at the top. With half = 54, the first brace goes from 54 to 44 and the
            // fourth ends at 14, four fifths of the way up, so the top fifth has no brace.
            const double y0 = base - (base - top) * (i - 1) / 5.0, y1 = base - (base - top) * i / 5.0;
            const double w0 = half - (half - 4) * (i - 1) / 5.0, w1 = half - (half - 4) * i / 5.0;
            p.drawLine(QPointF(cx - w0, y0), QPointF(cx + w1, y1));
            p.drawLine(QPointF(cx + w0, y0), QPointF(cx - w1, y1));
        }
        p.drawLine(QPointF(cx - half * 1.4, base), QPointF(cx + half * 1.4, base));
        p.drawRect(QRectF(cx - 8, top - 8, 16, 8));
        // A thin rule under the texts.
        p.setPen(QPen(QColor(30, 60, 120), 1));
        p.drawLine(QPointF(band.right() + 16, height() * 0.62), QPointF(width() - 16, height() * 0.62));
    }
};

} // namespace

About::About(QWidget *parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("About"));
    Help::InstallF1(this, 1100);
    setWindowTitle(QStringLiteral("About KORA"));
    // A fixed dialog border: no minimise or maximise box, no resizing.
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto *client = new Backdrop(this);
    client->setObjectName(QStringLiteral("AboutClient"));
    client->setFixedSize(Twips::ToPx(kWidth), Twips::ToPx(kHeight));

    const char *texts[] = {"KORA Rig Data Acquisition", "KORA Version "};
    const int tops[] = {520, 1380};
    const double sizes[] = {12, 9};
    for (int i = 0; i < 2; ++i) {
        auto *l = new QLabel(QString::fromLatin1(texts[i]), client);
        l->setObjectName(QStringLiteral("Label1"));
        // Both labels share one object name, so the index tells them apart.
        l->setProperty("index", i);
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(sizes[i]);
        f.setBold(i == 0);
        l->setFont(f);
        l->setWordWrap(i == 0);
        l->setStyleSheet(QStringLiteral("color: #1E3C78; background: transparent;"));
        // The text starts at 2220 twips, clear of the band that ends at 0.3 * 6600 = 1980, and is
        // 4200 wide, which leaves 180 at the right edge.
        Place(l, 2220, tops[i], kWidth - 2220 - 180, i == 0 ? 720 : 300);
        Label1[std::size_t(i)] = l;
    }

    Picture1 = new QWidget(client);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Place(Picture1, kWidth - 1500, kHeight - 720, 1320, 480);
    auto *close = new AboutCloseLabel(QStringLiteral("Close"), Picture1);
    close->setObjectName(QStringLiteral("Command1"));
    QFont cf(QStringLiteral("Arial"));
    cf.setPointSizeF(9);
    cf.setUnderline(true);
    close->setFont(cf);
    close->setAlignment(Qt::AlignCenter);
    close->setStyleSheet(QStringLiteral("color: #1E3C78; background: transparent;"));
    close->setCursor(Qt::PointingHandCursor);
    // Needs Picture1 placed first: no layout would resize the label later.
    close->setGeometry(Picture1->rect());
    close->onClick = [this] { Command1_Click(); };
    Command1 = close;

    setWidget(client);
}

// Call it once for each box, as every call appends the version to the label again.
void About::Form_Load()
{
    // The frame is known once the box is a child of the document area.
    adjustSize();
    setFixedSize(size());
    move(0, 0);
    TranslateForm(this);
    Label1[1]->setText(Label1[1]->text() + QStringLiteral(" " KORA_VERSION));
}

void About::Command1_Click() { close(); }
