/*
 * Turns failing calls on the OPC automation objects into a message box and a false or empty
 * result, mostly through Trap and the TRAP macro. An OPCServerClass has to connect first, which
 * gives it the groups object; AddOPCGroup then wraps a new group, and AddOPCItem of that group
 * wraps items. The number of an item is its client handle and its collection key at once, so
 * OPCGroupObj_DataChange can find the wrapper and store the reported value in it. Additions and
 * removals go to the server first and to the local collection after, so a refusal leaves the
 * collection as it was.
 */
#include "opcwrappers.h"

#include "platform/dialogs.h"
#include "platform/vb.h"
#include "settings/translation.h"

using OpcDa::Fail;

namespace OpcWrappers {

// The leading blank stands where a minus sign would. Collection keys are built with this function
// and RemoveOPCItem cuts item keys at the blank, so a change of format here breaks the lookups.
QString NumberText(qint64 n) { return (n >= 0 ? QStringLiteral(" ") : QString()) + QString::number(n); }

// Gives the code twice, signed and in hex. The cast to quint32 keeps a negative code at eight
// digits: -2147467259 reads "-2147467259" and "80004005".
QString ErrorReportText(const QString &OPC_Function, qint32 ErrorCode)
{
    return getmsg(QStringLiteral("The OPC function '"), 21900) + OPC_Function +
           getmsg(QStringLiteral("' has returned an error of "), 21901) + NumberText(ErrorCode) +
           getmsg(QStringLiteral(" or Hex 0x"), 21902) + QString::number(quint32(ErrorCode), 16).toUpper();
}

void DisplayOPC_COM_ErrorValue(const QString &OPC_Function, qint32 ErrorCode)
{
    Dialogs::MsgBox(ErrorReportText(OPC_Function, ErrorCode), Dialogs::vbOKOnly, getmsg(QStringLiteral("OPC Function error"), 21903));
}

void RaiseMissingKey() { vb::Raise(vb::ErrInvalidCall, vb::ErrorText(vb::ErrInvalidCall)); }
// 457 is the number Visual Basic uses for a duplicate collection key.
void RaiseDuplicateKey() { vb::Raise(457, QStringLiteral("This key is already associated with an element of this collection")); }

} // namespace OpcWrappers

namespace {

// Runs one automation call; a failure is reported under the report name and gives false.
template <class Report, class F>
bool Trap(Report &&report, const QString &name, F &&call)
{
    // The VbError handler stands first so that the error's own number reaches the report; any
    // other standard exception has no such number and counts as E_FAIL. The report runs before
    // false is returned, so callers need not report again.
    try {
        call();
        // True means that the call raised nothing. A plain return inside the call also ends up
        // here, so calls that can give up early keep a flag of their own, as AddOPCItem does with
        // added.
        return true;
    } catch (const vb::VbError &e) {
        report(name, e.number());
    } catch (const std::exception &) {
        report(name, OpcDa::E_FAIL);
    }
    return false;
}

} // namespace

// Works in member functions of classes that have DisplayOPC_COM_ErrorValue, because the report
// goes through this. The body is variadic since commas inside its braces would otherwise split it
// into several macro arguments. It captures by reference, so it can fill the locals and output
// parameters of the method around it.
#define TRAP(name, ...) Trap([this](const QString &f, qint32 c) { DisplayOPC_COM_ErrorValue(f, c); }, QStringLiteral(name), [&] __VA_ARGS__)

// --- OPCItemClass ---

void OPCItemClass::SetOPCItem(std::shared_ptr<OpcDa::OPCItem> OPCItemObject, const QString &OPCItem_IDval, qint32 OPCItemIndex,
                              qint16 ItmDataType, const QString &theNode)
{
    // The arguments describe the item as it was asked for; nothing is read from the server here.
    // The stored value, quality and time stamp keep their contents until UpdateOPCItemData runs.
    mOPCItem = std::move(OPCItemObject);
    mItemID = OPCItem_IDval;
    mItemIndex = OPCItemIndex;
    mDataType = ItmDataType;
    mNode = theNode;
}

// Called from OPCGroupObj_DataChange. The three values belong to one report and are replaced
// together, so the getters in a mode other than 1 give a matching set.
void OPCItemClass::UpdateOPCItemData(const QVariant &ItmVal, qint32 ItmQuality, double ItmTime)
{
    mValue = ItmVal;
    mQuality = ItmQuality;
    mTimeStamp = ItmTime;
}

void OPCItemClass::DisplayOPC_COM_ErrorValue(const QString &f, qint32 c) { OpcWrappers::DisplayOPC_COM_ErrorValue(f, c); }

namespace {
// Turns an empty pointer into a raised error, so that a wrapper without an item gives an ordinary
// report inside TRAP instead of a crash. Call it inside a trapped body, as it raises.
OpcDa::OPCItem &itemOf(const std::shared_ptr<OpcDa::OPCItem> &p)
{
    if (!p)
        Fail(OpcDa::ErrObjectNotSet, vb::ErrorText(vb::ErrObjectNotSet));
    return *p;
}
} // namespace

// Mode 1 asks the automation item; any other mode gives the value stored by the last data change,
// without a call that could fail. When the call in mode 1 fails, v was never assigned and the
// result is an invalid QVariant, which callers can test with isValid(). The quality, time stamp
// and data type getters work the same way.
QVariant OPCItemClass::GetItemValue(qint16 Mode)
{
    if (Mode != 1)
        return mValue;
    QVariant v;
    TRAP("GetItemValue", { v = itemOf(mOPCItem).Value(); });
    return v;
}

QVariant OPCItemClass::GetItemQuality(qint16 Mode)
{
    // The stored quality is 0 until the first data change, and again after a failed write.
    if (Mode != 1)
        return mQuality;
    QVariant v;
    TRAP("GetItemQuality", { v = itemOf(mOPCItem).Quality(); });
    return v;
}

QVariant OPCItemClass::GetItemTimeStamp(qint16 Mode)
{
    if (Mode != 1)
        return mTimeStamp;
    QVariant v;
    TRAP("GetItemTimeStamp", { v = itemOf(mOPCItem).TimeStamp(); });
    return v;
}

QVariant OPCItemClass::GetItemDataType(qint16 Mode)
{
    // The stored type is the one requested when the item was added, which can differ from the
    // canonical type of the server.
    if (Mode != 1)
        return mDataType;
    QVariant v;
    TRAP("GetItemDataType", { v = itemOf(mOPCItem).RequestedDataType(); });
    return v;
}

QVariant OPCItemClass::GetItemCanonicalType()
{
    QVariant v;
    TRAP("GetItemCanonicalType", { v = itemOf(mOPCItem).CanonicalDataType(); });
    return v;
}

// There is no stored copy, so each call asks the item. An invalid QVariant marks a failure that
// has already been reported; AsyncWriteOPCItem tests for it.
QVariant OPCItemClass::GetItemServerHandle()
{
    QVariant v;
    TRAP("GetItemServerHandle", { v = itemOf(mOPCItem).ServerHandle(); });
    return v;
}

QVariant OPCItemClass::GetItemActiveState()
{
    QVariant v;
    TRAP("GetItemActiveState", { v = itemOf(mOPCItem).IsActive(); });
    return v;
}

// Gives no result: a failure shows in the report box alone.
void OPCItemClass::SetItemActiveState(bool ActiveState)
{
    TRAP("SetItemActiveState", { itemOf(mOPCItem).setIsActive(ActiveState); });
}

// --- OPCBrowserClass ---

void OPCBrowserClass::DisplayOPC_COM_ErrorValue(const QString &f, qint32 c) { OpcWrappers::DisplayOPC_COM_ErrorValue(f, c); }

// Raises when no browser was set, so the methods below must call it inside their TRAP body and not
// before it.
OpcDa::OPCBrowser &OPCBrowserClass::browser()
{
    if (!mOPCBrowser)
        Fail(OpcDa::ErrObjectNotSet, vb::ErrorText(vb::ErrObjectNotSet));
    return *mOPCBrowser;
}

bool OPCBrowserClass::GetBrowserOrganization(qint32 &Organization)
{
    // The value goes into a local first and is copied out on success, so a failed call leaves the
    // caller's variable as it was. GetItemName and the group getters keep the same rule.
    qint32 v = 0;
    const bool ok = TRAP("GetBrowserOrganization", { v = browser().Organization(); });
    if (ok)
        Organization = v;
    return ok;
}
bool OPCBrowserClass::MoveToRoot() { return TRAP("MoveToRoot", { browser().MoveToRoot(); }); }
bool OPCBrowserClass::MoveDown(const QString &Branch) { return TRAP("MoveDown", { browser().MoveDown(Branch); }); }
bool OPCBrowserClass::MoveUp() { return TRAP("MoveUp", { browser().MoveUp(); }); }
// A failed call gives 0, the same as an empty list, so a loop from 1 to the count simply does not
// run.
qint32 OPCBrowserClass::GetItemCount()
{
    qint32 n = 0;
    if (!TRAP("GetItemCount", { n = browser().Count(); }))
        return 0;
    return n;
}
bool OPCBrowserClass::ShowBranches() { return TRAP("ShowBranches", { browser().ShowBranches(); }); }
bool OPCBrowserClass::ShowLeafs(std::optional<bool> Mode) { return TRAP("ShowLeafs", { browser().ShowLeafs(Mode); }); }
bool OPCBrowserClass::GetItemName(QString &ItemName, int ItemSpecifier)
{
    QString v;
    const bool ok = TRAP("GetItemName", { v = browser().Item(ItemSpecifier); });
    if (ok)
        ItemName = v;
    return ok;
}
// The three filters are plain fields of the browser. Setting one does not list anything by itself
// here; ShowBranches and ShowLeafs are separate calls.
bool OPCBrowserClass::SetFilter(const QString &Filter) { return TRAP("SetFilter", { browser().Filter = Filter; }); }
bool OPCBrowserClass::SetDataTypeFilter(qint16 DataType) { return TRAP("SetDataTypeFilter", { browser().DataType = DataType; }); }
bool OPCBrowserClass::SetAccessFilter(qint32 Access) { return TRAP("SetAccessFilter", { browser().AccessRights = Access; }); }
QString OPCBrowserClass::GetItemID(const QString &Leaf)
{
    QString v;
    // An empty string stands for failure, which has been reported by then.
    if (!TRAP("GetItemID", { v = browser().GetItemID(Leaf); }))
        return QString();
    return v;
}

// --- OPCGroupClass ---

void OPCGroupClass::DisplayOPC_COM_ErrorValue(const QString &f, qint32 c) { OpcWrappers::DisplayOPC_COM_ErrorValue(f, c); }

// Same guard as in the browser wrapper: before SetOPCGroup has run, every trapped call on the
// group reports the object as not set.
OpcDa::OPCGroup &OPCGroupClass::group()
{
    if (!OPCGroupObj)
        Fail(OpcDa::ErrObjectNotSet, vb::ErrorText(vb::ErrObjectNotSet));
    return *OPCGroupObj;
}

// Not trapped: a raise from the subscription goes to the caller, and AddOPCGroup runs this inside
// its own TRAP. The group passed in must not be null, since it is used without a test.
void OPCGroupClass::SetOPCGroup(std::shared_ptr<OpcDa::OPCGroup> OPCGroupObject, const QString &GroupName, const QString &GroupKey,
                                qint16 GroupIndx, const QString &GroupNode)
{
    // Drops the connections to the former group before its pointer is replaced. Otherwise, if
    // something else kept that group alive, its reports would still reach this wrapper and be
    // matched to items by number.
    if (OPCGroupObj)
        disconnect(OPCGroupObj.get(), nullptr, this, nullptr);
    OPCGroupObj = std::move(OPCGroupObject);
    mGroupName = GroupName;
    mGroupKey = GroupKey;
    mGroupIndex = GroupIndx;
    mGroupNode = GroupNode;
    connect(OPCGroupObj.get(), &OpcDa::OPCGroup::DataChange, this, &OPCGroupClass::OPCGroupObj_DataChange);
    connect(OPCGroupObj.get(), &OpcDa::OPCGroup::AsyncWriteComplete, this, &OPCGroupClass::OPCGroupObj_AsyncWriteComplete);
    // Subscribes after both signals are connected, so that no report sent because of the
    // subscription is lost.
    OPCGroupObj->setIsSubscribed(true);
}

// Takes a number as Visual Basic does: 0 is false, and 1 or -1 are both true.
bool OPCGroupClass::SetGroupActiveState(qint16 ActiveState) { return TRAP("Group Active State", { group().setIsActive(ActiveState != 0); }); }
bool OPCGroupClass::GetGroupActiveState(bool &ActiveState)
{
    bool v = false;
    const bool ok = TRAP("Get Group Active State", { v = group().IsActive(); });
    if (ok)
        ActiveState = v;
    return ok;
}
bool OPCGroupClass::SetGroupDeadBand(float DeadBand) { return TRAP("Set Group Dead Band", { group().setDeadBand(DeadBand); }); }
bool OPCGroupClass::GetGroupDeadBand(float &DeadBand)
{
    float v = 0;
    const bool ok = TRAP("Get Group Dead Band", { v = group().DeadBand(); });
    if (ok)
        DeadBand = v;
    return ok;
}
bool OPCGroupClass::SetGroupUpdateRate(qint32 UpdateRate) { return TRAP("Set Group Update Rate", { group().setUpdateRate(UpdateRate); }); }
bool OPCGroupClass::GetGroupUpdateRate(qint32 &UpdateRate)
{
    qint32 v = 0;
    const bool ok = TRAP("Get Group Update Rate", { v = group().UpdateRate(); });
    if (ok)
        UpdateRate = v;
    return ok;
}
// The default is held by the group's item collection and stays in force for later additions.
// AddOPCItem and ValidateOPCItem overwrite it on each call.
bool OPCGroupClass::SetOPCItemsDefaultDataType(qint16 DataType)
{
    return TRAP("Set OPC Item Default Data Type", { group().items().DefaultRequestedDataType = DataType; });
}
bool OPCGroupClass::GetOPCItemsDefaultDataType(qint16 &DataType)
{
    qint16 v = 0;
    const bool ok = TRAP("Get OPC Item Default Data Type", { v = group().items().DefaultRequestedDataType; });
    if (ok)
        DataType = v;
    return ok;
}
bool OPCGroupClass::SetOPCItemsDefaultActive(qint16 ActiveState)
{
    return TRAP("Set OPC Item Default Active State", { group().items().DefaultIsActive = ActiveState != 0; });
}
bool OPCGroupClass::GetOPCItemsDefaultActive(bool &ActiveState)
{
    bool v = false;
    const bool ok = TRAP("Get OPC Item Default Active State", { v = group().items().DefaultIsActive; });
    if (ok)
        ActiveState = v;
    return ok;
}

// Finds the lowest unused number from 1, so numbers of removed items are used again. With keys "
// 1" and " 3" the count is 2 and the loop returns 2; with " 1" and " 2" both are taken and the
// result is 3. Among Count() + 1 numbers one must be free, so the search needs to go no further.
qint16 OPCGroupClass::NextFreeItemIndex() const
{
    for (int i = 1; i <= mItems.Count(); ++i)
        if (!mItems.contains(OpcWrappers::NumberText(i)))
            return qint16(i);
    return qint16(mItems.Count() + 1);
}

// Sets the group's defaults first, because AddItem takes no type or active state. A failure there
// is trapped and reported by the setter itself, and the addition still goes on. The free number n
// is then used three times: as client handle, as collection key " 3" and in the ItemKey "Item 3"
// handed to the caller. The wrapper is stored last, after the server has accepted the item.
bool OPCGroupClass::AddOPCItem(const QString &OPCItemID, qint16 DataType, qint16 ActiveState, QString &ItemKey, const QString &theNode)
{
    bool added = false;
    const bool ok = TRAP("Add Item", {
        SetOPCItemsDefaultActive(ActiveState);
        SetOPCItemsDefaultDataType(DataType);
        const qint16 n = NextFreeItemIndex();
        auto item = group().items().AddItem(OPCItemID, n);
        if (!item)
            return;
        auto wrapper = std::make_shared<OPCItemClass>();
        wrapper->SetOPCItem(item, OPCItemID, n, DataType, theNode);
        ItemKey = QStringLiteral("Item") + OpcWrappers::NumberText(n);
        mItems.Add(wrapper, OpcWrappers::NumberText(n));
        added = true;
    });
    // A null item leaves the body by return, which Trap counts as success; added tells the two
    // cases apart.
    return ok && added;
}

// Cuts the collection key out of ItemKey: in "Item 3" the blank is at 4, and mid(4) keeps it,
// giving " 3" as NumberText(3) does. A key without a blank, or with an unknown number, raises and
// is reported. The arrays run from 0 to 1 and slot 1 is used, as the call counts its items from 1.
// The wrapper goes after the server has let go of the item.
bool OPCGroupClass::RemoveOPCItem(const QString &ItemKey, qint32 &Error)
{
    bool removed = false;
    const bool ok = TRAP("Remove Item", {
        const int blank = ItemKey.indexOf(QLatin1Char(' '));
        if (blank < 0)
            OpcWrappers::RaiseMissingKey();
        const QString key = ItemKey.mid(blank);
        auto item = mItems.Item(key);
        vb::VbArray<qint32> handles(0, 1), errors;
        handles[1] = item->GetItemServerHandle().toInt();
        group().items().Remove(1, handles, errors);
        if (errors[1] != 0) {
            // Error is written in this case alone. After success or a raised failure it keeps the
            // caller's value, so set it before the call and test the result first.
            Error = errors[1];
            // A refusal of a single item comes back in the array and is not raised, so Trap would
            // not report it.
            DisplayOPC_COM_ErrorValue(QStringLiteral("Remove Item"), errors[1]);
            return;
        }
        mItems.Remove(key);
        removed = true;
    });
    // Both are needed: ok is also true after the early return for a refused item.
    return ok && removed;
}

// Asks the server whether the item could be added, without adding it. A refusal sets Error and
// gives false with no message box from here; a raised failure is reported and leaves Error alone.
// The group's defaults for type and active state are changed as in AddOPCItem and stay changed.
bool OPCGroupClass::ValidateOPCItem(const QString &OPCItemID, qint16 DataType, qint16 ActiveState, qint32 &Error)
{
    bool valid = false;
    const bool ok = TRAP("Validate Item", {
        SetOPCItemsDefaultActive(ActiveState);
        SetOPCItemsDefaultDataType(DataType);
        vb::VbArray<QString> ids(0, 1);
        ids[1] = OPCItemID;
        vb::VbArray<qint16> types(0, 1);
        types[1] = DataType;
        vb::VbArray<qint32> errors;
        group().items().Validate(1, ids, errors, types);
        if (errors[1] != 0)
            Error = errors[1];
        else
            valid = true;
    });
    return ok && valid;
}

// True means that the request raised nothing, not that the value was written; the outcome comes
// through OPCGroupObj_AsyncWriteComplete. When the server handle can't be read, the item reports
// that itself, and the E_FAIL raised here then gives a second report under "Write Item" and stops
// the write.
bool OPCGroupClass::AsyncWriteOPCItem(OPCItemClass &ObjectToWrite, const QVariant &ValueToWrite)
{
    return TRAP("Write Item", {
        vb::VbArray<qint32> handles(0, 1), errors;
        vb::VbArray<QVariant> values(0, 1);
        const QVariant handle = ObjectToWrite.GetItemServerHandle();
        if (!handle.isValid())
            Fail(OpcDa::E_FAIL);
        handles[1] = handle.toInt();
        values[1] = ValueToWrite;
        qint32 cancel = 0;
        group().AsyncWrite(1, handles, values, errors, 1, cancel);
    });
}

// Maps each client handle back to its wrapper: handle 3 becomes key " 3", the number AddOPCItem
// passed to the server. Arrays are read from 1 to NumItems. Every reported item replaces the
// stored value, quality and time stamp.
void OPCGroupClass::OPCGroupObj_DataChange(qint32, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                                           const vb::VbArray<QVariant> &ItemValues, const vb::VbArray<qint32> &Qualities,
                                           const vb::VbArray<double> &TimeStamps)
{
    for (int i = 1; i <= NumItems; ++i) {
        // The try is inside the loop, so a VbError costs one item and the rest are still updated.
        // It also keeps that error from travelling back into the code that emitted the signal.
        try {
            const QString key = OpcWrappers::NumberText(ClientHandles[i]);
            // An item that is not, or not yet, in the collection is passed over without an error.
            if (!mItems.contains(key))
                continue;
            mItems.Item(key)->UpdateOPCItemData(ItemValues[i], Qualities[i], TimeStamps[i]);
        } catch (const vb::VbError &) {
        }
    }
}

// Marks items whose write failed by setting their stored quality to 0. Value and time stamp stay,
// and the next data change of the item overwrites the mark. Successful writes change nothing here,
// as their new value comes with a data change.
void OPCGroupClass::OPCGroupObj_AsyncWriteComplete(qint32, qint32 NumItems, const vb::VbArray<qint32> &ClientHandles,
                                                   const vb::VbArray<qint32> &Errors)
{
    for (int i = 1; i <= NumItems; ++i) {
        try {
            const QString key = OpcWrappers::NumberText(ClientHandles[i]);
            if (mItems.contains(key) && Errors[i] != 0)
                mItems.Item(key)->SetItemQuality(0);
        } catch (const vb::VbError &) {
        }
    }
}

// --- OPCServerClass ---

OPCServerClass::OPCServerClass() : OPCServerObj(std::make_unique<OpcDa::OPCServer>())
{
    // The lambda reads mServerKey when the signal arrives, not now, so it passes on the key that
    // ConnectOPCServer stores later.
    connect(OPCServerObj.get(), &OpcDa::OPCServer::ServerShutDown, this, [this](const QString &) { emit ServerShuttingDown(mServerKey); });
}

// Asks the server to remove its groups while OPCServerObj still exists, then drops the wrappers.
// The catch matters because an exception that leaves a destructor ends the program.
OPCServerClass::~OPCServerClass()
{
    try {
        if (mOPCGroups && mOPCGroups->Count() != 0)
            mOPCGroups->RemoveAll();
    } catch (const vb::VbError &) {
        // The groups go with the server object anyway.
    }
    // Removes from the end, so no entries have to move up.
    while (mGroups.Count() > 0)
        mGroups.Remove(mGroups.Count());
}

void OPCServerClass::DisplayOPC_COM_ErrorValue(const QString &f, qint32 c) { OpcWrappers::DisplayOPC_COM_ErrorValue(f, c); }

// The pointer is set once Connect has succeeded. Before that, anything that needs the groups
// reports the object as not set.
OpcDa::OPCGroups &OPCServerClass::groups()
{
    if (!mOPCGroups)
        Fail(OpcDa::ErrObjectNotSet, vb::ErrorText(vb::ErrObjectNotSet));
    return *mOPCGroups;
}

// Needs no connection, since OPCServerObj exists from the constructor on. An omitted NodeName is
// passed on as no value, which is not the same as an empty string.
void OPCServerClass::GetOPCServerList(vb::VbArray<QString> &ServerList, const std::optional<QString> &NodeName)
{
    vb::VbArray<QString> list;
    if (TRAP("Get OPC Server List", { list = OPCServerObj->GetOPCServers(NodeName); }))
        ServerList = list;
}

// Stores the names, key and index before connecting, so the key is in place if the server signals
// a shutdown; they also remain after a failed attempt. mOPCGroups is taken last and is not touched
// when Connect raises.
bool OPCServerClass::ConnectOPCServer(const QString &ServerName, const QString &ServerKey, qint16 ServerIndex, const QString &NodeName)
{
    const bool ok = TRAP("Connect", {
        mServerName = ServerName;
        mServerIndex = ServerIndex;
        mServerKey = ServerKey;
        mNodeName = NodeName;
        OPCServerObj->Connect(mServerName, NodeName);
        mOPCGroups = &OPCServerObj->groups();
    });
    if (!ok)
        return false;
    // These need the groups object, hence their place after the connection. A failure in one is
    // reported by the setter but does not turn the result into false.
    SetDefaultGroupIsActive(true);
    SetDefaultGroupUpdateRate(100);
    SetDefaultGroupDeadBand(0);
    return true;
}

bool OPCServerClass::DisconnectOPCServer() { return TRAP("Disconnect", { OPCServerObj->Disconnect(); }); }

// Shared body of the getters below: reads into a local and copies to out on success. It is a free
// function, so it calls Trap with self in place of the macro, which needs this. The name arrives
// as a pointer and not as a literal, which rules out QStringLiteral.
template <class T, class G>
static bool readStatus(OPCServerClass *self, const char *name, T &out, G get)
{
    T v{};
    const bool ok = Trap([self](const QString &f, qint32 c) { self->DisplayOPC_COM_ErrorValue(f, c); }, QLatin1String(name), [&] { v = get(); });
    if (ok)
        out = v;
    return ok;
}

bool OPCServerClass::GetStartTime(double &v) { return readStatus(this, "StartTime", v, [this] { return OPCServerObj->StartTime(); }); }
bool OPCServerClass::GetCurrentTime(double &v) { return readStatus(this, "CurrentTime", v, [this] { return OPCServerObj->CurrentTime(); }); }
bool OPCServerClass::GetLastUpdateTime(double &v) { return readStatus(this, "LastUpdate", v, [this] { return OPCServerObj->LastUpdateTime(); }); }
bool OPCServerClass::GetMajorVersion(qint16 &v) { return readStatus(this, "MajorVersion", v, [this] { return OPCServerObj->MajorVersion(); }); }
bool OPCServerClass::GetMinorVersion(qint16 &v) { return readStatus(this, "MinorVersion", v, [this] { return OPCServerObj->MinorVersion(); }); }
bool OPCServerClass::GetBuildNumber(qint16 &v) { return readStatus(this, "BuildNumber", v, [this] { return OPCServerObj->BuildNumber(); }); }
bool OPCServerClass::GetVendorInfo(QString &v) { return readStatus(this, "VendorInfo", v, [this] { return OPCServerObj->VendorInfo(); }); }
bool OPCServerClass::GetServerState(qint32 &v) { return readStatus(this, "ServerState", v, [this] { return OPCServerObj->ServerState(); }); }

// Has three outcomes: true with a browser, true with an empty pointer when the server offers none,
// and false with the caller's pointer unchanged. Test the pointer as well as the result.
bool OPCServerClass::GetServerBrowseObject(std::shared_ptr<OPCBrowserClass> &OPCBrowserObject)
{
    return TRAP("Browser Object", {
        auto b = OPCServerObj->CreateBrowser();
        if (!b) {
            // Clears a browser left from an earlier call, so the caller does not go on using it.
            OPCBrowserObject.reset();
            return;
        }
        auto w = std::make_shared<OPCBrowserClass>();
        w->SetBrowserObject(b);
        OPCBrowserObject = w;
    });
}

// The defaults apply to groups added later. AddOPCGroup overwrites all three each time, so values
// set here do not reach the groups it adds.
bool OPCServerClass::SetDefaultGroupIsActive(bool State) { return TRAP("DefaultGroupIsActive", { groups().DefaultGroupIsActive = State; }); }
bool OPCServerClass::SetDefaultGroupUpdateRate(qint32 Rate) { return TRAP("SetDefaultGroupUpdateRate", { groups().DefaultGroupUpdateRate = Rate; }); }
bool OPCServerClass::SetDefaultGroupDeadBand(float DeadBand) { return TRAP("SetDefaultGroupDeadBand", { groups().DefaultGroupDeadband = DeadBand; }); }
bool OPCServerClass::GetDefaultGroupIsActive(bool &State) { return readStatus(this, "GetDefaultGroupIsActive", State, [this] { return groups().DefaultGroupIsActive; }); }
bool OPCServerClass::GetDefaultGroupUpdateRate(qint32 &Rate) { return readStatus(this, "GetDefaultGroupUpdateRate", Rate, [this] { return groups().DefaultGroupUpdateRate; }); }
bool OPCServerClass::GetDefaultGroupDeadBand(float &DeadBand) { return readStatus(this, "GetDefaultGroupDeadBand", DeadBand, [this] { return groups().DefaultGroupDeadband; }); }

// Same search as NextFreeItemIndex, but on whole keys: group 2 of server 1 is "Group 2 1". The
// format must match the one in AddOPCGroup, or used numbers would look free and the addition would
// fail as a duplicate.
qint16 OPCServerClass::NextFreeGroupIndex() const
{
    for (int i = 1; i <= mGroups.Count(); ++i)
        if (!mGroups.contains(QStringLiteral("Group") + OpcWrappers::NumberText(i) + OpcWrappers::NumberText(mServerIndex)))
            return qint16(i);
    return qint16(mGroups.Count() + 1);
}

// Passes rate, dead band and state as defaults, because Add takes the name alone; they must be set
// before it. An empty GroupName is filled with the name the server chose, since RemoveOPCGroup
// later removes by that name. The wrapper enters mGroups last, so a raise while subscribing leaves
// no entry for the group.
bool OPCServerClass::AddOPCGroup(QString &GroupName, qint32 UpdateRate, float DeadBand, bool ActiveState, QString &GroupKey)
{
    return TRAP("Add Group", {
        SetDefaultGroupIsActive(ActiveState);
        SetDefaultGroupUpdateRate(UpdateRate);
        SetDefaultGroupDeadBand(DeadBand);
        auto g = groups().Add(GroupName);
        if (GroupName.isEmpty())
            GroupName = g->Name();
        const qint16 n = NextFreeGroupIndex();
        GroupKey = QStringLiteral("Group") + OpcWrappers::NumberText(n) + OpcWrappers::NumberText(mServerIndex);
        if (GroupName.isEmpty())
            GroupName = GroupKey;
        auto wrapper = std::make_shared<OPCGroupClass>();
        wrapper->SetOPCGroup(g, GroupName, GroupKey, n, GetNodeName());
        mGroups.Add(wrapper, GroupKey);
    });
}

// Looks up the wrapper by key, then removes the group at the server by name. An unknown key or a
// refusal raises before the last step, so the wrapper stays listed. The local g keeps the wrapper
// alive until the body ends.
bool OPCServerClass::RemoveOPCGroup(const QString &GroupKey)
{
    return TRAP("Remove Group", {
        auto g = mGroups.Item(GroupKey);
        groups().Remove(g->GetGroupName());
        mGroups.Remove(GroupKey);
    });
}
