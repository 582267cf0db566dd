#pragma once
// The OPC DA automation objects as the program sees them: server, group collection, group, item
// collection, item and browser. Arrays are 1-based, calls on several items give one code per item
// (0 = OK), a failed call raises its status code (vb::VbError, number = the signed HRESULT), a call
// on an object that is not there raises 91. Events are Qt signals delivered on the UI thread.
//
// The objects talk to a server through the backend interfaces below. Backends come from one
// factory keyed by Prog ID and node; the simulated servers (opcsim.h) are the one backend here.
// A group maps onto a subscription, so a later backend for another protocol fits the same seam.

#include "platform/vbarray.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>

namespace OpcDa {

// Status codes the layer and the servers answer with.
inline constexpr qint32 S_OK = 0;
inline constexpr qint32 E_FAIL = qint32(0x80004005u);
inline constexpr qint32 E_INVALIDARG = qint32(0x80070057u);
inline constexpr qint32 REGDB_E_CLASSNOTREG = qint32(0x80040154u);
inline constexpr qint32 RPC_S_SERVER_UNAVAILABLE = qint32(0x800706BAu);
inline constexpr qint32 RPC_E_DISCONNECTED = qint32(0x80010108u);
inline constexpr qint32 OPC_E_INVALIDHANDLE = qint32(0xC0040001u);
inline constexpr qint32 OPC_E_BADTYPE = qint32(0xC0040004u);
inline constexpr qint32 OPC_E_BADRIGHTS = qint32(0xC0040006u);
inline constexpr qint32 OPC_E_UNKNOWNITEMID = qint32(0xC0040007u);
inline constexpr qint32 OPC_E_INVALIDITEMID = qint32(0xC0040008u);
inline constexpr qint32 OPC_E_DUPLICATENAME = qint32(0xC004000Cu);
inline constexpr qint32 ErrObjectNotSet = 91;

// Qualities.
inline constexpr qint32 QualityBad = 0;
inline constexpr qint32 QualityUncertain = 64;
inline constexpr qint32 QualityGood = 192;

// Variant type codes of requested and canonical data types.
enum DataType : qint16 {
    VtNative = 0, VtI2 = 2, VtI4 = 3, VtR4 = 4, VtR8 = 5, VtDate = 7, VtBstr = 8, VtBool = 11, VtUi1 = 17,
    VtArray = 8192,
};

// Raises a failed call's status code.
[[noreturn]] void Fail(qint32 code, const QString &what = QString());

// --- Backend seam ---------------------------------------------------------------------------

struct ServerStatus {
    double startTime = 0, currentTime = 0, lastUpdateTime = 0;
    qint16 majorVersion = 0, minorVersion = 0, buildNumber = 0;
    QString vendorInfo;
    qint32 serverState = 1;
};

struct ItemReading {
    QVariant value;
    qint32 quality = QualityBad;
    double timeStamp = 0;
};

// One group (a subscription) on a connected server. Members raise on failure.
class GroupBackend : public QObject {
    Q_OBJECT
public:
    virtual QString name() const = 0;
    virtual bool isActive() const = 0;
    virtual void setActive(bool active) = 0;
    virtual qint32 updateRate() const = 0;
    virtual void setUpdateRate(qint32 ms) = 0;
    virtual float deadBand() const = 0;
    virtual void setDeadBand(float percent) = 0;
    virtual bool isSubscribed() const = 0;
    virtual void setSubscribed(bool on) = 0;
    // Per-item codes (0 = added); serverHandle is set when added.
    virtual qint32 addItem(const QString &itemId, qint32 clientHandle, qint16 requestedType, bool active, qint32 &serverHandle) = 0;
    virtual qint32 removeItem(qint32 serverHandle) = 0;
    virtual qint32 validateItem(const QString &itemId, qint16 requestedType) = 0;
    // Item properties by server handle; an unknown handle raises OPC_E_INVALIDHANDLE.
    virtual ItemReading read(qint32 serverHandle) const = 0;
    virtual qint16 requestedType(qint32 serverHandle) const = 0;
    virtual qint16 canonicalType(qint32 serverHandle) const = 0;
    virtual bool isItemActive(qint32 serverHandle) const = 0;
    virtual void setItemActive(qint32 serverHandle, bool active) = 0;
    // Starts a write; the per-item code says whether it was taken. The outcome comes with
    // asyncWriteComplete.
    virtual qint32 write(qint32 transactionId, qint32 serverHandle, const QVariant &value) = 0;

signals:
    void dataChange(qint32 transactionId, const QVector<qint32> &clientHandles, const QVector<ItemReading> &readings);
    void asyncWriteComplete(qint32 transactionId, const QVector<qint32> &clientHandles, const QVector<qint32> &errors);
};

// Walks one server's address space.
class BrowserBackend {
public:
    virtual ~BrowserBackend() = default;
    virtual qint32 organization() const = 0; // 1 hierarchical, 2 flat
    virtual void moveToRoot() = 0;
    virtual void moveDown(const QString &branch) = 0;
    virtual void moveUp() = 0;
    virtual QStringList branches(const QString &filter) const = 0;
    virtual QStringList leaves(const QString &filter, qint16 dataType, qint32 access, bool flat) const = 0;
    virtual QString itemId(const QString &leaf) const = 0;
    // Lets a server fail a listed member ("Count", "Item" ...) as it wishes.
    virtual void check(const QString &member) const { Q_UNUSED(member); }
};

// One connection to one server.
class ServerBackend : public QObject {
    Q_OBJECT
public:
    virtual ServerStatus status() const = 0;
    virtual std::unique_ptr<GroupBackend> addGroup(const QString &name, bool active, qint32 updateRate, float deadBand) = 0;
    // None when the server offers no browser.
    virtual std::unique_ptr<BrowserBackend> createBrowser() = 0;
    virtual void disconnect() = 0;
    // Lets a server fail a status member ("VendorInfo" ...) as it wishes.
    virtual void check(const QString &member) const { Q_UNUSED(member); }
signals:
    void shutDown(const QString &reason);
};

class ServerFactory {
public:
    virtual ~ServerFactory() = default;
    // An omitted node (nullopt) is this computer; "" is passed on as given.
    virtual QStringList serverIds(const std::optional<QString> &node) = 0;
    virtual std::unique_ptr<ServerBackend> connect(const QString &progId, const std::optional<QString> &node) = 0;
};

// The factory servers come from; without one every connection fails with REGDB_E_CLASSNOTREG.
void InstallFactory(std::shared_ptr<ServerFactory> factory);
void ResetFactory();
ServerFactory *Factory();

// --- Automation objects ---------------------------------------------------------------------

class OPCItem {
public:
    OPCItem(GroupBackend *group, qint32 serverHandle);
    qint32 ServerHandle() const;
    QVariant Value() const;
    qint32 Quality() const;
    double TimeStamp() const;
    qint16 RequestedDataType() const;
    qint16 CanonicalDataType() const;
    bool IsActive() const;
    void setIsActive(bool active);

private:
    GroupBackend *group() const;
    QPointer<GroupBackend> m_group;
    qint32 m_serverHandle;
};

class OPCItems {
public:
    explicit OPCItems(GroupBackend *group) : m_group(group) {}
    qint16 DefaultRequestedDataType = 0;
    bool DefaultIsActive = true;
    int Count() const { return int(m_items.size()); }
    // None when the server refuses the item.
    std::shared_ptr<OPCItem> AddItem(const QString &itemId, qint32 clientHandle);
    void AddItems(int count, const vb::VbArray<QString> &itemIds, const vb::VbArray<qint32> &clientHandles,
                  vb::VbArray<qint32> &serverHandles, vb::VbArray<qint32> &errors);
    void Remove(int count, const vb::VbArray<qint32> &serverHandles, vb::VbArray<qint32> &errors);
    void Validate(int count, const vb::VbArray<QString> &itemIds, vb::VbArray<qint32> &errors,
                  const vb::VbArray<qint16> &requestedDataTypes);

private:
    GroupBackend *group() const;
    QPointer<GroupBackend> m_group;
    std::vector<std::shared_ptr<OPCItem>> m_items;
};

class OPCGroup : public QObject {
    Q_OBJECT
public:
    explicit OPCGroup(std::unique_ptr<GroupBackend> backend);
    ~OPCGroup() override;
    QString Name() const;
    bool IsActive() const;
    void setIsActive(bool v);
    qint32 UpdateRate() const;
    void setUpdateRate(qint32 v);
    float DeadBand() const;
    void setDeadBand(float v);
    bool IsSubscribed() const;
    void setIsSubscribed(bool v);
    OPCItems &items();
    void AsyncWrite(int count, const vb::VbArray<qint32> &serverHandles, const vb::VbArray<QVariant> &values,
                    vb::VbArray<qint32> &errors, qint32 transactionId, qint32 &cancelId);

signals:
    void DataChange(qint32 TransactionID, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                    const vb::VbArray<QVariant> &ItemValues, const vb::VbArray<qint32> &Qualities,
                    const vb::VbArray<double> &TimeStamps);
    void AsyncWriteComplete(qint32 TransactionID, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                            const vb::VbArray<qint32> &Errors);

private:
    GroupBackend *backend() const;
    std::unique_ptr<GroupBackend> m_backend;
    OPCItems m_items;
};

class OPCGroups {
public:
    bool DefaultGroupIsActive = true;
    qint32 DefaultGroupUpdateRate = 1000;
    float DefaultGroupDeadband = 0;
    int Count() const { return int(m_groups.size()); }
    std::shared_ptr<OPCGroup> Add(const QString &name = QString());
    void Remove(const QString &name);
    void RemoveAll();

private:
    friend class OPCServer;
    QPointer<ServerBackend> m_server;
    std::vector<std::shared_ptr<OPCGroup>> m_groups;
};

class OPCBrowser {
public:
    explicit OPCBrowser(std::unique_ptr<BrowserBackend> backend) : m_backend(std::move(backend)) {}
    qint32 Organization() const;
    QString Filter;
    qint16 DataType = 0;
    qint32 AccessRights = 0;
    void MoveToRoot();
    void MoveDown(const QString &branch);
    void MoveUp();
    void ShowBranches();
    void ShowLeafs(std::optional<bool> flat = std::nullopt);
    int Count() const;
    QString Item(int position) const;
    QString GetItemID(const QString &leaf) const;

private:
    std::unique_ptr<BrowserBackend> m_backend;
    QStringList m_list;
};

class OPCServer : public QObject {
    Q_OBJECT
public:
    OPCServer();
    ~OPCServer() override;
    // The Prog IDs registered on the node (omitted: this computer), from 1.
    vb::VbArray<QString> GetOPCServers(const std::optional<QString> &node = std::nullopt);
    void Connect(const QString &progId, const std::optional<QString> &node = std::nullopt);
    void Disconnect();
    bool isConnected() const { return m_backend != nullptr; }
    OPCGroups &groups();
    std::shared_ptr<OPCBrowser> CreateBrowser();
    double StartTime() const;
    double CurrentTime() const;
    double LastUpdateTime() const;
    qint16 MajorVersion() const;
    qint16 MinorVersion() const;
    qint16 BuildNumber() const;
    QString VendorInfo() const;
    qint32 ServerState() const;

signals:
    void ServerShutDown(const QString &reason);

private:
    ServerStatus status(const char *member) const;
    std::unique_ptr<ServerBackend> m_backend;
    OPCGroups m_groups;
};

// A value's text in a record field: numbers in plain decimal form with ".", Booleans 1 and 0,
// texts without the field delimiter, arrays and empty values as nothing.
QString ValueText(const QVariant &value, const QString &delimiter);

} // namespace OpcDa

Q_DECLARE_METATYPE(OpcDa::ItemReading)
