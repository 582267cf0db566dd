/*
 * Offers six check boxes, each standing for a group of stored settings, and deletes the sections
 * of the ticked ones on O.K. SectionsOf turns a box index into section names, and Command1_Click
 * turns those into steps for ErrorTrap::Run. There are two rounds, because the stored formula
 * count must be known before the formula sections can be listed. The dialog is accepted only if
 * both rounds succeed; otherwise it stays open.
 */
#include "clearsettings.h"

#include "formsupport.h"
#include "general.h"
#include "platform/errortrap.h"
#include "platform/settingsstore.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Must match the size of Check1 in the class and the number of captions in the constructor.
constexpr int kBoxes = 6;
constexpr int kFormulaeBox = 5;
constexpr int kClearSettingsHelpContext = 1440;

void emptyDisplayParameters()
{
    for (int i = gDisplayParameters.LBound(); i <= gDisplayParameters.UBound(); ++i)
        gDisplayParameters[i] = ParameterDefinition();
}

} // namespace

ClearSettings::ClearSettings(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ClearSettings"));
    setWindowTitle(QStringLiteral("Clear Program Settings by Section"));
    // The order is the box index that SectionsOf switches on, so a caption moved here needs its
    // case moved too.
    static const char *const captions[kBoxes] = {
        "General: includes font, logo, sensitivity, sampling rate, etc",
        "Protocol: includes port, baud rate, parity, stop bits, etc",
        "Graph printing: includes logo inserted, text position, etc",
        "Parameters: includes all parameter properties",
        "Playback: includes all playback parameter properties",
        "Additional parameters: includes all additional parameter properties",
    };
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < kBoxes; ++i) {
        Check1[i] = new QCheckBox(QString::fromLatin1(captions[i]), this);
        Check1[i]->setObjectName(QStringLiteral("Check1_%1").arg(i));
        layout->addWidget(Check1[i]);
    }
    Command1 = FormSupport::DefaultButton(this, QStringLiteral("Command1"), QStringLiteral("O.K."));
    Command2 = FormSupport::CancelButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addStretch();
    buttons->addWidget(Command2);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    FormSupport::FormLoad(this, kClearSettingsHelpContext);
}

// Box 5 with a formulaCount of 2 gives Formulae, Formula1, Formula2; with 0 it gives Formulae
// alone. An index outside 0 to 5 gives an empty list.
QStringList ClearSettings::SectionsOf(int index, int formulaCount)
{
    const auto numbered = [](const QString &head, const QString &word, int count) {
        QStringList list{head};
        for (int n = 1; n <= count; ++n)
            list << word + QString::number(n);
        return list;
    };
    switch (index) {
    case 0: return {QStringLiteral("General")};
    case 1: return {QStringLiteral("Protocol")};
    case 2: return {QStringLiteral("PrintGraph")};
    case 3: return numbered(QStringLiteral("Parameters"), QStringLiteral("Parameter"), kMaxParameters);
    case 4: return numbered(QStringLiteral("Playback"), QStringLiteral("PlaybackParameter"), kMaxParameters);
    case kFormulaeBox: return numbered(QStringLiteral("Formulae"), QStringLiteral("Formula"), formulaCount);
    default: return {};
    }
}

void ClearSettings::Command1_Click()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QString caption = windowTitle();
    const QString procedure = QStringLiteral("Command1_Click");
    const auto ticked = [this](int i) { return Check1[i]->checkState() != Qt::Unchecked; };
    // A section that is not stored is simply not there to delete.
    const auto deleteSteps = [](std::vector<ErrorTrap::Step> &steps, const QStringList &sections) {
        for (const QString &section : sections)
            steps.push_back([section] { SettingsStore::DeleteSection(kSettingsApp, section); });
        steps.push_back(emptyDisplayParameters);
    };

    std::vector<ErrorTrap::Step> first;
    for (int i = 0; i < kFormulaeBox; ++i) {
        if (!ticked(i))
            continue;
        // Boxes 0 to 2 have one section each and leave the parameter records in memory alone.
        if (i < 3)
            first.push_back([i] { SettingsStore::DeleteSection(kSettingsApp, SectionsOf(i, 0).constFirst()); });
        else
            deleteSteps(first, SectionsOf(i, 0));
    }
    // The stored count, not the one in memory, says which "Formula" sections exist.
    int formulaCount = 0;
    if (ticked(kFormulaeBox))
        first.push_back([&formulaCount] {
            // The count is stored in the Formulae section itself, so it is read before that
            // section is deleted. With no stored count the result is 0.
            formulaCount = SettingsReader(kSettingsApp).int16(QStringLiteral("Formulae"), QStringLiteral("NumberOfFormulae"), 0);
        });
    bool done = ErrorTrap::Run(caption, procedure, first);
    if (done) {
        std::vector<ErrorTrap::Step> second;
        if (ticked(kFormulaeBox))
            deleteSteps(second, SectionsOf(kFormulaeBox, formulaCount));
        // Loading comes before saving: the other way round, the old values in memory would be
        // written back over the deleted sections.
        second.push_back(General::LoadSettings);
        second.push_back(General::SaveSettings);
        done = ErrorTrap::Run(caption, procedure, second);
    }
    // Reached after an unsuccessful run as well, so the wait cursor is taken off either way.
    QGuiApplication::restoreOverrideCursor();
    if (done)
        accept();
}

void ClearSettings::Command2_Click() { QDialog::reject(); }

// Esc arrives here too. Command2_Click names QDialog::reject explicitly, since a plain reject()
// there would call this override again without end.
void ClearSettings::reject() { Command2_Click(); }
