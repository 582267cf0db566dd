/*
 * Forwards each data-link request to the matching hook in the installed set. Each call tests its
 * std::function first, because calling an empty one throws std::bad_function_call. An unset action
 * is skipped, while DataComOpen answers false and SerialPort null.
 */
#include "datalink.h"

#include "platform/hooks.h"

namespace DataLink {

namespace {
Hooks &installed() { return HookPoint::Installed<Hooks>(); }
} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void CloseDataCom()
{
    if (installed().closeDataCom)
        installed().closeDataCom();
}

void OpenDataCom()
{
    if (installed().openDataCom)
        installed().openDataCom();
}

bool DataComOpen() { return installed().dataComOpen && installed().dataComOpen(); }

void SetWatchdogEnabled(bool enabled)
{
    if (installed().setWatchdogEnabled)
        installed().setWatchdogEnabled(enabled);
}

void EnablePort()
{
    if (installed().enablePort)
        installed().enablePort();
}

MSComm *SerialPort() { return installed().serialPort ? installed().serialPort() : nullptr; }

void CheckSerialPort()
{
    if (installed().checkSerialPort)
        installed().checkSerialPort();
}

} // namespace DataLink
