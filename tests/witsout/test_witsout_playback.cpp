// A data file played back feeds a receiver as a simulator would: the main window with the link
// installed as the program installs it, the file's rows played tick by tick, and what an
// independent receiver (tests/sim/wits_reader.py) reads back is the file's dates, times and values.

#include "../mainwindow/playbackfixture.h"
#include "ptypair.h"

#include "platform/wait.h"
#include "settings/witsout.h"
#include "witsout/install.h"
#include "witsout/witsoutlink.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>

using namespace testing_kora;

namespace {

class WitsOutPlaybackTest : public PlaybackFixture {
protected:
    void TearDown() override
    {
        if (m_reader.state() != QProcess::NotRunning) {
            m_reader.closeWriteChannel();
            if (!m_reader.waitForFinished(3000))
                m_reader.kill();
            m_reader.waitForFinished(3000);
        }
        PlaybackFixture::TearDown();
    }
    QProcess m_reader;
};

TEST_F(WitsOutPlaybackTest, APlayedFileSentOutIsReadBackAsTheFilesValues)
{
    gWitsOutOn = true;
    gWitsOutTcpOn = true;
    gWitsOutListenHost = QStringLiteral("127.0.0.1");
    gWitsOutListenPort = 0;
    gWitsOutItems = QStringLiteral("1=0108;2=0110");
    WitsOut::Link &link = WitsOut::Install(*form);
    ASSERT_TRUE(Wait::Until([&] { return link.listening(); }, 5000));
    // The window says where it listens.
    auto *status = form->statusBar()->findChild<QLabel *>(QStringLiteral("lblWitsOut"));
    ASSERT_TRUE(status);
    const QString address = link.listenAddress();
    EXPECT_TRUE(status->text().contains(QStringLiteral("listening on ") + address)) << status->text().toStdString();

    const QString out = QDir(config->path()).filePath(QStringLiteral("played.json"));
    m_reader.start(PtyPair::pythonProgram(), {PtyPair::simDir() + QStringLiteral("/wits_reader.py"), QStringLiteral("--out"), out,
                                              QStringLiteral("--connect"), address});
    QByteArray said;
    const auto saw = [&](const QByteArray &text) {
        return Wait::Until(
            [&] {
                said += m_reader.readAllStandardOutput();
                return said.contains(text);
            },
            15000);
    };
    ASSERT_TRUE(saw("CONNECTED"));
    ASSERT_TRUE(Wait::Until([&] { return link.clientCount() == 1; }, 5000));

    const std::vector<Row> rows = {{QStringLiteral("2023-11-02"), QStringLiteral("23:59:59"), {10.5, 20.25}},
                                   {QStringLiteral("2023-11-03"), QStringLiteral("00:00:00"), {11.0, -3.125}},
                                   {QStringLiteral("2023-11-03"), QStringLiteral("00:00:01"), {12.75, 0.0}}};
    const QString path = makeFile(QStringLiteral("played.mdb"), {{QStringLiteral("Depth"), 1}, {QStringLiteral("Speed"), 2}}, rows);
    gPlaybackSpeed = 1;
    open(path);
    gPlaybackParameters[1].Gain = gPlaybackParameters[2].Gain = 1;
    gPlaybackParameters[1].Offset = gPlaybackParameters[2].Offset = 0;
    form->mnuAcquireStart_Click();
    dialogs->clear();
    for (std::size_t k = 0; k < rows.size(); ++k)
        form->Timer3_Timer();
    ASSERT_TRUE(saw("GOT 3;"));

    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList got;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            got << QJsonDocument::fromJson(line).object()[QStringLiteral("raw")].toString();
    // The file's values in its own format ("#0.00"), at the file's dates and times.
    const QStringList want = {
        QStringLiteral("&&\r\n0105231102\r\n0106235959\r\n010810.50\r\n011020.25\r\n!!\r\n"),
        QStringLiteral("&&\r\n0105231103\r\n0106000000\r\n010811.00\r\n0110-3.13\r\n!!\r\n"),
        QStringLiteral("&&\r\n0105231103\r\n0106000001\r\n010812.75\r\n01100.00\r\n!!\r\n"),
    };
    EXPECT_EQ(got, want);
}

} // namespace
