/*
 * Lets the user edit a grid with one row per channel and sends its values to the board. Form_Load
 * fills the grid from gHardwareSettingsTable; opening a template changes only the grid, and the
 * edited values reach the board on OK. The handlers that talk to the board build a list of steps
 * and hand it to ErrorTrap::Run: OK, RESET and RESET SYSTEM TIME close the data link, do their
 * work and then append the steps that resume it. A Talk object covers each of these runs and holds
 * the buttons and Esc off through m_talking.
 */
#include "tervosettings.h"

#include "cadc12ncom.h"
#include "datalink.h"
#include "dialogsupport.h"
#include "hardwaretemplate.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "settings/formwidgets.h"
#include "platform/windowplace.h"
#include "settings/general.h"
#include "settings/thegrideditor.h"
#include "settings/translation.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <cmath>

TervoSettings *gTervoSettingsForm = nullptr;

namespace {

using FormLayout::Place;
using TheGridEditor::SetTextMatrix;
using TheGridEditor::TextMatrix;
using Steps = std::vector<std::function<void()>>;

const QString kTervoSettingsCaption = QStringLiteral("TERVO's Hardware Settings");

// Called inside the steps, so that a missing driver object becomes an error raised under
// ErrorTrap::Run and not a null dereference.
CAdc12nCom &board()
{
    if (!gAdc12nCom)
        vb::Raise(vb::ErrObjectNotSet);
    return *gAdc12nCom;
}

// A table entry as the grid shows it: numbers in their plain general form, texts as they are.
QString cellText(const QVariant &v)
{
    // An entry without a value gives an empty cell, not 0. That matters for the alarm columns,
    // where Command1_Click takes an empty cell as "no alarm set".
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // As the board gets it: no exponent.
        return vb::PlainDecimal(v.toDouble());
    default:
        return v.toString();
    }
}

// Positions and sizes are in twips, as in the constructor, and Place puts them on the form. The
// object name is set apart from the caption, which changes with the language.
QPushButton *button(QWidget *form, const char *name, const char *caption, int left, int top, int width, int height)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), form);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(FormLayout::BoldArial(8.25));
    // Enter in the grid edits a cell; it must never press a button.
    b->setAutoDefault(false);
    Place(b, left, top, width, height);
    return b;
}

QLabel *label(QWidget *form, const char *name, const char *caption, int left, int top, int width, int height)
{
    auto *l = new QLabel(QString::fromLatin1(caption), form);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Place(l, left, top, width, height);
    return l;
}

} // namespace

// Scope guard for one exchange with the board. It must live in the handler until ErrorTrap::Run
// has returned.
class TervoSettings::Talk {
public:
    explicit Talk(TervoSettings *w) : m_w(w)
    {
        m_w->m_talking = true;
        // Each button's state is saved before it is switched off, because Command6 may already be
        // disabled when no template has been chosen.
        for (QPushButton *b : buttons()) {
            m_enabled.push_back(b->isEnabled());
            b->setEnabled(false);
        }
    }
    // Runs on every way out of the handler, also after the step that calls done(), so the window
    // object must still exist then.
    ~Talk()
    {
        const auto all = buttons();
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i]->setEnabled(m_enabled[i]);
        m_w->m_talking = false;
    }
    // A copy would restore the buttons and clear m_talking while the first guard is still in use.
    Talk(const Talk &) = delete;
    Talk &operator=(const Talk &) = delete;

private:
    // The constructor and the destructor both go through this list, and its fixed order pairs each
    // button with its entry in m_enabled. A new button that must be off during a talk has to be
    // added here.
    std::vector<QPushButton *> buttons() const
    {
        return {m_w->Command1, m_w->Command2, m_w->Command3, m_w->Command4, m_w->Command5, m_w->Command6, m_w->Command7, m_w->Command8};
    }
    TervoSettings *m_w;
    std::vector<bool> m_enabled;
};

// Builds the controls at their designed places, connects them and then calls Form_Load itself, so
// a caller gets a filled window. Form_Load needs every control to exist, hence its place at the
// end.
TervoSettings::TervoSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TervoSettings"));
    Help::InstallF1(this, 1440);
    setWindowTitle(kTervoSettingsCaption);
    // Resizable, without minimise, maximise or close box: OK, Cancel and RESET are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(Twips::ToPx(7140), Twips::ToPx(7170));
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);

    Command5 = button(this, "Command5", "Open Template", 0, 0, 1935, 375);
    Command6 = button(this, "Command6", "Save Template", 2520, 0, 1815, 375);
    Command7 = button(this, "Command7", "Save Template As", 5280, 0, 1815, 375);

    Grid1 = new QTableWidget(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setColumnCount(6);
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->verticalHeader()->setDefaultSectionSize(Twips::ToPx(255));
    Grid1->setColumnWidth(0, Twips::ToPx(960));
    Place(Grid1, 0, 360, 7095, 4815);
    TheGridEditor::SetFixedRows(Grid1, 1);
    TheGridEditor::SetFixedCols(Grid1, 1);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFrame(false);
    // The predicate keeps the header row and the channel column from being edited.
    TheGridEditor::AttachCellEditor(Grid1, Text1, [](int row, int col) { return row >= 1 && col >= 1; });
    // Installed after the editor's wiring, so it sees Esc first: Esc while editing is Cancel.
    Text1->installEventFilter(this);

    Label3 = label(this, "Label3", "Command issued", 120, 5280, 2175, 255);
    Text3 = new QLineEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    QFont big(QStringLiteral("Arial"));
    big.setPointSizeF(15);
    Text3->setFont(big);
    Place(Text3, 2400, 5280, 3135, 375);
    Command8 = button(this, "Command8", "SEND", 5640, 5280, 1455, 375);
    Command8->hide();

    Command1 = button(this, "Command1", "OK", 0, 5760, 2175, 375);
    Command3 = button(this, "Command3", "RESET", 2400, 5760, 2295, 375);
    Command2 = button(this, "Command2", "Cancel", 4920, 5760, 2175, 375);

    Label2 = label(this, "Label2", "Date", 0, 6240, 975, 255);
    Label1 = label(this, "Label1", "Time", 2520, 6240, 855, 255);
    // Both boxes carry the same object name and are told apart by the "index" property: 0 holds
    // the date, 1 the time.
    for (int i = 0; i < 2; ++i) {
        Text2[i] = new QLineEdit(this);
        Text2[i]->setObjectName(QStringLiteral("Text2"));
        Text2[i]->setProperty("index", i);
        Text2[i]->setEnabled(false);
        Text2[i]->setTextMargins(0, 0, 0, 0);
    }
    Place(Text2[0], 1080, 6240, 975, 285);
    Place(Text2[1], 3600, 6240, 1095, 285);
    Command4 = button(this, "Command4", "RESET SYSTEM TIME", 1560, 6600, 3135, 495);

    connect(Command1, &QPushButton::clicked, this, &TervoSettings::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &TervoSettings::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &TervoSettings::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &TervoSettings::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &TervoSettings::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &TervoSettings::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &TervoSettings::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &TervoSettings::Command8_Click);

    gTervoSettingsForm = this;
    Form_Load();
}

TervoSettings::~TervoSettings()
{
    busy(false);
    // If another instance has since taken over the global, its pointer must stay.
    if (gTervoSettingsForm == this)
        gTervoSettingsForm = nullptr;
}

void TervoSettings::busy(bool on) { m_pointer.Set(on); }

// Each lambda is a separate step for the trap. Their order counts: the rows must exist before
// cells are filled, and fitToTexts comes last because it measures the final, translated texts.
void TervoSettings::Form_Load()
{
    // One row more than there are channels, for the headers: 8 channels give 9 rows. A count of
    // zero or below leaves the header row alone.
    const int rows = std::max<int>(gChannelCount, 0) + 1;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"),
                   {
                       [&] { WindowPlace::CentreOnScreen(this); },
                       [&] { Grid1->setRowCount(rows); },
                       [&] {
                           const struct {
                               const char *text;
                               int number;
                           } headers[] = {{"Channel", 529}, {"Offset", 340}, {"Gain", 339}, {"No. format", 530}, {"U-alarm", 531}, {"L-alarm", 532}};
                           for (int c = 0; c < 6; ++c)
                               SetTextMatrix(Grid1, 0, c, getmsg(QString::fromLatin1(headers[c].text), headers[c].number));
                       },
                       [&] {
                           for (int r = 1; r < rows; ++r)
                               SetTextMatrix(Grid1, r, 0, QString::number(r));
                           // The fixed row and column look like headers.
                           for (int r = 0; r < rows; ++r)
                               for (int c = 0; c < 6; ++c)
                                   if ((r == 0 || c == 0) && Grid1->item(r, c))
                                       Grid1->item(r, c)->setBackground(palette().button());
                       },
                       [&] {
                           // Dividing by 6.1 rather than 6 leaves some room at the right. A grid
                           // 473 pixels wide gives 473 / 6.1 = 77.5, rounded to 78; five such
                           // columns take 390 and leave 83 for the channel column and the frame.
                           const int width = int(std::lround(Grid1->width() / 6.1));
                           for (int c = 1; c <= 5; ++c)
                               Grid1->setColumnWidth(c, width);
                           for (int r = 1; r < rows; ++r)
                               for (int c = 1; c <= 5; ++c)
                                   SetTextMatrix(Grid1, r, c, cellText(gHardwareSettingsTable(r, c)));
                       },
                       [&] {
                           // The clock is read once for both boxes, so the date and the time
                           // belong to the same moment even around midnight.
                           const double now = Clock::Now();
                           Text2[0]->setText(ShownDate(now));
                           Text2[1]->setText(vb::TimeText(now));
                       },
                       [&] { m_lastDir = gLastDir; },
                       [&] { Command6->setEnabled(false); },
                       [&] { TranslateForm(this); },
                       [&] { fitToTexts(); },
                   });
}

// The designed places hold the English texts; longer texts (another language, a date) widen
// their controls, and the grid and the window with them.
void TervoSettings::fitToTexts()
{
    const auto need = [](QPushButton *b) { return b->sizeHint().width(); };
    const QFontMetrics cellFm(Grid1->font());
    // The sum starts with both frame edges and a scroll bar's width, so that the columns still fit
    // when the vertical bar is showing.
    int gridWidth = 2 * Grid1->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid1);
    for (int c = 0; c < Grid1->columnCount(); ++c) {
        // Starting from the present width means a column can grow here but not shrink. The 12
        // pixels added to a text are its margin within the cell.
        int width = Grid1->columnWidth(c);
        for (int r = 0; r < Grid1->rowCount(); ++r)
            if (QTableWidgetItem *item = Grid1->item(r, c))
                width = std::max(width, cellFm.horizontalAdvance(item->text()) + 12);
        Grid1->setColumnWidth(c, width);
        gridWidth += width;
    }
    gridWidth = std::max(gridWidth, Grid1->width());
    // The template buttons: left, centre and right over the grid.
    const int gap = Twips::ToPx(120);
    const int top = need(Command5) + need(Command6) + need(Command7) + 2 * gap;
    // The wider of the grid and the three template buttons with their two gaps decides, and the
    // grid is stretched to it so that both end at the same right edge.
    const int inner = std::max(gridWidth, top);
    Grid1->resize(inner, Grid1->height());
    // The three buttons get their final widths first, because the moves below are worked out from
    // those widths.
    Command5->resize(std::max(Command5->width(), need(Command5)), Command5->height());
    Command6->resize(std::max(Command6->width(), need(Command6)), Command6->height());
    Command7->resize(std::max(Command7->width(), need(Command7)), Command7->height());
    Command7->move(inner - Command7->width(), Command7->y());
    Command6->move(std::clamp((inner - Command6->width()) / 2, Command5->width() + gap, Command7->x() - gap - Command6->width()),
                   Command6->y());
    // The rows below keep their designed left edges; a wider control pushes the ones after it right.
    const auto row = [&](std::initializer_list<QWidget *> controls) {
        // Zero marks the first control of a row, which keeps its own left edge.
        int right = 0;
        for (QWidget *w : controls) {
            int width = w->width();
            // Buttons and labels report the width their text needs through sizeHint. A line edit's
            // hint does not follow its text, so the text is measured instead.
            if (auto *b = qobject_cast<QPushButton *>(w))
                width = std::max(width, need(b));
            else if (auto *l = qobject_cast<QLabel *>(w))
                width = std::max(width, l->sizeHint().width());
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                width = std::max(width, e->fontMetrics().horizontalAdvance(e->text()) + 12);
            // 105 twips is the designed space: Label3 ends at 120 + 2175 = 2295 and Text3 starts
            // at 2400. Controls that did not widen therefore stay where they were, and the larger
            // of the two values moves the others just far enough.
            const int left = std::max(w->x(), right == 0 ? w->x() : right + Twips::ToPx(105));
            w->setGeometry(left, w->y(), width, w->height());
            right = left + width;
        }
        return right;
    };
    int right = inner;
    // Each call lays out one row and returns its right edge. Command8 counts even while it is
    // hidden.
    right = std::max(right, row({Label3, Text3, Command8}));
    right = std::max(right, row({Command1, Command3, Command2}));
    right = std::max(right, row({Label2, Text2[0], Label1, Text2[1]}));
    right = std::max(right, row({Command4}));
    // The 45 twips are the designed margin, 7140 for the window less 7095 for the grid. The window
    // only widens; its height is kept.
    resize(std::max(width(), right + Twips::ToPx(45)), height());
}

// The grid's offsets and gains go to the board as numbers: an empty or wrong cell would
// send 0, and a gain of 0 drops the channel's readings.
bool TervoSettings::offsetsAndGainsAreNumbers()
{
    for (int r = 1; r < Grid1->rowCount(); ++r) {
        // Only columns 1 and 2 are checked. The alarm columns may be empty, and the format column
        // is a note that is not sent.
        for (int c = 1; c <= 2; ++c) {
            if (vb::IsNumeric(TextMatrix(Grid1, r, c)))
                continue;
            const QString text = c == 1 ? getmsg(QStringLiteral("The offset of channel %1 must be a number."), 20600)
                                        : getmsg(QStringLiteral("The gain of channel %1 must be a number."), 20603);
            // The first bad cell is selected before the message, and the check ends there, so the
            // user corrects one cell at a time.
            Grid1->setCurrentCell(r, c);
            Dialogs::MsgBox(text.arg(r), Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle());
            Grid1->setFocus();
            return false;
        }
    }
    return true;
}

// Nothing has been touched when the check of offsets and gains refuses: the link still runs and
// the window stays open. After it, the whole exchange is queued first and then run in one go.
void TervoSettings::Command1_Click()
{
    // Text still in the cell editor belongs to the table.
    TheGridEditor::EndCellEditOnFocus(Grid1, Text1);
    if (!offsetsAndGainsAreNumbers())
        return;
    Steps steps;
    steps.push_back([this] { busy(true); });
    // The main window's link has to let go of the port before this window sends on it.
    steps.push_back([] { DataLink::CloseDataCom(); });
    steps.push_back([] { DataLink::SetWatchdogEnabled(false); });
    steps.push_back([] {
        // Without a port object this step does nothing. A port that is already open is left as it
        // is.
        MSComm *port = DataLink::SerialPort();
        if (port && !port->PortOpen())
            port->setPortOpen(true);
    });
    for (int r = 1; r < Grid1->rowCount(); ++r) {
        // The row number names the channel, not the text in column 0. The lambdas copy r and ch
        // because they run after the loop has ended, when references to them would be dangling.
        const auto ch = std::int16_t(r);
        steps.push_back([this, r, ch] { board().SetOffset(ch, vb::CDbl(TextMatrix(Grid1, r, 1))); });
        steps.push_back([this, r, ch] { board().SetGain(ch, vb::CDbl(TextMatrix(Grid1, r, 2))); });
        steps.push_back([this, r, ch] {
            const QString t = TextMatrix(Grid1, r, 4);
            // The flag and the limit travel together: "80" is sent as true and 80.0, an empty or
            // non-numeric cell as false and 0.0. Unlike an offset or a gain, a bad alarm text is
            // not refused.
            const bool set = vb::IsNumeric(t);
            board().SetUpperAlarm(ch, set, set ? vb::CDbl(t) : 0.0);
        });
        steps.push_back([this, r, ch] {
            const QString t = TextMatrix(Grid1, r, 5);
            const bool set = vb::IsNumeric(t);
            board().SetLowerAlarm(ch, set, set ? vb::CDbl(t) : 0.0);
        });
    }
    // Comes once, after the values of all channels have been handed over, and before the link is
    // resumed.
    steps.push_back([] { board().SaveDataToBoard(); });
    DialogSupport::AppendLinkResume(steps);
    steps.push_back([this] {
        busy(false);
        done(QDialog::Accepted);
    });
    Talk talk(this);
    // The list must be complete here. The wait pointer set by the first step is put back by the
    // last one, and it must not stay on when a step between them fails.
    m_pointer.NormalOnError(steps);
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"), steps);
}

// Discards the edits in the grid and sends none of them. It still resumes the data link before
// closing.
void TervoSettings::Command2_Click()
{
    Steps steps;
    DialogSupport::AppendLinkResume(steps);
    steps.push_back([this] {
        busy(false);
        // Calls done() and not reject(), because reject() leads back to this handler and the two
        // would call each other without end.
        QDialog::done(QDialog::Rejected);
    });
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command2_Click"), steps);
}

// QDialog calls this for Esc, so the key takes the same way out as the button, with the link
// resumed. During a talk the call is dropped, not kept for later.
void TervoSettings::reject()
{
    if (!m_talking)
        Command2_Click();
}

void TervoSettings::Command3_Click()
{
    // One click would lose the board's calibration of every channel: ask first.
    if (Dialogs::MsgBox(getmsg(QStringLiteral("Reset the offset, gain and alarms of every channel on the board to its factory settings? "
                                              "The board's calibration will be lost."),
                               20700),
                        Dialogs::vbYesNo | Dialogs::vbQuestion | Dialogs::vbDefaultButton2, windowTitle()) != Dialogs::vbYes)
        return;
    Steps steps{[] { DataLink::CloseDataCom(); }, [] { DataLink::SetWatchdogEnabled(false); }, [] { DataLink::EnablePort(); },
                [] { board().ResetToSystemDefault(); }};
    DialogSupport::AppendLinkResume(steps);
    // The window closes because its grid still holds the values from before the reset; a later OK
    // would write them back to the board.
    steps.push_back([this] { done(QDialog::Accepted); });
    Talk talk(this);
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command3_Click"), steps);
}

void TervoSettings::Command4_Click()
{
    // The clock is read inside the step, after the port is ready, so the time taken up by the
    // earlier steps does not make the board late. The window stays open, and its date and time
    // boxes keep what Form_Load put there.
    Steps steps{[] { DataLink::CloseDataCom(); }, [] { DataLink::SetWatchdogEnabled(false); }, [] { DataLink::EnablePort(); },
                [] { board().SetDate(Clock::Now()); }};
    DialogSupport::AppendLinkResume(steps);
    Talk talk(this);
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command4_Click"), steps);
}

void TervoSettings::Command5_Click()
{
    QString path;
    HardwareTemplate::ReadResult read;
    // Shared by the steps below: once it is true, the later ones return at once.
    bool stop = false;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command5_Click"),
                   {
                       [&] {
                           path = Dialogs::GetOpenFileName({QString(), m_lastDir, QString(), QString()});
                           stop = path.isEmpty();
                       },
                       [&] {
                           if (stop)
                               return;
                           // Set before the read and cleared only after it succeeded. If Read
                           // raises an error, the flag stays true and neither the caption nor the
                           // grid is changed.
                           stop = true;
                           read = HardwareTemplate::Read(path);
                           if (!read.problem.isEmpty()) {
                               Dialogs::MsgBox(read.problem + vb::vbCrLf + path, Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle());
                               return;
                           }
                           stop = false;
                       },
                       [&] {
                           if (stop)
                               return;
                           setWindowTitle(getmsg(QStringLiteral("Tervo Hardware Settings - Template: "), 528) + path);
                           Command6->setEnabled(true);
                           // Stored only after a good read, so Save Template cannot overwrite a
                           // file that failed to open as a template.
                           m_templateFile = path;
                       },
                       [&] {
                           if (stop)
                               return;
                           // A record lands only in the row of its number.
                           const int rows = std::min<int>(HardwareTemplate::kRecords, Grid1->rowCount() - 1);
                           // Record k sits at index k - 1. Records beyond the last channel are
                           // ignored, and rows beyond the last record keep their present values.
                           for (int k = 1; k <= rows; ++k) {
                               const HardwareTemplate::HardwareTemplateRecord &rec = read.records[std::size_t(k - 1)];
                               SetTextMatrix(Grid1, k, 0, QString::number(rec.channel));
                               SetTextMatrix(Grid1, k, 1, rec.offset);
                               SetTextMatrix(Grid1, k, 2, rec.gain);
                               SetTextMatrix(Grid1, k, 3, rec.format);
                               SetTextMatrix(Grid1, k, 4, rec.upper);
                               SetTextMatrix(Grid1, k, 5, rec.lower);
                           }
                       },
                   });
}

void TervoSettings::writeTemplate()
{
    // Always kRecords entries. Those without a row in the grid stay empty optionals, so Write can
    // tell them from a channel whose cells are blank.
    std::vector<std::optional<HardwareTemplate::HardwareTemplateRecord>> rows(HardwareTemplate::kRecords);
    const int last = std::min<int>(HardwareTemplate::kRecords, Grid1->rowCount() - 1);
    // The values follow the order of the record's fields: channel, offset, gain, format, upper and
    // lower alarm. Apart from the channel number the cells are saved as text, so an empty alarm
    // stays empty.
    for (int k = 1; k <= last; ++k)
        rows[std::size_t(k - 1)] = HardwareTemplate::HardwareTemplateRecord{vb::CInt(TextMatrix(Grid1, k, 0)), TextMatrix(Grid1, k, 1),
                                                                            TextMatrix(Grid1, k, 2),            TextMatrix(Grid1, k, 3),
                                                                            TextMatrix(Grid1, k, 4),            TextMatrix(Grid1, k, 5)};
    HardwareTemplate::Write(m_templateFile, rows);
}

// Writes over the current template without asking. The test for an empty name also covers a direct
// call, when the disabled button is not there to stop it.
void TervoSettings::Command6_Click()
{
    if (m_templateFile.isEmpty())
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command6_Click"), [&] { writeTemplate(); });
}

void TervoSettings::Command7_Click()
{
    QString path;
    // A failing dialog and a cancelled one end alike: the caption, the file name and the Save
    // button stay as they were.
    if (!ErrorTrap::Run(windowTitle(), QStringLiteral("Command7_Click"),
                        [&] { path = Dialogs::GetSaveFileName({QString(), m_lastDir, QString(), QString()}); }) ||
        path.isEmpty())
        return;
    setWindowTitle(getmsg(QStringLiteral("Tervo Hardware Settings - Template: "), 528) + path);
    Command6->setEnabled(true);
    // Taken over before the write, so after a failed write Save Template tries the same file
    // again.
    m_templateFile = path;
    // A failing write is reported under the caption just set.
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command7_Click"), [&] { writeTemplate(); });
}

void TervoSettings::Command8_Click()
{
    // The raw command has to go between SendMupe and SendRun. The text is read when its step runs,
    // and blanks around it are dropped.
    Steps steps{[this] { busy(true); }, [] { DataLink::EnablePort(); }, [] { board().SendMupe(); },
                [this] { board().executCommand(Text3->text().trimmed()); }, [] { board().SendRun(); }, [this] { busy(false); }};
    m_pointer.NormalOnError(steps);
    Talk talk(this);
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command8_Click"), steps);
}

bool TervoSettings::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, which is valid only for a key event.
    if (watched == Text1 && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Like the buttons, Esc waits while the board is being talked to.
        if (!m_talking)
            Command2_Click();
        // Esc is swallowed in both cases, so the cell editor does not act on it as well, even when
        // Cancel was held back.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
