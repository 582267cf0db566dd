/*
 * Lists the formula parameters as check boxes and, on closing, copies the ticks into the parameter
 * records and regroups the graphs. Form_Load builds one box per formula from the constructor;
 * done() runs Form_Unload once before the dialog ends. Both find a formula's display record at
 * base() + k, with k counted from 1, while the boxes are counted from 0.
 */
#include "computedparameters.h"
#include "settings/formtranslation.h"

#include "formwidgets.h"
#include "platform/windowplace.h"
#include "graphgrouping.h"
#include "parameters.h"
#include "platform/errortrap.h"
#include "platform/help.h"

#include <QCheckBox>
#include <QPushButton>

using FormLayout::Place;

namespace {
constexpr int kWidth = 6090;
constexpr int kBoxLeft = 120, kBoxTop = 120, kBoxWidth = 4455, kBoxHeight = 255;
} // namespace

ComputedParameters::ComputedParameters(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ComputedParameters"));
    setWindowTitle(QStringLiteral("Include Computed Parameters in Graphs"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormLayout::BoldArial(8.25));

    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // Keeps Enter in a check box from pressing Close.
    Command1->setAutoDefault(false);
    Place(Command1, 4680, 0, 1335, 495);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    auto *first = new QCheckBox(this);
    first->setObjectName(QStringLiteral("Check1_0"));
    Place(first, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
    Check1.push_back(first);

    Help::InstallF1(this, 1450);
    Form_Load();
}

// Formula records follow the measured ones in gDisplayParameters. With 4 live parameters, formula
// 2 is record 6.
int ComputedParameters::base() { return gLiveMode ? gNumberOfParameters : gFileParameterCount; }

// Expects Check1 to hold just the first box, as the constructor leaves it; the others are appended
// here.
void ComputedParameters::Form_Load()
{
    TranslateForm(this);
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"), [this] {
        const int b = base();
        int top = kBoxTop;
        for (int k = 1; k <= gNumberOfFormulae; ++k) {
            if (k >= 2) {
                // Each row lies 355 twips below the last: 120, 475, 830. With three formulae the
                // window becomes 830 + 255 + 540 = 1625 twips high.
                top += kBoxHeight + 100;
                auto *box = new QCheckBox(this);
                box->setObjectName(QStringLiteral("Check1_%1").arg(k - 1));
                Place(box, kBoxLeft, top, kBoxWidth, kBoxHeight);
                Check1.push_back(box);
            }
            QCheckBox *box = Check1[std::size_t(k - 1)];
            const ParameterDefinition &p = gDisplayParameters[b + k];
            box->setText(p.name);
            box->setVisible(true);
            box->setChecked(p.GraphVisible);
        }
        m_heightTwips = top + kBoxHeight + 540;
        setFixedSize(Twips::ToPx(kWidth), Twips::ToPx(m_heightTwips));
        WindowPlace::CentreOnScreen(this);
    });
}

// The steps depend on their order: the first sets b and the record count, the second uses b to
// write the flags, and the last two group and rebuild the graphs from those results.
void ComputedParameters::Form_Unload()
{
    int b = 0;
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Unload"), {
        [&b] {
            b = base();
            gDisplayParameterCount = std::int16_t(b + gNumberOfFormulae);
        },
        [this, &b] {
            // The second bound stops at the boxes that exist, should there be more formulae now
            // than when the window was loaded.
            for (int k = 1; k <= gNumberOfFormulae && k <= int(Check1.size()); ++k) {
                ParameterDefinition &shown = gDisplayParameters[b + k];
                if (Check1[std::size_t(k - 1)]->isChecked()) {
                    shown.GraphVisible = true;
                    shown.FormIndex = std::int16_t(b + k);
                    gFormulaParameters[k].GraphVisible = true;
                } else {
                    shown.GraphVisible = false;
                    gFormulaParameters[k].GraphVisible = false;
                }
            }
        },
        [] { General::GroupGraphParameters(gDisplayParameterCount); },
        [] { General::RebuildGraphForms(); },
    });
}

void ComputedParameters::Command1_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"), [this] { reject(); });
}

void ComputedParameters::done(int result)
{
    // The flag is never set back, so one window object applies its boxes a single time, however
    // often it is closed.
    if (!m_unloaded) {
        m_unloaded = true;
        Form_Unload();
    }
    QDialog::done(result);
}
