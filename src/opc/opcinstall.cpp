/*
 * Wires the OPC client into the program by handing callbacks to the acquisition link, the
 * parameter table and the client window. The callbacks read the global settings and item forms at
 * each call, so later configuration changes show without installing again. Install runs the other
 * three steps and then ties its own callbacks to the main form.
 */
#include "opcinstall.h"

#include "acquisition/opclink.h"
#include "frmmainopc.h"
#include "koraopcmodule.h"
#include "mainwindow/mainform.h"
#include "opcsim.h"
#include "parameters/tablecells.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "settings/translation.h"

#include <QLabel>

namespace OpcClient {

void InstallServers()
{
    OpcSim::Config cfg;
    try {
        cfg = OpcSim::LoadConfig();
    } catch (const vb::VbError &e) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The simulated OPC servers could not be read; the built-in servers are used: "), 21912) +
                            e.description(),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation);
        cfg = OpcSim::DefaultConfig();
    }
    OpcDa::InstallFactory(std::make_shared<OpcSim::SimNetwork>(cfg));
}

void InstallLink()
{
    OpcLink::Hooks h;
    h.connectAcquisition = [] { KORAOPCModule::ConnectOPCAcquisition(); };
    h.itemCount = [] { return std::max(0, gOPCItemForms.UBound()); };
    // A number without a form gives an empty text instead of an error.
    h.itemText = [](int k) {
        if (!gOPCItemForms.contains(k) || !gOPCItemForms[k])
            return QString();
        return gOPCItemForms[k]->strOPCdata;
    };
    h.closeAcquisition = [] { KORAOPCModule::CloseOPCAcquisition(); };
    OpcLink::Install(std::move(h));
}

// The parameter table's "Tag" column names the items in the order the link numbers them.
void InstallTags()
{
    ParameterTable::Hooks h;
    h.opcItemTags = [] {
        // Server, group, item order, each counted from 1: with groups of two and three items, the
        // second group's first tag is third in the list.
        QStringList tags;
        for (int s = 1; s <= gOPCSettings.UBound(); ++s) {
            const OPCServerSettings &server = gOPCSettings[s];
            for (int g = 1; g <= server.Groups.UBound(); ++g) {
                const OPCGroupSettings &group = server.Groups[g];
                for (int i = 1; i <= group.ItemNames.UBound(); ++i)
                    tags << KORAOPCModule::ItemTag(server.ServerName, group.GroupName, group.ItemNames[i]);
            }
        }
        return tags;
    };
    ParameterTable::Install(std::move(h));
}

void Install(MainForm &form)
{
    InstallServers();
    InstallLink();
    InstallTags();
    form.setCommand(QStringLiteral("frmMainOPC.Show"), [&form] { frmMainOPC::Show(&form); });
    frmMainOPC::setLinkBuilt([&form] { form.OpcLinkBuilt(); });
    frmMainOPC::setLinkChanging([&form](bool otherItems, int items) { form.OpcLinkChanging(otherItems, items); });
    // What the link says of its servers goes to the status bar; no box stops acquisition.
    KORAOPCModule::Install({[&form](const QString &text) {
        if (QLabel *panel = form.panel(1))
            panel->setText(text);
    }});
    // The callbacks above hold the form by reference, so they are cleared when it goes; a link
    // rebuilt later would otherwise call into a destroyed window.
    QObject::connect(&form, &QObject::destroyed, [] {
        frmMainOPC::setLinkBuilt(nullptr);
        frmMainOPC::setLinkChanging(nullptr);
        KORAOPCModule::Reset();
    });
}

} // namespace OpcClient
