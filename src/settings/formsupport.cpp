#include "formsupport.h"

#include "formtranslation.h"
#include "platform/windowplace.h"
#include "platform/help.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace FormSupport {

void FormLoad(QWidget *form, int helpContext)
{
    ::TranslateForm(form);
    form->adjustSize();
    WindowPlace::CentreOnScreen(form);
    if (helpContext != 0)
        Help::InstallF1(form, helpContext);
}

QPushButton *DefaultButton(QWidget *form, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, form);
    button->setObjectName(name);
    button->setDefault(true);
    return button;
}

QPushButton *CancelButton(QWidget *form, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, form);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace FormSupport
