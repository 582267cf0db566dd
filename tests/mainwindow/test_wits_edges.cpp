// WITS in at the edges of its silence time, end to end: the main window records what a sender of
// our own sends over a socat pty pair or TCP (both ways), with the supervision of the links
// running on the real clock, and the data file is read row by row.

#include "acquisition/linksilence.h"
#include "acquisition/witslink.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "ptypair.h"
#include "linefixture.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/wits.h"
#include "simprocess.h"
#include "testsupport.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QTime>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>

using namespace testing_kora;

namespace {

struct Transport {
    Wits::Transport kind;
    const char *name;
};

void PrintTo(const Transport &t, std::ostream *out) { *out << t.name; }

// The rows as "P1/P2", for a failure's message.
std::string rowsText(const std::vector<std::pair<double, double>> &rows)
{
    std::string text;
    for (const auto &[p1, p2] : rows)
        text += std::to_string(p1) + "/" + std::to_string(p2) + " ";
    return text;
}

const Transport kTransports[] = {{Wits::Serial, "Serial"}, {Wits::TcpClient, "TcpClient"}, {Wits::TcpServer, "TcpServer"}};

class WitsEdgesTest : public KoraTest, public testing::WithParamInterface<Transport> {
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
        pty.stop();
        Clock::useSystemClock();
        KoraTest::TearDown();
    }

    // The sender on the transport of the case, and the program recording what it sends into a
    // new data file: WITS items 0108 and 0110 feed parameters 1 and 2, sampling once a second,
    // Time Out as given.
    void startRecording(int timeOut)
    {
        const Wits::Transport kind = GetParam().kind;
        SaveLineSettings(ProtocolName::WitsLevel0, QStringLiteral(","), QStringLiteral("\r\n"));
        const auto save = [](const char *section, const char *key, const QString &value) {
            SettingsStore::SaveSetting(kSettingsApp, QString::fromLatin1(section), QString::fromLatin1(key), value);
        };
        save("General", "TheTimeOut", QString::number(timeOut));
        save("Protocol", "WitsTransport", QString::number(kind));
        save("Protocol", "WitsHost", QStringLiteral("127.0.0.1"));
        save("Parameter1", "WitsItem", QStringLiteral("0108"));
        save("Parameter2", "WitsItem", QStringLiteral("0110"));
        if (kind == Wits::Serial) {
            ASSERT_TRUE(pty.start());
            pty.mapPort(1);
            ASSERT_TRUE(pty.startSimulator(QStringLiteral("wits_sender.py"), {}));
        } else if (kind == Wits::TcpClient) {
            const std::optional<int> port = sender.start(QStringLiteral("wits_sender.py"), {QStringLiteral("--listen"), QStringLiteral("0")});
            ASSERT_TRUE(port && *port > 0);
            save("Protocol", "WitsPort", QString::number(*port));
        } else {
            save("Protocol", "WitsPort", QStringLiteral("0"));
        }
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        DefineParameters();
        for (int i = 1; i <= 2; ++i) {
            gParameters[i].Gain = 1;
            gParameters[i].Offset = 0;
        }
        file = folder.filePath(QStringLiteral("rig.mdb"));
        ConnectAndRecord(*form, *dialogs, file);
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
        ASSERT_EQ(gDataFileName, file);
        ASSERT_TRUE(form->mWitsLink->running());
        if (kind == Wits::TcpClient) {
            ASSERT_TRUE(sender.waitFor("ACCEPTED"));
        } else if (kind == Wits::TcpServer) {
            // A plain sender: it connects once and keeps its connection, and never looks whether
            // the program closed it.
            ASSERT_TRUE(sender.start(QStringLiteral("wits_sender.py"), {QStringLiteral("--connect"),
                                                                        QStringLiteral("127.0.0.1:%1").arg(form->mWitsLink->serverPort())}));
        }
        ASSERT_TRUE(Wait::Until([&] { return form->mWitsLink->connected(); }, 15000));
    }

    void sim(const QString &line)
    {
        if (GetParam().kind == Wits::Serial)
            pty.simCommand(line);
        else
            sender.command(line);
    }
    bool simSaid(const char *text, int ms)
    {
        return GetParam().kind == Wits::Serial ? pty.waitSimOutput(QString::fromLatin1(text), ms) : sender.waitFor(text, ms);
    }

    // The data file's rows' times, in seconds from the first row's day.
    std::vector<qint64> rowSeconds() const
    {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        std::vector<qint64> got;
        qint64 day = 0;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"Time\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
            const QTime t = QTime::fromString(rs.value(0).toString(), QStringLiteral("HH:mm:ss"));
            if (!t.isValid()) {
                got.push_back(-1);
                continue;
            }
            qint64 at = day + t.msecsSinceStartOfDay() / 1000;
            if (!got.empty() && at + 43200 < got.back()) { // past midnight
                day += 86400;
                at += 86400;
            }
            got.push_back(at);
        }
        return got;
    }

    // The data file's rows, parameter 1 and 2; no value is NaN.
    std::vector<std::pair<double, double>> rows() const
    {
        db::Connection con;
        con.open(file, db::OpenMode::ReadOnly);
        std::vector<std::pair<double, double>> got;
        for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"P2\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();)
            got.emplace_back(rs.value(0).isNull() ? std::nan("") : rs.value(0).toDouble(),
                             rs.value(1).isNull() ? std::nan("") : rs.value(1).toDouble());
        return got;
    }

    // Every one of the n records the sender made is a row of its own, value for value, and no
    // row without values stands among them; the link was never let go of.
    void expectEveryRecordAndNoSilence(int n)
    {
        ASSERT_TRUE(Wait::Until([&] { const auto r = rows(); return !r.empty() && r.back().first == 1000.0 + n; }, 15000))
            << rowsText(rows());
        const auto got = rows();
        ASSERT_EQ(got.size(), std::size_t(n)) << "rows without values or missing records: " << rowsText(got);
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(got[k - 1].first, 1000.0 + k) << "row " << k;
            EXPECT_FLOAT_EQ(float(got[k - 1].second), float(2000.0 + k / 10.0)) << "row " << k;
        }
        EXPECT_EQ(form->mWitsLink->counts()[Wits::Fault::Silence], 0);
        if (GetParam().kind != Wits::Serial) {
            EXPECT_EQ(sender.printed("CLOSED"), 0) << "the program let the connection go";
            EXPECT_EQ(sender.printed("ACCEPTED"), GetParam().kind == Wits::TcpClient ? 1 : 0) << "the program connected again";
        }
    }

    // The window held busy twice (a print, an export, a box left open; longer than the stall
    // time the second time, at most) while the sender sends `records` records `paceMs` apart,
    // each up to `jitterPct` % early or late, all drawn from a seed the test prints. Every record
    // keeps the moment it came: the rows are one a second, each of its own second, none skipped
    // while records came; at the sampling's pace every record is a row and none is left aside.
    void recordWhileTheWindowIsBusy(int paceMs, int jitterPct, int records)
    {
        std::uint64_t seed = std::random_device()();
        if (const char *given = std::getenv("KORA_WITS_BUSY_SEED"))
            seed = std::strtoull(given, nullptr, 10);
        std::cout << "[ seed     ] " << seed << " (KORA_WITS_BUSY_SEED=" << seed << " runs it again)" << std::endl;
        RecordProperty("seed", std::to_string(seed));
        std::mt19937_64 rng(seed);
        const auto draw = [&rng](int lo, int hi) { return lo + int(rng() % std::uint64_t(hi - lo + 1)); };
        QString line = QStringLiteral("gaps");
        for (int k = 1; k < records; ++k)
            line += QStringLiteral(" %1").arg(paceMs + paceMs * draw(-jitterPct, jitterPct) / 100);
        const int holds[] = {draw(1500, 2200), draw(2300, 3000)};
        const int holdAfter[] = {records / 4, records * 5 / 8};
        std::cout << "[ busy     ] the window held " << holds[0] << " ms after record " << holdAfter[0] << ", " << holds[1]
                  << " ms after record " << holdAfter[1] << "; " << line.toStdString() << std::endl;

        ASSERT_NO_FATAL_FAILURE(startRecording(5));
        const std::int64_t leftAside = Acquisition::LeftAside(Acquisition::LinkSource::Wits);
        sim(line);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(simSaid(QStringLiteral("SENT %1").arg(holdAfter[k]).toLatin1().constData(), 30000));
            // The window's thread alone is held: the program runs on.
            std::this_thread::sleep_for(std::chrono::milliseconds(holds[k]));
        }
        ASSERT_TRUE(simSaid("PACED", 60000));
        const double perSecond = 1000.0 / paceMs;
        // Every record a row or counted as left aside, and the stream's last record the last row
        // with values: the last interval's reading is its last record.
        const int lastBeforeTheEnd = records;
        const auto accounted = [&] {
            std::size_t withValues = 0;
            double last = 0;
            for (const auto &row : rows())
                if (!std::isnan(row.first)) {
                    ++withValues;
                    last = row.first;
                }
            return last >= 1000.0 + lastBeforeTheEnd && form->mWitsLink->counts().records == records &&
                   std::int64_t(withValues) + Acquisition::LeftAside(Acquisition::LinkSource::Wits) - leftAside == records;
        };
        ASSERT_TRUE(Wait::Until(accounted, 15000))
            << rowsText(rows()) << "; " << form->mWitsLink->counts().records << " records read, "
            << Acquisition::LeftAside(Acquisition::LinkSource::Wits) - leftAside << " left aside";
        auto got = rows();
        std::vector<qint64> at = rowSeconds();
        ASSERT_EQ(at.size(), got.size());
        // The silence after the stream's end gives rows without values after its last.
        while (!got.empty() && std::isnan(got.back().first) && paceMs < 1000) {
            got.pop_back();
            at.pop_back();
        }
        for (std::size_t r = 0; r < got.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r + 1) + " of " + rowsText(got));
            ASSERT_FALSE(std::isnan(got[r].first)) << "a row without values";
            ASSERT_GE(at[r], 0);
            if (r == 0)
                continue;
            // A row bears its record's own second, and the readings are an interval apart, give or
            // take the sender's jitter: two may share a second, or leave one between them, but
            // never more, as records that waited for the window and were stamped together would.
            EXPECT_GE(at[r], at[r - 1]) << "a row before the row before";
            if (r >= 2) {
                EXPECT_GT(at[r], at[r - 2]) << "three rows in one second";
            }
            EXPECT_LE(at[r] - at[r - 1], 2) << "seconds without a row while records came";
            const double step = got[r].first - got[r - 1].first;
            EXPECT_GT(step, 0) << "a record older than the row before";
            // The first interval is centred on the first reading: half an interval longer.
            EXPECT_LE(step, std::max(1.0, 1.75 * perSecond)) << "records of more than one interval made one row";
        }
        if (paceMs >= 1000) {
            ASSERT_EQ(got.size(), std::size_t(records)) << rowsText(got);
            for (int k = 1; k <= records; ++k)
                EXPECT_EQ(got[std::size_t(k - 1)].first, 1000.0 + k) << "row " << k;
            EXPECT_EQ(Acquisition::LeftAside(Acquisition::LinkSource::Wits), leftAside) << "records left aside";
            EXPECT_EQ(form->mWitsLink->counts()[Wits::Fault::Silence], 0);
        } else {
            // One row a second, from the first record to the last.
            const double seconds = double(records - 1) / perSecond;
            EXPECT_GE(double(got.size()), seconds - 1) << rowsText(got);
            EXPECT_LE(double(got.size()), seconds + 2) << rowsText(got);
        }
    }

    QTemporaryDir folder;
    PtyPair pty;
    SimProcess sender;
    std::unique_ptr<MainForm> form;
    QString file;
};

} // namespace

// Records just within a silence time of 5 s (Time Out 5 at one-second sampling) are each one
// row; none is cut by the silence nor followed by a row without values. At 4.9 s apart the
// silence time ends at five places of the clock's half second, a tenth apart: wherever a timer
// would end it early, one of them is there.
TEST_P(WitsEdgesTest, RecordsJustBeforeTheSilenceTimeAreNeverLost)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(5));
    sim(QStringLiteral("gaps 4900 4900 4900 4900 4900 4950"));
    ASSERT_TRUE(simSaid("PACED", 45000));
    ASSERT_NO_FATAL_FAILURE(expectEveryRecordAndNoSilence(7));
}

// The smallest Time Out at one-second sampling and a sender at one record a second, each a
// little early or late as a line makes it: a healthy link, never cut.
TEST_P(WitsEdgesTest, TheSmallestTimeOutNeverCutsASenderAtTheSamplingPace)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(1));
    sim(QStringLiteral("gaps 1000 1080 950 1060 1000 1090 940"));
    ASSERT_TRUE(simSaid("PACED", 30000));
    ASSERT_NO_FATAL_FAILURE(expectEveryRecordAndNoSilence(8));
}

// A busy window costs no WITS reading and moves none into another second: at 20 records a second
// one row a second, at one a second every record its row.
TEST_P(WitsEdgesTest, ABusyWindowKeepsEveryRecordsMomentAtTwentyRecordsASecond)
{
    recordWhileTheWindowIsBusy(50, 10, 160);
}

TEST_P(WitsEdgesTest, ABusyWindowKeepsEveryRecordsMomentAtOneRecordASecond)
{
    recordWhileTheWindowIsBusy(1000, 8, 10);
}

// Records just after the silence time of 5 s, before the next sampling tick: the silence gives
// one row without values, and the record that ends it is the next row. The silence is no reason
// to let a connection go: as server and as client the program keeps it, and the record that ends
// the silence comes on it.
using WitsAfterSilenceTest = WitsEdgesTest;
TEST_P(WitsAfterSilenceTest, ARecordJustAfterTheSilenceTimeIsTheRowAfterItsRowWithoutValues)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(5));
    const int gaps[] = {5100, 5200, 5300, 5400, 5500};
    QString line = QStringLiteral("gaps");
    for (int gap : gaps)
        line += QStringLiteral(" %1").arg(gap);
    sim(line);
    ASSERT_TRUE(simSaid("PACED", 60000));
    const int n = int(std::size(gaps)) + 1;
    ASSERT_TRUE(Wait::Until([&] { const auto r = rows(); return !r.empty() && r.back().first == 1000.0 + n; }, 15000))
        << rowsText(rows());
    const auto got = rows();
    ASSERT_EQ(got.size(), std::size_t(2 * n - 1)) << "a record and one row without values per gap: " << rowsText(got);
    for (int k = 1; k <= n; ++k) {
        const auto &[p1, p2] = got[std::size_t(2 * (k - 1))];
        EXPECT_EQ(p1, 1000.0 + k) << "record " << k << ": " << rowsText(got);
        EXPECT_FLOAT_EQ(float(p2), float(2000.0 + k / 10.0)) << "record " << k;
        if (k < n) {
            const auto &[q1, q2] = got[std::size_t(2 * k - 1)];
            EXPECT_TRUE(std::isnan(q1) && std::isnan(q2)) << "after record " << k << ": " << rowsText(got);
        }
    }
    EXPECT_EQ(form->mWitsLink->counts()[Wits::Fault::Silence], n - 1);
    if (GetParam().kind != Wits::Serial) {
        EXPECT_EQ(sender.printed("CLOSED"), 0) << "the program let the connection go";
        EXPECT_EQ(sender.printed("ACCEPTED"), GetParam().kind == Wits::TcpClient ? 1 : 0) << "the program connected again";
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, WitsAfterSilenceTest, testing::ValuesIn(kTransports),
                         [](const testing::TestParamInfo<Transport> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Transports, WitsEdgesTest, testing::ValuesIn(kTransports),
                         [](const testing::TestParamInfo<Transport> &info) { return std::string(info.param.name); });
