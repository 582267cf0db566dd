/*
 * Wraps the server, group, item and browser backends in objects that count from 1 and raise a
 * status code when a call fails. A connection comes from the one installed factory, groups are
 * added on the connection, and items reach their values through their group's backend by server
 * handle. Ownership runs downward: the server object owns its connection and each group owns its
 * backend, while items and collections hold guarded pointers that turn null when the backend dies.
 * Notifications run the other way, repacked from 0-based vectors into 1-based arrays and emitted
 * again. A factory must be installed before the first connection, and the collection lets go of
 * its groups before the connection closes.
 */
#include "opcda.h"

#include "platform/vb.h"

#include <QDateTime>

namespace OpcDa {

namespace {
// The slot is created empty on first use, so it does not depend on the order in which globals are
// initialised. It is returned by reference because installing and resetting replace its content.
std::shared_ptr<ServerFactory> &factorySlot()
{
    static std::shared_ptr<ServerFactory> f;
    return f;
}
} // namespace

// Never returns, so a guard that calls it needs no else branch: the code after the guard can use
// the pointer it tested.
void Fail(qint32 code, const QString &what)
{
    vb::Raise(code, what.isEmpty() ? QStringLiteral("Automation error") : what);
}

void InstallFactory(std::shared_ptr<ServerFactory> factory) { factorySlot() = std::move(factory); }
void ResetFactory() { factorySlot().reset(); }
// A borrowed pointer, null until a factory is installed. It does not keep the factory alive, so it
// must not be kept across an install or a reset.
ServerFactory *Factory() { return factorySlot().get(); }

// --- OPCItem ---

OPCItem::OPCItem(GroupBackend *group, qint32 serverHandle) : m_group(group), m_serverHandle(serverHandle) {}

GroupBackend *OPCItem::group() const
{
    // An item can outlive its group because callers share ownership of it. The guarded pointer
    // then reads null, and the call ends in RPC_E_DISCONNECTED instead of touching a destroyed
    // backend.
    if (!m_group)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The item's group no longer exists"));
    return m_group.data();
}

qint32 OPCItem::ServerHandle() const { return m_serverHandle; }
// Nothing is cached here: value, quality and time stamp are three separate backend reads, so three
// calls in a row may describe different readings.
QVariant OPCItem::Value() const { return group()->read(m_serverHandle).value; }
qint32 OPCItem::Quality() const { return group()->read(m_serverHandle).quality; }
double OPCItem::TimeStamp() const { return group()->read(m_serverHandle).timeStamp; }
qint16 OPCItem::RequestedDataType() const { return group()->requestedType(m_serverHandle); }
qint16 OPCItem::CanonicalDataType() const { return group()->canonicalType(m_serverHandle); }
bool OPCItem::IsActive() const { return group()->isItemActive(m_serverHandle); }
void OPCItem::setIsActive(bool active) { group()->setItemActive(m_serverHandle, active); }

// --- OPCItems ---

GroupBackend *OPCItems::group() const
{
    if (!m_group)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The group no longer exists"));
    return m_group.data();
}

// A refusal gives null and drops the code; AddItems is the call that keeps it. The collection
// holds its own reference, so the item stays counted even if the caller discards the result.
std::shared_ptr<OPCItem> OPCItems::AddItem(const QString &itemId, qint32 clientHandle)
{
    qint32 handle = 0;
    const qint32 code = group()->addItem(itemId, clientHandle, DefaultRequestedDataType, DefaultIsActive, handle);
    if (code != S_OK)
        return nullptr;
    auto item = std::make_shared<OPCItem>(group(), handle);
    m_items.push_back(item);
    return item;
}

// Both input arrays must cover 1 to count; both output arrays are resized here. With three items
// and the second refused, errors[2] holds its code, errors[1] and errors[3] are 0, and the
// collection grows by two.
void OPCItems::AddItems(int count, const vb::VbArray<QString> &itemIds, const vb::VbArray<qint32> &clientHandles,
                        vb::VbArray<qint32> &serverHandles, vb::VbArray<qint32> &errors)
{
    GroupBackend *g = group();
    serverHandles.ReDim(1, count);
    errors.ReDim(1, count);
    for (int i = 1; i <= count; ++i) {
        // Cleared for each item, so a backend that sets no handle on refusal yields 0 and not the
        // previous item's handle.
        qint32 handle = 0;
        errors[i] = g->addItem(itemIds[i], clientHandles[i], DefaultRequestedDataType, DefaultIsActive, handle);
        serverHandles[i] = handle;
        if (errors[i] == S_OK)
            m_items.push_back(std::make_shared<OPCItem>(g, handle));
    }
}

void OPCItems::Remove(int count, const vb::VbArray<qint32> &serverHandles, vb::VbArray<qint32> &errors)
{
    GroupBackend *g = group();
    errors.ReDim(1, count);
    for (int i = 1; i <= count; ++i) {
        errors[i] = g->removeItem(serverHandles[i]);
        // An item leaves the collection only after the backend has let it go, so Count keeps
        // including those whose removal failed. A caller still holding the item keeps the object.
        if (errors[i] == S_OK)
            std::erase_if(m_items, [&](const auto &it) { return it->ServerHandle() == serverHandles[i]; });
    }
}

void OPCItems::Validate(int count, const vb::VbArray<QString> &itemIds, vb::VbArray<qint32> &errors,
                        const vb::VbArray<qint16> &requestedDataTypes)
{
    // Only asks the backend and adds nothing to the collection. An index absent from
    // requestedDataTypes is tested with type 0, the native type.
    GroupBackend *g = group();
    errors.ReDim(1, count);
    for (int i = 1; i <= count; ++i)
        errors[i] = g->validateItem(itemIds[i], requestedDataTypes.contains(i) ? requestedDataTypes[i] : qint16(0));
}

// --- OPCGroup ---

OPCGroup::OPCGroup(std::unique_ptr<GroupBackend> backend) : m_backend(std::move(backend)), m_items(m_backend.get())
{
    // The count comes from the handles alone, so readings must be at least as long. For two items,
    // handles[0] and readings[0] fill index 1, and handles[1] and readings[1] fill index 2.
    connect(m_backend.get(), &GroupBackend::dataChange, this,
            [this](qint32 tx, const QVector<qint32> &handles, const QVector<ItemReading> &readings) {
                const int n = int(handles.size());
                // With no items the bounds are 1 to 0, an empty array, and the signal still goes
                // out with a count of 0.
                vb::VbArray<qint32> h(1, n), q(1, n);
                vb::VbArray<QVariant> v(1, n);
                vb::VbArray<double> t(1, n);
                for (int i = 1; i <= n; ++i) {
                    h[i] = handles[i - 1];
                    v[i] = readings[i - 1].value;
                    q[i] = readings[i - 1].quality;
                    t[i] = readings[i - 1].timeStamp;
                }
                emit DataChange(tx, n, h, v, q, t);
            });
    // Write outcomes take the same shift from 0-based to 1-based; the transaction number passes
    // through unchanged so a receiver can match it to its AsyncWrite.
    connect(m_backend.get(), &GroupBackend::asyncWriteComplete, this,
            [this](qint32 tx, const QVector<qint32> &handles, const QVector<qint32> &codes) {
                const int n = int(handles.size());
                vb::VbArray<qint32> h(1, n), e(1, n);
                for (int i = 1; i <= n; ++i) {
                    h[i] = handles[i - 1];
                    e[i] = codes[i - 1];
                }
                emit AsyncWriteComplete(tx, n, h, e);
            });
}

// Members die in reverse order, the item collection before the backend. Items still held elsewhere
// then see their guarded pointer go null.
OPCGroup::~OPCGroup() = default;

GroupBackend *OPCGroup::backend() const
{
    // Covers a group constructed without a backend; it raises 91, object not set.
    if (!m_backend)
        Fail(ErrObjectNotSet, vb::ErrorText(ErrObjectNotSet));
    return m_backend.get();
}

QString OPCGroup::Name() const { return backend()->name(); }
bool OPCGroup::IsActive() const { return backend()->isActive(); }
void OPCGroup::setIsActive(bool v) { backend()->setActive(v); }
qint32 OPCGroup::UpdateRate() const { return backend()->updateRate(); }
void OPCGroup::setUpdateRate(qint32 v) { backend()->setUpdateRate(v); }
float OPCGroup::DeadBand() const { return backend()->deadBand(); }
void OPCGroup::setDeadBand(float v) { backend()->setDeadBand(v); }
bool OPCGroup::IsSubscribed() const { return backend()->isSubscribed(); }
void OPCGroup::setIsSubscribed(bool v) { backend()->setSubscribed(v); }
OPCItems &OPCGroup::items()
{
    // Called only for its check, so a group without a backend fails here and not at the first use
    // of the collection.
    backend();
    return m_items;
}

// A code in errors says only whether the write was accepted. The outcome arrives later through
// AsyncWriteComplete under the same transaction number.
void OPCGroup::AsyncWrite(int count, const vb::VbArray<qint32> &serverHandles, const vb::VbArray<QVariant> &values,
                          vb::VbArray<qint32> &errors, qint32 transactionId, qint32 &cancelId)
{
    GroupBackend *g = backend();
    errors.ReDim(1, count);
    for (int i = 1; i <= count; ++i)
        errors[i] = g->write(transactionId, serverHandles[i], values[i]);
    cancelId = transactionId;
}

// --- OPCGroups ---

std::shared_ptr<OPCGroup> OPCGroups::Add(const QString &name)
{
    // The pointer is null before a connection and again once the connection's backend is
    // destroyed.
    if (!m_server)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The server is not connected"));
    // Names are compared exactly, case included, against what each backend reports now. An empty
    // name skips the test, so several unnamed groups can be requested.
    for (const auto &g : m_groups)
        if (!name.isEmpty() && g->Name() == name)
            Fail(OPC_E_DUPLICATENAME, QStringLiteral("A group of this name exists"));
    auto group = std::make_shared<OPCGroup>(m_server->addGroup(name, DefaultGroupIsActive, DefaultGroupUpdateRate, DefaultGroupDeadband));
    // Ownership is shared with the caller, so taking a group out of the collection does not
    // destroy it while the caller keeps its pointer.
    m_groups.push_back(group);
    return group;
}

void OPCGroups::Remove(const QString &name)
{
    if (!m_server)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The server is not connected"));
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if ((*it)->Name() == name) {
            m_groups.erase(it);
            // Returning at once matters: the erase has invalidated the iterator the loop would
            // advance.
            return;
        }
    }
    Fail(E_INVALIDARG, QStringLiteral("No group of this name"));
}

// Works without a connection and raises nothing, unlike Remove.
void OPCGroups::RemoveAll() { m_groups.clear(); }

// --- OPCBrowser ---

qint32 OPCBrowser::Organization() const
{
    // The check comes first so that a backend can refuse this one member by raising before any
    // answer is given.
    m_backend->check(QStringLiteral("Organization"));
    return m_backend->organization();
}
// The position lives in the backend. Moving leaves the fetched list alone, so Count and Item keep
// describing the last ShowBranches or ShowLeafs.
void OPCBrowser::MoveToRoot() { m_backend->moveToRoot(); }
void OPCBrowser::MoveDown(const QString &branch) { m_backend->moveDown(branch); }
void OPCBrowser::MoveUp() { m_backend->moveUp(); }
void OPCBrowser::ShowBranches() { m_list = m_backend->branches(Filter); }
// The filter fields are read at this moment; changing them later has no effect until the next
// listing.
void OPCBrowser::ShowLeafs(std::optional<bool> flat) { m_list = m_backend->leaves(Filter, DataType, AccessRights, flat.value_or(false)); }
int OPCBrowser::Count() const
{
    m_backend->check(QStringLiteral("Count"));
    return int(m_list.size());
}
QString OPCBrowser::Item(int position) const
{
    m_backend->check(QStringLiteral("Item"));
    // With three entries, positions 1 to 3 are valid; 0 and 4 raise E_INVALIDARG.
    if (position < 1 || position > m_list.size())
        Fail(E_INVALIDARG, QStringLiteral("No entry at this position"));
    return m_list[position - 1];
}
QString OPCBrowser::GetItemID(const QString &leaf) const { return m_backend->itemId(leaf); }

// --- OPCServer ---

OPCServer::OPCServer() = default;

OPCServer::~OPCServer()
{
    // The groups go first, while the connection they were created on still exists.
    m_groups.m_groups.clear();
    if (m_backend)
        m_backend->disconnect();
}

vb::VbArray<QString> OPCServer::GetOPCServers(const std::optional<QString> &node)
{
    // Needs a factory but no connection, so the registered servers can be listed before one is
    // chosen.
    if (!Factory())
        Fail(REGDB_E_CLASSNOTREG, QStringLiteral("No OPC servers are registered"));
    const QStringList ids = Factory()->serverIds(node);
    vb::VbArray<QString> out(1, int(ids.size()));
    for (int i = 1; i <= ids.size(); ++i)
        out[i] = ids[i - 1];
    return out;
}

void OPCServer::Connect(const QString &progId, const std::optional<QString> &node)
{
    // One object holds one connection at a time; Disconnect has to come before a second Connect.
    if (m_backend)
        Fail(E_FAIL, QStringLiteral("Already connected"));
    if (!Factory())
        Fail(REGDB_E_CLASSNOTREG, QStringLiteral("Class not registered"));
    // If the factory raises, the assignment never happens: the object stays unconnected and
    // Connect can be tried again.
    m_backend = Factory()->connect(progId, node);
    m_groups.m_server = m_backend.get();
    connect(m_backend.get(), &ServerBackend::shutDown, this, &OPCServer::ServerShutDown);
}

void OPCServer::Disconnect()
{
    // Harmless when repeated or when nothing was connected.
    if (!m_backend)
        return;
    m_groups.m_groups.clear();
    m_backend->disconnect();
    // Destroying the backend also nulls the group collection's guarded server pointer, so a later
    // Add on it raises.
    m_backend.reset();
}

OPCGroups &OPCServer::groups()
{
    if (!m_backend)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The server is not connected"));
    // The same collection object serves successive connections, so default group settings made on
    // it carry over to the next Connect.
    return m_groups;
}

std::shared_ptr<OPCBrowser> OPCServer::CreateBrowser()
{
    if (!m_backend)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The server is not connected"));
    auto b = m_backend->createBrowser();
    // Null means that the server offers no browser; a missing connection raises instead.
    return b ? std::make_shared<OPCBrowser>(std::move(b)) : nullptr;
}

ServerStatus OPCServer::status(const char *member) const
{
    if (!m_backend)
        Fail(RPC_E_DISCONNECTED, QStringLiteral("The server is not connected"));
    // The member's name lets the backend fail one property while the others still work. Each
    // property call then fetches the whole status and uses one field.
    m_backend->check(QLatin1String(member));
    return m_backend->status();
}

double OPCServer::StartTime() const { return status("StartTime").startTime; }
double OPCServer::CurrentTime() const { return status("CurrentTime").currentTime; }
double OPCServer::LastUpdateTime() const { return status("LastUpdateTime").lastUpdateTime; }
qint16 OPCServer::MajorVersion() const { return status("MajorVersion").majorVersion; }
qint16 OPCServer::MinorVersion() const { return status("MinorVersion").minorVersion; }
qint16 OPCServer::BuildNumber() const { return status("BuildNumber").buildNumber; }
QString OPCServer::VendorInfo() const { return status("VendorInfo").vendorInfo; }
qint32 OPCServer::ServerState() const { return status("ServerState").serverState; }

// Gives the text for one field of a record. With ";" as delimiter, the text "a;b" followed by a
// line break becomes "ab", and True becomes "1".
QString ValueText(const QVariant &value, const QString &delimiter)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Float:
        // Singles have their own formatter because widening changes the digits: 0.1 as a float
        // becomes 0.10000000149 as a double.
        return vb::CStrSng(value.toFloat());
    case QMetaType::Double:
        return vb::CStr(value.toDouble());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Byte and character types are written as numbers too, not as letters.
        return QString::number(value.toLongLong());
    case QMetaType::QDateTime:
        return vb::CStr(vb::FromDateTime(value.toDateTime()));
    case QMetaType::QString: {
        QString s = value.toString();
        // The delimiter is removed, not escaped, so a text cannot split into two fields. Line
        // breaks go for a similar reason: they would break the record's line.
        if (!delimiter.isEmpty())
            s.remove(delimiter);
        s.remove(QLatin1Char('\r'));
        s.remove(QLatin1Char('\n'));
        return s;
    }
    default:
        return QString(); // arrays and other values have no field text
    }
}

} // namespace OpcDa
