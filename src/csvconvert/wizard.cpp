/*
 * Runs the dialogs that turn a CSV file into a data file: choose the file, look over its analysis,
 * view and adjust the rows, then write them. Each step creates the next, shows it and closes
 * itself, so what passes between them is mostly the globals (gCSVFileName, gMDBFileName,
 * gJobStartDate, the column names and their count) and, from step 1 to step 2, an optional header
 * analysis. Step 3 owns the grid; the page model only refers to it and feeds the table from it.
 * The header must have been analysed before the grid loads, and the grid must have loaded before
 * the date, number and code page boxes are filled from its survey. Writing goes page by page, with
 * the outcome gathered in one WriteOutcome that decides which message ends the run.
 */
#include "wizard.h"

#include "formparts.h"
#include "csvcells.h"
#include "dataexport.h"
#include "progress.h"
#include "datafile/recordinghold.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/messages.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <sys/stat.h>

using namespace ConvertCSVtoMDB;

namespace {

// The entries of the code page box that are no single-byte code page.
constexpr int kUtf8Entry = 100, kUtf16LittleEntry = 101, kUtf16BigEntry = 102;

// Tests the shape alone: 11 characters with hyphens at positions 2 and 6, as in "05-Mar-2024".
// Whether the day, month and year mean anything is left to the caller's reading of the text.
bool dayMonthYear(const QString &text) { return text.size() == 11 && text[2] == u'-' && text[6] == u'-'; }

// The start date box shows a "dd-mmm-yyyy" date with its month named in the program's language, as
// the grid shows the dates; the job's start date keeps the English name the reading takes.
QString shownStartDate(const QString &date)
{
    // Text of another shape, such as a date in numbers, is shown just as it stands, so the user
    // sees what was typed or what the file holds.
    if (!dayMonthYear(date))
        return date;
    // A text of the right shape may still be no date. It is then shown unchanged rather than
    // replaced by an empty box.
    const std::optional<double> day = ReadDateTime(date);
    return day ? ShownDate(std::floor(*day)) : date;
}

// The reverse of shownStartDate. Text that is not in the "dd-mmm-yyyy" shape, or whose month is
// not known, comes back as it was, untrimmed, and the caller's ReadDateTime decides whether it is
// a date.
QString readStartDate(const QString &shown)
{
    const QString text = shown.trimmed();
    if (!dayMonthYear(text))
        return shown;
    // The month is the three characters after the first hyphen; 0 means that no month has that
    // name.
    const int month = MonthOfName(text.mid(3, 3));
    if (month == 0)
        return shown;
    // Day and year are kept as text and only the month is rewritten. For month 3 the pieces are
    // "05-", the "mmm" form of 1 March 2000, and "-2024". The year 2000 and day 1 are there just
    // to make a valid date to format.
    return text.left(3) + vb::FormatDate(vb::DateSerial(2000, month, 1), QStringLiteral("mmm")) + text.mid(6);
}

} // namespace

namespace {

constexpr int kHelpContext = 1800;
constexpr int kFileOptionsHelp = 1410;

// The step 3 window that was made last. QPointer goes back to null when the window is destroyed,
// so ViewData::current() never hands out a dangling pointer, but callers must test it for null.
QPointer<ViewData> g_viewData;

// CustomizeWindowHint turns off the default title bar buttons and WindowTitleHint brings back the
// title alone, so these dialogs are left through their own buttons or Esc.
Qt::WindowFlags noControlBox() { return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint; }

using CsvFormParts::button;
using CsvFormParts::label;

// A figure or file name the user may select and copy.
QLabel *shownValue(QWidget *parent, const char *name, const QString &text)
{
    // The object name is passed on because the form translation and the rest of the program may
    // find the widget by it.
    QLabel *l = CsvFormParts::panel(parent, name, text);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

void centre(QWidget *w)
{
    // Sizes the window to its contents first, since the position is worked out from the final
    // width and height. Any size set before this call is lost, so a caller that wants its own size
    // must set it again afterwards.
    w->adjustSize();
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        // The available geometry leaves out task bars and docks, so the window is centred in the
        // space the user can really use.
        const QRect r = s->availableGeometry();
        w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

// The wait pointer while writing; dialogs asked under it keep it, as the writing does.
struct WaitPointer {
    // Qt keeps override cursors on a stack, so each object must push once and pop once. Holding it
    // in a scope or an optional makes the pop happen on an early return or an exception too.
    WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitPointer() { QApplication::restoreOverrideCursor(); }
};

// Whether writing a data file at `target` would write over `source`: the same file by another
// path, a symbolic or hard link to it, or one of the journal files that go with the data file.
bool writesOver(const QString &target, const QString &source)
{
    // stat() follows symbolic links, and device and inode together identify a file whatever its
    // path, which is how hard links are caught. A source that cannot be found cannot be written
    // over, so the answer is then false.
    struct stat src {};
    if (::stat(QFile::encodeName(source).constData(), &src) != 0)
        return false;
    const QString canonical = QFileInfo(source).canonicalFilePath();
    // The empty suffix stands for the target itself; the others are the side files SQLite keeps
    // beside a database. With the CSV at "/d/log-wal" and the target "/d/log", the third suffix
    // gives the match.
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString path = target + suffix;
        struct stat t {};
        if (::stat(QFile::encodeName(path).constData(), &t) == 0 && t.st_dev == src.st_dev && t.st_ino == src.st_ino)
            return true;
        // A second test by resolved path. canonicalFilePath() is empty for a file that does not
        // exist, so the empty case is ruled out first; otherwise two missing files would compare
        // equal.
        if (!canonical.isEmpty() && QFileInfo(path).canonicalFilePath() == canonical)
            return true;
    }
    return false;
}

// Deletes the data file together with its side files: a journal or log left behind would be taken
// for that of the new database made under the same name.
void removeDataFile(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    // Judged by whether the main file is still there and not by the result of each removal, so
    // side files that never existed are no error. The raise stops the caller from building a new
    // file over the old one unasked.
    if (QFileInfo::exists(path))
        vb::Raise(vb::ErrPathNotFound, getmsg(QStringLiteral("The file could not be deleted: "), 21506) + path);
}

} // namespace

namespace CsvWizard {
// The window has no parent and is deleted by its own WA_DeleteOnClose, so nobody needs to keep the
// pointer.
void Show()
{
    auto *w = new ConvertDataFiles;
    w->show();
}
} // namespace CsvWizard

// ---------------------------------------------------------------- step 1

ConvertDataFiles::ConvertDataFiles(QWidget *parent) : QDialog(parent, noControlBox())
{
    // Object names follow the member names, here and in the other dialogs, so that code working on
    // a form from outside can find its controls by name.
    setObjectName(QStringLiteral("ConvertDataFiles"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Convert data files"));
    Label1 = label(this, "Label1", QStringLiteral("Select the file you wish to convert to Microsoft Access DataBase (mdb)"));
    Label1->setWordWrap(true);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMinimumWidth(480);
    Command1 = button(this, "Command1", QStringLiteral("Browse..."));
    Command2 = button(this, "Command2", QStringLiteral("Next >>"));
    Command3 = button(this, "Command3", QStringLiteral("Cancel"));
    // Enter in the path box goes on, as the box's lost focus has enabled "Next >>" for the file.
    Command2->setDefault(true);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(Label1);
    auto *row = new QHBoxLayout;
    row->addWidget(Text1, 1);
    row->addWidget(Command1);
    lay->addLayout(row);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(Command2);
    bar->addWidget(Command3);
    lay->addLayout(bar);
    connect(Command1, &QPushButton::clicked, this, &ConvertDataFiles::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &ConvertDataFiles::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &ConvertDataFiles::Command3_Click);
    // editingFinished comes on Enter as well as on lost focus, so "Next >>" is brought up to date
    // before Enter is passed on to the default button.
    connect(Text1, &QLineEdit::editingFinished, this, &ConvertDataFiles::Text1_LostFocus);
    Help::InstallF1(this, kHelpContext);
    TranslateForm(this);
    Text1->setText(gCSVFileName);
    // Connected after the remembered path is set: the button starts disabled whatever the path.
    connect(Text1, &QLineEdit::textChanged, this, &ConvertDataFiles::Text1_LostFocus);
    // Set last, after the connections. With a remembered path the button comes on once the box is
    // edited or left, or a file is chosen, each of which checks that the file exists at that
    // moment.
    Command2->setEnabled(false);
    centre(this);
}

ConvertDataFiles::~ConvertDataFiles()
{
    // QDialog's destructor hides the window, which takes the focus from Text1: its lost-focus
    // handler must not run on what is by then no longer a ConvertDataFiles.
    Text1->disconnect(this);
}

void ConvertDataFiles::Command1_Click()
{
    Dialogs::FileRequest req;
    req.fileName = Text1->text();
    req.initialDir = gLastDir;
    req.filter = getmsg(QStringLiteral("Text files (*.csv)|*.csv"), 576);
    const QString chosen = Dialogs::GetOpenFileName(req);
    // An empty result means the file dialog was cancelled; the path already in the box then stays.
    if (!chosen.isEmpty())
        Text1->setText(chosen);
    // Called even though setText usually triggers the same check: choosing the path that is
    // already in the box emits no textChanged, and "Next >>" would stay disabled.
    Text1_LostFocus();
}

// The one place that decides whether step 1 can go on. It looks at the disk each time, so a file
// that has since been removed disables the button at the next check.
void ConvertDataFiles::Text1_LostFocus() { Command2->setEnabled(General::FileExists(Text1->text())); }

void ConvertDataFiles::Command2_Click()
{
    // Must come before AnalyseHeader, which is given no path and takes the file from the globals.
    gCSVFileName = Text1->text();
    // A file the conversion cannot take is told here, where another can be chosen; any other
    // failure of the analysis is step 2's to report.
    std::optional<HeaderAnalysis> analysed;
    try {
        // The result is handed to step 2 so that the file is not analysed twice. When the analysis
        // fails for another reason the optional stays empty, and step 2 runs it again inside its
        // own error handling.
        analysed = AnalyseHeader();
    } catch (const vb::VbError &e) {
        // A refusal keeps this dialog open with the path still in the box; the return is before
        // the next step is made, so nothing needs undoing.
        if (e.number() == kErrCsvRefused) {
            Dialogs::MsgBox(e.description(), Dialogs::vbExclamation);
            return;
        }
    } catch (...) {
    }
    // The next step is shown before this one closes, so that the wizard is never without a window
    // in between; Qt can end a program when its last window closes.
    auto *next = new DataFileInfo(nullptr, analysed);
    next->show();
    close();
}

void ConvertDataFiles::Command3_Click() { close(); }

// ---------------------------------------------------------------- step 2

DataFileInfo::DataFileInfo(QWidget *parent, std::optional<HeaderAnalysis> analysed) : QDialog(parent, noControlBox())
{
    setObjectName(QStringLiteral("DataFileInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Data Analysis "));
    Label2 = shownValue(this, "Label2", QStringLiteral("Number of columns = "));
    Label1 = shownValue(this, "Label1", QStringLiteral("Approximate number of records = "));
    Label3 = label(this, "Label3", QString());
    Label3->setWordWrap(true);
    Label3->hide();
    Command1 = button(this, "Command1", QStringLiteral("<< Back"));
    Command2 = button(this, "Command2", QStringLiteral("Next >>"));
    Command3 = button(this, "Command3", QStringLiteral("Cancel"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(Label2);
    lay->addWidget(Label1);
    lay->addWidget(Label3);
    auto *bar = new QHBoxLayout;
    bar->addWidget(Command1);
    bar->addStretch();
    bar->addWidget(Command2);
    bar->addWidget(Command3);
    lay->addLayout(bar);
    connect(Command1, &QPushButton::clicked, this, &DataFileInfo::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &DataFileInfo::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &DataFileInfo::Command3_Click);
    Help::InstallF1(this, kHelpContext);
    // Loading happens in the constructor, so the analysis, its progress bar and any message come
    // before the caller shows the dialog.
    Form_Load(std::move(analysed));
}

void DataFileInfo::Form_Load(std::optional<HeaderAnalysis> done)
{
    // These three carry the result from step to step. The steps run one after another under the
    // error trap, and a later one may run although the reading failed, so each that needs the
    // analysis tests `analysed` first.
    HeaderAnalysis analysis;
    bool analysed = false;
    QString refused;
    ErrorTrap::RunTitled(Dialogs::appTitle(),
                         {
                             [&] { TranslateForm(this); },
                             [&] {
                                 setWindowTitle(getmsg(QStringLiteral("Current file"), 579) + QStringLiteral(" (") + gCSVFileName +
                                                QLatin1Char(')'));
                             },
                             [&] {
                                 if (done) {
                                     // Step 1 has already analysed the file; its result is copied
                                     // and the file is not read again. gCSVColumnCount must still
                                     // be the one that analysis left, as the column label uses it.
                                     analysis = *done;
                                     analysed = true;
                                     return;
                                 }
                                 try {
                                     // A UTF-16 file is copied first, which takes a while when it is large.
                                     ProgressBox box(this, getmsg(QStringLiteral("Reading the CSV file..."), 21522));
                                     // `analysed` is set only after this returns, so an exception
                                     // leaves it false and "Next >>" disabled.
                                     analysis = AnalyseHeader(std::nullopt, box.whole());
                                     analysed = true;
                                 } catch (const vb::VbError &e) {
                                     // Other errors go on to the trap around the steps. A refusal
                                     // is kept as text and told at the end, once the form is laid
                                     // out.
                                     if (e.number() != kErrCsvRefused)
                                         throw;
                                     refused = e.description();
                                 }
                             },
                             [&] {
                                 // Adds the figure to the label's present text, so this must run
                                 // after TranslateForm and only once; a second run would append a
                                 // second number.
                                 if (analysed)
                                     Label1->setText(Label1->text() + QString::number(analysis.records));
                             },
                             [&] {
                                 if (analysed)
                                     Label2->setText(getmsg(QStringLiteral("Number of columns"), 580) + QStringLiteral(" = ") +
                                                     QString::number(gCSVColumnCount));
                             },
                             [&] {
                                 if (!analysed)
                                     return;
                                 QStringList notes;
                                 // Values beyond the header's columns: taken in, or (a comment's) left out.
                                 if (!analysis.note.isEmpty())
                                     notes << analysis.note;
                                 // Graph settings exist for 64 parameters; the rest are kept, not drawn.
                                 if (const int values = ValueColumnCount(); values > kMaxParameters)
                                     notes << getmsg(QStringLiteral("The file has %1 parameter columns: the data file keeps the "
                                                                    "values of all of them, but only the first %2 can be drawn."),
                                                     23010)
                                                  .arg(values)
                                                  .arg(kMaxParameters);
                                 // Both notes may apply, one to a line. With neither, the label
                                 // stays hidden and takes no room in the layout, which is why this
                                 // comes before the window is sized and centred.
                                 Label3->setText(notes.join(QLatin1Char('\n')));
                                 Label3->setVisible(!notes.isEmpty());
                             },
                         });
    // A file that cannot be converted goes no further than this step.
    Command2->setEnabled(analysed);
    setMinimumWidth(460);
    centre(this);
    if (!refused.isEmpty())
        Dialogs::MsgBox(refused, Dialogs::vbExclamation);
}

void DataFileInfo::Command1_Click()
{
    // Step 1 is made anew and fills its box from gCSVFileName, so the path chosen before is
    // offered again.
    auto *back = new ConvertDataFiles;
    back->show();
    close();
}

void DataFileInfo::Command2_Click()
{
    auto *next = new ViewData;
    bool loaded = false;
    {
        // The scope ends the wait pointer before the next form is shown or dropped, so it never
        // stays on over a window waiting for the user.
        WaitPointer wait;
        loaded = next->Form_Load();
    }
    if (!loaded) {
        // The form was never shown, so no close event will delete it and it must be deleted here.
        // This step stays open, and the user can go back or try again.
        delete next;
        return;
    }
    next->show();
    close();
}

void DataFileInfo::Command3_Click() { close(); }

// ---------------------------------------------------------------- the page model

CsvPageModel::CsvPageModel(CsvGrid &grid, QObject *parent) : QAbstractTableModel(parent), m_grid(grid) {}

// Pages differ in their headers and row counts, so the whole model is reset instead of announcing
// single changes. The begin and end calls must enclose the change, or the view would ask for rows
// by the old page.
void CsvPageModel::setPage(int page)
{
    beginResetModel();
    m_page = page;
    endResetModel();
}

// For changes made in the grid behind the model's back: a deleted row, new column names, another
// date order. A reset also clears the view's current cell, so a caller that wants one must set it
// again.
void CsvPageModel::refresh()
{
    beginResetModel();
    endResetModel();
}

int CsvPageModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and the cells of a table have no children. The page test covers
    // the time before loading, when the grid has no pages yet.
    if (parent.isValid() || m_page >= m_grid.pageCount())
        return 0;
    return m_grid.rowCount(m_page);
}

int CsvPageModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_grid.pageCount() == 0)
        return 0;
    return m_grid.columnCount();
}

QVariant CsvPageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::BackgroundRole))
        return {};
    // The grid's own leading columns get the button colour, to tell them from the columns of the
    // file. An empty QVariant leaves the table's usual background.
    if (role == Qt::BackgroundRole)
        return index.column() < m_grid.fixedColumns() ? QVariant(QApplication::palette().color(QPalette::Button)) : QVariant();
    // Fetching a row may raise, and an exception must not travel through Qt's painting code, so a
    // cell that cannot be read is drawn empty.
    try {
        // value() gives an empty string when the row has fewer cells than the column asked for, so
        // short rows need no test of their own.
        QString text = m_grid.row(m_page, index.row()).value(index.column());
        // The grid's own dates show their month in the chosen language; the cells keep English.
        if (index.column() < m_grid.fixedColumns() && text.size() >= 11 && text[2] == u'-' && text[6] == u'-')
            if (const std::optional<double> day = ReadDateTime(text.left(11)))
                text = ShownDate(std::floor(*day)) + text.mid(11);
        return text;
    } catch (...) {
        return {};
    }
}

QVariant CsvPageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || m_page >= m_grid.pageCount())
        return {};
    // Row numbers start at 1 again on every page; they are not line numbers of the CSV file.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_grid.header(m_page).value(section);
}

// ---------------------------------------------------------------- step 3

ViewData *ViewData::current() { return g_viewData; }

ViewData::ViewData(QWidget *parent) : QDialog(parent, Qt::Window)
{
    // Set as soon as the window exists, as RenameFields finds its way back through current(). When
    // step 2 deletes a form that failed to load, the pointer clears itself.
    g_viewData = this;
    setObjectName(QStringLiteral("ViewData"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Create DataBase"));
    setSizeGripEnabled(true);
    Label1 = label(this, "Label1", QStringLiteral("Job Start Date"));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Wide enough for one and a half times a sample date, since month names in other languages may
    // be longer than three letters.
    Text1->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00-MMM-00000")) * 3 / 2);
    lblDateOrder = label(this, "lblDateOrder", QStringLiteral("Date order"));
    cboDateOrder = new QComboBox(this);
    cboDateOrder->setObjectName(QStringLiteral("cboDateOrder"));
    cboDateOrder->addItem(getmsg(QStringLiteral("Day first (dd/mm/yyyy)"), 23007));
    cboDateOrder->addItem(getmsg(QStringLiteral("Month first (mm/dd/yyyy)"), 23008));
    lblDateOrder->setBuddy(cboDateOrder);
    lblNumberForm = label(this, "lblNumberForm", getmsg(QStringLiteral("Numbers"), 24002));
    cboNumberForm = new QComboBox(this);
    cboNumberForm->setObjectName(QStringLiteral("cboNumberForm"));
    cboNumberForm->addItem(getmsg(QStringLiteral("Decimal point (1,234.5)"), 24003));
    cboNumberForm->addItem(getmsg(QStringLiteral("Decimal comma (1 234,5)"), 24004));
    lblNumberForm->setBuddy(cboNumberForm);
    lblCodePage = label(this, "lblCodePage", getmsg(QStringLiteral("Code page"), 25002));
    cboCodePage = new QComboBox(this);
    cboCodePage->setObjectName(QStringLiteral("cboCodePage"));
    // Every code page the reader tells apart; those that cannot read the file are shown greyed.
    cboCodePage->addItem(QStringLiteral("UTF-8"), kUtf8Entry);
    // The item data tells the entries apart, not their position. The Unicode entries use values of
    // their own beside the CodePage values, so these must stay distinct or findData() in showDates
    // would select the wrong entry.
    cboCodePage->addItem(getmsg(QStringLiteral("UTF-16, little end first"), 25451), kUtf16LittleEntry);
    cboCodePage->addItem(getmsg(QStringLiteral("UTF-16, big end first"), 25452), kUtf16BigEntry);
    cboCodePage->addItem(getmsg(QStringLiteral("Windows-1251 (Cyrillic)"), 25003), int(CodePage::Windows1251));
    cboCodePage->addItem(getmsg(QStringLiteral("KOI8-R (Cyrillic)"), 25453), int(CodePage::Koi8R));
    cboCodePage->addItem(getmsg(QStringLiteral("IBM 866 (Cyrillic, DOS)"), 25454), int(CodePage::Ibm866));
    cboCodePage->addItem(getmsg(QStringLiteral("Windows-1252 (Western)"), 25004), int(CodePage::Windows1252));
    lblCodePage->setBuddy(cboCodePage);
    lblNotes = label(this, "lblNotes", QString());
    lblNotes->setWordWrap(true);
    lblNotes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblNotes->hide();
    pages = new QTabBar(this);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setExpanding(false);
    pages->setUsesScrollButtons(true);
    pages->setDocumentMode(true);
    // The model keeps a reference to m_grid, so it must not be used once the grid is gone; the
    // destructor sees to that.
    model = new CsvPageModel(m_grid, this);
    MSFlexGrid1 = new QTableView(this);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setModel(model);
    MSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    cmdBack = button(this, "cmdBack", QStringLiteral("<< Back"));
    cmdRename = button(this, "cmdRename", QStringLiteral("Rename Columns"));
    cmdCreate = button(this, "cmdCreate", QStringLiteral("Write to DataBase"));
    cmdFinish = button(this, "cmdFinish", QStringLiteral("FINISH"));
    mnuGridOptions = new QMenu(QStringLiteral("Gird Options"), this);
    mnuGridOptions->setObjectName(QStringLiteral("mnuGridOptions"));
    mnuDeleteRecord = mnuGridOptions->addAction(QStringLiteral("Delete Record"));
    mnuDeleteRecord->setObjectName(QStringLiteral("mnuDeleteRecord"));

    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(Text1);
    top->addSpacing(fontMetrics().averageCharWidth() * 3);
    top->addWidget(lblDateOrder);
    top->addWidget(cboDateOrder);
    top->addSpacing(fontMetrics().averageCharWidth() * 3);
    top->addWidget(lblNumberForm);
    top->addWidget(cboNumberForm);
    top->addStretch();
    lay->addLayout(top);
    // A row of its own: beside the three boxes above it would squeeze the date box.
    auto *codePage = new QHBoxLayout;
    codePage->addWidget(lblCodePage);
    codePage->addWidget(cboCodePage);
    codePage->addStretch();
    lay->addLayout(codePage);
    lay->addWidget(lblNotes);
    lay->addWidget(pages);
    lay->addWidget(MSFlexGrid1, 1);
    auto *bar = new QHBoxLayout;
    for (QPushButton *b : {cmdBack, cmdRename, cmdCreate, cmdFinish})
        bar->addWidget(b);
    bar->addStretch();
    lay->addLayout(bar);

    // Unlike the boxes below, this signal also fires when the code sets the text, and showDates
    // relies on it: a date put in the box goes through Text1_Change into gJobStartDate.
    connect(Text1, &QLineEdit::textChanged, this, &ViewData::Text1_Change);
    // `activated` comes only from a choice by the user. With currentIndexChanged, showDates
    // setting the boxes would start the handlers, and the code page one would read the file again.
    connect(cboDateOrder, &QComboBox::activated, this, &ViewData::cboDateOrder_Click);
    connect(cboNumberForm, &QComboBox::activated, this, &ViewData::cboNumberForm_Click);
    connect(cboCodePage, &QComboBox::activated, this, &ViewData::cboCodePage_Click);
    connect(pages, &QTabBar::currentChanged, this, &ViewData::showPage);
    connect(cmdBack, &QPushButton::clicked, this, &ViewData::cmdBack_Click);
    connect(cmdRename, &QPushButton::clicked, this, &ViewData::cmdRename_Click);
    connect(cmdCreate, &QPushButton::clicked, this, &ViewData::cmdCreate_Click);
    connect(cmdFinish, &QPushButton::clicked, this, &ViewData::cmdFinish_Click);
    connect(mnuDeleteRecord, &QAction::triggered, this, &ViewData::mnuDeleteRecord_Click);
    connect(MSFlexGrid1, &QTableView::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The position is in the viewport's coordinates, as indexAt() and the mapToGlobal() below
        // expect. A click below the last row hits no cell and opens no menu.
        const QModelIndex at = MSFlexGrid1->indexAt(pos);
        if (!at.isValid())
            return;
        // The menu action deletes the current row, so the row under the pointer has to become
        // current before the menu opens.
        MSFlexGrid1->setCurrentIndex(at);
        mnuGridOptions->popup(MSFlexGrid1->viewport()->mapToGlobal(pos));
    });
    Help::InstallF1(this, kHelpContext);
}

ViewData::~ViewData()
{
    // The grid member goes before the base class hides the table, which would still ask the
    // model for its header.
    delete MSFlexGrid1;
    delete model;
}

bool ViewData::Form_Load()
{
    // Set when the user cancels and when the file is refused. Either way the form is of no use,
    // and the false returned tells step 2 to delete it.
    bool cancelled = false;
    QString refused;
    ErrorTrap::RunTitled(
        Dialogs::appTitle(),
        {
            [&] { TranslateForm(this); },
            [&] {
                ProposeDataFileName();
                setWindowTitle(gMDBFileName);
            },
            // Read before the date box is filled: the file's dates decide the order of day and month.
            [&] {
                ProgressBox box(this, getmsg(QStringLiteral("Reading the CSV file..."), 21522));
                try {
                    // load() gives false when the progress bar was cancelled. The dates, notes and
                    // tabs below all come from what it read, so it has to run before them.
                    cancelled = !m_grid.load(box.whole());
                } catch (const vb::VbError &e) {
                    if (e.number() != kErrCsvRefused)
                        throw;
                    refused = e.description();
                    cancelled = true;
                }
            },
            [&] { showDates(); },
            [&] {
                if (!m_grid.leftOut().isEmpty())
                    Dialogs::MsgBox(m_grid.leftOut(), Dialogs::vbExclamation);
            },
            [&] { addPageTabs(); },
        });
    if (!refused.isEmpty())
        Dialogs::MsgBox(refused, Dialogs::vbExclamation);
    if (cancelled)
        return false;
    const QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 800);
    // Leaves a margin on small screens. With 1024 by 768 available, the width is the smaller of
    // 1000 and 984, and the height the smaller of 640 and 708, giving 984 by 640.
    resize(std::min(1000, avail.width() - 40), std::min(640, avail.height() - 60));
    move(avail.center() - QPoint(width() / 2, height() / 2));
    return true;
}

void ViewData::addPageTabs()
{
    // Removing and adding tabs changes the current one, and each change would call showPage in the
    // middle of the rebuild. Signals are blocked and page 0 is shown once at the end. The loop
    // also lets the function be used again after a reload.
    const QSignalBlocker block(pages);
    while (pages->count() > 0)
        pages->removeTab(0);
    for (int p = 0; p < m_grid.pageCount(); ++p)
        pages->addTab(getmsg(QStringLiteral("Page %1"), 21523).arg(p + 1));
    // A single page needs no tab to choose it.
    pages->setVisible(m_grid.pageCount() > 1);
    showPage(0);
}

void ViewData::showPage(int page)
{
    // A tab bar without tabs reports -1 as its current page; such a call must not reach the grid.
    if (page < 0 || page >= m_grid.pageCount())
        return;
    model->setPage(page);
    const QFontMetrics fm = fontMetrics();
    const int dateWidth = fm.horizontalAdvance(vb::DateText(std::floor(Clock::Now())));
    const QStringList &h = m_grid.header(page);
    for (int c = 0; c < m_grid.columnCount(); ++c) {
        // Widths follow the text: 1.35 times today's date for the grid's own columns, 1.65 times
        // the header for the others, and never less than "000000.000". With that sample 70 pixels
        // wide, a 40 pixel header asks for 66 and gets 70.
        const int w = c < m_grid.fixedColumns() ? int(std::lround(1.35 * dateWidth))
                                                 : int(std::lround(1.65 * fm.horizontalAdvance(h.value(c))));
        MSFlexGrid1->setColumnWidth(c, std::max(w, fm.horizontalAdvance(QStringLiteral("000000.000"))));
    }
}

// Brings the date box, the three choice boxes and the notes in line with the file just read. It
// needs a loaded grid, and any date order to be kept must be set before it, as the box and the
// dates are filled by the order in force.
void ViewData::showDates()
{
    // Where the job's start date comes from: the first field when the file has a date column, the
    // day part of the first field when that holds date and time, and otherwise the date already
    // kept, if it can still be read.
    if (HasDateColumn()) {
        gJobStartDate = FirstDataField();
    } else if (FirstColumnHoldsDateAndTime()) {
        // The whole part of a date value is the day and the fraction the time, so floor() drops
        // the time: 45000.75 becomes 45000.
        if (const std::optional<double> first = ReadDateTime(FirstDataField()))
            gJobStartDate = vb::DateText(std::floor(*first));
    } else if (!ReadDateTime(gJobStartDate)) {
        // A date kept from an earlier file that this order cannot read is proposed no more.
        gJobStartDate.clear();
    }
    // Today is proposed when no date is kept. When this changes the box's text, Text1_Change runs
    // and puts the date into gJobStartDate with its English month.
    Text1->setText(shownStartDate(gJobStartDate.isEmpty() ? vb::DateText(std::floor(Clock::Now())) : gJobStartDate));
    Text1->setEnabled(!RowsCarryDates());

    // The order matters where dates are written with numbers only, or typed in the box.
    const CsvGrid::Survey &found = m_grid.survey();
    // A line number of 0 in the survey means that no such cell was found. A date like 25/03/2024
    // can be read only day first, so it settles the order and the box is locked; 03/04/2024 fits
    // both and leaves the choice open.
    const bool told = found.dayFirstLine != 0 || found.monthFirstLine != 0;
    const bool shown = told || found.eitherLine != 0 || !RowsCarryDates();
    cboDateOrder->setCurrentIndex(NumericDateOrder() == DateOrder::MonthFirst ? 1 : 0);
    cboDateOrder->setEnabled(!told);
    lblDateOrder->setVisible(shown);
    cboDateOrder->setVisible(shown);
    // The number form is shown where the file's numbers have a decimal mark to read.
    const bool numbers = found.commaLine != 0 || found.pointLine != 0 || found.eitherNumberLine != 0;
    cboNumberForm->setCurrentIndex(m_grid.numberForm().decimal == ',' ? 1 : 0);
    lblNumberForm->setVisible(numbers);
    cboNumberForm->setVisible(numbers);
    // A file in UTF-8 or UTF-16 reads only so; a file in a single-byte code page in any of them.
    const CodePage codePage = m_grid.codePage();
    const TextRecords::Utf16Order utf16 = Utf16Source();
    // The UTF-16 order of the source is asked first, so that such a file is shown as UTF-16
    // whatever code page the grid gives for it.
    const int taken = utf16 == TextRecords::Utf16Order::LittleEnd ? kUtf16LittleEntry
                      : utf16 == TextRecords::Utf16Order::BigEnd  ? kUtf16BigEntry
                      : codePage == CodePage::Utf8                ? kUtf8Entry
                                                                  : int(codePage);
    const bool singleByte = codePage != CodePage::Utf8;
    // A combo box's own model is a QStandardItemModel, whose items can be disabled one by one.
    // Were the model ever replaced by another kind, the cast would give null and the entries would
    // simply stay enabled.
    if (auto *entries = qobject_cast<QStandardItemModel *>(cboCodePage->model()))
        for (int k = 0; k < entries->rowCount(); ++k) {
            const int entry = cboCodePage->itemData(k).toInt();
            const bool unicode = entry == kUtf8Entry || entry == kUtf16LittleEntry || entry == kUtf16BigEntry;
            entries->item(k)->setEnabled(singleByte ? !unicode : entry == taken);
        }
    cboCodePage->setCurrentIndex(cboCodePage->findData(taken));
    showNotes();
}

// Builds the whole text anew from the survey and the present choices, so it has to be called after
// every change of date order or number form.
void ViewData::showNotes()
{
    const CsvGrid::Survey &found = m_grid.survey();
    const auto quoted = [](const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    QStringList notes;
    // At most one note about the date order is given. A line that settles the order comes before
    // one that fits both, and a month-first line is named before a day-first one.
    if (found.monthFirstLine != 0) {
        // All values go in through one arg() call here and below. Cell text comes from the file
        // and may itself hold "%2"; a chained arg() would take that for a place to fill.
        notes << getmsg(QStringLiteral("The dates are read month first: line %1 has %2."), 23003)
                     .arg(QString::number(found.monthFirstLine), quoted(found.monthFirst));
    } else if (found.dayFirstLine != 0) {
        notes << getmsg(QStringLiteral("The dates are read day first: line %1 has %2."), 23004)
                     .arg(QString::number(found.dayFirstLine), quoted(found.dayFirst));
    } else if (found.eitherLine != 0) {
        // Read with the order now in force, so the note shows the user what the choice does:
        // 03/04/2024 is 3 April day first and 4 March month first.
        const std::optional<double> read = ReadDateTime(found.either);
        notes << getmsg(QStringLiteral("The dates read day first or month first alike: line %1 has %2, read as %3. Choose the "
                                       "other order if that is wrong."),
                        23005)
                     .arg(QString::number(found.eitherLine), quoted(found.either),
                          read ? ShownDate(std::floor(*read)) : QString());
    }
    if (found.fractionLine != 0)
        notes << getmsg(QStringLiteral("The times have fractions of a second (line %1 has %2): the data file keeps whole seconds "
                                       "and drops the fractions."),
                        23006)
                     .arg(QString::number(found.fractionLine), quoted(found.fraction));
    const char separator = m_grid.separator();
    if (separator == ';')
        notes << getmsg(QStringLiteral("The fields are separated by \";\"."), 24005);
    else if (separator == '\t')
        notes << getmsg(QStringLiteral("The fields are separated by TAB."), 24006);
    if (LeavesOutRowIndex())
        notes << getmsg(QStringLiteral("Column 1, with an empty header, numbers the rows (pandas' index): it is left out."), 24007);
    // The number form taken, and a line that shows it.
    const bool comma = m_grid.numberForm().decimal == ',';
    const auto numberRead = [&](const QString &cell) {
        // The cell's text in UTF-8, read with the form's separator in UTF-8 too.
        NumberForm form = m_grid.numberForm();
        // The group separator is held as bytes of the file's code page, while the cell is turned
        // into UTF-8 below. A no-break space, byte A0 in Latin-1, must become C2 A0 to be found
        // there. In a UTF-8 file the bytes are right already, and the next lines put them back.
        form.group = QString::fromLatin1(form.group.data(), qsizetype(form.group.size())).toUtf8().toStdString();
        if (m_grid.codePage() == CodePage::Utf8)
            form.group = m_grid.numberForm().group;
        double v = 0;
        const QByteArray bytes = cell.toUtf8();
        formNumber(std::string_view(bytes.constData(), std::size_t(bytes.size())), form, v);
        return vb::CStr(v);
    };
    // Said unless the file writes numbers as the program does: a point, in fields split by ",".
    const bool ownForm = !comma && found.pointLine != 0 && separator == ',' && m_grid.numberForm().plain();
    if (!ownForm && (found.commaLine != 0 || found.pointLine != 0 || found.eitherNumberLine != 0)) {
        // A cell that reads only in the chosen form is the better proof and is quoted first.
        // Failing that, one that reads both ways is taken: "1,234" is 1234 with a decimal point
        // and 1.234 with a decimal comma. 0 means there is neither, and no example is given.
        const qint64 line = comma ? (found.commaLine ? found.commaLine : found.eitherNumberLine)
                                  : (found.pointLine ? found.pointLine : found.eitherNumberLine);
        const QString cell = comma ? (found.commaLine ? found.comma : found.eitherNumber)
                                   : (found.pointLine ? found.point : found.eitherNumber);
        if (line != 0)
            notes << getmsg(comma ? QStringLiteral("The numbers are read with a decimal comma: line %1 has %2, read as %3.")
                                  : QStringLiteral("The numbers are read with a decimal point: line %1 has %2, read as %3."),
                            comma ? 24008 : 24009)
                         .arg(QString::number(line), quoted(cell), numberRead(cell));
        // Told by a cell that reads only one way, or taken as the first cell that reads either way.
        if ((comma && found.commaLine == 0) || (!comma && found.pointLine == 0))
            notes << getmsg(QStringLiteral("Choose the other decimal mark under \"Numbers\" if that is wrong."), 24010);
    }
    if (found.zoneLine != 0)
        notes << getmsg(QStringLiteral("The times carry a UTC offset (line %1 has %2): they are read as this computer's local "
                                       "time, without the offset."),
                        24000)
                     .arg(QString::number(found.zoneLine), quoted(found.zone));
    notes << changedCells();
    lblNotes->setText(notes.join(QLatin1Char('\n')));
    lblNotes->setVisible(!notes.isEmpty());
}

// Says how many value cells will not be stored as they stand, with the first of each kind as an
// example. The counts depend on the number form, so they are fetched anew at each call: for the
// notes and for the messages at the end of writing.
QStringList ViewData::changedCells() const
{
    const CsvGrid::Survey::Changed &changed = m_grid.survey().changed(m_grid.numberForm());
    const auto where = [](qint64 line, int column, const QString &text) {
        // Column numbers count from 1, like gCSVColumnNames; a column without a name is given by
        // its number.
        return getmsg(QStringLiteral("line %1, column %2, \"%3\""), 24052)
            .arg(QString::number(line), gCSVColumnNames[column].isEmpty() ? QString::number(column) : gCSVColumnNames[column], text);
    };
    QStringList notes;
    const Messages::Numbered kNotWhole{QStringLiteral("%1 value cells are not a number as a whole: only the number each begins with "
                                                      "is kept (the first: %2, read as %3)."),
                                       24050};
    if (changed.cut != 0) {
        const QByteArray bytes = changed.cutText.toUtf8();
        NumberForm form = m_grid.numberForm();
        if (m_grid.codePage() != CodePage::Utf8)
            form.group = QString::fromLatin1(form.group.data(), qsizetype(form.group.size())).toUtf8().toStdString();
        // The example is read with the same kind of UTF-8 group separator as in showNotes, so the
        // number quoted agrees with the number form chosen. "12abc", for instance, would be told
        // as read as 12.
        const double v = fieldValue(std::string_view(bytes.constData(), std::size_t(bytes.size())), CodePage::Utf8, form);
        notes << Messages::counted(changed.cut,
                                   {QStringLiteral("%1 value cell is not a number as a whole: only the number it begins with is kept "
                                                   "(%2, read as %3)."),
                                    25205},
                                   kNotWhole, kNotWhole)
                     .arg(QString::number(changed.cut), where(changed.cutLine, changed.cutColumn, changed.cutText), vb::CStr(v));
    }
    const Messages::Numbered noNumber{QStringLiteral("%1 value cells hold no number (empty, \"N/A\", \"#N/A\", \"#DIV/0!\" or a word): "
                                                     "they are stored as 0 (the first: %2)."),
                                      24051};
    if (changed.zero != 0)
        notes << Messages::counted(changed.zero,
                                   {QStringLiteral("%1 value cell holds no number (empty, \"N/A\", \"#N/A\", \"#DIV/0!\" or a word): "
                                                   "it is stored as 0 (%2)."),
                                    25206},
                                   noNumber, noNumber)
                     .arg(QString::number(changed.zero), where(changed.zeroLine, changed.zeroColumn, changed.zeroText));
    return notes;
}

void ViewData::cboDateOrder_Click()
{
    // The order has to change before the cells are dropped and read again, or they would be built
    // by the old one.
    SetNumericDateOrder(cboDateOrder->currentIndex() == 1 ? DateOrder::MonthFirst : DateOrder::DayFirst);
    // The grid shows its dates, and the box its date, as the new order reads them.
    m_grid.dropCells();
    model->refresh();
    // When the rows bring date and time, the box only mirrors the first of them and is filled
    // again. Otherwise the text the user typed is kept and merely read again in the new order.
    if (FirstColumnHoldsDateAndTime()) {
        if (const std::optional<double> first = ReadDateTime(FirstDataField()))
            Text1->setText(vb::DateText(std::floor(*first)));
    } else {
        Text1_Change();
    }
    showNotes();
}

void ViewData::cboNumberForm_Click()
{
    // The table is not refreshed, as the model shows the cells as text and not as numbers. What
    // changes is the form the grid keeps and the notes worked out from it.
    m_grid.setDecimalComma(cboNumberForm->currentIndex() == 1);
    showNotes();
}

void ViewData::cboCodePage_Click()
{
    // The code page entries carry CodePage values, the Unicode ones do not, so the latter must be
    // turned away before the cast below.
    const int entry = cboCodePage->currentData().toInt();
    if (entry == kUtf8Entry || entry == kUtf16LittleEntry || entry == kUtf16BigEntry)
        return;
    const auto chosen = CodePage(entry);
    // Choosing the entry already in force would read the whole file again for nothing and lose
    // renamed columns.
    if (chosen == m_grid.codePage())
        return;
    // The choices made in the other boxes stand; the column names are read again from the file.
    const bool orderOpen = cboDateOrder->isEnabled();
    // Remembered before anything is read, since the reload surveys the file again and showDates
    // sets the boxes from that survey.
    const DateOrder order = NumericDateOrder();
    // isHidden() tells whether this box itself was hidden. isVisible() would also be false while a
    // parent window is not on screen.
    const bool numbersShown = !cboNumberForm->isHidden();
    const bool comma = cboNumberForm->currentIndex() == 1;
    // Each is set only when its step has succeeded, and the next step tests it. After a refusal or
    // an error the old grid is therefore not dressed up with the new code page.
    bool analysed = false;
    bool loaded = false;
    QString refused;
    // A file the reader refuses is told once the steps are done; other errors go to the trap.
    const auto unlessRefused = [&](const std::function<void()> &read) {
        try {
            read();
        } catch (const vb::VbError &e) {
            if (e.number() != kErrCsvRefused)
                throw;
            refused = e.description();
        }
    };
    ErrorTrap::RunTitled(Dialogs::appTitle(),
                         {
                             [&] {
                                 unlessRefused([&] {
                                     ProgressBox box(this, getmsg(QStringLiteral("Reading the CSV file..."), 21522));
                                     AnalyseHeader(chosen, box.whole());
                                     analysed = true;
                                 });
                             },
                             [&] {
                                 if (!analysed)
                                     return;
                                 ProgressBox box(this, getmsg(QStringLiteral("Reading the CSV file..."), 21522));
                                 unlessRefused([&] { loaded = m_grid.load(box.whole()); });
                             },
                             [&] {
                                 if (!loaded)
                                     return;
                                 // The order is put back only if it was the user's to choose;
                                 // where the file's own dates had settled it, the new survey
                                 // decides. It has to come before showDates, which fills the box
                                 // from it.
                                 if (orderOpen)
                                     SetNumericDateOrder(order);
                                 if (numbersShown)
                                     m_grid.setDecimalComma(comma);
                                 m_grid.dropCells();
                                 showDates();
                                 addPageTabs();
                                 // An open rename dialog would write the names of the code page before back.
                                 for (RenameFields *r : findChildren<RenameFields *>())
                                     r->showNames();
                             },
                         });
    if (!refused.isEmpty())
        Dialogs::MsgBox(refused, Dialogs::vbExclamation);
    // A file read only in part, or not at all, is not left in the grid to be written.
    if (!loaded)
        close();
}

void ViewData::Text1_Change()
{
    // Runs at every keystroke. Half-typed text that is no date changes nothing, so gJobStartDate
    // holds the last text that could be read, in the English form.
    const QString date = readStartDate(Text1->text());
    if (ReadDateTime(date))
        gJobStartDate = date;
}

void ViewData::cmdBack_Click()
{
    // Step 2 is made without an analysis, so it reads the header again and fills the globals from
    // the file.
    auto *back = new DataFileInfo;
    back->show();
    close();
}

void ViewData::cmdRename_Click()
{
    // Opened without blocking this window, so the code page can be changed while names are being
    // edited; showNames() exists for that case. As a child of this window the dialog is also found
    // by findChildren and goes when the window goes.
    auto *dlg = new RenameFields(this);
    dlg->show();
}

void ViewData::cmdFinish_Click() { close(); }

void ViewData::mnuDeleteRecord_Click()
{
    // The row counts within the page shown, so the page number goes with it to the grid. -1 means
    // no row is current.
    const int row = MSFlexGrid1->currentIndex().row();
    if (row < 0)
        return;
    if (m_grid.deleteRow(model->page(), row))
        model->refresh();
    // The reset in refresh() cleared the current cell. The same position now holds the next row,
    // so several rows can be deleted in turn. Deleting the last of 10 rows gives the smaller of 9
    // and 8, the new last row; with no rows left the index is invalid and nothing is selected.
    MSFlexGrid1->setCurrentIndex(model->index(std::min(row, model->rowCount() - 1), 0));
}

void ViewData::RefreshMe()
{
    // The grid must take the new names into its header before the model is reset, as the table
    // asks for the header at once.
    m_grid.RefreshHeader();
    if (model->page() == 0) {
        model->refresh();
        const QStringList &h = m_grid.header(0);
        for (int c = m_grid.fixedColumns(); c < m_grid.columnCount(); ++c)
            MSFlexGrid1->setColumnWidth(c, std::max(int(std::lround(1.5 * fontMetrics().horizontalAdvance(h.value(c)))),
                                                    fontMetrics().horizontalAdvance(QStringLiteral("000000.000"))));
    }
}

// Writes the grid to the data file: tables and default settings first for a new file, then each
// page's rows followed by its comments, and last the new file is put in place. In `out`, failed
// means some error was met, stopped that no further action runs, cancelled that the user ended it
// at the progress bar, and lost that there is no usable new file.
void ViewData::writePages(bool create, WriteOutcome &out)
{
    ProgressBox box(this, getmsg(QStringLiteral("Writing the data file..."), 21521));
    // Every action runs under one handler: Retry goes on with the next action, Cancel ends the writing.
    const auto run = [&](const std::function<void()> &action) {
        // Once stopped, the actions still queued pass by without effect, so callers need not test
        // after each one.
        if (out.stopped)
            return;
        try {
            action();
        } catch (...) {
            out.failed = true;
            box.showNow();
            if (Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel) != Dialogs::vbRetry)
                out.stopped = true;
        }
    };
    if (create) {
        // Stays false both when the schema function says so and when it raises. Choosing Retry in
        // the error box therefore does not lead on to writing into a file without tables.
        bool made = false;
        run([&] { made = CreateMDBSchema(); });
        // A file without its tables can take nothing, and is not kept; the schema's box has said why.
        if (!made) {
            out.failed = out.stopped = out.lost = true;
            return;
        }
        run(WriteDefaultGraphSettings);
    }
    // A row that cannot be read is asked about: "Stop writing" (Abort) stops there, "Skip this row"
    // (Retry) passes over it, "Skip every such row" (Ignore) passes over it and every further row
    // that cannot be read without asking again.
    bool stoppedAtRow = false;
    // Lives for the whole writing and not for one page, so the answer "skip every such row" also
    // holds on later pages.
    bool skipAll = false;
    const BadRow badRow = [&](const QString &description) {
        out.failed = true;
        if (skipAll)
            return true;
        box.showNow();
        // The buttons say what they do: a "Retry" that passes over the row would say the opposite.
        const int answer = Dialogs::MsgBoxCaptioned(
            description + QStringLiteral("\n\n") +
                getmsg(QStringLiteral("Stop writing: the writing ends at this row. Skip this row: it is left out and the writing goes "
                                      "on. Skip every such row: this row and every further row that cannot be read are left out "
                                      "without asking."),
                       32630),
            Dialogs::vbAbortRetryIgnore | Dialogs::vbExclamation,
            {getmsg(QStringLiteral("Stop writing"), 32631), getmsg(QStringLiteral("Skip this row"), 32632),
             getmsg(QStringLiteral("Skip every such row"), 32633)});
        if (answer == Dialogs::vbIgnore)
            skipAll = true;
        if (answer == Dialogs::vbRetry || answer == Dialogs::vbIgnore)
            return true;
        stoppedAtRow = true;
        return false;
    };
    // At least 1, so that a grid without rows does not divide by zero in the shares below.
    const double total = std::max<double>(1, double(m_grid.totalRows()));
    double before = 0;
    for (int p = 0; p < m_grid.pageCount() && !out.stopped; ++p) {
        const double rows = m_grid.rowCount(p);
        bool finished = true;
        // Each page gets its share of one bar. With pages of 1000, 1000 and 500 rows, the second
        // runs from 0.4 to 0.8. If the writing raises, `finished` stays true and the run() handler
        // alone decides whether to go on.
        run([&] { finished = WriteLogDataFromGrid(m_grid, p, box.part(before / total, rows / total), badRow, &out.rows); });
        if (!finished) {
            // The comments of the rows written go in with them.
            const int end = out.rows.stopRow;
            // Has to come before out.stopped is set, because run() does nothing afterwards.
            // stopRow limits the comments to the rows that were really written.
            run([&] { WriteSummaryFromComments(m_grid, p, end); });
            out.stopped = true;
            // The writer returns false both for Cancel on the bar and for "Stop writing" at a bad
            // row. The flag tells them apart: the first gets the message below, the second the
            // error report of the caller.
            out.cancelled = !stoppedAtRow;
            break;
        }
        run([&] { WriteSummaryFromComments(m_grid, p); });
        before += rows;
    }
    // A new file goes in place as far as it was written, however the writing ended.
    if (create) {
        try {
            FinishDataFile();
        } catch (...) {
            // The new file did not get to its place, so there is nothing to report rows for or to
            // copy graph settings into. The box here has told the user, and cmdCreate_Click
            // returns silently on `lost`.
            out.failed = out.stopped = out.lost = true;
            box.showNow();
            Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbExclamation);
            return;
        }
    }
    if (out.cancelled)
        Dialogs::MsgBox(getmsg(QStringLiteral("Writing was cancelled: the data file holds the rows written so far."), 21505),
                        Dialogs::vbInformation);
}

void ViewData::reportErrors(const WriteOutcome &out) const
{
    const QString what =
        out.stopped ? getmsg(QStringLiteral("The conversion ended with errors: the data file holds the rows written before them."), 21512)
                    : getmsg(QStringLiteral("The conversion ended with errors."), 22327);
    QStringList lines{what, getmsg(QStringLiteral("Rows written: %1. Rows skipped: %2."), 22328)
                                .arg(QString::number(out.rows.written), QString::number(out.rows.skipped))};
    // The cells changed on reading are listed here too, as they affect the rows that did get
    // written.
    Dialogs::MsgBox((lines + changedCells()).join(QLatin1Char('\n')), Dialogs::vbExclamation);
}

void ViewData::cmdCreate_Click()
{
    // A CSV with more columns than a data file takes is refused before a file is chosen.
    try {
        // The checks run from the cheapest to those that need the chosen path, and every one
        // returns before anything on disk is touched.
        CheckColumnLimit();
    } catch (...) {
        Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbExclamation);
        return;
    }
    // So are names that would share a data-file column, until "Rename Columns" has mended them.
    if (const QString clash = ColumnNameClash(); !clash.isEmpty()) {
        Dialogs::MsgBox(clash, Dialogs::vbExclamation);
        return;
    }
    // Rows without their own date are dated from the box: it must read in the order chosen.
    if (!RowsCarryDates() && !ReadDateTime(gJobStartDate)) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The job start date %1 cannot be read as a date in the order of day and month "
                                              "chosen. Correct the date or choose the other order."),
                               23009)
                            .arg(QLatin1Char('"') + gJobStartDate + QLatin1Char('"')),
                        Dialogs::vbExclamation);
        return;
    }
    // The data file is offered in the user's data folder, the last one used (never the folder the
    // program was started in, which the user may not write), under the name the CSV gives it.
    Dialogs::FileRequest req;
    req.fileName = QFileInfo(gMDBFileName).fileName();
    req.filter = getmsg(QStringLiteral("Data files (*.mdb)|*.mdb"), 450);
    req.initialDir = gLastDir;
    // The save dialog's own question is switched off because FileOptions asks below, with Append
    // as a third way.
    req.confirmOverwrite = false;
    const QString chosen = Dialogs::GetSaveFileName(req);
    // Cancelling the save dialog writes nothing.
    if (chosen.isEmpty())
        return;
    // The CSV file is read page by page while the data file is written: it must not be the data file.
    if (writesOver(chosen, gCSVFileName)) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The data file cannot be the CSV file being converted: "), 22325) + chosen,
                        Dialogs::vbExclamation);
        return;
    }
    // Nor a name the next open of another database would take for its journal or log.
    if (const QString database = db::DatabaseOfSideFile(chosen); !database.isEmpty()) {
        Dialogs::MsgBox(DataExport::SideFileNameText(chosen, database), Dialogs::vbExclamation);
        return;
    }
    // A file being recorded, here or by another program, is neither appended to nor replaced.
    try {
        dbase::RefuseIfRecorded(chosen);
    } catch (const vb::VbError &e) {
        Dialogs::MsgBox(e.description(), Dialogs::vbExclamation);
        return;
    }
    // Only now, with every check passed, does the choice become the data file's name. The steps
    // below all work on gMDBFileName, so this must come before the test whether it exists.
    DataFileNameChosen(chosen);
    gLastDir = QFileInfo(chosen).absolutePath();

    WriteOutcome out;
    // An optional, so the wait pointer can start after the FileOptions question and be dropped
    // before the final report, while every return still restores it.
    std::optional<WaitPointer> wait;
    if (General::FileExists(gMDBFileName)) {
        FileOptions options(this);
        Dialogs::ShowModal(options);
        const QString response = options.Response;
        // These strings must match those FileOptions sets, letter for letter. Any other answer,
        // "Cancel" included, leaves the existing file alone.
        if (response == QLatin1String("OverWrite")) {
            wait.emplace();
            try {
                removeDataFile(gMDBFileName);
            } catch (...) {
                out.failed = true;
                // Retry carries on with the writing and does not repeat the deletion; the error is
                // remembered in `failed` and told at the end.
                if (Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel) != Dialogs::vbRetry)
                    return;
            }
            writePages(true, out);
        } else if (response == QLatin1String("Append")) {
            wait.emplace();
            writePages(false, out);
            // An appended file keeps the graph settings it has, so this branch returns before the
            // import question. The pointer is reset first so the report is not shown under the
            // wait cursor.
            wait.reset();
            if (out.failed && !out.cancelled)
                reportErrors(out);
            return;
        } else {
            Dialogs::MsgBox(getmsg(QStringLiteral("Database file not created"), 21513), Dialogs::vbInformation);
            return;
        }
    } else {
        wait.emplace();
        writePages(true, out);
    }
    // Both cases have been told by writePages; a second message would add nothing.
    if (out.cancelled || out.lost)
        return;
    if (out.stopped) {
        wait.reset();
        reportErrors(out);
        return;
    }

    if (Dialogs::MsgBox(getmsg(QStringLiteral("Do you wish to import graph settings from another file?"), 21514), Dialogs::vbYesNo) ==
        Dialogs::vbYes) {
        // The dialog starts at the new data file and, after a file that does not fit, at that
        // file, so its neighbours are close at hand.
        QString lastChosen = gMDBFileName;
        for (;;) {
            Dialogs::FileRequest src;
            src.fileName = lastChosen;
            src.filter = getmsg(QStringLiteral("Data files (*.mdb)|*.mdb"), 450);
            src.initialDir = gLastDir;
            const QString source = Dialogs::GetOpenFileName(src);
            if (source.isEmpty())
                break;
            lastChosen = source;
            gGraphSettingsSource = source;
            // Cleared before each check, so that the result for an earlier file cannot pass for
            // this one. If the check raises and the user chooses Retry, the 0 also leads to the
            // offer to select another file.
            gGraphSettingsCompatible = 0;
            try {
                CheckGraphSettingsSource();
            } catch (...) {
                out.failed = true;
                if (Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel) != Dialogs::vbRetry)
                    return;
            }
            if (gGraphSettingsCompatible == 0) {
                if (Dialogs::MsgBox(getmsg(QStringLiteral("file is not compatable, select another? "), 21515), Dialogs::vbYesNo) ==
                    Dialogs::vbYes)
                    continue;
                break;
            }
            try {
                CopyGraphSettings();
            } catch (...) {
                out.failed = true;
                if (Dialogs::MsgBox(ErrorTrap::Describe(std::current_exception()), Dialogs::vbRetryCancel) != Dialogs::vbRetry)
                    return;
            }
            // One successful copy ends the loop, and so does a failed one the user chose to go on
            // from; `failed` then turns the closing message into the error report.
            break;
        }
    }
    wait.reset();
    // Reached with errors the user chose to pass over, such as skipped rows; the report then gives
    // the counts of rows written and skipped in place of the plain completion text.
    if (out.failed)
        reportErrors(out);
    else
        Dialogs::MsgBox((QStringList{getmsg(QStringLiteral("Convertion Completed "), 21516),
                                     CsvFormParts::rowsWritten(out.rows.written, gMDBFileName)} +
                         changedCells())
                            .join(QLatin1Char('\n')),
                        Dialogs::vbOKOnly);
}

// ---------------------------------------------------------------- rename

RenameFields::RenameFields(QWidget *parent) : QDialog(parent, noControlBox())
{
    setObjectName(QStringLiteral("RenameFields"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rename the fields"));
    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("VScroll1"));
    area->setWidgetResizable(true);
    auto *inner = new QWidget(area);
    auto *boxes = new QVBoxLayout(inner);
    for (int i = 0; i < gCSVColumnCount; ++i) {
        auto *t = new QLineEdit(inner);
        t->setObjectName(QStringLiteral("Text1_%1").arg(i));
        // The boxes count from 0 and the column names from 1, so box i belongs to name i + 1 here
        // and in the two methods below.
        t->setText(gCSVColumnNames[i + 1]);
        t->setMinimumWidth(320);
        boxes->addWidget(t);
        Text1.push_back(t);
    }
    boxes->addStretch();
    area->setWidget(inner);
    Command1 = button(this, "Command1", QStringLiteral("Close"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(area, 1);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(Command1);
    lay->addLayout(bar);
    connect(Command1, &QPushButton::clicked, this, &RenameFields::Command1_Click);
    TranslateForm(this);
    // Grows with the columns up to a limit, after which the area scrolls: 5 columns give 155 + 60
    // = 215, while 13 would need 347, are held to 328 and give 388.
    resize(400, std::min(gCSVColumnCount * 24 + 35, 328) + 60);
    centre(this);
    // centre() fits the window to its layout and so undoes the size above; it is set once more.
    resize(400, std::min(gCSVColumnCount * 24 + 35, 328) + 60);
}

void RenameFields::Command1_Click()
{
    // Names that would share a data-file column are not taken: the dialog stays open to mend them.
    QStringList names;
    for (const QLineEdit *t : Text1)
        names << t->text();
    // The names are tested as a set before any is stored, so a clash leaves the old names whole.
    if (const QString clash = ColumnNameClash(names); !clash.isEmpty()) {
        Dialogs::MsgBox(clash, Dialogs::vbExclamation);
        return;
    }
    // Bounded by the boxes and by the array, so a box without a matching name is passed over.
    for (std::size_t i = 0; i < Text1.size() && int(i) + 1 <= gCSVColumnNames.UBound(); ++i)
        gCSVColumnNames[int(i) + 1] = Text1[i]->text();
    if (ViewData *v = ViewData::current())
        v->RefreshMe();
    // An empty Text1 marks the names as dealt with. It must be cleared before close(), or
    // closeEvent would call this method again. The boxes themselves belong to the dialog and are
    // not deleted by this.
    Text1.clear();
    close();
}

void RenameFields::showNames()
{
    if (int(Text1.size()) != gCSVColumnCount) {
        // Another count of columns: nothing of what the boxes hold is kept.
        Text1.clear();
        // With Text1 already empty, closeEvent lets the dialog go without writing the old names
        // into columns that no longer match.
        close();
        return;
    }
    for (std::size_t i = 0; i < Text1.size(); ++i)
        Text1[i]->setText(gCSVColumnNames[int(i) + 1]);
}

void RenameFields::closeEvent(QCloseEvent *event)
{
    // The names go back however the dialog is closed.
    if (!Text1.empty()) {
        // On success this stores the names, clears Text1 and calls close() itself, which comes
        // back here and passes through. The outer event is then ignored, as the closing is done
        // already; after a clash, ignoring it keeps the dialog open.
        Command1_Click();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------- file exists

FileOptions::FileOptions(QWidget *parent) : QDialog(parent, noControlBox())
{
    // Without WA_DeleteOnClose, unlike the other dialogs: the caller keeps this one on the stack
    // and reads Response after it has closed.
    setObjectName(QStringLiteral("FileOptions"));
    setWindowTitle(QStringLiteral("File Exists !!"));
    cmdOverwrite = button(this, "cmdOverwrite", QStringLiteral("Overwrite"));
    cmdAppend = button(this, "cmdAppend", QStringLiteral("Append"));
    cmdCancel = button(this, "cmdCancel", QStringLiteral("Cancel"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(cmdOverwrite);
    Label1[0] = shownValue(this, "Label1", gMDBFileName);
    lay->addWidget(Label1[0]);
    lay->addWidget(cmdAppend);
    Label1[1] = shownValue(this, "Label1", gMDBFileName);
    lay->addWidget(Label1[1]);
    lay->addWidget(cmdCancel);
    // Both labels share one object name, so this property is what tells them apart.
    Label1[0]->setProperty("index", 0);
    Label1[1]->setProperty("index", 1);
    const auto answer = [this](const QString &r) {
        // Set before accept(), so the answer is in place when the modal call returns.
        Response = r;
        accept();
    };
    // The handlers copy `answer`, a local of this constructor that is gone by the time a button is
    // pressed; it holds just the dialog's pointer.
    connect(cmdOverwrite, &QPushButton::clicked, this, [answer] { answer(QStringLiteral("OverWrite")); });
    connect(cmdAppend, &QPushButton::clicked, this, [answer] { answer(QStringLiteral("Append")); });
    connect(cmdCancel, &QPushButton::clicked, this, [answer] { answer(QStringLiteral("Cancel")); });
    Help::InstallF1(this, kFileOptionsHelp);
    TranslateForm(this);
    // Set again after TranslateForm, so that the labels end up with the file name whatever the
    // translation put there. It also comes before centre(), which sizes the window to these texts.
    Label1[0]->setText(gMDBFileName);
    Label1[1]->setText(gMDBFileName);
    // Overwriting is always offered, appending only when the existing file can take this CSV's
    // rows.
    cmdAppend->setEnabled(CanAppendToMDB());
    setMinimumWidth(420);
    centre(this);
}

void FileOptions::reject()
{
    // Esc is the Cancel button.
    Response = QStringLiteral("Cancel");
    QDialog::reject();
}
