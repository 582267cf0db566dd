// The record parsers: NUL removal, the formatted lines (as the data link delivers them and as read
// from a serial line), the PLC line, the S&S buffer, the boards' length rule, Any Serial Data,
// and the bounded waits of the two parsers that read their own line, for a silent device and for
// one that keeps sending without ending its line.

#include "processorfixture.h"

#include "acquisition/recordparsers.h"
#include "platform/mscomm.h"
#include "platform/serialpaths.h"
#include "platform/wait.h"
#include "platform/vb.h"
#include "ptypair.h"

#include <QTimer>

using namespace testing_kora;

namespace {
const QChar NUL(0);
QString withNuls(const char *text)
{
    QString s = QString::fromLatin1(text);
    s.replace(u'~', NUL);
    return s;
}
} // namespace

class ParserTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        gNumberOfParameters = 2;
    }
};

// The terminator search the parsers and the processor use answers what QString::indexOf answers.
TEST(FirstIndexOf, FindsWhatIndexOfFinds)
{
    const char *texts[] = {"", "\r", "\r\n", "12:00:00,1,2\r\n", "\r\r\n", "a\rb\r\nc\r\n", "\n\r", "abc", "ab\r",
                           "xyxyz", "xxy", "12:00:00 1 2\r\n\r\n"};
    const char *needles[] = {"\r\n", "\r", "\n", "xyz", "xy", "\r\n\r\n", "abc", "abcd"};
    for (const char *t : texts)
        for (const char *w : needles) {
            const QString text = QString::fromLatin1(t), what = QString::fromLatin1(w);
            SCOPED_TRACE(std::string(t) + " / " + w);
            EXPECT_EQ(RecordParsers::FirstIndexOf(text, what), text.indexOf(what));
        }
}

TEST_F(ParserTest, CleanUpRemovesEveryNulAndNothingElse)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"~12~:00~", "12:00"}, {"12:00 1.5", "12:00 1.5"}, {"~~~", ""}, {"", ""}, {"a~~b\r\n~", "ab\r\n"}};
    for (const auto &c : cases) {
        QString r = withNuls(c.in);
        const QString back = RecordParsers::CleanUp(r);
        const QString want = QString::fromLatin1(c.out);
        EXPECT_EQ(r, want) << c.in;
        EXPECT_EQ(back, want) << c.in;
    }
}

// "formatted and at regular intervals" on the line the data link delivered.
TEST_F(ParserTest, FormattedLines)
{
    const struct {
        const char *delimiter, *terminator;
        int lineLength;
        const char *line; // as delivered, terminator included
        const char *want; // "" when rejected
    } cases[] = {
        {",", "\r\n", 0, "12:34:56,1.5,2.5\r\n", "12:34:56,1.5,2.5\r\n"},
        {",", "\r\n", 0, "12:34:75,1.5,2.5\r\n", ""},
        {",", "\r\n", 0, "24:00:00,1.5,2.5\r\n", ""},
        {",", "\r\n", 0, "12:34:56,1.5\r\n", ""},
        {",", "\r\n", 0, "  12:34:56,1.5,2.5  \r\n", "12:34:56,1.5,2.5\r\n"},
        {",", "\r\n", 0, "12:~34:56,1.5,2.5\r\n", "12:34:56,1.5,2.5\r\n"},
        // A CR terminator on lines ending in CR LF: the LF left at the start of the next line
        // is not part of it.
        {",", "\r", 0, "\n12:34:56,1.5,2.5\r", "12:34:56,1.5,2.5\r"},
        // Space delimiter: the length is checked first, even for well-formed fields.
        {" ", "\r\n", 16, "12:00:00 1.0 2.0\r\n", "12:00:00 1.0 2.0\r\n"},
        {" ", "\r\n", 16, "12:00:00 1.0 2.00\r\n", ""},
        {" ", "\r\n", 17, "12:00:00 1.0 2.0\r\n", ""},
        // The terminator's first occurrence at the last character: the line is checked whole,
        // line end included.
        {",", "\n", 0, "12:34:56,1.5,2.5\r\n", "12:34:56,1.5,2.5\r\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        gDelimiter = QString::fromLatin1(c.delimiter);
        gTerminator = QString::fromLatin1(c.terminator);
        gFormattedLineLength = std::int16_t(c.lineLength);
        QString r = withNuls(c.line);
        RecordParsers::NationalOilWell(r, nullptr);
        if (*c.want) {
            EXPECT_EQ(r, QString::fromLatin1(c.want));
        }
        EXPECT_EQ(Acquisition::RecordAccepted(r), *c.want != 0) << r.toStdString();
    }
}

// Delivered by the data link, the line is not measured by a polled tick: while the length is 0,
// the first well-formed line sets it, and later blank-delimited lines must match it.
TEST_F(ParserTest, FormattedLinesFromTheLinkMeasureTheirLengthOnce)
{
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r\n");
    gFormattedLineLength = 0;
    const struct {
        const char *line;
        bool accepted;
        int lengthAfter;
    } steps[] = {
        {"noise\r\n", false, 0},                     // no time field, no two fields: not measured
        {"12:00:00 1.0\r\n", false, 0},              // one field short
        {"~12:00:00 1.0 2.0~\r\n", true, 16},        // NULs do not count
        {"12:00:01 1.0 2.0\r\n", true, 16},
        {"12:00:02 10.0 2.0\r\n", false, 16},        // well formed, another length
        {"12:00:03 1.5 2.5\r\n", true, 16},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.line);
        QString r = withNuls(st.line);
        RecordParsers::NationalOilWell(r, nullptr);
        EXPECT_EQ(Acquisition::RecordAccepted(r), st.accepted) << r.toStdString();
        EXPECT_EQ(gFormattedLineLength, st.lengthAfter);
    }
}

TEST_F(ParserTest, PlcLineSetsTheLengthAndAcceptsAnything)
{
    gNumberOfParameters = 4;
    gTerminator = QStringLiteral("\r");
    for (const char *in : {"~anything at all~", "", "12:00:00 1 2 3 4"}) {
        QString r = withNuls(in);
        RecordParsers::NOWPLC(r);
        EXPECT_EQ(r, QString::fromLatin1(in).remove(u'~') + QStringLiteral("\r"));
        EXPECT_EQ(gFormattedLineLength, 64);
    }
    gNumberOfParameters = 3;
    QString r;
    RecordParsers::NOWPLC(r);
    EXPECT_EQ(gFormattedLineLength, 50);
}

// Boards and web pages: a record is accepted only when it is as long as the one before it.
TEST_F(ParserTest, BoardRecordsMustKeepTheirLength)
{
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r\n");
    const struct {
        const char *record;
        bool accepted;
        int lengthAfter;
    } steps[] = {
        {"12:00:00 1.0 2.0", false, 16}, {"12:00:00 1.0 2.0", true, 16}, {"12:00:01 10.0 2.0", false, 17},
        {"12:00:02 10.0 2.0", true, 17}, {"12:00:03 10.0 2 0", false, 17}, {"25:00:03 10.0 2.0", false, 17},
    };
    for (auto parse : {&RecordParsers::Tervo_ver_3, &RecordParsers::KVSHoneywellEZtrend}) {
        RecordParsers::resetGlobals();
        for (const auto &s : steps) {
            SCOPED_TRACE(s.record);
            QString r = QString::fromLatin1(s.record);
            parse(r);
            EXPECT_EQ(r, QString::fromLatin1(s.record) + (s.accepted ? QStringLiteral("\r\n") : QString()));
            EXPECT_EQ(RecordParsers::LastRecordLength(), s.lengthAfter);
        }
    }
    // One length shared by both.
    QString r = QStringLiteral("12:00:04 10.0 2.0");
    RecordParsers::Tervo_ver_3(r);
    EXPECT_TRUE(r.endsWith(QStringLiteral("\r\n")));
}

// As the data link delivers them, board records end in their terminator: the checks are of the
// text before it, and a rejected record keeps no terminator for the processor to find.
TEST_F(ParserTest, BoardRecordsFromTheLinkAreJudgedWithoutTheirTerminator)
{
    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r\n");
    const struct {
        const char *record;
        bool accepted;
        int lengthAfter;
    } steps[] = {
        {"12:00:00 1.0 2.0\r\n", false, 16}, {"12:00:01 1.0 2.0\r\n", true, 16}, {"12:60:02 1.0 2.0\r\n", false, 16},
        {"12:00:03 10.0 2.0\r\n", false, 17}, {"12:00:04 10.0 2.0\r\n", true, 17},
    };
    for (auto parse : {&RecordParsers::Tervo_ver_3, &RecordParsers::KVSHoneywellEZtrend}) {
        RecordParsers::resetGlobals();
        for (const auto &st : steps) {
            SCOPED_TRACE(st.record);
            QString r = QString::fromLatin1(st.record);
            parse(r);
            EXPECT_EQ(Acquisition::RecordAccepted(r), st.accepted) << r.toStdString();
            EXPECT_EQ(RecordParsers::LastRecordLength(), st.lengthAfter);
        }
    }
}

TEST_F(ParserTest, AnySerialDataOnlyLosesItsNuls)
{
    for (const char *in : {"12:00:00,1,2\r", "free text; 1 2 3\n", "~x~\r\n"}) {
        QString r = withNuls(in);
        RecordParsers::AnySerialData(r);
        EXPECT_EQ(r, QString::fromLatin1(in).remove(u'~'));
    }
}

// The parsers that read their own line, on a real serial line.
class SerialParserTest : public ParserTest {
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        ASSERT_TRUE(pty.start());
        pty.mapPort(1);
        SerialPaths::SetDevicePath(9, pty.deviceEnd());
        port.setCommPort(1);
        port.setPortOpen(true);
        device.setCommPort(9);
        device.setPortOpen(true);
        // Waits give up after gTimeOut sampling intervals: two fifths of a second here.
        gTimeOut = 2;
        gSamplingRate = 0.2 / 86400.0;
    }
    void TearDown() override
    {
        port.setPortOpen(false);
        device.setPortOpen(false);
        pty.stop();
        ParserTest::TearDown();
    }
    // The device sends; returns once the program's port holds everything unread so far.
    bool send(const QByteArray &bytes)
    {
        const int want = (port.PortOpen() ? port.InBufferCount() : 0) + int(bytes.size());
        device.Output(QString::fromLatin1(bytes));
        return Wait::Until([&] { return port.InBufferCount() >= want; }, 5000);
    }
    PtyPair pty;
    MSComm port;
    MSComm device;
};

// The S&S line as its serial road frames it (the text after a CR up to and with the next) is the
// record: NULs removed, nothing appended.
TEST_F(ParserTest, SAndSRecordIsTheLineBetweenTwoCarriageReturns)
{
    gTerminator = QStringLiteral("\r");
    gDelimiter = QStringLiteral(" ");
    gNumberOfParameters = 1;
    QString r = QStringLiteral("12:00:00 5.0\r");
    r.insert(3, QChar(0));
    RecordParsers::Stewart_stevenson(r);
    EXPECT_EQ(r, QStringLiteral("12:00:00 5.0\r"));
    EXPECT_TRUE(Acquisition::RecordAccepted(r));
}

// A silent device holds the formatted line's reader no longer than its time limit; the record is
// then not taken.
TEST_F(SerialParserTest, SilentLineEndsTheWait)
{
    gTerminator = QStringLiteral("\r\n");
    gDelimiter = QStringLiteral(",");
    QString r = QStringLiteral("12:00:00,1,2\r\n");
    RecordParsers::NationalOilWell(r, &port);
    EXPECT_TRUE(r.isEmpty());
}

TEST_F(SerialParserTest, FormattedLineReadFromThePort)
{
    gTerminator = QStringLiteral("\r");
    gDelimiter = QStringLiteral(",");
    ASSERT_TRUE(send("12:34:56,1.5,2.5\r\n12:34:57,1.5\r\n"));
    QString r;
    RecordParsers::NationalOilWell(r, &port);
    EXPECT_EQ(r, QStringLiteral("12:34:56,1.5,2.5\r"));
    RecordParsers::NationalOilWell(r, &port);
    EXPECT_EQ(r, QStringLiteral("12:34:57,1.5"));
    EXPECT_FALSE(Acquisition::RecordAccepted(r));
}

// Reading a closed port is an error of the parser's own box; the record is then not taken.
TEST_F(SerialParserTest, ClosedPortShowsTheParsersBox)
{
    port.setPortOpen(false);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    QString r = QStringLiteral("given");
    RecordParsers::NationalOilWell(r, &port);
    EXPECT_FALSE(Acquisition::RecordAccepted(r));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("KORA - NationalOilWell"));
}

// A device that keeps sending without ever ending its line holds the formatted line's reader no
// longer than its time limit: the limit counts while characters come, not only while the line is
// silent.
TEST_F(SerialParserTest, EndlessLineEndsTheReadAtTheLimit)
{
    gDelimiter = QStringLiteral(",");
    gTerminator = QStringLiteral("\r\n");
    gTimeOut = 1;
    gSamplingRate = 0.001 / 86400.0;

    // The formatted line: everything the device sent is waiting, far more than 1 ms of reading.
    port.setPortOpen(false);
    port.setInBufferSize(1 << 20);
    port.setPortOpen(true);
    ASSERT_TRUE(send(QByteArray(256 << 10, 'x')));
    QString r = QStringLiteral("given");
    RecordParsers::NationalOilWell(r, &port);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_GT(port.InBufferCount(), 0) << "the whole endless line was read";
    port.setInBufferCount(0);
}
