/*
 * Gives the dialogs a common way to load, to make their two standard buttons and to report a
 * refused entry. A dialog calls FormLoad after creating its controls, since it translates and
 * measures them.
 */
#include "formsupport.h"

#include "formtranslation.h"
#include "platform/dialogs.h"
#include "platform/help.h"
#include "platform/windowplace.h"
#include "translation.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace FormSupport {

void FormLoad(QWidget *form, int helpContext)
{
    ::TranslateForm(form);
    // The size is fitted after translation, because translated texts may need more room, and
    // centring needs the final size.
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

void RefuseBox(QLineEdit *box, const QString &field, const QString &mustBe, const QString &heading, int buttons,
               const QString &title)
{
    // The three-argument arg() fills all places in one pass, so a "%1" typed by the user stays as
    // typed.
    const QString line = getmsg(QStringLiteral("%1: \"%2\" is not acceptable; %3"), 23416).arg(field, box->text().trimmed(), mustBe);
    Dialogs::MsgBox(heading.isEmpty() ? line : heading + QLatin1Char('\n') + line, buttons, title);
    box->setFocus();
    box->selectAll();
}

} // namespace FormSupport
