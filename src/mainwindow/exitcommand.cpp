// The File menu's Exit: asked once, then the data link closes, the graph windows unload and the
// settings are saved before the program ends.

#include "mainform.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCoreApplication>

void MainForm::mnuFileExit_Click()
{
    mConfirmExit = false;
    mClosingSaveGivenUp = false;
    if (Dialogs::MsgBox(exitQuestion(), Dialogs::vbYesNo | Dialogs::vbQuestion, QStringLiteral("KORA")) != Dialogs::vbYes)
        return;
    bool saved = true;
    const bool done = ErrorTrap::Run(windowTitle(), QStringLiteral("mnuFileExit_Click"), {
        [&] {
            if (gProtocol != ProtocolName::NuvoHmi && gProtocol != ProtocolName::EzTrend && gProtocol != ProtocolName::OpcServer) {
                if (const auto close = m_commands.value(QStringLiteral("CloseTDataCom")))
                    close();
            }
        },
        [&] {
            setButtonPicture(QStringLiteral("connect"), 17);
            setButtonPicture(QStringLiteral("disconnect"), 18);
        },
        [&] { unloadGraphWindows(); },
        [&] { saved = saveSettingsClosing(QStringLiteral("mnuFileExit_Click"), [] { General::SaveSettings(); }); },
    });
    if (!done || !saved) {
        // Cancel leaves the command and the program goes on: a later closing says again what it
        // could not save.
        mClosingSaveGivenUp = false;
        return;
    }
    close();
    QCoreApplication::quit();
}
