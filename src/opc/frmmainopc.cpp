/*
 * Shows a window for setting up OPC servers, groups and items: a tree of servers and groups beside
 * a list of the chosen group's items. Loading turns the stored settings into live connections, a
 * timer then refreshes the rows in view, and closing collects the setup, drops the connections and
 * builds the acquisition link again. Tree nodes and list rows carry a key that leads to the live
 * object behind them. The tree and menu handlers, and through them the dialogs, share the selected
 * server, group and item as globals, so a selection must be made before an action that works on
 * it. The list of slots ties what was stored to what is live, so that servers and groups that
 * could not be connected survive a save.
 */
#include "frmmainopc.h"

#include "opcdialogs.h"
#include "opcglobals.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>

using OpcWrappers::NumberText;

namespace {

constexpr int kTwips = 15; // twips a pixel
// In twips as well: 300 / 15 gives title labels 20 pixels high.
constexpr int kTitleHeight = 300;
// Tree nodes and list rows both keep their key under this role in column 0; keyOf reads it back.
constexpr int kKeyRole = Qt::UserRole;

// Rounds to the nearest pixel, so a trip through pixels can shift a value: 2500 twips become 167
// pixels, which are 2505 twips.
int px(double twips) { return int(std::lround(twips / kTwips)); }

// A missing item gives an empty key, which matches neither "Server" nor "Group", so callers that
// test for those words need no null check of their own.
QString keyOf(const QTreeWidgetItem *item) { return item ? item->data(0, kKeyRole).toString() : QString(); }

// A tree that tells when the keyboard moved its current node.
class KeyTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // May be left empty. It receives the new current node, which can be null.
    std::function<void(QTreeWidgetItem *)> onKeyMove;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // The base class moves the current node while it handles the key, so the old one has to be
        // noted first. The pointer is just compared afterwards, not followed.
        QTreeWidgetItem *before = currentItem();
        QTreeWidget::keyPressEvent(e);
        if (currentItem() != before && onKeyMove)
            onKeyMove(currentItem());
    }
};

// Turns an item's value into the text of the Value column; an invalid or null value shows as an
// empty cell.
QString displayText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    // Array elements are rounded to whole numbers and each is followed by a comma and a blank, the
    // last one too, so the text ends with a separator.
    if (v.typeId() == QMetaType::QVariantList) {
        QString s;
        for (const QVariant &e : v.toList())
            s += NumberText(std::llround(e.toDouble())) + QStringLiteral(", ");
        return s;
    }
    // Float has a case of its own because widening it to double would bring out digits it does not
    // hold: 0.1 as a float is about 0.100000001 as a double.
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Float: return vb::CStrSng(v.toFloat());
    case QMetaType::Double: return vb::CStr(v.toDouble());
    default: return v.toString();
    }
}

// The refresh flag just decides whether an extra blank goes before the number of a bad quality.
QString statusText(const QVariant &quality, bool refresh)
{
    // One of the two bits 0xC0 is enough for Good: 192 and 64 both pass, while 24 has neither and
    // shows as Bad with its number.
    const qint32 q = quality.toInt();
    if (q & 0xC0)
        return getmsg(QStringLiteral("Good"), 21943);
    return getmsg(QStringLiteral("Bad"), 21944) + (refresh ? QString() : QStringLiteral(" ")) + NumberText(q);
}

// The pointer turns null by itself when the window is deleted, so Show can tell a closed window
// from an open one.
QPointer<frmMainOPC> &theWindow()
{
    static QPointer<frmMainOPC> w;
    return w;
}
// Kept outside the window so that the callback can be set before a window exists and outlives each
// one. It is empty until set, which Form_Unload checks before calling.
std::function<void()> &linkBuilt()
{
    static std::function<void()> f;
    return f;
}
std::function<void(bool, int)> &linkChanging()
{
    static std::function<void(bool, int)> f;
    return f;
}

} // namespace

// Keeps to one window: while it is open, a further call brings it to the front and its parent
// argument has no effect.
frmMainOPC *frmMainOPC::Show(QWidget *parent)
{
    if (!theWindow())
        theWindow() = new frmMainOPC(parent);
    theWindow()->show();
    theWindow()->raise();
    theWindow()->activateWindow();
    return theWindow();
}

// Null while no window is open.
frmMainOPC *frmMainOPC::instance() { return theWindow(); }
void frmMainOPC::setLinkBuilt(std::function<void()> f) { linkBuilt() = std::move(f); }
void frmMainOPC::setLinkChanging(std::function<void(bool, int)> f) { linkChanging() = std::move(f); }

// Builds the widgets and menus and connects them, then runs Form_Load last, because that fills the
// tree and list and starts the timer created here.
frmMainOPC::frmMainOPC(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint)
{
    setObjectName(QStringLiteral("frmMainOPC"));
    Help::InstallF1(this, 1430);
    setWindowTitle(QStringLiteral("OPC Client"));
    // Closing deletes the window, which also empties the pointer behind theWindow(); the next Show
    // then builds a new window and loads the settings again.
    setAttribute(Qt::WA_DeleteOnClose);

    menuBar = new QMenuBar(this);
    QMenu *file = menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuFileExit = file->addAction(QStringLiteral("&Exit"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    QMenu *view = menuBar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    mnuUpdateInterval = view->addAction(QStringLiteral("Item Display &Update Interval..."));
    mnuUpdateInterval->setObjectName(QStringLiteral("mnuUpdateInterval"));
    mnuStatusBar = view->addAction(QStringLiteral("Status &Bar"));
    mnuStatusBar->setObjectName(QStringLiteral("mnuStatusBar"));
    mnuStatusBar->setCheckable(true);
    mnuStatusBar->setChecked(true);
    QMenu *help = menuBar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = help->addAction(QStringLiteral("&About OPC Client"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));

    // One popup serves the whole tree; treeMouseUp sets which entries show before it opens.
    mnuTree = new QMenu(this);
    mnuTree->setObjectName(QStringLiteral("mnuTree"));
    mnuNewServer = mnuTree->addAction(QStringLiteral("New &Server Connection..."));
    mnuNewServer->setObjectName(QStringLiteral("mnuNewServer"));
    mnuNewGroup = mnuTree->addAction(QStringLiteral("New &Group..."));
    mnuNewGroup->setObjectName(QStringLiteral("mnuNewGroup"));
    mnuNewItemTree = mnuTree->addAction(QStringLiteral("New &Item"));
    mnuNewItemTree->setObjectName(QStringLiteral("mnuNewItemTree"));
    mnuTree->addSeparator();
    mnuProperties = mnuTree->addAction(QStringLiteral("&Properties..."));
    mnuProperties->setObjectName(QStringLiteral("mnuProperties"));
    mnuTree->addSeparator();
    mnuTreeDelete = mnuTree->addAction(QStringLiteral("&Delete"));
    mnuTreeDelete->setObjectName(QStringLiteral("mnuTreeDelete"));

    mnuList = new QMenu(this);
    mnuList->setObjectName(QStringLiteral("mnuList"));
    mnuNewItemList = mnuList->addAction(QStringLiteral("New &Item..."));
    mnuNewItemList->setObjectName(QStringLiteral("mnuNewItemList"));
    mnuList->addSeparator();
    mnuSetActive = mnuList->addAction(QStringLiteral("Set &Active"));
    mnuSetActive->setObjectName(QStringLiteral("mnuSetActive"));
    mnuSetInactive = mnuList->addAction(QStringLiteral("Set I&nactive"));
    mnuSetInactive->setObjectName(QStringLiteral("mnuSetInactive"));
    mnuList->addSeparator();
    mnuWriteValue = mnuList->addAction(QStringLiteral("&Write Value..."));
    mnuWriteValue->setObjectName(QStringLiteral("mnuWriteValue"));
    mnuList->addSeparator();
    mnuListDelete = mnuList->addAction(QStringLiteral("&Delete"));
    mnuListDelete->setObjectName(QStringLiteral("mnuListDelete"));

    lblTree = new QLabel(QStringLiteral("  Server & Groups:"), this);
    lblTree->setObjectName(QStringLiteral("lblTree"));
    lblList = new QLabel(QStringLiteral("Item List:"), this);
    lblList->setObjectName(QStringLiteral("lblList"));
    for (QLabel *l : {lblTree, lblList})
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto *tree = new KeyTree(this);
    tvTreeView = tree;
    tvTreeView->setObjectName(QStringLiteral("tvTreeView"));
    tvTreeView->setHeaderHidden(true);
    tvTreeView->setToolTip(QStringLiteral("Right Click Here to add OPC Servers and Groups"));
    // Moving through the tree with the keyboard selects as a left click does, so the globals and
    // the item list follow the highlighted node.
    tree->onKeyMove = [this](QTreeWidgetItem *n) { treeMouseUp(n, Qt::LeftButton); };

    lvListView = new QTreeWidget(this);
    lvListView->setObjectName(QStringLiteral("lvListView"));
    lvListView->setRootIsDecorated(false);
    lvListView->setUniformRowHeights(true);
    lvListView->setToolTip(QStringLiteral("With a group selected in the tree view to the left, use the right mouse button to add an item to the group"));

    // Two widgets make the splitter: this one is the strip that takes the mouse, picSplitter the
    // grey bar that is seen during a drag.
    imgSplitter = new QWidget(this);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter->setCursor(Qt::SizeHorCursor);
    picSplitter = new QWidget(this);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    // A plain child widget does not paint its background by itself; without this the grey set
    // below would not be seen.
    picSplitter->setAutoFillBackground(true);
    QPalette pal = picSplitter->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    picSplitter->setPalette(pal);
    picSplitter->hide();

    sbStatusBar = new QStatusBar(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar->setSizeGripEnabled(false);
    auto *panel = new QLabel(QStringLiteral("Status"), sbStatusBar);
    sbStatusBar->addWidget(panel, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    // An item view gets its mouse events on its viewport, so a filter on the view itself would
    // miss the clicks.
    tvTreeView->viewport()->installEventFilter(this);
    lvListView->viewport()->installEventFilter(this);
    imgSplitter->installEventFilter(this);
    connect(tvTreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *n) { treeCollapsed(n); });

    connect(mnuFileExit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
    connect(mnuUpdateInterval, &QAction::triggered, this, [this] { mnuUpdateInterval_Click(); });
    connect(mnuStatusBar, &QAction::triggered, this, [this] { mnuStatusBar_Click(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
    connect(mnuNewServer, &QAction::triggered, this, [this] { mnuNewServer_Click(); });
    connect(mnuNewGroup, &QAction::triggered, this, [this] { mnuNewGroup_Click(); });
    connect(mnuNewItemTree, &QAction::triggered, this, [this] { mnuNewItem_Click(); });
    connect(mnuNewItemList, &QAction::triggered, this, [this] { mnuNewItem_Click(); });
    connect(mnuProperties, &QAction::triggered, this, [this] { mnuProperties_Click(); });
    connect(mnuTreeDelete, &QAction::triggered, this, [this] { mnuTreeDelete_Click(); });
    connect(mnuSetActive, &QAction::triggered, this, [this] { mnuSetActive_Click(true); });
    connect(mnuSetInactive, &QAction::triggered, this, [this] { mnuSetActive_Click(false); });
    connect(mnuListDelete, &QAction::triggered, this, [this] { mnuListDelete_Click(); });

    Form_Load();
}

frmMainOPC::~frmMainOPC() = default;

// Measured with the window frame, so it can be larger than width() in twips.
int frmMainOPC::widthTwips() const { return frameGeometry().width() * kTwips; }

// Sizes and centres the window, connects the stored servers and groups, selects the first group
// and starts the refresh.
void frmMainOPC::Form_Load()
{
    // While this is set, AddSelectedOPCServerMain and AddOPCGroupMain add no slots. The loop below
    // makes them itself, with the stored settings in them; otherwise each server would get two.
    mLoading = true;
    resize(px(7500), px(6500));
    if (const QScreen *s = screen()) {
        // On a screen 1920 pixels wide the window takes 1152; on one of 800, three fifths would be
        // 480, so the 500 from above stay.
        const QRect a = s->availableGeometry();
        // The design's 500 pixels leave the item list too narrow for item IDs, values and the
        // Status heading beside the tree: the window takes more of a wider screen.
        resize(std::min(a.width(), std::max(width(), a.width() * 3 / 5)), height());
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
    TranslateForm(this);
    // The link is closed before this window makes its own connections; Form_Unload builds it again
    // after those are gone.
    if (gOPCLinkActive)
        KORAOPCModule::CloseOPCAcquisition();
    lvListView->setHeaderLabels({getmsg(QStringLiteral("ItemID"), 21940), getmsg(QStringLiteral("Value"), 21941),
                                 getmsg(QStringLiteral("Status"), 21942)});
    // A third of the design width each at least; an item ID or a value wider than that widens
    // its column, so it is read whole (the list scrolls sideways when the columns need it).
    lvListView->header()->setMinimumSectionSize(px(1070));
    for (int c = 0; c < 3; ++c)
        lvListView->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // A configuration never read in this run (another protocol at start-up) is read now, so the
    // tree shows it and File > Exit keeps it.
    if (gOPCSettings.LBound() == 0 && gOPCSettings.size() == 0) {
        try {
            KORAOPCModule::LoadOPCSettings();
        } catch (const vb::VbError &e) {
            // Bounds 1 to 0 mean read but empty. That differs from the never-read state tested
            // above, so opening the window again in this run does not repeat the failed read.
            gOPCSettings.ReDim(1, 0);
            Dialogs::MsgBox(getmsg(QStringLiteral("The stored OPC configuration could not be read: "), 21911) + e.description(),
                            Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle());
        }
    }
    if (KORAOPCModule::HasOPCSettings()) {
        for (int i = 1; i <= gOPCSettings.UBound(); ++i) {
            const OPCServerSettings stored = gOPCSettings[i];
            // AddSelectedOPCServerMain returns nothing; a count that has grown is the sign that
            // the server connected, and the new one is then the last in the collection.
            const int before = gOPCServers.Count();
            AddSelectedOPCServerMain(stored.ServerName, stored.ServerNode);
            ServerSlot slot;
            slot.stored = stored;
            // A server that could not be connected keeps its groups to itself.
            if (gOPCServers.Count() > before) {
                slot.key = gOPCServers.Key(gOPCServers.Count());
                for (int j = 1; j <= stored.Groups.UBound(); ++j) {
                    const OPCGroupSettings &g = stored.Groups[j];
                    // The same test by count for groups. A group that could not be added keeps an
                    // empty key, which tells keepSetup to write it back as stored.
                    const int groupsBefore = gSelectedServer->GetOPCServerGroupCollection().Count();
                    AddOPCGroupMain(g.GroupName, g.GroupUpdateRate, g.GroupDeadBand, true);
                    GroupSlot gs;
                    gs.stored = g;
                    gs.fromStore = true;
                    auto &groups = gSelectedServer->GetOPCServerGroupCollection();
                    if (groups.Count() > groupsBefore)
                        gs.key = groups.Key(groups.Count());
                    slot.groups << gs;
                    // With no group selected these calls add rows without items; the live items
                    // are made by RestoreGroupItems when the group is first selected.
                    for (int k = 1; k <= g.ItemNames.UBound(); ++k)
                        AddOPCItemMain(g.ItemNames[k], 0, 1);
                }
            }
            // Added for a failed server too, with an empty key, so that its stored settings keep
            // their place when the setup is saved.
            mSlots << slot;
        }
    }
    // Makes the first timer tick note the top row without moving the current row to it.
    mLastTopIndex = -1;
    // The list shows the stored items of the first server's first group as that group's own,
    // chosen as a click chooses it, so the refresh fills in their values and states.
    for (int i = 0; i < tvTreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *server = tvTreeView->topLevelItem(i);
        if (server->childCount() == 0)
            continue;
        // This moves the highlight alone; the globals and the list are set by selectGroupNode on
        // the next line.
        tvTreeView->setCurrentItem(server->child(0));
        selectGroupNode(server->child(0));
        break;
    }
    // Has to come before gProtocol is set, since the test needs the protocol that was in use until
    // now.
    if (gProtocol != ProtocolName::OpcServer)
        KORAOPCModule::ForgetLinkedItems();
    gProtocol = ProtocolName::OpcServer;
    Timer1->start(50);
    // Gives 2505, which is below the 3500 limit in SizeControls, so the tree starts at its
    // standard width of 2500.
    double x = px(2500) * kTwips;
    SizeControls(x);
    mLoading = false;
}

// The pointer leads into mSlots and holds until that list is changed. Null when no slot has the
// key.
frmMainOPC::ServerSlot *frmMainOPC::slotOf(const QString &serverKey)
{
    for (ServerSlot &s : mSlots)
        if (s.key == serverKey)
            return &s;
    return nullptr;
}

// Connects a server and makes it the selected one. On failure nothing is added and the selection
// stays as it was, but the counter has still moved on, so a key is not given out twice.
void frmMainOPC::AddSelectedOPCServerMain(const QString &OPCServerName, const QString &OPCServerNode)
{
    auto server = std::make_shared<OPCServerClass>();
    const QString key = QStringLiteral("Server") + NumberText(gServerCounter);
    const bool ok = server->ConnectOPCServer(OPCServerName, key, gServerCounter, OPCServerNode);
    ++gServerCounter;
    if (!ok)
        return;
    gOPCServers.Add(server, key);
    auto *n = new QTreeWidgetItem(tvTreeView, {OPCServerName});
    n->setData(0, kKeyRole, key);
    tvTreeView->scrollToItem(n);
    gSelectedServer = server;
    // The old group and item belong to another server; left in place, later actions would reach
    // them through the wrong one.
    gSelectedGroup.reset();
    gSelectedItem.reset();
    lvListView->clear();
    if (!mLoading) {
        ServerSlot slot;
        slot.key = key;
        mSlots << slot;
    }
}

// Adds a group to the selected server and puts its node under that server's node. It does not
// select the group, and without a selected server it does nothing.
void frmMainOPC::AddOPCGroupMain(QString GroupName, qint32 UpdateRate, float DeadBand, bool ActiveState)
{
    if (!gSelectedServer)
        return;
    QString key;
    if (!gSelectedServer->AddOPCGroup(GroupName, UpdateRate, DeadBand, ActiveState, key))
        return;
    QTreeWidgetItem *parent = node(gSelectedServer->GetOPCServerKey());
    if (!parent)
        return;
    auto *n = new QTreeWidgetItem(parent, {GroupName});
    n->setData(0, kKeyRole, key);
    tvTreeView->scrollToItem(n);
    if (!mLoading) {
        if (ServerSlot *s = slotOf(gSelectedServer->GetOPCServerKey())) {
            GroupSlot gs;
            gs.key = key;
            s->groups << gs;
        }
    }
}

// False means that the selected group refused the item, and then no row is added. Without a
// selected group the row still appears, with an empty key, and the result is true.
bool frmMainOPC::AddOPCItemMain(const QString &ItemID, int DataTypeSelected, int ActiveState)
{
    QString key;
    if (gSelectedGroup) {
        const QString nodeText = gSelectedGroup->GetGroupNode();
        if (!gSelectedGroup->AddOPCItem(ItemID, qint16(DataTypeSelected), qint16(ActiveState), key, nodeText))
            return false;
    }
    // The row starts with an empty value and Bad; the timer fills in both once the item can be
    // read.
    addRow(key, ItemID, QString(), getmsg(QStringLiteral("Bad"), 21944));
    return true;
}

void frmMainOPC::addRow(const QString &key, const QString &text, const QString &value, const QString &status)
{
    auto *r = new QTreeWidgetItem(lvListView, {text, value, status});
    r->setData(0, kKeyRole, key);
}

// Walks servers and groups alike and returns the first match, so keys have to differ across the
// whole tree, not just within one server.
QTreeWidgetItem *frmMainOPC::node(const QString &key) const
{
    for (QTreeWidgetItemIterator it(tvTreeView); *it; ++it)
        if (keyOf(*it) == key)
            return *it;
    return nullptr;
}

QTreeWidgetItem *frmMainOPC::row(const QString &key) const
{
    for (int i = 0; i < lvListView->topLevelItemCount(); ++i)
        if (keyOf(lvListView->topLevelItem(i)) == key)
            return lvListView->topLevelItem(i);
    return nullptr;
}

std::shared_ptr<OPCItemClass> frmMainOPC::itemOfRow(QTreeWidgetItem *r) const
{
    // Rows put in while no group was selected have no item behind them.
    const QString key = keyOf(r);
    // The group's items are filed under the part from the blank on, blank included: a row key
    // "Item 7" has it at position 4 and is looked up as " 7".
    const int blank = key.indexOf(QLatin1Char(' '));
    if (!gSelectedGroup || blank < 0)
        return nullptr;
    auto &items = gSelectedGroup->GetOPCGroupItemsCollection();
    return items.contains(key.mid(blank)) ? items.Item(key.mid(blank)) : nullptr;
}

// Rebuilds the list from the live items of the selected group, giving the rows the same kind of
// key that AddOPCItem hands out, so that itemOfRow and the timer find them.
void frmMainOPC::ShowGroupItems()
{
    lvListView->clear();
    mLastTopIndex = -1;
    if (!gSelectedGroup)
        return;
    auto &items = gSelectedGroup->GetOPCGroupItemsCollection();
    for (int i = 1; i <= items.Count(); ++i) {
        auto item = items.Item(i);
        const QString key = QStringLiteral("Item") + NumberText(item->GetItemIndex());
        addRow(key, item->GetItemID(), displayText(item->GetItemValue(1)), statusText(item->GetItemQuality(1), false));
    }
}

// Turns the stored item IDs of a group into live items the first time it is selected. The match is
// by name and stops at the first server and the first group that fit. gSelectedGroup must already
// be that group, since AddOPCItemMain adds to it.
void frmMainOPC::RestoreGroupItems(const QString &groupName, const QString &serverName)
{
    if (!KORAOPCModule::HasOPCSettings())
        return;
    for (int i = 1; i <= gOPCSettings.UBound(); ++i) {
        if (gOPCSettings[i].ServerName != serverName)
            continue;
        for (int j = 1; j <= gOPCSettings[i].Groups.UBound(); ++j) {
            OPCGroupSettings &g = gOPCSettings[i].Groups[j];
            if (g.GroupName != groupName)
                continue;
            // From here on the live group stands for the stored items, so keepSetup stops adding
            // the stored IDs itself. This has to come before the return below, which skips the
            // rest for a group restored earlier.
            if (gSelectedGroup) {
                const QString key = gSelectedGroup->GetGroupKey();
                for (ServerSlot &s : mSlots)
                    for (GroupSlot &gs : s.groups)
                        if (gs.key == key && gs.fromStore)
                            gs.itemsShown = true;
            }
            // Without this, each further click on the group would add its stored items once more.
            if (g.ItemsRestored)
                return;
            lvListView->clear();
            const vb::VbArray<QString> ids = g.ItemNames;
            for (int k = 1; k <= ids.UBound(); ++k)
                AddOPCItemMain(ids[k], 0, 1);
            g.ItemsRestored = true;
            return;
        }
        return;
    }
}

// Selecting a server ends the group selection, so the list is empty until a group is chosen. An
// unknown key changes nothing.
void frmMainOPC::selectServerNode(QTreeWidgetItem *n)
{
    const QString key = keyOf(n);
    if (!gOPCServers.contains(key))
        return;
    gSelectedServer = gOPCServers.Item(key);
    gSelectedGroup.reset();
    lvListView->clear();
}

// Takes the server from the parent node first, because a group key is looked up within its own
// server's collection. The node must not be null.
void frmMainOPC::selectGroupNode(QTreeWidgetItem *n)
{
    QTreeWidgetItem *parent = n->parent();
    if (!parent || !gOPCServers.contains(keyOf(parent)))
        return;
    gSelectedServer = gOPCServers.Item(keyOf(parent));
    auto &groups = gSelectedServer->GetOPCServerGroupCollection();
    if (!groups.contains(keyOf(n)))
        return;
    auto g = groups.Item(keyOf(n));
    // Choosing the same group again leaves the rows alone, so the current row and the values shown
    // stay.
    if (g != gSelectedGroup) {
        gSelectedGroup = g;
        ShowGroupItems();
    }
    // Comes after gSelectedGroup is set and the list is filled, as it adds the stored items to
    // that group.
    RestoreGroupItems(n->text(0), parent->text(0));
}

void frmMainOPC::showMenuEntries(const QList<QAction *> &entries, bool on)
{
    for (QAction *a : entries) {
        a->setVisible(on);
        a->setEnabled(on);
    }
}

// Handles a released button, and key moves as left clicks. A right click selects the node first,
// since the menu actions work on the globals, then fits the menu to it: empty space offers a new
// server alone.
void frmMainOPC::treeMouseUp(QTreeWidgetItem *n, Qt::MouseButton button, const QPoint &globalPos)
{
    const QString key = keyOf(n);
    if (button == Qt::RightButton) {
        showMenuEntries({mnuNewServer}, true);
        if (!n) {
            // The menu is reused, so entries shown for an earlier node must be hidden explicitly.
            showMenuEntries({mnuNewGroup, mnuTreeDelete, mnuProperties, mnuNewItemTree}, false);
        } else if (key.contains(QLatin1String("Server"))) {
            // The server test comes first here and below, so a group key must not contain the word
            // Server.
            selectServerNode(n);
            showMenuEntries({mnuNewGroup, mnuTreeDelete, mnuProperties}, true);
            showMenuEntries({mnuNewItemTree}, false);
        } else if (key.contains(QLatin1String("Group"))) {
            selectGroupNode(n);
            showMenuEntries({mnuNewServer, mnuNewGroup}, false);
            showMenuEntries({mnuTreeDelete, mnuProperties, mnuNewItemTree}, true);
        }
        // With a null point the entries are set but no menu opens.
        if (!globalPos.isNull())
            mnuTree->popup(globalPos);
        return;
    }
    if (button != Qt::LeftButton || !n)
        return;
    if (key.contains(QLatin1String("Server")))
        selectServerNode(n);
    else if (key.contains(QLatin1String("Group")))
        selectGroupNode(n);
}

// Collapsing a node drops the selected group, whichever server it belongs to. As gSelectedGroup is
// then empty, selecting the group again fills the list anew.
void frmMainOPC::treeCollapsed(QTreeWidgetItem *)
{
    gSelectedGroup.reset();
    lvListView->clear();
}

void frmMainOPC::listMouseUp(QTreeWidgetItem *r, Qt::MouseButton button, const QPoint &globalPos)
{
    // A disabled tree means that one of the dialogs started below is at work, so the list offers
    // no menu either.
    if (!tvTreeView->isEnabled() || !tvTreeView->currentItem() || !keyOf(tvTreeView->currentItem()).contains(QLatin1String("Group")) ||
        button != Qt::RightButton)
        return;
    showMenuEntries({mnuNewItemList}, true);
    // Stays null for a click on empty space or on a row without an item; the menu then offers a
    // new item alone.
    std::shared_ptr<OPCItemClass> item;
    if (lvListView->currentItem() && r)
        item = itemOfRow(r);
    if (item) {
        // Set active and Set inactive work on this item, so it must be chosen before the menu
        // opens.
        gSelectedItem = item;
        showMenuEntries({mnuSetActive, mnuSetInactive, mnuWriteValue, mnuListDelete}, true);
    } else {
        showMenuEntries({mnuSetActive, mnuSetInactive, mnuWriteValue, mnuListDelete}, false);
    }
    if (!globalPos.isNull())
        mnuList->popup(globalPos);
}

// show() returns at once, so the tree is disabled to keep the selected server and group from
// changing while the dialog is open. The group, item and properties dialogs do the same.
void frmMainOPC::mnuNewServer_Click()
{
    (new frmSelectOPCServer(this))->show();
    tvTreeView->setEnabled(false);
}

void frmMainOPC::mnuNewGroup_Click()
{
    (new frmAddGroup(this))->show();
    tvTreeView->setEnabled(false);
}

void frmMainOPC::mnuNewItem_Click()
{
    (new frmAddItem(this))->show();
    tvTreeView->setEnabled(false);
}

void frmMainOPC::mnuProperties_Click()
{
    const QString key = keyOf(tvTreeView->currentItem());
    if (key.contains(QLatin1String("Server")))
        (new frmOPCServerProperties(this))->show();
    else if (key.contains(QLatin1String("Group")))
        (new frmOPCGroupProperties(this))->show();
    tvTreeView->setEnabled(false);
}

// Removes the current node together with the live object behind it, and its slot, so that the next
// save does not write it.
void frmMainOPC::mnuTreeDelete_Click()
{
    QTreeWidgetItem *n = tvTreeView->currentItem();
    const QString key = keyOf(n);
    try {
        if (key.contains(QLatin1String("Server"))) {
            if (!gSelectedServer)
                return;
            auto &groups = gSelectedServer->GetOPCServerGroupCollection();
            // Runs from the last group to the first, because a removal renumbers those behind it.
            for (int j = groups.Count(); j >= 1; --j) {
                gSelectedGroup = groups.Item(j);
                // Read before the removal, since it is still needed to find the tree node
                // afterwards.
                const QString gk = gSelectedGroup->GetGroupKey();
                gSelectedServer->RemoveOPCGroup(gk);
                delete node(gk);
                gSelectedGroup.reset();
            }
            lvListView->clear();
            gSelectedServer->DisconnectOPCServer();
            gOPCServers.Remove(key);
            delete node(key);
            gSelectedServer.reset();
            mSlots.removeIf([&](const ServerSlot &s) { return s.key == key; });
        } else if (key.contains(QLatin1String("Group"))) {
            // If the server refuses, the node, the list and the slot stay, so the tree goes on
            // matching what is live.
            if (!gSelectedServer || !gSelectedServer->RemoveOPCGroup(key))
                return;
            gSelectedGroup.reset();
            delete n;
            lvListView->clear();
            for (ServerSlot &s : mSlots)
                s.groups.removeIf([&](const GroupSlot &g) { return g.key == key; });
        }
    } catch (const vb::VbError &) {
        // Ends where it failed.
    }
}

void frmMainOPC::mnuSetActive_Click(bool active)
{
    if (gSelectedItem)
        gSelectedItem->SetItemActiveState(active);
}

// The row goes only after the group has given up the item; rows without an item cannot be deleted
// here.
void frmMainOPC::mnuListDelete_Click()
{
    try {
        QTreeWidgetItem *r = lvListView->currentItem();
        if (!r || !gSelectedGroup || !itemOfRow(r))
            return;
        qint32 err = 0;
        // Takes the full row key, unlike the lookups in the item collection, which use the part
        // from the blank on.
        if (gSelectedGroup->RemoveOPCItem(keyOf(r), err)) {
            gSelectedItem.reset();
            delete r;
        }
    } catch (const vb::VbError &) {
    }
}

void frmMainOPC::mnuUpdateInterval_Click() { (new frmItemUpdateInterval(this))->show(); }

void frmMainOPC::mnuStatusBar_Click()
{
    // isVisibleTo tells whether the bar itself is hidden, whatever the state of the window;
    // isVisible would also be false while the window is not shown.
    sbStatusBar->setVisible(!sbStatusBar->isVisibleTo(this));
    mnuStatusBar->setChecked(sbStatusBar->isVisibleTo(this));
    double x = imgSplitter->x() * kTwips;
    SizeControls(x);
}

void frmMainOPC::mnuAbout_Click() { (new frmAbout(this))->show(); }

// Refreshes the rows in view and no others, which keeps a long list cheap at a tick of 50 ms. The
// group comes from the tree's current node, not from gSelectedGroup.
void frmMainOPC::Timer1_Timer()
{
    try {
        QTreeWidgetItem *sel = tvTreeView->currentItem();
        if (!sel || !keyOf(sel).contains(QLatin1String("Group")) || !gSelectedServer)
            return;
        auto group = gSelectedServer->GetOPCServerGroupCollection().Item(keyOf(sel));
        if (group->GetOPCGroupItemsCollection().Count() == 0)
            return;
        QTreeWidgetItem *first = lvListView->itemAt(1, 1);
        if (!first)
            return;
        // Estimates how many rows fit at 214 twips each: a list 400 pixels high gives 6000 / 214,
        // rounded to 28. Too high a number does no harm, as the loop ends at the last row.
        const int n = int(vb::RoundHalfEven(double(lvListView->height() * kTwips) / 214.0));
        const int top = lvListView->indexOfTopLevelItem(first);
        // After scrolling, the new top row becomes the current one. The value -1 marks a freshly
        // filled list, where the row is just noted.
        if (top != mLastTopIndex) {
            if (mLastTopIndex != -1)
                lvListView->setCurrentItem(first);
            mLastTopIndex = top;
        }
        for (int i = 0; i < n; ++i) {
            QTreeWidgetItem *r = lvListView->topLevelItem(top + i);
            if (!r)
                return;
            const QString key = keyOf(r);
            const int blank = key.indexOf(QLatin1Char(' '));
            auto &items = group->GetOPCGroupItemsCollection();
            if (blank < 0 || !items.contains(key.mid(blank)))
                continue; // a row without an item
            auto item = items.Item(key.mid(blank));
            r->setText(1, displayText(item->GetItemValue(2)));
            r->setText(2, statusText(item->GetItemQuality(2), true));
        }
    } catch (const vb::VbError &) {
        // The next tick starts afresh.
    }
}

// Lays out the window by hand around the splitter position x, in twips, and hands back through x
// the position really used.
void frmMainOPC::SizeControls(double &x)
{
    const int W = widthTwips();
    // Below 3500 the tree snaps back to 2500 rather than stopping at the limit: 3400 gives 2500,
    // while 3600 stays.
    if (x < 3500)
        x = 2500;
    // Leaves the list its share: with a window of 17280 twips, 16000 is cut to 14780.
    if (x > W - 2500)
        x = W - 2500;
    const int top = menuBar->sizeHint().height();
    const double treeWidth = x;
    const double listLeft = x + 40;
    // The 140 cover the gap of 40 before the list and 100 after it: at W 17280 and x 2500 the list
    // runs from 2540 to 17180.
    const double listWidth = W - (treeWidth + 140);
    const double statusHeight = sbStatusBar->isVisibleTo(this) ? sbStatusBar->sizeHint().height() * kTwips : 0;
    const double innerHeight = (height() - top) * kTwips;
    const double treeHeight = innerHeight - (0 + kTitleHeight + statusHeight);
    menuBar->setGeometry(0, 0, width(), top);
    lblTree->setGeometry(0, top, px(treeWidth), px(kTitleHeight));
    lblList->setGeometry(px(listLeft + 20), top, px(listWidth - 40), px(kTitleHeight));
    tvTreeView->setGeometry(0, top + px(kTitleHeight), px(treeWidth), px(treeHeight));
    lvListView->setGeometry(px(listLeft), top + px(kTitleHeight), px(listWidth), px(treeHeight));
    // The strip is 10 pixels wide and lies over the left edge of the list, so it must be raised to
    // get the mouse.
    imgSplitter->setGeometry(px(x), top + px(kTitleHeight), px(150), px(treeHeight));
    imgSplitter->raise();
    if (sbStatusBar->isVisibleTo(this))
        sbStatusBar->setGeometry(0, height() - sbStatusBar->sizeHint().height(), width(), sbStatusBar->sizeHint().height());
}

void frmMainOPC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The nested resize gives 200 pixels, exactly 3000 twips, so the test fails the second time
    // and the calls end.
    if (width() * kTwips < 3000)
        resize(px(3000), height());
    // The splitter keeps its place within the limits of SizeControls, so a change of width goes to
    // the list.
    double x = imgSplitter->x() * kTwips;
    SizeControls(x);
}

// Returns false throughout, so the watched widgets still handle the events themselves.
bool frmMainOPC::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgSplitter) {
        // The cast holds for mouse events alone; m may be read only after the event type has been
        // checked.
        auto *m = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress) {
            // A drag moves just this bar; tree and list are laid out once, when the button is
            // released.
            picSplitter->setGeometry(imgSplitter->x(), imgSplitter->y(), imgSplitter->width() / 2, imgSplitter->height() - px(20));
            picSplitter->show();
            picSplitter->raise();
            mSplitterMoving = true;
        } else if (event->type() == QEvent::MouseMove && mSplitterMoving) {
            // The strip stays put during the drag, so its position plus the mouse's offset in it
            // gives the place in the window: (167 + 100) * 15 = 4005 twips.
            const int p = imgSplitter->x() * kTwips + int(m->position().x()) * kTwips;
            const int W = widthTwips();
            // The bar may go closer to the edges than the layout allows; on release SizeControls
            // applies its own limits, so a bar dropped at 1000 ends at 2500.
            const int left = p < 500 ? 500 : p > W - 500 ? W - 500 : p;
            picSplitter->move(px(left), picSplitter->y());
        } else if (event->type() == QEvent::MouseButtonRelease && mSplitterMoving) {
            double x = picSplitter->x() * kTwips;
            SizeControls(x);
            picSplitter->hide();
            mSplitterMoving = false;
        }
        return false;
    }
    if (watched == tvTreeView->viewport()) {
        auto *m = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::RightButton) {
            // The context menu acts on the node under the mouse.
            if (QTreeWidgetItem *n = tvTreeView->itemAt(m->position().toPoint()))
                tvTreeView->setCurrentItem(n);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            treeMouseUp(tvTreeView->itemAt(m->position().toPoint()), m->button(), m->globalPosition().toPoint());
        }
        return false;
    }
    if (watched == lvListView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(event);
        listMouseUp(lvListView->itemAt(m->position().toPoint()), m->button(), m->globalPosition().toPoint());
    }
    return false;
}

void frmMainOPC::mnuFileExit_Click()
{
    // Setting mExiting afterwards keeps closeEvent from collecting the setup a second time.
    keepSetup();
    mExiting = true;
    close();
}

// Rebuilds gOPCSettings from the slots and the live objects and stores it. It must run while the
// servers are still connected, and it uses the selected server and group as working variables, so
// the selection is not kept.
void frmMainOPC::keepSetup()
{
    // Every stored server and group keeps its place (parameter k is item k); what is live is
    // taken from the live objects, the rest as it was stored.
    QList<OPCServerSettings> out;
    for (const ServerSlot &slot : mSlots) {
        // An empty key marks a server that did not connect, written back as stored; a key that is
        // no longer live marks a removed one, which is left out.
        if (slot.key.isEmpty() || !gOPCServers.contains(slot.key)) {
            if (slot.key.isEmpty())
                out << slot.stored;
            continue;
        }
        gSelectedServer = gOPCServers.Item(slot.key);
        OPCServerSettings s;
        gSelectedServer->GetServerName(s.ServerName);
        s.ServerNode = gSelectedServer->GetNodeName();
        QList<OPCGroupSettings> groups;
        auto &live = gSelectedServer->GetOPCServerGroupCollection();
        QStringList seen;
        // Collects one live group; gs is null for a group that has no slot.
        auto liveGroup = [&](const QString &key, const GroupSlot *gs) {
            gSelectedGroup = live.Item(key);
            seen << key;
            OPCGroupSettings g;
            g.GroupName = gSelectedGroup->GetGroupName();
            gSelectedGroup->GetGroupDeadBand(g.GroupDeadBand);
            gSelectedGroup->GetGroupUpdateRate(g.GroupUpdateRate);
            QStringList ids;
            // A stored group that was not opened has no live items for its stored IDs yet, so they
            // are taken from the slot, ahead of the live ones. For an opened group this would list
            // them twice.
            if (gs && gs->fromStore && !gs->itemsShown)
                for (int k = 1; k <= gs->stored.ItemNames.UBound(); ++k)
                    ids << gs->stored.ItemNames[k];
            auto &items = gSelectedGroup->GetOPCGroupItemsCollection();
            for (int k = 1; k <= items.Count(); ++k)
                ids << items.Item(k)->GetItemID();
            g.ItemNames.ReDim(1, int(ids.size()));
            for (int k = 1; k <= ids.size(); ++k)
                g.ItemNames[k] = ids[k - 1];
            groups << g;
        };
        for (const GroupSlot &gs : slot.groups) {
            if (gs.key.isEmpty())
                groups << gs.stored;
            else if (live.contains(gs.key))
                liveGroup(gs.key, &gs);
        }
        // Live groups without a slot follow at the end, so they are not lost.
        for (int j = 1; j <= live.Count(); ++j)
            if (!seen.contains(live.Key(j)))
                liveGroup(live.Key(j), nullptr);
        s.Groups.ReDim(1, int(groups.size()));
        for (int j = 1; j <= groups.size(); ++j)
            s.Groups[j] = groups[j - 1];
        out << s;
    }
    // The settings count from 1 and the Qt list from 0; an empty list gives the bounds 1 to 0.
    gOPCSettings.ReDim(1, int(out.size()));
    for (int i = 1; i <= out.size(); ++i)
        gOPCSettings[i] = out[i - 1];
    KORAOPCModule::SaveOPCSettings();
}

void frmMainOPC::closeEvent(QCloseEvent *event)
{
    // The title bar's close box closes as File > Exit does: the groups and items set up are kept
    // and the link is built from them. Only a close while the program's main window is gone is
    // the program ending.
    if (!mUnloaded && !mExiting && parentWidget() && parentWidget()->isVisible()) {
        // Has to come before Form_Unload, which removes the live objects that the setup is read
        // from.
        keepSetup();
        mExiting = true;
    }
    // A window can receive more than one close event; the connections must be taken down once.
    if (!mUnloaded) {
        mUnloaded = true;
        if (mExiting) {
            Form_Unload();
        } else {
            // The program is ending: the window's connections go, the link is not built again.
            Timer1->stop();
            for (int i = gOPCServers.Count(); i >= 1; --i) {
                gOPCServers.Item(i)->DisconnectOPCServer();
                gOPCServers.Remove(i);
            }
        }
    }
    QWidget::closeEvent(event);
}

// The order matters: the window's connections go and the settings are stored, the coming change is
// announced, then the link is built and reported. The window's position comes last.
void frmMainOPC::Form_Unload()
{
    Timer1->stop();
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Unload"), {
        [] {
            // Counts down because each removal shortens the collection.
            for (int i = gOPCServers.Count(); i >= 1; --i) {
                gSelectedServer = gOPCServers.Item(i);
                gSelectedServer->DisconnectOPCServer();
                gOPCServers.Remove(i);
            }
        },
        [] { KORAOPCModule::SaveOPCSettings(); },
        [] {
            // Called before the link is built, with whether the linked items change and how many
            // there will be, capped at the largest number that can be linked.
            if (linkChanging())
                linkChanging()(KORAOPCModule::LinkedItemsChange(),
                               std::min(KORAOPCModule::ConfiguredItemCount(), KORAOPCModule::kMaxLinkedItems));
        },
        [] { KORAOPCModule::ConnectOPCAcquisition(); },
        // A link built now reaches the readings too, not only after the next start.
        [] {
            // The first pair of brackets fetches the stored callback, the second calls it.
            if (linkBuilt())
                linkBuilt()();
        },
        [this] {
            // A minimized window's geometry is not worth restoring, so the values stored earlier
            // stay.
            if (isMinimized())
                return;
            const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("KORA") : QCoreApplication::applicationName();
            // Position and size are stored in twips: a left edge at 100 pixels is written as 1500.
            const QRect g = geometry();
            SettingsStore::SaveSetting(app, QStringLiteral("Settings"), QStringLiteral("MainLeft"), QString::number(g.x() * kTwips));
            SettingsStore::SaveSetting(app, QStringLiteral("Settings"), QStringLiteral("MainTop"), QString::number(g.y() * kTwips));
            SettingsStore::SaveSetting(app, QStringLiteral("Settings"), QStringLiteral("MainWidth"), QString::number(g.width() * kTwips));
            SettingsStore::SaveSetting(app, QStringLiteral("Settings"), QStringLiteral("MainHeight"), QString::number(g.height() * kTwips));
        },
    });
}
