#include "alarms.h"

#include "platform/errortrap.h"
#include "platform/twips.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "settings/parameters.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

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
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kRed);
    setPalette(pal);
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
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, kRed);
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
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
    setFixedSize(Twips::ToPx(kFormWidth), Twips::ToPx(twips));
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
    steps.push_back([this] { WindowPlace::CentreOnScreen(this); });
    // After the names: the labels have no texts of their own to translate.
    steps.push_back([this] { TranslateForm(this); });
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
