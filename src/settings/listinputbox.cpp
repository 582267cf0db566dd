/*
 * Lets the user pick a name from a list or, when the name box is shown, type one. The list and the
 * text box are kept consistent through their change signals: picking a row copies its text, and
 * typing something else drops the selection. OK hands the result over in TheListIndex and strName;
 * each way of cancelling leaves -1 and an empty name.
 */
#include "listinputbox.h"

#include "formsupport.h"
#include "platform/errortrap.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
constexpr int kListInputBoxHelpContext = 1440;
}

ListInputBox::ListInputBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ListInputBox"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(2 * Label1->fontMetrics().lineSpacing());
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Command1 = FormSupport::DefaultButton(this, QStringLiteral("Command1"), QStringLiteral("OK"));
    Command2 = FormSupport::CancelButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"));
    lblName = new QLabel(QStringLiteral("Selectd Name :"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0, 2, 2);
    layout->addWidget(Command1, 0, 2);
    layout->addWidget(Command2, 1, 2);
    layout->addWidget(lblName, 2, 0);
    layout->addWidget(txtName, 2, 1, 1, 2);
    layout->addWidget(List1, 3, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    ShowNameBox(false);

    // Wraps each handler so that it runs inside ErrorTrap::Run, with the window title read at the
    // time of the event and not at construction.
    const auto trap = [this](const char *handler, void (ListInputBox::*body)()) {
        return [this, handler, body] { ErrorTrap::Run(windowTitle(), QString::fromLatin1(handler), [this, body] { (this->*body)(); }); };
    };
    connect(List1, &QListWidget::itemSelectionChanged, this, trap("List1_Click", &ListInputBox::List1_Click));
    connect(txtName, &QLineEdit::textChanged, this, trap("txtName_Change", &ListInputBox::txtName_Change));
    connect(Command1, &QPushButton::clicked, this, trap("Command1_Click", &ListInputBox::Command1_Click));
    connect(Command2, &QPushButton::clicked, this, trap("Command2_Click", &ListInputBox::Command2_Click));

    TheListIndex = -1;
    FormSupport::FormLoad(this, kListInputBoxHelpContext);
}

void ListInputBox::ShowNameBox(bool visible)
{
    // A hidden box still receives the text of the picked row, so strName is filled in either mode.
    lblName->setVisible(visible);
    txtName->setVisible(visible);
}

int ListInputBox::selectedIndex() const
{
    // Asks for the selection and not the current row, because a list can have a current row with
    // nothing selected.
    const QList<QListWidgetItem *> items = List1->selectedItems();
    return items.isEmpty() ? -1 : List1->row(items.constFirst());
}

void ListInputBox::List1_Click()
{
    const int index = selectedIndex();
    // Setting the text triggers txtName_Change, which finds it equal to the selected row and
    // leaves the selection alone, so the two handlers do not chase each other.
    if (index >= 0)
        txtName->setText(List1->item(index)->text());
}

void ListInputBox::txtName_Change()
{
    const int index = selectedIndex();
    const QString selected = index >= 0 ? List1->item(index)->text() : QString();
    if (txtName->text() != selected) {
        // This triggers List1_Click again, which sees no selection and so leaves the typed text
        // untouched.
        List1->clearSelection();
        List1->setCurrentRow(-1);
    }
}

void ListInputBox::Command1_Click()
{
    // Picking row 2, "Depth", gives 2 and "Depth"; editing it to "Depth1" first gives -1 and
    // "Depth1".
    TheListIndex = selectedIndex();
    strName = txtName->text();
    accept();
}

void ListInputBox::Command2_Click()
{
    strName.clear();
    TheListIndex = -1;
    // The base class is named explicitly, since a plain reject() would come back here through the
    // override without end.
    QDialog::reject();
}

// Escape arrives here rather than at the button, and must clear the results in the same way.
void ListInputBox::reject() { Command2_Click(); }
