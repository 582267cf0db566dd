// Edit Settings → Auto Detect Hardware: the main window's side of the probing.

#include "mainform.h"

#include "commandsteps.h"
#include "frmautodetect.h"

#include "acquisition/autodetect.h"

#include <QAction>
#include <QPointer>

namespace {

// What AutoDetect::Run is given to reach the main window: port, status and menu calls go on to the
// form, while the hourglass and the Cancel window belong to the host itself and end with it.
class DetectHost final : public AutoDetect::Host {
public:
    explicit DetectHost(MainForm &form) : m(form) {}
    // The window is a child of the main form, so without this a hidden one would stay behind after
    // the command; the QPointer reads null if it has already gone.
    ~DetectHost() override { delete m_window; }

    void Hourglass(bool on) override
    {
        if (on)
            m_pointer.show();
        else
            m_pointer.normal();
    }
    void SetStatus(const QString &text) override { m.ChangeCurrentStatus(text); }
    void CheckSerialPort() override { m.CheckSerialPort(); }
    void EnablePort() override { m.EnablePort(); }
    MSComm *Port() override { return m.MSComm1; }
    void MatchParameters() override { m.MatchParameters(); }
    void ShowWindow() override
    {
        m_window = new frmAutoDetect(&m);
        m_window->show();
    }
    void CloseWindow() override
    {
        if (m_window)
            m_window->hide();
    }
    void Connect() override { m.mnuAcquireConnect_Click(); }
    void OpenParametersTable() override { m.mnuEditTable_Click(); }
    void ShowBoardEntries(bool shown) override
    {
        for (const char *name : {"mnuToolsSep2", "mnuToolsTervoHardware"})
            if (QAction *a = m.menuEntry(QString::fromLatin1(name)))
                a->setVisible(shown);
    }

private:
    MainForm &m;
    MainWindowSteps::Hourglass m_pointer;
    QPointer<frmAutoDetect> m_window;
};

} // namespace

void MainForm::mnuEditAutoDetect_Click()
{
    // On the stack, so the pointer and the window are put right even when Run leaves by an
    // exception.
    DetectHost host(*this);
    AutoDetect::Run(host);
}
