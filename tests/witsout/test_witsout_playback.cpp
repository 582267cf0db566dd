// A data file played back feeds a receiver as a simulator would: the main window with the link
// installed as the program installs it, the file's rows played tick by tick, and what an
// independent receiver (tests/sim/wits_reader.py) reads back is the file's dates, times and values.

#include "../mainwindow/playbackfixture.h"
#include "ptypair.h"

#include "mainwindow/statuspanels.h"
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
    // The link installed as the program installs it, listening, with one receiver connected.
    void listenAndConnect()
    {
        gWitsOutOn = true;
        gWitsOutTcpOn = true;
        gWitsOutListenHost = QStringLiteral("127.0.0.1");
        gWitsOutListenPort = 0;
        gWitsOutItems = QStringLiteral("1=0108;2=0110");
        link = &WitsOut::Install(*form);
        ASSERT_TRUE(Wait::Until([&] { return link->listening(); }, 5000));
        m_out = QDir(config->path()).filePath(QStringLiteral("played.json"));
        m_reader.start(PtyPair::pythonProgram(), {PtyPair::simDir() + QStringLiteral("/wits_reader.py"), QStringLiteral("--out"), m_out,
                                                  QStringLiteral("--connect"), link->listenAddress()});
        ASSERT_TRUE(saw("CONNECTED"));
        ASSERT_TRUE(Wait::Until([&] { return link->clientCount() == 1; }, 5000));
    }
    // Plays the file tick by tick, one tick a row.
    void play(const std::vector<Row> &rows, int ticks)
    {
        const QString path = makeFile(QStringLiteral("played.mdb"), {{QStringLiteral("Depth"), 1}, {QStringLiteral("Speed"), 2}}, rows);
        gPlaybackSpeed = 1;
        open(path);
        gPlaybackParameters[1].Gain = gPlaybackParameters[2].Gain = 1;
        gPlaybackParameters[1].Offset = gPlaybackParameters[2].Offset = 0;
        form->mnuAcquireStart_Click();
        dialogs->clear();
        for (int k = 0; k < ticks; ++k)
            form->Timer3_Timer();
    }
    bool saw(const QByteArray &text)
    {
        return Wait::Until(
            [&] {
                m_said += m_reader.readAllStandardOutput();
                return m_said.contains(text);
            },
            15000);
    }
    QStringList received() const
    {
        QFile f(m_out);
        QStringList got;
        if (!f.open(QIODevice::ReadOnly))
            return got;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                got << QJsonDocument::fromJson(line).object()[QStringLiteral("raw")].toString();
        return got;
    }

    WitsOut::Link *link = nullptr;
    QProcess m_reader;
    QString m_out;
    QByteArray m_said;
};

} // namespace

TEST_F(WitsOutPlaybackTest, APlayedFileSentOutIsReadBackAsTheFilesValues)
{
    listenAndConnect();
    // The window says where it listens.
    auto *status = form->statusBar()->findChild<QLabel *>(QStringLiteral("lblWitsOut"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(StatusPanels::ToolTipOf(status).contains(QStringLiteral("listening on ") + link->listenAddress()))
        << StatusPanels::ToolTipOf(status).toStdString();

    play({{QStringLiteral("2023-11-02"), QStringLiteral("23:59:59"), {10.5, 20.25}},
          {QStringLiteral("2023-11-03"), QStringLiteral("00:00:00"), {11.0, -3.125}},
          {QStringLiteral("2023-11-03"), QStringLiteral("00:00:01"), {12.75, 0.0}}},
         3);
    ASSERT_TRUE(saw("GOT 3;"));
    // The file's values in its own format ("#0.00"), at the file's dates and times.
    EXPECT_EQ(received(), (QStringList{
                              QStringLiteral("&&\r\n0105231102\r\n0106235959\r\n010810.50\r\n011020.25\r\n!!\r\n"),
                              QStringLiteral("&&\r\n0105231103\r\n0106000000\r\n010811.00\r\n0110-3.13\r\n!!\r\n"),
                              QStringLiteral("&&\r\n0105231103\r\n0106000001\r\n010812.75\r\n01100.00\r\n!!\r\n"),
                          }));
}

// A row beyond the end of the section is drawn again at each tick while the pages move on; it is
// one reading and goes out once.
TEST_F(WitsOutPlaybackTest, ARowDrawnAgainAcrossAGapGoesOutOnce)
{
    listenAndConnect();
    gPixelsLength = QStringLiteral("120");
    play({{QStringLiteral("2023-11-02"), QStringLiteral("10:00:00"), {1.0, 2.0}},
          {QStringLiteral("2023-11-02"), QStringLiteral("10:00:01"), {1.0, 2.0}},
          {QStringLiteral("2023-11-02"), QStringLiteral("10:07:30"), {5.0, 6.0}},
          {QStringLiteral("2023-11-02"), QStringLiteral("10:07:31"), {7.0, 8.0}}},
         6);
    ASSERT_TRUE(saw("GOT 4;"));
    QStringList times;
    for (const QString &r : received())
        times << r.section(QStringLiteral("0106"), 1).left(6);
    EXPECT_EQ(times, (QStringList{QStringLiteral("100000"), QStringLiteral("100001"), QStringLiteral("100730"), QStringLiteral("100731")}));
    EXPECT_EQ(link->recordsSent(), 4);
}
