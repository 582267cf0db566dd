/*
 * Builds a small non-modal dialog whose one button asks the running probe to stop. The constructor
 * makes the widgets and sets the size, then Form_Load centres and translates the window. Cancel
 * and Esc both end in Command1_Click, which raises a shared flag.
 */
#include "frmautodetect.h"

#include "acquisition/autodetect.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "settings/formtranslation.h"
#include "settings/translation.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>

frmAutoDetect::frmAutoDetect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAutoDetect"));
    Help::InstallF1(this, 1440);
    setWindowTitle(QStringLiteral("Auto Detect Hardware"));
    // No close box: only Cancel (or Esc) ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    auto *lay = new QHBoxLayout(this);
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    Command1->setFont(f);
    Command1->setDefault(true);
    lay->addStretch(1);
    lay->addWidget(Command1);
    lay->addStretch(1);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    resize(Twips::ToPx(5505), Twips::ToPx(1155));
    // Comes after the resize, because the centring works from the width and height just set.
    Form_Load();
}

void frmAutoDetect::Form_Load()
{
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    // With no translator the English captions stay.
    if (gForeignMesg)
        gForeignMesg->LoadFormData(this);
}

void frmAutoDetect::Command1_Click()
{
    gAutoDetectCancel = true;
    // Hidden, not deleted: DetectHost still holds the window and deletes it when the command ends.
    hide();
}
