#pragma once
// The stored OPC configuration (servers, their groups, the item IDs of each group) and the
// acquisition link that turns every configured item into one measured parameter.

#include "opcda.h"
#include "platform/vbarray.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct OPCGroupSettings {
    QString GroupName;
    qint32 GroupUpdateRate = 0;
    float GroupDeadBand = 0;
    vb::VbArray<QString> ItemNames{1, 0};
    bool ItemsRestored = false; // never stored
};

struct OPCServerSettings {
    QString ServerName;
    QString ServerNode;
    vb::VbArray<OPCGroupSettings> Groups{1, 0};
};

// One hidden item of the acquisition link: its own connection, group and one item.
class frmRealTimeOPC : public QObject {
    Q_OBJECT
public:
    frmRealTimeOPC();
    ~frmRealTimeOPC() override;

    // The field of the item's latest value: the delimiter, then the value's text. It starts as
    // the delimiter alone, so an item that has not reported keeps its place in the record.
    QString strOPCdata;

    void connectOPC(std::int16_t ServerID, std::int16_t GroupID, std::int16_t ItemID);
    void ConnectedGroup_DataChange(qint32 TransactionID, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                                   const vb::VbArray<QVariant> &ItemValues, const vb::VbArray<qint32> &Qualities,
                                   const vb::VbArray<double> &TimeStamps);
    void Remove_Items();
    void Remove_Group();
    void Disconnect_Server();
    // The server said it is going away: the field goes empty, as for an item that has not
    // reported, until the server sends values again.
    void ConnectedOPCServer_ServerShutDown(const QString &reason);
    // Closing the window: the three steps above in order.
    void Unload();
    bool isConnected() const { return ConnectedOPCServer && ConnectedOPCServer->isConnected(); }

private:
    QString mServerName; // "Prog ID" or "Prog ID on node", for what the link says
    bool mServerDown = false;
    std::unique_ptr<OpcDa::OPCServer> ConnectedOPCServer;
    std::shared_ptr<OpcDa::OPCGroup> ConnectedGroup;
    OpcDa::OPCGroups *mGroups = nullptr;
    OpcDa::OPCItems *mItems = nullptr;
    qint32 mItemCount = 0;
    vb::VbArray<QString> mItemIDs;
    vb::VbArray<qint32> mClientHandles;
    vb::VbArray<qint32> mServerHandles;
    vb::VbArray<qint32> mAddErrors;
};

// The whole configuration, servers from 1.
extern vb::VbArray<OPCServerSettings> gOPCSettings;
// The link's item windows, from 1, in server, group, item order.
extern vb::VbArray<std::shared_ptr<frmRealTimeOPC>> gOPCItemForms;
extern bool gOPCLinkActive;

namespace KORAOPCModule {

inline constexpr int kMaxLinkedItems = 64;

void LoadOPCSettings();
void SaveOPCSettings();
// True once the configuration has been sized with at least one server.
bool HasOPCSettings();
// The configured items counted over servers and groups.
int ConfiguredItemCount();

// Loads the configuration and connects one item window per configured item (the first 64).
// Parameter k follows its item: one that an item fed before keeps its definition, one an item
// feeds anew is named after the item.
void ConnectOPCAcquisition();
// What the "Tag" column and the link call an item: server\group\item.
QString ItemTag(const QString &server, const QString &group, const QString &item);
// The parameters are another source's (the input has just become the OPC server): the next link
// names every item's parameter afresh.
void ForgetLinkedItems();
// The link built from the configuration in memory would feed the parameters from other items
// (or another number of them) than the link built last.
bool LinkedItemsChange();
// Closes every item window of the link, first to last.
void CloseOPCAcquisition();

// What the link says of its servers (a line of text for the user); the program installs it.
struct Hooks {
    std::function<void(const QString &text)> notice;
};
void Install(Hooks hooks);
void Reset();
// Said once for a server however many of the link's items it serves: it shut down, and it
// sends values again.
void ServerShutDown(const QString &server, const QString &reason);
void ServerSendsAgain(const QString &server);

void resetGlobals();

} // namespace KORAOPCModule
