// One source at a time: when the input protocol changes under the program (the OPC client makes
// the OPC server the input, the serial dialog leaves it), an acquisition connected to the old
// source stops, the old source's roads close as Disconnect closes the data link, and the
// parameter tables follow the OPC link's items before any reading is taken.

#include "mainform.h"

#include "acquisition/opclink.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/tdatacom.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "platform/messages.h"
#include "settings/translation.h"

bool MainForm::acquisitionConnected() const
{
    using namespace MainWindowState;
    return Is(ReadyToAcquire) || Is(AcquiringData) || Is(AcquiringPaused) || Is(CheckingHardware);
}

void MainForm::fillDisplayParameters()
{
    gDisplayParameterCount = std::int16_t(gNumberOfParameters + gNumberOfFormulae);
    for (int i = 1; i <= gNumberOfParameters; ++i)
        gDisplayParameters[i] = gParameters[i];
    for (int k = 1; k <= gNumberOfFormulae; ++k)
        gDisplayParameters[gNumberOfParameters + k] = gFormulaParameters[k];
}

void MainForm::leaveSource(const QString &previous)
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("leaveSource"), {
        // Its graphs, file and counts belong to the old source.
        [&] {
            if (acquisitionConnected())
                mnuAcquireStop_Click();
        },
        [&] { closeLink(); },
        [&] {
            Timer2->setEnabled(false);
            gUseDataCom = false;
        },
        [&] {
            Timer1->setEnabled(false);
            Timer4->setEnabled(false);
            Timer5->setEnabled(false);
            if (MSComm1->PortOpen())
                MSComm1->setPortOpen(false);
            closeSerialRoad();
        },
        [&] {
            if (previous != ProtocolName::OpcServer)
                return;
            Timer7->setEnabled(false);
            Timer8->setEnabled(false);
            OpcLink::CloseAcquisition();
        },
        [] { General::SetHardwareProfile(); },
        [&] { showBoardEntries(); },
        [&] { mTellOpcInput = gProtocol == ProtocolName::OpcServer; },
    });
}

void MainForm::OpcLinkChanging(bool otherItems, int items)
{
    // Graphs built for another number of items would take readings they have no place for; built
    // for other items, they would draw (and record) them under the old items' names.
    if (!acquisitionConnected() || (!otherItems && gDisplayParameterCount == items + gNumberOfFormulae))
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("OpcLinkChanging"), {
        [&] { mnuAcquireStop_Click(); },
        [&] {
            if (!mTellOpcInput) {
                const Messages::Numbered kNowHas{QStringLiteral("The OPC configuration now has %1 items, so the acquisition was "
                                                                "stopped. Connect and start to acquire from it."),
                                                 23301};
                Dialogs::MsgBox(Messages::counted(items,
                                                  {QStringLiteral("The OPC configuration now has %1 item, so the acquisition "
                                                                  "was stopped. Connect and start to acquire from it."),
                                                   25210},
                                                  kNowHas, kNowHas)
                                    .arg(items),
                                Dialogs::vbInformation);
            }
        },
    });
}

void MainForm::OpcLinkBuilt()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("OpcLinkBuilt"), {
        [&] { Timer8->setEnabled(true); },
        [&] {
            // A played file keeps its own counts until Stop, which then puts back the link's.
            if (mLiveCounts) {
                mLiveCounts = std::make_pair(gNumberOfParameters, std::int16_t(gNumberOfParameters + gNumberOfFormulae));
                gNumberOfParameters = gFileParameterCount;
                return;
            }
            if (!acquisitionConnected())
                fillDisplayParameters();
        },
        [&] {
            if (!mTellOpcInput)
                return;
            mTellOpcInput = false;
            // Without items, Connect and Start would acquire nothing: say what to do first.
            if (gNumberOfParameters == 0) {
                Dialogs::MsgBox(getmsg(QStringLiteral("The input is now the OPC server, and no OPC item is set up, so there is nothing "
                                                      "to acquire yet. Add its server, groups and items in Edit Settings, OPC Server, "
                                                      "and close that window to keep them; then connect and start."),
                                       25250),
                                Dialogs::vbInformation);
                return;
            }
            const Messages::Numbered many{QStringLiteral("The input is now the OPC server, with %1 configured items as its parameters. "
                                                         "The data link of the previous protocol is closed; connect and start to "
                                                         "acquire from the OPC server."),
                                          23300};
            Dialogs::MsgBox(Messages::counted(gNumberOfParameters,
                                              {QStringLiteral("The input is now the OPC server, with %1 configured item as its "
                                                              "parameter. The data link of the previous protocol is closed; connect "
                                                              "and start to acquire from the OPC server."),
                                               25209},
                                              many, many)
                                .arg(gNumberOfParameters),
                            Dialogs::vbInformation);
        },
    });
}
