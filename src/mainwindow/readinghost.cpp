#include "readinghost.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

bool MainForm::ReadingHost::SaveData() const { return m.SaveData; }
void MainForm::ReadingHost::SetSaveData(bool on) { m.SaveData = on; }
int MainForm::ReadingHost::RecordToDBPicture() const { return m.buttonPicture(QStringLiteral("RecordToDB")); }
void MainForm::ReadingHost::SetRecordToDBPicture(int picture) { m.setButtonPicture(QStringLiteral("RecordToDB"), picture); }

void MainForm::ReadingHost::ShowAlarmIndicators(bool shown)
{
    m.Command1->setVisible(shown);
    if (QAction *a = m.button(QStringLiteral("Alarms"))) {
        a->setVisible(shown);
        if (shown)
            a->setEnabled(true);
    }
}

void MainForm::ReadingHost::Beep() { QApplication::beep(); }

void MainForm::ReadingHost::SetStatusPanel(int panel, const QString &text)
{
    if (QLabel *l = m.panel(panel))
        l->setText(text);
}

void MainForm::ReadingHost::SetSummaryReportEnabled(bool enabled) { m.setOn(QStringLiteral("mnuViewSummaryReport"), enabled); }
void MainForm::ReadingHost::ShowAlarmButton(bool shown) { m.Command1->setVisible(shown); }

void MainForm::ReadingHost::RecordCommand()
{
    if (const auto command = m.m_commands.value(QStringLiteral("mnuFileRecord")))
        command();
}

Acquisition::ReadingHost &MainForm::readingHost() { return *m_readingHost; }
