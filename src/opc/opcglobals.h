#pragma once
// The OPC client window's state, kept for the whole process, and the subsystem's reset.

#include "opcwrappers.h"

#include <cstdint>
#include <memory>

// Running number of server keys; every connection attempt takes one.
extern std::int16_t gServerCounter;
// The window's connected servers by tree key, in the order they were added.
extern KeyedCollection<OPCServerClass> gOPCServers;
extern std::shared_ptr<OPCServerClass> gSelectedServer;
extern std::shared_ptr<OPCGroupClass> gSelectedGroup;
extern std::shared_ptr<OPCItemClass> gSelectedItem;

namespace Opc {
// Closes the link, forgets the configuration, the window's servers and the installed servers.
void resetGlobals();
} // namespace Opc
