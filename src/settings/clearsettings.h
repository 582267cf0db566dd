#pragma once
// Deletes chosen groups of the stored settings, section by section, so that they return to their
// defaults; then the whole settings are reloaded and written back.

#include <QDialog>
#include <QStringList>
#include <array>

class QCheckBox;
class QPushButton;

class ClearSettings : public QDialog {
public:
    explicit ClearSettings(QWidget *parent = nullptr);

    // General, Protocol, Graph printing, Parameters, Playback, Additional parameters.
    std::array<QCheckBox *, 6> Check1{};
    QPushButton *Command1 = nullptr; // O.K.
    QPushButton *Command2 = nullptr; // Cancel

    void Command1_Click();
    void Command2_Click();

    // The sections of "KORA2" that box `index` stands for, in the order they are deleted;
    // formulaCount numbers the "Formula" sections of the last box.
    static QStringList SectionsOf(int index, int formulaCount);

protected:
    void reject() override;
};
