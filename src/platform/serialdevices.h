#pragma once
// The computer's serial devices as a user picks one: each with its lasting name, what it is and
// whether this user may open it. The list comes through hooks the program installs at start-up
// (the system's devices); without them it is empty.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace SerialDevices {

struct Device {
    QString path;         // "/dev/ttyUSB0"
    QString byId;         // its "/dev/serial/by-id/..." name, empty when it has none
    QString description;  // "FT232R USB UART"
    QString manufacturer; // "FTDI"
    QString serialNumber; // "A50285BI"
    bool mayOpen = true;  // this user may read and write it
    QString group;        // the group that owns the device

    // The name to keep as a port's device: the by-id name, which stays when the device is
    // plugged in again elsewhere, else the path.
    QString lastingName() const { return byId.isEmpty() ? path : byId; }
    // Whether `name` (a path or a by-id name) is this device.
    bool isNamed(const QString &name) const { return !name.isEmpty() && (name == path || name == byId); }
};

struct Hooks {
    std::function<std::vector<Device>()> list;
};
void Install(Hooks hooks);
void Reset();

// The devices the installed hooks give, in their order.
std::vector<Device> List();

// The system's serial devices (Qt's list of serial ports), with their by-id names and access.
std::vector<Device> SystemDevices();
// The links of a by-id folder ("/dev/serial/by-id") by the device each leads to: device path →
// link path. A link that leads nowhere is left out.
QHash<QString, QString> ByIdNames(const QString &folder);

// Whether this user may read and write `path` (checked with the effective ids, the device is not
// opened), and the group that owns it.
struct Access {
    bool mayOpen = false;
    QString group;
};
Access AccessOf(const QString &path);

// Why `path`, typed by the user as a port's device, cannot be one: not a full path, nothing
// there, or not a character device (a serial line, a USB adapter, a pty). Empty when it can; a
// link (a by-id name) counts as the device it leads to. In the user's language.
QString TypedDeviceProblem(const QString &path);

// One line for a list: "/dev/ttyUSB0 (FT232R USB UART, FTDI, A50285BI)"; a device the user may
// not open says so.
QString Describe(const Device &d);
// Why the user may not open these devices and what to do, one line per group that owns some of
// them, in the user's language; nothing for devices the user may open.
QStringList WhyNotOpen(const std::vector<Device> &devices);

// The lines the port check shows under its list of valid ports: each valid port's device, then
// the other serial devices of the computer, then why those the user may not open are closed.
// `ports` holds each valid port's number and device name.
QString PortsAndDevices(const std::vector<std::pair<int, QString>> &ports, const std::vector<Device> &devices);

} // namespace SerialDevices
