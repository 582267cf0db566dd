/*
 * Gives the dialogs a shared button row, error-trapped handlers, a wait cursor and the steps that
 * end a board session. Handlers are lists of small functions: NormalOnError and AppendLinkResume
 * change such a list before it is run, while Trap runs one as it stands.
 */
#include "dialogsupport.h"

#include "datalink.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>
#include <vector>

namespace DialogSupport {

QHBoxLayout *OkCancelRow(QWidget *window, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(QStringLiteral("O.K."), window);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("Command2"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// click() emits clicked, so the button's connected handler runs too; setChecked() would not do
// that.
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

void BusyPointer::Set(bool on)
{
    // Qt stacks override cursors, so each set needs exactly one restore.
    if (on == m_on)
        return;
    m_on = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// Wraps only the steps already in the list, so call it after adding them. The wrappers keep a
// pointer to this object, which must outlive them. The exception is passed on to whoever runs the
// steps.
void BusyPointer::NormalOnError(std::vector<std::function<void()>> &steps)
{
    for (auto &step : steps)
        step = [this, step] {
            try {
                step();
            } catch (...) {
                Set(false);
                throw;
            }
        };
}

void AppendLinkResume(std::vector<std::function<void()>> &steps, bool runEvents)
{
    steps.push_back([] {
        MSComm *port = DataLink::SerialPort();
        if (port && port->PortOpen())
            port->setPortOpen(false);
    });
    steps.push_back([] { DataLink::SetWatchdogEnabled(true); });
    if (runEvents)
        steps.push_back([] { QCoreApplication::processEvents(); });
    steps.push_back([] { DataLink::OpenDataCom(); });
}

} // namespace DialogSupport
