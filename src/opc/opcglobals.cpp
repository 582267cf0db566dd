/*
 * Holds the client window's selection and servers; a reset drops the selected item before its
 * group and server, and the server factory last.
 */
#include "opcglobals.h"

#include "koraopcmodule.h"

std::int16_t gServerCounter = 0;
KeyedCollection<OPCServerClass> gOPCServers;
std::shared_ptr<OPCServerClass> gSelectedServer;
std::shared_ptr<OPCGroupClass> gSelectedGroup;
std::shared_ptr<OPCItemClass> gSelectedItem;

namespace Opc {

void resetGlobals()
{
    gSelectedItem.reset();
    gSelectedGroup.reset();
    gSelectedServer.reset();
    gOPCServers.Clear();
    gServerCounter = 0;
    KORAOPCModule::resetGlobals();
    OpcDa::ResetFactory();
}

} // namespace Opc
