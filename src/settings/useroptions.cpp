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
#include <optional>

namespace {

constexpr int kRows = 5;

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
    // The graph height follows the two sizes; a size that gives none is named with what it must be.
    const QString typed = Text1[index]->text().trimmed();
    QString mustBe;
    if (!vb::IsNumeric(typed)) {
        mustBe = getmsg(QStringLiteral("it must be a whole number of 1 or more."), 23417);
    } else {
        const double height = vb::RoundHalfEven(vb::CDbl(Text1[0]->text())) * vb::RoundHalfEven(vb::CDbl(Text1[1]->text())) * 2;
        if (vb::IsNumeric(Text1[1 - index]->text()) && std::fabs(height) <= 32767) {
            Text1[2]->setText(QString::number(int(height)));
            return;
        }
        if (vb::IsNumeric(Text1[1 - index]->text()))
            mustBe = getmsg(QStringLiteral("the graph height, %1 x %2 x 2, must be 32767 or less."), 24305)
                         .arg(Text1[0]->text().trimmed(), Text1[1]->text().trimmed());
        else
            return; // the other box is named when the cursor is there
    }
    Dialogs::MsgBox(getmsg(QStringLiteral("%1: \"%2\" is not acceptable; %3"), 23416).arg(Label1[index]->text(), typed, mustBe),
                    Dialogs::vbExclamation, windowTitle());
    Text1[index]->setFocus();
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
    const auto refuseBox = [&](int row, const QString &mustBe, const QString &heading = QString()) {
        refuse((heading.isEmpty() ? getmsg(QStringLiteral("Unacceptable values"), 561) : heading) + QLatin1Char('\n') +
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
        step([&] {
            // The font size and the curves per graph: a text that is no number, or one out of
            // range, is named with what it must be.
            const auto whole = [&](int row) -> std::optional<double> {
                if (!vb::IsNumeric(Text1[row]->text()))
                    return std::nullopt;
                return vb::RoundHalfEven(vb::CDbl(Text1[row]->text()));
            };
            const QString fontRange = getmsg(QStringLiteral("it must be a whole number from 6 to 20."), 24304);
            const std::optional<double> size = whole(3);
            if (!size)
                refuseBox(3, fontRange);
            else if (*size < 6)
                refuseBox(3, fontRange, getmsg(QStringLiteral("Minimum font size is 6"), 562));
            else if (*size > 20)
                refuseBox(3, fontRange, getmsg(QStringLiteral("Maximum font size is 20"), 563));
            else
                f = std::int16_t(*size);
            if (stop)
                return;
            const std::optional<double> curves = whole(4);
            const QString curvesRange = getmsg(QStringLiteral("it must be a whole number of 1 or more."), 23417);
            if (!curves || *curves > 32767)
                refuseBox(4, curvesRange);
            else if (*curves < 1)
                refuseBox(4, curvesRange, getmsg(QStringLiteral("Minimum number of curves per graph is 1"), 564));
            else
                m = std::int16_t(*curves);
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
