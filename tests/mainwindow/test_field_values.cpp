// Fields drawn at random from seeds (tests/sim/field_sim.py): numbers in and beyond single
// precision, texts, padding, signs (first or last), exponents and units, on a formatted line, an
// "Any Serial Data" line and in WITS items over a pty pair, and in a web page's cells from a local
// HTTP server. What the peer logged it sent is held against what the data file recorded: a value exactly when the field is a
// number the reading can hold (after gain and offset), equal to it at single precision; NULL for
// every other field; one row per record, and no box.
//
// KORA_FIELD_SEEDS sets how many seeds run (100 by default), KORA_FIELD_SEED the first (a new
// one each run by default, printed): a seed that fails is named in the failure, and
// KORA_FIELD_SEED=<it> KORA_FIELD_SEEDS=1 plays it again.

#include "datafile/dbase.h"
#include "linefixture.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/vbtimer.h"
#include "platform/wait.h"
#include "acquisition/webpages.h"
#include "acquisition/witslink.h"
#include "platform/settingsstore.h"
#include "settings/wits.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/parameters.h"
#include "settings/translation.h"
#include "testsupport.h"

#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <random>

using namespace testing_kora;

namespace {

constexpr int kRecordsPerSeed = 8;

int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// A first seed of its own for each run, so that the runs together try ever more fields.
int freshSeed() { return int(std::random_device()() % 1000000000u) + 1; }

struct Seeds {
    int first = envNumber("KORA_FIELD_SEED", freshSeed());
    int count = envNumber("KORA_FIELD_SEEDS", 100);
};

// One record as the peer logged it.
struct Sent {
    int seed = 0, k = 0;
    QStringList fields, kinds;
    std::vector<std::optional<double>> expect;
};

std::vector<Sent> readLog(const QString &path)
{
    std::vector<Sent> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        Sent s;
        s.seed = o.value(QStringLiteral("seed")).toInt();
        s.k = o.value(QStringLiteral("k")).toInt();
        for (const QJsonValue &v : o.value(QStringLiteral("fields")).toArray())
            s.fields << v.toString();
        for (const QJsonValue &v : o.value(QStringLiteral("kinds")).toArray())
            s.kinds << v.toString();
        for (const QJsonValue &v : o.value(QStringLiteral("expect")).toArray())
            s.expect.push_back(v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()));
        out.push_back(s);
    }
    return out;
}

// The device columns of every row, in order; nothing for NULL.
std::vector<std::vector<std::optional<double>>> fileRows(const QString &file)
{
    db::Connection con;
    con.open(file, db::OpenMode::ReadOnly);
    std::vector<std::vector<std::optional<double>>> out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT \"P1\", \"P2\" FROM \"logData\" ORDER BY \"ID\"")); rs.next();) {
        std::vector<std::optional<double>> row;
        for (int j = 0; j < 2; ++j)
            row.push_back(rs.value(j).isNull() ? std::nullopt : std::optional<double>(rs.value(j).toDouble()));
        out.push_back(row);
    }
    return out;
}

QString shown(const std::optional<double> &v) { return v ? QString::number(*v, 'g', 9) : QStringLiteral("no value"); }

// Every record of the log against its row: the failures name the seed, the record and the field.
void expectRowsAsSent(const std::vector<Sent> &sent, const std::vector<std::vector<std::optional<double>>> &rows,
                      std::size_t firstRow)
{
    ASSERT_EQ(rows.size(), firstRow + sent.size()) << "one row per record sent";
    for (std::size_t r = 0; r < sent.size(); ++r) {
        const Sent &s = sent[r];
        ASSERT_EQ(s.expect.size(), 2u) << "record " << r << " of the log";
        ASSERT_EQ(s.fields.size(), 2) << "record " << r << " of the log";
        for (std::size_t i = 0; i < 2; ++i) {
            const std::optional<double> &want = s.expect[i];
            const std::optional<double> &got = rows[firstRow + r][i];
            const bool same = want.has_value() == got.has_value() && (!want || float(*want) == float(*got));
            EXPECT_TRUE(same) << "seed " << s.seed << " record " << s.k << " P" << i + 1 << ": the field \""
                              << s.fields[qsizetype(i)].toStdString() << "\" (" << s.kinds[qsizetype(i)].toStdString()
                              << ") must give " << shown(want).toStdString() << ", the file holds " << shown(got).toStdString()
                              << " (KORA_FIELD_SEED=" << s.seed << " KORA_FIELD_SEEDS=1 plays it again)";
        }
    }
}

QString gainsArg() { return QStringLiteral("%1,%2").arg(double(kRecordGain[1])).arg(double(kRecordGain[2])); }
QString offsetsArg() { return QStringLiteral("%1,%2").arg(double(kRecordOffset[1])).arg(double(kRecordOffset[2])); }

} // namespace

class FieldValuesTest : public LineWindowTest {
protected:
    // Loaded with the protocol's settings, connected, recording into a new file and started.
    void startRecording(const QString &protocol, const QString &delimiter, const QString &terminator, bool line)
    {
        SaveLineSettings(protocol, delimiter, terminator);
        if (line) {
            loadAndOpenTheLink();
        } else {
            form = std::make_unique<MainForm>();
            ASSERT_TRUE(form->MDIForm_Load());
            dialogs->clear();
        }
        if (HasFatalFailure())
            return;
        DefineParameters();
        Clock::setNow(vb::DateSerial(2026, 3, 2) + vb::TimeSerial(8, 0, 0));
        file = folder.filePath(QStringLiteral("fields.mdb"));
        connectAndRecord(file);
        ASSERT_EQ(gCurrentStatus, MainWindowState::Text(MainWindowState::AcquiringData));
        ASSERT_EQ(gDataFileName, file);
        // Ticked by hand, if at all: each record is one sampling interval after the one before.
        form->Timer2->setEnabled(false);
        form->LinkWatch->setEnabled(false);
        form->Timer4->setEnabled(false);
        form->Timer5->setEnabled(false);
        Clock::advanceMs(1000);
    }

    // One record at a time, each one sampling interval after the one before: the reader stamps
    // each as it arrives, so the clock moves on before the next is sent. (Lines in pieces and in
    // bursts are the data link's tests.)
    void lineSeeds(const QString &protocol)
    {
        ASSERT_NO_FATAL_FAILURE(startRecording(protocol, QStringLiteral(";"), QStringLiteral("\r\n"), true));
        int delivered = 0;
        QObject::connect(form->TDataCom1, &TDataCom::DataReady, form.get(), [&] { ++delivered; });
        const QString log = pty.path(QStringLiteral("sent.jsonl"));
        ASSERT_TRUE(pty.startSimulator(QStringLiteral("field_sim.py"),
                                       {QStringLiteral("--delimiter"), QStringLiteral(";"), QStringLiteral("--terminator"),
                                        QStringLiteral("\\r\\n"), QStringLiteral("--paced"), QStringLiteral("--gains"), gainsArg(),
                                        QStringLiteral("--offsets"), offsetsArg(), QStringLiteral("--log"), log}));
        const Seeds seeds;
        std::printf("%s: seeds %d to %d, %d records each (KORA_FIELD_SEED=%d plays them again)\n", qPrintable(protocol), seeds.first,
                    seeds.first + seeds.count - 1, kRecordsPerSeed, seeds.first);
        int records = 0;
        for (int s = seeds.first; s < seeds.first + seeds.count; ++s) {
            pty.simCommand(QStringLiteral("seed %1 %2").arg(s).arg(kRecordsPerSeed));
            for (int k = 0; k < kRecordsPerSeed; ++k) {
                ++records;
                ASSERT_TRUE(Wait::Until([&] { return delivered >= records; }, 10000)) << "seed " << s << " record " << k << ": "
                                                                                      << delivered << " of " << records;
                Clock::advanceMs(1000);
                pty.simCommand(QStringLiteral("next"));
            }
            ASSERT_TRUE(pty.waitSimOutput(QStringLiteral("DONE %1").arg(s), 10000)) << "seed " << s;
        }
        EXPECT_EQ(delivered, records);
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        form->mnuAcquireStop_Click();
        const std::vector<Sent> sent = readLog(log);
        ASSERT_EQ(int(sent.size()), records);
        ASSERT_NO_FATAL_FAILURE(expectRowsAsSent(sent, fileRows(file), 0));
    }

    QString file;
};

TEST_F(FieldValuesTest, FormattedLinesHoldAValueExactlyForANumberAReadingCanHold)
{
    lineSeeds(QStringLiteral("formatted and at regular intervals"));
}

TEST_F(FieldValuesTest, AnySerialDataHoldsAValueExactlyForANumberAReadingCanHold)
{
    lineSeeds(QStringLiteral("Any Serial Data"));
}

// WITS Level 0 on the serial line: each parameter's field is the value of its item (0110, 0114).
// One record at a time, the clock moved on once the link has taken it.
TEST_F(FieldValuesTest, WitsItemsHoldAValueExactlyForANumberAReadingCanHold)
{
    const auto save = [](const char *section, const char *key, const QString &value) {
        SettingsStore::SaveSetting(kSettingsApp, QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    save("Protocol", "WitsTransport", QString::number(Wits::Serial));
    save("Parameter1", "WitsItem", QStringLiteral("0110"));
    save("Parameter2", "WitsItem", QStringLiteral("0114"));
    // A null value no field is drawn as, and no silence while a record is on its way.
    save("Protocol", "WitsNullValue", QStringLiteral("-9.87654321e-300"));
    save("General", "TheTimeOut", QStringLiteral("600"));
    ASSERT_NO_FATAL_FAILURE(startRecording(ProtocolName::WitsLevel0, QStringLiteral(";"), QStringLiteral("\r\n"), false));
    ASSERT_TRUE(form->mWitsLink->running());
    const QString log = pty.path(QStringLiteral("wits.jsonl"));
    ASSERT_TRUE(pty.startSimulator(QStringLiteral("field_sim.py"),
                                   {QStringLiteral("--wits"), QStringLiteral("--paced"), QStringLiteral("--gains"), gainsArg(),
                                    QStringLiteral("--offsets"), offsetsArg(), QStringLiteral("--log"), log}));
    const Seeds seeds;
    std::printf("WITS items: seeds %d to %d, %d records each (KORA_FIELD_SEED=%d plays them again)\n", seeds.first,
                seeds.first + seeds.count - 1, kRecordsPerSeed, seeds.first);
    std::int64_t records = 0;
    for (int s = seeds.first; s < seeds.first + seeds.count; ++s) {
        pty.simCommand(QStringLiteral("seed %1 %2").arg(s).arg(kRecordsPerSeed));
        for (int k = 0; k < kRecordsPerSeed; ++k) {
            ++records;
            ASSERT_TRUE(Wait::Until([&] { return form->mWitsLink->counts().records >= records; }, 10000))
                << "seed " << s << " record " << k << ": " << form->mWitsLink->counts().records << " of " << records;
            Clock::advanceMs(1000);
            pty.simCommand(QStringLiteral("next"));
        }
    }
    EXPECT_EQ(form->mWitsLink->counts().records, records);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    form->mnuAcquireStop_Click();
    const std::vector<Sent> sent = readLog(log);
    ASSERT_EQ(std::int64_t(sent.size()), records);
    ASSERT_NO_FATAL_FAILURE(expectRowsAsSent(sent, fileRows(file), 0));
}

// The eZtrend page: each parameter's value is the fourth cell of its row. Every cell keeps one
// width, so that every page makes a record of one length, which the web-page parser takes from
// the second on.
TEST_F(FieldValuesTest, WebPageCellsHoldAValueExactlyForANumberAReadingCanHold)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(QStringLiteral("KVS - Honeywell eZtrend"), QStringLiteral(" "), QStringLiteral("\r"), false));
    const QString log = pty.path(QStringLiteral("pages.jsonl"));
    QProcess server;
    server.setProgram(PtyPair::pythonProgram());
    server.setArguments({PtyPair::simDir() + QStringLiteral("/field_sim.py"), QStringLiteral("--http"), QStringLiteral("--gains"),
                         gainsArg(), QStringLiteral("--offsets"), offsetsArg(), QStringLiteral("--log"), log});
    server.start();
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(Wait::Until([&] {
        out += server.readAllStandardOutput();
        return out.contains('\n');
    }, 15000));
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("READY (\\d+)")).match(QString::fromLatin1(out));
    ASSERT_TRUE(port.hasMatch()) << out.toStdString();
    gDaqAddress = QStringLiteral("127.0.0.1:") + port.captured(1);
    gDaqPage = QStringLiteral("page.htm");
    const auto queue = [&](int seed, int pages) {
        server.write(QStringLiteral("seed %1 %2\n").arg(seed).arg(pages).toLatin1());
        const QByteArray queued = QStringLiteral("QUEUED %1\n").arg(seed).toLatin1();
        const bool ready = Wait::Until([&] {
            out += server.readAllStandardOutput();
            return out.contains(queued);
        }, 10000);
        out.clear();
        return ready;
    };
    const auto page = [&] {
        const QString before = form->Text1->Text();
        form->Timer4_Timer();
        const bool done = Wait::Until([&] { return form->Text1->Text() != before && !form->Inet1->busy(); }, 10000);
        Clock::advanceMs(1000);
        return done;
    };
    // The parser takes no record of a length it has not seen yet: the first page makes none.
    ASSERT_TRUE(queue(0, 1));
    ASSERT_TRUE(page());
    const std::size_t firstRow = fileRows(file).size();
    const Seeds seeds;
    std::printf("web page: seeds %d to %d, %d pages each (KORA_FIELD_SEED=%d plays them again)\n", seeds.first,
                seeds.first + seeds.count - 1, kRecordsPerSeed, seeds.first);
    for (int s = seeds.first; s < seeds.first + seeds.count; ++s) {
        ASSERT_TRUE(queue(s, kRecordsPerSeed)) << "seed " << s;
        for (int k = 0; k < kRecordsPerSeed; ++k)
            ASSERT_TRUE(page()) << "seed " << s << " page " << k;
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    form->mnuAcquireStop_Click();
    server.closeWriteChannel();
    if (!server.waitForFinished(5000))
        server.kill();
    std::vector<Sent> sent = readLog(log);
    ASSERT_FALSE(sent.empty());
    sent.erase(sent.begin()); // the first page
    ASSERT_EQ(int(sent.size()), seeds.count * kRecordsPerSeed);
    ASSERT_NO_FATAL_FAILURE(expectRowsAsSent(sent, fileRows(file), firstRow));
}
