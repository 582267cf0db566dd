// The window closed while recording, with settings files that cannot be written: readings go on
// becoming rows while the settings are saved, also while the box that says they could not be is
// up; the recording ends after that, whatever the box's answers, and the file alone then holds every
// row. Retry writes the settings again: a failure again is said again, and the files made writable
// meanwhile take them; Cancel gives them up and no later save of the closing says it again. Nothing
// escapes the closing.

#include "datafile/dbase.h"
#include "linefixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/filehold.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

using namespace testing_kora;

namespace {

double valueOf(int reading, int parameter) { return reading + parameter / 10.0; }

struct Answer {
    const char *name;
    std::vector<int> codes; // the answers to the boxes about the settings, in turn
    bool mended;            // the settings files are writable again before the last answer
};

void PrintTo(const Answer &a, std::ostream *os) { *os << a.name; }

} // namespace

class ClosingSettingsTest : public LineWindowTest, public ::testing::WithParamInterface<Answer> {
protected:
    void SetUp() override
    {
        LineWindowTest::SetUp();
        SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
        ASSERT_NO_FATAL_FAILURE(loadAndOpenTheLink());
        DefineParameters();
        Clock::setNow(start);
        file = folder.filePath(QStringLiteral("rig.mdb"));
        connectAndRecord(file);
        ASSERT_EQ(gDataFileName, file);
        ASSERT_NO_FATAL_FAILURE(takeOneReadingASecond());
    }

    void send(int k)
    {
        pty.simCommand(QStringLiteral("record %1 %2").arg(valueOf(k, 1), 0, 'f', 1).arg(valueOf(k, 2), 0, 'f', 1));
        ASSERT_TRUE(Wait::Until([&] { return delivered >= k; }, 10000)) << "reading " << k;
    }

    // Every settings file a path that cannot be written (a folder in its place: root may write
    // any file).
    void settingsUnwritable()
    {
        QDir store(SettingsStore::StoreFolder());
        for (const QString &name : store.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            ASSERT_TRUE(store.remove(name));
            ASSERT_TRUE(store.mkdir(name));
        }
        for (const QString &app : {kSettingsApp, QStringLiteral("CurrentKora")}) {
            const QString path = SettingsStore::ApplicationFile(app);
            if (!QFileInfo(path).isDir()) {
                ASSERT_TRUE(QDir().mkpath(path));
            }
        }
    }

    int rows(const QString &path)
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        return con.scalar(QStringLiteral("SELECT count(*) FROM \"logData\"")).toInt();
    }
    // The file alone, as a copy of it without its write-ahead log.
    int rowsAlone()
    {
        const QString copy = folder.filePath(QStringLiteral("alone.mdb"));
        QFile::remove(copy);
        if (!QFile::copy(file, copy))
            return -1;
        return rows(copy);
    }

    const double start = vb::DateSerial(2026, 12, 17) + vb::TimeSerial(6, 0, 0);
    QString file;
};

TEST_P(ClosingSettingsTest, ReadingsAreRowsUntilTheSettingsAreSavedAndTheFileAloneHoldsThemAll)
{
    for (int k = 1; k <= 3; ++k)
        ASSERT_NO_FATAL_FAILURE(send(k));
    ASSERT_NO_FATAL_FAILURE(settingsUnwritable());

    dialogs->answerMsgBox(Dialogs::vbYes); // the exit question
    // The box about the settings: two readings come while it is read.
    const Answer &a = GetParam();
    for (std::size_t k = 0; k < a.codes.size(); ++k)
        dialogs->answerMsgBoxAfter(a.codes[k], [&, k] {
            if (k == 0) {
                send(4);
                send(5);
            }
            if (a.mended && k + 1 == a.codes.size())
                for (const QString &app : {kSettingsApp, QStringLiteral("CurrentKora")})
                    QDir(SettingsStore::ApplicationFile(app)).removeRecursively();
        });
    bool closed = false;
    EXPECT_NO_THROW(closed = form->close());
    EXPECT_TRUE(closed);

    const QStringList said = dialogs->messages();
    EXPECT_EQ(said.filter(QStringLiteral("could not be written")).size(), qsizetype(a.codes.size()))
        << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(QFileInfo(SettingsStore::ApplicationFile(kSettingsApp)).isFile(), a.mended);
    EXPECT_EQ(HeldFiles::HolderOf(file), HeldFiles::Holder::None);
    EXPECT_EQ(rows(file), 5);
    EXPECT_EQ(rowsAlone(), 5);
}

INSTANTIATE_TEST_SUITE_P(Answers, ClosingSettingsTest,
                         ::testing::Values(Answer{"Cancel", {Dialogs::vbCancel}, false},
                                           Answer{"RetryStillUnwritableThenCancel", {Dialogs::vbRetry, Dialogs::vbCancel}, false},
                                           Answer{"RetryOnceWritable", {Dialogs::vbRetry}, true}),
                         [](const ::testing::TestParamInfo<Answer> &info) { return std::string(info.param.name); });
