/*
 * Shows the logo file's picture in a dialog and turns the size the user gives it into scale
 * factors for the preview's logo. The constructor loads the picture and records its natural size.
 * From the first showing on, a change of size goes through resizeEvent to Form_Resize, which takes
 * the height as given and fits the width to it. The caller runs the dialog and then calls ApplyTo,
 * which compares the shown size with the natural one.
 */
#include "frmimage.h"

#include "frmprintgraph.h"

#include "platform/colourscheme.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/vb.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QLabel>
#include <QResizeEvent>

#include <cmath>

frmImage::frmImage(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmImage"));
    Help::InstallF1(this, 1600);
    setWindowTitle(QStringLiteral("Resize Company Logo"));
    setAutoFillBackground(true);
    ColourScheme::SetColour(this, QPalette::Window, Qt::white);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // The least height keeps one pixel of picture.
    setMinimumSize(1, 1);

    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"), {
        [&] {
            mLoading = true;
            if (!m_picture.load(gCompanyLogoFile) || m_picture.isNull())
                vb::Raise(481, getmsg(QStringLiteral("Invalid picture"), 22205));
        },
        [&] {
            m_natural = m_shown = m_picture.size();
            Image1->setPixmap(QPixmap::fromImage(m_picture));
            Image1->setGeometry(0, 0, m_natural.width(), m_natural.height());
            resize(std::max(m_natural.width(), 1), std::max(m_natural.height(), 1));
        },
        [&] { WindowPlace::CentreOnScreen(this); },
        [&] { ::TranslateForm(this); },
    });
}

void frmImage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The resize events of loading and of the first display came before this.
    mLoading = false;
}

void frmImage::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (!mLoading)
        Form_Resize();
}

void frmImage::Form_Resize()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Resize"), {[&] {
        if (m_natural.isEmpty())
            return; // no picture: nothing to keep in proportion
        const int h = std::max(height(), 1);
        // A picture of 200 by 100 at height 50 gets width 100; a very narrow one still gets one
        // pixel.
        const int w = std::max(1, int(std::lround(double(h) * m_natural.width() / m_natural.height())));
        m_shown = QSize(w, h);
        Image1->setGeometry(0, 0, w, h);
        // This resize comes back through resizeEvent with the same height, so the same width
        // results and no further resize follows.
        if (width() != w)
            resize(w, h);
    }});
}

void frmImage::ApplyTo(frmPrintGraph &preview) const
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Unload"), {[&] {
        if (m_natural.isEmpty())
            return; // without a picture the logo stays as it was
        // A 200 by 100 picture shown at 100 by 50 gives 0.5 twice, so a logo 40 mm wide becomes 20
        // mm.
        const double fh = double(m_shown.height()) / m_natural.height();
        const double fw = double(m_shown.width()) / m_natural.width();
        preview.Image1->hide();
        preview.placeLogo(preview.logoLeft(), preview.logoTop(), preview.logoWidth() * fw, preview.logoHeight() * fh);
        preview.setLogoStretch(true);
        preview.setLogoPicture(m_picture);
        preview.Image1->show();
    }});
}
