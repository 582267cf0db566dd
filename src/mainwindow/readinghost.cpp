/*
 * Turns the acquisition side's calls into changes on the main window's own widgets, switches and
 * commands. It holds no state but the reference to the form, so what is read back is what the form
 * has at that moment. The roads reach it through readingHost(), which needs m_readingHost set
 * before the first record comes.
 */
#include "readinghost.h"
#include "statuspanels.h"

#include "acquisition/alarmlist.h"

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
    // The banner names the links in alarm; the parameters are named by its window.
    QStringList links;
    // Built anew at each call, so a link no longer in alarm drops out of the tip.
    for (const LinkAlarms::Alarm &a : LinkAlarms::Active())
        links << a.text;
    m.Command1->setToolTip(links.join(QLatin1Char('\n')));
    if (QAction *a = m.button(QStringLiteral("Alarms"))) {
        a->setVisible(shown);
        // Hiding leaves the enabled state as it was.
        if (shown)
            a->setEnabled(true);
    }
}

void MainForm::ReadingHost::Beep() { QApplication::beep(); }

void MainForm::ReadingHost::SetStatusPanel(int panel, const QString &text)
{
    // A number without a panel is passed over.
    if (QLabel *l = m.panel(panel))
        l->setText(text);
}

void MainForm::ReadingHost::ShowLinks(const QString &summary, const QString &detail)
{
    QLabel *l = m.linkPanel();
    StatusPanels::setDetail(l, detail);
    l->setText(summary);
    // The summary alone decides: with it empty the panel hides, even if there is detail.
    l->setVisible(!summary.isEmpty());
}

void MainForm::ReadingHost::ShowRowsWaiting(const QString &line, const QString &detail)
{
    QLabel *l = m.rowsWaitingPanel();
    StatusPanels::setDetail(l, detail);
    l->setText(line);
    l->setVisible(!line.isEmpty());
}

void MainForm::ReadingHost::SetSummaryReportEnabled(bool enabled) { m.setOn(QStringLiteral("mnuViewSummaryReport"), enabled); }
// The Alarms button and the tip stay as they were.
void MainForm::ReadingHost::ShowAlarmButton(bool shown) { m.Command1->setVisible(shown); }

void MainForm::ReadingHost::RecordCommand()
{
    // With no command under that name the function is empty, and calling it would throw.
    if (const auto command = m.m_commands.value(QStringLiteral("mnuFileRecord")))
        command();
}

Acquisition::ReadingHost &MainForm::readingHost() { return *m_readingHost; }
