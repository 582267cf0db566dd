/*
 * Builds the printer list and turns clicks on it into calls to PrinterChoice, which keeps the
 * choice; the window itself keeps only OKToPrint. The constructor fills the list and marks the PDF
 * entry, List1_Click passes on the row clicked, and Command1_Click asks PrinterChoice whether the
 * PDF entry is chosen before it ends the dialog. A choice therefore outlives Cancel, which only
 * leaves OKToPrint false.
 */
#include "frmprinterselect.h"

#include "dialogs.h"
#include "messages.h"
#include "printerchoice.h"
#include "twips.h"
#include "windowplace.h"

#include <QListWidget>
#include <QPushButton>

namespace {
// Marks the list's PDF file entry, which a printer's name could equal.
constexpr int kPdfRole = Qt::UserRole + 1;

// Takes twips, like the window's own size: the list ends at 240 + 4095 = 4335 and Cancel at 2760 +
// 1575 = 4335, so their right edges line up within the width of 4560.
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
    // A dialog's buttons are auto-default unless told otherwise; without this, Enter would press
    // Cancel while it has the focus, instead of OK.
    Command2->setAutoDefault(false);

    connect(List1, &QListWidget::itemClicked, this, [this] { List1_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    // Form_Load
    OKToPrint = false;
    const QStringList printers = PrinterChoice::PrinterNames();
    if (printers.isEmpty()) {
        // Said where the printers would be; the line itself cannot be chosen.
        auto *none = new QListWidgetItem(Messages::text(QStringLiteral("No printer is installed."), 23400), List1);
        none->setFlags(Qt::NoItemFlags);
    }
    List1->addItems(printers);
    auto *pdf = new QListWidgetItem(PrinterChoice::PdfEntry(), List1);
    pdf->setData(kPdfRole, true);
    // Only shows the choice already made: setCurrentItem does not emit itemClicked, so no message
    // appears while the window opens.
    if (PrinterChoice::PdfChosen())
        List1->setCurrentItem(pdf);
    WindowPlace::CentreOnScreen(this);
}

void frmPrinterSelect::List1_Click()
{
    const QList<QListWidgetItem *> picked = List1->selectedItems();
    // A Ctrl+click on the selected row clears the selection, so a click can leave nothing picked.
    if (picked.size() != 1) {
        Dialogs::MsgBox(Messages::text(QStringLiteral("Please select a printer from the list."), 22805), Dialogs::vbInformation,
                        Dialogs::appTitle());
        return;
    }
    const QString name = picked.front()->text();
    // The role decides, not the text, so a printer named like the PDF entry is still set as a
    // printer.
    if (picked.front()->data(kPdfRole).toBool()) {
        PrinterChoice::ChoosePdf();
        Dialogs::MsgBox(name + Messages::text(QStringLiteral(" has been selected"), 22803), Dialogs::vbExclamation, Dialogs::appTitle());
        return;
    }
    if (PrinterChoice::SetPrinterAsDefault(name))
        Dialogs::MsgBox(name + Messages::text(QStringLiteral(" has been selected"), 22803), Dialogs::vbExclamation, Dialogs::appTitle());
    else
        Dialogs::MsgBox(name + Messages::text(QStringLiteral(" has failed to be set as the default printer."), 22804), Dialogs::vbExclamation,
                        Dialogs::appTitle());
}

void frmPrinterSelect::Command1_Click()
{
    if (PrinterChoice::PdfChosen()) {
        // The file this print writes; no name, no print, and the window stays for another choice.
        QString file = Dialogs::GetSaveFileName({PrinterChoice::PdfEntry(), QString(), QString(),
                                                 Messages::text(QStringLiteral("PDF files (*.pdf)|*.pdf"), 23402), true});
        if (file.isEmpty())
            return;
        // "report" becomes "report.pdf"; "report.PDF" stays as typed.
        if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            file += QStringLiteral(".pdf");
        PrinterChoice::SetPdfFile(file);
    }
    // Set before accept(), so the flag is already true for whatever runs when the dialog closes.
    OKToPrint = true;
    accept();
}

void frmPrinterSelect::Command2_Click() { reject(); }
