#include "help.h"

#include "dialogs.h"
#include "messages.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString gAppPath;
QString gHelpFile;

namespace Help {

bool ShowContext(const QString &helpFile, int contextId)
{
    if (helpFile.isEmpty() || !QFileInfo(helpFile).isFile()) {
        Dialogs::MsgBox(Messages::text(QStringLiteral("The help file was not found:"), 20001) + QLatin1Char('\n') + helpFile,
                        Dialogs::vbInformation);
        return false;
    }
    struct Viewer {
        const char *program;
        bool takesContext;
    };
    // Viewers that can open a compiled help file; the first one found is used.
    static const Viewer viewers[] = {{"xchm", true}, {"kchmviewer", false}, {"okular", false}};
    for (const Viewer &v : viewers) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(v.program));
        if (exe.isEmpty())
            continue;
        QStringList args;
        if (v.takesContext)
            args << QStringLiteral("-c") << QString::number(contextId);
        args << helpFile;
        if (QProcess::startDetached(exe, args))
            return true;
    }
    Dialogs::MsgBox(Messages::text(QStringLiteral("No program to show the help file is installed (xchm or kchmviewer)."), 20002),
                    Dialogs::vbInformation);
    return false;
}

} // namespace Help
