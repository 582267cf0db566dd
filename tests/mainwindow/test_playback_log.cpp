// A data file whose newest rows are still in its write-ahead log (its recorder was killed) plays
// back exactly as the same rows copied into the file itself; what the program writes into a file
// while playing it (a summary row) is in the file itself once the program lets go of it.

#include "datafile/dbase.h"
#include "datafile/recordinghold.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "playbackfixture.h"
#include "settings/graphgrouping.h"
#include "summary/frmsummaryreport.h"
#include "summary/keysetrows.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

using namespace testing_kora;
using namespace MainWindowState;

namespace {

QByteArray sha256(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

// The rows of a table as the file alone holds them, its write-ahead log not looked at.
int rowsInFileAlone(const QString &path, const QString &table)
{
    db::Connection con;
    con.open(path, db::OpenMode::AsStored);
    return con.scalar(QStringLiteral("SELECT count(*) FROM ") + db::quoteIdentifier(table)).toInt();
}

qint64 logSize(const QString &path) { return QFileInfo(path + QStringLiteral("-wal")).size(); }

bool copyWithItsFiles(const QString &from, const QString &to)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(from + suffix) && !QFile::copy(from + suffix, to + suffix))
            return false;
    return true;
}

class PlaybackLogTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        gPlaybackSpeed = 1;
        gNumberOfParameters = 2;
        const struct {
            const char *name;
            std::int32_t color;
        } params[] = {{"Depth", 0xFF}, {"Speed", 0xFF0000}};
        for (int j = 1; j <= 2; ++j) {
            ParameterDefinition &d = gDisplayParameters[j];
            d = ParameterDefinition();
            d.name = QString::fromLatin1(params[j - 1].name);
            d.units = QStringLiteral("m");
            d.max = 100;
            d.format = QStringLiteral("#0.00");
            d.FormIndex = 1;
            d.color = params[j - 1].color;
            d.GraphVisible = true;
            d.Gain = 1;
        }
    }

    // Records kRows readings a second apart through the recording path; `whileOpen` runs with
    // the file still being recorded, its newest rows in its log.
    QString record(const QString &name, const std::function<void(const QString &)> &whileOpen = {})
    {
        const QString path = QDir(config->path()).filePath(name);
        dialogs->answerModal([](QDialog &d) {
            d.accept();
            return int(QDialog::Accepted);
        });
        dbase::CreateDataFile(path);
        gDataFileName = path;
        dbase::OpenLogTable();
        for (int k = 0; k < kRows; ++k) {
            Clock::setNow(vb::DateSerial(2023, 11, 2) + vb::TimeSerial(10, 0, 0) + k / 86400.0);
            gValues[1] = 40.0f + 0.5f * float(k);
            gValues[2] = 50.0f + float(k % 7);
            dbase::AppendLogRow();
        }
        if (whileOpen)
            whileOpen(path);
        dbase::CloseLogTable();
        dbase::State().m_MainCon.reset();
        dbase::LetGoOfRecording();
        dialogs->clear();
        return path;
    }

    void openAndStart(const QString &path)
    {
        open(path);
        ASSERT_EQ(gCurrentStatus, Text(ReadyToPlayback));
        form->mnuAcquireStart_Click();
        ASSERT_EQ(gCurrentStatus, Text(PlayingBack));
        dialogs->clear();
    }
    void stop()
    {
        form->mnuAcquireStop_Click();
        dialogs->allowAnyMsgBox(Dialogs::vbOK);
        form->Timer3_Timer();
        dialogs->clear();
    }

    // The graph window's plot once every row of the file is played.
    QImage played(const QString &path)
    {
        // No reading yet, as after start-up.
        gValues[1] = gValues[2] = 0;
        openAndStart(path);
        GraphFormNew *w = gGraphForms[1].data();
        if (!w)
            return {};
        EXPECT_TRUE(WaitLaidOut(*form));
        QCoreApplication::processEvents();
        for (int k = 0; k < kRows; ++k)
            form->Timer3_Timer();
        QCoreApplication::processEvents();
        const QImage img = w->Pic2->canvas().image();
        stop();
        return img;
    }

    static constexpr int kRows = 40;
};

} // namespace

TEST_F(PlaybackLogTest, AFileWhoseRowsAreInItsLogPlaysAsTheSameRowsInTheFileItself)
{
    form->resize(1280, 800);
    form->show();
    // What a recorder killed while recording leaves: the file, its log and its index, as they
    // stood with the newest rows committed.
    const QString killed = QDir(config->path()).filePath(QStringLiteral("killed.mdb"));
    record(QStringLiteral("rig.mdb"), [&](const QString &path) { ASSERT_TRUE(copyWithItsFiles(path, killed)); });
    ASSERT_GT(logSize(killed), 0);
    ASSERT_LT(rowsInFileAlone(killed, QStringLiteral("logData")), kRows);

    // The same rows copied into the file itself.
    const QString folded = QDir(config->path()).filePath(QStringLiteral("folded.mdb"));
    ASSERT_TRUE(copyWithItsFiles(killed, folded));
    {
        db::Connection con;
        con.open(folded, db::OpenMode::ReadWrite);
        ASSERT_TRUE(con.checkpointAll(1000).whole);
    }
    ASSERT_FALSE(QFile::exists(folded + QStringLiteral("-wal")));
    ASSERT_EQ(rowsInFileAlone(folded, QStringLiteral("logData")), kRows);

    const QByteArray killedBefore = sha256(killed), logBefore = sha256(killed + QStringLiteral("-wal"));
    // Played once first: the graph windows then stand where the program keeps them for both.
    ASSERT_FALSE(played(folded).isNull());
    const QImage fromLog = played(killed);
    const QImage fromFile = played(folded);
    ASSERT_FALSE(fromFile.isNull());
    EXPECT_EQ(fromLog.size(), fromFile.size());
    int differ = 0;
    for (int y = 0; y < std::min(fromLog.height(), fromFile.height()); ++y)
        for (int x = 0; x < std::min(fromLog.width(), fromFile.width()); ++x)
            differ += fromLog.pixel(x, y) != fromFile.pixel(x, y);
    EXPECT_EQ(differ, 0);
    // Depth (red) lies from 40 to 60 % of its scale: nothing is drawn from 0 to its first reading.
    int leftmost = fromLog.width();
    for (int y = 0; y < fromLog.height(); ++y)
        for (int x = 0; x < leftmost; ++x)
            if (QColor(fromLog.pixel(x, y)) == QColor(255, 0, 0))
                leftmost = x;
    EXPECT_GT(leftmost, fromLog.width() / 3);
    const QString pictures = qEnvironmentVariable("KORA_PICTURES");
    if (!pictures.isEmpty()) {
        QDir().mkpath(pictures);
        fromLog.save(pictures + QStringLiteral("/played-from-log.png"));
        fromFile.save(pictures + QStringLiteral("/played-from-file.png"));
    }
    // A file played is only looked at: its log is not taken in by the playback.
    form.reset();
    EXPECT_EQ(sha256(killed), killedBefore);
    EXPECT_EQ(sha256(killed + QStringLiteral("-wal")), logBefore);
}

TEST_F(PlaybackLogTest, ASummaryRowAddedWhilePlayingIsInTheFileItselfAfterExit)
{
    const QString path = record(QStringLiteral("rig.mdb"));
    ASSERT_EQ(rowsInFileAlone(path, QStringLiteral("logData")), kRows);
    openAndStart(path);
    for (int k = 0; k < 5; ++k)
        form->Timer3_Timer();
    {
        frmSummaryReport editor;
        editor.recsetLogData()->setPosition(3);
        dialogs->answerInput(QStringLiteral("bit change"));
        editor.cmdAddRow_Click();
        editor.cmdClose_Click();
    }
    for (int k = 0; k < 5; ++k)
        form->Timer3_Timer();
    dialogs->allowAnyMsgBox(Dialogs::vbYes);
    form.reset();
    EXPECT_LE(logSize(path), 0);
    EXPECT_EQ(rowsInFileAlone(path, QStringLiteral("SummaryReport")), 1);
    EXPECT_EQ(rowsInFileAlone(path, QStringLiteral("logData")), kRows);
}
