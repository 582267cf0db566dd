// What the other parts of the program ask of the main window through its link: ending the
// program, the recording and playback switches, the window list's entries, showing a child
// window, the state text, the Pause key and a word in the status bar.

#include "mainform.h"

#include "settings/mainwindowlink.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

void MainForm::installWindowLink()
{
    MainWindowLink::Hooks h;
    h.exitProgram = [this] { mnuFileExit_Click(); };
    h.saveData = [this] { return SaveData; };
    h.playing = [this] { return ply; };
    h.addWindowEntry = [this](int index, const QString &caption) {
        if (mnuWindow1.contains(index))
            vb::Raise(vb::ErrObjectLoaded);
        QAction *a = menu(QStringLiteral("mnuWindow"))->addAction(caption);
        a->setObjectName(QStringLiteral("mnuWindow1_%1").arg(index));
        connect(a, &QAction::triggered, this, [this, index] { mnuWindow1_Click(index); });
        mnuWindow1.insert(index, a);
    };
    h.setWindowEntryCaption = [this](int index, const QString &caption) {
        if (QAction *a = mnuWindow1.value(index))
            a->setText(caption);
    };
    h.removeWindowEntry = [this](int index) { delete mnuWindow1.take(index); };
    h.showChildWindow = [this](QWidget *child) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(child))
            m_mdi->addSubWindow(sub);
        else
            m_mdi->addSubWindow(child);
        child->show();
    };
    h.currentStatus = [] { return gCurrentStatus; };
    h.pressPause = [this] { Toolbar1_ButtonClick(QStringLiteral("Pause")); };
    h.showStatus = [this](const QString &text) {
        if (QLabel *l = panel(1))
            l->setText(text);
    };
    MainWindowLink::Install(std::move(h));
}
