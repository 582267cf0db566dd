/*
 * Edits one display parameter in a small dialog. Form_Load fills the boxes from
 * gDisplayParameters(ParameterIndex), so ParameterIndex has to be set before it runs. O.K. first
 * passes everything through refusedBox, then stores the fields and, on Tervo hardware with a
 * changed alarm or reset value, sends them to the board. Board work needs the data link stopped:
 * pauseLink sets m_linkPaused, resumeLink clears it, and the buttons consult that flag before they
 * resume the link or close. Calibration works on the board at once, independently of O.K.
 */
#include "properties.h"

#include "drivers/cadc12ncom.h"
#include "drivers/datalink.h"
#include "graph/graphdialogs.h"
#include "graph/numberformats.h"
#include "mainwindow/mainform.h"
#include "parameters/boardcalibration.h"
#include "parameters/tablecells.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/hooks.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/vbcolor.h"
#include "platform/windowplace.h"
#include "settings/formsupport.h"
#include "settings/formtranslation.h"
#include "settings/formulaparameters.h"
#include "settings/formwidgets.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/listinputbox.h"
#include "settings/parameters.h"
#include "settings/password.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cmath>

using FormLayout::Place;
using Steps = std::vector<ErrorTrap::Step>;

namespace {

// The decimals make each matched pattern give a different text, so a pattern can be recognised
// from its sample alone: "#0.0" gives 123456.1, "#0.00" gives 123456.12 and "#0" gives 123456.
constexpr double kSample = 123456.123456;

// The formats the box's sample is matched against, in the order they are tried.
const QStringList &matchedFormats()
{
    static const QStringList f{QStringLiteral("#0.0"), QStringLiteral("#0.00"), QStringLiteral("#0.000"), QStringLiteral("#0.0000"),
                               QStringLiteral("#0.00000"), QStringLiteral("#0"), QStringLiteral("0.00e+00")};
    return f;
}

// Raises the object-not-set error when there is no driver object, so callers get a reference and
// need no null test of their own. Call it inside an ErrorTrap step, where the error can be caught.
CAdc12nCom &board()
{
    if (!gAdc12nCom)
        vb::Raise(vb::ErrObjectNotSet);
    return *gAdc12nCom;
}

std::int16_t channelOf(int parameter) { return gParamChannel(parameter); }

// Counters follow directly after the analog channels, and the last one is included. With 8 analog
// channels and a last counter channel of 10, channels 9 and 10 are counters and 8 is not.
bool isCounterChannel(std::int16_t channel) { return gAnalogChannelCount < channel && channel <= gLastCounterChannel; }

// Positions and sizes are in twips. An index of -1 means a control that stands alone and gets no
// "index" property.
QLabel *label(QWidget *form, const QString &name, int index, const QString &text, int left, int top, int width)
{
    auto *l = new QLabel(text, form);
    l->setObjectName(name);
    if (index >= 0)
        l->setProperty("index", index);
    Place(l, left, top, width, 285);
    return l;
}

QLineEdit *box(QWidget *form, const QString &name, int index, int left, int top, int width)
{
    auto *t = new QLineEdit(form);
    t->setObjectName(name);
    if (index >= 0)
        t->setProperty("index", index);
    Place(t, left, top, width, 315);
    return t;
}

QPushButton *button(QWidget *form, const char *name, const QString &text, int left, int top, int width)
{
    auto *b = new QPushButton(text, form);
    b->setObjectName(QString::fromLatin1(name));
    Place(b, left, top, width, 375);
    return b;
}

} // namespace

// Builds the controls only; no parameter is read here, because ParameterIndex is set after
// construction. Rows are 420 twips apart from 120, so the wrapping row, number 4 from zero, starts
// at 1800.
Properties::Properties(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Properties"));
    setWindowTitle(QStringLiteral("Parameter Properties"));
    // Fixed size, no minimise, maximise or close box: O.K. and Cancel are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);

    constexpr int kLeft = 120, kLabelWidth = 2280, kBoxLeft = 2520, kBoxWidth = 2520, kRow = 420, kTop = 120;
    const char *captions[] = {"Parameter name", "Parameter units", "Minimum value", "Maximum value", "Wrapping",
                              "Curve color",    "Number format",   "Lower alarm",   "Upper alarm"};
    for (int i = 0; i < 9; ++i)
        Label1[std::size_t(i)] = label(this, QStringLiteral("Label1"), i, QString::fromLatin1(captions[i]), kLeft, kTop + i * kRow, kLabelWidth);
    // Rows 1-4 and 6-9 hold Text1(0..7); row 5 the wrapping buttons.
    for (int i = 0; i < 8; ++i) {
        // Boxes skip the wrapping row: Text1[3] sits in row 3 but Text1[4] in row 5. From index 4
        // on, a box therefore belongs to the label one higher, Text1[6] to Label1[7]. Form_Load
        // and refusedBox rely on this shift.
        const int row = i < 4 ? i : i + 1;
        Text1[std::size_t(i)] = box(this, QStringLiteral("Text1"), i, kBoxLeft, kTop + row * kRow, kBoxWidth);
    }
    for (int i = 0; i < 2; ++i) {
        optWrapping[std::size_t(i)] = new QRadioButton(i == 0 ? QStringLiteral("On") : QStringLiteral("Off"), this);
        optWrapping[std::size_t(i)]->setObjectName(QStringLiteral("optWrapping"));
        optWrapping[std::size_t(i)]->setProperty("index", i);
        Place(optWrapping[std::size_t(i)], kBoxLeft + i * 1260, kTop + 4 * kRow, 1200, 285);
    }
    // Row 10: the count of readings with its up-down control, then "Readings".
    Label3 = label(this, QStringLiteral("Label3"), -1, QStringLiteral("Average Value over"), kLeft, kTop + 9 * kRow, kLabelWidth);
    Text2 = box(this, QStringLiteral("Text2"), -1, kBoxLeft, kTop + 9 * kRow, 600);
    UpDown1 = new QScrollBar(Qt::Vertical, this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    // Negative counts, so that the upper arrow counts up.
    UpDown1->setRange(-BoardCalibration::kMostReadings, -BoardCalibration::kFewestReadings);
    Place(UpDown1, kBoxLeft + 600, kTop + 9 * kRow, 255, 315);
    Label2 = label(this, QStringLiteral("Label2"), -1, QStringLiteral("Readings"), kBoxLeft + 960, kTop + 9 * kRow, kBoxWidth - 960);

    Label1[9] = label(this, QStringLiteral("Label1"), 9, QStringLiteral("Reset Value"), kLeft, kTop + 10 * kRow, kLabelWidth);
    Text3 = box(this, QStringLiteral("Text3"), -1, kBoxLeft, kTop + 10 * kRow, kBoxWidth);
    Command3 = button(this, "Command3", QStringLiteral("Calibrate"), kBoxLeft, kTop + 11 * kRow, kBoxWidth);

    const int buttonsTop = kTop + 12 * kRow + 120;
    Command1 = button(this, "Command1", QStringLiteral("O.K."), kLeft, buttonsTop, 2280);
    Command2 = button(this, "Command2", QStringLiteral("Cancel"), kBoxLeft, buttonsTop, kBoxWidth);
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    // With the constants above, the width is 2520 + 2520 + 120 = 5160 twips and the height 5280 +
    // 375 + 120 = 5775. A new row has to move buttonsTop too, or the buttons overlap it.
    setFixedSize(Twips::ToPx(kBoxLeft + kBoxWidth + 120), Twips::ToPx(buttonsTop + 375 + 120));

    // The reset value and Calibrate start disabled; Form_Load enables them only on Tervo hardware
    // and only for a fitting channel.
    Label1[9]->setEnabled(false);
    Text3->setEnabled(false);
    Command3->setEnabled(false);

    // A line edit has no click signal, so the color and format boxes get their clicks through
    // eventFilter.
    for (int i : {4, 5})
        Text1[std::size_t(i)]->installEventFilter(this);
    // textChanged also fires when the program fills a box, so m_loading keeps Form_Load from
    // counting as an edit. The flag decides later whether O.K. talks to the board at all.
    for (int i : {6, 7})
        connect(Text1[std::size_t(i)], &QLineEdit::textChanged, this, [this] {
            if (!m_loading)
                m_alarmsChanged = true;
        });
    // Kept apart from the alarm flag because a reset overwrites the running count, which a mere
    // alarm edit must not do.
    connect(Text3, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            m_resetChanged = true;
    });
    // The bar holds the count negated: moving it to -4 writes "4". The comparison leaves the text
    // alone when it already has that value.
    connect(UpDown1, &QScrollBar::valueChanged, this, [this](int v) {
        if (vb::Val(Text2->text()) != -v)
            Text2->setText(QString::number(-v));
    });
    // The bar follows the typed text while it is in range; otherwise it stays where it was. The
    // blocker stops the echo: typing 2.5 sets the bar to -2, and without it the bar's handler
    // would replace the text with "2".
    connect(Text2, &QLineEdit::textChanged, this, [this](const QString &t) {
        const double v = vb::Val(t);
        if (v >= BoardCalibration::kFewestReadings && v <= BoardCalibration::kMostReadings) {
            const QSignalBlocker quiet(UpDown1);
            UpDown1->setValue(-int(v));
        }
    });
    Help::InstallF1(this, 1500);
    connect(Command1, &QPushButton::clicked, this, &Properties::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Properties::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Properties::Command3_Click);
}

// Takes back the busy pointer should the dialog be destroyed while it is on.
Properties::~Properties() { busy(false); }

void Properties::busy(bool on) { m_pointer.Set(on); }

// The format box shows this sample, not the pattern itself. Command1_Click finds the pattern again
// by comparing samples, so both sides have to be made here.
QString Properties::sample(const QString &format) const { return vb::Format(kSample, format); }

void Properties::Form_Load()
{
    // Stays set through all the steps below, so that filling the alarm and reset boxes does not
    // mark them as changed.
    m_loading = true;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"),
                   {
                       [&] { WindowPlace::CentreOnScreen(this); },
                       [&] {
                           // The alarm rows belong to live mode: labels 7 and 8 go with boxes 6
                           // and 7.
                           for (int i : {7, 8})
                               Label1[std::size_t(i)]->setVisible(gLiveMode);
                           for (int i : {6, 7})
                               Text1[std::size_t(i)]->setVisible(gLiveMode);
                       },
                       [&] {
                           const ParameterDefinition &p = gDisplayParameters(ParameterIndex);
                           Text1[0]->setText(p.name);
                           Text1[1]->setText(p.units);
                           Text1[2]->setText(vb::CStr(p.min));
                           Text1[3]->setText(vb::CStr(p.max));
                           Text1[4]->setText(QString::number(p.color));
                           // The handler on Text2 is not held back by m_loading, so this also
                           // moves UpDown1 to the matching position.
                           Text2->setText(vb::CStr(gSmoothValue(ParameterIndex)));
                           Text1[5]->setText(sample(p.format));
                       },
                       [&] {
                           if (!gLiveMode)
                               return;
                           const ParameterDefinition &p = gDisplayParameters(ParameterIndex);
                           Text1[6]->setText(ParameterTable::ShownAlarm(p.loweralarm));
                           Text1[7]->setText(ParameterTable::ShownAlarm(p.upperalarm));
                       },
                       [&] {
                           const bool on = gDisplayParameters(ParameterIndex).Wrapping;
                           optWrapping[0]->setChecked(on);
                           optWrapping[1]->setChecked(!on);
                       },
                       [&] {
                           // Calibrate is not touched on this path and keeps the disabled state
                           // given by the constructor.
                           if (!gIsTervoHardware) {
                               Label1[9]->setEnabled(false);
                               Text3->setEnabled(false);
                               return;
                           }
                           const std::int16_t channel = channelOf(ParameterIndex);
                           // A counter shows its present value as the starting point. Only a later
                           // edit of that text asks for a reset.
                           if (isCounterChannel(channel)) {
                               Label1[9]->setEnabled(true);
                               Text3->setEnabled(true);
                               Text3->setText(vb::Format(gValues(ParameterIndex), gDisplayParameters(ParameterIndex).format));
                           }
                           // Calibration is for analog channels, the reset value for counters. As
                           // a counter channel lies above gAnalogChannelCount, the two are not
                           // enabled together for one channel.
                           Command3->setEnabled(channel <= gAnalogChannelCount);
                       },
                   });
    m_alarmsChanged = false;
    m_resetChanged = false;
    m_loading = false;
    if (gForeignMesg)
        gForeignMesg->LoadFormData(this);
}

// Any mouse button released over the two boxes opens their chooser. The event is then passed on,
// so the boxes can still be typed in.
bool Properties::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Text1[4])
            Text1_Click(4);
        else if (watched == Text1[5])
            Text1_Click(5);
    }
    return QDialog::eventFilter(watched, event);
}

// Offers a chooser for the color box (4) or the format box (5) and changes only the text. The
// parameter itself changes with O.K., and leaving the chooser without a choice keeps the old text.
void Properties::Text1_Click(int index)
{
    if (index == 4) {
        ErrorTrap::Run(windowTitle(), QStringLiteral("Text1_Click"), [&] {
            // Val reads text that is no number as 0, so the chooser then opens on black instead of
            // failing.
            const std::int32_t c = vb::CLng(vb::Val(Text1[4]->text()));
            const QColor initial = VbColor::ToQColor(c);
            const auto chosen = Dialogs::ChooseColor(initial, getmsg(QStringLiteral("Select a color for "), 183) + Text1[0]->text());
            if (!chosen)
                return;
            // Red is the lowest byte, then green, then blue: red 255, green 128, blue 0 gives 255
            // + 128 * 256 = 33023. Swapping the bytes would store another color.
            const std::int32_t number = chosen->red() | (chosen->green() << 8) | (chosen->blue() << 16);
            // Black reads as "nothing chosen".
            if (number != 0)
                Text1[4]->setText(QString::number(number));
        });
    } else if (index == 5) {
        ErrorTrap::Run(windowTitle(), QStringLiteral("Text1_Click"), [&] {
            ListInputBox list(this);
            list.setWindowTitle(getmsg(QStringLiteral("Number Format"), 173));
            list.Label1->setText(getmsg(QStringLiteral("Select Number Format"), 174));
            list.ShowNameBox(false);
            list.List1->clear();
            list.List1->addItems(Graph::NumberFormatSamples());
            Dialogs::ShowModal(list);
            // A negative index means nothing was picked. The pattern is turned into the dialog's
            // own sample, since that is the text O.K. compares with.
            if (list.TheListIndex >= 0)
                Text1[5]->setText(sample(Graph::NumberFormatPattern(list.TheListIndex)));
        });
    }
}

// The board's serial port handed to the driver, the data link stopped.
void Properties::pauseLink()
{
    // Set before the link is touched, so that an error in one of the following calls still leaves
    // the link marked for resuming.
    m_linkPaused = true;
    DataLink::SetWatchdogEnabled(false);
    DataLink::CloseDataCom();
    DataLink::EnablePort();
}

// Clears m_linkPaused only as its last step. If the run ends early the flag stays set, and O.K.
// then keeps the dialog open while Cancel tries again.
void Properties::resumeLink(const QString &procedure, bool runEvents)
{
    Steps steps;
    DialogSupport::AppendLinkResume(steps, runEvents);
    steps.push_back([this] { m_linkPaused = false; });
    ErrorTrap::Run(windowTitle(), procedure, steps);
}

// Returns true when something was refused, after telling the user. Command1_Click relies on it for
// its conversions: minimum, maximum and color are known to be numeric when they are stored.
bool Properties::refusedBox()
{
    // Every box is checked before anything is stored; the first refused is named with what it
    // holds and what it must be, and the cursor goes back to it.
    const auto refuse = [this](QLineEdit *box, QLabel *label, const QString &mustBe) {
        FormSupport::RefuseBox(box, label->text(), mustBe, QString(), Dialogs::vbOKOnly | Dialogs::vbExclamation, windowTitle());
        return true;
    };
    const QString number = getmsg(QStringLiteral("it must be a number, with a point before any decimals (such as -12.5)."), 25301);
    if (!vb::IsNumeric(Text1[2]->text()))
        return refuse(Text1[2], Label1[2], number);
    if (!vb::IsNumeric(Text1[3]->text()))
        return refuse(Text1[3], Label1[3], number);
    // Runs only after both texts proved numeric, as CDbl needs. Equal limits are refused as well:
    // 0 and 0 fails, -5 and 10 passes.
    if (!(vb::CDbl(Text1[3]->text()) > vb::CDbl(Text1[2]->text()))) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Minimum scale must be less than maximum scale"), 180), Dialogs::vbOKOnly | Dialogs::vbCritical);
        return true;
    }
    // Text that is no number becomes -1 and so fails the range test below together with real
    // negatives. Fractions such as 12.5 fail the floor comparison; 16777215 is the highest value
    // accepted.
    const double color = vb::IsNumeric(Text1[4]->text()) ? vb::CDbl(Text1[4]->text()) : -1;
    if (color < 0 || color > 0xFFFFFF || color != std::floor(color))
        return refuse(Text1[4], Label1[5],
                      getmsg(QStringLiteral("it must be a color number from 0 to 16777215; a click in the box offers the colors."), 25302));
    if (gLiveMode) {
        // No limit is an empty box or the word for none.
        for (int k : {6, 7}) {
            // StoredAlarm turns the accepted ways of saying "no alarm" into "None"; any other text
            // that is not a number is refused.
            const QString t = Text1[std::size_t(k)]->text();
            if (!vb::IsNumeric(t) && ParameterTable::StoredAlarm(t.trimmed()) != QLatin1String("None"))
                return refuse(Text1[std::size_t(k)], Label1[std::size_t(k + 1)],
                              getmsg(QStringLiteral("it must be a number, or the box left empty for no alarm."), 25303));
        }
    }
    // Rounds before testing, exactly as Command1_Click does before storing, so the value tested is
    // the value kept. Halves go to the even number: 0.5 becomes 0 and is refused, 1.5 becomes 2,
    // and 10.5 becomes 10 and passes. Text without a number counts as 0 and is refused.
    const double readings = vb::RoundHalfEven(vb::Val(Text2->text()));
    if (readings < BoardCalibration::kFewestReadings || readings > BoardCalibration::kMostReadings)
        return refuse(Text2, Label3, getmsg(QStringLiteral("it must be a number of readings from 1 to 10."), 25304));
    return false;
}

// Stores the boxes step by step, then appends the board steps if they are needed. The dialog
// closes only when the last step was reached and the link is running again; otherwise it stays
// open.
void Properties::Command1_Click()
{
    if (refusedBox())
        return;
    const double readings = vb::RoundHalfEven(vb::Val(Text2->text()));
    const int i = ParameterIndex;
    // A new name, color or scale alone does not interrupt the data link; only an edited alarm or
    // reset value does, and only with Tervo hardware.
    const bool toBoard = gIsTervoHardware && (m_alarmsChanged || m_resetChanged);
    const bool resetCounter = m_resetChanged;
    std::int16_t channel = 0;
    Steps steps{
        [&] {
            // The former name is read before it is overwritten, because FollowRenames is given the
            // parameter's index together with that old name.
            const QString old = gDisplayParameters(i).name;
            gDisplayParameters(i).name = Text1[0]->text();
            Formula::FollowRenames({{i, old}});
        },
        [&] { gDisplayParameters(i).units = Text1[1]->text(); },
        [&] { gDisplayParameters(i).min = vb::CDbl(Text1[2]->text()); },
        [&] { gDisplayParameters(i).max = vb::CDbl(Text1[3]->text()); },
        [&] { gDisplayParameters(i).color = vb::CLng(Text1[4]->text()); },
        [&] { gDisplayParameters(i).Wrapping = optWrapping[0]->isChecked(); },
        [&] { gSmoothValue(i) = std::int16_t(readings); },
        [&] {
            // A format outside the list survives: nothing matches its sample.
            for (const QString &f : matchedFormats())
                if (sample(f) == Text1[5]->text()) {
                    // Stores the pattern, not the text shown: 123456.12 in the box becomes
                    // "#0.00".
                    gDisplayParameters(i).format = f;
                    break;
                }
        },
        [&] {
            // Outside live mode the alarm boxes are hidden and were not filled by Form_Load, so
            // storing them would replace the existing alarms with "None".
            if (!gLiveMode)
                return;
            // Whatever is not numeric is stored as "None", the one word for no limit, also when
            // the box was left empty.
            const auto alarm = [](const QString &t) { return vb::IsNumeric(t) ? t : QStringLiteral("None"); };
            gDisplayParameters(i).loweralarm = alarm(Text1[6]->text());
            gDisplayParameters(i).upperalarm = alarm(Text1[7]->text());
        },
        // Whoever opened the dialog, every window showing the parameter shows what was stored.
        [&] { GraphWindows::ParameterTextsChanged(i); },
    };
    if (toBoard) {
        const auto setAlarm = [](const QString &t, bool &set) {
            set = vb::IsNumeric(t);
            return set ? vb::Val(t) : 0.0;
        };
        // These steps follow the storing ones because they read the alarms back from
        // gDisplayParameters. The link is paused before the first board call, and SaveDataToBoard
        // comes last so that it covers the alarms and the reset.
        steps.insert(steps.end(), {
                                      [&] { busy(true); },
                                      [&] { pauseLink(); },
                                      [&] { channel = channelOf(i); },
                                      [&] {
                                          bool set = false;
                                          const double v = setAlarm(gDisplayParameters(i).loweralarm, set);
                                          board().SetLowerAlarm(channel, set, v);
                                      },
                                      [&] {
                                          bool set = false;
                                          const double v = setAlarm(gDisplayParameters(i).upperalarm, set);
                                          board().SetUpperAlarm(channel, set, v);
                                      },
                                      [&] {
                                          // Only a typed start value resets the counter; an alarm change alone does not.
                                          if (resetCounter && isCounterChannel(channel))
                                              board().ResetCounter(channel, vb::CInt(vb::Val(Text3->text())));
                                      },
                                      [&] { board().SaveDataToBoard(); },
                                  });
    }
    // Becomes true only in the very last step, so it tells a complete run from one that was ended
    // in an error box.
    bool done = false;
    steps.push_back([&] { done = true; });
    m_pointer.NormalOnError(steps);
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"), steps);
    // Cancel in an error box leaves the link paused; the dialog's Cancel resumes it.
    if (done && m_linkPaused)
        resumeLink(QStringLiteral("Command1_Click"), true);
    busy(false);
    // Tests the flag again because resumeLink may itself have ended early.
    if (done && !m_linkPaused)
        QDialog::done(QDialog::Accepted);
}

// Closes without storing the boxes, even when resuming the link did not succeed.
void Properties::Command2_Click()
{
    // Only a link this dialog paused is resumed: opening the port of a polled link would close it.
    if (m_linkPaused)
        resumeLink(QStringLiteral("Command2_Click"), false);
    busy(false);
    QDialog::done(QDialog::Rejected);
}

// Esc arrives here and takes the same way as the Cancel button, so a paused link is resumed then
// too. Command2_Click ends in done(), not reject(), so this does not call itself.
void Properties::reject() { Command2_Click(); }

// Measures the channel at two reference values, fits a line through the points and, if the user
// agrees, sends gain and offset to the board. The steps run in sequence and share the locals
// declared here; the dialog stays open afterwards.
void Properties::Command3_Click()
{
    // Asked before the link is paused, so a refusal leaves everything running.
    if (!Password::AskAccessWord(this))
        return;
    const QString caption = windowTitle();
    std::int16_t channel = 0;
    // Empty optionals and empty texts are treated alike below: both end the calibration.
    std::optional<QString> first, second;
    double ref1 = 0, ref2 = 0, reading1 = 0, reading2 = 0;
    // Once set, each later step returns at once. That is how an abandoned calibration gets through
    // the rest of the list.
    bool stop = false;
    const auto reading = [](double value) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Reading is "), 511) + vb::CStr(value), Dialogs::vbOKOnly | Dialogs::vbInformation);
    };
    Steps steps{
        [&] {
            busy(true);
            channel = channelOf(ParameterIndex);
        },
        [&] {
            // The pointer goes back to normal here because the next step waits for the user.
            pauseLink();
            busy(false);
        },
        [&] {
            first = Dialogs::InputBox(getmsg(QStringLiteral("Enter the first reference value"), 509),
                                      getmsg(QStringLiteral("Calibration - First Reference"), 547), QStringLiteral("0"));
        },
        [&] {
            board().StartCalibrateChannel(channel);
            busy(true);
        },
        [&] {
            // The channel's measurement has already been started when the answer is examined, so
            // giving up here calls SendRun before the remaining steps are skipped.
            if (first.value_or(QString()).isEmpty()) {
                stop = true;
                busy(false);
                board().SendRun();
            }
        },
        [&] {
            if (stop)
                return;
            // Dereferencing is allowed because an empty answer has set stop in the step before.
            // Val turns an answer that is no number into 0.
            ref1 = vb::Val(*first);
            reading1 = board().EndCalibrateChannel();
        },
        [&] {
            if (stop)
                return;
            busy(false);
            reading(reading1);
        },
        [&] {
            if (stop)
                return;
            second = Dialogs::InputBox(getmsg(QStringLiteral("Enter the second reference value"), 512),
                                       getmsg(QStringLiteral("Calibration - Second Reference"), 548), QStringLiteral("1"));
        },
        [&] {
            if (stop)
                return;
            board().StartCalibrateChannel(channel);
            busy(true);
        },
        [&] {
            // Acts only when the second answer is empty. The measurement started just before is
            // ended and its reading dropped.
            if (stop || !second.value_or(QString()).isEmpty())
                return;
            stop = true;
            busy(false);
            board().EndCalibrateChannel();
        },
        [&] {
            if (stop)
                return;
            ref2 = vb::Val(*second);
            reading2 = board().EndCalibrateChannel();
        },
        [&] {
            if (stop)
                return;
            busy(false);
            reading(reading2);
        },
        [&] {
            if (stop)
                return;
            // No line comes back when the two points give no usable gain; nothing is then sent to
            // the board.
            const auto line = BoardCalibration::TwoPoint(ref1, reading1, ref2, reading2);
            stop = true;
            if (!line) {
                // A gain of 0 would switch the channel off on the board.
                Dialogs::MsgBox(getmsg(QStringLiteral("Division by zero"), 70), Dialogs::vbOKOnly | Dialogs::vbCritical, caption);
                return;
            }
            const QString question = getmsg(QStringLiteral("Gain = "), 549) + vb::CStr(line->gain) + getmsg(QStringLiteral(" and offset = "), 550) +
                                     vb::CStr(line->offset) + getmsg(QStringLiteral(" , do you wish to accept these values?"), 551);
            // Any answer but Yes leaves without sending the new gain and offset.
            if (Dialogs::MsgBox(question, Dialogs::vbYesNo | Dialogs::vbQuestion) != Dialogs::vbYes)
                return;
            busy(true);
            // Both values are set before SaveDataToBoard, so that the saved calibration holds the
            // matching pair.
            board().SetOffset(channel, line->offset);
            board().SetGain(channel, line->gain);
            board().SaveDataToBoard();
        },
    };
    m_pointer.NormalOnError(steps);
    ErrorTrap::Run(caption, QStringLiteral("Command3_Click"), steps);
    // Every way out gives the link back, also an early end and Cancel in an error box.
    if (m_linkPaused)
        resumeLink(QStringLiteral("Command3_Click"), false);
    // Also ends the busy pointer switched on for the final write, which no step turns off.
    busy(false);
}

// A modal dialog lives on the stack until it is closed. Otherwise it is created on the heap and
// deletes itself on closing, so no pointer to it is kept. In both cases the index is set before
// Form_Load, which reads it.
void Properties::Show(int parameter, bool modal)
{
    if (modal) {
        Properties dialog;
        dialog.ParameterIndex = parameter;
        dialog.Form_Load();
        Dialogs::ShowModal(dialog);
        return;
    }
    auto *dialog = new Properties;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->ParameterIndex = parameter;
    dialog->Form_Load();
    dialog->show();
}

// Starts from a copy of the hooks installed so far and changes one member, so hooks set earlier by
// others survive the new Install.
void Properties::InstallHooks()
{
    // Only our member: the print preview's owner installs its own.
    GraphDialogs::Hooks hooks = HookPoint::Installed<GraphDialogs::Hooks>();
    hooks.showProperties = &Properties::Show;
    GraphDialogs::Install(std::move(hooks));
}
