#pragma once
// Serial port numbers (1, 2, ...) map to device paths through settings, so a user or a test can
// point a port at any tty: application "KORA2", section "SerialDevices", key "COM<n>",
// default "/dev/ttyS<n-1>".

#include <QString>

namespace SerialPaths {

QString DevicePath(int portNumber);
void SetDevicePath(int portNumber, const QString &path);

} // namespace SerialPaths
