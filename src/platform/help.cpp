#include "help.h"

#include "dialogs.h"
#include "hooks.h"
#include "messages.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

QString gAppPath;
QString gHelpFile;
QString gManualFolder;

namespace Help {

namespace {

// The windows' context numbers and their pages.
struct ManualEntry {
    int context;
    const char *page;
};
constexpr ManualEntry kManualPages[] = {
    {0, "mainwindow.html"},     // the main window
    {1100, "index.html"},       // help contents
    {1410, "choose.html"},      // choosing parameters, file options
    {1420, "summary.html"},     // the summary report
    {1430, "connect.html"},     // the other sources: the OPC client
    {1440, "settings.html"},    // serial port, protocol and the parameter table
    {1450, "calibrate.html"},   // calibration, added parameters, formulas, survey, live data
    {1460, "record.html"},      // sending readings on: WITS out, the broker
    {1500, "graphs.html"},      // graph windows and their properties
    {1510, "alarms.html"},      // the alarms window and the alarm log
    {1600, "printing.html"},    // printing graphs
    {1800, "csv.html"},         // CSV import and export
};

// Starts a viewer of the compiled help file; false when none is installed.
bool startViewer(const QString &helpFile, int contextId)
{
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
    return false;
}

} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

QString ManualPage(int contextId)
{
    for (const ManualEntry &e : kManualPages)
        if (e.context == contextId)
            return QString::fromLatin1(e.page);
    return QStringLiteral("index.html");
}

QString ManualFile(const QString &folder, int contextId, const QString &language)
{
    if (folder.isEmpty())
        return QString();
    const QString sub = language == QLatin1String("Russian") ? QStringLiteral("ru") : QStringLiteral("en");
    const QFileInfo page(folder + QLatin1Char('/') + sub + QLatin1Char('/') + ManualPage(contextId));
    return page.isFile() ? page.absoluteFilePath() : QString();
}

bool ShowContext(const QString &helpFile, int contextId)
{
    // A help file put beside the program still comes first.
    const bool haveFile = !helpFile.isEmpty() && QFileInfo(helpFile).isFile();
    if (haveFile && startViewer(helpFile, contextId))
        return true;
    const QString page = ManualFile(gManualFolder, contextId, Messages::language());
    if (!page.isEmpty()) {
        const Hooks &h = HookPoint::Installed<Hooks>();
        if (h.openUrl && h.openUrl(QUrl::fromLocalFile(page)))
            return true;
        QString text = Messages::text(QStringLiteral("No web browser could be started to show the manual page:"), 28510) + QLatin1Char('\n') + page;
        // The desktop opens pages through xdg-open: without it no browser is ever asked.
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            text += QStringLiteral("\n\n") +
                    Messages::text(QStringLiteral("The program that opens pages in the desktop's browser, xdg-open (package xdg-utils), is not installed."), 32901);
        Dialogs::MsgBox(text, Dialogs::vbInformation);
        return false;
    }
    if (haveFile) {
        Dialogs::MsgBox(Messages::text(QStringLiteral("No program to show the help file is installed (xchm or kchmviewer)."), 20002),
                        Dialogs::vbInformation);
        return false;
    }
    Dialogs::MsgBox(Messages::text(QStringLiteral("The help file was not found:"), 20001) + QLatin1Char('\n') + helpFile,
                    Dialogs::vbInformation);
    return false;
}

} // namespace Help
