/*
 * Simulates OPC servers inside the process, so that a client can connect, browse, read, write and
 * subscribe. The network keeps one state per Prog ID and node; connecting wraps it in a session,
 * which makes groups and browsers over the same state. Values are computed from the clock at each
 * reading unless one has been fixed by a write or by the network. A group's timer scans its items
 * and signals the changed ones, which needs a running event loop. The network reaches live
 * sessions and groups through weak pointers.
 */
#include "opcsim.h"

#include "platform/clock.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <numbers>

using namespace OpcDa;

namespace OpcSim {

// One instance serves the network and all its server states. The pointer lists only grow: an entry
// turns null when its session or group is destroyed, so whoever walks them must skip nulls.
struct NetworkShared {
    bool manualScan = false;
    QList<qint32> rates;
    QList<float> deadBands;
    QList<QPointer<QObject>> sessions;
    QList<QPointer<QObject>> groups;
};

// Sessions, groups and browsers share ownership of this, so it stays valid while one of them
// lives. Fixed values and qualities therefore outlast a single connection.
struct ServerState {
    ServerConfig config;
    // Keyed by the item id as the configuration spells it. The map is case sensitive, so a key
    // must first go through item() to match.
    std::map<QString, QVariant> fixedValues;
    std::map<QString, qint32> qualities;
    bool shutDown = false;
    double startTime = 0;
    double lastUpdate = 0;
    std::shared_ptr<NetworkShared> shared;

    // Ignores case and gives null for an unknown id. The pointer leads into the configuration's
    // own list and is good only until that list changes.
    const ItemConfig *item(const QString &id) const
    {
        for (const ItemConfig &it : config.items)
            if (it.id.compare(id, Qt::CaseInsensitive) == 0)
                return &it;
        return nullptr;
    }
    // Lets a configuration make a chosen call fail: with "CreateBrowser" among the failing
    // members, createBrowser raises instead of returning a browser.
    void check(const QString &member) const
    {
        if (config.failMembers.contains(member, Qt::CaseInsensitive))
            Fail(E_FAIL, QStringLiteral("The simulated server refuses ") + member);
    }
};

namespace {

bool isNumericType(int t) { return t == VtI2 || t == VtI4 || t == VtR4 || t == VtR8 || t == VtUi1 || t == VtBool; }

// Integers are rounded, halves away from zero, so 2.5 becomes 3. A byte keeps the low eight bits:
// 300 becomes 44. A type not listed, such as a date, stays a double.
QVariant asType(double v, int type)
{
    switch (type) {
    case VtI2: return QVariant::fromValue<qint16>(qint16(std::lround(v)));
    case VtI4: return QVariant::fromValue<qint32>(qint32(std::lround(v)));
    case VtUi1: return QVariant::fromValue<uchar>(uchar(std::lround(v) & 0xFF));
    case VtR4: return QVariant::fromValue<float>(float(v));
    case VtBool: return QVariant(v != 0);
    case VtBstr: return QVariant(vb::CStr(v));
    default: return QVariant(v);
    }
}

// The result depends on the clock alone, with no stored phase, so two groups reading at the same
// moment get the same number. An unknown generator name gives the constant a.
double generate(const ItemConfig &c, double nowDays)
{
    const double s = nowDays * 86400.0;
    if (c.generator == QLatin1String("ramp")) {
        // The ramp grows by b per second from midnight and folds back into the range. With a 100,
        // b 0.05 and range 0 to 400, two hours give 460, which folds to 60.
        double v = c.a + c.b * std::fmod(s, 86400.0);
        if (c.high > c.low)
            v = c.low + std::fmod(v - c.low, c.high - c.low);
        return v;
    }
    // c is the period in seconds, 60 if it is not positive; a is the middle and b the swing.
    if (c.generator == QLatin1String("sine"))
        return c.a + c.b * std::sin(2 * std::numbers::pi * s / (c.c > 0 ? c.c : 60));
    // The first half of the period gives a, the second b: with 60, 90 and a period of 30, the
    // value is 60 for 15 seconds, then 90 for 15.
    if (c.generator == QLatin1String("square"))
        return std::fmod(s, c.c > 0 ? c.c : 60) < (c.c > 0 ? c.c : 60) / 2 ? c.a : c.b;
    return c.a;
}

// The item's value in the type asked for (0: its own).
QVariant valueOf(const ServerState &st, const ItemConfig &c, qint16 requested)
{
    const int type = requested ? requested : c.type;
    // A fixed value goes before the generator and is handed out in the type it was stored with.
    if (auto f = st.fixedValues.find(c.id); f != st.fixedValues.end())
        return f->second;
    if ((c.type & 0xFF) == VtBstr)
        return QVariant(c.text);
    const double g = generate(c, Clock::Now());
    // An array has three elements, each one above the last: a generated 40 gives 40, 41 and 42.
    if (type & VtArray) {
        QVariantList list;
        for (int i = 0; i < 3; ++i)
            list << asType(g + i, type & ~VtArray);
        return list;
    }
    return asType(g, type);
}

// Zero asks for the item's own type and is accepted first. Otherwise an array can't become a
// single value or the reverse, all types can become text, and text can become nothing else.
bool convertible(const ItemConfig &c, qint16 requested)
{
    if (requested == 0)
        return true;
    if (bool(requested & VtArray) != bool(c.type & VtArray))
        return false;
    const int want = requested & ~VtArray, own = c.type & ~VtArray;
    if (want == VtBstr)
        return true;
    if (own == VtBstr)
        return false;
    return isNumericType(want) || want == VtDate;
}

// Holds the items of one group and decides when they are reported. Data changes go out only while
// the group is active and subscribed and the server is up; direct reads work regardless. Setters
// that affect the timing end in restart(), so the timer follows the current state.
class SimGroup final : public GroupBackend {
public:
    SimGroup(std::shared_ptr<ServerState> st, QString name, bool active, qint32 rate, float deadBand)
        : m_st(std::move(st)), m_name(std::move(name)), m_active(active), m_rate(rate), m_deadBand(deadBand)
    {
        // The timer is a member and is destroyed before the QObject base deletes its children, so
        // having this parent does not delete it twice.
        m_timer.setParent(this);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { scan(); });
        restart();
    }

    QString name() const override { return m_name; }
    bool isActive() const override { return m_active; }
    void setActive(bool active) override
    {
        m_st->check(QStringLiteral("IsActive"));
        const bool was = m_active;
        m_active = active;
        // Only the step from inactive to active asks for a full report; setting the same state
        // again does not repeat values already sent.
        if (active && !was)
            resendAll();
        restart();
    }
    qint32 updateRate() const override { return m_rate; }
    void setUpdateRate(qint32 ms) override
    {
        // Recorded before the check, so rateRequests() also lists refused rates. A refusal leaves
        // the old rate and the running timer as they were.
        m_st->shared->rates << ms;
        if (ms < 0 || ms < m_st->config.refuseRateBelow)
            Fail(E_INVALIDARG, QStringLiteral("The server refuses this update rate"));
        m_rate = ms;
        restart();
    }
    float deadBand() const override { return m_deadBand; }
    void setDeadBand(float percent) override
    {
        // Recorded before the range check, as with the rates. The new band applies from the next
        // scan and needs no timer restart.
        m_st->shared->deadBands << percent;
        if (percent < 0 || percent > 100)
            Fail(E_INVALIDARG, QStringLiteral("The dead band must be 0 to 100"));
        m_deadBand = percent;
    }
    bool isSubscribed() const override { return m_subscribed; }
    void setSubscribed(bool on) override
    {
        const bool was = m_subscribed;
        m_subscribed = on;
        if (on && !was)
            resendAll();
        restart();
    }

    qint32 addItem(const QString &itemId, qint32 clientHandle, qint16 requestedType, bool active, qint32 &serverHandle) override
    {
        // A bad item is answered with a code, not an exception, and serverHandle is then left
        // untouched.
        const qint32 code = validateItem(itemId, requestedType);
        if (code != S_OK)
            return code;
        Item it;
        // Takes the configured spelling rather than the caller's, so the case-sensitive maps of
        // fixed values and qualities are hit later.
        it.id = m_st->item(itemId)->id;
        it.clientHandle = clientHandle;
        it.requested = requestedType;
        it.active = active;
        // Handles start at 1 and are not used again after a removal, so an old handle can't come
        // to mean another item.
        serverHandle = ++m_nextHandle;
        m_items[serverHandle] = it;
        scheduleInitial();
        return S_OK;
    }
    qint32 removeItem(qint32 serverHandle) override
    {
        if (m_items.erase(serverHandle) == 0)
            return OPC_E_INVALIDHANDLE;
        return S_OK;
    }
    // The checks go from blank to unknown to type, since the type can be judged only once the item
    // is found. addItem relies on this for its own refusals.
    qint32 validateItem(const QString &itemId, qint16 requestedType) override
    {
        if (itemId.trimmed().isEmpty())
            return OPC_E_INVALIDITEMID;
        const ItemConfig *c = m_st->item(itemId);
        if (!c)
            return OPC_E_UNKNOWNITEMID;
        if (!convertible(*c, requestedType))
            return OPC_E_BADTYPE;
        return S_OK;
    }
    ItemReading read(qint32 serverHandle) const override
    {
        const Item &it = find(serverHandle);
        return reading(it);
    }
    qint16 requestedType(qint32 serverHandle) const override { return find(serverHandle).requested; }
    qint16 canonicalType(qint32 serverHandle) const override { return m_st->item(find(serverHandle).id)->type; }
    bool isItemActive(qint32 serverHandle) const override { return find(serverHandle).active; }
    void setItemActive(qint32 serverHandle, bool active) override
    {
        m_st->check(QStringLiteral("ItemIsActive"));
        Item &it = find(serverHandle);
        // An item switched on again counts as unreported, so its value goes out even if it has not
        // moved meanwhile.
        if (active && !it.active)
            it.sent = false;
        it.active = active;
        scheduleInitial();
    }
    // The returned code says only whether the handle was known. Missing write rights are reported
    // later through asyncWriteComplete, so a caller that looks at the return value alone would
    // miss them.
    qint32 write(qint32 transactionId, qint32 serverHandle, const QVariant &value) override
    {
        auto f = m_items.find(serverHandle);
        if (f == m_items.end())
            return OPC_E_INVALIDHANDLE;
        const ItemConfig *c = m_st->item(f->second.id);
        const qint32 code = (c->access & 2) ? S_OK : OPC_E_BADRIGHTS;
        // The value goes into the server's state, not the group's, so other groups on this server
        // see it too. It replaces the generator from here on.
        if (code == S_OK)
            m_st->fixedValues[c->id] = value;
        const qint32 handle = f->second.clientHandle;
        // Deferred to the event loop so the caller has its return value before the completion
        // arrives. The handle is copied first because the item may be removed by then; with the
        // group as context, nothing fires once it is destroyed.
        QTimer::singleShot(0, this, [this, transactionId, handle, code] {
            emit asyncWriteComplete(transactionId, {handle}, {code});
        });
        return S_OK;
    }

    // Reports the items that changed beyond the dead band, and those never reported.
    void scan()
    {
        // Checked here as well as in restart(), because scanAll() and the deferred first scan
        // arrive without the timer.
        if (m_st->shutDown || !m_active || !m_subscribed)
            return;
        QVector<qint32> handles;
        QVector<ItemReading> readings;
        for (auto &[sh, it] : m_items) {
            if (!it.active)
                continue;
            const ItemReading r = reading(it);
            // A change of quality is reported even when the value is still inside the dead band.
            if (it.sent && r.quality == it.lastQuality && !changed(it, r.value))
                continue;
            it.sent = true;
            // The value to compare with moves only when a report is made. A slow drift therefore
            // adds up until it passes the dead band, instead of being lost in small steps.
            it.last = r.value;
            it.lastQuality = r.quality;
            handles << it.clientHandle;
            readings << r;
        }
        if (handles.isEmpty())
            return;
        m_st->lastUpdate = Clock::Now();
        // All changes of one scan go out in a single signal; the two lists run in parallel, so
        // handles[k] belongs to readings[k]. These are the client's handles, not the server's.
        emit dataChange(0, handles, readings);
    }

private:
    struct Item {
        QString id;
        qint32 clientHandle = 0;
        qint16 requested = 0;
        bool active = true;
        // False means the item must go out at the next scan whatever its value; last and
        // lastQuality have meaning only once this is true.
        bool sent = false;
        QVariant last;
        qint32 lastQuality = 0;
    };

    // Raises for an unknown handle, so callers can use the reference unchecked. It ends when the
    // item is removed.
    Item &find(qint32 serverHandle)
    {
        auto f = m_items.find(serverHandle);
        if (f == m_items.end())
            Fail(OPC_E_INVALIDHANDLE, QStringLiteral("Unknown server handle"));
        return f->second;
    }
    // The cast lets both forms share one lookup, which changes nothing itself.
    const Item &find(qint32 serverHandle) const { return const_cast<SimGroup *>(this)->find(serverHandle); }

    ItemReading reading(const Item &it) const
    {
        const ItemConfig &c = *m_st->item(it.id);
        ItemReading r;
        r.value = valueOf(*m_st, c, it.requested);
        auto q = m_st->qualities.find(c.id);
        // A quality set through the network goes before the configured one.
        r.quality = q != m_st->qualities.end() ? q->second : c.quality;
        r.timeStamp = Clock::Now();
        return r;
    }

    bool changed(const Item &it, const QVariant &now) const
    {
        const ItemConfig &c = *m_st->item(it.id);
        const bool numeric = now.canConvert<double>() && now.typeId() != QMetaType::QString && now.typeId() != QMetaType::QVariantList;
        // The dead band is a percentage of the item's range. With range 0 to 40 and a band of 5,
        // the value must move by more than 2; exactly 2 is not reported. Text, lists, and items
        // without a range go out on any difference.
        if (numeric && m_deadBand > 0 && c.high > c.low)
            return std::abs(now.toDouble() - it.last.toDouble()) > double(m_deadBand) / 100.0 * (c.high - c.low);
        return now != it.last;
    }

    void resendAll()
    {
        for (auto &[sh, it] : m_items)
            it.sent = false;
        scheduleInitial();
    }
    // Waits for the event loop, so a run of addItem calls ends in one scan and the caller knows
    // its server handles before the first data change. The pending flag keeps further calls from
    // queuing more scans. This first report also comes under manual scanning.
    void scheduleInitial()
    {
        if (!m_initialPending && m_active && m_subscribed) {
            m_initialPending = true;
            QTimer::singleShot(0, this, [this] {
                m_initialPending = false;
                scan();
            });
        }
    }
    void restart()
    {
        m_timer.stop();
        // The interval is at least 10 ms, so a rate of 0 does not fire the timer at each turn of
        // the event loop.
        if (m_active && m_subscribed && !m_st->shared->manualScan)
            m_timer.start(std::max<qint32>(m_rate, 10));
    }

public:
    const ServerState *serverState() const { return m_st.get(); }
    void serverBack() { resendAll(); }
    void setManual(bool manual)
    {
        // The argument is not needed: restart() reads the shared flag, which the network sets
        // before it calls this.
        Q_UNUSED(manual);
        restart();
    }

private:
    std::shared_ptr<ServerState> m_st;
    QString m_name;
    bool m_active;
    qint32 m_rate;
    float m_deadBand;
    bool m_subscribed = false;
    bool m_initialPending = false;
    // Ordered by handle, so items are scanned and reported in the order they were added.
    std::map<qint32, Item> m_items;
    qint32 m_nextHandle = 0;
    QTimer m_timer;
};

// Builds a tree from the flat item list by splitting ids at the dots. The only state is the path
// of branches moved into; branches, leaves and ids are worked out from it at each call.
class SimBrowser final : public BrowserBackend {
public:
    explicit SimBrowser(std::shared_ptr<ServerState> st) : m_st(std::move(st)) {}
    qint32 organization() const override { return m_st->config.organization == 2 ? 2 : 1; }
    void moveToRoot() override { m_path.clear(); }
    void moveDown(const QString &branch) override
    {
        m_st->check(QStringLiteral("MoveDown"));
        QStringList next = m_path;
        next << branch;
        // Branch names are compared with case here, unlike item ids. The path is replaced only
        // after the check, so a failed move leaves the position as it was.
        if (organization() == 2 || !branchesAt(m_path, QString()).contains(branch))
            Fail(E_INVALIDARG, QStringLiteral("No such branch"));
        m_path = next;
    }
    void moveUp() override
    {
        if (!m_path.isEmpty())
            m_path.removeLast();
    }
    QStringList branches(const QString &filter) const override
    {
        m_st->check(QStringLiteral("ShowBranches"));
        return organization() == 2 ? QStringList() : branchesAt(m_path, filter);
    }
    QStringList leaves(const QString &filter, qint16 dataType, qint32 access, bool flat) const override
    {
        m_st->check(QStringLiteral("ShowLeafs"));
        QStringList out;
        const QRegularExpression re = pattern(filter);
        for (const ItemConfig &c : m_st->config.items) {
            const QStringList parts = c.id.split(QLatin1Char('.'));
            QString leaf;
            if (organization() == 2) {
                leaf = c.id;
            } else {
                // Only items below the current path count. At Rig.Pumps, "Rig.Pumps.Running" gives
                // the leaf "Running", while "Rig.Pumps.Pump1.Pressure" lies deeper and appears
                // only in a flat listing, under its full id.
                if (parts.size() <= m_path.size() || parts.mid(0, m_path.size()) != m_path)
                    continue;
                if (flat)
                    leaf = c.id;
                else if (parts.size() == m_path.size() + 1)
                    leaf = parts.last();
                else
                    continue;
            }
            // The filter is matched against the text handed out: the full id in a flat listing,
            // otherwise the last part alone.
            if (!re.match(leaf).hasMatch())
                continue;
            if (dataType != 0 && !convertible(c, dataType))
                continue;
            // All the bits asked for must be present: 3 leaves out an item that can only be read,
            // and 0 asks for nothing.
            if (access != 0 && (c.access & access) != access)
                continue;
            out << leaf;
        }
        return out;
    }
    QString itemId(const QString &leaf) const override
    {
        m_st->check(QStringLiteral("GetItemID"));
        // Puts the path back in front of the leaf: at Rig.Pumps, "Running" becomes
        // "Rig.Pumps.Running". The result must be a configured item, so a branch name is refused.
        const QString id = (organization() == 2 || m_path.isEmpty()) ? leaf : m_path.join(QLatin1Char('.')) + QLatin1Char('.') + leaf;
        if (!m_st->item(id))
            Fail(E_INVALIDARG, QStringLiteral("No such leaf"));
        return id;
    }
    void check(const QString &member) const override { m_st->check(member); }

private:
    static QRegularExpression pattern(const QString &filter)
    {
        if (filter.isEmpty())
            return QRegularExpression(QStringLiteral(".*"));
        // The wildcard expression is anchored, so the filter must fit the whole name: "Pump*"
        // takes "Pump1" but not "MainPump".
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter),
                                  QRegularExpression::CaseInsensitiveOption);
    }
    QStringList branchesAt(const QStringList &path, const QString &filter) const
    {
        QStringList out;
        const QRegularExpression re = pattern(filter);
        for (const ItemConfig &c : m_st->config.items) {
            const QStringList parts = c.id.split(QLatin1Char('.'));
            // A branch needs at least one more part after it, or it would be a leaf. At the root,
            // "Rig.Mud.FlowIn" and "Rig.Pumps.Running" both give "Rig", which is listed once.
            if (parts.size() > path.size() + 1 && parts.mid(0, path.size()) == path) {
                const QString b = parts[path.size()];
                if (!out.contains(b) && re.match(b).hasMatch())
                    out << b;
            }
        }
        return out;
    }
    std::shared_ptr<ServerState> m_st;
    QStringList m_path;
};

// One client connection. Groups and browsers it makes belong to the caller and hold the server
// state themselves, so they do not depend on the session staying alive.
class SimSession final : public ServerBackend {
public:
    explicit SimSession(std::shared_ptr<ServerState> st) : m_st(std::move(st)) {}
    ServerStatus status() const override
    {
        ServerStatus s;
        s.startTime = m_st->startTime;
        s.currentTime = Clock::Now();
        s.lastUpdateTime = m_st->lastUpdate;
        s.majorVersion = m_st->config.majorVersion;
        s.minorVersion = m_st->config.minorVersion;
        s.buildNumber = m_st->config.buildNumber;
        s.vendorInfo = m_st->config.vendor;
        // A shutdown overrides the configured state until the server is restarted or connected to
        // again.
        s.serverState = m_st->shutDown ? 6 : m_st->config.state;
        return s;
    }
    std::unique_ptr<GroupBackend> addGroup(const QString &name, bool active, qint32 updateRate, float deadBand) override
    {
        if (m_st->shutDown)
            Fail(RPC_E_DISCONNECTED, QStringLiteral("The server has shut down"));
        if (updateRate < m_st->config.refuseRateBelow)
            Fail(E_INVALIDARG, QStringLiteral("The server refuses this update rate"));
        ++m_groupsMade;
        // Named groups count too, so after two of them an unnamed one becomes "SimGroup3". With
        // "GroupName" among the failing members, an empty name stays empty.
        const QString given = name.isEmpty() && !m_st->config.failMembers.contains(QStringLiteral("GroupName"))
                                  ? QStringLiteral("SimGroup%1").arg(m_groupsMade)
                                  : name;
        auto g = std::make_unique<SimGroup>(m_st, given, active, updateRate, deadBand);
        m_st->shared->groups << QPointer<QObject>(g.get());
        return g;
    }
    std::unique_ptr<BrowserBackend> createBrowser() override
    {
        m_st->check(QStringLiteral("CreateBrowser"));
        // A server without an address space has no browser, and the caller gets null rather than
        // an error.
        if (m_st->config.organization == 0)
            return nullptr;
        return std::make_unique<SimBrowser>(m_st);
    }
    // Only marks the session: it is no longer counted or told of a shutdown, while its groups go
    // on until their owner destroys them.
    void disconnect() override { m_connected = false; }
    void check(const QString &member) const override { m_st->check(member); }
    bool connected() const { return m_connected; }
    const ServerState *serverState() const { return m_st.get(); }

private:
    std::shared_ptr<ServerState> m_st;
    int m_groupsMade = 0;
    bool m_connected = true;
};

// Reads the type names of the server file without regard to case; a trailing "[]" adds the array
// flag, so "r4[]" gives VtR4 with VtArray. An unknown name raises and so stops the whole file from
// loading.
int typeCode(const QString &name)
{
    static const std::map<QString, int> codes = {
        {QStringLiteral("I2"), VtI2}, {QStringLiteral("I4"), VtI4}, {QStringLiteral("R4"), VtR4}, {QStringLiteral("R8"), VtR8},
        {QStringLiteral("BSTR"), VtBstr}, {QStringLiteral("BOOL"), VtBool}, {QStringLiteral("UI1"), VtUi1},
    };
    QString n = name.toUpper();
    int extra = 0;
    if (n.endsWith(QLatin1String("[]"))) {
        extra = VtArray;
        n.chop(2);
    }
    auto f = codes.find(n);
    if (f == codes.end())
        vb::Raise(vb::ErrTypeMismatch, QStringLiteral("Unknown item type ") + name);
    return f->second | extra;
}

ItemConfig item(const QString &id, int type, const char *gen, double a, double b, double c, double low, double high, int access = 3)
{
    ItemConfig it;
    it.id = id;
    it.type = qint16(type);
    it.generator = QLatin1String(gen);
    it.a = a;
    it.b = b;
    it.c = c;
    it.low = low;
    it.high = high;
    it.access = access;
    return it;
}

} // namespace

// Covers the three kinds of address space, a tree, a flat list and none, and adds a server on a
// remote node, so each browsing path can be used without a file.
Config DefaultConfig()
{
    Config cfg;
    ServerConfig rig;
    rig.progId = QStringLiteral("KORA.RigSimulator.1");
    rig.items = {
        item(QStringLiteral("Rig.Drawworks.BlockHeight"), VtR8, "sine", 15, 12, 120, 0, 40),
        item(QStringLiteral("Rig.Drawworks.HookLoad"), VtR4, "sine", 80, 30, 90, 0, 200),
        item(QStringLiteral("Rig.Drawworks.Depth"), VtR8, "ramp", 1500, 0.01, 0, 0, 5000, 1),
        item(QStringLiteral("Rig.Pumps.Pump1.Pressure"), VtR8, "sine", 180, 20, 45, 0, 350),
        item(QStringLiteral("Rig.Pumps.Pump1.Strokes"), VtI4, "square", 60, 90, 30, 0, 150),
        item(QStringLiteral("Rig.Pumps.Pump2.Pressure"), VtR8, "sine", 175, 25, 50, 0, 350),
        item(QStringLiteral("Rig.Pumps.Running"), VtBool, "square", 1, 0, 600, 0, 1),
        item(QStringLiteral("Rig.Mud.FlowIn"), VtR4, "sine", 2.4, 0.3, 80, 0, 5),
        item(QStringLiteral("Rig.Mud.Temperatures"), VtR4 | VtArray, "sine", 40, 5, 300, 0, 100, 1),
        item(QStringLiteral("Well.Name"), VtBstr, "const", 0, 0, 0, 0, 0, 1),
    };
    // The item helper takes no text, so it is set afterwards; this works only while the text item
    // stays last in the list.
    rig.items.last().text = QStringLiteral("Well 1");
    cfg.servers << rig;

    ServerConfig flat;
    flat.progId = QStringLiteral("KORA.FlatSimulator.1");
    flat.organization = 2;
    flat.items = {
        item(QStringLiteral("Tank1.Level"), VtR8, "sine", 50, 20, 200, 0, 100),
        item(QStringLiteral("Tank2.Level"), VtR8, "sine", 45, 15, 240, 0, 100),
        item(QStringLiteral("Tank.Total"), VtR8, "ramp", 100, 0.05, 0, 0, 400),
    };
    cfg.servers << flat;

    ServerConfig plain;
    plain.progId = QStringLiteral("KORA.PlainSimulator.1");
    plain.organization = 0;
    plain.items = {item(QStringLiteral("Counter"), VtI4, "ramp", 0, 1, 0, 0, 100000)};
    cfg.servers << plain;

    // Copied after the items are complete. The network still gives it a state of its own, because
    // the node is part of the key.
    ServerConfig remote = rig;
    remote.node = QStringLiteral("RIGPC");
    cfg.servers << remote;
    cfg.nodes << QStringLiteral("RIGPC");
    return cfg;
}

// Fields that are absent or of the wrong JSON type fall back to defaults. Broken JSON, an unknown
// item type, an item without an id or a server without a Prog ID raises, so no partly read
// configuration is returned.
Config ParseConfig(const QByteArray &json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        vb::Raise(vb::ErrTypeMismatch, QStringLiteral("OPC server file: ") + err.errorString());
    Config cfg;
    const QJsonObject root = doc.object();
    for (const QJsonValue &n : root.value(QStringLiteral("nodes")).toArray())
        cfg.nodes << n.toString();
    for (const QJsonValue &sv : root.value(QStringLiteral("servers")).toArray()) {
        const QJsonObject s = sv.toObject();
        ServerConfig sc;
        sc.progId = s.value(QStringLiteral("progId")).toString();
        sc.node = s.value(QStringLiteral("node")).toString();
        const QString org = s.value(QStringLiteral("organization")).toString(QStringLiteral("hierarchical"));
        sc.organization = org == QLatin1String("flat") ? 2 : org == QLatin1String("none") ? 0 : 1;
        sc.vendor = s.value(QStringLiteral("vendor")).toString(sc.vendor);
        sc.state = s.value(QStringLiteral("state")).toInt(1);
        // Read as a double because error codes written as positive numbers don't fit 32 signed
        // bits: 2147500037 passes through qint64 and becomes -2147467259. Any value other than 0
        // makes connect() fail with it.
        sc.connectError = qint32(qint64(s.value(QStringLiteral("connectError")).toDouble(0)));
        sc.refuseRateBelow = s.value(QStringLiteral("refuseRateBelow")).toInt(0);
        for (const QJsonValue &f : s.value(QStringLiteral("fail")).toArray())
            sc.failMembers << f.toString();
        for (const QJsonValue &iv : s.value(QStringLiteral("items")).toArray()) {
            const QJsonObject i = iv.toObject();
            ItemConfig ic;
            ic.id = i.value(QStringLiteral("id")).toString();
            ic.type = qint16(typeCode(i.value(QStringLiteral("type")).toString(QStringLiteral("R8"))));
            const QString acc = i.value(QStringLiteral("access")).toString(QStringLiteral("rw"));
            // Bit 1 is reading and bit 2 writing; any text other than "r" or "w" gives both.
            ic.access = acc == QLatin1String("r") ? 1 : acc == QLatin1String("w") ? 2 : 3;
            ic.generator = i.value(QStringLiteral("generator")).toString(QStringLiteral("const"));
            ic.a = i.value(QStringLiteral("a")).toDouble();
            ic.b = i.value(QStringLiteral("b")).toDouble();
            ic.c = i.value(QStringLiteral("c")).toDouble(60);
            ic.low = i.value(QStringLiteral("low")).toDouble(0);
            ic.high = i.value(QStringLiteral("high")).toDouble(100);
            ic.quality = i.value(QStringLiteral("quality")).toInt(QualityGood);
            ic.text = i.value(QStringLiteral("text")).toString();
            if (ic.id.isEmpty())
                vb::Raise(vb::ErrTypeMismatch, QStringLiteral("OPC server file: an item without an id"));
            sc.items << ic;
        }
        if (sc.progId.isEmpty())
            vb::Raise(vb::ErrTypeMismatch, QStringLiteral("OPC server file: a server without a progId"));
        cfg.servers << sc;
    }
    return cfg;
}

QString ConfigFile() { return QDir(SettingsStore::StoreFolder()).filePath(QStringLiteral("opcservers.json")); }

Config LoadConfig()
{
    QFile f(ConfigFile());
    // A missing file is normal and gives the built-in servers. A file that exists but can't be
    // opened or parsed raises, and the caller has to choose what to do.
    if (!f.exists())
        return DefaultConfig();
    if (!f.open(QIODevice::ReadOnly))
        vb::Raise(vb::ErrFileNotFound, f.errorString());
    return ParseConfig(f.readAll());
}

// --- SimNetwork ---

namespace {
// Upper case on both sides makes the lookup ignore case; a local server has an empty node, so its
// key starts with the bar.
QString stateKey(const QString &progId, const QString &node) { return node.toUpper() + QLatin1Char('|') + progId.toUpper(); }
bool isLocal(const std::optional<QString> &node)
{
    if (!node)
        return true;
    const QString n = node->trimmed().toLower();
    return n.isEmpty() || n == QLatin1String("localhost") || n == QLatin1String("127.0.0.1");
}
} // namespace

// The states are made once and stay for the network's life, so reconnecting finds earlier written
// values again. If two entries share a Prog ID and node, the later one's state replaces the
// earlier one's.
SimNetwork::SimNetwork(Config config) : m_config(std::move(config)), m_shared(std::make_shared<NetworkShared>())
{
    for (const ServerConfig &s : m_config.servers) {
        auto st = std::make_shared<ServerState>();
        st->config = s;
        st->startTime = Clock::Now();
        st->shared = m_shared;
        m_states[stateKey(s.progId, s.node)] = st;
    }
}

SimNetwork::~SimNetwork() = default;

QStringList SimNetwork::serverIds(const std::optional<QString> &node)
{
    const QString n = isLocal(node) ? QString() : node->trimmed();
    // An unknown node is an error, while a known node without servers gives an empty list.
    if (!n.isEmpty() && !m_config.nodes.contains(n, Qt::CaseInsensitive))
        Fail(RPC_S_SERVER_UNAVAILABLE, QStringLiteral("The node does not answer: ") + n);
    QStringList out;
    for (const ServerConfig &s : m_config.servers)
        if (s.node.compare(n, Qt::CaseInsensitive) == 0)
            out << s.progId;
    return out;
}

// The node is checked before the Prog ID, so an unknown node raises even when mustExist is false;
// that flag covers only the missing server.
std::shared_ptr<ServerState> SimNetwork::state(const QString &progId, const std::optional<QString> &node, bool mustExist)
{
    const QString n = isLocal(node) ? QString() : node->trimmed();
    if (!n.isEmpty() && !m_config.nodes.contains(n, Qt::CaseInsensitive))
        Fail(RPC_S_SERVER_UNAVAILABLE, QStringLiteral("The node does not answer: ") + n);
    auto f = m_states.find(stateKey(progId.trimmed(), n));
    if (f == m_states.end()) {
        if (mustExist)
            Fail(REGDB_E_CLASSNOTREG, QStringLiteral("No server of this Prog ID: ") + progId);
        return nullptr;
    }
    return f->second;
}

std::unique_ptr<ServerBackend> SimNetwork::connect(const QString &progId, const std::optional<QString> &node)
{
    // Recorded first, so attempts that are then refused are kept as well.
    m_connects << ConnectRecord{progId, node};
    auto st = state(progId, node, true);
    if (st->config.connectError != 0)
        Fail(st->config.connectError, QStringLiteral("The server refuses the connection"));
    // Connecting brings a shut-down server back up, without the full report to older groups that
    // restart() asks for.
    st->shutDown = false;
    auto session = std::make_unique<SimSession>(st);
    m_shared->sessions << QPointer<QObject>(session.get());
    return session;
}

// Hands out the live configuration, not a copy: a change also affects sessions and groups already
// open on this server.
ServerConfig &SimNetwork::server(const QString &progId, const QString &node) { return state(progId, node, true)->config; }

void SimNetwork::setValue(const QString &progId, const QString &itemId, const QVariant &value)
{
    auto st = state(progId, std::nullopt, true);
    // Stored under the configured spelling if the item exists, otherwise under the id as given.
    // Groups report the value at their next scan; nothing is sent from here.
    st->fixedValues[st->item(itemId) ? st->item(itemId)->id : itemId] = value;
}

void SimNetwork::setQuality(const QString &progId, const QString &itemId, qint32 quality)
{
    auto st = state(progId, std::nullopt, true);
    st->qualities[st->item(itemId) ? st->item(itemId)->id : itemId] = quality;
}

void SimNetwork::shutdown(const QString &progId, const QString &reason)
{
    auto st = state(progId, std::nullopt, true);
    // Set before the signals go out, so a handler that asks for the status or adds a group already
    // finds the server down. Sessions that have disconnected are not told.
    st->shutDown = true;
    for (const auto &s : m_shared->sessions)
        if (auto *session = qobject_cast<ServerBackend *>(s.data()))
            if (static_cast<SimSession *>(session)->serverState() == st.get() && static_cast<SimSession *>(session)->connected())
                emit session->shutDown(reason);
}

// Lifts the shutdown and has each live group of this server report its items anew, so clients get
// values even where nothing changed while it was down.
void SimNetwork::restart(const QString &progId)
{
    auto st = state(progId, std::nullopt, true);
    st->shutDown = false;
    for (const auto &g : m_shared->groups)
        if (g && static_cast<SimGroup *>(g.data())->serverState() == st.get())
            static_cast<SimGroup *>(g.data())->serverBack();
}

// Scans at once, without waiting for the timers; a group that is inactive or unsubscribed still
// sends nothing.
void SimNetwork::scanAll()
{
    for (const auto &g : m_shared->groups)
        if (g)
            static_cast<SimGroup *>(g.data())->scan();
}

void SimNetwork::setManualScan(bool manual)
{
    // The flag must be set before the loop, since each group's restart() reads it to decide
    // whether its timer runs.
    m_shared->manualScan = manual;
    for (const auto &g : m_shared->groups)
        if (g)
            static_cast<SimGroup *>(g.data())->setManual(manual);
}

int SimNetwork::liveConnections() const
{
    int n = 0;
    // Leaves out sessions that were destroyed and those that disconnected but still exist.
    for (const auto &s : m_shared->sessions)
        if (s && static_cast<SimSession *>(s.data())->connected())
            ++n;
    return n;
}

// Counts groups that still exist, active or not; a count that stays up after a disconnect means
// their owner still holds them.
int SimNetwork::liveGroups() const
{
    int n = 0;
    for (const auto &g : m_shared->groups)
        if (g)
            ++n;
    return n;
}

const QList<qint32> &SimNetwork::rateRequests() const { return m_shared->rates; }
const QList<float> &SimNetwork::deadBandRequests() const { return m_shared->deadBands; }

} // namespace OpcSim
