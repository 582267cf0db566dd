// WITS out while a data file plays back, with the link installed as the program installs it and an
// independent receiver (tests/sim/wits_reader.py) logging what it gets. The rule a receiver keeps:
// no reading twice, and no time going back unmarked. A played row is no reading of now, and no
// setting asks for played rows to go out: none does.

#include "../mainwindow/linefixture.h"
#include "../mainwindow/playbackfixture.h"
#include "ptypair.h"
#include "simprocess.h"

#include "acquisition/witslink.h"
#include "datafile/incparams.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/wits.h"
#include "settings/witsout.h"
#include "witsout/install.h"
#include "witsout/witsoutlink.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>
#include <set>

using namespace testing_kora;

namespace {

// The receiver: its records as they came, one JSON line each.
class Receiver {
public:
    ~Receiver() { stop(); }
    bool start(const QString &address, const QString &out)
    {
        m_out = out;
        m_p.start(PtyPair::pythonProgram(),
                  {PtyPair::simDir() + QStringLiteral("/wits_reader.py"), QStringLiteral("--out"), out, QStringLiteral("--connect"), address});
        return saw("CONNECTED");
    }
    bool saw(const QByteArray &text)
    {
        return Wait::Until(
            [&] {
                m_said += m_p.readAllStandardOutput();
                return m_said.contains(text);
            },
            15000);
    }
    bool got(std::int64_t n) { return n == 0 || saw("GOT " + QByteArray::number(n) + ';'); }
    QList<QJsonObject> records() const
    {
        QFile f(m_out);
        QList<QJsonObject> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }
    void stop()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(3000))
            m_p.kill();
        m_p.waitForFinished(3000);
    }

private:
    QProcess m_p;
    QString m_out;
    QByteArray m_said;
};

// The receiver's rule over its log: no reading twice (the same date, time and values), and no
// time before one it already had. Each breach, described.
QStringList breaches(const QList<QJsonObject> &records)
{
    QStringList out;
    std::set<QString> seen;
    QString latest;
    for (const QJsonObject &o : records) {
        const QJsonArray items = o[QStringLiteral("items")].toArray();
        if (items.size() < 2)
            continue;
        const QString when = items[0].toArray()[1].toString() + items[1].toArray()[1].toString();
        const QString raw = o[QStringLiteral("raw")].toString();
        if (!seen.insert(raw).second)
            out << QStringLiteral("twice: %1").arg(raw.simplified());
        if (when < latest)
            out << QStringLiteral("back from %1 to %2").arg(latest, when);
        latest = std::max(latest, when);
    }
    return out;
}

void installWitsOut(MainForm &form, WitsOut::Link *&link)
{
    gWitsOutOn = true;
    gWitsOutTcpOn = true;
    gWitsOutListenHost = QStringLiteral("127.0.0.1");
    gWitsOutListenPort = 0;
    gWitsOutItems = QStringLiteral("1=0108;2=0110");
    link = &WitsOut::Install(form);
}

// The PlayBack command on the file, its parameter choice closed as it opens, then Start and the
// playback timer's ticks (the box at the end answered), then Stop.
void playBack(MainForm &form, ScriptedDialogs &dialogs, const QString &path, int ticks)
{
    dialogs.answerOpen(path);
    dialogs.answerModal([](QDialog &d) {
        dynamic_cast<dbase::frmIncParams &>(d).cmdClose->click();
        return int(QDialog::Accepted);
    });
    form.Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
    form.mnuAcquireStart_Click();
    dialogs.clear();
    dialogs.allowAnyMsgBox(Dialogs::vbOK);
    for (int k = 0; k < ticks; ++k)
        form.Timer3_Timer();
    form.mnuAcquireStop_Click();
}

// Readings taken live from a WITS sender go out as they come and are recorded; then, acquisition
// stopped, the file they went into plays back while the receiver is still there. It must not get
// them again, with their times going back, as if live.
class LiveThenPlayedTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbOK);
            form.reset();
        }
        sender.stop();
        receiver.stop();
        Clock::useSystemClock();
        KoraTest::TearDown();
    }

    QTemporaryDir folder;
    SimProcess sender;
    Receiver receiver;
    std::unique_ptr<MainForm> form;
    WitsOut::Link *link = nullptr;
};

} // namespace

TEST_F(LiveThenPlayedTest, AReceiverGetsNoReadingTwiceAndNoTimeGoingBackWhileTheFilePlays)
{
    SaveLineSettings(ProtocolName::WitsLevel0, QStringLiteral(","), QStringLiteral("\r\n"));
    const auto save = [](const char *section, const char *key, const QString &value) {
        SettingsStore::SaveSetting(kSettingsApp, QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    save("General", "TheTimeOut", QStringLiteral("5"));
    save("Protocol", "WitsTransport", QString::number(Wits::TcpServer));
    save("Protocol", "WitsHost", QStringLiteral("127.0.0.1"));
    save("Protocol", "WitsPort", QStringLiteral("0"));
    save("Parameter1", "WitsItem", QStringLiteral("0108"));
    save("Parameter2", "WitsItem", QStringLiteral("0110"));
    form = std::make_unique<MainForm>();
    ASSERT_TRUE(form->MDIForm_Load());
    DefineParameters();
    for (int i = 1; i <= 2; ++i) {
        gParameters[i].Gain = 1;
        gParameters[i].Offset = 0;
    }
    installWitsOut(*form, link);
    ASSERT_TRUE(Wait::Until([&] { return link->listening(); }, 5000));
    ASSERT_TRUE(receiver.start(link->listenAddress(), folder.filePath(QStringLiteral("received.json"))));
    ASSERT_TRUE(Wait::Until([&] { return link->clientCount() == 1; }, 5000));

    const QString file = folder.filePath(QStringLiteral("rig.mdb"));
    ConnectAndRecord(*form, *dialogs, file);
    ASSERT_TRUE(form->mWitsLink->running());
    ASSERT_TRUE(sender.start(QStringLiteral("wits_sender.py"),
                             {QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(form->mWitsLink->serverPort())}));
    const int live = 4;
    sender.command(QStringLiteral("paced %1 1000").arg(live));
    ASSERT_TRUE(sender.waitFor("PACED", 15000));
    ASSERT_TRUE(receiver.got(live));
    const std::int64_t sentLive = link->recordsSent();
    form->mnuAcquireStop_Click();
    dialogs->clear();

    playBack(*form, *dialogs, file, live + 1);
    // Whatever went out has reached the receiver.
    ASSERT_TRUE(receiver.got(link->recordsSent()));
    const QList<QJsonObject> got = receiver.records();
    ASSERT_GE(got.size(), live);
    EXPECT_EQ(breaches(got).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(link->recordsSent(), sentLive) << "played rows went out";
}

namespace {

class WitsOutPlaybackTest : public PlaybackFixture {
protected:
    void TearDown() override
    {
        m_receiver.stop();
        PlaybackFixture::TearDown();
    }

    Receiver m_receiver;
};

} // namespace

// Files of every shape a playback draws differently (a day's end, a row drawn again across a gap
// while the pages move on): no row goes out, whatever the file holds.
TEST_F(WitsOutPlaybackTest, NoPlayedRowGoesOut)
{
    WitsOut::Link *link = nullptr;
    installWitsOut(*form, link);
    ASSERT_TRUE(Wait::Until([&] { return link->listening(); }, 5000));
    ASSERT_TRUE(m_receiver.start(link->listenAddress(), QDir(config->path()).filePath(QStringLiteral("played.json"))));
    ASSERT_TRUE(Wait::Until([&] { return link->clientCount() == 1; }, 5000));
    const struct {
        const char *name;
        QString pixels;
        std::vector<Row> rows;
    } files[] = {
        {"across midnight", QStringLiteral("600"),
         {{QStringLiteral("2023-11-02"), QStringLiteral("23:59:59"), {10.5, 20.25}},
          {QStringLiteral("2023-11-03"), QStringLiteral("00:00:00"), {11.0, -3.125}},
          {QStringLiteral("2023-11-03"), QStringLiteral("00:00:01"), {12.75, 0.0}}}},
        {"a row drawn again across a gap", QStringLiteral("120"),
         {{QStringLiteral("2023-11-02"), QStringLiteral("10:00:00"), {1.0, 2.0}},
          {QStringLiteral("2023-11-02"), QStringLiteral("10:00:01"), {1.0, 2.0}},
          {QStringLiteral("2023-11-02"), QStringLiteral("10:07:30"), {5.0, 6.0}},
          {QStringLiteral("2023-11-02"), QStringLiteral("10:07:31"), {7.0, 8.0}}}},
    };
    int n = 0;
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        gPixelsLength = f.pixels;
        const QString path = makeFile(QStringLiteral("played%1.mdb").arg(++n), {{QStringLiteral("Depth"), 1}, {QStringLiteral("Speed"), 2}},
                                      f.rows);
        gPlaybackSpeed = 1;
        playBack(*form, *dialogs, path, int(f.rows.size()) + 3);
        EXPECT_EQ(link->recordsSent(), 0);
    }
    ASSERT_TRUE(m_receiver.got(link->recordsSent()));
    EXPECT_TRUE(m_receiver.records().isEmpty());
}
