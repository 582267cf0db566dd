/*
 * Sends one-line text commands to a board over a serial port that the caller passes in. Choosing
 * an entry in the list sets m_letter, and the channel box keeps m_channel; Command2_Click combines
 * the two, adds a value where the command needs one, and sends the line twice. Calibration takes
 * its own path: it asks for reference values, reads the board's answers, works out the gain and,
 * for some channels, an offset, and sends the result. Form_Load has to run before use, since it
 * fills the list and resets letter and channel.
 */
#include "tervohardware.h"

#include "platform/twips.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/fieldnumber.h"
#include "platform/help.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/translation.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <cmath>

namespace {

const QString kTervoHardwareCaption = QStringLiteral("TERVO Hardware Tools");
// Indexed by the entry's position in Combo1, so the order must match the texts in Form_Load: entry
// 3, Set Lower Alarm, gives l and entry 5, Remove Lower Alarm, gives L.
const char kLetters[] = {'c', 'g', 'o', 'l', 'u', 'L', 'U', 'n', 'i'};

QString cr() { return QStringLiteral("\r"); }

// The highest channel number the box accepts for a command. Before a command is chosen the letter
// is empty and 17 applies.
int limitFor(const QString &letter)
{
    if (letter == QLatin1String("i"))
        return 4;
    if (letter == QLatin1String("c"))
        return 12;
    return 17;
}

void information(const QString &text) { Dialogs::MsgBox(text, Dialogs::vbOKOnly | Dialogs::vbInformation); }

// The reading in a board's answer: the number after "=" when there is one, else the whole
// answer, read as every field of a reading is read. An answer without one raises: a gain worked
// out from a reading of 0 the board never gave would be sent to it.
double readingOf(const QString &answer)
{
    const qsizetype eq = answer.indexOf(u'=');
    const FieldNumber::Reading r = FieldNumber::Read(eq >= 0 ? QStringView(answer).mid(eq + 1) : QStringView(answer));
    if (r.kind != FieldNumber::Kind::Number || !std::isfinite(r.value)) {
        QString shown = answer.trimmed();
        for (QChar &c : shown)
            if (c.unicode() < 0x20)
                c = u' ';
        vb::Raise(vb::ErrTypeMismatch, getmsg(QStringLiteral("The board answered \"%1\", which holds no reading: nothing is sent to it."), 33405)
                                           .arg(shown.left(40)));
    }
    return r.value;
}

} // namespace

TERVOHardware::TERVOHardware(MSComm *comm, QWidget *parent) : QDialog(parent), m_comm(comm)
{
    setObjectName(QStringLiteral("TERVOHardware"));
    Help::InstallF1(this, 1440);
    setWindowTitle(kTervoHardwareCaption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips::ToPx(6000), Twips::ToPx(3780));
    Label1 = new QLabel(QStringLiteral("Select Command"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 16, 150, 20);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setGeometry(16, 38, 200, 24);
    Label2 = new QLabel(QStringLiteral("Select Channel"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 80, 150, 20);
    Text1 = new QLineEdit(QStringLiteral("0"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(16, 102, 60, 24);
    UpDown1Up = new QToolButton(this);
    UpDown1Up->setObjectName(QStringLiteral("UpDown1"));
    UpDown1Up->setArrowType(Qt::UpArrow);
    UpDown1Up->setGeometry(78, 102, 18, 12);
    UpDown1Down = new QToolButton(this);
    UpDown1Down->setArrowType(Qt::DownArrow);
    UpDown1Down->setGeometry(78, 114, 18, 12);
    Command2 = new QPushButton(QStringLiteral("Send Command"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(16, 200, 130, 30);
    Command2->setDefault(true);
    Command3 = new QPushButton(QStringLiteral("Cancel Calibration"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(160, 200, 130, 30);
    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(300, 16, 90, 30);
    Command3->setVisible(false);
    for (QWidget *w : std::initializer_list<QWidget *>{Label2, Text1, UpDown1Up, UpDown1Down})
        w->setVisible(false);

    // The activated signal comes from a choice by the user, not from setCurrentIndex, so Form_Load
    // can clear the selection without setting a letter.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(UpDown1Up, &QToolButton::clicked, this, [this] { stepChannel(1); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { stepChannel(-1); });
    connect(Command2, &QPushButton::clicked, this, &TERVOHardware::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &TERVOHardware::Command3_Click);
    connect(Command1, &QPushButton::clicked, this, &TERVOHardware::Command1_Click);
}

void TERVOHardware::Form_Load()
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("Form_Load"), [this] {
        WindowPlace::CentreOnScreen(this);
        Combo1->clear();
        const char *texts[] = {"Calibrate",         "Set Gain",           "Set Offset",         "Set Lower Alarm",  "Set Upper Alarm",
                               "Remove Lower Alarm", "Remove Upper Alarm", "Set Number Format", "Reset Counters"};
        for (int i = 0; i < 9; ++i)
            Combo1->addItem(getmsg(QString::fromLatin1(texts[i]), 518 + i));
        // Adding the first entry to an empty combo box selects it, so the selection is taken off
        // again.
        Combo1->setCurrentIndex(-1);
        m_channel = -1;
        m_letter.clear();
        TranslateForm(this);
        // Buttons as wide as their texts need; the window widens with them.
        Command2->resize(std::max(130, Command2->sizeHint().width()), Command2->height());
        Command3->setGeometry(Command2->geometry().right() + 15, Command3->y(), std::max(130, Command3->sizeHint().width()),
                              Command3->height());
        Command1->resize(std::max(90, Command1->sizeHint().width()), Command1->height());
        const int right = std::max(Command3->geometry().right(), Command1->x() + Command1->width()) + 10;
        if (right > width())
            setFixedSize(right, height());
    });
}

void TERVOHardware::Combo1_Click()
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("Combo1_Click"), [this] {
        const int i = Combo1->currentIndex();
        if (i < 0 || i > 8)
            return;
        m_letter = QString(QChar::fromLatin1(kLetters[i]));
        ShowTextBox(true);
    });
}

void TERVOHardware::ShowTextBox(bool show)
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("ShowTextBox"), [this, show] {
        for (QWidget *w : std::initializer_list<QWidget *>{Label2, Text1, UpDown1Up, UpDown1Down})
            w->setVisible(show);
        // The box may already hold a channel when a command is chosen, and no textChanged reports
        // it then, so the channel is read here; this also replaces the -1 of Form_Load.
        m_channel = std::int16_t(std::floor(vb::Val(Text1->text())));
    });
}

void TERVOHardware::Text1_Change()
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("Text1_Change"), [this] {
        const int limit = limitFor(m_letter);
        const double v = std::floor(vb::Val(Text1->text()));
        // Setting the box runs this check again on the new text.
        if (v > limit) {
            // With Calibrate chosen, typing 15 puts 12 in the box and the nested call stores 12.
            // The return keeps this outer call from overwriting it with 15.
            Text1->setText(QString::number(limit));
            return;
        }
        if (v < 0) {
            Text1->setText(QStringLiteral("0"));
            return;
        }
        m_channel = std::int16_t(v);
    });
}

// Goes through the text box, so the upper limit is applied by Text1_Change: where the limit is 17,
// a step up from 17 writes 18, which becomes 17 again. The lower end is held here at 0.
void TERVOHardware::stepChannel(int by)
{
    Text1->setText(QString::number(std::max(0, int(m_channel) + by)));
}

// Access to the port goes through here, so a dialog opened without one raises an error instead of
// using a null pointer.
MSComm &TERVOHardware::port() const
{
    if (!m_comm)
        vb::Raise(vb::ErrObjectNotSet);
    return *m_comm;
}

// Waits until the output buffer is empty, at most drainLimitMs; the outcome of the wait is not
// looked at, so callers go on either way.
void TERVOHardware::drain()
{
    Wait::Until([this] { return port().OutBufferCount() == 0; }, drainLimitMs);
}

// The line goes out twice in full, so it must be one the board can carry out twice with the same
// result.
void TERVOHardware::sendTwice(const QString &line)
{
    port().Output(line + cr());
    port().Output(line + cr());
    drain();
}

QString TERVOHardware::readAnswer()
{
    // The board answers a moment after the command: wait, bounded, for a whole line.
    drain();
    QString text;
    Wait::Until(
        [&] {
            // An answer may arrive in pieces, so they are collected. If the limit passes first,
            // the part received is returned, possibly empty, and readingOf decides whether it
            // holds a reading.
            text += port().Input();
            return text.contains(u'\r') || text.contains(u'\n');
        },
        readingLimitMs);
    return text;
}

void TERVOHardware::Command2_Click()
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("Command2_Click"), [this] {
        if (m_letter == QLatin1String("c"))
            Command3->setVisible(true);
        if (m_letter.isEmpty())
            return;
        const QString ch = QString::number(m_channel);
        QString line;
        if (m_letter == QLatin1String("L") || m_letter == QLatin1String("U")) {
            line = m_letter + u' ' + ch;
        } else if (QStringList{QStringLiteral("g"), QStringLiteral("o"), QStringLiteral("l"), QStringLiteral("u"), QStringLiteral("i")}.contains(m_letter)) {
            // These letters take a value: 2.50 typed for g on channel 3 gives "g 3 2.5". The text
            // of the Single is turned back into a number, so the extra digits a float shows when
            // widened to double do not reach the board.
            const std::optional<QString> answer =
                Dialogs::InputBox(getmsg(QStringLiteral("Enter the new value"), 483), getmsg(QStringLiteral("TERVO Hardware"), 507), QString());
            // Nothing typed or the question cancelled: nothing is sent.
            if (!answer || answer->trimmed().isEmpty())
                return;
            // Single precision as the board keeps it, in plain decimals: the board reads no exponent.
            line = m_letter + u' ' + ch + u' ' + vb::PlainDecimal(vb::Val(vb::CStrSng(float(vb::Val(*answer)))));
        } else if (m_letter == QLatin1String("n")) {
            const std::optional<QString> answer =
                Dialogs::InputBox(getmsg(QStringLiteral("Enter the number decimal places"), 508), getmsg(QStringLiteral("TERVO Hardware"), 507), QString());
            if (!answer)
                return;
            double places = vb::CDbl(*answer); // not a number: the procedure's error
            if (places > 5)
                places = 5;
            QString pattern = QStringLiteral("0.");
            // One zero per decimal place: 2 gives "0.00" and, on channel 3, the line "n 3 0.00".
            // 2.5 also gives two zeros, and 0 or less leaves "0.".
            for (int k = 1; k <= places; ++k)
                pattern += u'0';
            line = QStringLiteral("n ") + ch + u' ' + pattern;
        }
        if (m_letter != QLatin1String("c")) {
            sendTwice(line);
            port().setInputLen(0);
            information(getmsg(QStringLiteral("Command sent"), 517));
            return;
        }
        // InputLen 0 makes Input return the whole receive buffer, which readAnswer relies on to
        // collect a complete line.
        port().setInputLen(0);
        calibrate();
        Command3->setVisible(false);
    });
}

// Works out the gain from one reference for channels up to 4, which count as counters, and gain
// and offset from two references for the others. A raise or a zero gain ends it before the new
// values are sent.
void TERVOHardware::calibrate()
{
    const QString ch = QString::number(m_channel);
    double gain = 0, offset = 0;
    bool counter = m_channel <= 4;
    if (counter) {
        // Characters left from earlier would otherwise be taken for the reading.
        port().setInBufferCount(0);
        const std::optional<QString> answer = Dialogs::InputBox(getmsg(QStringLiteral("Enter the reference value"), 513),
                                                                getmsg(QStringLiteral("Calibrate counter channel "), 514) + ch, QStringLiteral("1"));
        // A cancelled question gives an empty string and so 0, which is refused below before the
        // division.
        const double reference = vb::Val(answer.value_or(QString()));
        port().Output(QStringLiteral("c"));
        port().Output(QStringLiteral(" "));
        port().Output(ch + cr());
        information(getmsg(QStringLiteral("When you have finished, click the OK button"), 515));
        port().Output(QStringLiteral("k"));
        const double reading = readingOf(readAnswer());
        information(getmsg(QStringLiteral("Reading is "), 511) + vb::CStr(reading));
        if (reference == 0)
            vb::Raise(vb::ErrDivisionByZero);
        gain = reading / reference;
    } else {
        const QString title = getmsg(QStringLiteral("Calibration of channel "), 510) + ch;
        const std::optional<QString> first = Dialogs::InputBox(getmsg(QStringLiteral("Enter the first reference value"), 509), title, QStringLiteral("0"));
        const double ref1 = vb::Val(first.value_or(QString()));
        port().Output(QStringLiteral("c"));
        port().Output(QStringLiteral(" "));
        port().Output(ch + cr());
        const QString answer1 = readAnswer();
        // f is sent before the answer is examined, so it goes out even when readingOf raises.
        port().Output(QStringLiteral("f"));
        const double read1 = readingOf(answer1);
        information(getmsg(QStringLiteral("Reading is "), 511) + vb::CStr(read1));
        const std::optional<QString> second = Dialogs::InputBox(getmsg(QStringLiteral("Enter the second reference value"), 512), title, QStringLiteral("1"));
        const double ref2 = vb::Val(second.value_or(QString()));
        port().Output(QStringLiteral("c"));
        port().Output(QStringLiteral(" "));
        port().Output(ch + cr());
        const QString answer2 = readAnswer();
        port().Output(QStringLiteral("f"));
        const double read2 = readingOf(answer2);
        information(getmsg(QStringLiteral("Reading is "), 511) + vb::CStr(read2));
        // Straight line through two points: references 0 and 10 read as 2 and 7 give gain 10 / 5 =
        // 2 and offset 10 - 2 * 7 = -4. Equal readings have no slope; 0 marks that and avoids
        // dividing by zero.
        gain = read1 == read2 ? 0 : (ref2 - ref1) / (read2 - read1);
        offset = ref2 - gain * read2;
    }
    // Zero comes from equal readings, equal references or a counter that read 0; no gain or offset
    // is sent then.
    if (gain == 0) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Gain is zero"), 516), Dialogs::vbOKOnly | Dialogs::vbCritical);
        return;
    }
    // Gain and offset share one line: the example above on channel 5 gives "g 5 2 o 5 -4 ". For a
    // counter the place after the second channel number stays empty.
    const QString offsetText = counter ? QString() : vb::PlainDecimal(offset);
    sendTwice(QStringLiteral("g ") + ch + u' ' + vb::PlainDecimal(gain) + QStringLiteral(" o ") + ch + u' ' + offsetText + u' ');
}

void TERVOHardware::Command3_Click()
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("Command3_Click"), [this] {
        m_cancel = true;
        Command3->setVisible(false);
    });
}

void TERVOHardware::Command1_Click()
{
    ErrorTrap::Run(kTervoHardwareCaption, QStringLiteral("Command1_Click"), [this] {
        port().Output(QStringLiteral("r\r\n"));
        // What has arrived by now is thrown away, so that it is not left for the next user of the
        // port.
        port().setInBufferCount(0);
        accept();
    });
}
