#include "help.h"

#include <QShortcut>
#include <QWidget>

namespace Help {

void InstallF1(QWidget *window, int contextId)
{
    auto *sc = new QShortcut(QKeySequence(Qt::Key_F1), window);
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, window, [contextId] { ShowContext(gHelpFile, contextId); });
}

} // namespace Help
