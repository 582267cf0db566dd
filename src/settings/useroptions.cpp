#include "useroptions.h"

#include "formsupport.h"
#include "general.h"
#include "mainwindowlink.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "translation.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace {

constexpr int kRows = 5;

// 16-bit signed multiplication as the time-axis settings are kept.
std::int16_t multiply16(std::int16_t a, std::int16_t b)
{
    const int product = int(a) * int(b);
    if (product < -32768 || product > 32767)
        vb::Raise(vb::ErrOverflow);
    return std::int16_t(product);
}

} // namespace

frmUserOptions::frmUserOptions(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmUserOptions"));
    setWindowTitle(QStringLiteral("User Options"));
    static const char *const captions[kRows] = {
        "Number of seconds between time ticks", "Second height in pixels", "Graph height in pixels", "Graph Font Size",
        "Maximum number of parameters per graph",
    };
    auto *layout = new QGridLayout(this);
    for (int i = 0; i < kRows; ++i) {
        Label1[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        layout->addWidget(Label1[i], i, 0);
        layout->addWidget(Text1[i], i, 1);
    }
    Command1 = FormSupport::DefaultButton(this, QStringLiteral("Command1"), QStringLiteral("O.K."));
    Command2 = FormSupport::CancelButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"));
    layout->addWidget(Command1, kRows, 0, Qt::AlignLeft);
    layout->addWidget(Command2, kRows, 1, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Text1[0]->setText(gPixelsLength);
    Text1[1]->setText(gPixelDivide);
    Text1[2]->setText(gMaximumTime);
    Text1[3]->setText(QString::number(gFontSize));
    Text1[4]->setText(QStringLiteral("64"));

    // Connected after filling, so that opening shows the stored graph height as it is.
    for (int i = 0; i < kRows; ++i)
        connect(Text1[i], &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    FormSupport::FormLoad(this, 0);
}

void frmUserOptions::Text1_Change(int index)
{
    if (index != 0 && index != 1)
        return;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Text1_Change"), [this] {
        const std::int16_t height = multiply16(multiply16(vb::CInt(Text1[0]->text()), vb::CInt(Text1[1]->text())), 2);
        Text1[2]->setText(QString::number(height));
    });
}

void frmUserOptions::Command1_Click()
{
    double a = 0, b = 0, c = 0;
    std::int16_t f = 0, m = 0;
    bool stop = false;
    const auto refuse = [&stop](const QString &message) {
        Dialogs::MsgBox(message, Dialogs::vbCritical);
        stop = true;
    };
    // Names the box whose value is refused, what it holds and what it must be, and puts the
    // cursor there.
    const auto refuseBox = [&](int row, const QString &mustBe) {
        refuse(getmsg(QStringLiteral("Unacceptable values"), 561) + QLatin1Char('\n') +
               getmsg(QStringLiteral("%1: \"%2\" is not acceptable; %3"), 23416).arg(Label1[row]->text(), Text1[row]->text().trimmed(), mustBe));
        Text1[row]->setFocus();
        Text1[row]->selectAll();
    };
    // Each step is skipped once a check has refused the values.
    const auto step = [&stop](std::function<void()> body) -> ErrorTrap::Step {
        return [&stop, body] {
            if (!stop)
                body();
        };
    };
    const bool finished = ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"), {
        step([&] {
            a = std::floor(vb::Val(Text1[0]->text()));
            b = std::floor(vb::Val(Text1[1]->text()));
            c = std::floor(vb::Val(Text1[2]->text()));
            // A box without a number reads as 0; the graph pages divide by these sizes.
            const QString wholeFromOne = getmsg(QStringLiteral("it must be a whole number of 1 or more."), 23417);
            if (a <= 0)
                refuseBox(0, wholeFromOne);
            else if (b <= 0)
                refuseBox(1, wholeFromOne);
            else if (c <= 0 || c / (b * a * 2) != std::floor(c / (b * a * 2)))
                refuseBox(2, getmsg(QStringLiteral("it must be %1 or a whole multiple of it (%2 x %3 x 2)."), 23418)
                                 .arg(vb::CStr(a * b * 2), vb::CStr(a), vb::CStr(b)));
        }),
        step([&] { f = vb::CInt(Text1[3]->text()); }),
        step([&] {
            if (f < 6)
                refuse(getmsg(QStringLiteral("Minimum font size is 6"), 562));
            else if (f > 20)
                refuse(getmsg(QStringLiteral("Maximum font size is 20"), 563));
        }),
        step([&] { m = vb::CInt(Text1[4]->text()); }),
        step([&] {
            if (m < 1)
                refuse(getmsg(QStringLiteral("Minimum number of curves per graph is 1"), 564));
        }),
        step([&] {
            gPixelsLength = vb::CStr(a);
            gPixelDivide = vb::CStr(b);
            gMaximumTime = vb::CStr(c);
            gFontSize = f;
        }),
        step([] {
            Dialogs::MsgBox(getmsg(QStringLiteral("KORA MUST NOW END for this change to take effect"), 448), Dialogs::vbInformation);
        }),
        step([] { MainWindowLink::ExitProgram(); }),
    });
    if (finished && !stop)
        accept();
}

void frmUserOptions::Command2_Click() { reject(); }
