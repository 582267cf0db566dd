#pragma once
// The OPC client window: servers and groups in a tree, the selected group's items with live
// values in a list; File > Exit stores what it shows and rebuilds the acquisition link.

#include "koraopcmodule.h"
#include "opcwrappers.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QMenuBar;
class QAction;
class QStatusBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class frmMainOPC : public QWidget {
    Q_OBJECT
public:
    explicit frmMainOPC(QWidget *parent = nullptr);
    ~frmMainOPC() override;

    // The one window: made on first use, brought forward afterwards.
    static frmMainOPC *Show(QWidget *parent);
    static frmMainOPC *instance();
    // Runs after every rebuild of the link when the window closes (the main window starts its
    // record builder with it).
    static void setLinkBuilt(std::function<void()> f);
    // Runs before that rebuild, told whether the parameters will be fed by other items and how
    // many (the main window stops an acquisition built for the old ones while they still stand).
    static void setLinkChanging(std::function<void(bool otherItems, int items)> f);

    void AddSelectedOPCServerMain(const QString &OPCServerName, const QString &OPCServerNode);
    void AddOPCGroupMain(QString GroupName, qint32 UpdateRate, float DeadBand, bool ActiveState);
    bool AddOPCItemMain(const QString &ItemID, int DataTypeSelected, int ActiveState);
    void SizeControls(double &x);
    void ShowGroupItems();
    void RestoreGroupItems(const QString &groupName, const QString &serverName);
    void Timer1_Timer();
    void mnuFileExit_Click();

    // Mouse releases over the tree and the list, as the user's clicks give them (tests call these
    // with a node or row).
    void treeMouseUp(QTreeWidgetItem *node, Qt::MouseButton button, const QPoint &globalPos = QPoint());
    void listMouseUp(QTreeWidgetItem *row, Qt::MouseButton button, const QPoint &globalPos = QPoint());
    void treeCollapsed(QTreeWidgetItem *node);
    // Context-menu commands.
    void mnuNewServer_Click();
    void mnuNewGroup_Click();
    void mnuNewItem_Click();
    void mnuProperties_Click();
    void mnuTreeDelete_Click();
    void mnuSetActive_Click(bool active);
    void mnuListDelete_Click();
    void mnuUpdateInterval_Click();
    void mnuStatusBar_Click();
    void mnuAbout_Click();

    QTreeWidgetItem *node(const QString &key) const;
    QTreeWidgetItem *row(const QString &key) const;

    QLabel *lblTree, *lblList;
    QTreeWidget *tvTreeView;
    QWidget *imgSplitter;
    QWidget *picSplitter;
    QTreeWidget *lvListView;
    QStatusBar *sbStatusBar;
    QTimer *Timer1;
    QMenuBar *menuBar;
    QMenu *mnuTree, *mnuList;
    QAction *mnuFileExit, *mnuUpdateInterval, *mnuStatusBar, *mnuAbout;
    QAction *mnuNewServer, *mnuNewGroup, *mnuNewItemTree, *mnuProperties, *mnuTreeDelete;
    QAction *mnuNewItemList, *mnuSetActive, *mnuSetInactive, *mnuWriteValue, *mnuListDelete;
    bool mSplitterMoving = false;
    int mLastTopIndex = -1;

    // Twips of the window's outer width and inner height.
    int widthTwips() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    void selectServerNode(QTreeWidgetItem *node);
    void selectGroupNode(QTreeWidgetItem *node);
    void showMenuEntries(const QList<QAction *> &entries, bool on);
    void addRow(const QString &key, const QString &text, const QString &value, const QString &status);
    std::shared_ptr<OPCItemClass> itemOfRow(QTreeWidgetItem *row) const;
    // Stores the servers, groups and items as File > Exit keeps them.
    void keepSetup();

    // What File > Exit stores: every stored server and group in its place, live or not, unless
    // the operator deleted it.
    struct GroupSlot {
        QString key;               // live group; empty when it could not be added
        OPCGroupSettings stored;   // its stored form, when it came from the store
        bool fromStore = false;
        bool itemsShown = false;   // its stored items were restored into the live group
    };
    struct ServerSlot {
        QString key;               // live server; empty when it could not be connected
        OPCServerSettings stored;
        QList<GroupSlot> groups;
    };
    QList<ServerSlot> mSlots;
    ServerSlot *slotOf(const QString &serverKey);
    bool mLoading = false;
    bool mUnloaded = false;
    bool mExiting = false;
};
