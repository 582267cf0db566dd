/*
 * Keeps at most one external-data graph window and lets the main window drive it through named
 * commands and two callbacks. Opening unloads the held window first, then makes, shows and loads a
 * new one, and starts reading if asked. The shared guarded pointer turns null when the window is
 * deleted, so each use tests it first. The callbacks hold a reference to the main form, which must
 * outlive them.
 */
#include "extdatawindows.h"

#include "frmextgraphform.h"
#include "frmimprtlivedata.h"

#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/dialogs.h"
#include "settings/mainwindowlink.h"

#include <QPointer>

namespace ExternalData {

namespace {

// A window the user closed deletes itself, and the pointer forgets it: the next Start makes a new one.
QPointer<frmExtGraphForm> g_window;

void openWindow(MainForm &form, bool start)
{
    UnloadHeldWindow();
    if (!form.oExtImportData)
        return;
    auto *w = new frmExtGraphForm(*form.oExtImportData);
    g_window = w;
    if (!MainWindowLink::ShowChildWindow(w))
        w->show();
    w->Form_Load();
    // The pointer is tested again because the window may be gone once Form_Load returns.
    if (start && g_window)
        g_window->StartReading();
}

} // namespace

frmExtGraphForm *HeldWindow() { return g_window.data(); }

void UnloadHeldWindow()
{
    if (!g_window)
        return;
    frmExtGraphForm *w = g_window;
    // Forgotten before Form_Unload, so code that runs during the unload finds no held window and
    // cannot unload it twice.
    g_window = nullptr;
    w->Form_Unload();
    delete w;
}

void InstallCommands(MainForm &form)
{
    form.setCommand(WindowCommand::ImportLiveData, [&form] {
        if (!form.oExtImportData)
            return;
        frmImprtLiveData::WindowLink link;
        link.held = [] { return !g_window.isNull(); };
        link.reading = [] { return g_window && g_window->graph().reading(); };
        link.open = [&form](bool start) { openWindow(form, start); };
        link.unload = [] { UnloadHeldWindow(); };
        frmImprtLiveData dialog(*form.oExtImportData, link, &form);
        dialog.Form_Load();
        Dialogs::ShowModal(dialog);
    });
    form.setCommand(QStringLiteral("frmExtGraphForm.Load"), [&form] { openWindow(form, false); });
    form.setCommand(QStringLiteral("frmExtGraphForm.Unload"), [] { UnloadHeldWindow(); });
    form.setCommand(QStringLiteral("frmExtGraphForm.StartReading"), [&form] {
        if (!g_window)
            openWindow(form, false);
        // Still null when openWindow found no import settings; the command then does nothing.
        if (g_window)
            g_window->StartReading();
    });
    form.setCommand(QStringLiteral("frmExtGraphForm.StopReading"), [] {
        if (g_window)
            g_window->StopReading();
    });
    // The main window's supervision watches the table by its rows.
    form.externalTableLastRows = []() -> std::optional<double> {
        // StartReading sets this time too, so silence counts from the start until rows come.
        if (g_window && g_window->graph().reading())
            return g_window->graph().lastRowsAt();
        return std::nullopt;
    };
    form.externalTableSilent = [] {
        if (g_window)
            g_window->graph().ShowNoValues();
    };
}

} // namespace ExternalData
