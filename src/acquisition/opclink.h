#pragma once
// The OPC acquisition link as the reading side sees it. The OPC subsystem installs these at
// start-up; until it does, the link has no items.

#include <QString>

#include <functional>

namespace OpcLink {

struct Hooks {
    // Loads the OPC configuration and connects one item per configured item, in server, group,
    // item order; sets gNumberOfParameters to their count. Errors go to the caller.
    std::function<void()> connectAcquisition;
    // The number of items in the link (item k feeds measured parameter k).
    std::function<int()> itemCount;
    // The field text of item k (1-based): gDelimiter followed by its latest value.
    std::function<QString(int k)> itemText;
    // Closes every item of the link, each disconnecting from its server.
    std::function<void()> closeAcquisition;
};

// The installed hooks; members left empty do nothing (no items, empty texts).
void Install(Hooks hooks);
void Reset();

void ConnectAcquisition();
int ItemCount();
QString ItemText(int k);
void CloseAcquisition();

} // namespace OpcLink
