#include "help.h"

#include <QDesktopServices>
#include <QShortcut>
#include <QUrl>
#include <QWidget>

namespace Help {

void InstallF1(QWidget *window, int contextId)
{
    auto *sc = new QShortcut(QKeySequence(Qt::Key_F1), window);
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, window, [contextId] { ShowContext(gHelpFile, contextId); });
}

void InstallBrowser()
{
    Install({[](const QUrl &url) { return QDesktopServices::openUrl(url); }});
}

} // namespace Help
