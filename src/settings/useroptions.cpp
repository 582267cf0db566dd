#include "useroptions.h"

#include "formsupport.h"
#include "general.h"
#include "mainwindowlink.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "translation.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <optional>

namespace {

constexpr int kRows = 5;
// The graph height is held as a 16-bit whole number.
constexpr double kMostPixels = 32767;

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
    for (int i = 0; i < kRows; ++i) {
        connect(Text1[i], &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
        Text1[i]->installEventFilter(this);
    }
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    FormSupport::FormLoad(this, 1440);
}

void frmUserOptions::Text1_Change(int index)
{
    if (index != 0 && index != 1)
        return;
    // The graph height follows the two sizes while they give one; a box emptied to be typed
    // again, or a size that gives none, is named when the cursor leaves it or at O.K.
    if (!vb::IsNumeric(Text1[0]->text()) || !vb::IsNumeric(Text1[1]->text()))
        return;
    const double height = vb::RoundHalfEven(vb::CDbl(Text1[0]->text())) * vb::RoundHalfEven(vb::CDbl(Text1[1]->text())) * 2;
    if (std::fabs(height) <= kMostPixels)
        Text1[2]->setText(QString::number(int(height)));
}

bool frmUserOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && !m_refusing) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        for (int i = 0; i < kRows; ++i)
            if (watched == Text1[i] && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                // Checked once the focus has settled, outside the focus change itself.
                QMetaObject::invokeMethod(this, [this, i] { Text1_LostFocus(i); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void frmUserOptions::Text1_LostFocus(int index)
{
    // O.K. checks every box itself, and Cancel keeps nothing.
    QWidget *now = QApplication::focusWidget();
    if (!isVisible() || now == Command1 || now == Command2 || now == Text1[index])
        return;
    if (const std::optional<Refusal> why = refusal(index))
        refuse(index, *why);
}

std::optional<frmUserOptions::Refusal> frmUserOptions::refusal(int row) const
{
    // A box without a number reads as 0; the graph pages divide by these sizes.
    const auto size = [this](int r) { return std::floor(vb::Val(Text1[r]->text())); };
    const QString wholeFromOne = getmsg(QStringLiteral("it must be a whole number of 1 or more."), 23417);
    // The font size and the curves per graph: a text that is no number, or one out of range.
    const auto whole = [this](int r) -> std::optional<double> {
        if (!vb::IsNumeric(Text1[r]->text()))
            return std::nullopt;
        return vb::RoundHalfEven(vb::CDbl(Text1[r]->text()));
    };
    switch (row) {
    case 0:
    case 1:
        if (size(row) <= 0)
            return Refusal{{}, wholeFromOne};
        if (size(1 - row) > 0 && size(0) * size(1) * 2 > kMostPixels)
            return Refusal{{},
                           getmsg(QStringLiteral("the graph height, %1 x %2 x 2, must be 32767 or less."), 24305)
                               .arg(Text1[0]->text().trimmed(), Text1[1]->text().trimmed())};
        return std::nullopt;
    case 2: {
        // Named only once the two sizes it is made of are right.
        const double a = size(0), b = size(1), c = size(2);
        if (a <= 0 || b <= 0)
            return std::nullopt;
        if (c <= 0 || c / (b * a * 2) != std::floor(c / (b * a * 2)))
            return Refusal{{},
                           getmsg(QStringLiteral("it must be %1 or a whole multiple of it (%2 x %3 x 2)."), 23418)
                               .arg(vb::CStr(a * b * 2), vb::CStr(a), vb::CStr(b))};
        return std::nullopt;
    }
    case 3: {
        const QString fontRange = getmsg(QStringLiteral("it must be a whole number from 6 to 20."), 24304);
        const std::optional<double> f = whole(3);
        if (!f)
            return Refusal{{}, fontRange};
        if (*f < 6)
            return Refusal{getmsg(QStringLiteral("Minimum font size is 6"), 562), fontRange};
        if (*f > 20)
            return Refusal{getmsg(QStringLiteral("Maximum font size is 20"), 563), fontRange};
        return std::nullopt;
    }
    default: {
        // The count is held as a 16-bit whole number.
        const QString curvesRange = getmsg(QStringLiteral("it must be a whole number from 1 to 32767."), 25300);
        const std::optional<double> m = whole(4);
        if (!m || *m > 32767)
            return Refusal{{}, curvesRange};
        if (*m < 1)
            return Refusal{getmsg(QStringLiteral("Minimum number of curves per graph is 1"), 564), curvesRange};
        return std::nullopt;
    }
    }
}

void frmUserOptions::refuse(int row, const Refusal &why)
{
    m_refusing = true;
    FormSupport::RefuseBox(Text1[row], Label1[row]->text(), why.mustBe,
                           why.heading.isEmpty() ? getmsg(QStringLiteral("Unacceptable values"), 561) : why.heading,
                           Dialogs::vbCritical, QString());
    m_refusing = false;
}

void frmUserOptions::Command1_Click()
{
    double a = 0, b = 0, c = 0;
    std::int16_t f = 0;
    bool stop = false;
    // The first box whose value is refused is named, with what it holds and what it must be,
    // and the cursor goes there.
    const auto check = [&](std::initializer_list<int> rows) {
        for (int row : rows)
            if (const std::optional<Refusal> why = refusal(row)) {
                refuse(row, *why);
                stop = true;
                return;
            }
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
            check({0, 1, 2});
            a = std::floor(vb::Val(Text1[0]->text()));
            b = std::floor(vb::Val(Text1[1]->text()));
            c = std::floor(vb::Val(Text1[2]->text()));
        }),
        step([&] {
            check({3, 4});
            if (!stop)
                f = std::int16_t(vb::RoundHalfEven(vb::CDbl(Text1[3]->text())));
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
