#pragma once
// The OPC client window's dialogs: server selection, new group, list refresh interval, add item
// with the address-space browser, group and server properties, and its About box. All modeless;
// those that work on the tree enable it again when they close.

#include "opcwrappers.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class frmMainOPC;

// A dialog that shows itself again when it loses activation to another window of the program.
class OpcDialog : public QDialog {
    Q_OBJECT
public:
    OpcDialog(frmMainOPC *owner, const QString &name, int widthTwips, int heightTwips);

protected:
    void changeEvent(QEvent *event) override;
    // Every way out of a dialog that works on the tree gives the tree back first.
    void enableTreeAndClose();
    frmMainOPC *mOwner;
};

class frmSelectOPCServer : public OpcDialog {
    Q_OBJECT
public:
    explicit frmSelectOPCServer(frmMainOPC *owner);
    void Command1_Click();
    void OPCServerList_Click();
    void ConnectToOPCServer_Click();
    void AbortConnection_Click();
    QLabel *Label1;
    QLineEdit *OPCNodeName;
    QPushButton *Command1;
    QListWidget *OPCServerList;
    QLineEdit *SelectedOPCServer;
    QPushButton *ConnectToOPCServer, *AbortConnection;

private:
    void fill(const std::optional<QString> &node);
};

class frmAddGroup : public OpcDialog {
    Q_OBJECT
public:
    explicit frmAddGroup(frmMainOPC *owner);
    void AddGroup_Click();
    void AbortAdd_Click();
    QLineEdit *GroupName, *UpdateRate, *DeadBand;
    QCheckBox *ActiveState;
    QPushButton *AddGroup, *AbortAdd;
};

class frmItemUpdateInterval : public OpcDialog {
    Q_OBJECT
public:
    explicit frmItemUpdateInterval(frmMainOPC *owner);
    void Ok_Click();
    QLineEdit *Interval;
    QPushButton *Ok;
};

// Data-type entries of the type lists, in list order, with the codes they pass.
struct OpcTypeEntry {
    const char *name;
    qint16 code;
};
extern const OpcTypeEntry OPCDataTypeCodes[11];

class frmAddItem : public OpcDialog {
    Q_OBJECT
public:
    explicit frmAddItem(frmMainOPC *owner);
    ~frmAddItem() override;
    void tvBranchView_Expand(QTreeWidgetItem *node);
    void tvBranchView_Collapse(QTreeWidgetItem *node);
    void tvBranchView_Click(QTreeWidgetItem *node);
    void listLeaves();
    void lvItemView_DblClick();
    void Validate_MouseDown(Qt::MouseButton button);
    void Validate_MouseUp(Qt::MouseButton button);
    void AddItem_Click();
    void Abort_Click();
    void RemoveChildren(QTreeWidgetItem *node, bool start);
    QTreeWidgetItem *nodeByKey(const QString &key) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QLineEdit *ItemID;
    QComboBox *DataType;
    QCheckBox *ActiveState;
    QPushButton *Validate;
    QLineEdit *Report;
    QPushButton *AddItem, *Abort;
    QTreeWidget *tvBranchView;
    QTreeWidget *lvItemView;
    QLineEdit *ItemNameFilter;
    QComboBox *DataTypeFilter, *AccessFilter;

    std::shared_ptr<OPCBrowserClass> mBrowser;
    QString mRootKey;
    qint16 mDummyCounter = 1;

private:
    void moveBrowserTo(const QString &key);
    void addPlaceholder(QTreeWidgetItem *parent);
    static qint16 codeOf(QComboBox *box, bool access);
    bool mFilling = false;
};

class frmOPCGroupProperties : public OpcDialog {
    Q_OBJECT
public:
    explicit frmOPCGroupProperties(frmMainOPC *owner);
    void OkButton_Click();
    QLineEdit *GroupName, *UpdateRate, *DeadBand;
    QCheckBox *ActiveState;
    QPushButton *OkButton;
};

class frmOPCServerProperties : public OpcDialog {
    Q_OBJECT
public:
    explicit frmOPCServerProperties(frmMainOPC *owner);
    void OkButton_Click();
    QLineEdit *ProgID, *Vendor, *StartTime, *CurrentTime, *LastUpdate, *ServerState, *MajorVersion, *MinorVersion, *BuildNumber;
    QPushButton *OkButton;
};

// The server state texts by state number (1 to 6); empty for any other.
QString OPCServerStateText(qint32 state);

class frmAbout : public OpcDialog {
    Q_OBJECT
public:
    explicit frmAbout(frmMainOPC *owner);
    QLabel *picIcon, *Purpose, *lblTitle, *lblVersion;
    QPushButton *cmdOK;
};
