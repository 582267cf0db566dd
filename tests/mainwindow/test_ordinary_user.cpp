// What an ordinary user meets, in both languages: the folder for data files, a serial port the user
// may not open, and a file picked for playback that is not a data file. Each box is kept as a
// picture (windows/<language>/ in the build folder).

#include "datafile/dbase.h"
#include "languagewindowfixture.h"
#include "platform/serialpaths.h"
#include "ptypair.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <unistd.h>

using namespace testing_kora;

class OrdinaryUserTest : public LanguageWindowTest<KoraTest> {
protected:
    QString protocol() const override { return QStringLiteral("formatted and at regular intervals"); }
    // Stored by an earlier start in the program's own folder.
    void beforeLoad() override
    {
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("DefaultDirectory"),
                                   QCoreApplication::applicationDirPath());
        SettingsStore::Flush();
        dialogs->answerMsgBox(Dialogs::vbOK);
    }
    QString documents() const { return config->path() + QStringLiteral("/Documents/KORA"); }
    ShownDialog onlyBox()
    {
        std::vector<ShownDialog> boxes;
        for (const ShownDialog &d : dialogs->shown())
            if (d.kind == QLatin1String("msgbox"))
                boxes.push_back(d);
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? ShownDialog{} : boxes.front();
    }
};

// A folder stored by a start in the program's folder is not used: the documents folder is, and
// the user is told so once.
TEST_P(OrdinaryUserTest, TheProgramsOwnFolderGivesWayToTheDocumentsFolder)
{
    const ShownDialog box = onlyBox();
    EXPECT_EQ(box.prompt, getmsg(QStringLiteral("%1 is a folder of the program itself, so data files now go to %2."), 25151)
                              .arg(QCoreApplication::applicationDirPath(), documents()));
    EXPECT_EQ(box.buttons & 7, Dialogs::vbOKOnly);
    EXPECT_EQ(gLastDir, documents());
    EXPECT_TRUE(QFileInfo(documents()).isDir());
    EXPECT_TRUE(KeepMessageBoxPicture(box, language(), QStringLiteral("DataFolder-replaced")));
}

// The serial port the user may not open: which device, and what to do. The group that owns it is
// named to join; a device of root's group is no group to join, and the user is sent to the
// computer's administrator instead.
TEST_P(OrdinaryUserTest, ASerialPortTheUserMayNotOpenSaysWhatToDo)
{
    PtyPair pty;
    ASSERT_TRUE(pty.start());
    const QString device = QFileInfo(pty.programEnd()).canonicalFilePath();
    SerialPaths::SetDevicePath(1, device);
    gPortNumber = 1;
    const QString toJoin = getmsg(QStringLiteral("This user may not use %1. Ask for the user to be made a member of the group \"%2\" "
                                                 "that owns it (on Debian: the dialout group), then log out and log in again for the "
                                                 "membership to take effect."),
                                  25150);
    const QString toAsk = getmsg(QStringLiteral("You may not open %1. Ask the computer's administrator for access."), 28501);
    struct Case {
        const char *group; // the device's, as root gives it
        bool roots;
        QString picture;
    } cases[] = {
        {"dialout", false, QStringLiteral("SerialPort-permission")},
        {"root", true, QStringLiteral("SerialPort-permission-root")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture.toStdString());
        // Only root can give a device to another group.
        if (c.roots && ::geteuid() != 0)
            continue;
        dialogs->clear();
        dialogs->answerMsgBox(Dialogs::vbCancel);
        QString group;
        {
            DeviceWithoutAccess user(device, c.group);
            group = QFileInfo(device).group();
            form->SetTDataCom();
        }
        const ShownDialog box = onlyBox();
        // The title is the one every handler's error box has: the window's caption and the procedure.
        EXPECT_EQ(box.title, form->windowTitle() + QStringLiteral(" - SetTDataCom"));
        EXPECT_TRUE(box.prompt.startsWith(getmsg(QStringLiteral("The serial port can't be opened: "), 20303) + device))
            << box.prompt.toStdString();
        EXPECT_TRUE(box.prompt.contains(c.roots ? toAsk.arg(device) : toJoin.arg(device, group))) << box.prompt.toStdString();
        // Root's group is no group to join.
        EXPECT_FALSE(box.prompt.contains(QStringLiteral("\"root\""))) << box.prompt.toStdString();
        EXPECT_TRUE(KeepMessageBoxPicture(box, language(), c.picture));
    }
}

// The translation database picked for playback: not a data file, said in the user's language,
// with nothing to retry.
TEST_P(OrdinaryUserTest, TheTranslationDatabaseIsNoFileToPlayBack)
{
    dialogs->clear();
    const QString path = config->path() + QLatin1Char('/') + kMessageDatabase;
    const QString panel = form->panel(2)->text();
    dialogs->answerOpen(path);
    dialogs->answerMsgBox(Dialogs::vbOK);
    form->mnuFilePlayback_Click();
    const ShownDialog box = onlyBox();
    EXPECT_EQ(box.title, getmsg(QStringLiteral("Open playback file ... error"), 452));
    EXPECT_EQ(box.prompt, getmsg(QStringLiteral("The file is not a KORA data file: "), 20211) + path + QStringLiteral(" (") +
                              getmsg(QStringLiteral("The database has no table "), 20203) + QStringLiteral("logData)"));
    EXPECT_FALSE(box.prompt.contains(QStringLiteral("no such table")));
    EXPECT_EQ(box.buttons & 7, Dialogs::vbOKOnly);
    EXPECT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::Ready));
    EXPECT_EQ(form->panel(2)->text(), panel);
    EXPECT_TRUE(KeepMessageBoxPicture(box, language(), QStringLiteral("Playback-not-a-data-file")));
}

INSTANTIATE_TEST_SUITE_P(Languages, OrdinaryUserTest, ::testing::Values("English", "Russian"));
