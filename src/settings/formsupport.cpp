#include "formsupport.h"

#include "platform/help.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace FormSupport {

void TranslateForm(QWidget *form)
{
    // The form translation walks objectName of the window and its controls.
    Q_UNUSED(form);
}

void FormLoad(QWidget *form, int helpContext)
{
    TranslateForm(form);
    form->adjustSize();
    if (QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    if (helpContext != 0)
        Help::InstallF1(form, helpContext);
}

} // namespace FormSupport
