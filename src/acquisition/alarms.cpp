#include "alarms.h"

#include "alarmlog.h"

#include "platform/clock.h"
#include "platform/colourscheme.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/vb.h"
#include "platform/twips.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {
const QString kForm = QStringLiteral("Alarms");
const QColor kRed(0xFF, 0x00, 0x00);
} // namespace

Alarms::Alarms(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(kForm);
    setWindowTitle(QStringLiteral("Alarms"));
    Help::InstallF1(this, 1510);
    // White on red, as its labels: the same red behind both.
    ColourScheme::SetColour(this, QPalette::Window, kRed);
    ColourScheme::SetColour(this, QPalette::WindowText, Qt::white);
    setAutoFillBackground(true);

    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    Command1->setFont(f);
    // The cancel button only: Enter does not close the window.
    Command1->setAutoDefault(false);
    Command1->setGeometry(Twips::ToPx(2640), 0, Twips::ToPx(1335), Twips::ToPx(495));
    connect(Command1, &QPushButton::clicked, this,
            [this] { ErrorTrap::Run(kForm, QStringLiteral("Command1_Click"), [this] { Command1_Click(); }); });

    cmdAcknowledge = new QPushButton(QStringLiteral("&Acknowledge"), this);
    cmdAcknowledge->setObjectName(QStringLiteral("cmdAcknowledge"));
    cmdAcknowledge->setFont(f);
    cmdAcknowledge->setAutoDefault(false);
    cmdAcknowledge->setGeometry(Twips::ToPx(kButtonLeft), Twips::ToPx(kAcknowledgeTop), Twips::ToPx(kButtonWidth),
                                Twips::ToPx(kButtonHeight));
    cmdAcknowledge->setVisible(false);
    connect(cmdAcknowledge, &QPushButton::clicked, this,
            [this] { ErrorTrap::Run(kForm, QStringLiteral("cmdAcknowledge_Click"), [this] { cmdAcknowledge_Click(); }); });

    Label1 << newLabel(0);
    m_labelTop << kLabelTop;
    place(Label1[0], kLabelTop);
    setFormHeight(kDesignHeight);
    Form_Load();
}

QLabel *Alarms::newLabel(int index)
{
    auto *l = new QLabel(this);
    l->setObjectName(QStringLiteral("Label1"));
    l->setProperty("index", index);
    ColourScheme::SetColour(l, QPalette::Window, kRed);
    ColourScheme::SetColour(l, QPalette::WindowText, Qt::white);
    l->setAutoFillBackground(true);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(9);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

void Alarms::place(QLabel *label, int top)
{
    // A long name is cut at the right edge. The height is the design's unless the font shown here
    // is taller than the one it was designed for; the tops stay where the design puts them.
    label->setGeometry(Twips::ToPx(kLabelLeft), Twips::ToPx(top), Twips::ToPx(kLabelWidth),
                       std::max(Twips::ToPx(kLabelHeight), label->fontMetrics().height()));
}

void Alarms::setFormHeight(int twips)
{
    m_formHeight = twips;
    setFixedSize(Twips::ToPx(m_formWidth), Twips::ToPx(twips));
}

QString Alarms::SinceText(int i)
{
    const AlarmLog::Entry *e = AlarmLog::OpenOf(i);
    if (!e)
        return {};
    const double start = e->row.start;
    QString since = vb::TimeText(start);
    // Another day than today: the date too.
    if (std::floor(start) != std::floor(Clock::Now()))
        since = ShownDate(start) + QLatin1Char(' ') + since;
    const float value = gValues[i];
    const QString shown = std::isnan(value) ? QString() : vb::Format(value, gDisplayParameters[i].format);
    QString text = e->row.kind == QLatin1String("Low")
                       ? getmsg(QStringLiteral("since %1: %2 below %3"), 28800).arg(since, shown, e->row.limit)
                       : getmsg(QStringLiteral("since %1: %2 above %3"), 28801).arg(since, shown, e->row.limit);
    if (e->row.acknowledged > 0)
        text = getmsg(QStringLiteral("%1, acknowledged %2"), 28802).arg(text, vb::TimeText(e->row.acknowledged));
    return text;
}

void Alarms::showSince()
{
    int widest = 0;
    for (int k = 0; k < lblSince.size() && k < m_flagged.size(); ++k) {
        lblSince[k]->setText(SinceText(m_flagged[k]));
        widest = std::max(widest, lblSince[k]->fontMetrics().horizontalAdvance(lblSince[k]->text()) + 4);
    }
    if (lblSince.isEmpty())
        return;
    // The column holds its longest text (an acknowledged one on another day, in any language):
    // the window widens with it, up to its screen's free width.
    const QScreen *screen = this->screen();
    const int most = screen ? screen->availableGeometry().width() - 16 - Twips::ToPx(kSinceLeft + 120) : widest;
    const int width = std::max(Twips::ToPx(kSinceWidth), std::min(widest, most));
    for (QLabel *l : lblSince)
        l->resize(width, l->height());
    m_formWidth = std::max(m_formWidth, Twips::FromPx(Twips::ToPx(kSinceLeft + 120) + width));
    setFormHeight(m_formHeight);
    if (isVisible())
        WindowPlace::KeepOnScreen(this);
}

void Alarms::cmdAcknowledge_Click()
{
    AlarmLog::Acknowledge(Clock::Now());
    showSince();
    cmdAcknowledge->setEnabled(false);
}

void Alarms::Form_Load()
{
    QList<int> flagged;
    if (!ErrorTrap::Run(kForm, QStringLiteral("Form_Load"), [&] {
            for (int i = 1; i <= gDisplayParameterCount; ++i)
                if (gAlarmOn[i])
                    flagged << i;
        }))
        return;
    QStringList names;
    for (int i : flagged)
        names << gDisplayParameters[i].name;
    for (const LinkAlarms::Alarm &a : LinkAlarms::Active())
        names << a.text;
    // One step per label: a failure on one leaves the others.
    std::vector<ErrorTrap::Step> steps;
    for (int k = 1; k <= names.size(); ++k)
        steps.push_back([this, k, &names] {
            if (k >= 2) {
                // Below the last element made, whatever happened to the ones before.
                const int top = m_labelTop.last() + kLabelHeight + kLabelGap;
                QLabel *l = newLabel(int(Label1.size()));
                Label1 << l;
                m_labelTop << top;
                place(l, top);
                l->setVisible(true);
            }
            setFormHeight(m_labelTop.last() + kLabelHeight + kBelowLabels);
            Label1.last()->setText(names[k - 1]);
            // A link's text may be longer than the label.
            Label1.last()->setToolTip(names[k - 1]);
        });
    // The times beside the names, in a column of their own right of the buttons.
    steps.push_back([this, &flagged] {
        m_flagged = flagged;
        if (flagged.isEmpty())
            return;
        m_formWidth = kWideWidth;
        setFormHeight(m_formHeight);
        for (int k = 0; k < Label1.size(); ++k) {
            QLabel *l = newLabel(k);
            l->setObjectName(QStringLiteral("lblSince"));
            l->setGeometry(Twips::ToPx(kSinceLeft), Twips::ToPx(m_labelTop.value(k)), Twips::ToPx(kSinceWidth),
                           Label1[k]->height());
            l->setVisible(true);
            lblSince << l;
        }
        showSince();
        bool waiting = false;
        for (const AlarmLog::Entry &e : AlarmLog::Entries())
            waiting = waiting || (e.open && e.row.acknowledged == 0);
        cmdAcknowledge->setEnabled(waiting);
        cmdAcknowledge->setVisible(true);
    });
    steps.push_back([this] { WindowPlace::CentreOnScreen(this); });
    // After the names: the labels have no texts of their own to translate.
    steps.push_back([this] { TranslateForm(this); });
    // A translated caption wider than the design's button widens it, towards the times' column.
    steps.push_back([this] {
        const int room = Twips::ToPx(kSinceLeft - kButtonLeft) - 2;
        const int need = std::min(room, cmdAcknowledge->sizeHint().width());
        if (need > cmdAcknowledge->width())
            cmdAcknowledge->resize(need, cmdAcknowledge->height());
    });
    ErrorTrap::Run(kForm, QStringLiteral("Form_Load"), steps);
}

void Alarms::Command1_Click() { done(QDialog::Rejected); }

void Alarms::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    ErrorTrap::Run(kForm, QStringLiteral("Form_Unload"), [] { QCoreApplication::processEvents(); });
}

void Alarms::reject() { ErrorTrap::Run(kForm, QStringLiteral("Command1_Click"), [this] { Command1_Click(); }); }

void Alarms::done(int result)
{
    QDialog::done(result);
    Form_Unload();
}
