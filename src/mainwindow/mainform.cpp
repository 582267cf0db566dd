#include "mainform.h"

#include "externaldata/importlivedata.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/localsettings.h"
#include "platform/settingsstore.h"
#include "settings/formtranslation.h"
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
    const QString messageDb = gAppPath + kMessageDatabase;
    const QString formDb = gAppPath + kFormDatabase;
    oExtImportData = std::make_unique<clsImprtLiveData>();
    gImportLiveSettings = oExtImportData.get();
    ErrorTrap::Run(QStringLiteral("KORA"), QStringLiteral("MDIForm_Load"), {
        [&] {
            if (gCurrentLanguage != QLatin1String("English"))
                gTranslation->loadTranslationDB(messageDb, gCurrentLanguage);
        },
        [] { General::LoadSettings(); },
        [] { General::SetHardwareProfile(); },
        [&] {
            oForeignMesg = std::make_unique<clsLanguages>();
            gForeignMesg = oForeignMesg.get();
            oForeignMesg->LoadLanguage(formDb, gCurrentLanguage);
            oForeignMesg->LoadFormData(this);
        },
    });
    setWindowTitle(getmsg(QStringLiteral("KORA Rig Data Acquisition (KORA) - version "), 398) + QStringLiteral("1.98"));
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
    if (gForeignMesg == oForeignMesg.get())
        gForeignMesg = nullptr;
    oForeignMesg.reset();
    if (!m_userDecimal.isEmpty() && m_userDecimal != QLatin1String("."))
        LocalSettings::SetLocaleDecimal(m_userDecimal);
}
