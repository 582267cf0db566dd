/*
 * Shows the progress of a board dump in a small window and ties that window to the driver's
 * DumpProgress callbacks. StatusWindowProgress returns four functions that share one window
 * pointer: begin creates and shows a window, status and value update it, and end closes it. Before
 * begin and after end the pointer is null and updates are ignored.
 */
#include "frmstatus.h"

#include "platform/twips.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <memory>

frmStatus::frmStatus(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmStatus"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *grid = new QGridLayout(this);
    auto *lblCaption = new QLabel(QStringLiteral("Status"), this);
    lblCaption->setObjectName(QStringLiteral("Label1"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    auto *lbl0 = new QLabel(QStringLiteral("0%"), this);
    lbl0->setObjectName(QStringLiteral("Label2"));
    auto *lbl100 = new QLabel(QStringLiteral("100%"), this);
    lbl100->setObjectName(QStringLiteral("Label3"));
    lbl100->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barProgress = new QProgressBar(this);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->setTextVisible(false);
    // The status on top, the two ends of the scale under it, the bar across the bottom.
    grid->addWidget(lblCaption, 0, 0);
    grid->addWidget(lblStatus, 0, 1, 1, 2);
    grid->addWidget(lbl0, 1, 0);
    grid->addWidget(lbl100, 1, 2);
    grid->addWidget(barProgress, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setWindowTitle(QStringLiteral("Reading Hardware Data"));
    TranslateForm(this);
    fitWidth();
}

void frmStatus::setStatus(const QString &text)
{
    lblStatus->setText(text);
    fitWidth();
}

// minimumWidth() returns the width fixed by the previous call, which is why a short text after a
// long one does not shrink the window. The height is worked out afresh each time.
void frmStatus::fitWidth()
{
    // A fixed window of its design size, only ever made wider for a text that would not fit.
    const int width = std::max({Twips::ToPx(4440), minimumSizeHint().width(), minimumWidth()});
    setFixedSize(width, std::max(Twips::ToPx(1350), minimumSizeHint().height()));
}

void frmStatus::setRange(float minimum, float maximum)
{
    m_min = minimum;
    m_max = maximum;
    // The bar takes whole numbers, so 139.6 becomes 140. If both ends round to 0, Qt shows a busy
    // indicator instead of a scale.
    barProgress->setRange(int(std::lround(minimum)), int(std::lround(maximum)));
}

void frmStatus::setValue(float value)
{
    m_value = value;
    barProgress->setValue(int(std::lround(value)));
}

void frmStatus::centreAndShow()
{
    WindowPlace::CentreOnScreen(this);
    show();
}

CAdc12nCom::DumpProgress StatusWindowProgress()
{
    // The functions each hold a copy of this shared pointer, so they see the same window, and the
    // holder lasts as long as any of them. The QPointer inside turns null if the window is
    // destroyed elsewhere.
    auto window = std::make_shared<QPointer<frmStatus>>();
    const auto close = [window] {
        // deleteLater() leaves the window alive until the event loop gets to it, so the pointer is
        // cleared at once to keep later updates off the closed window.
        if (*window) {
            (*window)->close();
            (*window)->deleteLater();
        }
        *window = nullptr;
    };
    CAdc12nCom::DumpProgress progress;
    progress.begin = [window, close](float maximum) {
        // A second begin without an end in between replaces the old window instead of leaving it
        // on the screen.
        close();
        *window = new frmStatus();
        (*window)->setRange(0, maximum);
        (*window)->setValue(0);
        (*window)->centreAndShow();
    };
    progress.status = [window](const QString &text) {
        if (*window)
            (*window)->setStatus(text);
    };
    progress.value = [window](float value) {
        if (*window)
            (*window)->setValue(value);
    };
    progress.end = close;
    return progress;
}
