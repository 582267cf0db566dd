/*
 * Samples a raw reading for each of two references, pairs it with the real value typed beside it
 * and turns the two pairs into a gain and offset. Command1_Click starts one of two samplers,
 * chosen by the protocol; its finished signal leads to samplingEnded, which stores the shown mean
 * and calls Calibrate once readings came. Calibrate needs both references done since the parameter
 * was chosen, and writes to gDisplayParameters. Closing the dialog copies those figures on to
 * gParameters. m_sampledIndex ties a running sampling to its row and is -1 when none runs.
 */
#include "calibrateform.h"

#include "feedsampler.h"
#include "serialsampler.h"

#include "mainwindow/mainform.h"
#include "mainwindow/windowcommands.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "settings/formsupport.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"
#include "settings/translation.h"
#include "drivers/datalink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace {

const QString kCalibrateCaption = QStringLiteral("Parameter Calibration");

QLabel *named(QLabel *l, const QString &name)
{
    l->setObjectName(name);
    return l;
}

// An element of a control array: the array's name and its index.
template <class W> W *element(W *w, const QString &name, int index)
{
    w->setObjectName(name);
    // The index is kept as a property because the elements of one array share a single object name
    // and could not be told apart by it.
    w->setProperty("index", index);
    return w;
}

} // namespace

CalibrateForm::CalibrateForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CalibrateForm"));
    setWindowTitle(kCalibrateCaption);
    // Both samplers are children of the dialog and are deleted with it. FeedSampler's destructor
    // gives the input back if it is still sampling then.
    m_sampler = new SerialSampler(kCalibrateCaption, this);
    m_feed = new FeedSampler(this);

    Label1 = named(new QLabel(QStringLiteral("Select parameter"), this), QStringLiteral("Label1"));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(20);
    Label3 = named(new QLabel(QStringLiteral("Real Value"), this), QStringLiteral("Label3"));
    Label4 = named(new QLabel(QStringLiteral("Hardware Reading"), this), QStringLiteral("Label4"));
    const QString refNames[2] = {QStringLiteral("First reference"), QStringLiteral("Second reference")};
    const QString refButtons[2] = {QStringLiteral("Do ref. &1"), QStringLiteral("Do ref. &2")};
    for (int i = 0; i < 2; ++i) {
        Label2[i] = element(new QLabel(refNames[i], this), QStringLiteral("Label2"), i);
        Text1[i] = new QLineEdit(this);
        element(Text1[i], QStringLiteral("Text1"), i);
        Label5[i] = element(new QLabel(this), QStringLiteral("Label5"), i);
        Label5[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Label5[i]->setMinimumWidth(120);
        Command1[i] = new QPushButton(refButtons[i], this);
        element(Command1[i], QStringLiteral("Command1"), i);
        // Without this, Enter in a real-value box could press this button and start a sampling.
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        // textChanged also fires when the program sets the text, so Combo1_Click reaches
        // Text1_Change as well as the user's typing does.
        connect(Text1[i], &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
    }
    Label6[0] = element(new QLabel(QStringLiteral("Gain"), this), QStringLiteral("Label6"), 0);
    Label6[1] = element(new QLabel(QStringLiteral("Offset"), this), QStringLiteral("Label6"), 1);
    // Elements 2 and 3 hold the gain and offset figures; 0 and 1 are their headings.
    Label6[2] = element(new QLabel(this), QStringLiteral("Label6"), 2);
    Label6[3] = element(new QLabel(this), QStringLiteral("Label6"), 3);
    Command2 = new QPushButton(QStringLiteral("Stop Sampling"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    // Hidden until a sampling starts, as it would cover the two boxes the user has to type in.
    Command2->hide();
    Command3 = FormSupport::CancelButton(this, QStringLiteral("Command3"), QStringLiteral("Close"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Combo1, 0, 1, 1, 2);
    grid->addWidget(Label3, 1, 1);
    grid->addWidget(Label4, 1, 2);
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(Label2[i], 2 + i, 0);
        grid->addWidget(Text1[i], 2 + i, 1);
        grid->addWidget(Label5[i], 2 + i, 2);
        grid->addWidget(Command1[i], 2 + i, 3);
    }
    // While sampling, the stop button lies over the two real-value boxes.
    grid->addWidget(Command2, 2, 1, 2, 1);
    grid->addWidget(Label6[0], 4, 1);
    grid->addWidget(Label6[1], 4, 2);
    grid->addWidget(Label6[2], 5, 1);
    grid->addWidget(Label6[3], 5, 2);
    grid->addWidget(Command3, 6, 3);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // activated comes from a choice by the user, not from filling the list or setting its index in
    // code. It also comes when the same entry is chosen again, which discards the readings taken
    // so far.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    // The text goes to the row being sampled. Once samplingEnded has put the index back to -1, a
    // late reading is dropped instead of overwriting a finished reference.
    connect(m_sampler, &SerialSampler::readingShown, this, [this](const QString &text) {
        if (m_sampledIndex >= 0)
            Label5[m_sampledIndex]->setText(text);
    });
    connect(m_sampler, &SerialSampler::finished, this, [this] { samplingEnded(); });
    connect(m_feed, &FeedSampler::readingShown, this, [this](const QString &text) {
        if (m_sampledIndex >= 0)
            Label5[m_sampledIndex]->setText(text);
    });
    connect(m_feed, &FeedSampler::finished, this, [this] { samplingEnded(); });

    ErrorTrap::Run(kCalibrateCaption, QStringLiteral("Form_Load"), [this] {
        Combo1->clear();
        // Parameters are numbered from 1 and list positions from 0, so entry j - 1 stands for
        // parameter j.
        for (int j = 1; j <= gNumberOfParameters; ++j)
            Combo1->addItem(gDisplayParameters[j].name);
        // A combo box selects its first entry as soon as one is added; this undoes that, so the
        // user starts without a chosen parameter.
        Combo1->setCurrentIndex(-1);
    });
    FormSupport::FormLoad(this, 1450);
}

CalibrateForm::~CalibrateForm() = default;

void CalibrateForm::Show(QWidget *parent)
{
    // The dialog lives on the stack: it and its samplers are gone when the modal call returns.
    CalibrateForm form(parent);
    Dialogs::ShowModal(form);
}

void CalibrateForm::Install(MainForm &form)
{
    form.setCommand(WindowCommand::CalibrateForm, [&form] { Show(&form); });
}

// Either sampler may be the one running, so starting and closing both ask here rather than asking
// one sampler.
bool CalibrateForm::sampling() const { return m_sampler->sampling() || m_feed->sampling(); }

bool CalibrateForm::SamplesOwnPort()
{
    // These two protocols go to SerialSampler, and the rest to FeedSampler. samplingEnded asks the
    // same question to find the sampler that ran.
    return gProtocol == ProtocolName::Formatted || gProtocol == ProtocolName::SentWhenRequested;
}

// Switches the dialog to another parameter: shows its stored gain and offset, forgets both
// readings, and swaps the typed real values through m_realTexts.
void CalibrateForm::Combo1_Click()
{
    ErrorTrap::Run(kCalibrateCaption, QStringLiteral("Combo1_Click"), [this] {
        // Nothing chosen is position -1, which becomes 0, below the first numbered parameter.
        const int k = Combo1->currentIndex() + 1;
        Label6[2]->setText(vb::CStr(gDisplayParameters[k].Gain));
        Label6[3]->setText(vb::CStr(gDisplayParameters[k].Offset));
        // This has to come before the boxes are refilled. Setting their text runs Calibrate, and
        // with both flags still set it would work out a gain from the previous parameter's
        // readings and store it under the new one.
        m_RefDone[1] = m_RefDone[2] = false;
        // The boxes show this parameter's references: the real values typed for it before (none
        // yet: empty), and no hardware reading until it is sampled again.
        m_realTexts[m_realTextsOf] = {Text1[0]->text(), Text1[1]->text()};
        // Moved on only after the old texts were saved under the previous position. Texts typed
        // before a first choice are kept under -1.
        m_realTextsOf = k - 1;
        // Choosing the same entry again finds the texts saved a moment ago, so the real values
        // stay and the readings alone are cleared.
        const auto typed = m_realTexts.find(m_realTextsOf);
        for (int i = 0; i < 2; ++i) {
            Text1[std::size_t(i)]->setText(typed == m_realTexts.end() ? QString() : typed->second[std::size_t(i)]);
            Label5[std::size_t(i)]->clear();
        }
    });
}

void CalibrateForm::Command1_Click(int index)
{
    // One reference at a time: the port and the shown mean belong to the one being sampled.
    if (sampling())
        return;
    // A button's key clicks it a moment after the key: a click that lands while a box stands over
    // the dialog was pressed before the box, while the sampling that the box ends still ran.
    if (const QWidget *modal = QApplication::activeModalWidget(); modal && modal != this)
        return;
    // m_RefDone and m_RefValues count references from 1, while the widget arrays count from 0. In
    // m_RefValues the first index is 1 for the real value and 2 for the hardware reading.
    const int r = index + 1;
    // Stays false when the input refuses or a step fails before the end, and then the clean-up
    // below runs instead of samplingEnded.
    bool started = false;
    ErrorTrap::Run(kCalibrateCaption, QStringLiteral("Command1_Click"), {
        [&] { QApplication::setOverrideCursor(Qt::WaitCursor); },
        [&] { m_RefValues[1][r] = vb::Val(Text1[index]->text()); },
        [&] {
            // Set before the sampler starts, so that a reading it reports finds its label.
            m_sampledIndex = index;
            if (SamplesOwnPort()) {
                m_sampler->start(Combo1->currentIndex());
            } else if (const QString why = m_feed->start(Combo1->currentIndex()); !why.isEmpty()) {
                // Said plainly, and the reference keeps what it had.
                Dialogs::MsgBox(getmsg(QStringLiteral("The calibration cannot take readings from the input in use: %1."), 32647).arg(why),
                                Dialogs::vbExclamation, windowTitle());
                // Leaves only this step. m_RefDone and the hardware reading were not touched, so
                // an earlier sampling of this reference still counts.
                return;
            } else {
                // The mean of an earlier sampling must not stand in the box while the new samples
                // are awaited.
                Label5[index]->clear();
            }
            started = true;
            Command2->show();
            // The stop button shares grid cells with the two boxes and must be on top to be seen
            // and clicked.
            Command2->raise();
        },
    });
    // No finished signal follows a sampling that did not start, so the index and the wait cursor
    // are put back here. After a successful start samplingEnded does both.
    if (!started) {
        m_sampledIndex = -1;
        QApplication::restoreOverrideCursor();
    }
}

// Runs on the finished signal of either sampler, whether it ended by itself or through
// Command2_Click. It stores the result first, tells what was missed next, and calibrates last.
void CalibrateForm::samplingEnded()
{
    // The index is kept in a local and the member cleared at once, so the steps below still know
    // their row while sampling counts as over.
    const int index = m_sampledIndex;
    m_sampledIndex = -1;
    // The sampler that ran is worked out again from gProtocol, not remembered, so the protocol has
    // to stay the same from start to end of a sampling.
    const bool fromFeed = !SamplesOwnPort();
    const int samples = fromFeed ? m_feed->sampleCount() : m_sampler->sampleCount();
    const RefusedFields &refused = fromFeed ? m_feed->refused() : m_sampler->refused();
    ErrorTrap::Run(kCalibrateCaption, QStringLiteral("Command1_Click"), {
        [&] {
            Command2->hide();
            // A reference without a single reading has none: its box is empty and no gain is
            // worked out from it (never from a 0 that was not read).
            m_RefDone[index + 1] = samples > 0;
            if (samples == 0)
                Label5[index]->clear();
        },
        [&] {
            if (samples > 0)
                m_RefValues[2][index + 1] = vb::Val(Label5[index]->text());
        },
        [&] { sayWhatSamplingMissed(index, samples, refused.count(), refused.last(), fromFeed ? m_feed->silentFor() : 0); },
        [&] {
            if (samples > 0)
                Calibrate();
        },
    });
    // Takes off the one override cursor still standing: the wait cursor from Command1_Click, or
    // the arrow that sayWhatSamplingMissed put in its place.
    QApplication::restoreOverrideCursor();
}

// Builds up to two messages and shows them in one box. silentMs is above 0 only for a feed that
// ended by silence, so a stop by the user before any record came says nothing.
void CalibrateForm::sayWhatSamplingMissed(int index, int samples, int refused, const QString &lastRefused, qint64 silentMs)
{
    // With no parameter chosen the position is -1, for which the feed sampler takes the first
    // parameter; the message names that one.
    const QString name = Combo1->currentIndex() >= 0 ? Combo1->currentText() : gDisplayParameters[1].name;
    // Lower case because the label's text is put inside a sentence.
    const QString reference = Label2[std::size_t(index)]->text().toLower();
    // Whole seconds, cut and not rounded: 4500 ms is told as 4.
    const QString seconds = QString::number(silentMs / 1000);
    QStringList said;
    if (samples == 0 && refused > 0) {
        // The count is filled in first and the three texts in a single call, so a percent sign
        // inside the refused field is not taken for a further place to fill.
        said << getmsg(QStringLiteral("None of the %1 records sampled held a number for %2 (the last: %3), so the %4 has no hardware "
                                      "reading and no gain is worked out from it. Check what the instrument sends, then sample it "
                                      "again."),
                       33400)
                    .arg(refused)
                    .arg(name, lastRefused, reference);
    } else if (samples == 0 && silentMs > 0) {
        said << getmsg(QStringLiteral("No reading of %1 came from the input (%2) in %3 seconds, so the %4 has no hardware "
                                      "reading and no gain is worked out from it. Check that the instrument sends its "
                                      "readings, then sample it again."),
                       32648)
                    .arg(name, ProtocolName::Shown(gProtocol), seconds, reference);
    } else if (refused > 0) {
        // Some samples were good here. This can be followed by the silence message below: 6
        // samples, 2 refused fields and a silence give both, parted by an empty line.
        said << getmsg(QStringLiteral("%1 of the records sampled for the %2 held no number for %3 (the last: %4): they are left out, "
                                      "and its hardware reading is the mean of the %5 that held one."),
                       33401)
                    .arg(refused)
                    .arg(reference, name, lastRefused)
                    .arg(samples);
    }
    // An input that stopped in the middle: the reading stands on fewer samples than asked.
    if (samples > 0 && samples < FeedSampler::kMaxSamples && silentMs > 0)
        said << getmsg(QStringLiteral("The input (%1) stopped sending readings of %2 after %3 of the %4 samples and sent none for %5 "
                                      "seconds: the %6's hardware reading is the mean of those %3. Check the instrument and its "
                                      "connection, then sample it again for a reading of all %4."),
                       33402)
                    .arg(ProtocolName::Shown(gProtocol), name)
                    .arg(samples)
                    .arg(FeedSampler::kMaxSamples)
                    .arg(seconds, reference);
    // A full sampling without refused fields ends here, with no box and the wait cursor untouched.
    if (said.isEmpty())
        return;
    // One cursor is taken off and one put on, so the box appears with an arrow and the caller's
    // single restore still matches.
    QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    Dialogs::MsgBox(said.join(QStringLiteral("\n\n")), Dialogs::vbExclamation, windowTitle());
}

void CalibrateForm::Command2_Click()
{
    // Both are told to stop without asking which one runs; FeedSampler ignores the call when it is
    // not sampling. The samples taken so far are kept and handled in samplingEnded.
    m_sampler->stop();
    m_feed->stop();
}

void CalibrateForm::Command3_Click() { reject(); }

// The index is not needed, as Calibrate reads both boxes again. Until both references have been
// sampled, typing changes no gain.
void CalibrateForm::Text1_Change(int)
{
    ErrorTrap::Run(kCalibrateCaption, QStringLiteral("Text1_Change"), [this] { Calibrate(); });
}

// Works out the line from the two references and stores it for the chosen parameter. It is called
// after a sampling and on a change of either real value, and leaves the stored figures alone
// unless the result is usable.
void CalibrateForm::Calibrate()
{
    if (!m_RefDone[1] || !m_RefDone[2])
        return;
    // Read again from the boxes, since a real value may have been corrected after its reference
    // was sampled.
    m_RefValues[1][1] = vb::Val(Text1[0]->text());
    m_RefValues[1][2] = vb::Val(Text1[1]->text());
    double gain = 0, offset = 0;
    const bool worked = SerialCalibration::TwoPoint(m_RefValues[1][1], m_RefValues[2][1], m_RefValues[1][2], m_RefValues[2][2],
                                                    gain, offset);
    // Both references at one real value give a gain of 0: every reading would be the offset, and
    // a stored gain of 0 is read as 1 at the next start.
    if (worked && gain == 0) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Gain is zero"), 516) + QStringLiteral("\n\n") +
                            getmsg(QStringLiteral("Both references have the real value %1: the two real values must differ for a "
                                                  "gain to be worked out. Nothing was changed. Type the real value of each "
                                                  "reference."),
                                   33403)
                                .arg(vb::CStr(m_RefValues[1][1])),
                        Dialogs::vbCritical, windowTitle());
        // Returning here keeps the zero away from both the labels and gDisplayParameters.
        return;
    }
    // gain and offset may not hold a result in this case and must not reach the labels or the
    // parameter.
    if (!worked) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Division by zero"), 70) + QStringLiteral("\n\n") +
                            getmsg(QStringLiteral("Both references read %1 on the instrument: the two hardware readings must differ "
                                                  "for a gain to be worked out. Nothing was changed. Put the instrument at another "
                                                  "value for one reference and sample it again."),
                                   32649)
                                .arg(vb::CStr(m_RefValues[2][1])),
                        Dialogs::vbCritical, windowTitle());
        return;
    }
    Label6[2]->setText(vb::CStr(gain));
    Label6[3]->setText(vb::CStr(offset));
    const int k = Combo1->currentIndex() + 1;
    // Takes effect in gDisplayParameters at once; gParameters follows when the dialog closes.
    gDisplayParameters[k].Gain = gain;
    gDisplayParameters[k].Offset = offset;
}

void CalibrateForm::Form_Unload()
{
    // Closing can come here more than once, and the copy is to be made a single time.
    if (m_unloaded)
        return;
    m_unloaded = true;
    ErrorTrap::Run(kCalibrateCaption, QStringLiteral("Form_Unload"), {
        [&] {
            // Copies the pair for the whole table, not just the parameter last chosen, because
            // several may have been calibrated while the dialog was open.
            for (int j = 1; j <= gNumberOfParameters; ++j) {
                gParameters[j].Gain = gDisplayParameters[j].Gain;
                gParameters[j].Offset = gDisplayParameters[j].Offset;
            }
        },
    });
}

void CalibrateForm::reject()
{
    // Closing waits for the sampling to end: the port and the link are handed back then.
    if (sampling())
        return;
    // The Close button, Esc and the close box come through here, so closing keeps the new figures;
    // there is no way to discard them from these.
    Form_Unload();
    QDialog::reject();
}

void CalibrateForm::closeEvent(QCloseEvent *event)
{
    // The close box is refused while a sampling runs; the user has to stop it or let it end first.
    if (sampling()) {
        event->ignore();
        return;
    }
    // For a visible dialog Qt's own handler calls reject(), and the figures are copied there.
    QDialog::closeEvent(event);
}
