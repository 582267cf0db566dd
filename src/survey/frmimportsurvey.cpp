/*
 * Lets the user match columns of the open data file to the seven inputs of the live survey, then
 * starts that survey. The constructor builds the widgets and runs Form_Load, which shows the
 * fields already stored in gSurveyField and then matches the table's column names to slots. The
 * label texts in lblSurveyData hold the choice while the window is open; cmdOK_Click copies them
 * to gSurveyField with the interval. The speed filter goes to gSpeedFilter at the click instead.
 * The reload callback runs once CTCALC::StartLiveSurvey has succeeded.
 */
#include "frmimportsurvey.h"

#include "ctcalc.h"
#include "datafile/dbase.h"
#include "frontend.h"
#include "liverecording.h"
#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "settings/translation.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

const QString kImportSurveyForm = QStringLiteral("frmImportSurvey");
const QColor kBlue(0x00, 0x00, 0xC0);

// Positions are given in twips and converted one by one, so a width is rounded apart from its left
// edge, and neighbouring edges can differ by a pixel.
QRect Tw(int left, int top, int width, int height)
{
    return {Twips::ToPx(left), Twips::ToPx(top), Twips::ToPx(width), Twips::ToPx(height)};
}

} // namespace

frmImportSurvey::frmImportSurvey(QWidget *parent, std::function<void()> startReload)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_startReload(std::move(startReload))
{
    setObjectName(kImportSurveyForm);
    Help::InstallF1(this, 1450);
    setWindowTitle(QStringLiteral("Match Fields for Live Survey Data"));
    ColourScheme::SetColour(this, QPalette::Window, Qt::white);
    ColourScheme::SetColour(this, QPalette::WindowText, kBlue);
    ColourScheme::SetColour(this, QPalette::ButtonText, kBlue);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    setFont(font);

    Frame2 = new QGroupBox(QStringLiteral("Use Data When Speed is "), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(Tw(120, 60, 6240, 1455));
    const char *speeds[] = {"Running In ( > 0)", "Pulling Out ( < 0 )", "All"};
    for (int i = 0; i < 3; ++i) {
        auto *o = new QRadioButton(QString::fromLatin1(speeds[i]), Frame2);
        o->setObjectName(QStringLiteral("optSpeed"));
        o->setProperty("index", i);
        o->setGeometry(Tw(120, 300 + i * 360, 2880, 300));
        // The index stored by optSpeed_Click is the button's place in speeds, so the order of the
        // texts has to follow the values of the speed filter.
        connect(o, &QRadioButton::clicked, this, [this, i] { optSpeed_Click(i); });
        optSpeed << o;
    }
    Label1 = new QLabel(QStringLiteral("Calculation Interval"), Frame2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Tw(3120, 300, 3000, 285));
    Text1 = new QLineEdit(QStringLiteral("10"), Frame2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(Tw(3120, 660, 975, 315));
    Label2 = new QLabel(QStringLiteral("units of depth"), Frame2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Tw(4200, 675, 1950, 285));

    for (int i = 0; i < 2; ++i) {
        auto *l = new QLabel(i == 0 ? QStringLiteral("Available fields") : QStringLiteral("Assign to"), this);
        l->setObjectName(QStringLiteral("Label5"));
        l->setProperty("index", i);
        l->setGeometry(i == 0 ? Tw(120, 1620, 2535, 285) : Tw(3480, 1620, 2880, 285));
        Label5 << l;
    }
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(Tw(120, 1920, 2535, 4530));

    // The order here fixes the slot numbers: label i holds the field kept in gSurveyField[i + 1],
    // and the table of names in Form_Load refers to the same numbers. Moving an entry means
    // changing both.
    const char *slotNames[] = {"Speed", "Date", "Time", "Depth", "Inclination (Deviation)", "Azimuth", "RPM"};
    for (int i = 0; i < 7; ++i) {
        // Slots are 645 twips apart and 615 high, which leaves a gap of 30. The last one starts at
        // 1920 + 6 * 645 = 5790 and ends at 6405, just above the buttons at 6600.
        const int top = 1920 + i * 645;
        auto *f = new QGroupBox(QString::fromLatin1(slotNames[i]), this);
        f->setObjectName(QStringLiteral("Frame1"));
        f->setProperty("index", i);
        f->setGeometry(Tw(3480, top, 2880, 615));
        auto *l = new QLabel(f);
        l->setObjectName(QStringLiteral("lblSurveyData"));
        l->setProperty("index", i);
        l->setGeometry(Tw(120, 270, 2640, 285));
        auto *b = new QPushButton(QStringLiteral(">"), this);
        b->setObjectName(QStringLiteral("cmdAssign"));
        b->setProperty("index", i);
        b->setToolTip(QStringLiteral("Copy feild"));
        b->setGeometry(Tw(2805, top + 180, 555, 375));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in Text1
        // would then click one of them. The three lower buttons are set the same way.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { cmdAssign_Click(i); });
        Frame1 << f;
        lblSurveyData << l;
        cmdAssign << b;
    }
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Tw(120, 6600, 1455, 495));
    Command1 = new QPushButton(QStringLiteral("STOP"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Tw(2512, 6600, 1455, 495));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(Tw(4905, 6600, 1455, 495));
    for (QPushButton *b : {cmdOK, Command1, cmdCancel})
        b->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    setFixedSize(Twips::ToPx(6480), Twips::ToPx(7500));
    // Loading comes last because its steps fill the labels, the list and the radio buttons made
    // above. A constructor can't return the result, so InstallCommand reads it from mLoadCancelled
    // before showing the window.
    mLoadCancelled = !Form_Load();
}

// The loading is a list of separate steps handed to ErrorTrap::RunTitled, whose result is
// returned. Their order matters: stored names go in first, so a column recognised in the open
// table replaces the stored one, while a slot without a match keeps it.
bool frmImportSurvey::Form_Load()
{
    return ErrorTrap::RunTitled(Dialogs::appTitle(), {
        [this] { WindowPlace::CentreOnScreen(this); },
        [this] { TranslateForm(this); },
        [this] {
            // gSurveyField is used from 1 and the labels from 0, hence k - 1. An empty name leaves
            // the label blank, which cmdOK_Click counts as a missing field.
            for (int k = 1; k <= 7; ++k)
                if (!gSurveyField[k].name.isEmpty())
                    lblSurveyData[k - 1]->setText(gSurveyField[k].name);
        },
        [this] {
            List1->clear();
            const dbase::LogTable *table = dbase::State().m_MainRecSet.get();
            if (!table || !table->isOpen())
                vb::Raise(vb::ErrObjectNotSet,
                          getmsg(QStringLiteral("No data file is open: start recording or playback first."), 22006));
            List1->addItems(table->columnNames());
        },
        [this] {
            // Checking a button in code doesn't emit clicked, so optSpeed_Click isn't run and the
            // filter has to be set here as well. Without that line the window would show "All"
            // while the old filter stayed in force.
            optSpeed[2]->setChecked(true);
            gSpeedFilter = SpeedAll;
        },
        [this] {
            // Names are compared in the user's language, as whole texts. Slot 4 accepts two names;
            // if the table has Deviation and, further on, Inclination, the later column overwrites
            // the earlier and Inclination stays.
            const struct {
                int message;
                const char *english;
                int slot;
            } names[] = {{599, "Speed", 0},       {600, "Date", 1},      {601, "Time", 2},    {585, "Depth", 3},
                         {586, "Inclination", 4}, {602, "Deviation", 4}, {587, "Azimuth", 5}, {603, "RPM", 6}};
            for (int e = 0; e < List1->count(); ++e) {
                // Moving the current row also selects it, so the last column is left selected and
                // a ">" button works without a click in the list.
                List1->setCurrentRow(e);
                const QString text = List1->item(e)->text();
                for (const auto &n : names)
                    if (text == getmsg(QString::fromLatin1(n.english), n.message))
                        lblSurveyData[n.slot]->setText(text);
            }
        },
    });
}

// Puts the selected field into slot index, replacing what stood there; the replaced field is then
// free for another slot. Two slots can't be swapped directly: one of them first has to take a
// third field.
void frmImportSurvey::cmdAssign_Click(int index)
{
    const QListWidgetItem *selected = List1->currentItem();
    if (!selected || !selected->isSelected())
        return;
    const QString text = selected->text();
    for (int i = 0; i < lblSurveyData.size(); ++i) {
        if (lblSurveyData[i]->text() != text)
            continue;
        // A field stands in one box only: said, and where it stands, unless it is this box.
        if (i != index)
            Dialogs::MsgBox(getmsg(QStringLiteral("The field %1 is already assigned to %2, and a field can be assigned to one box "
                                                  "only. To assign it here, first assign another field to %2."),
                                   32620)
                                .arg(text, Frame1[i]->title()),
                            Dialogs::vbInformation);
        return;
    }
    lblSurveyData[index]->setText(text);
}

void frmImportSurvey::optSpeed_Click(int index) { gSpeedFilter = std::int16_t(index); }

void frmImportSurvey::cmdOK_Click()
{
    // Every slot needs a field: the box names the slots still empty, as their frames name them.
    QStringList missing;
    for (int i = 0; i < lblSurveyData.size(); ++i)
        if (lblSurveyData[i]->text().isEmpty())
            missing << Frame1[i]->title();
    if (!missing.isEmpty()) {
        Dialogs::MsgBox(getmsg(QStringLiteral("No parameters to import"), 607) + QStringLiteral("\n\n") +
                            getmsg(QStringLiteral("No field is assigned to: %1. Select a field in the list and press \">\" beside "
                                                  "each of them."),
                                   30772)
                                .arg(missing.join(QStringLiteral(", "))),
                        Dialogs::vbInformation);
        return;
    }
    // Rounding comes before the range check, so 32767.4 passes as 32767 while 32767.5 becomes
    // 32768 and is refused. The check also keeps the later cast to an integer within range.
    const double interval = vb::RoundHalfEven(vb::Val(Text1->text()));
    if (interval < std::numeric_limits<std::int16_t>::min() || interval > std::numeric_limits<std::int16_t>::max()) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The calculation interval must lie between -32768 and 32767."), 22008),
                        Dialogs::vbExclamation);
        return;
    }
    // The names and the interval are stored before StartLiveSurvey is called. If it returns false
    // they stay stored and the window stays open, so the user can change the choice and press OK
    // again.
    for (int k = 1; k <= 7; ++k)
        gSurveyField[k].name = lblSurveyData[k - 1]->text();
    CTCALC::gCalcInterval = std::int32_t(interval);
    // The survey is on, and reloaded, only once its table is made in the open file.
    if (!CTCALC::StartLiveSurvey())
        return;
    // The callback may be empty, and calling an empty std::function would throw.
    if (m_startReload)
        m_startReload();
    close();
}

// Ends the live survey by clearing its flag and closes the window; the field names and the
// interval are left as they were.
void frmImportSurvey::Command1_Click()
{
    gLiveSurveyOn = false;
    close();
}

void frmImportSurvey::cmdCancel_Click() { close(); }

void frmImportSurvey::InstallCommand(MainForm &form)
{
    form.setCommand(WindowCommand::ImportSurvey, [&form] {
        // The callback holds form by reference, so form must outlive the dialog. The dialog is its
        // child, and Qt deletes it with form at the latest.
        auto *dialog = new frmImportSurvey(&form, [&form] { form.Timer6->setEnabled(true); });
        // Cancel in the loading's error box ends the command; Retry opens the window as far as
        // the loading got.
        if (dialog->mLoadCancelled) {
            // Deleted by hand because the window was never shown and the delete-on-close attribute
            // is not set yet.
            delete dialog;
            return;
        }
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
}
