#include "dialogsupport.h"

#include "platform/errortrap.h"

#include <QRadioButton>
#include <QScreen>
#include <QWidget>
#include <vector>

namespace DialogSupport {

void Choose(QRadioButton *button)
{
    if (!button->isChecked())
        button->click();
}

bool Trap(QWidget *window, const char *procedure, std::initializer_list<std::function<void()>> steps)
{
    window->unsetCursor();
    return ErrorTrap::Run(window->windowTitle(), QLatin1String(procedure), std::vector<ErrorTrap::Step>(steps));
}

} // namespace DialogSupport
