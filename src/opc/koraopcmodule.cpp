#include "koraopcmodule.h"

#include "datafile/dbase.h"
#include "platform/dialogs.h"
#include "platform/hooks.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QSet>

#include <optional>
#include <vector>

vb::VbArray<OPCServerSettings> gOPCSettings;
vb::VbArray<std::shared_ptr<frmRealTimeOPC>> gOPCItemForms;
bool gOPCLinkActive = false;

namespace {

const QString kApp = QStringLiteral("KORA2");
const QString kSection = QStringLiteral("OPCdata");

QString get(const QString &key) { return SettingsStore::GetSetting(kApp, kSection, key, QString()); }
void put(const QString &key, const QString &value) { SettingsStore::SaveSetting(kApp, kSection, key, value); }

// A stored count: absent is 0, a text that is not a number or a negative count fails.
int readCount(const QString &key)
{
    const QString text = SettingsStore::GetSetting(kApp, kSection, key, QStringLiteral("0"));
    const int n = vb::CInt(text);
    if (n < 0)
        vb::Raise(vb::ErrSubscript, vb::ErrorText(vb::ErrSubscript) + QStringLiteral(": ") + key);
    return n;
}

// The servers of the link that have shut down and not sent since.
QSet<QString> &downServers()
{
    static QSet<QString> servers;
    return servers;
}

QString groupKey(int i, const char *piece, int j)
{
    return QStringLiteral("server") + QString::number(i) + QLatin1Char('&') + QLatin1String(piece) + QString::number(j);
}

// The items (server\group\item) that feed parameters 1.. since the link was last built. Unset
// until then: the parameters the program starts with are taken as those of the stored items.
std::optional<QStringList> &linkedTags()
{
    static std::optional<QStringList> tags;
    return tags;
}

// Two names that would make the same data-file column.
QString nameKey(const QString &name) { return dbase::CleanFieldName(name).toLower(); }

// The name of item `id` not yet in `taken`: its last segment, then more of its segments, then
// the whole identifier with a number.
QString itemParameterName(const QString &id, const QSet<QString> &taken)
{
    const QStringList segments = id.split(QLatin1Char('.'));
    for (int first = int(segments.size()) - 1; first >= 0; --first) {
        const QString name = segments.mid(first).join(QLatin1Char('.'));
        if (!nameKey(name).isEmpty() && !taken.contains(nameKey(name)))
            return name;
    }
    for (int n = 2;; ++n)
        if (const QString name = id + QLatin1Char(' ') + QString::number(n); !taken.contains(nameKey(name)))
            return name;
}

// A parameter that an item feeds from now on: nothing of what fed it before (scales, units,
// gain and offset belonged to another signal), the item's name.
ParameterDefinition itemParameter(int k, const QString &name)
{
    ParameterDefinition p;
    p.name = name;
    p.units = getmsg(QStringLiteral("Units"), 140);
    p.max = 100;
    p.format = QStringLiteral("#0.0000");
    p.FormIndex = std::int16_t(k);
    p.GraphVisible = true;
    p.loweralarm = p.upperalarm = QStringLiteral("None");
    p.Gain = 1;
    p.Wrapping = true;
    return p;
}

// Parameters 1..n follow the items `tags` (ids `ids`): an item that fed a parameter before takes
// that parameter's definition along; a new one gets a fresh parameter under the item's name.
void followItems(const QStringList &tags, const QStringList &ids)
{
    std::optional<QStringList> &before = linkedTags();
    if (!before) {
        before = tags;
        return;
    }
    const vb::VbArray<ParameterDefinition> old = gParameters;
    const vb::VbArray<std::int16_t> oldSmooth = gSmoothValue;
    const int n = int(tags.size());
    std::vector<int> from(size_t(n) + 1, 0);
    QSet<int> used;
    QSet<QString> taken;
    for (int k = 1; k <= gNumberOfFormulae && k <= gFormulaParameters.UBound(); ++k)
        taken.insert(nameKey(gFormulaParameters[k].name));
    for (int k = 1; k <= n; ++k) {
        const int i = int(before->indexOf(tags[k - 1])) + 1;
        if (i >= 1 && i <= kMaxParameters && !used.contains(i)) {
            from[size_t(k)] = i;
            used.insert(i);
            taken.insert(nameKey(old[i].name));
        }
    }
    for (int k = 1; k <= n; ++k) {
        if (const int i = from[size_t(k)]) {
            gParameters[k] = old[i];
            gSmoothValue[k] = oldSmooth[i];
            continue;
        }
        gParameters[k] = itemParameter(k, itemParameterName(ids[k - 1], taken));
        gSmoothValue[k] = 1;
        taken.insert(nameKey(gParameters[k].name));
    }
    before = tags;
}

// The tags of the items the link feeds parameters from (the first 64 configured), and their ids.
QStringList linkedItems(QStringList *ids)
{
    QStringList tags;
    for (int i = 1; i <= gOPCSettings.UBound(); ++i)
        for (int j = 1; j <= gOPCSettings[i].Groups.UBound(); ++j)
            for (int k = 1; k <= gOPCSettings[i].Groups[j].ItemNames.UBound() && tags.size() < KORAOPCModule::kMaxLinkedItems; ++k) {
                const OPCServerSettings &s = gOPCSettings[i];
                tags << KORAOPCModule::ItemTag(s.ServerName, s.Groups[j].GroupName, s.Groups[j].ItemNames[k]);
                if (ids)
                    *ids << s.Groups[j].ItemNames[k];
            }
    return tags;
}

} // namespace

// --- item window ---

frmRealTimeOPC::frmRealTimeOPC() : strOPCdata(gDelimiter) { setObjectName(QStringLiteral("frmRealTimeOPC")); }

frmRealTimeOPC::~frmRealTimeOPC() { Unload(); }

void frmRealTimeOPC::connectOPC(std::int16_t ServerID, std::int16_t GroupID, std::int16_t ItemID)
{
    const OPCServerSettings &s = gOPCSettings[ServerID];
    const OPCGroupSettings &g = s.Groups[GroupID];
    mServerName = s.ServerNode.isEmpty() ? s.ServerName
                                         : getmsg(QStringLiteral("%1 on %2"), 22764).arg(s.ServerName, s.ServerNode);
    mServerDown = false;
    ConnectedOPCServer = std::make_unique<OpcDa::OPCServer>();
    connect(ConnectedOPCServer.get(), &OpcDa::OPCServer::ServerShutDown, this, &frmRealTimeOPC::ConnectedOPCServer_ServerShutDown);
    if (!s.ServerNode.isEmpty())
        ConnectedOPCServer->Connect(s.ServerName, s.ServerNode);
    else
        ConnectedOPCServer->Connect(s.ServerName);
    mGroups = &ConnectedOPCServer->groups();
    ConnectedGroup = mGroups->Add(g.GroupName);
    connect(ConnectedGroup.get(), &OpcDa::OPCGroup::DataChange, this, &frmRealTimeOPC::ConnectedGroup_DataChange);
    ConnectedGroup->setUpdateRate(g.GroupUpdateRate);
    ConnectedGroup->setDeadBand(g.GroupDeadBand);
    ConnectedGroup->setIsSubscribed(true);
    mItemCount = 1;
    mItemIDs.ReDim(0, 1);
    mItemIDs[1] = g.ItemNames[ItemID];
    mClientHandles.ReDim(0, 1);
    mClientHandles[1] = 1;
    mItems = &ConnectedGroup->items();
    mItems->DefaultIsActive = true;
    mServerHandles.Erase();
    mAddErrors.Erase();
    // A rejected item is simply never reported.
    mItems->AddItems(mItemCount, mItemIDs, mClientHandles, mServerHandles, mAddErrors);
}

void frmRealTimeOPC::ConnectedGroup_DataChange(qint32, qint32 NumItems, const vb::VbArray<qint32> &,
                                               const vb::VbArray<QVariant> &ItemValues, const vb::VbArray<qint32> &,
                                               const vb::VbArray<double> &)
{
    QString text;
    for (int i = 1; i <= NumItems; ++i)
        text += gDelimiter + OpcDa::ValueText(ItemValues[i], gDelimiter);
    strOPCdata = text;
    if (mServerDown) {
        mServerDown = false;
        KORAOPCModule::ServerSendsAgain(mServerName);
    }
}

void frmRealTimeOPC::ConnectedOPCServer_ServerShutDown(const QString &reason)
{
    // The last value would go on into every record as if it were live.
    strOPCdata = gDelimiter;
    mServerDown = true;
    KORAOPCModule::ServerShutDown(mServerName, reason);
}

void frmRealTimeOPC::Remove_Items()
{
    if (!mItems)
        return;
    int count = 0;
    try {
        count = mItems->Count();
    } catch (const vb::VbError &) {
    }
    vb::VbArray<qint32> handles(0, count);
    for (int i = 1; i <= count; ++i) {
        if (mServerHandles.contains(i))
            handles[i] = mServerHandles[i];
    }
    try {
        vb::VbArray<qint32> errors;
        mItems->Remove(count, handles, errors);
    } catch (const vb::VbError &) {
    }
    mItems = nullptr;
}

void frmRealTimeOPC::Remove_Group()
{
    if (ConnectedGroup)
        disconnect(ConnectedGroup.get(), nullptr, this, nullptr);
    ConnectedGroup.reset();
    mGroups = nullptr;
}

void frmRealTimeOPC::Disconnect_Server()
{
    if (!ConnectedOPCServer)
        return;
    try {
        ConnectedOPCServer->Disconnect();
    } catch (const vb::VbError &) {
    }
    ConnectedOPCServer.reset();
}

void frmRealTimeOPC::Unload()
{
    Remove_Items();
    Remove_Group();
    Disconnect_Server();
}

// --- configuration ---

namespace KORAOPCModule {

void LoadOPCSettings()
{
    const int n = readCount(QStringLiteral("ServersCount"));
    gOPCSettings.ReDim(1, n);
    for (int i = 1; i <= n; ++i) {
        OPCServerSettings &s = gOPCSettings[i];
        s.ServerName = get(QStringLiteral("ServerName") + QString::number(i));
        s.ServerNode = get(QStringLiteral("servernode") + QString::number(i));
        const int g = readCount(QStringLiteral("servergroupscount") + QString::number(i));
        s.Groups.ReDim(1, g);
        for (int j = 1; j <= g; ++j) {
            OPCGroupSettings &grp = s.Groups[j];
            grp.GroupName = get(groupKey(i, "GroupName", j));
            grp.GroupDeadBand = vb::CSng(get(groupKey(i, "GroupDeadBand", j)));
            grp.GroupUpdateRate = vb::CLng(get(groupKey(i, "GroupUpdateRate", j)));
            const int m = readCount(groupKey(i, "GroupItemsCount", j));
            grp.ItemNames.ReDim(1, m);
            grp.ItemsRestored = false;
            for (int k = 1; k <= m; ++k)
                grp.ItemNames[k] = get(groupKey(i, "Group", j) + QLatin1Char('@') + QStringLiteral("ItemName") + QString::number(k));
        }
    }
}

void SaveOPCSettings()
{
    const int n = gOPCSettings.UBound() >= 1 ? gOPCSettings.UBound() : 0;
    put(QStringLiteral("ServersCount"), QString::number(n));
    for (int i = 1; i <= n; ++i) {
        const OPCServerSettings &s = gOPCSettings[i];
        const int g = s.Groups.UBound() >= 1 ? s.Groups.UBound() : 0;
        put(QStringLiteral("ServerName") + QString::number(i), s.ServerName);
        put(QStringLiteral("servernode") + QString::number(i), s.ServerNode);
        put(QStringLiteral("servergroupscount") + QString::number(i), QString::number(g));
        for (int j = 1; j <= g; ++j) {
            const OPCGroupSettings &grp = s.Groups[j];
            const int m = grp.ItemNames.UBound() >= 1 ? grp.ItemNames.UBound() : 0;
            put(groupKey(i, "GroupName", j), grp.GroupName);
            put(groupKey(i, "GroupDeadBand", j), vb::CStrSng(grp.GroupDeadBand));
            put(groupKey(i, "GroupUpdateRate", j), QString::number(grp.GroupUpdateRate));
            put(groupKey(i, "GroupItemsCount", j), QString::number(m));
            for (int k = 1; k <= m; ++k)
                put(groupKey(i, "Group", j) + QLatin1Char('@') + QStringLiteral("ItemName") + QString::number(k), grp.ItemNames[k]);
        }
    }
}

bool HasOPCSettings() { return gOPCSettings.UBound() >= 1 && gOPCSettings.LBound() == 1; }

int ConfiguredItemCount()
{
    int n = 0;
    for (int i = 1; i <= gOPCSettings.UBound(); ++i)
        for (int j = 1; j <= gOPCSettings[i].Groups.UBound(); ++j)
            n += std::max(0, gOPCSettings[i].Groups[j].ItemNames.UBound());
    return n;
}

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

void ServerShutDown(const QString &server, const QString &reason)
{
    if (downServers().contains(server))
        return;
    downServers().insert(server);
    const QString why = reason.trimmed().isEmpty() ? QString() : QStringLiteral(" (") + reason.trimmed() + QLatin1Char(')');
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.notice)
        h.notice(getmsg(QStringLiteral("The OPC server %1 has shut down%2: its items give no values until it sends again."), 22762)
                     .arg(server, why));
}

void ServerSendsAgain(const QString &server)
{
    if (!downServers().remove(server))
        return;
    if (const Hooks &h = HookPoint::Installed<Hooks>(); h.notice)
        h.notice(getmsg(QStringLiteral("The OPC server %1 sends values again."), 22763).arg(server));
}

void ConnectOPCAcquisition()
{
    LoadOPCSettings();
    downServers().clear();
    const int configured = ConfiguredItemCount();
    const int n = std::min(configured, kMaxLinkedItems);
    gNumberOfParameters = std::int16_t(n);
    QStringList ids;
    const QStringList tags = linkedItems(&ids);
    followItems(tags, ids);
    // A link left open (its window never closed it) goes before the new one connects.
    CloseOPCAcquisition();
    gOPCItemForms.ReDim(1, n);
    for (int c = 1; c <= n; ++c)
        gOPCItemForms[c] = std::make_shared<frmRealTimeOPC>();
    gOPCLinkActive = true;
    if (configured > kMaxLinkedItems)
        Dialogs::MsgBox(getmsg(QStringLiteral("The OPC configuration holds %1 items; only the first 64 are read as parameters."), 21910)
                            .arg(configured),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation);
    int c = 0;
    for (int i = 1; i <= gOPCSettings.UBound(); ++i)
        for (int j = 1; j <= gOPCSettings[i].Groups.UBound(); ++j)
            for (int k = 1; k <= gOPCSettings[i].Groups[j].ItemNames.UBound(); ++k) {
                if (++c > n)
                    return;
                gOPCItemForms[c]->connectOPC(std::int16_t(i), std::int16_t(j), std::int16_t(k));
            }
}

QString ItemTag(const QString &server, const QString &group, const QString &item)
{
    return server + QLatin1Char('\\') + group + QLatin1Char('\\') + item;
}

void ForgetLinkedItems() { linkedTags() = QStringList(); }

bool LinkedItemsChange() { return !linkedTags() || *linkedTags() != linkedItems(nullptr); }

void CloseOPCAcquisition()
{
    for (int c = 1; c <= gOPCItemForms.UBound(); ++c)
        if (gOPCItemForms[c])
            gOPCItemForms[c]->Unload();
}

void resetGlobals()
{
    CloseOPCAcquisition();
    downServers().clear();
    Reset();
    gOPCItemForms = {};
    gOPCSettings = {};
    gOPCLinkActive = false;
    linkedTags().reset();
}

} // namespace KORAOPCModule
