/*
 * Declares a tree of wrappers: a server holds its groups and a group holds its items, each in a
 * KeyedCollection, while a browser stands apart and is handed to the caller. Each wrapper pairs an
 * automation object with the names, keys and numbers the window knows it by. Methods that return
 * bool give results through reference parameters, which keep their old contents when the call
 * fails. A server must be connected before groups are added. Values flow the other way, from the
 * group's signals into the items.
 */
#pragma once
// The OPC client window's way to servers: wrappers over the automation objects that catch every
// failed call, report it in the "OPC Function error" box and return a failure result.

#include "opcda.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// An ordered keyed collection: insertion order, positions from 1, lookup and removal by key or
// position. A key or position that is not there raises 5.
template <class T>
class KeyedCollection {
public:
    int Count() const { return int(m_entries.size()); }
    bool contains(const QString &key) const { return find(key) >= 0; }
    // Returns a shared pointer, so the item outlives its removal from the collection for as long
    // as the caller holds it.
    std::shared_ptr<T> Item(const QString &key) const
    {
        const int i = find(key);
        if (i < 0)
            raiseMissing();
        return m_entries[std::size_t(i)].second;
    }
    // An int selects by position and a QString by key, so a number has to go through NumberText to
    // serve as a key.
    std::shared_ptr<T> Item(int position) const
    {
        if (position < 1 || position > Count())
            raiseMissing();
        return m_entries[std::size_t(position - 1)].second;
    }
    QString Key(int position) const
    {
        if (position < 1 || position > Count())
            raiseMissing();
        return m_entries[std::size_t(position - 1)].first;
    }
    // The key is tested before anything is stored, so a duplicate raises 457 and leaves the
    // collection unchanged.
    void Add(std::shared_ptr<T> item, const QString &key)
    {
        if (contains(key))
            raiseDuplicate();
        m_entries.emplace_back(key, std::move(item));
    }
    void Remove(const QString &key)
    {
        const int i = find(key);
        if (i < 0)
            raiseMissing();
        m_entries.erase(m_entries.begin() + i);
    }
    // Later entries move up by one: after removing position 1 of 3, the former second is at 1.
    // Loops that remove by position should run from the end.
    void Remove(int position)
    {
        if (position < 1 || position > Count())
            raiseMissing();
        m_entries.erase(m_entries.begin() + (position - 1));
    }
    void Clear() { m_entries.clear(); }

private:
    // Searches from the front and compares exactly, including case and blanks: "3" does not find "
    // 3". Gives an index from 0, or -1 when there is none.
    int find(const QString &key) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key)
                return int(i);
        return -1;
    }
    // Defined below the class, where the OpcWrappers functions they call have been declared.
    [[noreturn]] static void raiseMissing();
    [[noreturn]] static void raiseDuplicate();
    std::vector<std::pair<QString, std::shared_ptr<T>>> m_entries;
};

namespace OpcWrappers {
// " 5", " 0", "-5".
QString NumberText(qint64 n);
// The report every wrapper shows for a failed call.
void DisplayOPC_COM_ErrorValue(const QString &OPC_Function, qint32 ErrorCode);
// The text without the box, for use where no dialog is wanted.
QString ErrorReportText(const QString &OPC_Function, qint32 ErrorCode);
[[noreturn]] void RaiseMissingKey();
[[noreturn]] void RaiseDuplicateKey();
} // namespace OpcWrappers

template <class T> void KeyedCollection<T>::raiseMissing() { OpcWrappers::RaiseMissingKey(); }
template <class T> void KeyedCollection<T>::raiseDuplicate() { OpcWrappers::RaiseDuplicateKey(); }

// One item of a group, with the last reported value, quality and time stamp. The getters with a
// Mode ask the automation item for 1 and give the stored data otherwise.
class OPCItemClass {
public:
    void SetOPCItem(std::shared_ptr<OpcDa::OPCItem> OPCItemObject, const QString &OPCItem_IDval, qint32 OPCItemIndex,
                    qint16 ItmDataType, const QString &theNode);
    void UpdateOPCItemData(const QVariant &ItmVal, qint32 ItmQuality, double ItmTime);
    QString GetItemID() const { return mItemID; }
    qint32 GetItemIndex() const { return mItemIndex; }
    QVariant GetItemValue(qint16 Mode);
    QString GetItemNode() const { return mNode; }
    QVariant GetItemQuality(qint16 Mode);
    // Changes the stored quality alone and sends nothing to the server; the group uses it to mark
    // a failed write.
    void SetItemQuality(qint32 Quality) { mQuality = Quality; }
    QVariant GetItemTimeStamp(qint16 Mode);
    QVariant GetItemDataType(qint16 Mode);
    QVariant GetItemCanonicalType();
    QVariant GetItemServerHandle();
    QVariant GetItemActiveState();
    void SetItemActiveState(bool ActiveState);
    void DisplayOPC_COM_ErrorValue(const QString &OPC_Function, qint32 ErrorCode);

private:
    // Empty until SetOPCItem has run; calls that need it then report an error.
    std::shared_ptr<OpcDa::OPCItem> mOPCItem;
    QString mItemID;
    // The client handle given to the server, and as text the key in the group's collection. All
    // three must stay equal, or data changes miss the item.
    qint32 mItemIndex = 0;
    qint16 mDataType = 0;
    QString mNode;
    QVariant mValue;
    qint32 mQuality = 0;
    double mTimeStamp = 0;
};

// Walks the address space of a server through one shared browser object. The position, filters and
// current list are kept by that object, so the order of calls matters: move and filter, then show
// branches or leafs, then read count and names.
class OPCBrowserClass {
public:
    void SetBrowserObject(std::shared_ptr<OpcDa::OPCBrowser> OPCBrowseObj) { mOPCBrowser = std::move(OPCBrowseObj); }
    bool GetBrowserOrganization(qint32 &Organization);
    bool MoveToRoot();
    bool MoveDown(const QString &Branch);
    bool MoveUp();
    qint32 GetItemCount();
    bool ShowBranches();
    bool ShowLeafs(std::optional<bool> Mode = std::nullopt);
    // ItemSpecifier goes to the browser as it is; ItemName is written on success only.
    bool GetItemName(QString &ItemName, int ItemSpecifier);
    bool SetFilter(const QString &Filter);
    bool SetDataTypeFilter(qint16 DataType);
    bool SetAccessFilter(qint32 Access);
    QString GetItemID(const QString &Leaf);
    void DisplayOPC_COM_ErrorValue(const QString &OPC_Function, qint32 ErrorCode);

private:
    OpcDa::OPCBrowser &browser();
    std::shared_ptr<OpcDa::OPCBrowser> mOPCBrowser;
};

// One group and its items. It is a QObject so that it can receive the group's signals, and Qt
// drops those connections when the wrapper is destroyed.
class OPCGroupClass : public QObject {
    Q_OBJECT
public:
    void SetOPCGroup(std::shared_ptr<OpcDa::OPCGroup> OPCGroupObject, const QString &GroupName, const QString &GroupKey,
                     qint16 GroupIndx, const QString &GroupNode);
    QString GetGroupName() const { return mGroupName; }
    QString GetGroupNode() const { return mGroupNode; }
    QString GetGroupKey() const { return mGroupKey; }
    qint16 GetGroupIndex() const { return mGroupIndex; }
    // A reference to the live collection. Removing an entry here does not remove the item at the
    // server; RemoveOPCItem does both.
    KeyedCollection<OPCItemClass> &GetOPCGroupItemsCollection() { return mItems; }
    bool SetGroupActiveState(qint16 ActiveState);
    bool GetGroupActiveState(bool &ActiveState);
    bool SetGroupDeadBand(float DeadBand);
    bool GetGroupDeadBand(float &DeadBand);
    bool SetGroupUpdateRate(qint32 UpdateRate);
    bool GetGroupUpdateRate(qint32 &UpdateRate);
    bool SetOPCItemsDefaultDataType(qint16 DataType);
    bool GetOPCItemsDefaultDataType(qint16 &DataType);
    bool SetOPCItemsDefaultActive(qint16 ActiveState);
    bool GetOPCItemsDefaultActive(bool &ActiveState);
    // ItemKey receives the key that RemoveOPCItem expects, such as "Item 3". The collection itself
    // uses " 3".
    bool AddOPCItem(const QString &OPCItemID, qint16 DataType, qint16 ActiveState, QString &ItemKey, const QString &theNode);
    bool RemoveOPCItem(const QString &ItemKey, qint32 &Error);
    bool ValidateOPCItem(const QString &OPCItemID, qint16 DataType, qint16 ActiveState, qint32 &Error);
    bool AsyncWriteOPCItem(OPCItemClass &ObjectToWrite, const QVariant &ValueToWrite);
    void DisplayOPC_COM_ErrorValue(const QString &OPC_Function, qint32 ErrorCode);

    void OPCGroupObj_DataChange(qint32 TransactionID, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                                const vb::VbArray<QVariant> &ItemValues, const vb::VbArray<qint32> &Qualities,
                                const vb::VbArray<double> &TimeStamps);
    void OPCGroupObj_AsyncWriteComplete(qint32 TransactionID, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                                        const vb::VbArray<qint32> &Errors);

private:
    OpcDa::OPCGroup &group();
    qint16 NextFreeItemIndex() const;
    std::shared_ptr<OpcDa::OPCGroup> OPCGroupObj;
    QString mGroupName, mGroupKey, mGroupNode;
    qint16 mGroupIndex = 0;
    // Keyed by the client handle as NumberText writes it.
    KeyedCollection<OPCItemClass> mItems;
};

// One server connection and the groups added through it. After construction it can list servers;
// the rest needs ConnectOPCServer first.
class OPCServerClass : public QObject {
    Q_OBJECT
public:
    OPCServerClass();
    ~OPCServerClass() override;
    // The Prog IDs, from 1; left as it was when the call fails.
    void GetOPCServerList(vb::VbArray<QString> &ServerList, const std::optional<QString> &NodeName = std::nullopt);
    bool ConnectOPCServer(const QString &ServerName, const QString &ServerKey, qint16 ServerIndex, const QString &NodeName);
    bool DisconnectOPCServer();
    QString GetOPCServerKey() const { return mServerKey; }
    KeyedCollection<OPCGroupClass> &GetOPCServerGroupCollection() { return mGroups; }
    qint16 GetOPCServerIndex() const { return mServerIndex; }
    // Gives the name passed to the last connection attempt and can't fail; the bool matches the
    // other getters.
    bool GetServerName(QString &ServerName) const
    {
        ServerName = mServerName;
        return true;
    }
    QString GetNodeName() const { return mNodeName; }
    bool GetStartTime(double &StartTime);
    bool GetCurrentTime(double &CurrentTime);
    bool GetLastUpdateTime(double &LastUpdateTime);
    bool GetMajorVersion(qint16 &MajorVersion);
    bool GetMinorVersion(qint16 &MinorVersion);
    bool GetBuildNumber(qint16 &BuildNumber);
    bool GetVendorInfo(QString &VendorInfo);
    bool GetServerState(qint32 &ServerState);
    bool GetServerBrowseObject(std::shared_ptr<OPCBrowserClass> &OPCBrowserObject);
    bool SetDefaultGroupIsActive(bool State);
    bool SetDefaultGroupUpdateRate(qint32 Rate);
    bool SetDefaultGroupDeadBand(float DeadBand);
    bool GetDefaultGroupIsActive(bool &State);
    bool GetDefaultGroupUpdateRate(qint32 &Rate);
    bool GetDefaultGroupDeadBand(float &DeadBand);
    // GroupName is both input and output: an empty one is replaced by the name the group got.
    // GroupKey is output and is what RemoveOPCGroup takes.
    bool AddOPCGroup(QString &GroupName, qint32 UpdateRate, float DeadBand, bool ActiveState, QString &GroupKey);
    bool RemoveOPCGroup(const QString &GroupKey);
    // Public because the free helper behind the status getters calls it from outside the class.
    void DisplayOPC_COM_ErrorValue(const QString &OPC_Function, qint32 ErrorCode);

signals:
    // Carries the key from ConnectOPCServer, so one receiver can tell several servers apart.
    void ServerShuttingDown(const QString &ServerKey);

private:
    OpcDa::OPCGroups &groups();
    qint16 NextFreeGroupIndex() const;
    std::unique_ptr<OpcDa::OPCServer> OPCServerObj;
    QString mServerName, mServerKey, mNodeName;
    qint16 mServerIndex = 0;
    // Points into OPCServerObj and is not owned; it must not be used once that object is gone.
    // Null until a connection succeeds.
    OpcDa::OPCGroups *mOPCGroups = nullptr;
    // Declared after OPCServerObj, so it is destroyed before it.
    KeyedCollection<OPCGroupClass> mGroups;
};
