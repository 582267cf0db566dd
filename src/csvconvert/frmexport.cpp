/*
 * Lets the user pick a data file, the fields to take from it and an output file, then runs the
 * writer that gExportMode asks for. Form_Load settles texts and paths and calls OpenDataFile,
 * which opens the connection read-only and lists the query's fields in List1; the move buttons
 * carry names into List2. cmdOK_Click checks the choices and runs WriteXML, WriteLAS or WriteCSV
 * under an error trap; these ask MayOverwrite first and then need m_con. Both paths live in
 * DataExport rather than in the dialog, so they outlast it.
 */
#include "frmexport.h"

#include "dataexport.h"
#include "datafile/dbase.h"
#include "laswriter.h"
#include "formparts.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/vb.h"
#include "progress.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

using CsvFormParts::button;
using CsvFormParts::label;

// The chosen file's name, with room for a long path.
QLabel *filePanel(QWidget *parent, const char *name)
{
    QLabel *l = CsvFormParts::panel(parent, name, QString());
    l->setMinimumWidth(360);
    return l;
}

// A file row: caption, the file's name, and a browse button no wider than its dots.
QGridLayout *fileRow(QLabel *caption, QLabel *file, QPushButton *browse)
{
    // Four dots measured in the button's own font, plus 24 pixels around them, so the limit
    // follows the font in use.
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    auto *row = new QGridLayout;
    row->addWidget(caption, 0, 0);
    row->addWidget(file, 0, 1);
    row->addWidget(browse, 0, 2);
    row->setColumnStretch(1, 1);
    return row;
}

// A name without a folder is resolved against the current directory, so the result is an absolute
// path in that case too.
QString folderOf(const QString &file) { return QFileInfo(file).absolutePath(); }
} // namespace

// Both getters hand out references to the strings DataExport keeps, not copies: a caller that
// holds one sees the next choice made in the window.
const QString &frmExport::dataFile() const { return DataExport::KeptDataFile(); }
const QString &frmExport::outputFile() const { return DataExport::KeptOutputFile(); }

// Creates the controls, lays them out and connects them before Form_Load runs, because that
// translates, hides, fills and disables them and would otherwise meet null pointers.
frmExport::frmExport(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("Export"));
    Label2 = label(this, "Label2", QStringLiteral("DataBase File"));
    Command5 = button(this, "Command5", QStringLiteral("..."), QStringLiteral("Open File"));
    Label1 = filePanel(this, "Label1");
    Label5 = label(this, "Label5", QStringLiteral("Available fields"));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    Command1 = button(this, "Command1", QStringLiteral(">"), QStringLiteral("Copy feild"));
    Command2 = button(this, "Command2", QStringLiteral(">>"), QStringLiteral("Copy all fields"));
    Command3 = button(this, "Command3", QStringLiteral("<"), QStringLiteral("Undo field"));
    Command4 = button(this, "Command4", QStringLiteral("<<"), QStringLiteral("Undo all fields"));
    Label6 = label(this, "Label6", QStringLiteral("Output fields"));
    List2 = new QListWidget(this);
    List2->setObjectName(QStringLiteral("List2"));
    Label3 = label(this, "Label3", QStringLiteral("Output File"));
    Command6 = button(this, "Command6", QStringLiteral("..."));
    Label4 = filePanel(this, "Label4");
    lblDepth = label(this, "lblDepth", QStringLiteral("Depth parameter"));
    cboDepth = new QComboBox(this);
    cboDepth->setObjectName(QStringLiteral("cboDepth"));
    lblStep = label(this, "lblStep", QStringLiteral("Step"));
    // The decimal mark here must stay a point: WriteLAS reads the text by the C locale.
    txtStep = new QLineEdit(QStringLiteral("0.1"), this);
    txtStep->setObjectName(QStringLiteral("txtStep"));
    txtStep->setMaximumWidth(txtStep->fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 16);
    cmdOK = button(this, "cmdOK", QStringLiteral("OK"));
    cmdCancel = button(this, "cmdCancel", QStringLiteral("Cancel"));

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(fileRow(Label2, Label1, Command5));
    auto *lists = new QGridLayout;
    lists->addWidget(Label5, 0, 0);
    lists->addWidget(Label6, 0, 2);
    lists->addWidget(List1, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton *b : {Command1, Command2, Command3, Command4})
        moves->addWidget(b);
    moves->addStretch();
    lists->addLayout(moves, 1, 1);
    lists->addWidget(List2, 1, 2);
    lay->addLayout(lists, 1);
    lblNotRecorded = label(this, "lblNotRecorded", QString());
    lblNotRecorded->setWordWrap(true);
    lay->addWidget(lblNotRecorded);
    auto *index = new QHBoxLayout;
    index->addWidget(lblDepth);
    index->addWidget(cboDepth, 1);
    index->addWidget(lblStep);
    index->addWidget(txtStep);
    lay->addLayout(index);
    lay->addLayout(fileRow(Label3, Label4, Command6));
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(cmdOK);
    bar->addWidget(cmdCancel);
    lay->addLayout(bar);

    connect(Command1, &QPushButton::clicked, this, &frmExport::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmExport::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmExport::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmExport::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmExport::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &frmExport::Command6_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmExport::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmExport::cmdCancel_Click);
    Help::InstallF1(this, 1800);
    Form_Load();
}

frmExport::~frmExport() { closeData(); }

// The mode is read from the global at each call, not stored, so gExportMode has to stay the same
// while the window is open.
bool frmExport::xmlMode() const { return gExportMode == DataExport::kModeMdbToXml; }
bool frmExport::lasMode() const { return gExportMode == DataExport::kModeMdbToLas; }

void frmExport::Form_Load()
{
    TranslateForm(this);
    if (gExportMode == DataExport::kModeMdbToCsv)
        setWindowTitle(getmsg(QStringLiteral("Export MDB to CSV"), 581));
    else if (gExportMode == DataExport::kModeMdbToXml)
        setWindowTitle(getmsg(QStringLiteral("Export MDB to XML"), 582));
    else if (gExportMode == DataExport::kModeSummaryToCsv)
        setWindowTitle(getmsg(QStringLiteral("Export Summary Report to CSV"), 583));
    else if (lasMode())
        setWindowTitle(getmsg(QStringLiteral("Export MDB to LAS"), 27030));
    for (QWidget *w : std::initializer_list<QWidget *>{lblDepth, cboDepth, lblStep, txtStep})
        w->setVisible(lasMode());
    // The readings' exports: the added parameters are drawn but not recorded, so none holds them.
    QStringList added;
    // Formula parameters count from 1. The array's upper bound is tested as well as the count, so
    // a count ahead of the array does not read past its end.
    for (int k = 1; k <= gNumberOfFormulae && k <= gFormulaParameters.UBound(); ++k)
        added << gFormulaParameters[k].name;
    lblNotRecorded->setVisible(gExportMode != DataExport::kModeSummaryToCsv && !added.isEmpty());
    lblNotRecorded->setText(getmsg(QStringLiteral("Not in the data file, so not exported: the added parameters %1. They are drawn "
                                                  "in the graphs but not recorded; playback works them out again from their "
                                                  "formulas."),
                                   32661)
                                .arg(added.join(QStringLiteral(", "))));
    // Item 0 stands for "by time" whatever its translated text says; WriteLAS tells the two kinds
    // of index apart by the item's position.
    cboDepth->clear();
    cboDepth->addItem(getmsg(QStringLiteral("(none: indexed by time)"), 27031));
    // The size is set before the move, since centring uses the width and height.
    resize(620, 420);
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // The output file is chosen afresh for every export.
    DataExport::KeptOutputFile().clear();
    // The open data file goes first, then the file being recorded; with neither, the path kept
    // from an earlier export stays.
    if (!gDataFileName.isEmpty())
        DataExport::KeptDataFile() = gDataFileName;
    else if (!gRecordFile.isEmpty())
        DataExport::KeptDataFile() = gRecordFile;
    // Without an existing file the window opens with empty field lists and no connection; Command5
    // can supply a file later.
    if (!General::FileExists(DataExport::KeptDataFile()))
        return;
    Label1->setText(DataExport::KeptDataFile());
    // XML takes the whole table, so there are no fields to choose: the move buttons are switched
    // off and OpenDataFile carries the names over itself.
    if (xmlMode())
        for (QPushButton *b : {Command1, Command2, Command3, Command4})
            b->setEnabled(false);
    OpenDataFile();
}

// Switches the move buttons off again when the window becomes the active one in XML mode.
// Form_Load returns before doing so when it finds no data file, so in that case this is what
// disables them.
void frmExport::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && xmlMode())
        for (QPushButton *b : {Command1, Command2, Command3, Command4})
            b->setEnabled(false);
    QDialog::changeEvent(event);
}

// Destroying the connection object lets go of the data file. A second call finds a null pointer
// and does nothing, so OK, Cancel and the destructor can each call it.
void frmExport::closeData() { m_con.reset(); }

// Hands the work to the trap as separate steps that share `fields`. That list stays empty when the
// query raises, so a later step that still runs works on an empty list, not on an old one.
void frmExport::OpenDataFile()
{
    QStringList fields;
    ErrorTrap::RunTitled(Dialogs::appTitle(),
                         {
                             [&] {
                                 // The old connection goes first, and the new one is moved into
                                 // m_con after open() has returned: m_con is therefore either null
                                 // or an opened connection, not one whose opening failed.
                                 closeData();
                                 auto con = std::make_unique<db::Connection>();
                                 con->open(DataExport::KeptDataFile(), db::OpenMode::ReadOnly);
                                 m_con = std::move(con);
                             },
                             [&] {
                                 if (!m_con)
                                     vb::Raise(vb::ErrObjectNotSet);
                                 // Just the field names are taken from the result; the rows are
                                 // read later by the writer, which runs its own query.
                                 fields = m_con->query(DataExport::QueryOf(gExportMode)).fieldNames();
                             },
                             [&] {
                                 List1->clear();
                                 List1->addItems(fields);
                             },
                             [&] {
                                 if (!lasMode())
                                     return;
                                 // Rebuilt for the file just opened, with the time entry again at
                                 // position 0. ID, Date and Time are left out because they are no
                                 // depths.
                                 cboDepth->clear();
                                 cboDepth->addItem(getmsg(QStringLiteral("(none: indexed by time)"), 27031));
                                 for (const QString &f : fields)
                                     if (f != QLatin1String("ID") && f != QLatin1String("Date") && f != QLatin1String("Time"))
                                         cboDepth->addItem(f);
                             },
                             [&] {
                                 // XML mode has its buttons disabled, yet cmdOK_Click refuses an
                                 // empty List2, so the names are moved here.
                                 if (xmlMode())
                                     Command2_Click();
                             },
                         });
}

static bool listHolds(QListWidget *list, const QString &text)
{
    // Compares whole names with their case, one by one: "Gas" and "GAS" count as two fields.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            return true;
    return false;
}

void frmExport::Command1_Click()
{
    // Does nothing without a current item or when the other list has the name already, so a field
    // moved this way is not doubled there.
    QListWidgetItem *item = List1->currentItem();
    if (!item || listHolds(List2, item->text()))
        return;
    List2->addItem(item->text());
    // takeItem gives the item up to the caller without freeing it, hence the delete. The text is
    // copied before this, because `item` dangles afterwards.
    delete List1->takeItem(List1->row(item));
}

void frmExport::Command3_Click()
{
    QListWidgetItem *item = List2->currentItem();
    if (!item || listHolds(List1, item->text()))
        return;
    // The name goes to the end of List1, not back to the place it came from.
    List1->addItem(item->text());
    delete List2->takeItem(List2->row(item));
}

void frmExport::Command2_Click()
{
    // Names are appended in List1's order. List2's order is what counts for the output: WriteCSV
    // and WriteLAS pass the columns on in it.
    for (int i = 0; i < List1->count(); ++i)
        List2->addItem(List1->item(i)->text());
    List1->clear();
}

void frmExport::Command4_Click()
{
    for (int i = 0; i < List2->count(); ++i)
        List1->addItem(List2->item(i)->text());
    List2->clear();
}

void frmExport::Command5_Click()
{
    Dialogs::FileRequest req;
    req.fileName = DataExport::KeptDataFile();
    req.filter = getmsg(QStringLiteral("Data files (*.mdb)|*.mdb"), 450);
    req.initialDir = gLastDir;
    const QString chosen = Dialogs::GetOpenFileName(req);
    // An empty answer means no file was chosen; the kept path and the last folder then stay as
    // they were.
    if (!chosen.isEmpty()) {
        gLastDir = folderOf(chosen);
        DataExport::KeptDataFile() = chosen;
    }
    if (General::FileExists(DataExport::KeptDataFile())) {
        Label1->setText(DataExport::KeptDataFile());
        OpenDataFile();
    }
}

void frmExport::Command6_Click()
{
    Dialogs::FileRequest req;
    req.fileName = DataExport::KeptOutputFile();
    req.filter = xmlMode()   ? getmsg(QStringLiteral("XML files (*.xml)|*.xml"), 606)
                 : lasMode() ? getmsg(QStringLiteral("LAS files (*.las)|*.las"), 27032)
                             : getmsg(QStringLiteral("Text files (*.csv)|*.csv"), 576);
    req.initialDir = gLastDir;
    // An existing file is asked about when the export writes it.
    req.confirmOverwrite = false;
    const QString chosen = Dialogs::GetSaveFileName(req);
    if (!chosen.isEmpty()) {
        gLastDir = folderOf(chosen);
        DataExport::KeptOutputFile() = chosen;
    }
    // Set from the kept path and not from the answer, so a dismissed dialog leaves the earlier
    // choice on show.
    Label4->setText(DataExport::KeptOutputFile());
}

bool frmExport::MayOverwrite()
{
    // Refused before anything is asked: no answer may put the export over its own data file.
    DataExport::RefuseOutputOverData(DataExport::KeptDataFile(), DataExport::KeptOutputFile());
    if (!QFileInfo::exists(DataExport::KeptOutputFile()))
        return true;
    // Yes lets the writer replace the file once the new one is whole; until then the old one stays.
    return Dialogs::MsgBox(getmsg(QStringLiteral("File Exists, overwrite?"), 584), Dialogs::vbYesNo) == Dialogs::vbYes;
}

bool frmExport::WriteCSV()
{
    // True tells cmdOK_Click that the dialog is finished, not that a file was written; m_wrote
    // carries that, and it is still false here.
    if (!MayOverwrite())
        return true;
    if (!m_con)
        vb::Raise(vb::ErrObjectNotSet);
    QStringList columns;
    for (int i = 0; i < List2->count(); ++i)
        columns << List2->item(i)->text();
    ProgressBox box(this, getmsg(QStringLiteral("Exporting..."), 21524));
    const bool whole = DataExport::WriteCsv(*m_con, DataExport::QueryOf(gExportMode), columns, DataExport::KeptOutputFile(), box.whole(), &m_written);
    // Assigned after the writer has returned: if it raises, m_wrote keeps the false that
    // cmdOK_Click gave it.
    m_wrote = whole;
    return whole;
}

bool frmExport::WriteXML()
{
    if (!MayOverwrite())
        return true;
    if (!m_con)
        vb::Raise(vb::ErrObjectNotSet);
    ProgressBox box(this, getmsg(QStringLiteral("Exporting..."), 21524));
    // Names the table itself and passes no columns, so what stands in List2 has no effect on the
    // XML.
    const bool whole = DataExport::WriteXml(*m_con, QStringLiteral("logData"), DataExport::KeptOutputFile(), box.whole(), &m_written);
    m_wrote = whole;
    return whole;
}

bool frmExport::WriteLAS()
{
    LasExport::Options options;
    // Position 0 is the time entry and -1 an empty box; both leave options.depth empty, which
    // WriteLas takes as a log by time.
    if (cboDepth->currentIndex() > 0) {
        bool ok = false;
        options.depth = cboDepth->currentText();
        options.step = QLocale::c().toDouble(txtStep->text().trimmed(), &ok);
        // Written as a negated comparison so that NaN is refused along with 0 and negative steps.
        // An infinite step gets past this test, and WriteLas raises on it.
        if (!ok || !(options.step > 0)) {
            Dialogs::MsgBox(getmsg(QStringLiteral("The depth step must be a number above 0: %1"), 27000).arg(txtStep->text()),
                            Dialogs::vbInformation);
            // False keeps the window open, so the step can be corrected. This comes before
            // MayOverwrite, so nobody is asked about a file for a log that cannot be made.
            return false;
        }
    }
    if (!MayOverwrite())
        return true;
    if (!m_con)
        vb::Raise(vb::ErrObjectNotSet);
    for (int i = 0; i < List2->count(); ++i)
        options.columns << List2->item(i)->text();
    options.well = LasExport::JobWellTexts();
    ProgressBox box(this, getmsg(QStringLiteral("Exporting..."), 21524));
    LasExport::Outcome outcome;
    const bool whole = LasExport::WriteLas(*m_con, options, DataExport::KeptOutputFile(), box.whole(), &outcome);
    // WriteLas fills the outcome just for a log it has committed; after a cancelled one these are
    // the defaults, and cmdOK_Click does not show them.
    m_written = outcome.lines;
    m_notes = outcome.notes;
    m_wrote = whole;
    return whole;
}

void frmExport::cmdOK_Click()
{
    if (List2->count() == 0) {
        Dialogs::MsgBox(getmsg(QStringLiteral("No parameters to export"), 574), Dialogs::vbInformation);
        return;
    }
    if (DataExport::KeptOutputFile().isEmpty()) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Supply output file name"), 575), Dialogs::vbInformation);
        return;
    }
    // Two separate answers come back: `ok` is false when something raised, `finished` is false
    // when the writer was cancelled or the depth step refused. Either one keeps the window and its
    // connection.
    bool finished = false;
    m_wrote = false;
    m_notes.clear();
    // A failed or cancelled export keeps the window open so another file can be chosen.
    const bool ok = ErrorTrap::Run(windowTitle(), QStringLiteral("cmdOK_Click"),
                                   [&] { finished = xmlMode() ? WriteXML() : lasMode() ? WriteLAS() : WriteCSV(); });
    if (!ok || !finished)
        return;
    // Closed before the message is shown, so the data file is not held open while the box waits
    // for an answer.
    closeData();
    if (m_wrote)
        Dialogs::MsgBox((QStringList{CsvFormParts::rowsWritten(m_written, DataExport::KeptOutputFile())} + m_notes).join(QLatin1Char('\n')),
                        Dialogs::vbInformation, windowTitle());
    accept();
}

void frmExport::cmdCancel_Click()
{
    closeData();
    reject();
}
