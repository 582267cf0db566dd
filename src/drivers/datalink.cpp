#include "datalink.h"

namespace DataLink {

namespace {
Hooks &installed()
{
    static Hooks hooks;
    return hooks;
}
} // namespace

void Install(Hooks hooks) { installed() = std::move(hooks); }
void Reset() { installed() = Hooks(); }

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
