// WITS in against a sender that varies, at random from a seed the test prints, what the named
// cases fix: the gap between records (from none to three silence times, around the silence
// time), the transport (a serial line over a socat pty pair; TCP to our server from a sender that
// keeps its connection and from one that makes it anew; TCP from our client to a host that sends
// to whoever is connected and drops the connection now and then), the points a record is split
// at (down to single bytes), the line ends (CR, LF, CR LF), records broken off, records past the
// line limit and noise between records, and the numbers (exponents, signs, zeros, texts that are
// no number). On our server the sender has companions drawn from the seed: a connection left
// idle, a port scanner, a health probe, and a second sender of its own records.
//
// The checker compares what the senders sent with the rows of the data file: every record sent is
// a row of its own with its values, or it was set aside as another connection's and counted, or
// it went out while no connection stood and the lost connection is counted and said; a record
// too long is no row and is counted; no row holds a value that was not sent; every value that is
// no number is counted and said; every change of sender that replaced one is counted and said.
//
// KORA_WITS_SEEDS sets how many seeds each transport runs (a few by default, for CI), and
// KORA_WITS_SEED the first seed (a new one each run by default); KORA_WITS_RECORDS the records a
// seed sends. A seed that once failed runs every time (kNamedSeeds).

#include "ptypair.h"
#include "simprocess.h"
#include "witsfixture.h"

#include "acquisition/witsrecords.h"
#include "platform/fieldnumber.h"
#include "platform/wait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <sstream>

using namespace testing_kora;
using Wits::Fault;

namespace {

constexpr int kSilenceMs = 400;

enum class Road { Serial, ServerPlain, ServerReconnecting, Client };

struct RoadCase {
    Road road;
    const char *name;
};

void PrintTo(const RoadCase &c, std::ostream *out) { *out << c.name; }

// The same numbers from a seed on every system (splitmix64).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_s(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
    bool chance(double p) { return unit() < p; }
    template <typename T, std::size_t N>
    const T &pick(const T (&from)[N])
    {
        return from[below(int(N))];
    }

private:
    std::uint64_t m_s;
};

// What a value's text is, judged from the text alone: a decimal number in the C locale (sign,
// digits with one point, an exponent), a number with its unit or its sign written last (as an
// instrument writes it, in kForms), anything else none.
enum class Kind { Number, NoNumber, BeyondFloat };

struct Form {
    const char *text;
    double value;
};
const Form kForms[] = {{"12.5bar", 12.5}, {"80 %", 80}, {"5-", -5}, {"7.25 -", -7.25}, {"1.5e3+", 1500}};

Kind kindOf(const QByteArray &text, double &value)
{
    for (const Form &f : kForms)
        if (text == f.text) {
            value = f.value;
            return Kind::Number;
        }
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(QString::fromLatin1(text)).hasMatch())
        return Kind::NoNumber;
    value = std::strtod(text.trimmed().constData(), nullptr);
    return FieldNumber::FitsSingle(value) ? Kind::Number : Kind::BeyondFloat;
}

QByteArray valueText(Rng &rng)
{
    static const char *const noNumbers[] = {"NaN", "nan", "-nan", "inf", "-inf", "Infinity", "abc", "1.2.3", "12,5",
                                            "0x1F", "",    "--1",  "1e+", "+-3", "#", "-5-", "5-bar", "5 kg-"};
    static const char *const beyond[] = {"1e39", "-3.4e39", "5E+40", "1.7976931348623157e308", "-2.5e100"};
    const int kind = rng.below(100);
    if (kind < 35) {
        // Plain decimals, any sign, up to four places.
        const int places = rng.below(5);
        const double v = (rng.unit() * 2 - 1) * std::pow(10.0, rng.below(6));
        return QByteArray::number(v, 'f', places);
    }
    if (kind < 55) {
        // Exponents: "e" or "E", the exponent's sign written or not, within single precision.
        const int exponent = rng.below(61) - 30;
        QByteArray t = QByteArray::number(1 + rng.unit() * 8.999, 'f', rng.below(4));
        if (rng.chance(0.3))
            t.prepend('-');
        t += rng.chance(0.5) ? 'e' : 'E';
        if (exponent >= 0 && rng.chance(0.5))
            t += '+';
        return t + QByteArray::number(exponent);
    }
    if (kind < 65) {
        // Whole numbers with a sign or leading zeros.
        QByteArray t = QByteArray::number(rng.below(100000));
        if (rng.chance(0.5))
            t.prepend(QByteArray(rng.below(4), '0'));
        if (rng.chance(0.5))
            t.prepend(rng.chance(0.5) ? '+' : '-');
        return t;
    }
    if (kind < 72)
        return rng.pick(beyond);
    if (kind < 78)
        return rng.pick(kForms).text;
    return rng.pick(noNumbers);
}

struct SentRecord {
    int seq = 0;
    QByteArray p2, p3; // the texts of items 0110 and 0114
    double gapMs = 0;  // from the step before
    bool brokenOff = false;
    bool tooLong = false; // past the line limit
};

// The second sender's records: j (from 1) sends 0108 = 5000 + j, 0110 = 7000 + j, 0114 = 8000 + j.
constexpr int kSecondBase = 5000;

// What stands beside the sender on our server.
struct Companions {
    bool idle = false, idleReconnects = false;
    int scanRate = 0; // connections a second; 0: no scanner
    bool scanResets = false;
    int probeEveryMs = 0; // 0: no probe
    bool probeSays = false;
    QJsonArray second;    // the second sender's plan; empty: none
    int secondCount = 0;
};

struct Plan {
    std::vector<SentRecord> records;
    QJsonArray steps;
    double longestGapMs = 0;
    int drops = 0;
    Companions companions;
};

// A record as pieces of a plan's step, split anywhere (down to single bytes when it is short).
void splitInto(Rng &rng, const QByteArray &text, QJsonArray &pieces, QJsonArray &gaps)
{
    qsizetype from = 0;
    const bool bytes = text.size() < 1000 && rng.chance(0.15);
    while (from < text.size()) {
        const qsizetype n = bytes ? 1 : std::min<qsizetype>(text.size() - from, 1 + rng.below(int(text.size())));
        pieces.append(QString::fromLatin1(text.mid(from, n)));
        gaps.append(from == 0 ? 0 : rng.below(3));
        from += n;
    }
}

// The companions, drawn after the sender's plan (a seed's sender plays as it did before them).
Companions drawCompanions(Rng &rng, double spanMs)
{
    Companions c;
    c.idle = rng.chance(0.5);
    c.idleReconnects = rng.chance(0.5);
    if (rng.chance(0.4)) {
        c.scanRate = 20 + rng.below(81);
        c.scanResets = rng.chance(0.5);
    }
    if (rng.chance(0.5)) {
        c.probeEveryMs = 100 + rng.below(901);
        c.probeSays = rng.chance(0.5);
    }
    if (rng.chance(0.5)) {
        // A few records within the sender's plan, never long apart: a connection without a record
        // for ten silence times is let go.
        c.secondCount = 1 + rng.below(4);
        double at = 0;
        for (int j = 1; j <= c.secondCount; ++j) {
            at += rng.unit() * std::min(spanMs / c.secondCount, 2.5 * kSilenceMs);
            const QByteArray text = "&&\r\n0108" + QByteArray::number(kSecondBase + j) + "\r\n0110" + QByteArray::number(7000 + j) +
                                    "\r\n0114" + QByteArray::number(8000 + j) + "\r\n!!\r\n";
            QJsonArray pieces, gaps;
            splitInto(rng, text, pieces, gaps);
            c.second.append(QJsonObject{{QStringLiteral("seq"), j}, {QStringLiteral("at_ms"), 300 + at},
                                        {QStringLiteral("pieces"), pieces}, {QStringLiteral("piece_gaps_ms"), gaps}});
        }
    }
    return c;
}

Plan makePlan(std::uint64_t seed, Road road, int count)
{
    Rng rng(seed);
    Plan plan;
    static const char *const ends[] = {"\r\n", "\r\n", "\n", "\r"};
    double at = 300; // the connection stands first
    for (int k = 1; k <= count; ++k) {
        SentRecord r;
        r.seq = k;
        // The gap: none, short (a burst), around the silence time, or up to three of them.
        const int g = rng.below(100);
        r.gapMs = g < 10 ? 0 : g < 40 ? rng.unit() * 0.3 * kSilenceMs : g < 75 ? (0.7 + 0.6 * rng.unit()) * kSilenceMs
                                                                         : (1.3 + 1.7 * rng.unit()) * kSilenceMs;
        if (k == 1)
            r.gapMs = 0;
        at += r.gapMs;
        plan.longestGapMs = std::max(plan.longestGapMs, r.gapMs);
        r.p2 = valueText(rng);
        r.p3 = valueText(rng);
        const auto eol = [&] { return QByteArray(rng.pick(ends)); };
        QByteArray text;
        if (rng.chance(0.05))
            text += "#~ noise ~#" + eol();
        QList<QByteArray> lines{"&&", "0108" + QByteArray::number(1000 + k), "0110" + r.p2, "0114" + r.p3};
        if (rng.chance(0.3))
            lines.insert(1 + rng.below(3), "0113" + valueText(rng)); // an item no parameter takes
        // Past the line limit: no row, whatever its first lines hold.
        r.tooLong = rng.chance(0.04);
        if (r.tooLong)
            for (int n = 0; n < Wits::RecordReader::kMaxRecordLines; ++n)
                lines.insert(2, "0141" + QByteArray::number(n));
        for (const QByteArray &l : lines)
            text += l + eol();
        // Broken off in the middle of a line or after one, never closed: the record is no row and
        // the next one is whole.
        r.brokenOff = !r.tooLong && rng.chance(0.08);
        if (r.brokenOff)
            text.truncate(2 + rng.below(int(text.size()) - 2));
        else
            text += "!!" + eol();
        // The split points: anywhere, down to single bytes.
        QJsonArray pieces, gaps;
        splitInto(rng, text, pieces, gaps);
        const bool mayDrop = road == Road::ServerReconnecting || road == Road::Client;
        const bool drop = mayDrop && k > 1 && (rng.chance(0.1) || plan.records.back().brokenOff);
        plan.drops += drop;
        QJsonObject step{{QStringLiteral("seq"), k}, {QStringLiteral("at_ms"), at}, {QStringLiteral("pieces"), pieces},
                         {QStringLiteral("piece_gaps_ms"), gaps}, {QStringLiteral("drop"), drop}};
        plan.steps.append(step);
        plan.records.push_back(r);
    }
    if (road == Road::ServerPlain || road == Road::ServerReconnecting)
        plan.companions = drawCompanions(rng, at);
    return plan;
}

std::string planText(const Plan &plan)
{
    std::ostringstream out;
    for (const SentRecord &r : plan.records)
        out << r.seq << (r.brokenOff ? "(cut)" : "") << (r.tooLong ? "(long)" : "") << " +" << int(r.gapMs) << "ms ["
            << r.p2.toStdString() << "|" << r.p3.toStdString() << "]  ";
    const Companions &c = plan.companions;
    if (c.idle)
        out << " idle" << (c.idleReconnects ? " reconnecting" : "");
    if (c.scanRate > 0)
        out << " scanner " << c.scanRate << "/s" << (c.scanResets ? " resetting" : "");
    if (c.probeEveryMs > 0)
        out << " probe every " << c.probeEveryMs << " ms" << (c.probeSays ? " asking" : "");
    if (c.secondCount > 0)
        out << " second sender: " << c.secondCount << " records";
    return out.str();
}

int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

// Seeds that failed once, with the transport they failed on: each runs every time.
struct NamedSeed {
    Road road;
    std::uint64_t seed;
    const char *what;
};
const std::vector<NamedSeed> kNamedSeeds = {
    {Road::ServerPlain, 3935541634753288ULL,
     "a plain sender replaced after a pause was let go to make room for a scanner's connection, and its later records went to "
     "nobody"},
};

class WitsRandomTest : public WitsLinkTest, public testing::WithParamInterface<RoadCase> {
protected:
    void TearDown() override
    {
        link.reset();
        stopPeers();
        WitsLinkTest::TearDown();
    }
    void stopPeers()
    {
        sender.stop();
        second.stop();
        idle.stop();
        scanner.stop();
        probe.stop();
        pty.reset();
    }

    // The companions of the plan, beside the sender on our server; the second sender plays its
    // plan from `file`.
    void startCompanions(const Companions &c, const QString &file)
    {
        const QStringList at{QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())};
        const QString script = QStringLiteral("wits_sender.py");
        if (c.secondCount > 0) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{QStringLiteral("steps"), c.second}}).toJson(QJsonDocument::Compact));
            f.close();
            ASSERT_TRUE(second.start(script, at).has_value());
        }
        const auto companion = [&](SimProcess &p, const QString &kind, const QStringList &more) {
            return p.start(script, at + QStringList{QStringLiteral("--companion"), kind} + more).has_value();
        };
        if (c.idle) {
            ASSERT_TRUE(companion(idle, QStringLiteral("idle"), c.idleReconnects ? QStringList{QStringLiteral("--reconnect")} : QStringList()));
        }
        if (c.scanRate > 0) {
            QStringList more{QStringLiteral("--rate"), QString::number(c.scanRate)};
            if (c.scanResets)
                more << QStringLiteral("--rst");
            ASSERT_TRUE(companion(scanner, QStringLiteral("scanner"), more));
        }
        if (c.probeEveryMs > 0) {
            QStringList more{QStringLiteral("--every"), QString::number(c.probeEveryMs)};
            if (c.probeSays)
                more << QStringLiteral("--say") << QStringLiteral("GET / HTTP/1.0\\r\\n\\r\\n");
            ASSERT_TRUE(companion(probe, QStringLiteral("probe"), more));
        }
    }

    // One seed: the program's side set up afresh, the sender started on the transport, the plan
    // played, and the data file checked against it.
    void runSeed(std::uint64_t seed, int count)
    {
        const Road road = GetParam().road;
        std::cout << "WITS sender seed " << seed << " on " << GetParam().name << " (KORA_WITS_SEED=" << seed << " KORA_WITS_SEEDS=1)"
                  << std::endl;
        SCOPED_TRACE(testing::Message() << "seed " << seed << " on " << GetParam().name);
        link.reset();
        stopPeers();
        freshLink();
        // The plan sends records together (no gap between them) and checks values, not time: each
        // record with a value is a reading at once, as the sensitivity rule takes one.
        gSensitivityCriterion = 0;
        gWitsHost = QStringLiteral("127.0.0.1");

        const Plan plan = makePlan(seed, road, count);
        SCOPED_TRACE(planText(plan));
        const QString planFile = dir.filePath(QStringLiteral("plan%1.json").arg(seed));
        {
            QFile f(planFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{QStringLiteral("steps"), plan.steps}}).toJson(QJsonDocument::Compact));
        }
        ASSERT_NO_FATAL_FAILURE(startTransport(road));
        link->setSilenceMs(kSilenceMs);
        const QString secondFile = dir.filePath(QStringLiteral("second%1.json").arg(seed));
        ASSERT_NO_FATAL_FAILURE(startCompanions(plan.companions, secondFile));
        sender.command(QStringLiteral("play ") + planFile);
        if (plan.companions.secondCount > 0)
            second.command(QStringLiteral("play ") + secondFile);
        const auto playedToNobody = [](SimProcess &p, std::set<int> &nobody) {
            const std::optional<QString> done = p.waitLine("PLAYDONE", 120000);
            if (!done)
                return false;
            for (const QString &s : done->trimmed().split(u',', Qt::SkipEmptyParts))
                nobody.insert(s.toInt());
            return true;
        };
        std::set<int> nobody, secondNobody;
        ASSERT_TRUE(playedToNobody(sender, nobody)) << "the sender never finished its plan";
        if (plan.companions.secondCount > 0) {
            ASSERT_TRUE(playedToNobody(second, secondNobody)) << "the second sender never finished its plan";
        }
        ASSERT_NO_FATAL_FAILURE(check(plan, nobody, secondNobody));
    }

    void startTransport(Road road)
    {
        switch (road) {
        case Road::Serial: {
            pty = std::make_unique<PtyPair>();
            ASSERT_TRUE(pty->start());
            serialOn(*pty);
            link->start();
            ASSERT_TRUE(sender.start(QStringLiteral("wits_sender.py"), {QStringLiteral("--link"), pty->deviceEnd()}).has_value());
            break;
        }
        case Road::ServerPlain:
        case Road::ServerReconnecting:
            gWitsTransport = Wits::TcpServer;
            gWitsPort = 0;
            link->start();
            ASSERT_TRUE(sender.start(QStringLiteral("wits_sender.py"),
                                     {QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(link->serverPort())})
                            .has_value());
            ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 15000));
            break;
        case Road::Client: {
            const std::optional<int> port = sender.start(QStringLiteral("wits_sender.py"), {QStringLiteral("--listen"), QStringLiteral("0")});
            ASSERT_TRUE(port && *port > 0);
            gWitsTransport = Wits::TcpClient;
            gWitsPort = *port;
            link->start();
            ASSERT_TRUE(sender.waitFor("ACCEPTED"));
            ASSERT_TRUE(Wait::Until([&] { return link->connected(); }, 15000));
            break;
        }
        }
    }

    void check(const Plan &plan, const std::set<int> &nobody, const std::set<int> &secondNobody)
    {
        // What must be rows or set aside: every whole record sent while a connection stood.
        std::map<int, const SentRecord *> due;
        int tooLong = 0;
        for (const SentRecord &r : plan.records) {
            if (!r.brokenOff && !r.tooLong && !nobody.count(r.seq))
                due[r.seq] = &r;
            tooLong += r.tooLong && !nobody.count(r.seq);
        }
        std::set<int> secondDue;
        for (int j = 1; j <= plan.companions.secondCount; ++j)
            if (!secondNobody.count(j))
                secondDue.insert(j);
        const std::size_t owed = due.size() + secondDue.size();
        const auto valueRows = [&] {
            std::vector<std::vector<double>> out;
            for (const auto &row : cells())
                if (std::any_of(row.begin(), row.end(), [](double v) { return !std::isnan(v); }))
                    out.push_back(row);
            return out;
        };
        Wait::Until(
            [&] {
                return valueRows().size() + std::size_t(link->counts()[Fault::SetAside]) >= owed &&
                       (!nobody.empty() || link->counts()[Fault::TooManyLines] >= tooLong);
            },
            15000);
        // Whatever else was on its way has come.
        link->takeWaiting();
        const auto rows = valueRows();
        std::ostringstream got;
        for (const auto &row : rows)
            got << row[0] << "|" << row[1] << "|" << row[2] << "  ";
        SCOPED_TRACE("rows with values: " + got.str());

        int last = 0, lastSecond = 0;
        std::set<int> seen, secondSeen;
        std::int64_t notNumbers = 0;
        int changes = 0;
        bool fromSecond = false;
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const auto &row = rows[n];
            const int j = std::isnan(row[0]) ? -1 : int(row[0]) - kSecondBase;
            if (j >= 1 && j <= plan.companions.secondCount && row[0] == double(kSecondBase + j)) {
                EXPECT_TRUE(secondDue.count(j)) << "the second sender's record " << j << " went to nobody, yet it is a row";
                EXPECT_GT(j, lastSecond) << "the second sender's record " << j << " out of order or twice";
                EXPECT_EQ(row[1], 7000.0 + j);
                EXPECT_EQ(row[2], 8000.0 + j);
                lastSecond = std::max(lastSecond, j);
                secondSeen.insert(j);
                changes += n > 0 && !fromSecond;
                fromSecond = true;
                continue;
            }
            const int seq = std::isnan(row[0]) ? -1 : int(row[0]) - 1000;
            ASSERT_TRUE(row[0] == 1000.0 + seq && seq >= 1 && seq <= int(plan.records.size()))
                << "a row whose first value was not sent: " << row[0];
            changes += n > 0 && fromSecond;
            fromSecond = false;
            const SentRecord &r = plan.records[std::size_t(seq - 1)];
            EXPECT_FALSE(r.brokenOff) << "record " << seq << " was broken off, yet it is a row";
            EXPECT_FALSE(r.tooLong) << "record " << seq << " was too long, yet it is a row";
            EXPECT_GT(seq, last) << "record " << seq << " out of order or twice";
            last = std::max(last, seq);
            seen.insert(seq);
            const QByteArray *texts[] = {&r.p2, &r.p3};
            for (int j = 0; j < 2; ++j) {
                double v = 0;
                const Kind kind = kindOf(*texts[j], v);
                const double cell = row[std::size_t(j + 1)];
                if (kind == Kind::Number) {
                    EXPECT_EQ(float(cell), float(v)) << "record " << seq << " item " << (j ? "0114" : "0110") << " sent as \""
                                                     << texts[j]->toStdString() << "\"";
                } else {
                    EXPECT_TRUE(std::isnan(cell)) << "record " << seq << " sent \"" << texts[j]->toStdString() << "\", recorded " << cell;
                    notNumbers += kind == Kind::NoNumber;
                }
            }
        }
        const Wits::Counts &c = link->counts();
        // Every record owed is a row, or was set aside as another connection's and counted.
        std::size_t missing = 0;
        for (const auto &[seq, r] : due)
            missing += !seen.count(seq);
        for (int j : secondDue)
            missing += !secondSeen.count(j);
        EXPECT_EQ(std::size_t(c[Fault::SetAside]), missing) << "records owed and neither rows nor set aside";
        if (plan.companions.secondCount == 0) {
            for (const auto &[seq, r] : due)
                EXPECT_TRUE(seen.count(seq)) << "record " << seq << " was sent while a connection stood, and is no row";
        }
        if (c[Fault::SetAside] > 0) {
            EXPECT_TRUE(status.contains(QStringLiteral("%1 records of another connection set aside").arg(c[Fault::SetAside])))
                << status.toStdString();
        }
        // Every change of sender is counted as a replacement, but one after the sender's
        // connection closed.
        EXPECT_LE(c[Fault::Replaced], changes);
        EXPECT_GE(c[Fault::Replaced], changes - plan.drops);
        if (c[Fault::Replaced] > 0) {
            EXPECT_TRUE(status.contains(QStringLiteral("%1 senders replaced").arg(c[Fault::Replaced]))) << status.toStdString();
        }
        // Every record too long is counted.
        if (nobody.empty()) {
            EXPECT_EQ(c[Fault::TooManyLines], tooLong);
        }
        // Every value that is no number is counted, and said.
        EXPECT_EQ(c[Fault::NotNumber], notNumbers);
        if (notNumbers > 0) {
            EXPECT_TRUE(status.contains(QStringLiteral("%1 not a number").arg(notNumbers))) << status.toStdString();
        }
        // Records sent while no connection stood: the lost connection is counted and said.
        if (!nobody.empty()) {
            EXPECT_GE(c[Fault::LinkLost], 1);
            EXPECT_TRUE(status.contains(QStringLiteral("connections lost"))) << status.toStdString();
        }
        // Only a host that drops its side loses records.
        if (GetParam().road != Road::Client) {
            EXPECT_TRUE(nobody.empty());
            EXPECT_TRUE(secondNobody.empty());
            EXPECT_EQ(c[Fault::LinkLost], 0);
        }
        // A sender quiet for more than twice the silence time was said to be silent, unless the
        // second sent meanwhile.
        if (plan.longestGapMs > 2.5 * kSilenceMs && plan.companions.secondCount == 0) {
            EXPECT_GE(c[Fault::Silence], 1);
        }
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->messages().join(u'|').toStdString();
    }

    std::unique_ptr<PtyPair> pty;
    SimProcess sender, second, idle, scanner, probe;
};

const RoadCase kRoads[] = {{Road::Serial, "Serial"},
                           {Road::ServerPlain, "ServerPlainSender"},
                           {Road::ServerReconnecting, "ServerReconnectingSender"},
                           {Road::Client, "ClientOfAHostThatDrops"}};

} // namespace

TEST_P(WitsRandomTest, EveryRecordIsARowOrCountedAndNoValueIsMadeUp)
{
    const int seeds = envNumber("KORA_WITS_SEEDS", 6);
    const int count = envNumber("KORA_WITS_RECORDS", 10);
    bool given = false;
    const qulonglong first = qEnvironmentVariable("KORA_WITS_SEED").toULongLong(&given);
    const std::uint64_t base = given ? first : std::random_device()() * 1000003ULL + std::uint64_t(std::random_device()());
    for (const NamedSeed &n : kNamedSeeds)
        if (n.road == GetParam().road) {
            SCOPED_TRACE(n.what);
            ASSERT_NO_FATAL_FAILURE(runSeed(n.seed, count));
        }
    for (int k = 0; k < seeds && !HasFailure(); ++k)
        ASSERT_NO_FATAL_FAILURE(runSeed(base + std::uint64_t(k), count));
}

INSTANTIATE_TEST_SUITE_P(Transports, WitsRandomTest, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<RoadCase> &info) { return std::string(info.param.name); });
