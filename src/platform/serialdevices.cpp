/*
 * Turns the system's serial ports into Device records and those records into text for the user.
 * SystemDevices joins Qt's port list with the links from ByIdNames and the rights from AccessOf,
 * while List asks the installed hook instead. PortsAndDevices matches configured ports to such
 * records, writes each line through Describe and adds the advice of WhyNotOpen. Apart from the
 * hooks, nothing is remembered between calls.
 */
#include "serialdevices.h"

#include "hooks.h"
#include "messages.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SerialDevices {

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

std::vector<Device> List()
{
    const Hooks &h = HookPoint::Installed<Hooks>();
    // An empty std::function throws when called, so a missing hook is answered with an empty list.
    return h.list ? h.list() : std::vector<Device>();
}

Access AccessOf(const QString &path)
{
    Access a;
    const QByteArray name = QFile::encodeName(path);
    // The effective ids decide, as they do for an open; nothing is opened, as an open can reset
    // a device.
    a.mayOpen = ::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) == 0;
    struct stat st {};
    // stat follows links, so a by-id name yields the group of the device behind it. If it fails,
    // the group stays empty, which WhyNotOpen treats as no known group.
    if (::stat(name.constData(), &st) == 0) {
        std::vector<char> buffer(4096);
        struct group g {};
        struct group *found = nullptr;
        // The call also returns 0 when no group has this id and then leaves found null, so both
        // are tested. The name points into buffer and is copied before that goes; without a name
        // the number stands for the group.
        if (::getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &found) == 0 && found)
            a.group = QString::fromLocal8Bit(found->gr_name);
        else
            a.group = QString::number(st.st_gid);
    }
    return a;
}

QString TypedDeviceProblem(const QString &path)
{
    // Tested first, because stat would look up a relative name from the program's working
    // directory.
    if (!QDir::isAbsolutePath(path))
        return Messages::text(QStringLiteral("\"%1\" is not the full path of a device. Type it as /dev/ttyUSB0 or /dev/pts/3."), 29501)
            .arg(path);
    struct stat st {};
    // A link that leads nowhere fails here too and is reported as no device.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Messages::text(QStringLiteral("There is no device %1."), 29502).arg(path);
    if (!S_ISCHR(st.st_mode))
        return Messages::text(QStringLiteral("%1 is not a serial device: only a character device, such as /dev/ttyUSB0 or /dev/pts/3, "
                                             "can be a port's device."),
                              29503)
            .arg(path);
    return {};
}

QHash<QString, QString> ByIdNames(const QString &folder)
{
    QHash<QString, QString> byId;
    const QDir ids(folder);
    // Device files count as system entries in Qt, so without QDir::System their links would be
    // missing. Sorting by name makes the result repeatable: when two links lead to one device,
    // insert replaces the first with the later name.
    for (const QFileInfo &link : ids.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // Empty when the target does not exist, which is how dead links are left out below.
        const QString device = link.canonicalFilePath();
        if (link.isSymLink() && !device.isEmpty())
            byId.insert(device, link.absoluteFilePath());
    }
    return byId;
}

std::vector<Device> SystemDevices()
{
    // The by-id names are links to the devices.
    const QHash<QString, QString> byId = ByIdNames(QStringLiteral("/dev/serial/by-id"));
    std::vector<Device> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        Device d;
        d.path = info.systemLocation();
        // Both sides use the canonical path, as the hash is keyed by it; a device without a link
        // gets an empty name.
        d.byId = byId.value(QFileInfo(d.path).canonicalFilePath());
        d.description = info.description();
        d.manufacturer = info.manufacturer();
        d.serialNumber = info.serialNumber();
        const Access a = AccessOf(d.path);
        d.mayOpen = a.mayOpen;
        d.group = a.group;
        devices.push_back(d);
    }
    return devices;
}

QString Describe(const Device &d)
{
    QStringList about;
    // Empty texts and repeats are dropped: "FTDI" as both description and manufacturer is shown
    // once.
    for (const QString &s : {d.description, d.manufacturer, d.serialNumber})
        if (!s.isEmpty() && !about.contains(s))
            about << s;
    QString line = d.path;
    if (!about.isEmpty())
        line += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!d.mayOpen)
        line += QStringLiteral(" - ") + Messages::text(QStringLiteral("may not be opened by you"), 28500);
    return line;
}

QStringList WhyNotOpen(const std::vector<Device> &devices)
{
    // Stays in the advice when the user's name cannot be found; a shell fills it in when the
    // command is run.
    QString user = QStringLiteral("$USER");
    std::vector<char> buffer(4096);
    struct passwd pw {};
    struct passwd *found = nullptr;
    // The effective user is asked for, to agree with the ids that AccessOf checks.
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        user = QString::fromLocal8Bit(found->pw_name);
    QStringList groups;
    QHash<QString, QStringList> paths;
    for (const Device &d : devices) {
        if (d.mayOpen)
            continue;
        // The list keeps groups in the order they first appear, which a QHash would not; the hash
        // only gathers the paths of each.
        if (!groups.contains(d.group))
            groups << d.group;
        paths[d.group] << d.path;
    }
    QStringList lines;
    for (const QString &g : groups) {
        const QString which = paths[g].join(QStringLiteral(", "));
        // A device of root's group or of no known group: joining a group would not help.
        if (g.isEmpty() || g == QLatin1String("root"))
            lines << Messages::text(QStringLiteral("You may not open %1. Ask the computer's administrator for access."), 28501).arg(which);
        else
            lines << Messages::text(QStringLiteral("You may not open %1: only members of the group \"%2\" may. Join the group "
                                                   "(sudo adduser %3 %2), then log out and in again."),
                                    28502)
                         .arg(which, g, user);
    }
    return lines;
}

QString PortsAndDevices(const std::vector<std::pair<int, QString>> &ports, const std::vector<Device> &devices)
{
    QStringList lines;
    std::vector<bool> shown(devices.size(), false);
    for (const auto &[number, name] : ports) {
        QString line = Messages::text(QStringLiteral(" Com"), 393) + QString::number(number) + QStringLiteral(" = ");
        // The stored name may be the path or the by-id name; either finds the device.
        auto it = std::find_if(devices.begin(), devices.end(), [&](const Device &d) { return d.isNamed(name); });
        if (it == devices.end()) {
            // A port whose device is not in the list, perhaps unplugged, still shows its stored
            // name.
            line += name;
        } else {
            line += Describe(*it);
            // Describe begins with the path, so the stored name is added only when it differs, as
            // a by-id name does.
            if (name != it->path)
                line += QStringLiteral(", ") + Messages::text(QStringLiteral("kept as"), 28506) + QLatin1Char(' ') + name;
            // Keeps the device out of the others below. The mark does not stop a second port that
            // names the same device from showing it as well.
            shown[std::size_t(it - devices.begin())] = true;
        }
        lines << line;
    }
    std::vector<Device> others;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (!shown[i])
            others.push_back(devices[i]);
    if (!lines.isEmpty())
        lines << QString();
    // With no ports, lines is still empty here, so the message stands alone.
    if (others.empty() && ports.empty()) {
        lines << Messages::text(QStringLiteral("No serial device was found on this computer."), 28503);
        return lines.join(QLatin1Char('\n'));
    }
    if (!others.empty()) {
        lines << (ports.empty() ? Messages::text(QStringLiteral("Serial devices of this computer:"), 28504)
                                : Messages::text(QStringLiteral("Other serial devices of this computer:"), 28505));
        for (const Device &d : others)
            lines << Describe(d);
        const QStringList why = WhyNotOpen(others);
        if (!why.isEmpty())
            lines << QString() << why;
    }
    // When ports are listed but no other devices follow, the separating blank line is last and is
    // taken off.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

} // namespace SerialDevices
