#pragma once
// Simulated OPC servers: the only servers the program reaches. A network of nodes ("" is this
// computer) holds servers by Prog ID, each with an address space (hierarchical: item IDs split on
// "."; flat; or none to browse), value generators, data types and access rights per item, and
// faults to inject. Values and time stamps come from the program's clock (Clock::Now), so a test
// that fixes the clock and calls scanAll() sees exact data changes.
//
// The program reads the servers from "opcservers.json" in the settings folder; without that file
// it offers the built-in set of DefaultConfig().

#include "opcda.h"

#include <QList>
#include <QStringList>

#include <map>
#include <memory>

namespace OpcSim {

struct ItemConfig {
    QString id;                        // full item ID; "." separates branches
    qint16 type = OpcDa::VtR8;         // canonical type (arrays add 8192)
    qint32 access = 3;                 // 1 read, 2 write, 3 read and write
    QString generator = QStringLiteral("const"); // const, ramp, sine, square
    double a = 0, b = 0, c = 60;       // const a; ramp a + b*s; sine a + b*sin(2πs/c); square a/b, period c
    double low = 0, high = 100;        // range the dead band is a percentage of
    qint32 quality = OpcDa::QualityGood;
    QString text;                      // value of a text item
};

struct ServerConfig {
    QString progId;
    QString node;                      // "" for this computer
    qint32 organization = 1;           // 1 hierarchical, 2 flat, 0 no browser
    QString vendor = QStringLiteral("KORA simulated OPC server");
    qint16 majorVersion = 2, minorVersion = 0, buildNumber = 1;
    qint32 state = 1;                  // 1 running .. 6 disconnected
    qint32 connectError = 0;           // a connection fails with this code
    qint32 refuseRateBelow = 0;        // an update rate below this is refused (E_INVALIDARG)
    QStringList failMembers;           // members that fail with E_FAIL ("VendorInfo", "Count", ...)
    QList<ItemConfig> items;
};

struct Config {
    QList<ServerConfig> servers;
    QStringList nodes;                 // remote nodes that answer (servers name theirs too)
};

Config DefaultConfig();
// Reads a configuration from JSON; raises 13 with a description when it can't.
Config ParseConfig(const QByteArray &json);
QString ConfigFile();
// The file's configuration, or the built-in one when there is no file.
Config LoadConfig();

struct ConnectRecord {
    QString progId;
    std::optional<QString> node;
};

struct ServerState;

class SimNetwork : public OpcDa::ServerFactory {
public:
    explicit SimNetwork(Config config);
    ~SimNetwork() override;

    QStringList serverIds(const std::optional<QString> &node) override;
    std::unique_ptr<OpcDa::ServerBackend> connect(const QString &progId, const std::optional<QString> &node) override;

    // Knobs for tests and the benchmark.
    ServerConfig &server(const QString &progId, const QString &node = QString());
    void setValue(const QString &progId, const QString &itemId, const QVariant &value); // fixed value
    void setQuality(const QString &progId, const QString &itemId, qint32 quality);
    void shutdown(const QString &progId, const QString &reason);
    // A server that shut down runs again: its groups report every item afresh.
    void restart(const QString &progId);
    void scanAll();
    // Stops the groups' own timers, so only scanAll() reports changes.
    void setManualScan(bool manual);
    const QList<ConnectRecord> &connects() const { return m_connects; }
    int liveConnections() const;
    int liveGroups() const;
    // Every update rate a group was asked for, in order.
    const QList<qint32> &rateRequests() const;
    const QList<float> &deadBandRequests() const;

private:
    std::shared_ptr<ServerState> state(const QString &progId, const std::optional<QString> &node, bool mustExist);
    Config m_config;
    std::map<QString, std::shared_ptr<ServerState>> m_states;
    QList<ConnectRecord> m_connects;
    std::shared_ptr<struct NetworkShared> m_shared;
};

} // namespace OpcSim
