// The web-page readers: the table walks on page texts, and fetching from a real HTTP server on
// 127.0.0.1 that also serves slow, broken, oversized and missing pages.

#include "processorfixture.h"

#include "acquisition/webpages.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "websim.h"

#include <QDir>
#include <QFile>

using namespace testing_kora;

namespace {

const double kNoon = vb::DateSerial(2025, 12, 13) + vb::TimeSerial(12, 4, 31);

QString ezPage(int rows, const QString &cell4 = QStringLiteral("<td align=\"right\"><font color=\"red\">12.5</font></td>"))
{
    QString page = QStringLiteral("<html><body>Time&nbsp;12:04:31 <table>\r\n");
    for (int r = 1; r <= rows; ++r)
        page += QStringLiteral("<tr><td>%1</td><td>Pen</td><td>x</td>").arg(r) +
                (r == rows ? cell4 : QStringLiteral("<td> %1 </td>").arg(r * 10)) + QStringLiteral("</tr>\r\n");
    return page + QStringLiteral("</table></body></html>");
}

QString nuvoPage(const QStringList &cells)
{
    QString page = QStringLiteral("<table><tr><th>Name</th><th>Value</th></tr>\n");
    for (int k = 0; k < cells.size(); ++k)
        page += QStringLiteral("<tr><td>P%1</td>\n<td><b>%2</b></td></tr>\n").arg(k + 1).arg(cells[k]);
    return page + QStringLiteral("</table>");
}

class WebPageTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        gDelimiter = QStringLiteral(" ");
        gTerminator = QStringLiteral("\r");
    }
    // A page the test server sends from its folder.
    void writePage(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

struct Fetched {
    bool done = false, ok = false;
    QString page;
};

Fetched fetch(WebPages::PageReader &reader, const QString &url)
{
    Fetched f;
    EXPECT_TRUE(reader.fetch(url, [&](const QString &page) { f.done = f.ok = true; f.page = page; }, [&] { f.done = true; }));
    EXPECT_TRUE(Wait::Until([&] { return f.done; }, 20000));
    return f;
}

} // namespace

TEST_F(WebPageTest, EzTrendRowsFromTheThirdOnGiveTheirFourthCell)
{
    const struct {
        QString page;
        std::optional<QString> record;
    } cases[] = {
        {ezPage(5), QStringLiteral("12:04:31 30 40 12.5\r")},
        {ezPage(3), QStringLiteral("12:04:31 12.5\r")},
        // The fourth cell's tag carries attributes and its value sits in a font tag.
        {ezPage(3, QStringLiteral("<td class=\"v\"><font face=\"Arial\" size=\"2\">12.5</font></td>")), QStringLiteral("12:04:31 12.5\r")},
        // A row of three cells takes its value from the next row's cells.
        {QStringLiteral("&nbsp;12:04:31<tr><tr><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>7</td><td>8</td></tr>"),
         QStringLiteral("12:04:31 7 8\r")},
        // No closing tag after the cell: the tick ends without a record.
        {QStringLiteral("&nbsp;12:04:31<tr><tr><tr><td>a<td>b<td>c<td>d"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        EXPECT_EQ(WebPages::EzTrendRecord(c.page), c.record);
    }
}

TEST_F(WebPageTest, NuvoHmiValuesAreNumbersBeforeTheSpace)
{
    const struct {
        QStringList cells;
        int parameters;
        const char *record;
        bool complete;
    } cases[] = {
        {{"0012.50&nbsp;bar", "7&nbsp;"}, 2, "12:04:31 12.5 7\r", true},
        // A cell without a number is no 0: its text goes on for the processor to give no value.
        {{"n/a&nbsp;bar"}, 1, "12:04:31 n/a\r", true},
        {{"no data&nbsp;"}, 1, "12:04:31 no\u00A0data\r", true},
        {{"&nbsp;"}, 1, "12:04:31 \r", true},
        {{"1,5&nbsp;"}, 1, "12:04:31 1,5\r", true},
        {{"3.4e39&nbsp;"}, 1, "12:04:31 3.4E+39\r", true},
        {{"1&nbsp;"}, 0, "12:04:31\r", true},
        // A cell without its space entity ends the walk; the record so far is still shown.
        {{"5&nbsp;", "6 bar"}, 2, "12:04:31 5\r", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        gNumberOfParameters = std::int16_t(c.parameters);
        bool complete = false;
        EXPECT_EQ(WebPages::NuvoHmiRecord(nuvoPage(c.cells), kNoon, &complete), QString::fromUtf8(c.record));
        EXPECT_EQ(complete, c.complete);
    }
}

TEST_F(WebPageTest, NuvoHmiRecordIsSplitOnTheDelimiterTheParserCounts)
{
    gDelimiter = QStringLiteral(",");
    gNumberOfParameters = 2;
    QString record = WebPages::NuvoHmiRecord(nuvoPage({QStringLiteral("0012.50&nbsp;bar"), QStringLiteral("7&nbsp;")}), kNoon);
    EXPECT_EQ(record, QStringLiteral("12:04:31,12.5,7\r"));
    // The board parser takes the second record of one length.
    gProtocol = ProtocolName::NuvoHmi;
    for (int k = 0; k < 2; ++k) {
        QString r = record;
        Acquisition::ProcessDataComRecord(r, host);
    }
    EXPECT_FLOAT_EQ(gValues[1], 12.5f);
    EXPECT_FLOAT_EQ(gValues[2], 7.0f);
}

// A web page's value cell gives a value exactly when it holds a number a reading can hold: never 0
// for a text, and a unit after the number (after a blank or a non-breaking space) keeps it.
TEST_F(WebPageTest, ValueCellsWithoutANumberHaveNoValue)
{
    const double none = std::nan("");
    const struct {
        const char *cell;
        double value;
    } cases[] = {
        {"0000abcdef", none}, {"0000xyz5.5", none}, {"inf", none},  {"nan", none}, {"0x1F", none},
        {"1,5", none},        {"n/a", none},        {"3.4e39", none}, {"", none},  {"12.5bar", 12.5},
        {"12.5 bar", 12.5},   {"12.5&nbsp;bar", 12.5}, {" -0007.25 ", -7.25}, {"1e3", 1000},
    };
    gDelimiter = QStringLiteral(" ");
    for (const char *protocol : {"KVS - Honeywell eZtrend", "TERVO NUVO through HMI"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(protocol) + " [" + c.cell + "]");
            ResetAllGlobals();
            gProtocol = QString::fromLatin1(protocol);
            gDelimiter = QStringLiteral(" ");
            gTerminator = QStringLiteral("\r");
            gNumberOfParameters = 2;
            gParameters[1].Gain = gParameters[2].Gain = 1;
            gParameters[1].max = gParameters[2].max = 100;
            gSmoothValue[1] = gSmoothValue[2] = 1;
            gValues[1] = 99;
            const QString cell = QString::fromLatin1(c.cell);
            // eZtrend's fourth cells, one per row from the third; the HMI's cells before its space.
            const QString record = gProtocol == ProtocolName::NuvoHmi
                                       ? WebPages::NuvoHmiRecord(nuvoPage({cell + QStringLiteral("&nbsp;"), QStringLiteral("7&nbsp;")}), kNoon)
                                       : *WebPages::EzTrendRecord(QStringLiteral("&nbsp;12:04:31<tr><tr><tr><td>a</td><td>b</td><td>c</td><td>") +
                                                                  cell + QStringLiteral("</td></tr><tr><td>a</td><td>b</td><td>c</td><td>7</td></tr>"));
            // The board parser takes the second record of one length.
            for (int k = 0; k < 2; ++k) {
                QString r = record;
                Acquisition::ProcessDataComRecord(r, host);
            }
            EXPECT_FLOAT_EQ(gValues[2], 7.0f) << record.toStdString();
            if (std::isnan(c.value)) {
                EXPECT_TRUE(std::isnan(gValues[1])) << record.toStdString() << " gave " << gValues[1];
            } else {
                EXPECT_FLOAT_EQ(gValues[1], float(c.value)) << record.toStdString();
            }
        }
    }
}

TEST_F(WebPageTest, EzTrendVariablesAreTakenByName)
{
    gNumberOfParameters = 2;
    const QString page = QStringLiteral("<tr><td>Var1</td><td>\n<b> 3.25 &nbsp;m</b></td></tr>"
                                        "<tr><td>Var2</td><td>\n<b>ok&nbsp;</b></td></tr>");
    bool complete = false;
    EXPECT_EQ(WebPages::EzTrendVarRecord(page, kNoon, &complete), QStringLiteral("12:04:31 3.25 ok\r"));
    EXPECT_TRUE(complete);
}

TEST_F(WebPageTest, PageAddressWithoutSchemeIsFetchedOverHttp)
{
    EXPECT_EQ(WebPages::PageUrl(QStringLiteral("10.0.0.5"), QStringLiteral("pens.htm")), QStringLiteral("http://10.0.0.5/pens.htm"));
    // A trailing "/" stays as typed.
    EXPECT_EQ(WebPages::PageUrl(QStringLiteral("10.0.0.5/"), QStringLiteral("pens.htm")), QStringLiteral("http://10.0.0.5//pens.htm"));
}

TEST_F(WebPageTest, LiveServerPagesAndTheOnesThatGoWrong)
{
    writePage(QStringLiteral("pens.htm"), ezPage(5).toLatin1());
    WebServer server;
    ASSERT_TRUE(server.start(dir.path()));
    WebPages::PageReader reader;
    const QString base = QStringLiteral("http://") + server.address();

    const Fetched good = fetch(reader, base + QStringLiteral("/pens.htm"));
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(WebPages::EzTrendRecord(good.page), QStringLiteral("12:04:31 30 40 12.5\r"));

    // Each of these ends in failure, and the reader is free for the next fetch. The trickled
    // page is never silent for long, yet would take minutes: the fetch ends at its deadline.
    for (const char *page : {"/missing.htm", "/big.htm", "/broken.htm", "/slow/pens.htm", "/trickle/pens.htm"}) {
        SCOPED_TRACE(page);
        const Fetched bad = fetch(reader, base + QString::fromLatin1(page));
        EXPECT_TRUE(bad.done);
        EXPECT_FALSE(bad.ok);
        EXPECT_FALSE(reader.busy());
    }
    // One request at a time: a second fetch while one is out is refused.
    bool second = true;
    ASSERT_TRUE(reader.fetch(base + QStringLiteral("/slow/pens.htm"), {}, {}));
    second = reader.fetch(base + QStringLiteral("/pens.htm"), {}, {});
    EXPECT_FALSE(second);
    EXPECT_TRUE(Wait::Until([&] { return !reader.busy(); }, 20000));
}

TEST_F(WebPageTest, APageWithoutALengthIsReadUpToTheLimitAndNoFurther)
{
    // Pages sent in chunks announce no length: the limit is found in what comes.
    const qint64 limit = WebPages::PageReader::kMaxPageBytes;
    writePage(QStringLiteral("limit.htm"), QByteArray(limit, 'x'));
    writePage(QStringLiteral("over.htm"), QByteArray(limit + 1, 'x'));
    WebServer server;
    ASSERT_TRUE(server.start(dir.path()));
    WebPages::PageReader reader;
    const QString base = QStringLiteral("http://") + server.address();

    const Fetched whole = fetch(reader, base + QStringLiteral("/chunked/limit.htm"));
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.page.size(), limit);
    EXPECT_FALSE(fetch(reader, base + QStringLiteral("/chunked/over.htm")).ok);

    // A page that never ends fails the same way, and the reader is free for the next fetch.
    const Fetched endless = fetch(reader, base + QStringLiteral("/endless.htm"));
    EXPECT_TRUE(endless.done);
    EXPECT_FALSE(endless.ok);
    EXPECT_FALSE(reader.busy());
    // Nothing is read past the limit: the server could send no more than the limit and what the
    // sockets on both sides hold before the reader went away.
    const qint64 sent = server.endlessPageSent(20000);
    ASSERT_GE(sent, limit) << "the server was still sending 20 s after the fetch had ended";
    EXPECT_LT(sent, 32 << 20);
    EXPECT_TRUE(fetch(reader, base + QStringLiteral("/chunked/limit.htm")).ok);
}
