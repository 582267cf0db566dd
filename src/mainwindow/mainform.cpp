#include "mainform.h"

#include "externaldata/importlivedata.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/localsettings.h"
#include "platform/settingsstore.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCloseEvent>
#include <QDir>
#include <QMdiArea>

MainForm *gMainForm = nullptr;

MainForm::MainForm(QWidget *parent) : QMainWindow(parent)
{
    gMainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    m_mdi = new QMdiArea(this);
    setCentralWidget(m_mdi);
    resize(1024, 700);
}

MainForm::~MainForm()
{
    unloadShared();
    if (gMainForm == this)
        gMainForm = nullptr;
}

void MainForm::MDIForm_Load()
{
    gCurrentLanguage = SettingsStore::GetSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("Current_language"),
                                                 QStringLiteral("English"));
    m_userDecimal = LocalSettings::ReadLocaleDecimal();
    if (m_userDecimal != QLatin1String("."))
        LocalSettings::SetLocaleDecimal(QStringLiteral("."));
    if (!gTranslation)
        gTranslation = new clstranslation();
    gAppPath = QDir::currentPath() + QLatin1Char('/');
    gHelpFile = gAppPath + QStringLiteral("zederade.chm");
    oExtImportData = std::make_unique<clsImprtLiveData>();
    gImportLiveSettings = oExtImportData.get();
    setWindowTitle(getmsg(QStringLiteral("KORA Rig Data Acquisition (KORA) - version "), 398) + QStringLiteral("1.98"));
    ErrorTrap::Run(windowTitle(), QStringLiteral("MDIForm_Load"), {
        [] { General::LoadSettings(); },
        [] { General::SetHardwareProfile(); },
    });
}

void MainForm::closeEvent(QCloseEvent *event)
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("MDIForm_Unload"), [] { General::SaveSettings(); });
    unloadShared();
    event->accept();
}

void MainForm::unloadShared()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (gImportLiveSettings == oExtImportData.get())
        gImportLiveSettings = nullptr;
    oExtImportData.reset();
    if (!m_userDecimal.isEmpty() && m_userDecimal != QLatin1String("."))
        LocalSettings::SetLocaleDecimal(m_userDecimal);
}
