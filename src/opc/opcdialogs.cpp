/*
 * Builds the modeless dialogs of the OPC client: choosing a server, adding groups and items,
 * setting the display interval and showing properties. Each constructor lays out its widgets,
 * translates them and, where needed, fills them from the shared gSelectedServer or gSelectedGroup,
 * either of which may be null. New servers, groups and items go through the owning main window,
 * while the group properties write straight to the selected group. The dialogs delete themselves
 * on closing. Except in the interval and about boxes, the closing buttons also enable the owner's
 * tree view again.
 */
#include "opcdialogs.h"

#include "frmmainopc.h"
#include "opcglobals.h"
#include "platform/dialogs.h"
#include "platform/help.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Twips per pixel at 96 dots per inch (1440 / 96). A dialog given as 5775 by 4020 twips opens at
// 385 by 268 pixels.
constexpr int kDialogTwips = 15;
// Tree rows carry their key under this role, apart from the text they show, so equal captions in
// different places stay distinct.
constexpr int kDialogKeyRole = Qt::UserRole;

// The parent owns the widget, so callers keep plain pointers and delete nothing. The same holds
// for the button, label and check box helpers.
QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &text = QString(), const QString &tip = QString())
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    if (!tip.isEmpty())
        e->setToolTip(tip);
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &tip = QString())
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default otherwise, and Enter in a text box would then
    // click one of them.
    b->setAutoDefault(false);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// The groups' and the items' "Active State" box, checked at first, its caption on the left of the tick.
QCheckBox *activeStateBox(QWidget *parent, const QString &tip = QString())
{
    auto *c = new QCheckBox(QStringLiteral("Active State:"), parent);
    c->setObjectName(QStringLiteral("ActiveState"));
    c->setLayoutDirection(Qt::RightToLeft);
    c->setChecked(true);
    if (!tip.isEmpty())
        c->setToolTip(tip);
    return c;
}

// A null item gives an empty key, which lets callers test the key without a null check of their
// own.
QString dialogKeyOf(const QTreeWidgetItem *item) { return item ? item->data(0, kDialogKeyRole).toString() : QString(); }

const QString kDummy = QStringLiteral("DummyNode");
// Joins branch names within a key. A control character is used because dots, slashes and blanks
// can occur in branch names, and a key must split back into exactly the names it was built from.
const QChar kSep(2);

} // namespace

// Array types are 8192 plus the element type, so ByteArray is 8192 + 17 = 8209. The order matters:
// the item dialog numbers the translated names by position, and an entry inserted in the middle
// would shift the texts of those after it.
const OpcTypeEntry OPCDataTypeCodes[11] = {
    {"Native", 0}, {"Boolean", 11}, {"Byte", 17}, {"ByteArray", 8209}, {"Short", 2}, {"ShortArray", 8194},
    {"Long", 3}, {"LongArray", 8195}, {"Float", 4}, {"FloatArray", 8196}, {"String", 8},
};

// --- OpcDialog ---

OpcDialog::OpcDialog(frmMainOPC *owner, const QString &name, int widthTwips, int heightTwips)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mOwner(owner)
{
    setObjectName(name);
    // A pointer to the dialog must not be used once it has closed. Qt defers the deletion to the
    // event loop, so the click handler that called close() can still finish.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    Help::InstallF1(this, 1430);
    resize(widthTwips / kDialogTwips, heightTwips / kDialogTwips);
}

void OpcDialog::changeEvent(QEvent *event)
{
    // The activation is taken back only when another window of this program received it. When the
    // user switches to a different program, activeWindow() is null and the dialog leaves the focus
    // there.
    QDialog::changeEvent(event);
    // Stays in front of the program's other windows until one of its own buttons closes it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && QApplication::activeWindow())
        QTimer::singleShot(0, this, [this] {
            // The change of activation is still under way when the event arrives, so the dialog
            // comes forward on the next pass of the event loop. By then it may have been closed,
            // hence the second visibility test; if it was deleted, the timer does not fire.
            if (isVisible()) {
                raise();
                activateWindow();
            }
        });
}

// The shared way out of the dialogs that work on the tree. A dialog that ends with a plain close()
// leaves the tree's enabled state as it was.
void OpcDialog::enableTreeAndClose()
{
    if (mOwner)
        mOwner->tvTreeView->setEnabled(true);
    close();
}

// --- frmSelectOPCServer ---

frmSelectOPCServer::frmSelectOPCServer(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmSelectOPCServer"), 5775, 4020)
{
    setWindowTitle(QStringLiteral("Select OPC Server"));
    Label1 = label(this, "Label1", QStringLiteral("Remote Node Name or IP Address"));
    OPCNodeName = lineEdit(this, "OPCNodeName");
    Command1 = button(this, "Command1", QStringLiteral("Goto Remote"));
    OPCServerList = new QListWidget(this);
    OPCServerList->setObjectName(QStringLiteral("OPCServerList"));
    OPCServerList->setToolTip(QStringLiteral("Click on one of the available OPC servers listed here"));
    // The starting text doubles as the sign that nothing was chosen: ConnectToOPCServer_Click
    // compares the box with the same message, so both places must use the same text and number.
    SelectedOPCServer = lineEdit(this, "SelectedOPCServer", getmsg(QStringLiteral("No Server Selected"), 21929),
                                 QStringLiteral("Select an OPC server from the list above or enter a Prog ID here"));
    ConnectToOPCServer = button(this, "ConnectToOPCServer", QStringLiteral("Connect to Server"),
                                QStringLiteral("Click here to attempt a connection to the selected OPC server"));
    AbortConnection = button(this, "AbortConnection", QStringLiteral("Cancel"), QStringLiteral("Click here to abort making a selection at this time"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(OPCNodeName, 1, 0);
    grid->addWidget(Command1, 1, 1);
    grid->addWidget(OPCServerList, 2, 0, 1, 2);
    grid->addWidget(SelectedOPCServer, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ConnectToOPCServer);
    buttons->addWidget(AbortConnection);
    grid->addLayout(buttons, 4, 0, 1, 2);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(OPCServerList, &QListWidget::itemClicked, this, [this] { OPCServerList_Click(); });
    connect(ConnectToOPCServer, &QPushButton::clicked, this, [this] { ConnectToOPCServer_Click(); });
    connect(AbortConnection, &QPushButton::clicked, this, [this] { AbortConnection_Click(); });
    TranslateForm(this);
    // An unreadable local list has been reported by the wrapper; the dialog opens empty.
    fill(std::nullopt);
}

// Lists the servers of one node through a temporary wrapper that is gone when the method ends. No
// node means this computer.
void frmSelectOPCServer::fill(const std::optional<QString> &node)
{
    OPCServerClass lister;
    vb::VbArray<QString> list;
    lister.GetOPCServerList(list, node);
    // Cleared after the query whatever it returned, so entries of an earlier node never remain
    // beside new ones.
    OPCServerList->clear();
    for (int i = 1; i <= list.UBound(); ++i)
        OPCServerList->addItem(list[i]);
}

void frmSelectOPCServer::Command1_Click()
{
    // Asking a remote node can block for a while, so the wait cursor is set before the query.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OPCServerClass lister;
    vb::VbArray<QString> list;
    bool failed = true;
    // The node text is passed on as typed, even when blank, whereas the first filling passes no
    // node at all.
    lister.GetOPCServerList(list, OPCNodeName->text());
    OPCServerList->clear();
    // An empty answer counts as a failure; the list stays cleared and the message follows.
    if (list.UBound() >= list.LBound() && list.size() > 0) {
        failed = false;
        for (int i = 1; i <= list.UBound(); ++i)
            OPCServerList->addItem(list[i]);
    }
    // Override cursors stack, so each set needs its restore. It comes before the message box,
    // which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (failed)
        Dialogs::MsgBox(getmsg(QStringLiteral("Cannot find remote servers!"), 21920), Dialogs::vbOKOnly);
}

void frmSelectOPCServer::OPCServerList_Click()
{
    // Clicking copies the name into the edit box, and only that box is read when connecting, so a
    // Prog ID can equally be typed by hand.
    if (QListWidgetItem *it = OPCServerList->currentItem())
        SelectedOPCServer->setText(it->text());
}

void frmSelectOPCServer::ConnectToOPCServer_Click()
{
    // Refuses the untouched starting text and keeps the dialog open for another try.
    if (SelectedOPCServer->text() == getmsg(QStringLiteral("No Server Selected"), 21929)) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Please select an OPC Server from the list or enter a Prog ID."), 21921), Dialogs::vbOKOnly);
        return;
    }
    // The node is read now, not when the list was fetched, so an edit made in between decides
    // which computer is asked.
    if (mOwner)
        mOwner->AddSelectedOPCServerMain(SelectedOPCServer->text(), OPCNodeName->text());
    // The dialog closes whatever came of the request; the owner's result is not looked at here.
    enableTreeAndClose();
}

void frmSelectOPCServer::AbortConnection_Click()
{
    enableTreeAndClose();
}

// --- frmAddGroup ---

frmAddGroup::frmAddGroup(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmAddGroup"), 3735, 2430)
{
    setWindowTitle(QStringLiteral("Add OPC Group"));
    const QString rateTip = QStringLiteral("Enter a new Group Update Rate 0 - 2147483647 milliseconds");
    GroupName = lineEdit(this, "GroupName", QString(), QStringLiteral("Enter a group name here or leave blank to allow the server to provide a group name"));
    // Limits typing and pasting to 30 characters; a blank name is allowed and leaves the naming to
    // the server.
    GroupName->setMaxLength(30);
    UpdateRate = lineEdit(this, "UpdateRate", QStringLiteral("500"), rateTip);
    DeadBand = lineEdit(this, "DeadBand", QStringLiteral("0"), QStringLiteral("Enter a new Group DeadBand 0 - 100"));
    ActiveState = activeStateBox(this, QStringLiteral("Click here to change the active state of the group"));
    AddGroup = button(this, "AddGroup", QStringLiteral("Add Group"));
    AbortAdd = button(this, "AbortAdd", QStringLiteral("Cancel"));
    auto *form = new QFormLayout(this);
    // Room for what is typed, however long the translated labels beside the boxes.
    for (QLineEdit *e : {GroupName, UpdateRate, DeadBand})
        e->setMinimumWidth(e->sizeHint().width());
    form->addRow(label(this, "Label3", QStringLiteral("Group Name:")), GroupName);
    form->addRow(label(this, "Label1", QStringLiteral("Update Rate:")), UpdateRate);
    form->addRow(label(this, "Label2", QStringLiteral("DeadBand:")), DeadBand);
    form->addRow(ActiveState);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(AddGroup);
    buttons->addWidget(AbortAdd);
    form->addRow(buttons);
    connect(AddGroup, &QPushButton::clicked, this, [this] { AddGroup_Click(); });
    connect(AbortAdd, &QPushButton::clicked, this, [this] { AbortAdd_Click(); });
    TranslateForm(this);
}

// Reads both numbers before anything is created. If either conversion raises, a message appears
// and the dialog stays open with the typed texts, so no group is made from half-valid input.
void frmAddGroup::AddGroup_Click()
{
    qint32 rate = 0;
    float deadBand = 0;
    try {
        // The conversion raises for text that is not a number and for values beyond 32 bits.
        // Surrounding blanks are taken off first.
        rate = vb::CLng(UpdateRate->text().trimmed());
    } catch (const vb::VbError &) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The update rate must be a whole number of milliseconds from 0 to 2147483647."), 21922),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle());
        return;
    }
    try {
        // More lenient than the rate: Val takes the leading number and ignores what follows, so "5
        // %" gives 5 and text without a number gives 0.
        deadBand = vb::CSng(vb::Val(DeadBand->text()));
    } catch (const vb::VbError &) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The dead band must be a percentage from 0 to 100."), 21923),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle());
        return;
    }
    if (mOwner)
        mOwner->AddOPCGroupMain(GroupName->text(), rate, deadBand, ActiveState->isChecked());
    enableTreeAndClose();
}

void frmAddGroup::AbortAdd_Click()
{
    enableTreeAndClose();
}

// --- frmItemUpdateInterval ---

frmItemUpdateInterval::frmItemUpdateInterval(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmItemUpdateInterval"), 3360, 1290)
{
    setWindowTitle(QStringLiteral("Item Display Update Interval"));
    // Opens with the interval now in force, or blank when there is no owner to ask.
    Interval = lineEdit(this, "Interval", owner ? QString::number(owner->Timer1->interval()) : QString(),
                        QStringLiteral("Enter the update interval for the display of data (50 - 10000) ms."));
    // Five characters are just enough for the largest accepted value, 10000.
    Interval->setMaxLength(5);
    Ok = button(this, "Ok", QStringLiteral("Ok"), QStringLiteral("Hit Ok to accept the new update interval"));
    auto *row = new QHBoxLayout(this);
    row->addWidget(label(this, "Label1", QStringLiteral("Interval (ms):")));
    row->addWidget(Interval);
    row->addWidget(Ok);
    connect(Ok, &QPushButton::clicked, this, [this] { Ok_Click(); });
    TranslateForm(this);
}

void frmItemUpdateInterval::Ok_Click()
{
    // Takes any input and forces it into range instead of refusing it: "20" becomes 50, "250.5"
    // rounds to the even 250 and "99999" becomes 10000.
    double v = vb::RoundHalfEven(vb::Val(Interval->text()));
    // Limiting comes before the conversion to int, because converting a double too large for an
    // int is undefined.
    v = std::clamp(v, 50.0, 10000.0);
    const int ms = int(v);
    Interval->setText(QString::number(ms));
    if (mOwner) {
        // Stopping and starting begins a full new period with the new interval, and also sets the
        // timer going if it was not running.
        mOwner->Timer1->stop();
        mOwner->Timer1->setInterval(ms);
        mOwner->Timer1->start();
    }
    // A plain close, because this dialog does not touch the owner's tree view.
    close();
}

// --- frmAddItem ---

frmAddItem::frmAddItem(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmAddItem"), 8520, 4680)
{
    setWindowTitle(QStringLiteral("Add Item"));
    auto *definition = new QGroupBox(QStringLiteral("Item Definition"), this);
    definition->setObjectName(QStringLiteral("Frame1"));
    ItemID = lineEdit(definition, "ItemID");
    DataType = new QComboBox(definition);
    DataType->setObjectName(QStringLiteral("DataType"));
    ActiveState = activeStateBox(definition);
    // This button gets no clicked handler; the event filter installed below handles its press and
    // release separately.
    Validate = button(definition, "Validate", QStringLiteral("Validate"),
                      QStringLiteral("Once you have entered an ItemID and Datatype click here to test the entry"));
    Report = lineEdit(definition, "Report", QString(), QStringLiteral("This box will report the results of the Validate Item button"));
    Report->setReadOnly(true);
    AddItem = button(this, "AddItem", QStringLiteral("Add Item"), QStringLiteral("Click here to add a tag to the current group"));
    Abort = button(this, "Abort", QStringLiteral("Done"), QStringLiteral("Click here when you have finished adding tags"));
    auto *defGrid = new QGridLayout(definition);
    defGrid->addWidget(label(definition, "Label1", QStringLiteral("Item ID:")), 0, 0);
    defGrid->addWidget(ItemID, 0, 1, 1, 3);
    defGrid->addWidget(label(definition, "Label2", QStringLiteral("Data Type:")), 1, 0);
    defGrid->addWidget(DataType, 1, 1);
    defGrid->addWidget(ActiveState, 1, 2, 1, 2);
    defGrid->addWidget(Validate, 2, 0);
    defGrid->addWidget(Report, 2, 1, 1, 3);

    auto *browsing = new QGroupBox(QStringLiteral("Browsing"), this);
    browsing->setObjectName(QStringLiteral("Browsing"));
    tvBranchView = new QTreeWidget(browsing);
    tvBranchView->setObjectName(QStringLiteral("tvBranchView"));
    tvBranchView->setHeaderHidden(true);
    tvBranchView->setToolTip(QStringLiteral("Expand the branches of the browser tree to access individual item names"));
    lvItemView = new QTreeWidget(browsing);
    lvItemView->setObjectName(QStringLiteral("lvItemView"));
    lvItemView->setRootIsDecorated(false);
    lvItemView->setToolTip(QStringLiteral("Select an item from this list by double clicking on the item"));
    ItemNameFilter = lineEdit(browsing, "ItemNameFilter", QStringLiteral("*"),
                              QStringLiteral("Enter a filter expression to reduce the number of item displayed Ex. Temp* , N* ,  *"));
    DataTypeFilter = new QComboBox(browsing);
    DataTypeFilter->setObjectName(QStringLiteral("DataTypeFilter"));
    DataTypeFilter->setToolTip(QStringLiteral("Select a datatype to filter the list of items displayed"));
    AccessFilter = new QComboBox(browsing);
    AccessFilter->setObjectName(QStringLiteral("AccessFilter"));
    AccessFilter->setToolTip(QStringLiteral("Select an access type to filter the list of items displayed"));
    // The type names take messages 21950 (Native) to 21960 (FloatArray) in table order. The access
    // names follow at 21961 plus their code, up to 21964, so a twelfth type would run into them.
    int msg = 21950;
    for (const OpcTypeEntry &e : OPCDataTypeCodes) {
        const QString name = getmsg(QLatin1String(e.name), msg++);
        // The code travels as the entry's data, so the choice does not depend on the translated
        // text or on the row.
        DataType->addItem(name, int(e.code));
        DataTypeFilter->addItem(name, int(e.code));
    }
    const std::pair<const char *, int> access[] = {{"Any", 0}, {"Read Only", 1}, {"Write Only", 2}, {"Read/Write", 3}};
    for (const auto &[name, code] : access)
        AccessFilter->addItem(getmsg(QLatin1String(name), 21961 + code), code);
    // Until an entry is picked, a list shows its first text and passes 0.
    for (QComboBox *b : {DataType, DataTypeFilter, AccessFilter}) {
        // No entry is current at first. codeOf turns that into 0, the code of both first entries
        // (Native and Any), so the placeholder shown matches the value used.
        b->setCurrentIndex(-1);
        b->setPlaceholderText(b->itemText(0));
    }
    auto *browseGrid = new QGridLayout(browsing);
    browseGrid->addWidget(tvBranchView, 0, 0, 4, 1);
    browseGrid->addWidget(lvItemView, 0, 1, 4, 1);
    browseGrid->addWidget(label(browsing, "Label3", QStringLiteral("Leaf Filter")), 0, 2);
    browseGrid->addWidget(ItemNameFilter, 0, 3);
    browseGrid->addWidget(label(browsing, "Label4", QStringLiteral("Datatype Filter")), 1, 2);
    browseGrid->addWidget(DataTypeFilter, 1, 3);
    browseGrid->addWidget(label(browsing, "Label5", QStringLiteral("Access Filter")), 2, 2);
    browseGrid->addWidget(AccessFilter, 2, 3);
    tvBranchView->setMinimumWidth(170);
    lvItemView->setMinimumWidth(150);
    for (QWidget *f : {static_cast<QWidget *>(ItemNameFilter), static_cast<QWidget *>(DataTypeFilter), static_cast<QWidget *>(AccessFilter)})
        f->setMaximumWidth(140);
    browseGrid->setColumnStretch(0, 3);
    browseGrid->setColumnStretch(1, 3);
    browseGrid->setColumnStretch(3, 2);

    auto *layout = new QGridLayout(this);
    layout->addWidget(definition, 0, 0, 1, 2);
    layout->addWidget(browsing, 1, 0, 1, 2);
    layout->addWidget(AddItem, 2, 0);
    layout->addWidget(Abort, 2, 1);

    // A test result belongs to the text that was tested, so editing the item ID wipes it.
    // Double-clicking a leaf sets the same box and clears the report too.
    connect(ItemID, &QLineEdit::textChanged, this, [this] { Report->clear(); });
    connect(ActiveState, &QCheckBox::clicked, this, [this] { Report->clear(); });
    // Lets the dialog see the button's mouse events before the button handles them.
    Validate->installEventFilter(this);
    connect(AddItem, &QPushButton::clicked, this, [this] { AddItem_Click(); });
    connect(Abort, &QPushButton::clicked, this, [this] { Abort_Click(); });
    connect(tvBranchView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *n) { tvBranchView_Expand(n); });
    connect(tvBranchView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *n) { tvBranchView_Collapse(n); });
    connect(tvBranchView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *n) { tvBranchView_Click(n); });
    connect(lvItemView, &QTreeWidget::itemDoubleClicked, this, [this] { lvItemView_DblClick(); });
    connect(ItemNameFilter, &QLineEdit::textChanged, this, [this] { listLeaves(); });
    // The activated signal comes only from a user's choice, so setting an index in code does not
    // list the leaves.
    connect(DataTypeFilter, &QComboBox::activated, this, [this] { listLeaves(); });
    connect(AccessFilter, &QComboBox::activated, this, [this] { listLeaves(); });

    TranslateForm(this);
    QString serverName;
    // The browser stays null when no server is selected or none is handed over. The browsing
    // handlers test for that, and an item ID can still be typed by hand.
    if (gSelectedServer) {
        gSelectedServer->GetServerBrowseObject(mBrowser);
        gSelectedServer->GetServerName(serverName);
        // Each branch key starts with this root key, and moveBrowserTo cuts it off again to get
        // the path.
        mRootKey = gSelectedServer->GetOPCServerKey();
    }
    mDummyCounter = 1;
    lvItemView->setHeaderLabels({getmsg(QStringLiteral("ItemID"), 21940)});
    // Its header read whole in every language.
    lvItemView->setMinimumWidth(std::max(lvItemView->minimumWidth(), lvItemView->header()->sectionSizeHint(0) + 2 * lvItemView->frameWidth()));
    if (mBrowser) {
        // The tree's signals are already connected, so this flag keeps the handlers quiet while
        // the first rows are created.
        mFilling = true;
        auto *root = new QTreeWidgetItem(tvBranchView, {serverName});
        root->setData(0, kDialogKeyRole, mRootKey);
        tvBranchView->scrollToItem(root);
        // Starts at 0, so only a server that reports 2, a flat address space, gets the plain list;
        // anything else is shown as a tree.
        qint32 org = 0;
        mBrowser->GetBrowserOrganization(org);
        if (org == 2) {
            mBrowser->ShowLeafs(false);
            const int n = mBrowser->GetItemCount();
            for (int i = 1; i <= n; ++i) {
                QString leaf;
                mBrowser->GetItemName(leaf, i);
                auto *r = new QTreeWidgetItem(lvItemView, {leaf});
                r->setData(0, kDialogKeyRole, QStringLiteral("Item %1").arg(i));
            }
        } else {
            // Nothing is read from the server yet; the first level is fetched when the user opens
            // the root.
            addPlaceholder(root);
        }
        mFilling = false;
    }
    ++mDummyCounter;
}

frmAddItem::~frmAddItem() = default;

// Only watches the events. They are then passed to the base class, so the button still receives
// them and draws its pressed state.
bool frmAddItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Validate) {
        if (event->type() == QEvent::MouseButtonPress)
            Validate_MouseDown(static_cast<QMouseEvent *>(event)->button());
        else if (event->type() == QEvent::MouseButtonRelease)
            Validate_MouseUp(static_cast<QMouseEvent *>(event)->button());
    }
    return OpcDialog::eventFilter(watched, event);
}

// A row without children has no expand sign, so each unread branch gets one blank child. Its key
// looks like "DummyNode 3", and tvBranchView_Expand deletes it before adding the real branches.
void frmAddItem::addPlaceholder(QTreeWidgetItem *parent)
{
    auto *p = new QTreeWidgetItem(parent, {QString()});
    p->setData(0, kDialogKeyRole, kDummy + QLatin1Char(' ') + QString::number(mDummyCounter));
}

QTreeWidgetItem *frmAddItem::nodeByKey(const QString &key) const
{
    for (QTreeWidgetItemIterator it(tvBranchView); *it; ++it)
        if (dialogKeyOf(*it) == key)
            return *it;
    return nullptr;
}

void frmAddItem::moveBrowserTo(const QString &key)
{
    mBrowser->MoveToRoot();
    // The root's own key has no path behind it, so the browser stays at the root.
    if (key.size() <= mRootKey.size())
        return;
    // The extra 1 skips the separator. With root key "S1" and a key of S1, Area and Pump joined by
    // separators, the rest from index 3 splits into Area and Pump, giving two steps down.
    const QString path = key.mid(mRootKey.size() + 1);
    for (const QString &branch : path.split(kSep))
        mBrowser->MoveDown(branch);
}

// Reads one level of the server's branches each time a node opens, so a large address space is
// never fetched as a whole.
void frmAddItem::tvBranchView_Expand(QTreeWidgetItem *n)
{
    if (!mBrowser || mFilling || dialogKeyOf(n).startsWith(kDummy))
        return;
    // While the flag is set, the collapse handler and listLeaves do nothing, so neither can change
    // the tree or the listing halfway through.
    mFilling = true;
    if (n->childCount() > 0 && dialogKeyOf(n->child(0)).contains(kDummy))
        delete n->child(0);
    moveBrowserTo(dialogKeyOf(n));
    // Branches and leaves share one filter on the browser. Without this, the leaf filter last
    // applied would hide branches whose names do not match it.
    mBrowser->SetFilter(QString());
    mBrowser->ShowBranches();
    const int count = mBrowser->GetItemCount();
    for (int i = 1; i <= count; ++i) {
        QString branch;
        mBrowser->GetItemName(branch, i);
        ++mDummyCounter;
        auto *child = new QTreeWidgetItem(n, {branch});
        // The parent's key plus the separator and the branch name. The key thus spells the full
        // path that moveBrowserTo follows, and branches of the same name under different parents
        // stay apart.
        child->setData(0, kDialogKeyRole, dialogKeyOf(n) + kSep + branch);
        // Whether a child has branches of its own is not known yet, so each one can be opened; one
        // without any simply loses the sign then.
        addPlaceholder(child);
    }
    mFilling = false;
}

void frmAddItem::tvBranchView_Collapse(QTreeWidgetItem *n)
{
    if (mFilling)
        return;
    // Set while rows are deleted, so signals raised by the deletion do not start another round.
    mFilling = true;
    if (n->childCount() > 0)
        RemoveChildren(n, true);
    ++mDummyCounter;
    addPlaceholder(n);
    mFilling = false;
}

void frmAddItem::RemoveChildren(QTreeWidgetItem *n, bool start)
{
    Q_UNUSED(start);
    while (n->childCount() > 0) {
        // The first child is taken on each pass because deleting it moves the others up; a running
        // index would skip every second one. Grandchildren go before their parent.
        QTreeWidgetItem *child = n->child(0);
        RemoveChildren(child, false);
        delete child;
    }
}

void frmAddItem::tvBranchView_Click(QTreeWidgetItem *n)
{
    // A placeholder stands for branches not read yet: there is nowhere to move to.
    if (!n || !mBrowser || dialogKeyOf(n).startsWith(kDummy))
        return;
    // The move has to come first, since listLeaves reads from wherever the browser stands.
    moveBrowserTo(dialogKeyOf(n));
    listLeaves();
}

qint16 frmAddItem::codeOf(QComboBox *box, bool)
{
    // Reads the code stored with the entry, or 0 while nothing has been picked.
    return box->currentIndex() < 0 ? 0 : qint16(box->currentData().toInt());
}

// Lists the leaves at the browser's present position without moving it. A changed filter therefore
// applies to the branch last clicked or opened, or to the starting position before that.
void frmAddItem::listLeaves()
{
    if (!mBrowser || mFilling)
        return;
    lvItemView->clear();
    // All three filters are set before ShowLeafs, because the listing is made with the values in
    // force at that call.
    mBrowser->SetFilter(ItemNameFilter->text());
    mBrowser->SetDataTypeFilter(codeOf(DataTypeFilter, false));
    mBrowser->SetAccessFilter(codeOf(AccessFilter, true));
    mBrowser->ShowLeafs();
    const int count = mBrowser->GetItemCount();
    for (int i = 1; i <= count; ++i) {
        QString leaf;
        mBrowser->GetItemName(leaf, i);
        auto *r = new QTreeWidgetItem(lvItemView, {leaf});
        // The key is only the position in this listing, starting again at 1 each time; it does not
        // identify the item on the server.
        r->setData(0, kDialogKeyRole, QStringLiteral("Item %1").arg(i));
    }
}

void frmAddItem::lvItemView_DblClick()
{
    QTreeWidgetItem *r = lvItemView->currentItem();
    if (!r || !mBrowser)
        return;
    // A leaf name is only the last part of the way, so the browser turns it into the full item ID.
    // It must still stand at the branch the list was read from.
    ItemID->setText(mBrowser->GetItemID(r->text(0)));
}

void frmAddItem::Validate_MouseDown(Qt::MouseButton button)
{
    // Shown on the press, while the test runs on the release, so the window can paint the text
    // before a server call that may take time.
    if (button == Qt::LeftButton)
        Report->setText(getmsg(QStringLiteral("Testing Item"), 21928));
}

// Asks the selected group whether it would take the item with this type and state; nothing is
// added. The returned truth value picks the report text, and the code in err is not shown.
void frmAddItem::Validate_MouseUp(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    const qint16 code = codeOf(DataType, false);
    if (!gSelectedGroup)
        return;
    qint32 err = 0;
    if (gSelectedGroup->ValidateOPCItem(ItemID->text(), code, ActiveState->isChecked() ? 1 : 0, err))
        Report->setText(getmsg(QStringLiteral("ItemID and Datatype Accepted"), 21924));
    else
        Report->setText(getmsg(QStringLiteral("Error - Check ItemID or Datatype"), 21925));
}

void frmAddItem::AddItem_Click()
{
    const qint16 code = codeOf(DataType, false);
    // With a blank item ID the button does nothing and shows no message.
    if (ItemID->text().isEmpty())
        return;
    // A missing owner counts as a refusal. On success nothing is shown and the dialog stays open,
    // so several items can be added in a row until Done is clicked.
    if (!mOwner || !mOwner->AddOPCItemMain(ItemID->text(), code, ActiveState->isChecked() ? 1 : 0))
        Dialogs::MsgBox(getmsg(QStringLiteral("The OPC Server has rejected the item please check the Item ID and data type selections"), 21926),
                        Dialogs::vbOKOnly);
}

void frmAddItem::Abort_Click()
{
    enableTreeAndClose();
}

// --- frmOPCGroupProperties ---

frmOPCGroupProperties::frmOPCGroupProperties(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmOPCGroupProperties"), 4680, 2235)
{
    setWindowTitle(QStringLiteral("OPC Group Properties"));
    // The texts given here are only starting values; the constructor replaces them below when a
    // group is selected.
    GroupName = lineEdit(this, "GroupName", QStringLiteral("Group Name"), QStringLiteral("The Group Name cannot be edited in this demo"));
    GroupName->setReadOnly(true);
    UpdateRate = lineEdit(this, "UpdateRate", QStringLiteral("100"), QStringLiteral("Enter a new Group Update Rate 0 - 2147483647 milliseconds"));
    DeadBand = lineEdit(this, "DeadBand", QStringLiteral("0"), QStringLiteral("Enter a new Group DeadBand 0 - 100"));
    ActiveState = activeStateBox(this, QStringLiteral("Click here to change the active state of the group"));
    OkButton = button(this, "OkButton", QStringLiteral("Ok"));
    // Three typed characters; the value the opening writes is shown whole.
    connect(DeadBand, &QLineEdit::textEdited, this, [this](const QString &t) {
        // Setting the text from code does not emit textEdited, so cutting it back here cannot call
        // this handler again.
        if (t.size() > 3)
            DeadBand->setText(t.left(3));
    });
    auto *form = new QFormLayout(this);
    form->addRow(label(this, "Label1", QStringLiteral("Group Name:")), GroupName);
    form->addRow(label(this, "Label2", QStringLiteral("Update Rate:")), UpdateRate);
    form->addRow(label(this, "Label3", QStringLiteral("Dead Band:")), DeadBand);
    form->addRow(ActiveState);
    form->addRow(OkButton);
    TranslateForm(this);
    // Every change goes to the live group at once; filling the boxes writes the values just read.
    connect(UpdateRate, &QLineEdit::textChanged, this, [](const QString &t) {
        // Runs on each keystroke: typing 250 sends 2, then 25, then 250 to the group.
        if (!gSelectedGroup)
            return;
        // The range is tested on the double, because converting an out-of-range value to 32 bits
        // is undefined. Such input leaves the group's rate as it was.
        const double v = vb::RoundHalfEven(vb::Val(t));
        if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
            gSelectedGroup->SetGroupUpdateRate(qint32(v));
    });
    connect(DeadBand, &QLineEdit::textChanged, this, [](const QString &t) {
        if (gSelectedGroup)
            gSelectedGroup->SetGroupDeadBand(float(vb::Val(t)));
    });
    // The clicked signal does not fire for setChecked, unlike textChanged for setText. That is why
    // the constructor ends by writing the active state to the group itself.
    connect(ActiveState, &QCheckBox::clicked, this, [this] {
        if (gSelectedGroup)
            gSelectedGroup->SetGroupActiveState(ActiveState->isChecked() ? 1 : 0);
    });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButton_Click(); });
    // Without a selected group the dialog still opens with its starting texts, and its handlers
    // send nothing.
    if (!gSelectedGroup)
        return;
    GroupName->setText(gSelectedGroup->GetGroupName());
    qint32 rate = 0;
    UpdateRate->setText(gSelectedGroup->GetGroupUpdateRate(rate) ? OpcWrappers::NumberText(rate) : QStringLiteral("0"));
    float deadBand = 0;
    // A non-negative number gets a leading blank where a minus sign would stand, so 12.5 appears
    // as " 12.5". This can exceed three characters, which is why the cut applies only to typing.
    DeadBand->setText(gSelectedGroup->GetGroupDeadBand(deadBand)
                          ? (deadBand >= 0 ? QStringLiteral(" ") : QString()) + vb::CStrSng(deadBand)
                          : QStringLiteral("0"));
    bool active = false;
    // The box is ticked only when the read succeeded and the group is active, so the starting
    // value of the local is never taken for an answer.
    const bool read = gSelectedGroup->GetGroupActiveState(active);
    ActiveState->setChecked(read && active);
    // The check box's own value is written back like the texts.
    gSelectedGroup->SetGroupActiveState(ActiveState->isChecked() ? 1 : 0);
}

void frmOPCGroupProperties::OkButton_Click()
{
    // Nothing is left to save, since every edit has already gone to the group, and for the same
    // reason the dialog offers no way to cancel.
    enableTreeAndClose();
}

// --- frmOPCServerProperties ---

QString OPCServerStateText(qint32 state)
{
    static const char *texts[] = {"Server Running", "Server Failed", "Server No Configuraition", "Server Suspended", "Server Test Mode",
                                  "Server Disconnected"};
    // States count from 1 and the table from 0. State 1 gives the first text with message 21930,
    // state 6 the last with 21935, and anything outside 1 to 6 gives an empty text.
    return state >= 1 && state <= 6 ? getmsg(QLatin1String(texts[state - 1]), 21929 + state) : QString();
}

frmOPCServerProperties::frmOPCServerProperties(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmOPCServerProperties"), 5655, 4095)
{
    setWindowTitle(QStringLiteral("OPC Server Properties"));
    auto *form = new QFormLayout(this);
    // Adds one row with its caption and a read-only box. The number only forms the label's object
    // name, Label1 to Label9, so it should stay unique.
    auto box = [&](const char *name, const char *caption, int n) {
        QLineEdit *e = lineEdit(this, name);
        e->setReadOnly(true);
        form->addRow(label(this, QStringLiteral("Label%1").arg(n).toLatin1().constData(), QLatin1String(caption)), e);
        return e;
    };
    ProgID = box("ProgID", "Prog ID:", 1);
    Vendor = box("Vendor", "Vendor:", 2);
    StartTime = box("StartTime", "Start Time:", 3);
    CurrentTime = box("CurrentTime", "Current Time:", 4);
    LastUpdate = box("LastUpdate", "Last Update Time:", 5);
    ServerState = box("ServerState", "Server State:", 6);
    MajorVersion = box("MajorVersion", "Major Version:", 7);
    MinorVersion = box("MinorVersion", "Minor Version:", 8);
    BuildNumber = box("BuildNumber", "Build Number:", 9);
    OkButton = button(this, "OkButton", QStringLiteral("Ok"));
    form->addRow(OkButton);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButton_Click(); });
    TranslateForm(this);
    // Without a selected server the rows appear with empty boxes.
    if (!gSelectedServer)
        return;
    auto dateText = [](double d) { return ShownFormat(d, QStringLiteral("dd-mmm-yyyy hh:mm:ss")); };
    QString text;
    // One variable serves both texts, and it is used only after its own getter succeeded;
    // otherwise a message takes its place.
    ProgID->setText(gSelectedServer->GetServerName(text) ? text : getmsg(QStringLiteral("No ID"), 21936));
    Vendor->setText(gSelectedServer->GetVendorInfo(text) ? text : getmsg(QStringLiteral("No Vendor"), 21937));
    // Shared by the three times. Each box is written only after its own getter succeeded, so a
    // time the server refuses stays blank and does not repeat the one before it.
    double t = 0;
    if (gSelectedServer->GetStartTime(t))
        StartTime->setText(dateText(t));
    if (gSelectedServer->GetCurrentTime(t))
        CurrentTime->setText(dateText(t));
    if (gSelectedServer->GetLastUpdateTime(t))
        LastUpdate->setText(dateText(t));
    // A state outside the known six leaves the box empty, as a failed read does.
    qint32 state = 0;
    if (gSelectedServer->GetServerState(state))
        ServerState->setText(OPCServerStateText(state));
    // Reused for the three version numbers in the same way: a failed read leaves that box blank
    // and the next is still tried.
    qint16 v = 0;
    if (gSelectedServer->GetMajorVersion(v))
        MajorVersion->setText(QString::number(v));
    if (gSelectedServer->GetMinorVersion(v))
        MinorVersion->setText(QString::number(v));
    if (gSelectedServer->GetBuildNumber(v))
        BuildNumber->setText(QString::number(v));
}

void frmOPCServerProperties::OkButton_Click()
{
    enableTreeAndClose();
}

// --- frmAbout ---

frmAbout::frmAbout(frmMainOPC *owner) : OpcDialog(owner, QStringLiteral("frmAbout"), 5730, 3555)
{
    setWindowTitle(QStringLiteral("About OPC Client"));
    picIcon = label(this, "picIcon", QString());
    // The icon comes from the current desktop style, so its look differs between platforms.
    picIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    picIcon->setAlignment(Qt::AlignCenter);
    Purpose = label(this, "Purpose", QStringLiteral("OPC Client"));
    QFont f(QStringLiteral("Arial"), 12, QFont::Bold);
    Purpose->setFont(f);
    lblTitle = label(this, "lblTitle", QStringLiteral("Application Title"));
    lblVersion = label(this, "lblVersion", QStringLiteral("Version"));
    QFont fv(QStringLiteral("Arial"));
    // The QFont constructor takes whole point sizes only, so the fractional size is set
    // separately.
    fv.setPointSizeF(13.5);
    lblVersion->setFont(fv);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    cmdOK = button(this, "cmdOK", QStringLiteral("OK"));
    // The button helper switched auto-default off, so Enter works here only because this button is
    // made the default explicitly.
    cmdOK->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(picIcon);
    layout->addWidget(line);
    layout->addWidget(Purpose);
    layout->addWidget(lblTitle);
    layout->addWidget(lblVersion);
    layout->addWidget(cmdOK, 0, Qt::AlignRight);
    // A plain close: this box leaves the owner's tree view as it was.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);
    TranslateForm(this);
    // QStringLiteral needs a string literal, so the build must define the version macro with its
    // quotes.
    const QStringList v = QStringLiteral(KORA_VERSION).split(QLatin1Char('.'));
    // A missing or empty part counts as 0, as does one that is not a number, and leading zeros
    // disappear: "2.05" is shown as 2.5.0.
    auto part = [&](int i) { return i < v.size() && !v[i].isEmpty() ? QString::number(v[i].toInt()) : QStringLiteral("0"); };
    // Both labels are filled after the translation, replacing the starting texts they were created
    // with.
    lblVersion->setText(getmsg(QStringLiteral("Version "), 21927) + part(0) + QLatin1Char('.') + part(1) + QLatin1Char('.') + part(2));
    lblTitle->setText(QStringLiteral("KORA"));
}
