#include "frmprinterselect.h"

#include "dialogs.h"
#include "messages.h"
#include "printerchoice.h"
#include "twips.h"
#include "windowplace.h"

#include <QListWidget>
#include <QPushButton>

namespace {
QRect place(int left, int top, int width, int height)
{
    return {Twips::ToPx(left), Twips::ToPx(top), Twips::ToPx(width), Twips::ToPx(height)};
}
} // namespace

frmPrinterSelect::frmPrinterSelect(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmPrinterSelect"));
    setWindowTitle(Messages::text(QStringLiteral("Select Printer"), 22801));
    setFixedSize(Twips::ToPx(4560), Twips::ToPx(3825));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setGeometry(place(240, 120, 4095, 2790));
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(place(240, 3240, 1575, 375));
    Command1->setDefault(true);
    Command2 = new QPushButton(Messages::text(QStringLiteral("Cancel"), 22802), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(place(2760, 3240, 1575, 375));
    Command2->setAutoDefault(false);

    connect(List1, &QListWidget::itemClicked, this, [this] { List1_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    // Form_Load
    OKToPrint = false;
    List1->addItems(PrinterChoice::PrinterNames());
    WindowPlace::CentreOnScreen(this);
}

void frmPrinterSelect::List1_Click()
{
    const QList<QListWidgetItem *> picked = List1->selectedItems();
    if (picked.size() != 1) {
        Dialogs::MsgBox(Messages::text(QStringLiteral("Please select a printer from the list."), 22805), Dialogs::vbInformation,
                        Dialogs::appTitle());
        return;
    }
    const QString name = picked.front()->text();
    if (PrinterChoice::SetPrinterAsDefault(name))
        Dialogs::MsgBox(name + Messages::text(QStringLiteral(" has been selected"), 22803), Dialogs::vbExclamation, Dialogs::appTitle());
    else
        Dialogs::MsgBox(name + Messages::text(QStringLiteral(" has failed to be set as the default printer."), 22804), Dialogs::vbExclamation,
                        Dialogs::appTitle());
}

void frmPrinterSelect::Command1_Click()
{
    OKToPrint = true;
    accept();
}

void frmPrinterSelect::Command2_Click() { reject(); }
